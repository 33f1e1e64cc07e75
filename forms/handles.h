/*
 * Wraps handles so that they are closed on scope exit. UniqueResource holds one handle and asks
 * its Traits what an empty value is, which values are live and how to close one; the aliases pair
 * handle types with those rules. Moves, assignment and destruction all go through release and
 * reset. ScreenDeviceContext is separate and can be neither copied nor moved.
 */
#pragma once

// Owners of Windows resources: each closes its resource in one place, its destructor.
// Move-only, so a resource has exactly one owner.

#include <windows.h>

#include <utility>

namespace forms {

template <class Handle, class Traits>
class UniqueResource {
 public:
  UniqueResource() = default;
  // Takes ownership of the handle. A failed call's result may be passed in directly; operator bool
  // then tells whether it is valid.
  explicit UniqueResource(Handle handle) : handle_(handle) {}
  UniqueResource(UniqueResource&& other) noexcept : handle_(other.release()) {}
  // Moving an object onto itself keeps the handle: release empties it first, so reset finds
  // nothing to close and puts the handle back.
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  ~UniqueResource() { reset(); }

  Handle get() const { return handle_; }
  explicit operator bool() const { return Traits::IsValid(handle_); }

  // The caller must close what this returns, as the destructor no longer will.
  Handle release() { return std::exchange(handle_, Traits::Invalid()); }
  void reset(Handle handle = Traits::Invalid()) {
    // The new value is stored before the old is closed, so code run by the closing, such as a
    // window procedure during DestroyWindow, does not find the dying handle through get(). Do not
    // pass the handle already held: it would be closed and kept.
    const Handle old = std::exchange(handle_, handle);
    if (Traits::IsValid(old))
      Traits::Close(old);
  }

 private:
  Handle handle_ = Traits::Invalid();
};

struct KernelHandleTraits {
  static HANDLE Invalid() { return nullptr; }
  // Windows functions signal failure with either value: CreateEvent returns null, CreateFile
  // INVALID_HANDLE_VALUE.
  static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { CloseHandle(h); }
};

struct WindowTraits {
  static HWND Invalid() { return nullptr; }
  static bool IsValid(HWND h) { return h != nullptr; }
  // DestroyWindow works only on the thread that created the window, so the owner must be reset or
  // destroyed there.
  static void Close(HWND h) { DestroyWindow(h); }
};

struct GdiObjectTraits {
  static HGDIOBJ Invalid() { return nullptr; }
  static bool IsValid(HGDIOBJ h) { return h != nullptr; }
  // An object still selected into a device context must be deselected before its owner goes.
  static void Close(HGDIOBJ h) { DeleteObject(h); }
};

struct LocalMemoryTraits {
  static HLOCAL Invalid() { return nullptr; }
  static bool IsValid(HLOCAL h) { return h != nullptr; }
  static void Close(HLOCAL h) { LocalFree(h); }
};

struct ModuleTraits {
  static HMODULE Invalid() { return nullptr; }
  static bool IsValid(HMODULE h) { return h != nullptr; }
  static void Close(HMODULE h) { FreeLibrary(h); }
};

// A search of a folder's entries (FindFirstFileW), which has a closing function of its own.
struct FindTraits {
  // FindFirstFileW reports failure with this value, not with null.
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { FindClose(h); }
};

// A view of a file mapping in this process (MapViewOfFile).
struct MappedViewTraits {
  static void* Invalid() { return nullptr; }
  static bool IsValid(void* view) { return view != nullptr; }
  static void Close(void* view) { UnmapViewOfFile(view); }
};

using UniqueHandle = UniqueResource<HANDLE, KernelHandleTraits>;
using UniqueWindow = UniqueResource<HWND, WindowTraits>;
using UniqueGdiObject = UniqueResource<HGDIOBJ, GdiObjectTraits>;
using UniqueLocalMemory = UniqueResource<HLOCAL, LocalMemoryTraits>;
using UniqueModule = UniqueResource<HMODULE, ModuleTraits>;
using UniqueFindHandle = UniqueResource<HANDLE, FindTraits>;
using UniqueMappedView = UniqueResource<void*, MappedViewTraits>;

}  // namespace forms

namespace forms {

// The screen's device context, released when it goes.
class ScreenDeviceContext {
 public:
  ScreenDeviceContext() : dc_(GetDC(nullptr)) {}
  ~ScreenDeviceContext() {
    // GetDC may fail and give null, which leaves nothing to release. ReleaseDC must run on the
    // thread that called GetDC.
    if (dc_ != nullptr)
      ReleaseDC(nullptr, dc_);
  }
  ScreenDeviceContext(const ScreenDeviceContext&) = delete;
  ScreenDeviceContext& operator=(const ScreenDeviceContext&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

}  // namespace forms

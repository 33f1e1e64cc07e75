#pragma once

// Functions of system DLLs that older Windows versions lack, looked up at run time.

#include <windows.h>

namespace forms {

// The function `name` of the loaded system DLL `module`; null where that Windows lacks it.
template <class Function>
Function OptionalSystemFunction(const wchar_t* module, const char* name) {
  const HMODULE loaded = GetModuleHandleW(module);
  const FARPROC address = loaded != nullptr ? GetProcAddress(loaded, name) : nullptr;
  // Through the generic function-pointer type: the one cast between function types that is clean.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

}  // namespace forms

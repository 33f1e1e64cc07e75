#pragma once

// The components a form is built of: edits, timers, and the global screen object.

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

namespace forms {

class TComponent {
 public:
  explicit TComponent(std::string name) : name_(std::move(name)) {}
  virtual ~TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

using TNotifyEvent = std::function<void(TComponent* Sender)>;

// A single-line edit control: a child window of its form, which destroys it with itself.
class TEdit : public TComponent {
 public:
  TEdit(std::string name, HWND window) : TComponent(std::move(name)), window_(window) {}

  std::wstring Text() const;
  void SetText(std::wstring_view text);
  bool Enabled() const { return IsWindowEnabled(window_) != FALSE; }
  void SetEnabled(bool enabled) { EnableWindow(window_, enabled); }
  HWND Handle() const { return window_; }

 private:
  HWND window_;
};

// A timer whose ticks arrive as WM_TIMER messages to its form's window, one at a time.
class TTimer : public TComponent {
 public:
  TTimer(std::string name, HWND window, UINT_PTR id, UINT interval, bool enabled);
  ~TTimer() override;

  UINT Interval() const { return interval_; }
  void SetInterval(UINT interval);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  UINT_PTR Id() const { return id_; }

  TNotifyEvent OnTimer;
  void Tick() {
    if (OnTimer)
      OnTimer(this);
  }

 private:
  void Rearm();

  HWND window_;
  UINT_PTR id_;
  UINT interval_;
  bool enabled_;
};

// The primary screen, in physical pixels for a DPI-aware process.
class TScreen {
 public:
  int Width() const { return GetSystemMetrics(SM_CXSCREEN); }
  int Height() const { return GetSystemMetrics(SM_CYSCREEN); }
};

extern TScreen Screen;

}  // namespace forms

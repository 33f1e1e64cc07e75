/*
 * Reads and writes an edit's text and keeps a Windows timer in step with its TTimer: each setter
 * stores its value, then Rearm applies both.
 */
#include "components.h"

namespace forms {

TScreen Screen;

std::wstring TEdit::Text() const {
  // One place more for the terminator, which the resize then cuts off.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window_)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(window_, text.data(), static_cast<int>(text.size()))));
  return text;
}

void TEdit::SetText(std::wstring_view text) {
  SetWindowTextW(window_, std::wstring(text).c_str());
}

TTimer::TTimer(std::string name, HWND window, UINT_PTR id, UINT interval, bool enabled)
    : TComponent(std::move(name)),
      window_(window),
      id_(id),
      interval_(interval),
      enabled_(enabled) {
  Rearm();
}

TTimer::~TTimer() {
  KillTimer(window_, id_);
}

void TTimer::SetInterval(UINT interval) {
  interval_ = interval;
  Rearm();
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Rearm();
}

void TTimer::Rearm() {
  KillTimer(window_, id_);
  // Zero means stopped; SetTimer would raise it to its minimum of 10 ms.
  if (enabled_ && interval_ > 0)
    SetTimer(window_, id_, interval_, nullptr);
}

}  // namespace forms

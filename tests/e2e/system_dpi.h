#pragma once

// The system DPI for the programs a case starts, where it can be set without a new sign-in: under
// Wine, which reads it when a program starts. On Windows it is fixed until the user signs in again,
// and a case that needs another one is skipped (SessionDpiIsNot96, SessionDpiIsNot144).

#include <windows.h>

#include <optional>
#include <string>

namespace e2e {

class ScopedSystemDpi {
 public:
  explicit ScopedSystemDpi(UINT dpi);
  ~ScopedSystemDpi();
  ScopedSystemDpi(const ScopedSystemDpi&) = delete;
  ScopedSystemDpi& operator=(const ScopedSystemDpi&) = delete;

  // Why a case that needs `dpi` cannot have it here, or nothing: on Windows, where the session's
  // is another.
  static std::optional<std::string> Unavailable(UINT dpi);

 private:
  std::optional<DWORD> before_;
  bool set_ = false;
};

}  // namespace e2e

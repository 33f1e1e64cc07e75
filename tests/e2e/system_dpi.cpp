/*
 * Under Wine, keeps the wanted DPI in the current user's registry while an object lives, then puts
 * back what was there; elsewhere the object changes nothing. A program has to be started within
 * that lifetime to see the value.
 */
#include "system_dpi.h"

#include "tests/support/facts.h"
#include "tests/support/platform.h"

namespace e2e {

namespace {

constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
constexpr wchar_t kLogPixels[] = L"LogPixels";

}  // namespace

std::optional<std::string> ScopedSystemDpi::Unavailable(UINT dpi) {
  const unsigned session = tests::Facts().systemDpi;
  if (tests::UnderWine() || session == dpi)
    return std::nullopt;
  return "this session's system DPI is " + std::to_string(session);
}

ScopedSystemDpi::ScopedSystemDpi(UINT dpi) {
  // On Windows the DPI is the session's, and a case that needs another one has been skipped.
  if (!tests::UnderWine())
    return;
  DWORD value = 0, bytes = sizeof value;
  // before_ stays empty if no DWORD could be read, and the destructor then deletes the value
  // instead of restoring one.
  if (RegGetValueW(HKEY_CURRENT_USER, kDesktopKey, kLogPixels, RRF_RT_REG_DWORD, nullptr, &value,
                   &bytes) == ERROR_SUCCESS)
    before_ = value;
  value = dpi;
  set_ = RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopKey, kLogPixels, REG_DWORD, &value,
                         sizeof value) == ERROR_SUCCESS;
}

ScopedSystemDpi::~ScopedSystemDpi() {
  // Still false where the constructor returned early or its write failed, so there is nothing to
  // undo.
  if (!set_)
    return;
  if (before_) {
    DWORD value = *before_;
    RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopKey, kLogPixels, REG_DWORD, &value, sizeof value);
  } else {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kDesktopKey, kLogPixels);
  }
}

}  // namespace e2e

#include "screen_mode.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace tests {

namespace {

// What a mode keeps: the size, and what else the adapter said of the mode in force.
constexpr DWORD kKeptFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY |
                              DM_DISPLAYORIENTATION | DM_DISPLAYFLAGS;

DEVMODEW EmptyMode() {
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  return mode;
}

}  // namespace

ScreenSize CurrentScreenSize() {
  return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

std::vector<ScreenSize> ListedScreenSizes(DWORD bitsPerPixel) {
  std::vector<ScreenSize> listed;
  DEVMODEW mode = EmptyMode();
  for (DWORD i = 0; EnumDisplaySettingsW(nullptr, i, &mode); ++i) {
    const ScreenSize size{static_cast<int>(mode.dmPelsWidth), static_cast<int>(mode.dmPelsHeight)};
    if ((bitsPerPixel == 0 || mode.dmBitsPerPel == bitsPerPixel) &&
        std::find(listed.begin(), listed.end(), size) == listed.end())
      listed.push_back(size);
    mode = EmptyMode();
  }
  return listed;
}

std::optional<ScreenSize> AnotherListedScreenSize() {
  const ScreenSize now = ScreenMode::Current().Size();
  for (const ScreenSize size : ListedScreenSizes())
    if (size != now)
      return size;
  return std::nullopt;
}

ScreenMode ScreenMode::Current() {
  ScreenMode current;
  current.mode_ = EmptyMode();
  // Where the adapter answers nothing here, the size alone is all there is to put back.
  if (EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &current.mode_))
    current.mode_.dmFields &= kKeptFields;
  else
    current = OfSize(CurrentScreenSize());
  return current;
}

ScreenMode ScreenMode::OfSize(ScreenSize size) {
  ScreenMode sized;
  sized.mode_ = EmptyMode();
  sized.mode_.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
  sized.mode_.dmPelsWidth = static_cast<DWORD>(size.width);
  sized.mode_.dmPelsHeight = static_cast<DWORD>(size.height);
  return sized;
}

std::string ScreenMode::Text() const {
  std::ostringstream text;
  text << mode_.dmPelsWidth << 'x' << mode_.dmPelsHeight << " fields=0x" << std::hex
       << mode_.dmFields << std::dec << " bits=" << mode_.dmBitsPerPel
       << " frequency=" << mode_.dmDisplayFrequency << " orientation=" << mode_.dmDisplayOrientation
       << " flags=" << mode_.dmDisplayFlags;
  return text.str();
}

ScreenMode ScreenMode::Parse(const std::string& text) {
  ScreenMode parsed;
  parsed.mode_ = EmptyMode();
  DEVMODEW& mode = parsed.mode_;
  char x = 0;
  std::istringstream words(text);
  words >> mode.dmPelsWidth >> x;
  words >> mode.dmPelsHeight;
  const auto field = [&](const char* name, auto& value, bool hex = false) {
    std::string word;
    words >> word;
    const std::string prefix = std::string(name) + "=";
    if (!words || word.rfind(prefix, 0) != 0)
      throw std::invalid_argument("no " + std::string(name) + " in the screen mode: " + text);
    std::istringstream number(word.substr(prefix.size() + (hex ? 2 : 0)));
    unsigned long read = 0;
    number >> (hex ? std::hex : std::dec) >> read;
    if (!number || !number.eof())
      throw std::invalid_argument("no number for " + std::string(name) + " in: " + text);
    value = static_cast<std::remove_reference_t<decltype(value)>>(read);
  };
  if (!words || x != 'x')
    throw std::invalid_argument("no size in the screen mode: " + text);
  field("fields", mode.dmFields, true);
  field("bits", mode.dmBitsPerPel);
  field("frequency", mode.dmDisplayFrequency);
  field("orientation", mode.dmDisplayOrientation);
  field("flags", mode.dmDisplayFlags);
  if ((mode.dmFields & ~kKeptFields) != 0 ||
      (mode.dmFields & (DM_PELSWIDTH | DM_PELSHEIGHT)) != (DM_PELSWIDTH | DM_PELSHEIGHT))
    throw std::invalid_argument("fields that are not a screen mode's: " + text);
  return parsed;
}

ScreenSize ScreenMode::Size() const {
  return {static_cast<int>(mode_.dmPelsWidth), static_cast<int>(mode_.dmPelsHeight)};
}

bool ScreenMode::IsInForce() const {
  const DEVMODEW now = Current().mode_;
  const auto differs = [&](DWORD field, DWORD mine, DWORD theirs) {
    return (mode_.dmFields & field) != 0 && (now.dmFields & field) != 0 && mine != theirs;
  };
  return !differs(DM_PELSWIDTH, mode_.dmPelsWidth, now.dmPelsWidth) &&
         !differs(DM_PELSHEIGHT, mode_.dmPelsHeight, now.dmPelsHeight) &&
         !differs(DM_BITSPERPEL, mode_.dmBitsPerPel, now.dmBitsPerPel) &&
         !differs(DM_DISPLAYFREQUENCY, mode_.dmDisplayFrequency, now.dmDisplayFrequency);
}

bool ScreenMode::PutInForce() const {
  if (IsInForce())
    return true;
  DEVMODEW mode = mode_;
  return ChangeDisplaySettingsExW(nullptr, &mode, nullptr, 0, nullptr) == DISP_CHANGE_SUCCESSFUL &&
         IsInForce();
}

std::optional<std::string> ScreenMode::PutRegistryModeInForce() {
  ScreenMode registry;
  registry.mode_ = EmptyMode();
  const bool known =
      EnumDisplaySettingsW(nullptr, ENUM_REGISTRY_SETTINGS, &registry.mode_) != FALSE;
  registry.mode_.dmFields &= kKeptFields;
  const std::string held = known ? registry.Text() : "a mode the adapter does not say";
  const LONG changed = ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr);
  if (changed != DISP_CHANGE_SUCCESSFUL)
    return "the display adapter refused the registry's mode, " + held + ", with " +
           std::to_string(changed) + "; the screen is in " + Current().Text();
  // The size alone: a registry may hold 0 for the adapter's default depth or rate.
  if (known && Current().Size() != registry.Size())
    return "the screen is in " + Current().Text() + ", not in the registry's mode, " + held;
  return std::nullopt;
}

}  // namespace tests

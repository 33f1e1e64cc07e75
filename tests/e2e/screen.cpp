#include "screen.h"

#include <algorithm>
#include <string>
#include <tuple>

namespace e2e {

namespace {

std::optional<ScreenMode> initialMode;

DEVMODEW EmptyMode() {
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  return mode;
}

long Area(ScreenSize size) {
  return static_cast<long>(size.width) * size.height;
}

}  // namespace

std::wstring Text(ScreenSize size) {
  return std::to_wstring(size.width) + L"x" + std::to_wstring(size.height);
}

ScreenSize CurrentScreenSize() {
  return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

ScreenMode ScreenMode::Current() {
  ScreenMode current;
  current.mode_ = EmptyMode();
  // Some sessions' adapters answer nothing here (seen on hosted CI runners); the size alone is
  // then all there is to put back.
  if (EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &current.mode_)) {
    current.mode_.dmFields &= DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY |
                              DM_DISPLAYORIENTATION | DM_DISPLAYFLAGS;
  } else {
    const ScreenSize size = CurrentScreenSize();
    current.mode_ = EmptyMode();
    current.mode_.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    current.mode_.dmPelsWidth = static_cast<DWORD>(size.width);
    current.mode_.dmPelsHeight = static_cast<DWORD>(size.height);
  }
  return current;
}

ScreenSize ScreenMode::Size() const {
  return {static_cast<int>(mode_.dmPelsWidth), static_cast<int>(mode_.dmPelsHeight)};
}

bool ScreenMode::Restore() const {
  if (CurrentScreenSize() == Size())
    return true;
  DEVMODEW mode = mode_;
  return ChangeDisplaySettingsExW(nullptr, &mode, nullptr, 0, nullptr) == DISP_CHANGE_SUCCESSFUL &&
         CurrentScreenSize() == Size();
}

void RecordInitialScreenMode(const ScreenMode& mode) {
  initialMode = mode;
}

ScreenSize InitialScreenSize() {
  if (!initialMode)
    initialMode = ScreenMode::Current();
  return initialMode->Size();
}

const std::vector<ScreenSize>& OtherScreenSizes() {
  static const std::vector<ScreenSize> sizes = [] {
    DEVMODEW current = EmptyMode();
    const bool depthKnown = EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &current) != FALSE;
    const ScreenSize initial = InitialScreenSize();
    std::vector<ScreenSize> listed;
    DEVMODEW mode = EmptyMode();
    for (DWORD i = 0; EnumDisplaySettingsW(nullptr, i, &mode); ++i) {
      const ScreenSize size{static_cast<int>(mode.dmPelsWidth),
                            static_cast<int>(mode.dmPelsHeight)};
      if ((!depthKnown || mode.dmBitsPerPel == current.dmBitsPerPel) && size != initial &&
          std::find(listed.begin(), listed.end(), size) == listed.end())
        listed.push_back(size);
      mode = EmptyMode();
    }
    // Landscape first; then those no larger than the initial size, largest first, which every
    // monitor that shows the initial size shows too; then the larger ones, smallest first.
    const auto rank = [&](ScreenSize size) {
      const bool landscape = size.width >= size.height;
      const bool smaller = Area(size) <= Area(initial);
      return std::make_tuple(!landscape, !smaller, smaller ? -Area(size) : Area(size), -size.width);
    };
    std::sort(listed.begin(), listed.end(),
              [&](ScreenSize a, ScreenSize b) { return rank(a) < rank(b); });
    return listed;
  }();
  return sizes;
}

std::optional<ScreenSize> OtherHeightAtInitialWidth() {
  for (const ScreenSize size : OtherScreenSizes()) {
    if (size.width == InitialScreenSize().width)
      return size;
  }
  return std::nullopt;
}

std::optional<std::string> TooFewScreenSizes(std::size_t count) {
  const std::size_t listed = OtherScreenSizes().size();
  if (listed >= count)
    return std::nullopt;
  return "the display adapter lists " + std::to_string(listed) +
         " screen sizes besides the current one at its colour depth, and this case needs " +
         std::to_string(count);
}

bool SetScreenSize(ScreenSize size) {
  // Wine treats setting the mode in force as a change too; a console living across one makes its
  // server crash later, so change nothing that needs no change.
  if (CurrentScreenSize() == size)
    return true;
  DEVMODEW mode = EmptyMode();
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
  mode.dmPelsWidth = static_cast<DWORD>(size.width);
  mode.dmPelsHeight = static_cast<DWORD>(size.height);
  return ChangeDisplaySettingsExW(nullptr, &mode, nullptr, 0, nullptr) == DISP_CHANGE_SUCCESSFUL &&
         CurrentScreenSize() == size;
}

bool RestoreInitialScreenSize() {
  if (!initialMode)
    initialMode = ScreenMode::Current();
  return initialMode->Restore();
}

}  // namespace e2e

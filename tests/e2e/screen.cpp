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

// A mode that names a size alone.
DEVMODEW ModeOfSize(ScreenSize size) {
  DEVMODEW mode = EmptyMode();
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
  mode.dmPelsWidth = static_cast<DWORD>(size.width);
  mode.dmPelsHeight = static_cast<DWORD>(size.height);
  return mode;
}

ScreenSize SizeOf(const DEVMODEW& mode) {
  return {static_cast<int>(mode.dmPelsWidth), static_cast<int>(mode.dmPelsHeight)};
}

// Changes the screen into `mode`, temporarily; says whether it has that mode's size now. Wine
// treats setting the mode in force as a change too, and a console living across one makes its
// server crash later, so nothing changes that needs no change.
bool ChangeInto(DEVMODEW mode) {
  if (CurrentScreenSize() == SizeOf(mode))
    return true;
  return ChangeDisplaySettingsExW(nullptr, &mode, nullptr, 0, nullptr) == DISP_CHANGE_SUCCESSFUL &&
         CurrentScreenSize() == SizeOf(mode);
}

const ScreenMode& InitialMode() {
  if (!initialMode)
    initialMode = ScreenMode::Current();
  return *initialMode;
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
  // Where the adapter answers nothing here, the size alone is all there is to put back.
  if (EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &current.mode_)) {
    current.mode_.dmFields &= DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY |
                              DM_DISPLAYORIENTATION | DM_DISPLAYFLAGS;
  } else {
    current.mode_ = ModeOfSize(CurrentScreenSize());
  }
  return current;
}

ScreenSize ScreenMode::Size() const {
  return SizeOf(mode_);
}

bool ScreenMode::Restore() const {
  return ChangeInto(mode_);
}

void RecordInitialScreenMode(const ScreenMode& mode) {
  initialMode = mode;
}

ScreenSize InitialScreenSize() {
  return InitialMode().Size();
}

const std::vector<ScreenSize>& OtherScreenSizes() {
  static const std::vector<ScreenSize> sizes = [] {
    DEVMODEW current = EmptyMode();
    const bool depthKnown = EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &current) != FALSE;
    const ScreenSize initial = InitialScreenSize();
    std::vector<ScreenSize> listed;
    DEVMODEW mode = EmptyMode();
    for (DWORD i = 0; EnumDisplaySettingsW(nullptr, i, &mode); ++i) {
      const ScreenSize size = SizeOf(mode);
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
  return ChangeInto(ModeOfSize(size));
}

bool RestoreInitialScreenSize() {
  return InitialMode().Restore();
}

}  // namespace e2e

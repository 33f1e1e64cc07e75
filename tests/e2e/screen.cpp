#include "screen.h"

#include <windows.h>

#include <algorithm>
#include <tuple>

#include "tests/support/facts.h"

namespace e2e {

namespace {

long Area(ScreenSize size) {
  return static_cast<long>(size.width) * size.height;
}

}  // namespace

std::wstring Text(ScreenSize size) {
  return std::to_wstring(size.width) + L"x" + std::to_wstring(size.height);
}

ScreenSize InitialScreenSize() {
  return tests::Facts().screen.Size();
}

const std::vector<ScreenSize>& OtherScreenSizes() {
  static const std::vector<ScreenSize> sizes = [] {
    const ScreenMode& initialMode = tests::Facts().screen;
    const DWORD depth = initialMode.BitsPerPixel();  // 0 where the adapter said none
    const ScreenSize initial = initialMode.Size();
    std::vector<ScreenSize> listed = tests::ListedScreenSizes(depth);
    std::erase(listed, initial);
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
         " screen sizes besides the initial one at its colour depth, and this case needs " +
         std::to_string(count);
}

bool SetScreenSize(ScreenSize size) {
  return ScreenMode::OfSize(size).PutInForce();
}

bool RestoreInitialScreenSize() {
  return tests::Facts().screen.PutInForce();
}

}  // namespace e2e

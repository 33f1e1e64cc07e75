// A child that reports what it was given and exits on its own, with a code of its own.

#include <windows.h>

#include "report.h"

namespace {
constexpr int kOwnExitCode = 7;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  standin::WriteReport();
  return kOwnExitCode;
}

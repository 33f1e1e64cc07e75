// A child that reports what it was given and then crashes at once: an access violation that
// nothing handles.

#include <windows.h>

#include "report.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  standin::WriteReport();
  // A page nothing may touch: the write faults on the machine, not in the compiler's reasoning,
  // which may turn a write through a null pointer into something else.
  auto* const page = static_cast<volatile int*>(
      VirtualAlloc(nullptr, sizeof(int), MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
  *page = 1;
  return 0;
}

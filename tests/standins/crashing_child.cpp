// A child that reports what it was given and then crashes at once: an access violation that
// nothing handles.

#include <windows.h>

#include "report.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  standin::WriteReport();
  // Error reporting off, as the tests turn it off for every program they start (Wine hands no
  // error mode down to a child): the crash ends the process at once, with its exception's code,
  // where Windows Error Reporting could otherwise hold it.
  SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
  // A page nothing may touch: the write faults on the machine, not in the compiler's reasoning,
  // which may turn a write through a null pointer into something else.
  auto* const page = static_cast<volatile int*>(
      VirtualAlloc(nullptr, sizeof(int), MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
  *page = 1;
  return 0;
}

// A console child: reports what it was given, then runs until it is ended.

#include <windows.h>

#include "report.h"

int wmain() {
  standin::WriteReport();
  Sleep(INFINITE);
  return 0;
}

#pragma once

// Jobs that keep the programs a test starts from outliving it: the end-to-end cases put each
// launcher into one, and the runner each case.

#include <windows.h>

#include <cstddef>

#include "forms/handles.h"

namespace tests {

// A job whose programs all end when its last handle closes; null where none can be made.
forms::UniqueHandle JobForPrograms();
// How many programs run in it now.
std::size_t ProgramsIn(HANDLE job);

}  // namespace tests

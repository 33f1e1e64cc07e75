# Builds for 64-bit Windows with MinGW-w64, POSIX-thread flavour.
if(CMAKE_HOST_WIN32)
  # On Windows, natively with MSYS2's UCRT64 environment, whose GCC has the POSIX flavour (MSYS2
  # has no other); the tests run as they are.
  include(${CMAKE_CURRENT_LIST_DIR}/msys2.cmake)
  kestrow_use_msys2(x86_64-w64-mingw32 UCRT64)
  return()
endif()
# On Debian, cross-compiled with Debian's MinGW-w64, the compiler the project pins; the tests run
# under Wine.
set(KESTROW_PINNED_COMPILER "Debian's MinGW-w64 for 64-bit Windows")
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
cmake_path(SET CMAKE_CROSSCOMPILING_EMULATOR NORMALIZE
  "${CMAKE_CURRENT_LIST_DIR}/../tests/wine-lane")

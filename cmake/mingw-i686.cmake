# Builds for 32-bit Windows with MinGW-w64. On Debian, whose build is the one that ships, in the
# Win32-thread flavour: Kestrow starts no threads, and this flavour's C++ run time needs no
# winpthreads, which would add 27 KB to the exe. (The 64-bit test build keeps the POSIX flavour:
# GoogleTest needs std::mutex, which GCC 12's Win32 flavour does not have.)
if(CMAKE_HOST_WIN32)
  # On Windows, natively with MSYS2's MINGW32 environment, whose GCC has the POSIX flavour (MSYS2
  # has no other): its exe takes winpthreads in (Kestrow.map says how much), and is not the one
  # that ships.
  include(${CMAKE_CURRENT_LIST_DIR}/msys2.cmake)
  kestrow_use_msys2(i686-w64-mingw32 MINGW32)
  return()
endif()
# On Debian, cross-compiled with Debian's MinGW-w64: the compiler the project pins.
set(KESTROW_PINNED_COMPILER "Debian's MinGW-w64 for 32-bit Windows")
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

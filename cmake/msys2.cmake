# For the toolchain files on a Windows host: Kestrow builds natively there, with the GCC of one
# of MSYS2's environments (UCRT64 or MINGW32). This is no cross-build, so CMAKE_SYSTEM_NAME stays
# unset; and so does CMAKE_CROSSCOMPILING_EMULATOR: under policy CMP0158's old behaviour, which
# cmake_minimum_required(VERSION 3.25) selects, add_test would run the tests through one even here.
# The compilers are that environment's gcc, g++ and windres: by their plain names, from the PATH
# that the environment's shell sets; or, when KESTROW_MSYS2_BIN names the environment's bin
# folder, by their absolute paths there, as the test build of the UCRT64 environment builds the
# 32-bit stand-ins with MINGW32's (tests/CMakeLists.txt; their programs still need that folder
# first on the PATH, for the DLLs GCC's own programs load). A g++ that builds for another machine
# stops the configure, before it fills this preset's build folder with the other machine's
# programs.
macro(kestrow_use_msys2 target environment)
  # The compiler checks configure projects of their own, which read this file again.
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTROW_MSYS2_BIN)
  if(KESTROW_MSYS2_BIN)
    set(CMAKE_C_COMPILER ${KESTROW_MSYS2_BIN}/gcc.exe)
    set(CMAKE_CXX_COMPILER ${KESTROW_MSYS2_BIN}/g++.exe)
    set(CMAKE_RC_COMPILER ${KESTROW_MSYS2_BIN}/windres.exe)
  else()
    set(CMAKE_C_COMPILER gcc)
    set(CMAKE_CXX_COMPILER g++)
    set(CMAKE_RC_COMPILER windres)
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE kestrow_machine
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE kestrow_gxx_failed)
  if(kestrow_gxx_failed OR NOT kestrow_machine STREQUAL "${target}")
    if(kestrow_gxx_failed)
      set(kestrow_machine "${CMAKE_CXX_COMPILER} does not run")
    else()
      set(kestrow_machine "${CMAKE_CXX_COMPILER} builds for ${kestrow_machine}")
    endif()
    message(FATAL_ERROR "This preset builds for ${target} with MSYS2's ${environment} "
      "environment, but ${kestrow_machine}: run CMake from that environment's shell.")
  endif()
endmacro()

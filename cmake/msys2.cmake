# For the toolchain files on a Windows host: Kestrow builds natively there, with the GCC of one
# of MSYS2's environments (UCRT64 or MINGW32), whose bin folder on the PATH gives gcc, g++ and
# windres under those plain names. This is no cross-build, so CMAKE_SYSTEM_NAME stays unset; and
# so does CMAKE_CROSSCOMPILING_EMULATOR: under policy CMP0158's old behaviour, which
# cmake_minimum_required(VERSION 3.25) selects, add_test would run the tests through one even here.
# A g++ that builds for another machine (another environment's bin first on the PATH) stops the
# configure, before it fills this preset's build folder with the other machine's programs.
macro(kestrow_use_msys2 target environment)
  set(CMAKE_C_COMPILER gcc)
  set(CMAKE_CXX_COMPILER g++)
  set(CMAKE_RC_COMPILER windres)
  execute_process(COMMAND g++ -dumpmachine OUTPUT_VARIABLE kestrow_machine
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE kestrow_gxx_failed)
  if(kestrow_gxx_failed OR NOT kestrow_machine STREQUAL "${target}")
    if(kestrow_gxx_failed)
      set(kestrow_machine "no g++ on the PATH")
    else()
      set(kestrow_machine "the g++ on the PATH builds for ${kestrow_machine}")
    endif()
    message(FATAL_ERROR "This preset builds for ${target} with MSYS2's ${environment} "
      "environment, but ${kestrow_machine}: run CMake from that environment's shell.")
  endif()
endmacro()

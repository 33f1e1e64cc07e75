# Settings every target of ours shares, in the build of the whole project and in a build of the
# stand-in children alone (tests/standins): Unicode Win32 from Vista on, and its warnings.
get_filename_component(KESTROW_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)

# Warnings are errors where the compiler is the one the project pins: Debian's, which the toolchain
# files name on a Debian host (they set KESTROW_PINNED_COMPILER). Elsewhere (MSYS2's compilers,
# MSVC) a newer compiler brings warnings of its own, and one of them would stop the build: there
# it is an option, off unless asked for.
if(KESTROW_PINNED_COMPILER)
  set(KESTROW_WARNINGS_AS_ERRORS ON)
  message(STATUS "Warnings are errors: the compiler is the one the project pins "
                 "(${KESTROW_PINNED_COMPILER})")
else()
  option(KESTROW_WARNINGS_AS_ERRORS
         "Make warnings errors, as they always are with the compilers the project pins" OFF)
  if(KESTROW_WARNINGS_AS_ERRORS)
    message(STATUS "Warnings are errors (KESTROW_WARNINGS_AS_ERRORS is ON), with a compiler the "
                   "project does not pin: ${CMAKE_CXX_COMPILER}")
  else()
    message(STATUS "Warnings are not errors here: ${CMAKE_CXX_COMPILER} is not a compiler the "
                   "project pins (Debian's); -DKESTROW_WARNINGS_AS_ERRORS=ON makes them errors")
  endif()
endif()

add_library(kestrow_settings INTERFACE)
target_compile_definitions(kestrow_settings INTERFACE
  UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0600 WINVER=0x0600)
target_include_directories(kestrow_settings INTERFACE ${KESTROW_SOURCE_DIR})
if(MSVC)
  target_compile_options(kestrow_settings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:/W4 /permissive->)
  if(KESTROW_WARNINGS_AS_ERRORS)
    target_compile_options(kestrow_settings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:/WX>)
  endif()
else()
  target_compile_options(kestrow_settings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra>)
  if(KESTROW_WARNINGS_AS_ERRORS)
    target_compile_options(kestrow_settings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Werror>)
  endif()
  # Debug information always, for the exe's separate .debug file; and no build folder in it, so
  # that builds of one commit in different folders give the same bytes.
  target_compile_options(kestrow_settings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-g
    -ffile-prefix-map=${KESTROW_SOURCE_DIR}=/kestrow
    -ffile-prefix-map=${CMAKE_BINARY_DIR}=/kestrow/build>)
  # Only Windows' own DLLs at run time: the C++ run time goes into the exe.
  target_link_options(kestrow_settings INTERFACE -static)
endif()

# Settings every target of ours shares, in the build of the whole project and in a build of the
# stand-in children alone (tests/standins): Unicode Win32 from Vista on, and warnings as errors.
get_filename_component(KESTROW_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)

add_library(kestrow_settings INTERFACE)
target_compile_definitions(kestrow_settings INTERFACE
  UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0600 WINVER=0x0600)
target_include_directories(kestrow_settings INTERFACE ${KESTROW_SOURCE_DIR})
if(MSVC)
  target_compile_options(kestrow_settings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:/W4 /WX /permissive->)
else()
  target_compile_options(kestrow_settings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Werror>)
  # Debug information always, for the exe's separate .debug file; and no build folder in it, so
  # that builds of one commit in different folders give the same bytes.
  target_compile_options(kestrow_settings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-g
    -ffile-prefix-map=${KESTROW_SOURCE_DIR}=/kestrow
    -ffile-prefix-map=${CMAKE_BINARY_DIR}=/kestrow/build>)
  # Only Windows' own DLLs at run time: the C++ run time goes into the exe.
  target_link_options(kestrow_settings INTERFACE -static)
endif()


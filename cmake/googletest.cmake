# GoogleTest for the Windows test programs. On Debian, built from its sources (the googletest
# package) with the same compiler. Where those sources are absent, as on Windows with MSYS2, the
# installed package (mingw-w64-ucrt-x86_64-gtest there, a DLL: the test programs then run with
# that environment's bin folder on the PATH). Either way GTest::gtest and GTest::gtest_main are
# there.
set(googletest_sources /usr/src/googletest)
if(EXISTS ${googletest_sources}/CMakeLists.txt)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${googletest_sources} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()

# GoogleTest for the Windows test programs, as GTest::gtest and GTest::gtest_main, linked
# statically like everything else in them (kestrow_settings links with -static): a test program
# then needs no DLL beside it, wherever it is copied or started from.
#   From its sources with the same compiler, where they are: Debian's googletest package puts them
#   in /usr/src/googletest, and KESTROW_GOOGLETEST_SOURCES can name another checkout.
#   Elsewhere, as on Windows with MSYS2, from the installed package's static libraries
#   (mingw-w64-ucrt-x86_64-gtest installs libgtest.a and libgtest_main.a beside the import
#   libraries of its DLLs). Its CMake package is not used: it describes the DLLs, whose headers
#   then import GoogleTest's symbols (GTEST_LINKED_AS_SHARED_LIBRARY).
set(KESTROW_GOOGLETEST_SOURCES /usr/src/googletest CACHE PATH
    "GoogleTest's sources, built with the tests where they are")
if(EXISTS ${KESTROW_GOOGLETEST_SOURCES}/CMakeLists.txt)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KESTROW_GOOGLETEST_SOURCES} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  message(STATUS "GoogleTest: built from its sources in ${KESTROW_GOOGLETEST_SOURCES}")
else()
  find_path(KESTROW_GTEST_INCLUDE_DIR gtest/gtest.h)
  # By their whole names, so that the import libraries of the DLLs (.dll.a) are never taken.
  find_library(KESTROW_GTEST_LIBRARY NAMES libgtest.a)
  find_library(KESTROW_GTEST_MAIN_LIBRARY NAMES libgtest_main.a)
  if(NOT KESTROW_GTEST_INCLUDE_DIR OR NOT KESTROW_GTEST_LIBRARY OR NOT KESTROW_GTEST_MAIN_LIBRARY)
    message(FATAL_ERROR "The tests need GoogleTest: its sources (KESTROW_GOOGLETEST_SOURCES, now "
      "${KESTROW_GOOGLETEST_SOURCES}), or its static libraries libgtest.a and libgtest_main.a "
      "with gtest/gtest.h (with MSYS2: pacman -S mingw-w64-ucrt-x86_64-gtest). Found: "
      "${KESTROW_GTEST_INCLUDE_DIR}, ${KESTROW_GTEST_LIBRARY}, ${KESTROW_GTEST_MAIN_LIBRARY}")
  endif()
  add_library(GTest::gtest STATIC IMPORTED GLOBAL)
  set_target_properties(GTest::gtest PROPERTIES IMPORTED_LOCATION ${KESTROW_GTEST_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${KESTROW_GTEST_INCLUDE_DIR})
  add_library(GTest::gtest_main STATIC IMPORTED GLOBAL)
  set_target_properties(GTest::gtest_main PROPERTIES
    IMPORTED_LOCATION ${KESTROW_GTEST_MAIN_LIBRARY}
    INTERFACE_LINK_LIBRARIES GTest::gtest)
  message(STATUS "GoogleTest: the installed static libraries, ${KESTROW_GTEST_LIBRARY} and "
                 "${KESTROW_GTEST_MAIN_LIBRARY}")
endif()

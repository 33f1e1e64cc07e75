# nlohmann's JSON library, with which the runner reads GoogleTest's JSON reports and the tests read
# KestrowCheck's --json back: the target kestrow_nlohmann_json, headers only.
#   Cross-built on Debian: the build machine's package (nlohmann-json3-dev), whose folder in
#   /usr/include is copied into the build tree, since a cross build must not search /usr/include
#   (the build machine's C library is there too).
#   Elsewhere, as with MSYS2 (mingw-w64-ucrt-x86_64-nlohmann-json): its CMake package.
add_library(kestrow_nlohmann_json INTERFACE)
if(CMAKE_CROSSCOMPILING)
  find_path(KESTROW_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
    NO_CMAKE_FIND_ROOT_PATH)
  if(NOT KESTROW_NLOHMANN_JSON_INCLUDE)
    message(FATAL_ERROR "The tests need nlohmann's JSON library: Debian's nlohmann-json3-dev")
  endif()
  set(copied ${CMAKE_BINARY_DIR}/third-party/include)
  file(COPY ${KESTROW_NLOHMANN_JSON_INCLUDE}/nlohmann DESTINATION ${copied})
  target_include_directories(kestrow_nlohmann_json SYSTEM INTERFACE ${copied})
  message(STATUS "nlohmann's JSON library: the headers of ${KESTROW_NLOHMANN_JSON_INCLUDE}")
else()
  find_package(nlohmann_json 3 CONFIG REQUIRED)
  target_link_libraries(kestrow_nlohmann_json INTERFACE nlohmann_json::nlohmann_json)
  message(STATUS "nlohmann's JSON library: ${nlohmann_json_DIR}")
endif()

# Checks that a shipped exe carries no debug information, and that its .debug file beside it turns
# the address of one of its functions (FUNCTION, as nm -C names it, in the file SOURCE of the
# sources) into that function and a line, with no build folder in either file:
#   cmake -DEXE=... -DOBJDUMP=... -DNM=... -DADDR2LINE=... -DBUILD_PATHS=<dir;dir>
#         -DFUNCTION=... -DSOURCE=... -P ...
get_filename_component(folder ${EXE} DIRECTORY)
get_filename_component(name ${EXE} NAME_WE)
set(debug ${folder}/${name}.debug)
set(faults "")

execute_process(COMMAND ${OBJDUMP} -h ${EXE} OUTPUT_VARIABLE sections)
if(sections MATCHES "\\.debug_")
  list(APPEND faults "the exe carries debug information")
endif()
if(NOT sections MATCHES "\\.gnu_debuglink")
  list(APPEND faults "the exe has no debug link")
endif()

# The function, looked up in the debug file, then found again from the exe alone: addr2line
# follows the debug link, and checks its checksum, to reach the debug file.
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" function_pattern "${FUNCTION}")
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" source_pattern "${SOURCE}")
string(REGEX REPLACE "\\(.*" "" function_name "${FUNCTION}")
string(REGEX REPLACE ".*::" "" function_name "${function_name}")
execute_process(COMMAND ${NM} -C ${debug} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed OR NOT symbols MATCHES "([0-9a-f]+) T ${function_pattern}")
  list(APPEND faults "${name}.debug has no symbol for ${FUNCTION}")
else()
  execute_process(COMMAND ${ADDR2LINE} -f -e ${EXE} 0x${CMAKE_MATCH_1}
    OUTPUT_VARIABLE location OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT location MATCHES "${function_name}.*\n/kestrow/${source_pattern}:[0-9]+$")
    list(APPEND faults "addr2line on the exe gives \"${location}\", not the function and its line")
  endif()
endif()

foreach(file ${EXE} ${debug})
  foreach(path IN LISTS BUILD_PATHS)
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${path}")
    file(STRINGS ${file} found REGEX "${pattern}" LIMIT_COUNT 1)
    if(found)
      list(APPEND faults "${file} holds the build path ${path}")
    endif()
  endforeach()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/faults.cmake)
fail_on_faults(${EXE} ${faults})
message(STATUS "${EXE}: no debug information; ${name}.debug gives ${location}")

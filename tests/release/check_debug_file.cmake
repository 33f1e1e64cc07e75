# Checks that the shipped exe carries no debug information, and that its Kestrow.debug turns an
# address in it into a function and a line, with no build folder in either file:
#   cmake -DEXE=... -DOBJDUMP=... -DNM=... -DADDR2LINE=... -DBUILD_PATHS=<dir;dir> -P ...
get_filename_component(folder ${EXE} DIRECTORY)
set(debug ${folder}/Kestrow.debug)
set(faults "")

execute_process(COMMAND ${OBJDUMP} -h ${EXE} OUTPUT_VARIABLE sections)
if(sections MATCHES "\\.debug_")
  list(APPEND faults "the exe carries debug information")
endif()
if(NOT sections MATCHES "\\.gnu_debuglink")
  list(APPEND faults "the exe has no debug link")
endif()

# A function of the launcher's, looked up in the debug file, then found again from the exe
# alone: addr2line follows the debug link, and checks its checksum, to reach Kestrow.debug.
execute_process(COMMAND ${NM} -C ${debug} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed OR NOT symbols MATCHES "([0-9a-f]+) T launcher::THalvane::StartChildProgram\\(\\)")
  list(APPEND faults "Kestrow.debug has no symbol for THalvane::StartChildProgram")
else()
  execute_process(COMMAND ${ADDR2LINE} -f -e ${EXE} 0x${CMAKE_MATCH_1}
    OUTPUT_VARIABLE location OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT location MATCHES "StartChildProgram.*\n/kestrow/src/launcher_window\\.cpp:[0-9]+$")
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
message(STATUS "${EXE}: no debug information; Kestrow.debug gives ${location}")

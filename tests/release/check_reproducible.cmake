# Checks that two builds of the same sources, in two folders at two times, made the same exes and
# debug files: cmake -DFIRST=<bin folder> -DSECOND=<bin folder> -P check_reproducible.cmake
foreach(file Kestrow.exe Kestrow.debug KestrowCheck.exe KestrowCheck.debug)
  if(NOT EXISTS ${SECOND}/${file})
    message(FATAL_ERROR "no ${SECOND}/${file}: tools/test makes that second build")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${FIRST}/${file} ${SECOND}/${file}
    RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${file} differs between ${FIRST} and ${SECOND}")
  endif()
endforeach()
message(STATUS "Kestrow.exe, KestrowCheck.exe and their .debug files are the same in ${FIRST} "
               "and ${SECOND}")

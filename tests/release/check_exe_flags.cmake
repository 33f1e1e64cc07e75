# Checks what an exe's PE headers declare for its protection, from MinGW's objdump:
#   cmake -DOBJDUMP=... -DEXE=... [-DHIGH_ENTROPY_VA=ON] -P check_exe_flags.cmake
# Address-space randomisation (with 64-bit entropy when asked), no-execute data, terminal-server
# awareness, and no section that is both writable and executable.
execute_process(COMMAND ${OBJDUMP} -p -h ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump cannot read ${EXE}")
endif()

set(faults "")
if(NOT dump MATCHES "DllCharacteristics[ \t]+([0-9a-fA-F]+)")
  message(FATAL_ERROR "${EXE}: no DllCharacteristics in its header")
endif()
math(EXPR characteristics "0x${CMAKE_MATCH_1}")
set(wanted DYNAMIC_BASE 0x40 NX_COMPAT 0x100 TERMINAL_SERVER_AWARE 0x8000)
if(HIGH_ENTROPY_VA)
  list(APPEND wanted HIGH_ENTROPY_VA 0x20)
endif()
while(wanted)
  list(POP_FRONT wanted flag bit)
  math(EXPR set "${characteristics} & ${bit}")
  if(NOT set)
    list(APPEND faults "does not declare ${flag}")
  endif()
endwhile()

# objdump shows an executable section as CODE, and a writable one without READONLY.
string(REGEX MATCHALL "\n +[0-9]+ [^ ]+[^\n]*\n[ \t]+[^\n]+" sections "${dump}")
foreach(section IN LISTS sections)
  string(REGEX MATCH "[0-9]+ ([^ ]+)" name "${section}")
  set(name ${CMAKE_MATCH_1})
  if(section MATCHES "CODE" AND NOT section MATCHES "READONLY")
    list(APPEND faults "section ${name} is writable and executable")
  endif()
endforeach()
if(NOT sections)
  list(APPEND faults "no sections found")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/faults.cmake)
fail_on_faults(${EXE} ${faults})
math(EXPR shown "${characteristics}" OUTPUT_FORMAT HEXADECIMAL)
message(STATUS "${EXE}: DllCharacteristics ${shown}; no writable code")

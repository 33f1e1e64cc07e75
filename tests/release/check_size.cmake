# Checks the shipped exe against its size ceiling: cmake -DEXE=... -DCEILING=<bytes> -P ...
file(SIZE ${EXE} size)
if(size GREATER CEILING)
  message(FATAL_ERROR "${EXE} is ${size} bytes, over its ceiling of ${CEILING}: "
                      "bench/exe-size shows what it is made of")
endif()
message(STATUS "${EXE}: ${size} bytes, ceiling ${CEILING}")

# Makes the Windows test stage afresh: the test programs and everything they need, copied from the
# folder they were built into (FROM) into STAGE, in the same layout, with the list of its programs
# (programs.txt) and run-tests.cmd (RUNNER), in the line endings cmd.exe reads.
#   cmake -DFROM=<bin> -DSTAGE=<folder> -DRUNNER=<run-tests.cmd> -P make-stage.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
file(GLOB programs ${FROM}/*_tests.exe ${FROM}/standin_*.exe ${FROM}/Kestrow.exe
  ${FROM}/KestrowCheck.exe ${FROM}/bed_facts.exe ${FROM}/test_runner.exe)
file(COPY ${programs} DESTINATION ${STAGE})
file(READ ${FROM}/programs.txt listed)
string(REPLACE "\r\n" "\n" listed "${listed}")
string(REPLACE "\n" "\r\n" listed "${listed}")
file(WRITE ${STAGE}/programs.txt "${listed}")
foreach(folder shipped standins32 packages probe)
  if(IS_DIRECTORY ${FROM}/${folder})
    file(COPY ${FROM}/${folder} DESTINATION ${STAGE})
  endif()
endforeach()
file(READ ${RUNNER} runner)
string(REPLACE "\r\n" "\n" runner "${runner}")
string(REPLACE "\n" "\r\n" runner "${runner}")
file(WRITE ${STAGE}/run-tests.cmd "${runner}")

@echo off
rem Runs Kestrow's Windows test suite, the folder this runner is in, as a Windows developer runs
rem it: every case of every test program here, one at a time, each in a process of its own; the
rem end-to-end cases twice, on the 64-bit build beside them and on the shipped 32-bit exe in
rem shipped\, which 64-bit Windows runs under WoW64.
rem   run-tests.cmd        everything
rem   run-tests.cmd x64    everything but the cases on the shipped exe
rem It prints each case that did not pass, then one line: N passed, N failed, N skipped; and exits
rem with 1 if any case failed. The suite changes the machine it runs on, and runs only when told it
rem may: see "On Windows" in the development guide (docs/development.md).
setlocal EnableExtensions EnableDelayedExpansion
if not "%KESTROW_TESTS_MAY_CHANGE_THIS_MACHINE%"=="1" (
  echo These tests change the Windows machine they run on: they fill C:\KDX with programs of
  echo their own, moving one that is there aside and back afterwards, change the screen's size,
  echo start and end programs, and install and uninstall Kestrow's package. Run them on a machine
  echo that is not a kiosk, with KESTROW_TESTS_MAY_CHANGE_THIS_MACHINE=1 set to say they may.
  exit /b 2
)
set "here=%~dp0"
set "only=%~1"
if "%only%"=="" goto :asked
if /i "%only%"=="x64" goto :asked
echo usage: run-tests.cmd [x64]
exit /b 2
:asked
set "work=%TEMP%\kestrow-run-tests-%RANDOM%%RANDOM%"
mkdir "%work%"
set /a programs=0
set /a cases=0
set /a passed=0
set /a failed=0
set /a skipped=0

rem Under Wine the stage's bed is named from outside; on Windows the runner runs both of Windows'.
set "given_bed=%KESTROW_TEST_BED%"
if "%given_bed%"=="" set "KESTROW_TEST_BED=windows.x64"
call :bed
if not "%given_bed%"=="" goto :summary
if /i "%only%"=="x64" goto :summary
if not exist "%here%e2e_tests.exe" goto :summary
set "KESTROW_TEST_BED=windows.i686"
set "KESTROW_BED_FACTS=%work%\%KESTROW_TEST_BED%-facts.txt"
"%here%bed_facts.exe" > "%work%\facts.txt" 2>&1
call :program "%here%e2e_tests.exe" "e2e_tests on the shipped exe"
goto :summary

:bed
set "KESTROW_BED_FACTS=%work%\%KESTROW_TEST_BED%-facts.txt"
"%here%bed_facts.exe" > "%work%\facts.txt" 2>&1
pushd "%here%"
for %%P in (*_tests.exe) do call :program "%here%%%P" "%%~nP"
popd
exit /b 0

:summary

echo %passed% passed, %failed% failed, %skipped% skipped
rmdir /s /q "%work%" 2> nul
if %cases%==0 echo No test program here: the stage is not whole.
if %cases%==0 exit /b 1
if %failed% gtr 0 exit /b 1
exit /b 0

rem Every case of program %1, named %2: gtest lists them as a line for each suite ("Suite.")
rem followed by a line for each of its cases, indented, perhaps with a comment after it.
:program
set /a programs+=1
set "list=%work%\list%programs%.txt"
"%~1" --gtest_list_tests > "%list%" 2>&1
if errorlevel 1 (
  echo FAILED: %~2 could not list its cases:
  type "%list%"
  set /a failed+=1
  exit /b 0
)
set "suite="
for /f "usebackq delims=" %%L in ("%list%") do call :listed "%~1" "%~2" "%%L"
exit /b 0

rem A line %3 of program %1's list, named %2: a suite, or a case of the last suite.
:listed
set "line=%~3"
if "%line:~0,1%"==" " goto :listed_case
set "suite=%line%"
exit /b 0
:listed_case
for /f "tokens=1" %%C in ("%line%") do call :case "%~1" "%~2" "%suite%%%C"
exit /b 0

rem One case, %3, of program %1, named %2. Its result comes from the report GoogleTest writes when
rem it ends, which no program it started can hold open, as one may hold the file its output goes
rem to: a case passed if it ended with 0 and its report says it ran, without a failure.
:case
set /a cases+=1
set "said=%work%\case%cases%.txt"
set "report=%work%\case%cases%.xml"
"%~1" "--gtest_filter=%~3" "--gtest_output=xml:%report%" > "%said%" 2>&1
rem 9009: cmd could not start the program at all, which Wine's cmd has done once, right after a
rem program crashed; it is started once more.
if not "%errorlevel%"=="9009" goto :case_ran
echo started again: %~2: %~3
"%~1" "--gtest_filter=%~3" "--gtest_output=xml:%report%" > "%said%" 2>&1
:case_ran
if errorlevel 1 goto :case_failed
if not exist "%report%" goto :case_failed
find "<failure" "%report%" > nul
if not errorlevel 1 goto :case_failed
find "<skipped" "%report%" > nul
if not errorlevel 1 goto :case_skipped
set /a passed+=1
exit /b 0
:case_skipped
echo skipped: %~2: %~3
set /a skipped+=1
exit /b 0
:case_failed
echo FAILED: %~2: %~3
type "%said%" 2> nul
set /a failed+=1
exit /b 0

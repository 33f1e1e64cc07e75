@echo off
rem Runs Kestrow's Windows test suite, the folder this runner is in, as a Windows developer runs it:
rem test_runner.exe beside it runs every case of every test program here, one at a time, and
rem says what each came to. run-tests.cmd --help says how to use it. The suite changes the machine
rem it runs on, and runs only when told it may: see "On Windows" in the development guide
rem (docs/development.md).
"%~dp0test_runner.exe" %*
exit /b %errorlevel%

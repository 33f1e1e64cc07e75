#pragma once

// The packages the install cases install, written down where the run's release finds them: a
// case ended in the middle (its time limit, Ctrl+C) must not leave a Kestrow installed for every
// user, with a Run value that starts it at every logon. The record lives in C:\kestrow-tests,
// which the programs that join a run make afresh without it, and goes with the run.

#include <windows.h>

#include <optional>
#include <string>

namespace tests {

inline constexpr wchar_t kInstallRecord[] = L"C:\\kestrow-tests\\installed-by-the-tests.txt";
// How long one msiexec may take, as Windows Installer's own service does under load.
inline constexpr DWORD kMsiexecMilliseconds = 180000;

// Runs msiexec silently with `arguments` for at most `milliseconds`, ending it after that; its
// exit code, ERROR_TIMEOUT when it was ended, or nothing when it could not start (GetLastError).
std::optional<DWORD> Msiexec(const std::wstring& arguments, DWORD milliseconds);

// Writes down, before a case installs it, the product the release must uninstall if the case
// cannot. Throws where it cannot be written: the case must not install what nobody could undo.
void RecordInstall(const std::wstring& productCode);
// Uninstalls each recorded product that is still installed, saying so on the standard output;
// what it could not, naming each product, or nothing. An installation in progress (a case ended
// while msiexec ran: Windows Installer's service finishes it on its own) is waited for first, or
// its product would be found not installed until it is. The record is left as it is.
std::optional<std::string> UndoRecordedInstalls();
// Waits up to `milliseconds` for the installation in progress on the machine, if one is, to end,
// as Windows Installer's _MSIExecute mutex shows it; says whether none is in progress now.
bool WaitForInstallationInProgress(DWORD milliseconds);

}  // namespace tests

#include "processes.h"

#include <tlhelp32.h>

#include <stdexcept>

namespace e2e {

forms::UniqueHandle OpenForExitCode(DWORD pid) {
  return forms::UniqueHandle(
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
}

forms::UniqueHandle StartProgram(std::wstring commandLine, const char* failure) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &started))
    throw std::runtime_error(failure);
  const forms::UniqueHandle thread(started.hThread);
  return forms::UniqueHandle(started.hProcess);
}

std::optional<DWORD> ExitCodeAfter(HANDLE process, Clock::duration timeout) {
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(timeout);
  if (WaitForSingleObject(process, static_cast<DWORD>(milliseconds.count())) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return code;
}

std::set<DWORD> ProcessesNamed(const wchar_t* exeName) {
  std::set<DWORD> pids;
  const forms::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (lstrcmpiW(entry.szExeFile, exeName) == 0)
      pids.insert(entry.th32ProcessID);
  }
  return pids;
}

}  // namespace e2e

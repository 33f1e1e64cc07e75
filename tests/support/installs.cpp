#include "installs.h"

#include <msi.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "files.h"
#include "forms/exceptions.h"
#include "forms/handles.h"

namespace tests {

namespace {

std::vector<std::wstring> RecordedProducts() {
  std::vector<std::wstring> products;
  std::istringstream lines(ReadFileBytes(kInstallRecord).value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    const std::wstring product = forms::Utf8ToWide(line);
    if (!product.empty() && std::find(products.begin(), products.end(), product) == products.end())
      products.push_back(product);
  }
  return products;
}

bool Installed(const std::wstring& product) {
  return MsiQueryProductStateW(product.c_str()) == INSTALLSTATE_DEFAULT;
}

// Set by Windows Installer while it runs an installation's execute sequence, in the Global
// namespace, since its service does the work.
constexpr wchar_t kInstallerExecuting[] = L"Global\\_MSIExecute";

// Where the mutex may not be opened: Windows Installer's service says that an installation is in
// progress by accepting no control but its shutdown.
bool WaitForTheInstallerService(DWORD milliseconds) {
  struct ServiceHandleTraits {
    static SC_HANDLE Invalid() { return nullptr; }
    static bool IsValid(SC_HANDLE h) { return h != nullptr; }
    static void Close(SC_HANDLE h) { CloseServiceHandle(h); }
  };
  using UniqueServiceHandle = forms::UniqueResource<SC_HANDLE, ServiceHandleTraits>;
  const UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  const UniqueServiceHandle service(
      manager ? OpenServiceW(manager.get(), L"msiserver", SERVICE_QUERY_STATUS) : nullptr);
  if (!service)
    return true;
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  for (;;) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                              reinterpret_cast<BYTE*>(&status), sizeof status, &needed) ||
        status.dwCurrentState != SERVICE_RUNNING ||
        status.dwControlsAccepted != SERVICE_ACCEPT_SHUTDOWN)
      return true;
    if (GetTickCount64() >= deadline)
      return false;
    Sleep(500);
  }
}

}  // namespace

bool WaitForInstallationInProgress(DWORD milliseconds) {
  const forms::UniqueHandle executing(OpenMutexW(SYNCHRONIZE, FALSE, kInstallerExecuting));
  if (!executing) {
    if (GetLastError() == ERROR_ACCESS_DENIED)
      return WaitForTheInstallerService(milliseconds);
    return true;  // none is in progress, or none has been since the service started
  }
  // Owning it for a moment says that the installation holding it has ended (abandoned, if its
  // process was ended); an installation that wants it meanwhile waits that moment.
  const DWORD waited = WaitForSingleObject(executing.get(), milliseconds);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
    return false;
  ReleaseMutex(executing.get());
  return true;
}

std::optional<DWORD> Msiexec(const std::wstring& arguments, DWORD milliseconds) {
  std::wstring commandLine = L"msiexec.exe " + arguments + L" /qn";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &started))
    return std::nullopt;
  const forms::UniqueHandle process(started.hProcess);
  const forms::UniqueHandle thread(started.hThread);
  if (WaitForSingleObject(process.get(), milliseconds) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), ERROR_TIMEOUT);
    WaitForSingleObject(process.get(), 5000);
    return ERROR_TIMEOUT;
  }
  DWORD code = ERROR_FUNCTION_FAILED;
  GetExitCodeProcess(process.get(), &code);
  return code;
}

void RecordInstall(const std::wstring& productCode) {
  const forms::UniqueHandle record(CreateFileW(kInstallRecord, FILE_APPEND_DATA, FILE_SHARE_READ,
                                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                               nullptr));
  const std::string line = forms::WideToUtf8(productCode) + "\r\n";
  DWORD written = 0;
  if (!record ||
      !WriteFile(record.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
    throw std::runtime_error("cannot write down the install of " + forms::WideToUtf8(productCode) +
                             " in " + forms::WideToUtf8(kInstallRecord) + ": " +
                             forms::WideToUtf8(forms::SystemErrorText(GetLastError())));
}

std::optional<std::string> UndoRecordedInstalls() {
  std::string problems;
  const std::vector<std::wstring> products = RecordedProducts();
  if (!products.empty() && !WaitForInstallationInProgress(kMsiexecMilliseconds))
    problems = "An installation was still in progress after " +
               std::to_string(kMsiexecMilliseconds / 1000) + " s, so the installs of " +
               forms::WideToUtf8(kInstallRecord) + " may not all have been undone.";
  for (const std::wstring& product : products) {
    if (!Installed(product))
      continue;
    const auto code = Msiexec(L"/x " + product, kMsiexecMilliseconds);
    if (!Installed(product)) {
      std::printf("Uninstalled Kestrow %s, which a case had installed and not uninstalled.\n",
                  forms::WideToUtf8(product).c_str());
      std::fflush(stdout);
    } else
      problems +=
          (problems.empty() ? "" : " ") + std::string("Kestrow ") + forms::WideToUtf8(product) +
          ", which a case installed, is still installed (msiexec /x ended with " +
          (code ? std::to_string(*code) : "no start") +
          "): uninstall it, as an administrator: msiexec /x " + forms::WideToUtf8(product) + ".";
  }
  if (problems.empty())
    return std::nullopt;
  return problems;
}

}  // namespace tests

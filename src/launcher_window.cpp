#include "launcher_window.h"

#include <algorithm>
#include <vector>

#include "forms/exceptions.h"
#include "forms/text.h"

namespace launcher {

THalvane* Halvane = nullptr;
std::int32_t ScreenW = 0;
std::int32_t ScreenH = 0;
PROCESS_INFORMATION ProcessInfo{};

namespace {

// Room for the longest command line Windows takes, and its terminating null.
constexpr std::size_t kCommandLineCapacity = 32769;
constexpr UINT kChildExitCode = 1;

// The one place the child's handles are closed: when a new child takes the old one's place.
// So ProcessInfo never holds a closed handle, whose value Windows may give to another object.
void ReplaceProcessInfo(const PROCESS_INFORMATION& started) {
  if (ProcessInfo.hThread != nullptr)
    CloseHandle(ProcessInfo.hThread);
  if (ProcessInfo.hProcess != nullptr)
    CloseHandle(ProcessInfo.hProcess);
  ProcessInfo = started;
}

}  // namespace

std::wstring WorkingDirectoryOf(std::wstring_view path) {
  const auto separator = path.find_last_of(L"\\:");
  return separator == std::wstring_view::npos ? std::wstring()
                                              : std::wstring(path.substr(0, separator + 1));
}

void EndChildProgram() {
  // A child that has already gone, or was ended before, ignores this.
  if (ProcessInfo.hProcess != nullptr)
    TerminateProcess(ProcessInfo.hProcess, kChildExitCode);
}

void THalvane::Bind(Binder& binder) {
  binder.Field("EdXSize", EdXSize);
  binder.Field("EdYSize", EdYSize);
  binder.Field("EdProgram", EdProgram);
  binder.Field("Timer1", Timer1);
  binder.Handler("Timer1Timer", this, &THalvane::Timer1Timer);
  binder.Handler("FormCreate", this, &THalvane::FormCreate);
  binder.Handler("FormClose", this, &THalvane::FormClose);
}

void THalvane::Timer1Timer(forms::TComponent* /*Sender*/) {
  // Polled, not told: the height is asked for only when the width is unchanged.
  if (forms::Screen.Width() == ScreenW && forms::Screen.Height() == ScreenH)
    return;
  RecordScreenSize();
  EndChildProgram();
  // Should this throw, the new size is already recorded: the start is tried again only when the
  // size changes again, not on every tick.
  StartChildProgram();
}

void THalvane::FormCreate(forms::TComponent* /*Sender*/) {
  RecordScreenSize();
  StartChildProgram();
}

void THalvane::FormClose(forms::TComponent* /*Sender*/, forms::TCloseAction& /*Action*/) {
  EndChildProgram();
}

void THalvane::RecordScreenSize() {
  ScreenW = forms::Screen.Width();
  ScreenH = forms::Screen.Height();
  EdYSize->SetText(forms::DecimalText(ScreenH));
  EdXSize->SetText(forms::DecimalText(ScreenW));
}

void THalvane::StartChildProgram() {
  const std::wstring path = EdProgram->Text();
  const std::wstring workingDirectory = WorkingDirectoryOf(path);
  // CreateProcessW may write to the command line, so it gets a copy of its own.
  std::vector<wchar_t> commandLine(kCommandLineCapacity, L'\0');
  std::copy_n(path.begin(), std::min(path.size(), kCommandLineCapacity - 1), commandLine.begin());

  if (!SetCurrentDirectoryW(workingDirectory.c_str()))
    throw forms::EInOutError(GetLastError());

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION started{};
  // A child that cannot be started is not reported; ProcessInfo then still names the last one.
  if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                     CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS, nullptr, workingDirectory.c_str(),
                     &startup, &started)) {
    ReplaceProcessInfo(started);
  }
}

}  // namespace launcher

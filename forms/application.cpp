#include "application.h"

#include <commctrl.h>

#include "exceptions.h"
#include "system_functions.h"

namespace forms {

namespace {
TApplication theApplication;

constexpr int kExitCodeFormNotBuilt = 1;

// A DLL loaded by name, by the program or by a system DLL on its behalf, comes from the system's
// folder only. Windows would look in the current directory too, and the program may make a
// folder its current directory that every signed-in user can write to.
void KeepDllSearchToTheSystemFolder() {
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  // Vista and 7 have it only with update KB2533623.
  const auto setDefaultDllDirectories = OptionalSystemFunction<SetDefaultDllDirectoriesFunction>(
      L"kernel32.dll", "SetDefaultDllDirectories");
  if (setDefaultDllDirectories != nullptr)
    setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  else
    SetDllDirectoryW(L"");  // takes out the current directory, but is inherited by children
}

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}
}  // namespace

TApplication* const Application = &theApplication;

std::wstring TitleFromModulePath(std::wstring_view path) {
  const auto separator = path.find_last_of(L"\\/:");
  auto name = separator == std::wstring_view::npos ? path : path.substr(separator + 1);
  const auto dot = name.find_last_of(L'.');
  if (dot != std::wstring_view::npos && dot > 0)
    name = name.substr(0, dot);
  return std::wstring(name);
}

void TApplication::Initialize() {
  KeepDllSearchToTheSystemFolder();
  // Started again by the Restart Manager when an update has closed it to replace its files; not
  // after a crash, a hang or a restart of Windows, where whatever started it first does again.
  RegisterApplicationRestart(nullptr, RESTART_NO_CRASH | RESTART_NO_HANG | RESTART_NO_REBOOT);
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  title_ = TitleFromModulePath(ModulePath());
}

bool TApplication::AddForm(std::unique_ptr<TForm> form) {
  TForm& added = *forms_.emplace_back(std::move(form));
  const bool isMainForm = mainForm_ == nullptr;
  if (isMainForm)
    mainForm_ = &added;
  try {
    added.Build(*this, isMainForm);
    return true;
  } catch (const std::exception& error) {
    // A form that cannot be built is a damaged program, not a passing fault: report and end.
    ShowException(error);
    if (isMainForm)
      mainForm_ = nullptr;
    forms_.pop_back();
    exitCode_ = kExitCodeFormNotBuilt;
    terminated_ = true;
    return false;
  }
}

void TApplication::Run() {
  if (mainForm_ != nullptr && !terminated_) {
    mainForm_->Show();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  mainForm_ = nullptr;
  forms_.clear();
}

void TApplication::Terminate() {
  terminated_ = true;
  PostQuitMessage(0);
}

void TApplication::ShowException(const std::exception& error) {
  const HWND owner = mainForm_ != nullptr ? mainForm_->Handle() : nullptr;
  MessageBoxW(owner, MessageOf(error).c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace forms

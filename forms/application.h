#pragma once

// The application object: owns the forms, runs the message loop, and shows the standard error
// report for whatever a handler throws.

#include <windows.h>

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "form.h"

namespace forms {

// The application's default title: the exe's file name without its folder and extension.
std::wstring TitleFromModulePath(std::wstring_view path);

class TApplication {
 public:
  void Initialize();

  // True: the main window is unowned and carries its own taskbar button.
  bool MainFormOnTaskBar = false;

  // Creates and builds a form; the first one created is the main form. `reference` is set before
  // the form is built, so that its handlers can already reach it. A form that cannot be built
  // is reported, and the application ends with a non-zero exit code without showing anything.
  template <class Form>
  void CreateForm(Form*& reference) {
    auto form = std::make_unique<Form>();
    reference = form.get();
    if (!AddForm(std::move(form)))
      reference = nullptr;
  }

  // Shows the main form and dispatches messages until Terminate; then the forms go.
  void Run();
  void Terminate();
  int ExitCode() const { return exitCode_; }

  const std::wstring& Title() const { return title_; }

  // The standard error report: a message box with an error icon, modal to the main form.
  void ShowException(const std::exception& error);

  // Runs `action`; what it throws goes to the standard error report, and the program goes on.
  // Every handler runs through here, so no exception unwinds through a Windows callback.
  template <class Action>
  void HandleExceptions(Action&& action) noexcept {
    try {
      action();
    } catch (const std::exception& error) {
      ShowException(error);
    } catch (...) {
      ShowException(std::runtime_error("An unknown error occurred."));
    }
  }

 private:
  bool AddForm(std::unique_ptr<TForm> form);

  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  int exitCode_ = 0;
  std::wstring title_;
};

extern TApplication* const Application;

}  // namespace forms

#pragma once

// The launcher's window: shows the recorded screen size and the child's path, starts the child,
// restarts it when the primary screen's size changes, and ends it when the window closes.

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "forms/form.h"
#include "launcher_window_published.h"

namespace launcher {

// The folder a path's program is started in: the path up to and including its last "\" or ":";
// empty when it has neither.
std::wstring WorkingDirectoryOf(std::wstring_view path);

class THalvane : public forms::TForm {
 public:
  forms::TEdit* EdXSize = nullptr;
  forms::TEdit* EdYSize = nullptr;
  forms::TEdit* EdProgram = nullptr;
  forms::TTimer* Timer1 = nullptr;

  void Timer1Timer(forms::TComponent* Sender);
  void FormCreate(forms::TComponent* Sender);
  void FormClose(forms::TComponent* Sender, forms::TCloseAction& Action);

  // Starts a new child from the path in EdProgram; does not end a running one. Throws
  // forms::EInOutError when the child's folder cannot be made the current directory.
  void StartChildProgram();

 protected:
  const forms::PublishedClass& Published() const override { return kHalvaneClass; }
  void Bind(Binder& binder) override;

 private:
  // Takes the primary screen's size as the recorded one, and shows it.
  void RecordScreenSize();
};

// Ends the child with exit code 1, without waiting for it; no effect when none is running.
void EndChildProgram();

extern THalvane* Halvane;
extern std::int32_t ScreenW;
extern std::int32_t ScreenH;
// The last child started; all zero until a start succeeds. Its handles are open while it is here.
extern PROCESS_INFORMATION ProcessInfo;

}  // namespace launcher

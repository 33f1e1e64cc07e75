// Kestrow keeps one child program running, and starts it afresh when the primary screen's size
// changes. Everything happens in its one window, on this one thread.

#include <windows.h>

#include "forms/application.h"
#include "launcher_window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  forms::Application->Initialize();
  forms::Application->MainFormOnTaskBar = true;
  forms::Application->CreateForm(launcher::Halvane);
  forms::Application->Run();
  return forms::Application->ExitCode();
}

#pragma once

// Every Windows call KestrowCheck makes, in one thin layer: each function asks Windows and hands
// back what it answered, as checks.h describes it, and judges nothing. Only TryStart starts
// anything, and it ends what it started.

#include <cstdint>
#include <string>
#include <vector>

#include "checks.h"

namespace check::win32 {

std::uint32_t OwnSession();
std::uint64_t Now();           // a FILETIME
std::uint64_t Milliseconds();  // since some moment, for measuring waits
void Pause(unsigned milliseconds);

// The processes of those exe names, with what can be read of each; `error` is set where there is
// no list at all.
std::vector<ProcessSeen> Processes(const std::vector<std::wstring>& exeNames, std::uint32_t& error);

// Kestrow's window, in process `pid`: whether it answers, its fields, its error reports.
WindowSeen AskWindow(std::uint32_t pid);
ScreenSize PrimaryScreen();

// C:\KDX and its program: what is there, the first bytes, the manifest, this user's elevation and
// the signature. The machines are asked for separately, once the image's machine is known.
ProgramSeen LookAtProgram();
MachineSupport MachinesFor(std::uint16_t imageMachine);

// Starts C:\KDX\KDX.exe as Kestrow does, suspended, and ends it before any of its code runs.
StartTried TryStart();

// Kestrow's installation, by its upgrade code and the component that holds Kestrow.exe.
InstallationSeen LookAtInstallation(const wchar_t* upgradeCode, const wchar_t* exeComponent);

// To the standard output: text as Unicode on a console, as UTF-8 elsewhere; bytes as they are.
void Write(const std::wstring& text);
void WriteBytes(const std::string& bytes);
void WriteError(const std::wstring& text);

}  // namespace check::win32

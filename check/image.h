#pragma once

// What a program file's bytes say about it: its PE headers, as Windows' loader reads them, and the
// execution level its manifest asks for. Plain functions over bytes, with no call into Windows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace check {

// What the first bytes of a file are, as far as starting it is concerned.
enum class ImageKind {
  Empty,         // no bytes at all
  NotAProgram,   // no "MZ" at its start: not an executable of any kind
  NotWindows32,  // an MS-DOS or 16-bit program, or a PE header cut short or unreadable
  Library,       // a PE image marked as a DLL, or not marked as executable
  Program,       // a PE image of a program
};

struct ImageHeaders {
  ImageKind kind = ImageKind::NotAProgram;
  std::uint16_t machine = 0;  // IMAGE_FILE_MACHINE_*, for a PE image
  bool pe32Plus = false;      // a 64-bit optional header
  std::uint16_t subsystem = 0;
};

// Reads the headers from a file's first bytes (the first 64 KiB are enough for any real program).
ImageHeaders ReadImageHeaders(std::string_view bytes);

// The processor a machine code names, as users know it: "x86", "x64", "ARM64", or the code.
std::wstring MachineName(std::uint16_t machine);
// A subsystem's name: "GUI", "console", "native", or its number.
std::wstring SubsystemName(std::uint16_t subsystem);

// The execution level a program's manifest asks for (requestedExecutionLevel).
enum class ExecutionLevel { AsInvoker, HighestAvailable, RequireAdministrator, Unknown };
struct RequestedPrivileges {
  ExecutionLevel level = ExecutionLevel::AsInvoker;
  std::wstring levelText;  // as the manifest writes it; empty when it asks for none
  bool uiAccess = false;
};

// Reads them from a manifest (UTF-8, or UTF-16 after a byte-order mark), comments left out; none
// asked for, as Windows takes a manifest without the element, is asInvoker.
RequestedPrivileges ReadRequestedPrivileges(std::string_view manifest);

}  // namespace check

// How Windows runs the launcher and its child by their bitness. Kiosks run 64-bit Windows, where
// a 32-bit program, the shipped exe or a 32-bit KDX.exe, runs under WoW64: a 32-bit process inside
// a 64-bit one, whose 64-bit ntdll.dll and WoW64 DLLs switch the processor to 32-bit code, and
// whose system folder, as it sees it, is SysWOW64 with the 32-bit DLLs.

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cwctype>
#include <sstream>
#include <string>
#include <vector>

#include "forms/exceptions.h"
#include "forms/system_functions.h"
#include "what_cases_use.h"

namespace e2e {
namespace {

// How a process runs, as a 64-bit observer sees it: its machine and the native one
// (IsWow64Process2), and the names of the 64-bit modules in it, in lower case.
struct ProcessBitness {
  USHORT processMachine = 0, nativeMachine = 0;
  std::vector<std::wstring> sixtyFourBitModules;

  bool Holds(const wchar_t* module) const {
    return std::find(sixtyFourBitModules.begin(), sixtyFourBitModules.end(), module) !=
           sixtyFourBitModules.end();
  }
};

ProcessBitness BitnessOf(HANDLE process) {
  ProcessBitness observed;
  // From Windows 10 on; the tests build for older ones too.
  using IsWow64Process2Function = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
  const auto isWow64Process2 =
      forms::OptionalSystemFunction<IsWow64Process2Function>(L"kernel32.dll", "IsWow64Process2");
  EXPECT_NE(isWow64Process2, nullptr) << "no IsWow64Process2";
  if (isWow64Process2 != nullptr) {
    EXPECT_TRUE(isWow64Process2(process, &observed.processMachine, &observed.nativeMachine));
  }
  HMODULE modules[256] = {};
  DWORD bytes = 0;
  EXPECT_TRUE(EnumProcessModulesEx(process, modules, sizeof modules, &bytes, LIST_MODULES_64BIT));
  const std::size_t count = std::min<std::size_t>(bytes / sizeof(HMODULE), std::size(modules));
  for (std::size_t i = 0; i < count; ++i) {
    wchar_t name[MAX_PATH] = {};
    GetModuleBaseNameW(process, modules[i], name, MAX_PATH);
    std::wstring lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    observed.sixtyFourBitModules.push_back(lower);
  }
  return observed;
}

std::string Describe(const ProcessBitness& observed) {
  std::ostringstream text;
  text << "machine 0x" << std::hex << observed.processMachine << " on 0x" << observed.nativeMachine
       << ", 64-bit modules:";
  for (const auto& module : observed.sixtyFourBitModules)
    text << " " << forms::WideToUtf8(module);
  return text.str();
}

// The 64-bit DLLs that WoW64 loads into a 32-bit process, and only into one.
constexpr const wchar_t* kWowDlls[] = {L"wow64.dll", L"wow64cpu.dll", L"wow64win.dll"};

void ExpectRunAs(const ProcessBitness& observed, Bits bits) {
  EXPECT_EQ(observed.nativeMachine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_TRUE(observed.Holds(L"ntdll.dll")) << "no 64-bit ntdll.dll";
  if (bits == Bits::Thirty2) {
    EXPECT_EQ(observed.processMachine, IMAGE_FILE_MACHINE_I386);
    // Wine 8 runs a 32-bit program as a 32-bit Linux process with a loader of its own: there is
    // no WoW64 in it to show.
    for (const wchar_t* dll : kWowDlls)
      tests::TodoIf(tests::NoWoW64OnWine8).Expect(observed.Holds(dll))
          << "no " << forms::WideToUtf8(dll);
  } else {
    EXPECT_EQ(observed.processMachine, IMAGE_FILE_MACHINE_UNKNOWN);  // not under WoW64
    for (const wchar_t* dll : kWowDlls)
      EXPECT_FALSE(observed.Holds(dll)) << forms::WideToUtf8(dll);
  }
}

class BitnessTest : public WithChildOfEachBitness {};
INSTANTIATE_TEST_SUITE_P(OfEachBitness, BitnessTest, kChildBitnesses, BitnessName);

TEST_P(BitnessTest, TheLauncherAndItsChildRunAsSixtyFourBitWindowsRunsTheirBitness) {
  InstallChild(kGuiStandin, ChildBits());
  const Launcher launcher = Launcher::UnderTest();
  const auto reports = WaitForReports(1, StartUpDeadline());
  ASSERT_EQ(reports.size(), 1u);
  const Bits launcherBits =
      BuildUnderTest() == ExeUnderTest::Shipped ? Bits::Thirty2 : Bits::Sixty4;
  const ProcessBitness launcherSeen = BitnessOf(launcher.Process());
  const forms::UniqueHandle childProcess(
      OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, reports[0].pid));
  ASSERT_TRUE(childProcess);
  const ProcessBitness childSeen = BitnessOf(childProcess.get());

  {
    SCOPED_TRACE("the launcher: " + Describe(launcherSeen));
    ExpectRunAs(launcherSeen, launcherBits);
  }
  SCOPED_TRACE("the child: " + Describe(childSeen));
  ExpectRunAs(childSeen, ChildBits());
  // As the child sees itself, and its system folder: SysWOW64's 32-bit DLLs under WoW64.
  const unsigned own =
      ChildBits() == Bits::Thirty2 ? IMAGE_FILE_MACHINE_I386 : IMAGE_FILE_MACHINE_AMD64;
  EXPECT_EQ(reports[0].processMachine,
            ChildBits() == Bits::Thirty2 ? IMAGE_FILE_MACHINE_I386 : IMAGE_FILE_MACHINE_UNKNOWN);
  EXPECT_EQ(reports[0].nativeMachine, static_cast<unsigned>(IMAGE_FILE_MACHINE_AMD64));
  EXPECT_EQ(reports[0].systemDllMachine, own);
}

}  // namespace
}  // namespace e2e

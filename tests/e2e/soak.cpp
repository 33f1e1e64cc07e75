#include "soak.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "processes.h"
#include "resources.h"
#include "standins.h"
#include "tests/support/platform.h"

namespace e2e {

namespace {
// More than the free slots a process leaves between the handles it holds.
constexpr std::size_t kHandleProbes = 256;
}  // namespace

ProcessFigures FiguresOf(HANDLE process) {
  ProcessFigures figures;
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (!GetProcessMemoryInfo(process, &memory, sizeof memory))
    throw std::runtime_error("cannot read the memory figures of a process");
  figures.workingSet = memory.WorkingSetSize;
  // Wine reports no PrivateUsage: the memory committed to the process alone is summed from its
  // address space instead.
  MEMORY_BASIC_INFORMATION region{};
  for (std::uintptr_t address = 0; VirtualQueryEx(process, reinterpret_cast<const void*>(address),
                                                  &region, sizeof region) == sizeof region;
       address = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
      figures.privateBytes += region.RegionSize;
  }

  const DWORD pid = GetProcessId(process);
  const forms::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  THREADENTRY32 thread{};
  thread.dwSize = sizeof thread;
  for (BOOL more = Thread32First(snapshot.get(), &thread); more;
       more = Thread32Next(snapshot.get(), &thread)) {
    if (thread.th32OwnerProcessID == pid)
      ++figures.threads;
  }

  // Windows counts a process's handles itself, and promises no order of the values it gives out.
  if (!tests::UnderWine()) {
    DWORD handles = 0;
    if (!GetProcessHandleCount(process, &handles))
      throw std::runtime_error("cannot count the handles of a process");
    figures.handles = handles;
    return figures;
  }
  // Wine counts none (it says 0), but gives out the lowest free slot of a handle table first.
  // Handles put into the process take its lowest free slots, one after another, as Wine gives
  // them out; they are taken out again by moving them back here, which closes them there (Wine 8
  // refuses to close them there without a target). The first shows the lowest free slot. The last
  // lands above every slot in use, so the slots below it that no probe took are the handles the
  // process holds: handle values are four apart, from 4.
  std::vector<HANDLE> probes;
  HANDLE there = nullptr;
  while (probes.size() < kHandleProbes &&
         DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), process, &there, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    probes.push_back(there);
  }
  bool allTakenOut = true;
  for (const HANDLE probe : probes) {
    HANDLE back = nullptr;
    allTakenOut = DuplicateHandle(process, probe, GetCurrentProcess(), &back, 0, FALSE,
                                  DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS) &&
                  allTakenOut;
    const forms::UniqueHandle returned(back);
  }
  if (probes.size() != kHandleProbes || !allTakenOut)
    throw std::runtime_error("cannot put handles into a process and take them out again");
  figures.lowestFreeHandle = reinterpret_cast<std::uintptr_t>(probes.front());
  figures.handles = reinterpret_cast<std::uintptr_t>(probes.back()) / 4 - kHandleProbes;
  return figures;
}

ProcessFigures SettledFiguresOf(HANDLE process) {
  ProcessFigures fewest = FiguresOf(process);
  const auto deadline = Clock::now() + Within(2s);
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    const ProcessFigures next = FiguresOf(process);
    const bool agree = next.threads == fewest.threads && next.handles == fewest.handles &&
                       next.lowestFreeHandle == fewest.lowestFreeHandle;
    fewest.threads = std::min(fewest.threads, next.threads);
    fewest.handles = std::min(fewest.handles, next.handles);
    fewest.lowestFreeHandle = std::min(fewest.lowestFreeHandle, next.lowestFreeHandle);
    fewest.privateBytes = next.privateBytes;
    fewest.workingSet = next.workingSet;
    if (agree)
      break;
  }
  return fewest;
}

namespace {

std::string WithTimerInterval(std::string description, std::chrono::milliseconds interval) {
  const std::string property = "Interval = ";
  const auto at = description.find(property);
  if (at == std::string::npos)
    throw std::runtime_error("the window description has no timer interval");
  const auto value = at + property.size();
  description.replace(value, description.find_first_of("\r\n", value) - value,
                      std::to_string(interval.count()));
  return description;
}

}  // namespace

Soak::Soak(std::chrono::milliseconds interval) : interval_(interval) {
  if (OtherScreenSizes().empty())
    throw std::runtime_error(*TooFewScreenSizes(1));
  if (!RestoreInitialScreenSize())
    throw std::runtime_error("cannot put the screen back to its initial size");
  InstallChild(kGuiStandin);
  launcher_.emplace(Launcher::Of(
      CopyLauncherWithDescription(L"soak", WithTimerInterval(LauncherDescription(), interval))));
  if (!WaitUntil([&] { return TakeNewChildren(); }, StartUpDeadline()))
    throw std::runtime_error("the launcher started no child");
}

Soak::~Soak() {
  // A change while the launcher runs would restart its child once more.
  launcher_.reset();
  RestoreInitialScreenSize();
}

Soak::Restart Soak::RestartChild() {
  smaller_ = !smaller_;
  if (!SetScreenSize(smaller_ ? OtherScreenSizes().front() : InitialScreenSize()))
    throw std::runtime_error("cannot change the screen's size");
  const HANDLE previous = children_.back().get();
  Restart restart;
  restart.started = WaitUntil([&] { return TakeNewChildren(); }, Within(interval_ + 10s));
  restart.endedExitCode = ExitCodeAfter(previous, Within(5s));
  restart.alive = ChildrenAlive();
  return restart;
}

void Soak::Idle(long ticks) const {
  std::this_thread::sleep_for(interval_ * ticks);
}

std::size_t Soak::ChildrenStarted() {
  TakeNewChildren();
  return children_.size();
}

std::size_t Soak::ChildrenAlive() const {
  std::size_t alive = 0;
  for (const auto& child : children_)
    alive += WaitForSingleObject(child.get(), 0) == WAIT_TIMEOUT ? 1 : 0;
  return alive;
}

bool Soak::TakeNewChildren() {
  bool any = false;
  for (const DWORD pid : ReportedPids()) {
    if (known_.insert(pid).second) {
      children_.push_back(OpenForExitCode(pid));
      any = true;
    }
  }
  return any;
}

}  // namespace e2e

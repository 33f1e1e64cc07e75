#pragma once

// The launcher over a long run: many restarts and many ticks, and the figures of the launcher
// that would show it leaking. The soak test and bench/soak share it.

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "forms/handles.h"
#include "launcher.h"

namespace e2e {

// What would show another process leaking. Windows counts its handles (GetProcessHandleCount).
// Under Wine, which says 0 there, they are found by the lowest free slot of its handle table,
// which Wine hands out first: handles that are never closed push the lowest free slot up, and
// handles put in one after another show how many slots are taken.
struct ProcessFigures {
  std::size_t privateBytes = 0;
  std::size_t workingSet = 0;
  std::size_t threads = 0;
  std::uintptr_t lowestFreeHandle = 0;  // the value a new handle would get there (Wine only)
  std::size_t handles = 0;
};
// `process` must allow PROCESS_QUERY_INFORMATION, PROCESS_VM_READ and PROCESS_DUP_HANDLE.
ProcessFigures FiguresOf(HANDLE process);
// The same once the process has settled: a program that has just started another holds a few
// handles for a moment longer (much longer, for an emulated exe on a busy machine), and what it
// leaks it holds for good. Two readings in a row whose threads and handles agree, or else the
// fewest of each seen within a few seconds.
ProcessFigures SettledFiguresOf(HANDLE process);

// A copy of the launcher under test whose timer ticks every `interval`, with a GUI stand-in child
// (the screen changes), started at the initial screen size; the screen is put back when it goes.
class Soak {
 public:
  explicit Soak(std::chrono::milliseconds interval);
  ~Soak();
  Soak(const Soak&) = delete;
  Soak& operator=(const Soak&) = delete;

  const Launcher& Launched() const { return *launcher_; }
  ProcessFigures Figures() const { return SettledFiguresOf(launcher_->Process()); }

  // What one restart left behind.
  struct Restart {
    bool started = false;                // a new child reported, within a tick and a start
    std::optional<DWORD> endedExitCode;  // of the child before it, which should have ended
    std::size_t alive = 0;               // children of this launcher that are still running
  };
  // Changes the screen to the other of two sizes, and waits for the new child and the old one's
  // end.
  Restart RestartChild();
  // Lets `ticks` ticks pass with no change.
  void Idle(long ticks) const;

  std::size_t ChildrenStarted();  // every one that has reported so far
  std::size_t ChildrenAlive() const;

 private:
  // Opens the children that reported since the last look; says whether there were any.
  bool TakeNewChildren();

  std::chrono::milliseconds interval_;
  bool smaller_ = false;
  // Every child, held open so that no later process can take its id while the soak looks.
  std::vector<forms::UniqueHandle> children_;
  std::set<DWORD> known_;
  // Last, so that it goes first: the launcher and its child end before their handles close.
  std::optional<Launcher> launcher_;
};

}  // namespace e2e

#pragma once

// One run of the tests on a machine at a time: a lock for the whole machine, whichever user or
// session runs them, held from a run's start to its end; and, beside it, what the run that holds
// it is, for a run that waits (seen from the same session only). The programs that the runner
// starts join its run instead of waiting for it (KESTROW_TESTS_RUN).

#include <windows.h>

#include <string>
#include <string_view>
#include <thread>

#include "forms/handles.h"

namespace tests {

// The run that a program started by the runner joins.
inline constexpr wchar_t kRunVariable[] = L"KESTROW_TESTS_RUN";

class MachineLock {
 public:
  MachineLock() = default;
  // Frees the lock where it is still held.
  ~MachineLock();
  MachineLock(const MachineLock&) = delete;
  MachineLock& operator=(const MachineLock&) = delete;

  // Takes the lock for a new run, described by `who` to a run that waits for it, waiting up to
  // 10 minutes for the run that holds it; throws, naming that run, where it cannot. Says whether
  // the run that held it before ended without giving it back (its lock abandoned).
  bool Take(std::string_view who);
  // Joins run `id`, which holds the lock now; throws where no run holds it, or another does.
  void Join(const std::wstring& id);
  // Gives the lock back; any thread may call it.
  void Free();

  // The run's id, its own or the one it joined: for KESTROW_TESTS_RUN.
  const std::wstring& RunId() const { return id_; }

 private:
  std::wstring id_;
  // The lock is held by a thread of its own, so that whichever thread ends the run can give it
  // back: a mutex is given back only by the thread that holds it.
  std::thread holding_;
  forms::UniqueHandle freed_;
  forms::UniqueHandle holder_;  // what another run is told of this one
};

}  // namespace tests

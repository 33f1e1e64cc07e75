/*
 * Keeps runs of the tests one at a time through a named mutex, which a thread started by Take owns
 * until Free sets an event. Once that thread has the mutex, Take writes a line about the run into
 * a named mapping, and Holder reads it back for the messages of a run that waits or is refused.
 * Join does not keep the mutex: it checks that somebody has it and that the mapping's text names
 * the run it was given.
 */
#include "machine_lock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "files.h"
#include "forms/exceptions.h"

namespace tests {

namespace {

using namespace std::chrono_literals;

constexpr wchar_t kLockName[] = L"Global\\KestrowTestsMachine";
constexpr wchar_t kHolderName[] = L"Local\\KestrowTestsMachineHolder";
constexpr DWORD kHolderBytes = 2048;
// How long a run waits for another to give the machine back before it refuses.
constexpr auto kLockWait = 10min;

// What a run that holds the machine says of itself.
std::wstring HolderText(const std::wstring& id, std::string_view who) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  wchar_t since[32];
  swprintf(since, 32, L"%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
           now.wMinute, now.wSecond);
  // Join recognises a run by this opening, such as "run 12-345:", so the two must change together.
  return L"run " + id + L": " + forms::Utf8ToWide(who) + L", process " +
         std::to_wstring(GetCurrentProcessId()) + L", since " + since;
}

// What the run that holds the machine says of itself, if it runs in this session.
std::string Holder() {
  const forms::UniqueHandle mapping(OpenFileMappingW(FILE_MAP_READ, FALSE, kHolderName));
  const forms::UniqueMappedView view(
      mapping ? MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, kHolderBytes) : nullptr);
  if (!view)
    return "a run in another session, or one that says nothing of itself";
  // A new mapping is all zeros, so a holder that has not yet written its line reads as empty text.
  std::wstring text(static_cast<const wchar_t*>(view.get()), kHolderBytes / sizeof(wchar_t) - 1);
  text.resize(text.find(L'\0') == std::wstring::npos ? text.size() : text.find(L'\0'));
  return forms::WideToUtf8(text);
}

}  // namespace

bool MachineLock::Take(std::string_view who) {
  id_ = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
  forms::UniqueHandle lock(CreateMutexW(nullptr, FALSE, kLockName));
  if (!lock)
    throw std::runtime_error("cannot make the lock that one run of the tests holds at a time: " +
                             ErrorText(GetLastError()));
  // A manual-reset event stays set, so a Free that comes before the thread reaches its wait is not
  // lost.
  freed_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const forms::UniqueHandle taken(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!freed_ || !taken)
    throw std::runtime_error("cannot make the events of the lock: " + ErrorText(GetLastError()));
  DWORD waited = WAIT_FAILED, error = ERROR_SUCCESS;
  const std::string holderBefore = Holder();
  // The thread uses the captured references only before it sets signalTaken, and Take waits for
  // that, so the locals outlive their use. Another Take after a success needs a Free first, since
  // assigning to a joinable thread ends the program.
  holding_ = std::thread([&, lock = std::move(lock), freed = freed_.get(),
                          signalTaken = taken.get()] {
    DWORD result = WaitForSingleObject(lock.get(), 0);
    if (result == WAIT_TIMEOUT) {
      std::fprintf(stderr,
                   "Another run of the tests holds this machine: %s. Waiting up to %d minutes for "
                   "it to give it back.\n",
                   holderBefore.c_str(), static_cast<int>(kLockWait.count()));
      std::fflush(stderr);
      result = WaitForSingleObject(
          lock.get(),
          static_cast<DWORD>(
              std::chrono::duration_cast<std::chrono::milliseconds>(kLockWait).count()));
    }
    waited = result;
    error = GetLastError();
    SetEvent(signalTaken);
    // An abandoned mutex is owned just as a free one is and must be released too; after a timeout
    // there is nothing to release.
    if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED)
      return;
    WaitForSingleObject(freed, INFINITE);
    ReleaseMutex(lock.get());
  });
  WaitForSingleObject(taken.get(), INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    holding_.join();
    if (waited == WAIT_TIMEOUT)
      throw std::runtime_error("Another run of the tests has held this machine for " +
                               std::to_string(kLockWait.count()) + " minutes: " + Holder() +
                               ". Let it end, or end it, and run these again.");
    throw std::runtime_error("cannot take the lock of the tests' runs: " + ErrorText(error));
  }
  holder_.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kHolderBytes,
                                   kHolderName));
  if (const forms::UniqueMappedView view(
          holder_ ? MapViewOfFile(holder_.get(), FILE_MAP_WRITE, 0, 0, kHolderBytes) : nullptr);
      view) {
    const std::wstring text = HolderText(id_, who).substr(0, kHolderBytes / sizeof(wchar_t) - 1);
    std::copy(text.begin(), text.end(), static_cast<wchar_t*>(view.get()));
    static_cast<wchar_t*>(view.get())[text.size()] = L'\0';
  }
  return waited == WAIT_ABANDONED;
}

void MachineLock::Join(const std::wstring& id) {
  const std::string named = "KESTROW_TESTS_RUN names run " + forms::WideToUtf8(id);
  const forms::UniqueHandle lock(OpenMutexW(SYNCHRONIZE, FALSE, kLockName));
  if (!lock)
    throw std::runtime_error(named + ", but no run of the tests holds this machine");
  // A wait of zero only probes: a timeout means that a run holds the mutex, while success makes
  // this thread its owner, so it must release it before refusing.
  const DWORD waited = WaitForSingleObject(lock.get(), 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    ReleaseMutex(lock.get());
    throw std::runtime_error(named + ", which has ended: no run of the tests holds this machine");
  }
  const std::string holder = Holder();
  // The colon keeps run 12-34 from passing for run 12-345.
  if (holder.rfind("run " + forms::WideToUtf8(id) + ":", 0) != 0)
    throw std::runtime_error(named + ", and another holds this machine: " + holder);
  id_ = id;
}

void MachineLock::Free() {
  // Closed while the mutex is still held, so this run's handle does not keep the old description
  // alive for the next owner. After a Join there is no event or thread, and Free has nothing to
  // undo.
  holder_.reset();
  if (freed_)
    SetEvent(freed_.get());
  if (holding_.joinable())
    holding_.join();
}

MachineLock::~MachineLock() {
  Free();
}

}  // namespace tests

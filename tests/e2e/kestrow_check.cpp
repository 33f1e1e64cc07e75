/*
 * Runs a KestrowCheck.exe with both of its output streams on pipes, then gathers its exit code,
 * its text and, with --json, the parsed report. RunCheck starts the program suspended, puts it in
 * a job and lets it go, while one thread per pipe collects what it prints. A program that overruns
 * its time is ended before those threads are joined, because they finish only once the writing
 * ends are closed. The lookups in the report all go through Check, whose null result the other two
 * turn into a text.
 */
#include "kestrow_check.h"

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "forms/exceptions.h"
#include "forms/handles.h"
#include "launcher.h"
#include "processes.h"
#include "tests/support/beside_tests.h"
#include "tests/support/jobs.h"

namespace e2e {

namespace {

// A pipe whose writing end the program inherits, and only it.
struct Pipe {
  forms::UniqueHandle read, write;
};
Pipe MakePipe() {
  HANDLE read = nullptr, write = nullptr;
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  if (!CreatePipe(&read, &write, &inheritable, 0))
    throw std::runtime_error("cannot make a pipe for KestrowCheck's output");
  Pipe pipe{forms::UniqueHandle(read), forms::UniqueHandle(write)};
  // The attributes above make both ends inheritable, so the reading end is taken back here.
  SetHandleInformation(pipe.read.get(), HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

// Reads the pipe to its end, on a thread of its own, so that neither pipe fills while the other
// is read.
std::thread ReadAll(HANDLE pipe, std::string& into) {
  // The thread keeps the bare handle and a reference to the string, so both must outlive it:
  // RunCheck joins it before either goes.
  return std::thread([pipe, &into] {
    char buffer[4096];
    DWORD read = 0;
    // Once the last writing end is closed and the pipe is drained, ReadFile fails, which ends the
    // loop.
    while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0)
      into.append(buffer, read);
  });
}

struct AttributeListDeleter {
  void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
    DeleteProcThreadAttributeList(list);
    // The memory was allocated as an array of char, so it has to be freed as one.
    delete[] reinterpret_cast<char*>(list);
  }
};

}  // namespace

std::wstring CheckUnderTestPath() {
  return tests::BesideTests(BuildUnderTest() == ExeUnderTest::Shipped ? tests::kShippedCheck
                                                                      : L"KestrowCheck.exe");
}

nlohmann::json CheckRun::Check(const std::string& id) const {
  if (!IsJson() || !report.contains("checks") || !report["checks"].is_array())
    return nullptr;
  for (const auto& check : report["checks"])
    if (check.value("id", "") == id)
      return check;
  // nullptr turns into a JSON null here, which Status and Found recognise by its not being an
  // object.
  return nullptr;
}

std::string CheckRun::Status(const std::string& id) const {
  const nlohmann::json check = Check(id);
  return check.is_object() ? check.value("status", "(no status)") : "(no such check)";
}

std::string CheckRun::Found(const std::string& id) const {
  const nlohmann::json check = Check(id);
  return check.is_object() ? check.value("found", "") : "";
}

CheckRun RunCheck(const std::wstring& arguments, Clock::duration timeout, const std::wstring& exe) {
  Pipe out = MakePipe(), errors = MakePipe();
  // Only the two pipes are handed on, whatever else of this program's is inheritable.
  HANDLE handed[] = {out.write.get(), errors.write.get()};
  SIZE_T size = 0;
  // Called without a list, this fails by design and only writes the bytes needed for one attribute
  // into size.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  const std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, AttributeListDeleter> attributes(
      reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(new char[size]));
  if (!InitializeProcThreadAttributeList(attributes.get(), 1, 0, &size) ||
      !UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed,
                                 sizeof handed, nullptr, nullptr))
    throw std::runtime_error("cannot hand KestrowCheck its output's pipes");
  STARTUPINFOEXW startup{};
  // The size of the extended structure, as EXTENDED_STARTUPINFO_PRESENT requires, not that of the
  // STARTUPINFOW inside it.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nullptr;
  startup.StartupInfo.hStdOutput = out.write.get();
  startup.StartupInfo.hStdError = errors.write.get();
  startup.lpAttributeList = attributes.get();
  std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
  PROCESS_INFORMATION started{};
  // Suspended, so that it is in its job before it can start anything (--try-start does).
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                      nullptr, &startup.StartupInfo, &started))
    throw std::runtime_error("cannot start " + forms::WideToUtf8(exe) + ": " +
                             forms::WideToUtf8(forms::SystemErrorText(GetLastError())));
  const forms::UniqueHandle process(started.hProcess);
  const forms::UniqueHandle thread(started.hThread);
  const forms::UniqueHandle job = tests::JobForPrograms();
  if (job)
    AssignProcessToJobObject(job.get(), process.get());
  ResumeThread(thread.get());
  // Its ends only: the pipes end when it does.
  out.write.reset();
  errors.write.reset();

  CheckRun run;
  std::thread readingOut = ReadAll(out.read.get(), run.output);
  std::thread readingErrors = ReadAll(errors.read.get(), run.errorOutput);
  run.exitCode = ExitCodeAfter(process.get(), timeout);
  // exitCode stays empty, which marks the timeout. The job goes first, since a child still holding
  // a writing end would keep the reading threads waiting; the process is then ended by itself too,
  // for when there is no job.
  if (!run.exitCode) {
    if (job)
      TerminateJobObject(job.get(), 1);
    TerminateProcess(process.get(), 1);
  }
  readingOut.join();
  readingErrors.join();
  // With exceptions off, output that is not JSON gives a discarded value, so IsJson is false and
  // the case can still print the raw text.
  if (arguments.find(L"--json") != std::wstring::npos)
    run.report = nlohmann::json::parse(run.output, nullptr, false);
  return run;
}

std::string Described(const CheckRun& run) {
  return "KestrowCheck " +
         (run.exitCode ? "ended with " + std::to_string(*run.exitCode)
                       : std::string("did not end")) +
         ", printing:\n" + run.output +
         (run.errorOutput.empty() ? "" : "and on its standard error:\n" + run.errorOutput);
}

}  // namespace e2e

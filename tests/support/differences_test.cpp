// How SkipIf, TodoIf and the skip listener judge a case: each way a case can meet a difference,
// in a bed of this program's own, ends as GoogleTest counts it (passed, skipped or failed) and
// says why. Each sample case below runs as a case of its own, as every case does, with the real
// main and its listener: in a copy of this program that the table starts, the only one that has
// them.

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "beds.h"
#include "differences.h"
#include "facts.h"
#include "files.h"
#include "forms/exceptions.h"
#include "forms/handles.h"
#include "platform.h"

namespace {

using tests::ObservedIf;
using tests::TodoIf;

constexpr wchar_t kSamplesVariable[] = L"KESTROW_DIFFERENCES_SAMPLES";
constexpr char kSampleSuite[] = "DifferencesSample";

constexpr tests::Difference kExpected{"ExpectedDifference", "the sample bed expects it"};
constexpr tests::Difference kNotExpected{"NotExpectedDifference", "the sample bed does not"};
constexpr tests::Difference kWhereNo32Bit{"WhereNo32BitDifference",
                                          "the sample bed expects it where 32-bit programs fail"};

const tests::Bed& SampleBed() {
  static const tests::Bed bed = tests::ParseBeds(
      "differences.sample  wine8  x64  build  unix-drive  "
      "ExpectedDifference WhereNo32BitDifference:no-32bit\n")[0];
  return bed;
}

enum class Ends { Passed, Skipped, Failed };

const char* Name(Ends ends) {
  return ends == Ends::Passed ? "passed" : ends == Ends::Skipped ? "skipped" : "failed";
}

struct Sample {
  const char* name;
  void (*setUp)();  // none: the fixture has no set-up of its own
  void (*body)();
  bool no32Bit;  // the sample bed's fact
  Ends ends;
  const char* says;  // in what the case printed
};

// The cells of what the bed expects against what the case saw, and how a todo check can end.
const Sample kSamples[] = {
    // What the bed expects, and the case observes nothing.
    {"ExpectedWithNoObservation", nullptr, [] { SKIP_IF(kExpected); }, false, Ends::Skipped,
     ": ExpectedDifference: the sample bed expects it"},
    {"NotExpectedWithNoObservation", nullptr, [] { SKIP_IF(kNotExpected); }, false, Ends::Passed,
     ""},
    // What the bed expects, against what the case saw.
    {"ExpectedAndSeen", nullptr, [] { SKIP_IF(kExpected, ObservedIf(true, "seen here")); }, false,
     Ends::Skipped, ": ExpectedDifference: the sample bed expects it: seen here"},
    {"ExpectedAndNotSeen", nullptr, [] { SKIP_IF(kExpected, ObservedIf(false, "seen here")); },
     false, Ends::Failed,
     "bed differences.sample expects this case to be skipped (ExpectedDifference"},
    {"NotExpectedAndSeen", nullptr, [] { SKIP_IF(kNotExpected, ObservedIf(true, "seen here")); },
     false, Ends::Failed,
     "A skip that bed differences.sample does not expect: NotExpectedDifference: the sample bed "
     "does not: seen here"},
    {"NotExpectedAndNotSeen", nullptr,
     [] { SKIP_IF(kNotExpected, ObservedIf(false, "seen here")); }, false, Ends::Passed, ""},
    // Expected under a condition on the bed's facts.
    {"ExpectedWhereItsConditionHolds", nullptr, [] { SKIP_IF(kWhereNo32Bit); }, true, Ends::Skipped,
     ": WhereNo32BitDifference: "},
    {"NotExpectedWhereItsConditionDoesNot", nullptr, [] { SKIP_IF(kWhereNo32Bit); }, false,
     Ends::Passed, ""},
    // In the fixture's set-up, the case ends before its body.
    {"SkippedInTheSetUp", [] { SKIP_IF(kExpected); }, [] { ADD_FAILURE() << "the body ran"; },
     false, Ends::Skipped, ": ExpectedDifference: "},
    // A skip that names no difference.
    {"SkippedWithoutADifference", nullptr, [] { GTEST_SKIP() << "for no difference"; }, false,
     Ends::Failed, "The case was skipped without naming a difference"},
    // A todo check where the bed does not expect its difference, or it does not apply.
    {"TodoNotExpectedPasses", nullptr, [] { TodoIf(kNotExpected).Expect(true) << "checked"; },
     false, Ends::Passed, ""},
    {"TodoNotExpectedFails", nullptr, [] { TodoIf(kNotExpected).Expect(false) << "checked"; },
     false, Ends::Failed, "The check failed: checked"},
    {"TodoThatDoesNotApplyFails", nullptr,
     [] { TodoIf(kExpected, false).Expect(false) << "checked"; }, false, Ends::Failed,
     "The check failed: checked"},
    // A todo check where the bed expects its difference: its failure is the case's skip, and the
    // checks after it count.
    {"TodoExpectedFails", nullptr, [] { TodoIf(kExpected).Expect(false) << "checked"; }, false,
     Ends::Skipped, ": ExpectedDifference: the sample bed expects it: a check failed, as expected"},
    {"TodoExpectedFailsAndACheckAfterItFails", nullptr,
     [] {
       TodoIf(kExpected).Expect(false) << "checked";
       ADD_FAILURE() << "the check after it";
     },
     false, Ends::Failed, "the check after it"},
    {"TodoExpectedPasses", nullptr, [] { TodoIf(kExpected).Expect(true) << "checked"; }, false,
     Ends::Failed, "bed differences.sample expects this check to fail (ExpectedDifference"},
};

// A sample, in the sample bed with its facts for as long as the case lives.
class SampleCase : public ::testing::Test {
 public:
  explicit SampleCase(const Sample& sample)
      : sample_(sample), bed_(SampleBed(), FactsFor(sample)) {}
  void SetUp() override {
    if (sample_.setUp != nullptr)
      sample_.setUp();
  }
  void TestBody() override { sample_.body(); }

 private:
  static const tests::BedFacts& FactsFor(const Sample& sample) {
    static const tests::BedFacts with32Bit = [] {
      tests::BedFacts facts;
      facts.bed = SampleBed().name;
      return facts;
    }();
    static const tests::BedFacts without32Bit = [] {
      tests::BedFacts facts = with32Bit;
      facts.no32Bit = "the sample bed says so";
      return facts;
    }();
    return sample.no32Bit ? without32Bit : with32Bit;
  }

  const Sample& sample_;
  const tests::ScopedBedForSkips bed_;
};

// Only in the copy that the table starts, which asks for them.
[[maybe_unused]] const bool kSamplesRegistered = [] {
  if (tests::EnvironmentVariable(kSamplesVariable) != L"1")
    return false;
  for (const Sample& sample : kSamples)
    ::testing::RegisterTest(kSampleSuite, sample.name, nullptr, nullptr, __FILE__, __LINE__,
                            [&sample]() -> ::testing::Test* { return new SampleCase(sample); });
  return true;
}();

// Runs the samples in a copy of this program; what it printed, or nothing if it did not end.
std::optional<std::string> RunSamples() {
  wchar_t folder[MAX_PATH + 1] = {};
  wchar_t file[MAX_PATH + 1] = {};
  if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"kds", 0, file) == 0) {
    ADD_FAILURE() << "no file for the samples' output: " << tests::ErrorText(GetLastError());
    return std::nullopt;
  }
  std::optional<std::string> printed;
  {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const forms::UniqueHandle output(
        CreateFileW(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr));
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --gtest_filter=" +
                               forms::Utf8ToWide(kSampleSuite) + L".* --gtest_color=no";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output.get();
    startup.hStdError = output.get();
    PROCESS_INFORMATION started{};
    SetEnvironmentVariableW(kSamplesVariable, L"1");
    const bool created = output && CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE,
                                                  0, nullptr, nullptr, &startup, &started);
    const DWORD error = GetLastError();
    SetEnvironmentVariableW(kSamplesVariable, nullptr);
    if (!created) {
      ADD_FAILURE() << "the samples did not start: " << tests::ErrorText(error);
    } else {
      const forms::UniqueHandle process(started.hProcess), thread(started.hThread);
      if (WaitForSingleObject(process.get(), 60000) == WAIT_OBJECT_0) {
        printed = tests::FileBytes(file);
      } else {
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), 5000);
        ADD_FAILURE() << "the samples did not end within 60 s";
      }
    }
  }
  DeleteFileW(file);
  return printed;
}

// What a case printed, from its start to the line that says how it ended; and that line.
struct CaseOutput {
  std::string lines;
  std::optional<Ends> ends;
};

CaseOutput OutputOf(const std::string& printed, const std::string& name) {
  CaseOutput output;
  std::istringstream lines(printed);
  bool in = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line == "[ RUN      ] " + name) {
      in = true;
      continue;
    }
    if (!in)
      continue;
    const auto endsWith = [&](const char* mark) { return line.rfind(mark + (" " + name), 0) == 0; };
    if (endsWith("[       OK ]"))
      output.ends = Ends::Passed;
    else if (endsWith("[  SKIPPED ]"))
      output.ends = Ends::Skipped;
    else if (endsWith("[  FAILED  ]"))
      output.ends = Ends::Failed;
    if (output.ends)
      return output;
    output.lines += line + "\n";
  }
  return output;
}

// As it was printed, marked so that nothing that reads this program's output takes its lines for
// this program's own ("Expected skip in bed ...", "[ RUN      ] ...").
std::string Quoted(const std::string& lines) {
  std::string quoted;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);)
    quoted += "  | " + line + "\n";
  return quoted;
}

TEST(DifferencesTest, EachExpectationObservationAndTodoEndsTheCaseAsItsBedSays) {
  const std::optional<std::string> printed = RunSamples();
  ASSERT_TRUE(printed);
  for (const Sample& sample : kSamples) {
    const std::string name = std::string(kSampleSuite) + "." + sample.name;
    SCOPED_TRACE(name);
    const CaseOutput output = OutputOf(*printed, name);
    ASSERT_TRUE(output.ends) << "it did not run, or did not end:\n" << Quoted(*printed);
    EXPECT_EQ(Name(*output.ends), std::string(Name(sample.ends))) << Quoted(output.lines);
    EXPECT_NE(output.lines.find(sample.says), std::string::npos)
        << "it does not say \"" << sample.says << "\":\n"
        << Quoted(output.lines);
    // An expected skip is listed, as the runners list it, under this program's own bed: the
    // sample bed's ends with the case.
    const std::string listed = "Expected skip in bed " + tests::ThisBedName() + ": " + name + ": ";
    EXPECT_EQ(output.lines.find(listed) != std::string::npos, sample.ends == Ends::Skipped)
        << Quoted(output.lines);
  }
}

}  // namespace

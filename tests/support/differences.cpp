#include "differences.h"

#include <algorithm>
#include <cstdio>

#include "beds.h"
#include "facts.h"

namespace tests {

namespace {

// The skip the running case names, once SkipIf or a Todo has skipped it.
std::optional<std::string> namedSkip;

// The bed and facts that SkipIf and TodoIf follow, where a check of them gives its own.
const Bed* bedForSkips = nullptr;
const BedFacts* factsForSkips = nullptr;

const Bed& BedForSkips() {
  return bedForSkips != nullptr ? *bedForSkips : ThisBed();
}

std::string Message(const Difference& difference) {
  return std::string(difference.name) + ": " + difference.reason;
}

std::string InBed() {
  return "bed " + BedForSkips().name;
}

class SkipListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { namedSkip.reset(); }
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (!test.result()->Skipped())
      return;
    if (!namedSkip) {
      ADD_FAILURE() << "The case was skipped without naming a difference of "
                       "tests/support/differences.h that its bed expects: a skip is a result, "
                       "and "
                    << InBed() << " expects none but those its row names.";
      return;
    }
    std::printf("Expected skip in %s: %s.%s: %s\n", InBed().c_str(), test.test_suite_name(),
                test.name(), namedSkip->c_str());
    std::fflush(stdout);
  }
};

}  // namespace

bool Expected(const Difference& difference) {
  const auto& expects = BedForSkips().expects;
  return std::any_of(expects.begin(), expects.end(), [&](const ExpectedSkip& skip) {
    return skip.difference == difference.name &&
           (skip.condition.empty() ||
            ConditionHolds(skip.condition, factsForSkips != nullptr ? *factsForSkips : Facts()));
  });
}

std::optional<std::string> SkipIf(const Difference& difference) {
  if (!Expected(difference))
    return std::nullopt;
  namedSkip = Message(difference);
  return namedSkip;
}

std::optional<std::string> SkipIf(const Difference& difference,
                                  const std::optional<std::string>& observed) {
  const bool expected = Expected(difference);
  if (observed && expected) {
    namedSkip = Message(difference) + ": " + *observed;
    return namedSkip;
  }
  if (observed) {
    ADD_FAILURE() << "A skip that " << InBed() << " does not expect: " << Message(difference)
                  << ": " << *observed;
    return Message(difference) + ": " + *observed;
  }
  if (expected)
    ADD_FAILURE() << InBed() << " expects this case to be skipped (" << Message(difference)
                  << "), and it can run here: the bed's row in tests/beds.txt should no longer "
                     "expect it.";
  return std::nullopt;
}

TodoCheck::TodoCheck(const Difference& difference, bool expected, bool passed,
                     std::source_location where)
    : difference_(difference), expected_(expected), passed_(passed), where_(where) {}

TodoCheck::~TodoCheck() {
  const std::string said = message_.GetString();
  const auto report = [&](::testing::TestPartResult::Type type, const std::string& text) {
    ::testing::internal::AssertHelper(type, where_.file_name(), static_cast<int>(where_.line()),
                                      text.c_str()) = ::testing::Message();
  };
  if (!expected_) {
    if (!passed_)
      report(::testing::TestPartResult::kNonFatalFailure,
             "The check failed" + (said.empty() ? "" : ": " + said));
    return;
  }
  if (passed_) {
    report(::testing::TestPartResult::kNonFatalFailure,
           InBed() + " expects this check to fail (" + Message(difference_) +
               "), and it passed: the bed's row in tests/beds.txt should no longer expect it.");
    return;
  }
  namedSkip = Message(difference_) + ": a check failed, as expected: " + where_.file_name() + ":" +
              std::to_string(where_.line()) + (said.empty() ? "" : ": " + said);
  // A skip that does not end the case: the checks after this one still count.
  report(::testing::TestPartResult::kSkip, *namedSkip);
}

Todo TodoIf(const Difference& difference, bool applies) {
  return Todo(difference, applies && Expected(difference));
}

ScopedBedForSkips::ScopedBedForSkips(const Bed& bed, const BedFacts& facts) {
  bedForSkips = &bed;
  factsForSkips = &facts;
}

ScopedBedForSkips::~ScopedBedForSkips() {
  bedForSkips = nullptr;
  factsForSkips = nullptr;
}

::testing::TestEventListener* NewSkipListener() {
  return new SkipListener;
}

}  // namespace tests

// The beds list and the facts of a bed, as every test program reads them.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/beds.h"
#include "tests/support/differences.h"
#include "tests/support/facts.h"

namespace {

TEST(BedsTest, EveryBedNamesKnownDifferencesUnderKnownConditions) {
  ASSERT_FALSE(tests::AllBeds().empty());
  for (const tests::Bed& bed : tests::AllBeds()) {
    SCOPED_TRACE(bed.name);
    for (const tests::ExpectedSkip& skip : bed.expects) {
      EXPECT_TRUE(
          std::any_of(std::begin(tests::kDifferences), std::end(tests::kDifferences),
                      [&](const tests::Difference* d) { return skip.difference == d->name; }))
          << skip.difference;
      if (!skip.condition.empty()) {
        EXPECT_NO_THROW(tests::ConditionHolds(skip.condition, tests::BedFacts{})) << skip.condition;
      }
    }
  }
}

TEST(BedsTest, ARowIsReadColumnByColumnAndABrokenOneIsRefusedByItsLine) {
  const auto beds = tests::ParseBeds(
      "# a comment\n"
      "\n"
      "wine9.x64  wine8  i686  stage  no-unix-drive  A B:no-32bit\r\n");
  ASSERT_EQ(beds.size(), 1u);
  EXPECT_EQ(beds[0].name, "wine9.x64");
  EXPECT_EQ(beds[0].win32, "wine8");
  EXPECT_EQ(beds[0].exe, tests::ExeUnderTest::Shipped);
  EXPECT_EQ(beds[0].ExeName(), "i686");
  EXPECT_EQ(beds[0].from, "stage");
  EXPECT_FALSE(beds[0].unixDrive);
  EXPECT_EQ(beds[0].LaneResource(), "lane_wine9_x64");
  EXPECT_EQ(beds[0].expects, (std::vector<tests::ExpectedSkip>{{"A", ""}, {"B", "no-32bit"}}));

  // Each row after a first line of comment, with the line its refusal must name: the row's own,
  // or for a second bed, the second's.
  const struct {
    const char* text;
    int line;
  } broken[] = {
      {"a wine8 x64 build", 2},                 // too few columns
      {"a wine9 x64 build unix-drive", 2},      // no such Win32
      {"a wine8 shipped build unix-drive", 2},  // no such exe
      {"a wine8 x64 make unix-drive", 2},       // from nowhere known
      {"a wine8 x64 build z-drive", 2},         // no such prefix
      {"a windows x64 build -", 2},             // Windows runs its own way
      {"a wine8 x64 - unix-drive", 2},          // and only Windows does
      {"a wine8 x64 stage unix-drive", 2},      // a stage has no Unix side
      {"a wine8 x64 build unix-drive A:", 2},   // a colon with no condition
      {"a wine8 x64 build unix-drive\na wine10 x64 build unix-drive", 3},      // a name twice
      {"a.b wine8 x64 build unix-drive\na_b wine10 x64 build unix-drive", 3},  // one lane resource
      {"\n# between\n\na wine8 x64 build", 5},  // comments and blank lines are counted too
  };
  for (const auto& [text, line] : broken) {
    SCOPED_TRACE(text);
    try {
      tests::ParseBeds(std::string("# first\n") + text);
      ADD_FAILURE() << "read";
    } catch (const std::invalid_argument& refusal) {
      const std::string named = "line " + std::to_string(line) + " of the beds list: ";
      EXPECT_EQ(std::string(refusal.what()).rfind(named, 0), 0u) << refusal.what();
    }
  }
}

TEST(BedFactsTest, AreReadBackAsWrittenAndRefusedWhereTheyAreNoFacts) {
  tests::BedFacts facts;
  facts.bed = "wine8.i686";
  facts.platform = "Wine 8.0";
  facts.no32Bit = "cmd.exe /c exit 7 ended with 53 (0x35)";
  facts.standins32 = false;
  facts.startupSeconds = 2.5;
  facts.systemDpi = 144;
  facts.elevated = true;
  facts.screen = tests::ScreenMode::Parse(
      "1920x1080 fields=0x5c0000 bits=32 frequency=60 orientation=0 flags=0");
  const tests::BedFacts read = tests::BedFacts::Parse(facts.Text());
  EXPECT_EQ(read.Text(), facts.Text());
  EXPECT_EQ(read.no32Bit, facts.no32Bit);
  EXPECT_EQ(read.screen.Size(), (tests::ScreenSize{1920, 1080}));
  EXPECT_EQ(read.screen.BitsPerPixel(), 32u);

  const char* const notFacts[] = {
      "bed=a\nplatform=b\n",  // no screen mode
      "bed=a\nplatform=b\nscreen-mode=1x1 fields=0x180000 bits=0 frequency=0 orientation=0\n",
      "bed=a\nplatform=b\nscreen-mode=1x1 fields=0x1 bits=0 frequency=0 orientation=0 flags=0\n",
      "bed=a\nplatform=b\nstartup-seconds=-1\n",
      "bed=a\nplatform=b\nelevated=maybe\n",
      "bed=a\nplatform=b\ncolour=blue\n",
      "bed=a\nplatform=b\n32-bit-programs=sometimes\n",
  };
  for (const char* text : notFacts) {
    SCOPED_TRACE(text);
    EXPECT_THROW(tests::BedFacts::Parse(text), std::invalid_argument);
  }
}

TEST(BedFactsTest, EachConditionReadsItsFact) {
  // Each condition with what makes it not hold and what makes it hold, each a change of the facts
  // a BedFacts begins with: a new condition is a row of its own.
  struct Row {
    const char* condition;
    void (*doesNotHold)(tests::BedFacts&);
    void (*holds)(tests::BedFacts&);
  };
  const Row rows[] = {
      {"no-32bit", [](tests::BedFacts&) {}, [](tests::BedFacts& f) { f.no32Bit = "no"; }},
      {"no-32bit-standins", [](tests::BedFacts&) {},
       [](tests::BedFacts& f) { f.standins32 = false; }},
      {"no-packages", [](tests::BedFacts&) {}, [](tests::BedFacts& f) { f.packages = false; }},
      {"not-elevated", [](tests::BedFacts& f) { f.elevated = true; },
       [](tests::BedFacts& f) { f.elevated = false; }},
      {"dpi-not-96", [](tests::BedFacts& f) { f.systemDpi = 96; },
       [](tests::BedFacts& f) { f.systemDpi = 144; }},
      {"dpi-not-144", [](tests::BedFacts& f) { f.systemDpi = 144; },
       [](tests::BedFacts& f) { f.systemDpi = 96; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.condition);
    tests::BedFacts facts;
    row.doesNotHold(facts);
    EXPECT_FALSE(tests::ConditionHolds(row.condition, facts));
    row.holds(facts);
    EXPECT_TRUE(tests::ConditionHolds(row.condition, facts));
  }
  EXPECT_THROW(tests::ConditionHolds("full-moon", tests::BedFacts{}), std::invalid_argument);
}

}  // namespace

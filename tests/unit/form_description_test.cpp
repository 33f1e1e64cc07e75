#include "forms/form_description.h"

#include <gtest/gtest.h>

#include <string>

#include "src/launcher_window_published.h"

namespace forms {
namespace {

constexpr PublishedMember kMembers[] = {
    {"EdName", MemberKind::Edit},
    {"Timer1", MemberKind::Timer},
    {"Timer1Timer", MemberKind::NotifyHandler},
    {"FormCreate", MemberKind::NotifyHandler},
    {"FormClose", MemberKind::CloseHandler},
};
constexpr PublishedClass kClass{"TSample", kMembers};

// A good description; the cases below change one line of it.
const std::string kGood = R"(# sample
form TSample
  Caption = "Sample ""quoted"""
  Left = -4
  Top = 0
  ClientWidth = 252
  ClientHeight = 166
  Color = clBtnFace
  Font.Name = "Tahoma"
  Font.Height = -11
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Style = [fsBold, fsItalic]
  WindowState = wsMinimized
  OldCreateOrder = False
  OnCreate = FormCreate
  OnClose = FormClose
  PixelsPerInch = 96
  TextHeight = 13

edit EdName
  Left = 88
  Top = 8
  Width = 121
  Height = 21
  Enabled = False
  TabOrder = 0
  Text = "C:\KDX\KDX.exe"

timer Timer1
  Interval = 10000
  OnTimer = Timer1Timer
)";

std::string Replaced(const std::string& from, const std::string& to) {
  std::string text = kGood;
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(FormDescriptionTest, ReadsEveryValueOfAGoodDescription) {
  const FormDescription form = ReadFormDescription(kGood, kClass);
  EXPECT_EQ(form.className, "TSample");
  EXPECT_EQ(form.caption, "Sample \"quoted\"");
  EXPECT_EQ(form.left, -4);
  EXPECT_EQ(form.clientWidth, 252);
  EXPECT_EQ(form.clientHeight, 166);
  EXPECT_EQ(form.color, SystemColor::BtnFace);
  EXPECT_EQ(form.font.name, "Tahoma");
  EXPECT_EQ(form.font.height, -11);
  EXPECT_EQ(form.font.style, unsigned{kBold | kItalic});
  EXPECT_EQ(form.windowState, WindowState::Minimized);
  EXPECT_EQ(form.onCreate, "FormCreate");
  EXPECT_EQ(form.onClose, "FormClose");
  EXPECT_EQ(form.pixelsPerInch, 96);
  ASSERT_EQ(form.edits.size(), 1u);
  EXPECT_EQ(form.edits[0].name, "EdName");
  EXPECT_EQ(form.edits[0].width, 121);
  EXPECT_FALSE(form.edits[0].enabled);
  EXPECT_EQ(form.edits[0].text, "C:\\KDX\\KDX.exe");  // a backslash is an ordinary character
  ASSERT_EQ(form.timers.size(), 1u);
  EXPECT_EQ(form.timers[0].interval, 10000);
  EXPECT_TRUE(form.timers[0].enabled);
  EXPECT_EQ(form.timers[0].onTimer, "Timer1Timer");
}

TEST(FormDescriptionTest, OptionalValuesTakeTheirDefaults) {
  std::string text = kGood;
  for (const std::string line : {"  Enabled = False\n", "  Font.Style = [fsBold, fsItalic]\n",
                                 "  OnCreate = FormCreate\n", "  OldCreateOrder = False\n"})
    text.erase(text.find(line), line.size());
  const auto form = ReadFormDescription(text, kClass);
  EXPECT_TRUE(form.edits[0].enabled);
  EXPECT_EQ(form.font.style, 0u);
  EXPECT_TRUE(form.onCreate.empty());
}

std::string WithoutEditSection() {
  return kGood.substr(0, kGood.find("edit EdName")) + kGood.substr(kGood.find("timer Timer1"));
}

struct BadCase {
  const char* name;
  std::string text;
  int line;
  const char* fault;  // part of the message
};

TEST(FormDescriptionTest, RefusesWhatCannotBeReadNamingTheLineAndTheFault) {
  const BadCase cases[] = {
      BadCase{"UnknownProperty", Replaced("  Top = 0\n", "  Colour = clBtnFace\n"), 5,
              "unknown property \"Colour\""},
      BadCase{"UnknownControlKind", Replaced("edit EdName", "button EdName"), 21,
              "unknown kind of section \"button\""},
      BadCase{"ControlTheClassLacks", Replaced("edit EdName", "edit EdOther"), 21,
              "has no edit field \"EdOther\""},
      BadCase{"ControlOfTheWrongKind", Replaced("timer Timer1", "edit Timer1"), 30,
              "has no edit field \"Timer1\""},
      BadCase{"HandlerTheClassLacks", Replaced("= Timer1Timer", "= Timer1Tick"), 32,
              "\"Timer1Tick\" is not a handler of TSample"},
      BadCase{"HandlerOfTheWrongKind", Replaced("OnClose = FormClose", "OnClose = FormCreate"), 17,
              "not a handler of the kind"},
      BadCase{"TextWhereANumberBelongs", Replaced("Width = 121", "Width = \"121\""), 24,
              "expected a whole number"},
      BadCase{"NumberWithTrailingGarbage", Replaced("Width = 121", "Width = 121px"), 24,
              "expected a whole number"},
      BadCase{"NegativeSize", Replaced("Width = 121", "Width = -121"), 24, "at least 0"},
      BadCase{"NumberTooLarge", Replaced("Interval = 10000", "Interval = 99999999999"), 31,
              "too large"},
      BadCase{"ZeroInterval", Replaced("Interval = 10000", "Interval = 0"), 31, "at least 1"},
      BadCase{"UnknownWord", Replaced("= wsMinimized", "= wsHidden"), 14, "unknown value"},
      BadCase{"UnquotedText", Replaced("\"Tahoma\"", "Tahoma"), 9, "expected a \"text\""},
      BadCase{"LoneQuoteInText", Replaced("\"Tahoma\"", "\"Ta\"homa\""), 9, "written twice"},
      BadCase{"UnknownSetMember", Replaced("fsItalic", "fsShadow"), 13, "fsShadow"},
      BadCase{"MissingRequiredValue", Replaced("  Height = 21\n", ""), 21, "has no Height"},
      BadCase{"PropertyGivenTwice", Replaced("  Top = 0\n", "  Left = 1\n"), 5,
              "Left is given twice"},
      BadCase{"OldCreateOrder", Replaced("OldCreateOrder = False", "OldCreateOrder = True"), 15,
              "only False"},
      BadCase{"WrongFormClass", Replaced("form TSample", "form TOther"), 2, "TOther"},
      BadCase{"PropertyBeforeForm", "Caption = \"x\"\nform TSample\n", 1, "before the form"},
      BadCase{"FieldNotDescribed", WithoutEditSection(), 2,
              "\"EdName\" of TSample is not described"},
      BadCase{"ControlDescribedTwice",
              kGood + "edit EdName\n  Left = 0\n  Top = 0\n  Width = 1\n  Height = 1\n"
                      "  TabOrder = 1\n",
              33, "described twice"},
      BadCase{"TextLongerThanACommandLine",
              Replaced("\"C:\\KDX\\KDX.exe\"", "\"" + std::string(32769, 'x') + "\""), 28,
              "32769 characters long; at most 32768"},
      BadCase{"TextThatIsNotUtf8", Replaced("\"Tahoma\"", "\"Ta\xC3homa\""), 9, "UTF-8"},
      BadCase{"EmptyDescription", "# nothing\n", 1, "no form section"},
      // Found by the fuzzer: the window would have shown the text only up to the NUL.
      BadCase{"TextHoldingANul", Replaced("\"Tahoma\"", std::string("\"Ta\0homa\"", 9)), 9,
              "cannot hold a NUL"},
  };
  for (const BadCase& bad : cases) {
    SCOPED_TRACE(bad.name);
    try {
      ReadFormDescription(bad.text, kClass);
      ADD_FAILURE() << "read without complaint";
    } catch (const FormDescriptionError& error) {
      const std::string message = error.what();
      EXPECT_EQ(error.line(), bad.line) << message;
      EXPECT_NE(message.find(bad.fault), std::string::npos) << message;
      EXPECT_NE(message.find("line " + std::to_string(bad.line) + ":"), std::string::npos);
    }
  }
}

TEST(FormDescriptionTest, ATextOfTheLongestCommandLineIsAccepted) {
  const auto form = ReadFormDescription(
      Replaced("\"C:\\KDX\\KDX.exe\"", "\"" + std::string(32768, 'x') + "\""), kClass);
  EXPECT_EQ(form.edits[0].text.size(), 32768u);
}

}  // namespace
}  // namespace forms

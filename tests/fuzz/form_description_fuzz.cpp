// libFuzzer target for the form description reader, built for the build machine with the
// sanitizers. Every input must be read as a description that keeps the reader's promises to the
// form built from it, or be refused with a FormDescriptionError that names a line of it.
// Anything else (another exception, a crash, a sanitizer's report) is a fault in the reader.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "forms/form_description.h"
#include "src/launcher_window_published.h"

namespace {

using forms::MemberKind;

const forms::PublishedClass& kClass = launcher::kHalvaneClass;

// Messages are built only on failure: the checks run on every input.
[[noreturn]] void Broken(const std::string& promise) {
  std::fprintf(stderr, "form description fuzzer: %s\n", promise.c_str());
  std::abort();
}

// Length in UTF-16 units of well-formed UTF-8, from the table of well-formed byte sequences (the
// lead byte, then the range the byte after it may take); written apart from the reader's decoder
// so that one checks the other.
std::optional<std::size_t> Utf16Units(std::string_view s) {
  struct Form {
    unsigned char leadFirst, leadLast, secondFirst, secondLast;
    std::size_t length;
  };
  constexpr Form kForms[] = {
      {0x00, 0x7F, 0, 0, 1},       {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
      {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
      {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const auto form = std::find_if(std::begin(kForms), std::end(kForms), [&](const Form& f) {
      return byte(0) >= f.leadFirst && byte(0) <= f.leadLast;
    });
    if (form == std::end(kForms) || s.size() - i < form->length)
      return std::nullopt;
    for (std::size_t k = 1; k < form->length; ++k) {
      const unsigned first = k == 1 ? form->secondFirst : 0x80;
      const unsigned last = k == 1 ? form->secondLast : 0xBF;
      if (byte(k) < first || byte(k) > last)
        return std::nullopt;
    }
    units += form->length == 4 ? 2 : 1;
    i += form->length;
  }
  return units;
}

void CheckText(const std::string& text, std::size_t longest, const std::string& what) {
  const auto units = Utf16Units(text);
  if (!units)
    Broken(what + " is not well-formed UTF-8");
  if (*units > longest)
    Broken(what + " is " + std::to_string(*units) + " units long, over " + std::to_string(longest));
  // Windows takes every text up to its first NUL: one inside would cut it short unseen.
  if (text.find('\0') != std::string::npos)
    Broken(what + " holds a NUL");
}

void CheckAtLeast(int value, int smallest, const char* what) {
  if (value < smallest)
    Broken(std::string(what) + " is " + std::to_string(value) + ", below " +
           std::to_string(smallest));
}

const forms::PublishedMember* Member(std::string_view name) {
  const auto found = std::find_if(kClass.members.begin(), kClass.members.end(),
                                  [&](const auto& m) { return m.name == name; });
  return found == kClass.members.end() ? nullptr : &*found;
}

// The form looks its handlers up by these names unchecked: each is none, or a published handler
// of the kind its event takes.
void CheckHandler(const std::string& name, MemberKind kind, const char* event) {
  const auto member = Member(name);
  if (!name.empty() && (member == nullptr || member->kind != kind))
    Broken(std::string(event) + " names \"" + name + "\", not a published handler of its kind");
}

// Every control is a published field of its kind, described once, and every such field has its
// control: the form binds each field to one and would otherwise reach a missing one.
template <class Controls>
void CheckFields(const Controls& controls, MemberKind kind) {
  for (const auto& control : controls) {
    const auto member = Member(control.name);
    if (member == nullptr || member->kind != kind)
      Broken("the control \"" + control.name + "\" is not a published field of its kind");
  }
  for (const auto& member : kClass.members) {
    const auto described = std::count_if(controls.begin(), controls.end(),
                                         [&](const auto& c) { return c.name == member.name; });
    if (member.kind == kind && described != 1)
      Broken("the field \"" + std::string(member.name) + "\" is described " +
             std::to_string(described) + " times");
  }
}

void CheckAccepted(const forms::FormDescription& form) {
  if (form.className != kClass.name)
    Broken("the form is \"" + form.className + "\"");
  CheckText(form.caption, forms::kMaxTextLength, "the caption");
  // The face name goes into LOGFONTW::lfFaceName: 32 units with its NUL.
  CheckText(form.font.name, 31, "the font name");
  constexpr unsigned kStyles =
      forms::kBold | forms::kItalic | forms::kUnderline | forms::kStrikeOut;
  if ((form.font.style & ~kStyles) != 0)
    Broken("the font style has bits no style names");
  CheckAtLeast(form.clientWidth, 0, "ClientWidth");
  CheckAtLeast(form.clientHeight, 0, "ClientHeight");
  CheckAtLeast(form.textHeight, 0, "TextHeight");
  // Every position and size is scaled by dividing by it.
  CheckAtLeast(form.pixelsPerInch, 1, "PixelsPerInch");
  CheckHandler(form.onCreate, MemberKind::NotifyHandler, "OnCreate");
  CheckHandler(form.onClose, MemberKind::CloseHandler, "OnClose");

  CheckFields(form.edits, MemberKind::Edit);
  for (const auto& edit : form.edits) {
    CheckText(edit.text, forms::kMaxTextLength, "the text of " + edit.name);
    CheckAtLeast(edit.width, 0, "an edit's Width");
    CheckAtLeast(edit.height, 0, "an edit's Height");
    CheckAtLeast(edit.tabOrder, 0, "an edit's TabOrder");
  }
  CheckFields(form.timers, MemberKind::Timer);
  for (const auto& timer : form.timers) {
    // Handed to Windows as an unsigned period: 0 or less would not be the period written.
    CheckAtLeast(timer.interval, 1, "a timer's Interval");
    CheckHandler(timer.onTimer, MemberKind::NotifyHandler, "OnTimer");
  }
}

std::string_view Trim(std::string_view line) {
  const auto first = line.find_first_not_of(" \t\r");
  return first == std::string_view::npos
             ? std::string_view{}
             : line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// A refusal names a line of the text, one that holds a statement (not a blank line or a comment)
// or, when none does, the last; and after the line's number it says what is wrong.
void CheckRefusal(const forms::FormDescriptionError& error, std::string_view text) {
  const std::string_view message = error.what();
  const std::string prefix = "form description, line " + std::to_string(error.line()) + ": ";
  if (message.size() <= prefix.size() || message.substr(0, prefix.size()) != prefix)
    Broken("the refusal \"" + std::string(message) + "\" does not begin with \"" + prefix +
           "\" and a fault");
  int lines = 0;
  bool anyStatement = false, namesAStatement = false;
  for (std::string_view rest = text; !rest.empty() || lines == 0;) {
    ++lines;
    const auto end = rest.find('\n');
    const auto line = Trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const bool statement = !line.empty() && line.front() != '#';
    anyStatement = anyStatement || statement;
    namesAStatement = namesAStatement || (statement && lines == error.line());
  }
  if (anyStatement ? !namesAStatement : error.line() != lines)
    Broken("the refusal names line " + std::to_string(error.line()) + " of " +
           std::to_string(lines) + ", not one with a statement: " + std::string(message));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    CheckAccepted(forms::ReadFormDescription(text, kClass));
  } catch (const forms::FormDescriptionError& error) {
    CheckRefusal(error, text);
  }
  return 0;
}

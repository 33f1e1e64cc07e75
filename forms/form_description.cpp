/*
 * Turns the text of a form description into a FormDescription, or throws a FormDescriptionError at
 * the first fault found. SplitSections cuts the text into sections of raw keys and values;
 * ReadFormDescription matches each section to the published class and passes it to ApplyRules with
 * the rule table for its kind. Each rule converts its value through Value, which checks it and
 * reports faults with the statement's line. Sections and statements are views into the caller's
 * text, which must outlive the read, while the result holds its own strings.
 */
#include "form_description.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

namespace forms {

FormDescriptionError::FormDescriptionError(int line, const std::string& fault)
    : std::runtime_error("form description, line " + std::to_string(line) + ": " + fault),
      line_(line) {}

namespace {

// Stripping '\r' lets files with CRLF line ends read like those with LF, since lines are split at
// '\n' alone.
std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  // Without this exit a blank string would reach substr with npos as its start, which throws
  // std::out_of_range.
  if (first == std::string_view::npos)
    return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// Compares plain ASCII ranges, so the locale plays no part. "Edit1" passes; "1Edit", "a b" and the
// empty string do not.
bool IsIdentifier(std::string_view s) {
  const auto isLetter = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  };
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  return !s.empty() && isLetter(s.front()) &&
         std::all_of(s.begin(), s.end(), [&](char c) { return isLetter(c) || isDigit(c); });
}

// Length in UTF-16 units, or nothing when `s` is not well-formed UTF-8.
std::optional<std::size_t> Utf16Length(std::string_view s) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    std::uint32_t code = lead;
    // The lead byte's high bits tell how many bytes follow, its low bits begin the code. E2 82 AC
    // gives extra 2 and code 2, then 0x82, then 0x20AC: one unit. A byte below 0x80 matches no
    // branch and stands for itself.
    if ((lead & 0xE0) == 0xC0) {
      extra = 1, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, code = lead & 0x07;
    } else if (lead >= 0x80) {
      // Left here are continuation bytes without a lead (0x80 to 0xBF) and 0xF8 upwards, which
      // begin no valid sequence.
      return std::nullopt;
    }
    // The bytes left, lead included, must outnumber `extra`, or the loop below would read past the
    // end of a truncated sequence.
    if (s.size() - i <= extra)
      return std::nullopt;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0) != 0x80)
        return std::nullopt;
      code = (code << 6) | (next & 0x3F);
    }
    constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};  // shorter forms are invalid
    // C0 80 decodes to 0 with one extra byte, below the 0x80 that two bytes must reach, so it is
    // refused. Surrogate halves and codes past 0x10FFFF are no characters either.
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return std::nullopt;
    // Codes from 0x10000 up take a surrogate pair in UTF-16.
    units += code >= 0x10000 ? 2 : 1;
    i += extra + 1;
  }
  return units;
}

// The words each kind of value may take, and what they mean.
constexpr std::pair<std::string_view, bool> kBooleans[] = {{"True", true}, {"False", false}};
constexpr std::pair<std::string_view, SystemColor> kColors[] = {
    {"clBtnFace", SystemColor::BtnFace},
    {"clWindow", SystemColor::Window},
};
// Edits draw their text in the window-text colour; no other font colour is offered.
constexpr std::pair<std::string_view, bool> kFontColors[] = {{"clWindowText", true}};
constexpr std::pair<std::string_view, FontCharset> kCharsets[] = {
    {"DEFAULT_CHARSET", FontCharset::Default},
    {"ANSI_CHARSET", FontCharset::Ansi},
};
constexpr std::pair<std::string_view, WindowState> kWindowStates[] = {
    {"wsNormal", WindowState::Normal},
    {"wsMinimized", WindowState::Minimized},
};
constexpr std::pair<std::string_view, unsigned> kFontStyles[] = {
    {"fsBold", kBold},
    {"fsItalic", kItalic},
    {"fsUnderline", kUnderline},
    {"fsStrikeOut", kStrikeOut},
};

// Both views are trimmed and point into the description text; the value is still raw, with its
// quotes or brackets.
struct Statement {
  int line = 0;
  std::string_view key;
  std::string_view value;
};

// `line` is that of the section's heading. A missing property has no line of its own, so it is
// reported there.
struct Section {
  int line = 0;
  std::string_view kind;
  std::string_view name;
  std::vector<Statement> properties;
};

// One property value, with what it takes to report a fault in it.
class Value {
 public:
  // Keeps references only, so a Value must not outlive the statement or the published class it was
  // made from.
  Value(const Statement& statement, const PublishedClass& published)
      : statement_(statement), published_(published) {}

  // Being [[noreturn]] lets functions that return a value, such as Choice and Handler, end in a
  // call to Fail.
  [[noreturn]] void Fail(const std::string& fault) const {
    throw FormDescriptionError(statement_.line, std::string(statement_.key) + ": " + fault);
  }

  // from_chars ignores the locale and skips no leading space or plus sign: "-12" is read, while
  // "+12", "12px" and an empty value fail.
  int Integer(int smallest = std::numeric_limits<int>::min()) const {
    const auto raw = statement_.value;
    int result = 0;
    const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), result);
    // Tested before the general check below, which would otherwise report an overflowing number as
    // not being a number.
    if (error == std::errc::result_out_of_range)
      Fail("the number " + Quoted() + " is too large");
    // The end must be reached as well: for "12px" from_chars succeeds with 12 but stops at the
    // "p".
    if (error != std::errc() || end != raw.data() + raw.size() || raw.empty())
      Fail("expected a whole number, found " + Quoted());
    if (result < smallest)
      Fail("must be at least " + std::to_string(smallest));
    return result;
  }

  // Unwraps the quotes, then checks the result. `longest` counts UTF-16 units after doubled quotes
  // are joined, not bytes of the file.
  std::string Text(std::size_t longest = kMaxTextLength) const {
    const auto raw = statement_.value;
    // The size test comes first because a lone quote would pass as both the opening and the
    // closing one.
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"')
      Fail("expected a \"text\", found " + Quoted());
    std::string text;
    // Walks only what lies between the outer quotes. For "a""b" it copies a, meets a quote
    // followed by another, skips one and copies one, then copies b: the text is a"b.
    for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
      if (raw[i] == '"') {
        // In "a"" the inner quote is followed by the closing one, which cannot serve as its pair;
        // i + 2 == raw.size() catches that.
        if (raw[i + 1] != '"' || i + 2 == raw.size())
          Fail("a quote inside a text is written twice");
        ++i;
      }
      text += raw[i];
    }
    // Windows takes a text up to its first NUL, so one inside would cut it short unseen.
    if (text.find('\0') != std::string::npos)
      Fail("a text cannot hold a NUL character");
    const auto length = Utf16Length(text);
    if (!length)
      Fail("the text is not valid UTF-8");
    if (*length > longest)
      Fail("the text is " + std::to_string(*length) + " characters long; at most " +
           std::to_string(longest) + " are allowed");
    return text;
  }

  std::string_view Word() const {
    if (!IsIdentifier(statement_.value))
      Fail("expected a word, found " + Quoted());
    return statement_.value;
  }

  // The match is exact and case-sensitive, so "true" is refused where "True" is listed. On failure
  // the message lists the accepted words.
  template <class Enum, std::size_t N>
  Enum Choice(const std::pair<std::string_view, Enum> (&choices)[N]) const {
    const auto word = Word();
    for (const auto& [name, value] : choices)
      if (name == word)
        return value;
    std::string allowed;
    for (const auto& choice : choices)
      allowed += (allowed.empty() ? "" : ", ") + Str(choice.first);
    Fail("unknown value " + Quoted() + " (allowed: " + allowed + ")");
  }

  bool Boolean() const { return Choice(kBooleans); }

  // The name of a published handler of the given kind.
  std::string Handler(MemberKind kind) const {
    // Only the name is resolved here, against the published members; the result is that name, not
    // something callable.
    const auto word = Word();
    for (const auto& member : published_.members) {
      if (member.name != word)
        continue;
      // A member of the right name but another kind, such as a close handler given to OnCreate or
      // a field's name, fails at once with its own message.
      if (member.kind != kind)
        Fail(Quoted() + " is not a handler of the kind this event takes");
      return std::string(word);
    }
    Fail(Quoted() + " is not a handler of " + Str(published_.name));
  }

  // A set of words, "[]" or "[a, b]"; each must be one of `choices`, and the result ORs them.
  template <std::size_t N>
  unsigned Flags(const std::pair<std::string_view, unsigned> (&choices)[N]) const {
    // For "[fsBold, fsItalic]" the first pass ORs in 1 and the second 2, giving 3. Naming a member
    // twice changes nothing, and "[]" skips the loop and gives 0.
    const auto raw = statement_.value;
    if (raw.size() < 2 || raw.front() != '[' || raw.back() != ']')
      Fail("expected a set such as [] or [a, b], found " + Quoted());
    unsigned flags = 0;
    auto rest = Trim(raw.substr(1, raw.size() - 2));
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      // With no comma left, substr(0, npos) takes all that remains as the last item.
      const auto item = Trim(rest.substr(0, comma));
      const auto found = std::find_if(std::begin(choices), std::end(choices),
                                      [&](const auto& c) { return c.first == item; });
      // An empty item, as in "[fsBold,,fsItalic]", also ends here because no choice has an empty
      // name.
      if (found == std::end(choices))
        Fail("unknown set member \"" + Str(item) + "\"");
      flags |= found->second;
      if (comma == std::string_view::npos)
        break;
      rest = Trim(rest.substr(comma + 1));
      // Without this test the loop would simply end and "[fsBold,]" would be accepted.
      if (rest.empty())
        Fail("a set ends in a comma");
    }
    return flags;
  }

 private:
  static std::string Str(std::string_view s) { return std::string(s); }
  std::string Quoted() const {
    std::string quoted(1, '"');
    quoted.append(statement_.value).push_back('"');
    return quoted;
  }

  const Statement& statement_;
  const PublishedClass& published_;
};

// One row of a rule table. `apply` is a plain function pointer, so the lambdas in the tables must
// capture nothing.
template <class Target>
struct Rule {
  std::string_view property;
  bool required;
  void (*apply)(Target&, const Value&);
};

// Runs the rule for each statement in the order written, then looks for gaps. Optional properties
// left out keep the defaults that `target` came with.
template <class Target, std::size_t N>
void ApplyRules(const Section& section, const Rule<Target> (&rules)[N], Target& target,
                const PublishedClass& published) {
  bool seen[N] = {};
  for (const auto& statement : section.properties) {
    const auto rule = std::find_if(std::begin(rules), std::end(rules),
                                   [&](const auto& r) { return r.property == statement.key; });
    if (rule == std::end(rules))
      throw FormDescriptionError(statement.line,
                                 "unknown property \"" + std::string(statement.key) + "\" of " +
                                     std::string(section.kind) + " " + std::string(section.name));
    // `seen` runs parallel to `rules`, so the rule's position in the table is also the index of
    // its flag.
    auto& wasSeen = seen[rule - std::begin(rules)];
    if (wasSeen)
      throw FormDescriptionError(statement.line, std::string(statement.key) + " is given twice");
    wasSeen = true;
    rule->apply(target, Value(statement, published));
  }
  // Checked only after all statements, so properties may come in any order. Of several missing
  // ones, the first in table order is reported.
  for (std::size_t i = 0; i < N; ++i)
    if (rules[i].required && !seen[i])
      throw FormDescriptionError(section.line, std::string(section.kind) + " " +
                                                   std::string(section.name) + " has no " +
                                                   std::string(rules[i].property));
}

constexpr std::size_t kLongestFontName = 31;  // a face name and its null fill 32 characters

// A row's second value says whether the property must be given. Integer(0) and Integer(1) set
// lower bounds, while Left, Top and Font.Height may be negative. Font.Color is checked but not
// stored.
const Rule<FormDescription> kFormRules[] = {
    {"Caption", true, [](FormDescription& f, const Value& v) { f.caption = v.Text(); }},
    {"Left", true, [](FormDescription& f, const Value& v) { f.left = v.Integer(); }},
    {"Top", true, [](FormDescription& f, const Value& v) { f.top = v.Integer(); }},
    {"ClientWidth", true, [](FormDescription& f, const Value& v) { f.clientWidth = v.Integer(0); }},
    {"ClientHeight", true,
     [](FormDescription& f, const Value& v) { f.clientHeight = v.Integer(0); }},
    {"Color", true, [](FormDescription& f, const Value& v) { f.color = v.Choice(kColors); }},
    {"Font.Name", true,
     [](FormDescription& f, const Value& v) { f.font.name = v.Text(kLongestFontName); }},
    {"Font.Height", true, [](FormDescription& f, const Value& v) { f.font.height = v.Integer(); }},
    {"Font.Charset", true,
     [](FormDescription& f, const Value& v) { f.font.charset = v.Choice(kCharsets); }},
    {"Font.Color", true, [](FormDescription&, const Value& v) { v.Choice(kFontColors); }},
    {"Font.Style", false,
     [](FormDescription& f, const Value& v) { f.font.style = v.Flags(kFontStyles); }},
    {"WindowState", true,
     [](FormDescription& f, const Value& v) { f.windowState = v.Choice(kWindowStates); }},
    // OnCreate always runs once the whole description is built; the older order is not offered.
    {"OldCreateOrder", false,
     [](FormDescription&, const Value& v) {
       // True is refused rather than ignored; False is accepted and leaves the form unchanged.
       if (v.Boolean())
         v.Fail("only False is supported");
     }},
    {"OnCreate", false,
     [](FormDescription& f, const Value& v) { f.onCreate = v.Handler(MemberKind::NotifyHandler); }},
    {"OnClose", false,
     [](FormDescription& f, const Value& v) { f.onClose = v.Handler(MemberKind::CloseHandler); }},
    {"PixelsPerInch", true,
     [](FormDescription& f, const Value& v) { f.pixelsPerInch = v.Integer(1); }},
    {"TextHeight", true, [](FormDescription& f, const Value& v) { f.textHeight = v.Integer(0); }},
};

// An edit that omits Enabled or Text stays enabled and empty, from the defaults in
// EditDescription.
const Rule<EditDescription> kEditRules[] = {
    {"Left", true, [](EditDescription& e, const Value& v) { e.left = v.Integer(); }},
    {"Top", true, [](EditDescription& e, const Value& v) { e.top = v.Integer(); }},
    {"Width", true, [](EditDescription& e, const Value& v) { e.width = v.Integer(0); }},
    {"Height", true, [](EditDescription& e, const Value& v) { e.height = v.Integer(0); }},
    {"Enabled", false, [](EditDescription& e, const Value& v) { e.enabled = v.Boolean(); }},
    {"TabOrder", true, [](EditDescription& e, const Value& v) { e.tabOrder = v.Integer(0); }},
    {"Text", false, [](EditDescription& e, const Value& v) { e.text = v.Text(); }},
};

// An interval below 1 is refused. Without OnTimer the handler name stays empty, which stands for
// none.
const Rule<TimerDescription> kTimerRules[] = {
    {"Interval", true, [](TimerDescription& t, const Value& v) { t.interval = v.Integer(1); }},
    {"Enabled", false, [](TimerDescription& t, const Value& v) { t.enabled = v.Boolean(); }},
    {"OnTimer", false,
     [](TimerDescription& t, const Value& v) { t.onTimer = v.Handler(MemberKind::NotifyHandler); }},
};

// Checks the layout of lines and sections but not property names or values. The result is never
// empty, and its first section is the form.
std::vector<Section> SplitSections(std::string_view text) {
  std::vector<Section> sections;
  int lineNumber = 0;
  while (!text.empty() || lineNumber == 0) {
    ++lineNumber;
    const auto end = text.find('\n');
    const auto line = Trim(text.substr(0, end));
    // Each pass takes one line and its '\n' off the front; a last line without '\n' leaves the
    // text empty and ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Only a '#' that starts the line makes a comment; one after a value belongs to the value.
    if (line.empty() || line.front() == '#')
      continue;

    // The first '=' splits the line, so a value may hold more of them: Caption = "a=b" has the key
    // Caption and the value "a=b". A line with any '=' is never taken for a heading.
    const auto equals = line.find('=');
    if (equals != std::string_view::npos) {
      if (sections.empty())
        throw FormDescriptionError(lineNumber, "a property comes before the form section");
      const auto key = Trim(line.substr(0, equals));
      if (key.empty())
        throw FormDescriptionError(lineNumber, "a property has no name");
      sections.back().properties.push_back({lineNumber, key, Trim(line.substr(equals + 1))});
      continue;
    }
    const auto space = line.find_first_of(" \t");
    const auto kind = line.substr(0, space);
    const auto name =
        space == std::string_view::npos ? std::string_view{} : Trim(line.substr(space));
    if (kind != "form" && kind != "edit" && kind != "timer")
      throw FormDescriptionError(lineNumber, "unknown kind of section \"" + std::string(kind) +
                                                 "\" (known: form, edit, timer)");
    // Also catches a heading with no name, which is empty here, and one with extra words: "edit a
    // b" gives the name "a b".
    if (!IsIdentifier(name))
      throw FormDescriptionError(lineNumber, std::string(kind) + " needs a name");
    // A form must coincide with an empty list. A second form gives true != false, a leading edit
    // false != true, and both throw.
    if ((kind == "form") != sections.empty())
      throw FormDescriptionError(lineNumber, "the form section comes first, and only once");
    sections.push_back({lineNumber, kind, name, {}});
  }
  if (sections.empty())
    throw FormDescriptionError(lineNumber, "there is no form section");
  return sections;
}

}  // namespace

FormDescription ReadFormDescription(std::string_view text, const PublishedClass& published) {
  const auto sections = SplitSections(text);

  // front() is valid and is the form section, as SplitSections guarantees both.
  const auto& formSection = sections.front();
  if (formSection.name != published.name)
    throw FormDescriptionError(formSection.line, "the form is \"" + std::string(formSection.name) +
                                                     "\", but this description is read for \"" +
                                                     std::string(published.name) + "\"");
  FormDescription form;
  form.className = formSection.name;
  ApplyRules(formSection, kFormRules, form, published);

  for (auto section = sections.begin() + 1; section != sections.end(); ++section) {
    const auto member = std::find_if(published.members.begin(), published.members.end(),
                                     [&](const auto& m) { return m.name == section->name; });
    // SplitSections lets no second form through, so a section that is not an edit here is a timer.
    const auto expected = section->kind == "edit" ? MemberKind::Edit : MemberKind::Timer;
    if (member == published.members.end() || member->kind != expected)
      throw FormDescriptionError(section->line, std::string(published.name) + " has no " +
                                                    std::string(section->kind) + " field \"" +
                                                    std::string(section->name) + "\"");
    const auto seenBefore = [&](const auto& controls) {
      return std::any_of(controls.begin(), controls.end(),
                         [&](const auto& c) { return c.name == section->name; });
    };
    // Must run before the control is appended, or the section would find its own name and be
    // refused. Both lists are searched.
    if (seenBefore(form.edits) || seenBefore(form.timers))
      throw FormDescriptionError(section->line,
                                 "\"" + std::string(section->name) + "\" is described twice");
    if (expected == MemberKind::Edit) {
      // The reference stays valid because nothing else is added to the list while the rules fill
      // this entry in.
      EditDescription& edit = form.edits.emplace_back();
      edit.name = section->name;
      ApplyRules(*section, kEditRules, edit, published);
    } else {
      TimerDescription& timer = form.timers.emplace_back();
      timer.name = section->name;
      ApplyRules(*section, kTimerRules, timer, published);
    }
  }

  // Every published field must be bound to something, or the form would reach a missing control.
  for (const auto& member : published.members) {
    // Handlers are exempt: one may be published without the description naming it.
    const auto isField = member.kind == MemberKind::Edit || member.kind == MemberKind::Timer;
    const auto described = [&](const auto& controls) {
      return std::any_of(controls.begin(), controls.end(),
                         [&](const auto& c) { return c.name == member.name; });
    };
    // Finding the name in either list is enough, since the loop above has already refused a
    // control whose kind differs from its field's.
    if (isField && !described(form.edits) && !described(form.timers))
      throw FormDescriptionError(formSection.line, "the field \"" + std::string(member.name) +
                                                       "\" of " + std::string(published.name) +
                                                       " is not described");
  }
  return form;
}

}  // namespace forms

#pragma once

// Reads a form description: the text file that lays out a window, its controls and its timers,
// and names the handlers of its events. Plain standard C++ with no Windows headers, so that the
// build can check a description on the build machine before it is compiled into an exe.
//
// The format, one statement a line:
//   # a comment
//   form THalvane          a section: the kind, then the name (form, edit or timer)
//     Caption = "Halvane"  a property of the section above: a whole number, a "text" (a quote
//                          inside is written twice; a backslash is an ordinary character; no NUL),
//                          a word (True, clBtnFace, FormCreate) or a set of words ([] or [a, b])
// The form section comes first; each control section names a field the form class publishes.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace forms {

// What a form class offers its description: fields the controls are bound to, and handlers.
enum class MemberKind { Edit, Timer, NotifyHandler, CloseHandler };

struct PublishedMember {
  std::string_view name;
  MemberKind kind;
};

struct PublishedClass {
  std::string_view name;
  std::span<const PublishedMember> members;
};

enum class SystemColor { BtnFace, Window };
enum class FontCharset { Default, Ansi };
enum class WindowState { Normal, Minimized };

// Font styles as bit flags, combined in FontDescription::style.
enum FontStyle : unsigned { kBold = 1, kItalic = 2, kUnderline = 4, kStrikeOut = 8 };

// The longest text a property may hold, in UTF-16 units: the longest command line Windows takes.
inline constexpr std::size_t kMaxTextLength = 32768;

struct FontDescription {
  std::string name;
  int height = 0;  // negative: character height in pixels at the design DPI
  FontCharset charset = FontCharset::Default;
  unsigned style = 0;
};

struct EditDescription {
  std::string name;
  int left = 0, top = 0, width = 0, height = 0;
  bool enabled = true;
  int tabOrder = 0;
  std::string text;  // UTF-8
};

struct TimerDescription {
  std::string name;
  int interval = 0;  // milliseconds
  bool enabled = true;
  std::string onTimer;  // handler name; empty for none
};

struct FormDescription {
  std::string className;
  std::string caption;  // UTF-8
  int left = 0, top = 0, clientWidth = 0, clientHeight = 0;
  SystemColor color = SystemColor::BtnFace;
  FontDescription font;
  WindowState windowState = WindowState::Normal;
  std::string onCreate, onClose;  // handler names; empty for none
  int pixelsPerInch = 96;         // the DPI that positions, sizes and the font are given at
  int textHeight = 0;
  std::vector<EditDescription> edits;  // in the order of the description
  std::vector<TimerDescription> timers;
};

// A description that cannot be read as written. what() names the line and the fault.
class FormDescriptionError : public std::runtime_error {
 public:
  FormDescriptionError(int line, const std::string& fault);
  int line() const { return line_; }

 private:
  int line_;
};

// Reads `text` (UTF-8) as the description of `published`, checking every name it binds.
FormDescription ReadFormDescription(std::string_view text, const PublishedClass& published);

}  // namespace forms

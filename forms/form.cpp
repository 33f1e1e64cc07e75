#include "form.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "application.h"
#include "exceptions.h"
#include "layout.h"
#include "system_functions.h"

namespace forms {

namespace {

constexpr UINT kDpiChangedMessage = 0x02E0;  // WM_DPICHANGED, sent from Windows 8.1 on
constexpr UINT_PTR kFirstTimerId = 1;
constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW;

// The system DPI: every monitor's before Windows 8.1, the primary monitor's at logon since.
int SystemDpi() {
  const ScreenDeviceContext screen;
  const int dpi = GetDeviceCaps(screen.get(), LOGPIXELSY);
  return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The DPI of the window's monitor on Windows 10; the system DPI before it.
int DpiOf(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow =
      OptionalSystemFunction<GetDpiForWindowFunction>(L"user32.dll", "GetDpiForWindow");
  if (getDpiForWindow != nullptr) {
    if (const UINT dpi = getDpiForWindow(window); dpi != 0)
      return static_cast<int>(dpi);
  }
  return SystemDpi();
}

// The outer size of a window whose client area is clientWidth x clientHeight. The manifest makes
// the process per-monitor aware in the first version (system aware before Windows 8.1), and there
// Windows draws the caption and borders at the system DPI on every monitor: only the client area
// is at the monitor's. (A second-version process would have its frame at the monitor's DPI.)
SIZE FrameSize(int clientWidth, int clientHeight, DWORD style, DWORD exStyle) {
  using AdjustForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi =
      OptionalSystemFunction<AdjustForDpiFunction>(L"user32.dll", "AdjustWindowRectExForDpi");
  RECT frame{0, 0, clientWidth, clientHeight};
  if (adjustForDpi != nullptr)
    adjustForDpi(&frame, style, FALSE, exStyle, static_cast<UINT>(SystemDpi()));
  else
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);  // at the system DPI
  return {frame.right - frame.left, frame.bottom - frame.top};
}

std::string DescriptionResource(const std::wstring& className) {
  const HMODULE module = GetModuleHandleW(nullptr);
  const HRSRC found = FindResourceW(module, className.c_str(), RT_RCDATA);
  const HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr)
    throw Exception(L"The program holds no description of its window " + className + L".");
  return std::string(static_cast<const char*>(data), SizeofResource(module, found));
}

int SystemColorIndex(SystemColor color) {
  return color == SystemColor::Window ? COLOR_WINDOW : COLOR_BTNFACE;
}

[[noreturn]] void ThrowLastError() {
  throw Exception(SystemErrorText(GetLastError()));
}

}  // namespace

TForm::~TForm() {
  // The timers die first, while the window they tick to is still there.
  timers_.clear();
  edits_.clear();
  window_.reset();
}

void TForm::Binder::Field(std::string_view name, TEdit*& field) {
  BindField(name, field, form_.edits_);
}

void TForm::Binder::Field(std::string_view name, TTimer*& field) {
  BindField(name, field, form_.timers_);
}

template <class Component>
void TForm::Binder::BindField(std::string_view name, Component*& field,
                              std::vector<std::unique_ptr<Component>>& components) {
  const auto found = std::find_if(components.begin(), components.end(),
                                  [&](const auto& component) { return component->Name() == name; });
  if (found == components.end())
    throw std::logic_error("the form binds \"" + std::string(name) +
                           "\", which it does not publish");
  field = found->get();
  boundFields_.emplace_back(name);
}

void TForm::Build(TApplication& application, bool isMainForm) {
  application_ = &application;
  isMainForm_ = isMainForm;
  const PublishedClass& published = Published();
  const std::wstring className = Utf8ToWide(published.name);
  description_ = ReadFormDescription(DescriptionResource(className), published);

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  if (!GetClassInfoExW(instance, className.c_str(), &windowClass)) {
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, L"MAINICON");
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                                        GetSystemMetrics(SM_CXSMICON),
                                                        GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground =
        reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(SystemColorIndex(description_.color) + 1));
    windowClass.lpszClassName = className.c_str();
    if (RegisterClassExW(&windowClass) == 0)
      ThrowLastError();
  }

  const DWORD exStyle = isMainForm && application.MainFormOnTaskBar ? WS_EX_APPWINDOW : 0;
  window_.reset(CreateWindowExW(exStyle, className.c_str(),
                                Utf8ToWide(description_.caption).c_str(), kFormStyle,
                                description_.left, description_.top, description_.clientWidth,
                                description_.clientHeight, nullptr, nullptr, instance, this));
  if (!window_)
    ThrowLastError();
  // Given to the window too, not only to its class, so that anyone may ask the window for it.
  SendMessageW(window_.get(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(windowClass.hIcon));
  SendMessageW(window_.get(), WM_SETICON, ICON_SMALL,
               reinterpret_cast<LPARAM>(windowClass.hIconSm));

  // Edits are made in tab order, which is their order in the window's list of children.
  std::vector<std::size_t> tabOrder(description_.edits.size());
  std::iota(tabOrder.begin(), tabOrder.end(), std::size_t{0});
  std::stable_sort(tabOrder.begin(), tabOrder.end(), [&](std::size_t a, std::size_t b) {
    return description_.edits[a].tabOrder < description_.edits[b].tabOrder;
  });
  edits_.resize(description_.edits.size());
  for (std::size_t rank = 0; rank < tabOrder.size(); ++rank) {
    const EditDescription& edit = description_.edits[tabOrder[rank]];
    const DWORD style =
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | (edit.enabled ? 0 : WS_DISABLED);
    const HWND control = CreateWindowExW(
        WS_EX_CLIENTEDGE, L"EDIT", Utf8ToWide(edit.text).c_str(), style, 0, 0, 0, 0, window_.get(),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(rank + 1)), instance, nullptr);
    if (control == nullptr)
      ThrowLastError();
    edits_[tabOrder[rank]] = std::make_unique<TEdit>(edit.name, control);
  }
  ApplyLayout(DpiOf(window_.get()), nullptr);

  for (const TimerDescription& timer : description_.timers)
    timers_.push_back(std::make_unique<TTimer>(timer.name, window_.get(),
                                               kFirstTimerId + timers_.size(),
                                               static_cast<UINT>(timer.interval), timer.enabled));

  Binder binder(*this);
  Bind(binder);
  for (const PublishedMember& member : published.members) {
    const bool bound = std::find(binder.boundFields_.begin(), binder.boundFields_.end(),
                                 member.name) != binder.boundFields_.end() ||
                       binder.notifyHandlers_.contains(member.name) ||
                       binder.closeHandlers_.contains(member.name);
    if (!bound)
      throw std::logic_error(std::string(published.name) + " publishes \"" +
                             std::string(member.name) + "\" but does not bind it");
  }
  // The reader let through only handlers that are published, and all of those are bound.
  const auto handler = [](const auto& handlers, const std::string& name) {
    return name.empty() ? typename std::decay_t<decltype(handlers)>::mapped_type{}
                        : handlers.find(name)->second;
  };
  OnCreate = handler(binder.notifyHandlers_, description_.onCreate);
  OnClose = handler(binder.closeHandlers_, description_.onClose);
  for (std::size_t i = 0; i < timers_.size(); ++i)
    timers_[i]->OnTimer = handler(binder.notifyHandlers_, description_.timers[i].onTimer);

  application.HandleExceptions([this] {
    if (OnCreate)
      OnCreate(this);
  });
}

void TForm::Show() {
  // Minimized without taking the focus from whatever the user is working in.
  ShowWindow(window_.get(), description_.windowState == WindowState::Minimized ? SW_SHOWMINNOACTIVE
                                                                               : SW_SHOWNORMAL);
}

void TForm::Close() {
  TCloseAction action = TCloseAction::Hide;
  if (OnClose)
    OnClose(this, action);
  if (action == TCloseAction::None)
    return;
  if (isMainForm_)
    application_->Terminate();
  else
    ShowWindow(window_.get(), SW_HIDE);
}

void TForm::EndSession(bool closingApplication) {
  // The Restart Manager closes the application to replace its files (an update in this session):
  // its forms close as the user would close them, with no say in it. At logoff or shutdown
  // Windows ends every program of the session in turn, each as that program ends, so the forms
  // do nothing of their own: the application just goes.
  if (closingApplication && OnClose) {
    TCloseAction action = TCloseAction::Hide;
    OnClose(this, action);
  }
  application_->Terminate();
}

void TForm::ApplyLayout(int dpi, const RECT* suggestedFrame) {
  const HWND window = window_.get();
  const FormLayout layout = LayoutForDpi(description_, dpi);
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  // Windows suggests the old frame scaled as a whole, which is not the frame it draws: only where
  // it goes is taken from it.
  const SIZE frame = FrameSize(layout.clientWidth, layout.clientHeight, kFormStyle, exStyle);
  constexpr UINT kMoveOnly = SWP_NOZORDER | SWP_NOACTIVATE;
  if (IsIconic(window)) {
    // A minimized window's place is the one it restores to, which SetWindowPos leaves alone.
    // Its top-left stays (in workspace coordinates, not the screen's); it stays minimized, and
    // takes the focus from nobody.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(window, &placement);
    placement.rcNormalPosition.right = placement.rcNormalPosition.left + frame.cx;
    placement.rcNormalPosition.bottom = placement.rcNormalPosition.top + frame.cy;
    placement.showCmd = SW_SHOWMINNOACTIVE;
    SetWindowPlacement(window, &placement);
  } else if (suggestedFrame != nullptr) {
    SetWindowPos(window, nullptr, suggestedFrame->left, suggestedFrame->top, frame.cx, frame.cy,
                 kMoveOnly);
  } else {
    SetWindowPos(window, nullptr, layout.left, layout.top, frame.cx, frame.cy, kMoveOnly);
  }

  const FontDescription& font = description_.font;
  LOGFONTW logFont{};
  logFont.lfHeight = layout.fontHeight;
  logFont.lfWeight = (font.style & kBold) != 0 ? FW_BOLD : FW_NORMAL;
  logFont.lfItalic = (font.style & kItalic) != 0;
  logFont.lfUnderline = (font.style & kUnderline) != 0;
  logFont.lfStrikeOut = (font.style & kStrikeOut) != 0;
  logFont.lfCharSet = font.charset == FontCharset::Ansi ? ANSI_CHARSET : DEFAULT_CHARSET;
  lstrcpynW(logFont.lfFaceName, Utf8ToWide(font.name).c_str(), LF_FACESIZE);
  UniqueGdiObject scaledFont(CreateFontIndirectW(&logFont));

  for (std::size_t i = 0; i < edits_.size(); ++i) {
    const Box& box = layout.edits[i];
    SetWindowPos(edits_[i]->Handle(), nullptr, box.left, box.top, box.width, box.height, kMoveOnly);
    SendMessageW(edits_[i]->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(scaledFont.get()), TRUE);
  }
  font_ = std::move(scaledFont);  // the old font goes only once no edit draws with it
}

LRESULT TForm::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      for (const auto& timer : timers_) {
        if (timer->Id() == wParam) {
          timer->Tick();
          return 0;
        }
      }
      break;
    case WM_CLOSE:
      Close();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;  // the session may always end; nothing here waits to be saved
    case WM_ENDSESSION:
      if (wParam != FALSE)
        EndSession((static_cast<DWORD>(lParam) & ENDSESSION_CLOSEAPP) != 0);
      return 0;
    case kDpiChangedMessage:
      ApplyLayout(LOWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK TForm::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY)
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  if (form == nullptr)
    return DefWindowProcW(window, message, wParam, lParam);

  LRESULT result = 0;
  form->application_->HandleExceptions(
      [&] { result = form->HandleMessage(window, message, wParam, lParam); });
  return result;
}

}  // namespace forms

#pragma once

// A top-level window built from its form description, which is stored in the exe's resources
// under the form class's name. A form class derives from TForm, names what it publishes to the
// description and binds its fields and handlers in Bind.

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components.h"
#include "form_description.h"
#include "handles.h"

namespace forms {

class TApplication;

enum class TCloseAction {
  None,  // the window stays open
  Hide,  // the default: the window goes, and with the main window the application ends
};

using TCloseEvent = std::function<void(TComponent* Sender, TCloseAction& Action)>;

class TForm : public TComponent {
 public:
  ~TForm() override;

  HWND Handle() const { return window_.get(); }

  TNotifyEvent OnCreate;
  // When the user closes the form, and when the Restart Manager closes the application; not when
  // the session ends.
  TCloseEvent OnClose;

  // Hands the description's controls to the form's fields and its events to the form's handlers.
  class Binder {
   public:
    void Field(std::string_view name, TEdit*& field);
    void Field(std::string_view name, TTimer*& field);
    template <class Form>
    void Handler(std::string_view name, Form* form, void (Form::*handler)(TComponent*)) {
      notifyHandlers_[std::string(name)] = [form, handler](TComponent* sender) {
        (form->*handler)(sender);
      };
    }
    template <class Form>
    void Handler(std::string_view name, Form* form,
                 void (Form::*handler)(TComponent*, TCloseAction&)) {
      closeHandlers_[std::string(name)] = [form, handler](TComponent* sender,
                                                          TCloseAction& action) {
        (form->*handler)(sender, action);
      };
    }

   private:
    friend class TForm;
    explicit Binder(TForm& form) : form_(form) {}
    template <class Component>
    void BindField(std::string_view name, Component*& field,
                   std::vector<std::unique_ptr<Component>>& components);

    TForm& form_;
    std::vector<std::string> boundFields_;
    std::map<std::string, TNotifyEvent, std::less<>> notifyHandlers_;
    std::map<std::string, TCloseEvent, std::less<>> closeHandlers_;
  };

 protected:
  TForm() : TComponent("") {}
  virtual const PublishedClass& Published() const = 0;
  virtual void Bind(Binder& binder) = 0;

 private:
  friend class TApplication;

  // Reads the description, builds the window, its edits and timers, then runs OnCreate.
  void Build(TApplication& application, bool isMainForm);
  void Show();
  void Close();
  // The session ends, or the Restart Manager closes the application (`closingApplication`).
  void EndSession(bool closingApplication);
  // Places the window (where `suggestedFrame` stands, when Windows gives one; in the place it
  // restores to, while minimized), its edits and its font.
  void ApplyLayout(int dpi, const RECT* suggestedFrame);
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  TApplication* application_ = nullptr;
  bool isMainForm_ = false;
  FormDescription description_;
  // Declared in the order they must go in reverse: timers before the window they tick to,
  // the window and its edits before the font they draw with.
  UniqueGdiObject font_;
  UniqueWindow window_;
  std::vector<std::unique_ptr<TEdit>> edits_;  // in the description's order
  std::vector<std::unique_ptr<TTimer>> timers_;
};

}  // namespace forms

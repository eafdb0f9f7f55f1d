// The screen: the mouse cursor and the names of the active form and of the
// control that has the focus. Headless by default: the state is kept here and
// nothing is shown. A window toolkit installs a ScreenAdaptor; from then on the
// cursor is passed to it and the names are read from it.
// Screen::Instance() is the program's one screen; tests may make their own.
// The installer owns its adaptor and uninstalls it before destroying it.
// Threads: the main thread only, as the toolkit requires.
#pragma once

#include <string>
#include <utility>

namespace platform {

// kHandPoint stands for the other cursors an application shows (over a link).
enum class Cursor { kDefault, kHourGlass, kSqlWait, kHandPoint };

class ScreenAdaptor {
 public:
  virtual ~ScreenAdaptor() = default;
  virtual void SetCursor(Cursor cursor) = 0;
  virtual std::string ActiveFormName() const = 0;
  virtual std::string ActiveControlName() const = 0;
};

class Screen {
 public:
  static Screen& Instance();

  Cursor GetCursor() const { return cursor_; }
  void SetCursor(Cursor cursor);

  // Empty when no form, or no control, is active.
  std::string ActiveFormName() const;
  std::string ActiveControlName() const;
  // The headless state; ignored while an adaptor is installed.
  void SetActiveFormName(std::string name) { active_form_ = std::move(name); }
  void SetActiveControlName(std::string name) { active_control_ = std::move(name); }

  // Installs `adaptor` (replacing any other) and shows it the current cursor.
  void Install(ScreenAdaptor& adaptor);
  // Goes back to headless when `adaptor` is the installed one.
  void Uninstall(ScreenAdaptor& adaptor);

 private:
  Cursor cursor_ = Cursor::kDefault;
  std::string active_form_;
  std::string active_control_;
  ScreenAdaptor* adaptor_ = nullptr;
};

// Sets a cursor for a scope and restores the one before it on leaving.
class ScreenCursorScope {
 public:
  ScreenCursorScope(Screen& screen, Cursor cursor) : screen_(screen), before_(screen.GetCursor()) {
    screen_.SetCursor(cursor);
  }
  ~ScreenCursorScope() { screen_.SetCursor(before_); }
  ScreenCursorScope(const ScreenCursorScope&) = delete;
  ScreenCursorScope& operator=(const ScreenCursorScope&) = delete;

 private:
  Screen& screen_;
  Cursor before_;
};

}  // namespace platform

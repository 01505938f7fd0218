// The application object: its title and icon, the registry of live windows, the handling of
// exceptions that reach an event, and the screen facts windows lay themselves out by.
//
// Every window (Form) registers itself when it is made and leaves the registry when it is
// destroyed, so the registry lists the live windows in the order they were made. Windows that
// free themselves (Release, or a close action that frees) must be made by CreateForm: the
// application owns them and deletes whatever is left in FreeAllForms or at its own end.
//
// Event handlers run through RunHandler: an exception that leaves a handler is shown in an
// error box captioned with the title, EAbort ends the handler without a message, and nothing
// travels on into Qt's event loop. The controls' own event code (a key typed into a data-aware
// edit whose dataset refuses to edit, a click in a grid) runs the same way, so that no exception
// unwinds through Qt's frames, which were not built to be unwound. Every event enters our code
// through WidgetApplication::notify, which catches whatever got past them all the same: the
// action ends, the message is shown, and the program goes on. An exception raised while a
// window paints (a grid's cell drawing, a paint event) is shown just after the paint, never
// from inside it, so that no message box runs in the middle of a window's painting. The program
// may install a filter that takes an exception before it is shown, for a failure it answers in
// its own way.
//
// Termination (Terminate, on the system's request: termination.h) ends the program as a user
// would, without a user: first the modal showings, innermost first, each closed as by Cancel so
// that the handler that showed it goes on and finishes; once no modal showing runs, the other
// windows close, last made first, the main windows last; then the event loop ends (Exec returns
// at once when it had not started yet). While it runs nothing waits for an answer: a modal
// showing ends at once with Cancel and a message box takes its declining answer (No, else
// Cancel, else its first button), so an entry window asked whether to save its changes drops
// them and nothing half-typed is kept. A window that still refuses to close is hidden.
#pragma once

#include <QApplication>
#include <QIcon>
#include <QRect>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class Form;

// Qt's application object for this layer's windows: it hands every key to the window of the
// control it is meant for before the control sees it (key preview, Enter to the next control).
// Windows refuse to be made under another application object.
class WidgetApplication : public QApplication {
  Q_OBJECT

 public:
  WidgetApplication(int& argc, char** argv);
  // Routes keys (see above) and catches every exception an event's code lets out (file comment).
  bool notify(QObject* receiver, QEvent* event) override;
};

class Application {
 public:
  // The one application object (made on first use; Qt's application object must exist).
  static Application& Instance();

  const std::string& Title() const { return title_; }
  void SetTitle(std::string title) { title_ = std::move(title); }
  const QIcon& Icon() const { return icon_; }
  void SetIcon(QIcon icon);

  // Makes a window the application owns (see the file comment).
  template <class F, class... Args>
  F& CreateForm(Args&&... args) {
    auto form = std::make_unique<F>(std::forward<Args>(args)...);
    F& made = *form;
    Adopt(std::move(form));
    return made;
  }

  // Live windows in the order they were made.
  const std::vector<Form*>& Forms() const { return forms_; }
  // The window of that name (letter case ignored), or nullptr.
  Form* FindForm(std::string_view name) const;
  // `base` when no live window has that name, else base + "_1", base + "_2" ..., the first free.
  std::string UniqueFormName(std::string_view base) const;
  // Releases every window, last made first, whose name is not in `keep`.
  void ReleaseAllExcept(const std::vector<std::string>& keep);
  // Deletes every window the application owns now.
  void FreeAllForms();

  // Lets pending events run, then deletes the windows released meanwhile.
  static void ProcessMessages();

  // Shows the message of an exception that reached an event (nothing for EAbort, nor for one the
  // filter took).
  void HandleException(const std::exception& error);
  // The same for the exception being handled (inside a catch block).
  void HandleCurrentException();
  // True when the filter dealt with the exception itself.
  using ExceptionFilter = std::function<bool(const std::exception& error)>;
  // Installs the filter (an empty one takes nothing) and returns the one installed before.
  ExceptionFilter SetExceptionFilter(ExceptionFilter filter);

  // Ends the program (see the file comment); a second request while one runs changes nothing.
  void Terminate();
  bool Terminating() const { return terminating_; }
  // Runs Qt's event loop until the program ends; returns at once when a termination already
  // ended it.
  int Exec();
  // Forgets a termination that ran (the next run of the loop is a new one).
  void ClearTermination();

  // Pixels per inch of the primary screen divided by 96.
  static double ScreenScale();
  // The primary screen without the task bars.
  static QRect WorkArea();
  // The whole primary screen.
  static QRect ScreenArea();
  static void Beep();

  ~Application();

 private:
  friend class Form;
  Application();
  // Bookkeeping of Form (construction and destruction).
  void Register(Form* form);
  void Unregister(Form* form);
  void Adopt(std::unique_ptr<Form> form);
  // One step of a termination: closes the modal showings and comes back until none runs, then
  // closes the windows and ends the loop.
  void TerminationStep();
  void CloseWindowsForTermination();

  std::string title_;
  QIcon icon_;
  ExceptionFilter exception_filter_;
  std::vector<Form*> forms_;
  std::vector<Form*> owned_;
  bool terminating_ = false;
  bool terminated_ = false;
};

// Runs an event handler (see the file comment); false when it ended by an exception (EAbort
// included). An unanswered modal showing in a handler ends the program with its description:
// it is a script that forgot an answer, not a user error.
bool RunHandler(const std::function<void()>& handler);

// The hourglass cursor for the life of the object (nested guards keep it until the last ends).
class HourglassCursor {
 public:
  HourglassCursor();
  ~HourglassCursor();
  HourglassCursor(const HourglassCursor&) = delete;
  HourglassCursor& operator=(const HourglassCursor&) = delete;
};

}  // namespace platform

#include "platform/ui/application.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "platform/dataset/db_errors.h"
#include "platform/locale/cp1252.h"
#include "platform/ui/form.h"
#include "platform/ui/message_box.h"

namespace platform {

WidgetApplication::WidgetApplication(int& argc, char** argv) : QApplication(argc, argv) {}

namespace {

// Events being delivered that paint a window; see ReportHandlerException.
int painting_events = 0;

bool PaintsAWindow(QEvent::Type type) {
  return type == QEvent::Paint || type == QEvent::UpdateRequest || type == QEvent::Expose;
}

class PaintingEvent {
 public:
  explicit PaintingEvent(QEvent::Type type) : counted_(PaintsAWindow(type)) {
    if (counted_) ++painting_events;
  }
  ~PaintingEvent() {
    if (counted_) --painting_events;
  }
  PaintingEvent(const PaintingEvent&) = delete;
  PaintingEvent& operator=(const PaintingEvent&) = delete;

 private:
  bool counted_;
};

void ReportHandlerException();

// An error raised while a window paints is shown once the paint has ended. A message box run
// from inside a paint would run its event loop with the window's backing store half painted,
// and windows shown from then on could stay unpainted.
void ReportAfterPainting() {
  QTimer::singleShot(0, QCoreApplication::instance(), [error = std::current_exception()] {
    try {
      std::rethrow_exception(error);
    } catch (...) {
      ReportHandlerException();
    }
  });
}

// Shows the exception being handled as the application's error; a script that forgot an
// answer ends the program with its description instead (see RunHandler).
void ReportHandlerException() {
  if (painting_events > 0) {
    ReportAfterPainting();
    return;
  }
  try {
    throw;
  } catch (const NoScriptedAnswer& error) {
    std::fprintf(stderr, "%s\n", error.what());
    std::abort();
  } catch (...) {
    try {
      Application::Instance().HandleCurrentException();
    } catch (const NoScriptedAnswer& error) {
      std::fprintf(stderr, "%s\n", error.what());
      std::abort();
    }
  }
}

}  // namespace

bool WidgetApplication::notify(QObject* receiver, QEvent* event) {
  const PaintingEvent painting(event->type());
  try {
    if (event->type() == QEvent::KeyPress && receiver->isWidgetType()) {
      auto* target = static_cast<QWidget*>(receiver);
      if (auto* form = qobject_cast<Form*>(target->window())) {
        if (form->RouteKey(target, *static_cast<QKeyEvent*>(event))) return true;
      }
    }
    return QApplication::notify(receiver, event);
  } catch (...) {
    // The event's action ends here; the program goes on.
    ReportHandlerException();
    return true;
  }
}

Application& Application::Instance() {
  static Application application;
  return application;
}

Application::Application() {
  SetApplicationExceptionHandler([this](const std::exception& error) { HandleException(error); });
}

Application::~Application() {
  SetApplicationExceptionHandler(nullptr);
  // Qt's application object may already be gone at program end; owned windows left then are
  // not deleted (their memory goes with the process).
  if (QCoreApplication::instance() != nullptr) FreeAllForms();
}

void Application::SetIcon(QIcon icon) {
  icon_ = std::move(icon);
  QApplication::setWindowIcon(icon_);
}

void Application::Adopt(std::unique_ptr<Form> form) {
  form->owned_by_application_ = true;
  owned_.push_back(form.release());
}

Form* Application::FindForm(std::string_view name) const {
  for (Form* form : forms_) {
    if (!form->released_ && Cp1252SameText(form->Name(), name)) return form;
  }
  return nullptr;
}

std::string Application::UniqueFormName(std::string_view base) const {
  std::string name(base);
  for (int n = 1; FindForm(name) != nullptr; ++n) name = std::string(base) + "_" + std::to_string(n);
  return name;
}

void Application::ReleaseAllExcept(const std::vector<std::string>& keep) {
  std::vector<Form*> forms = forms_;
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
    bool kept = std::any_of(keep.begin(), keep.end(),
                            [&](const std::string& name) { return Cp1252SameText(name, (*it)->Name()); });
    if (!kept) (*it)->Release();
  }
}

void Application::FreeAllForms() {
  std::vector<Form*> owned = std::move(owned_);
  owned_.clear();
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
    std::unique_ptr<Form> form(*it);
    form->owned_by_application_ = false;
  }
}

void Application::Register(Form* form) { forms_.push_back(form); }

void Application::Unregister(Form* form) {
  forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
  owned_.erase(std::remove(owned_.begin(), owned_.end(), form), owned_.end());
}

void Application::ProcessMessages() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Application::HandleException(const std::exception& error) {
  if (dynamic_cast<const EAbort*>(&error) != nullptr) return;
  if (exception_filter_ && exception_filter_(error)) return;
  MessageBox(error.what(), MessageIcon::kError, MessageButtons::kOk);
}

Application::ExceptionFilter Application::SetExceptionFilter(ExceptionFilter filter) {
  return std::exchange(exception_filter_, std::move(filter));
}

void Application::HandleCurrentException() {
  try {
    throw;
  } catch (const std::exception& error) {
    HandleException(error);
  } catch (...) {
    MessageBox("Unknown error", MessageIcon::kError, MessageButtons::kOk);
  }
}

void Application::Terminate() {
  if (terminating_) return;
  terminating_ = true;
  QTimer::singleShot(0, QCoreApplication::instance(), [this] { TerminationStep(); });
}

void Application::TerminationStep() {
  if (!terminating_ || terminated_) return;
  // Innermost first. One that will not close is hidden, which ends its loop too. A modal widget
  // shown around our showings (a platform file chooser) closes the same way.
  std::vector<QWidget*> modals;
  for (QDialog* dialog : RunningModalShowings()) modals.push_back(dialog);
  std::reverse(modals.begin(), modals.end());
  if (QWidget* foreign = QApplication::activeModalWidget()) modals.insert(modals.begin(), foreign);
  const bool waiting = !modals.empty();
  for (QWidget* modal : modals) {
    if (modal == nullptr || !modal->isVisible()) continue;
    if (auto* form = qobject_cast<Form*>(modal)) {
      form->EndModalShowing();
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    }
    if (modal->isVisible()) modal->hide();
  }
  if (waiting) {
    // The handlers that showed them go on once their showings returned; come back then.
    QTimer::singleShot(10, QCoreApplication::instance(), [this] { TerminationStep(); });
    return;
  }
  CloseWindowsForTermination();
  terminated_ = true;
  QCoreApplication::exit(0);
}

void Application::CloseWindowsForTermination() {
  std::vector<QPointer<Form>> forms(forms_.begin(), forms_.end());
  for (bool main_windows : {false, true}) {
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
      Form* form = it->data();
      if (form == nullptr || !form->isVisible() || (form->Kind() == FormKind::kMain) != main_windows) continue;
      form->Close();
      if (*it && form->isVisible()) form->hide();
    }
  }
}

int Application::Exec() {
  if (terminated_) {
    // The termination ran before the loop: windows made since close too, and the loop runs
    // once, so that Qt sees the program's loop end (else it refuses every later modal loop).
    CloseWindowsForTermination();
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
  }
  return QApplication::exec();
}

void Application::ClearTermination() {
  terminating_ = false;
  terminated_ = false;
}

double Application::ScreenScale() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->logicalDotsPerInch() / 96.0 : 1.0;
}

QRect Application::WorkArea() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

QRect Application::ScreenArea() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry() : QRect();
}

void Application::Beep() { QApplication::beep(); }

bool RunHandler(const std::function<void()>& handler) {
  if (!handler) return true;
  try {
    handler();
    return true;
  } catch (...) {
    ReportHandlerException();
  }
  return false;
}

HourglassCursor::HourglassCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

HourglassCursor::~HourglassCursor() { QGuiApplication::restoreOverrideCursor(); }

}  // namespace platform

// Shared pieces of the window tests: a shown window with the focus, and a small chart of
// accounts as in-memory datasets.
#pragma once

#include <QApplication>
#include <QContextMenuEvent>
#include <QMessageBox>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset_test_support.h"
#include "platform/dataset/field_classes.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/modal.h"
#include "testing/temp_dir.h"

namespace platform::ui_testing {

using testing_support::VectorDataSet;

// Shows a window and makes it the active one, so that focus moves as a user's would.
inline void ShowActive(Form& form) {
  form.Show();
  QApplication::setActiveWindow(&form);
}

// Moves the focus as the user does (the previous control is left, its exit runs).
inline void Focus(QWidget* control) {
  control->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
}

// Opens the context menu of `control` as a right click in it does, and closes it with Escape once
// it shows, as the user does; answers whether a menu showed.
inline bool OpenAndEscapeContextMenu(QWidget* control) {
  const QPoint at = control->rect().center();
  QContextMenuEvent right_click(QContextMenuEvent::Mouse, at, control->mapToGlobal(at));
  QApplication::sendEvent(control, &right_click);
  QApplication::processEvents();
  QWidget* menu = QApplication::activePopupWidget();
  if (menu == nullptr) return false;
  QTest::keyClick(menu, Qt::Key_Escape);
  QApplication::processEvents();
  return QApplication::activePopupWidget() == nullptr;
}

// Runs `action` with the message boxes shown as a user sees them: each a real window that takes
// the focus from the window it shows over while it waits. Each is answered with its default
// button soon after it shows (at most `limit` of them, the later ones stay unanswered by this);
// answers their texts in the order they showed.
inline std::vector<std::string> ShownOnScreen(const std::function<void()>& action, int limit = 4) {
  std::vector<std::string> shown;
  QTimer answerer;
  answerer.setInterval(5);
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible() || static_cast<int>(shown.size()) >= limit) return;
    shown.push_back(box->text().toStdString());
    if (QPushButton* button = box->defaultButton()) {
      button->click();
    } else {
      box->reject();
    }
  });
  struct ScriptsRequiredAgain {
    ~ScriptsRequiredAgain() { RequireScriptedModals(true); }
  } again;
  RequireScriptedModals(false);
  answerer.start();
  action();
  return shown;
}

// A screen of its own for a test's child process: QT_QPA_PLATFORM is set, for the children started
// while the object lives, to Qt's offscreen platform with one screen of `width` x `height` pixels at
// 96 pixels per inch (its work area the whole screen); the test's own platform comes back after.
class OffscreenScreenForChildren {
 public:
  OffscreenScreenForChildren(int width, int height) {
    const std::string file = folder_.File("screen.json");
    ::testing_support::WriteText(file,
                                 "{\"synchronousWindowSystemEvents\": false, \"windowFrameMargins\": true, "
                                 "\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": " +
                                     std::to_string(width) + ", \"height\": " + std::to_string(height) +
                                     ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}");
    const char* before = std::getenv("QT_QPA_PLATFORM");
    before_ = before != nullptr ? before : "";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file).c_str(), 1);
  }
  ~OffscreenScreenForChildren() { setenv("QT_QPA_PLATFORM", before_.c_str(), 1); }
  OffscreenScreenForChildren(const OffscreenScreenForChildren&) = delete;
  OffscreenScreenForChildren& operator=(const OffscreenScreenForChildren&) = delete;

 private:
  ::testing_support::TempDir folder_;
  std::string before_;
};

// In a child process: runs `body` under a widget application of its own (on the platform
// QT_QPA_PLATFORM names), with scripts required for modal showings; answers what `body` answers.
inline int WithOwnApplication(const std::function<int()>& body) {
  int argc = 1;
  char name[] = "child";
  char* argv[] = {name, nullptr};
  WidgetApplication application(argc, argv);
  RequireScriptedModals(true);
  const int result = body();
  Application::Instance().FreeAllForms();
  return result;
}

// "x,y wxh" of a rectangle, for a child's report of what it found.
inline std::string RectText(const QRect& rect) {
  return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "x" +
         std::to_string(rect.height());
}

// Accounts: GLAccountID, GLAccount (required, "Account no."), AccountName, AccountType.
inline std::unique_ptr<VectorDataSet> MakeAccounts() {
  auto accounts = testing_support::MakeDataSet({{"GLAccountID", ftInteger},
                                                {"GLAccount", ftString, 10},
                                                {"AccountName", ftString, 50},
                                                {"AccountType", ftSmallint}},
                                               {{1, "1000", "Cash", 1},
                                                {2, "1200", "Accounts Receivable", 1},
                                                {3, "2000", "Accounts Payable", 2},
                                                {4, "4000", "Sales", 3}});
  accounts->FieldByName("GLAccount").SetDisplayLabel("Account no.");
  accounts->FieldByName("GLAccount").SetRequired(true);
  return accounts;
}

}  // namespace platform::ui_testing

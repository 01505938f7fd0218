// What ends an action or the whole program from outside a handler: an exception let out of a
// control's own event code, and the system's request to end (SIGTERM).
#include "platform/ui/termination.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "platform/dataset/db_errors.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_test_support.h"

namespace platform {
namespace {

using ui_testing::Focus;
using ui_testing::ShowActive;

class TerminationTest : public testing::Test {
 protected:
  void SetUp() override { Application::Instance().SetTitle("KESTAL ERP"); }
  void TearDown() override {
    Application::Instance().ClearTermination();
    Application::Instance().FreeAllForms();
    Application::ProcessMessages();
  }
  static Application& App() { return Application::Instance(); }
  // Runs the loop; one that has not ended within five seconds is ended with 1.
  static int ExecOrGiveUp() {
    QObject guard;
    QTimer::singleShot(5000, &guard, [] { QCoreApplication::exit(1); });
    return App().Exec();
  }
};

// The refusal of a dataset to edit reaches the control's key press (TDataLink::Edit raises out
// of the edit's own key code): a silent abort ends the key quietly, an error is shown, and the
// window goes on taking keys.
TEST_F(TerminationTest, AnExceptionLetOutOfAControlsKeyEndsTheKeyAndTheProgramGoesOn) {
  auto accounts = ui_testing::MakeAccounts();
  TDataSource source;
  source.SetDataSet(accounts.get());
  Form& form = App().CreateForm<Form>("frmGLAccount", FormKind::kEntry);
  auto* name = new DBEdit(&form);
  name->SetDataSource(&source);
  name->SetDataField("AccountName");
  form.ContentLayout()->addWidget(name);
  ShowActive(form);
  Focus(name);

  struct Case {
    const char* what;
    std::function<void()> refusal;
    std::vector<std::string> shown;  // the messages the key brings up
  };
  const std::vector<Case> cases = {
      {"a silent abort", [] { Abort(); }, {}},
      {"a dataset error",
       [] { DatabaseError("Cannot modify a read-only dataset"); },
       {"Cannot modify a read-only dataset"}},
      {"an error of another kind",
       [] { throw std::runtime_error("Posted JVs cannot be changed"); },
       {"Posted JVs cannot be changed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    accounts->BeforeEdit = [&c](TDataSet&) { c.refusal(); };
    ModalScript script;
    for (size_t i = 0; i < c.shown.size(); ++i) script.Answer(mrOk);
    ASSERT_NO_THROW(QTest::keyClick(name, Qt::Key_X));
    std::vector<std::string> shown;
    for (const ShownModal& modal : script.Shown()) {
      shown.push_back(modal.text);
      EXPECT_EQ(modal.icon, MessageIcon::kError);
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(accounts->State(), dsBrowse);
    EXPECT_EQ(name->Text(), "Cash") << "the refused key typed nothing";
  }

  accounts->BeforeEdit = nullptr;
  QTest::keyClick(name, Qt::Key_End);
  QTest::keyClicks(name, " box");
  EXPECT_EQ(name->Text(), "Cash box") << "the window goes on taking keys";
  EXPECT_EQ(accounts->State(), dsEdit);
  accounts->Cancel();
}

// An event whose code lets an exception out, past every handler of ours, is caught where events
// enter the program: the error is shown, a silent abort says nothing, and nothing travels on.
TEST_F(TerminationTest, AnExceptionNoHandlerCaughtEndsAtTheApplicationObject) {
  class Refusing : public QObject {
   public:
    std::function<void()> refusal;
    bool event(QEvent* event) override {
      if (event->type() == QEvent::User) refusal();
      return QObject::event(event);
    }
  } refusing;
  {
    refusing.refusal = [] { DatabaseError("Cannot perform this operation on a closed dataset"); };
    ModalScript script;
    script.Answer(mrOk);
    QEvent event(QEvent::User);
    EXPECT_NO_THROW(QCoreApplication::sendEvent(&refusing, &event));
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, "Cannot perform this operation on a closed dataset");
    EXPECT_EQ(script.Shown()[0].icon, MessageIcon::kError);
  }
  {
    refusing.refusal = [] { Abort(); };
    ModalScript script;
    QEvent event(QEvent::User);
    EXPECT_NO_THROW(QCoreApplication::sendEvent(&refusing, &event));
    EXPECT_TRUE(script.Shown().empty());
  }
}

// A main window, a list, an entry window with typed changes and, over the entry window, a modal
// dialog with a message box over it: the termination closes the box and the dialog first (their
// handlers go on), then the entry window, which drops its changes when asked, then the list, the
// main window last, and ends the loop.
TEST_F(TerminationTest, TerminationClosesModalShowingsFirstThenTheWindowsAndEndsTheLoop) {
  std::vector<std::string> log;
  Form& main = App().CreateForm<Form>("frmMain", FormKind::kMain);
  main.OnClose.Add([&](CloseAction&) {
    log.push_back("main closes");
    EXPECT_EQ(MessageBox("Close application?", MessageIcon::kConfirmation, MessageButtons::kYesNo), mrNo);
  });
  Form& list = App().CreateForm<Form>("frmList", FormKind::kList);
  list.OnClose.Add([&](CloseAction&) { log.push_back("list closes"); });
  Form& entry = App().CreateForm<Form>("frmEntry", FormKind::kEntry);
  entry.OnClose.Add([&](CloseAction& action) {
    switch (MessageBox("Do you want to save changes?", MessageIcon::kWarning, MessageButtons::kYesNoCancel)) {
      case mrYes:
        log.push_back("entry saves");
        break;
      case mrNo:
        log.push_back("entry drops its changes");
        break;
      default:
        action = CloseAction::kNone;
    }
  });
  QPointer<Form> alive_main(&main);
  QPointer<Form> alive_list(&list);
  QPointer<Form> alive_entry(&entry);
  main.Show();
  list.Show();
  entry.Show();

  Form& dialog = App().CreateForm<Form>("frmPicker", FormKind::kDialog);
  auto* open_box = new Button("Ask", &dialog);
  open_box->OnClick = [&] {
    // The termination comes while this box waits for its answer.
    QTimer::singleShot(0, [] { Application::Instance().Terminate(); });
    const ModalResult answer = MessageBox("Replace the account?", MessageIcon::kConfirmation, MessageButtons::kYesNo);
    log.push_back(answer == mrNo ? "box declined" : "box answered");
    EXPECT_EQ(MessageBox("A box after the termination began", MessageIcon::kInformation), mrOk)
        << "nothing waits for an answer any more";
  };
  dialog.ContentLayout()->addWidget(open_box);
  QTimer::singleShot(0, open_box, [open_box] { open_box->click(); });

  RequireScriptedModals(false);
  const ModalResult result = dialog.ShowModal();
  log.push_back("dialog ended");
  RequireScriptedModals(true);

  EXPECT_EQ(result, mrCancel);
  EXPECT_TRUE(App().Terminating());
  EXPECT_EQ(ExecOrGiveUp(), 0) << "the windows close and the loop ends";
  EXPECT_EQ(log, (std::vector<std::string>{"box declined", "dialog ended", "entry drops its changes", "list closes",
                                           "main closes"}));
  EXPECT_TRUE(alive_main.isNull() || !alive_main->isVisible());
  EXPECT_TRUE(alive_list && !alive_list->isVisible()) << "a list window is hidden, not freed";
  Application::ProcessMessages();
  EXPECT_TRUE(alive_entry.isNull()) << "the entry window was freed";
}

// A window that will not close does not stop the end: it is hidden.
TEST_F(TerminationTest, AWindowThatRefusesToCloseIsHiddenAndTheLoopStillEnds) {
  Form& stubborn = App().CreateForm<Form>("frmStubborn", FormKind::kEntry);
  stubborn.OnCloseQuery.Add([](bool& can_close) { can_close = false; });
  stubborn.Show();
  App().Terminate();
  EXPECT_EQ(ExecOrGiveUp(), 0);
  EXPECT_FALSE(stubborn.isVisible());
}

// SIGTERM before the loop runs and before any window exists: the request waits for the loop,
// which then ends at once.
TEST_F(TerminationTest, SigtermBeforeAnyWindowEndsTheLoopOnceItRuns) {
  TerminationOnSignal termination;
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_EQ(ExecOrGiveUp(), 0);
  EXPECT_TRUE(App().Terminating());
}

// SIGTERM while the only window shows a modal dialog from its first showing (the loop has not
// started yet): the dialog ends as cancelled, the window closes, and the loop ends once it runs.
TEST_F(TerminationTest, SigtermDuringAModalShowingBeforeTheLoopEndsTheProgram) {
  TerminationOnSignal termination;
  Form& main = App().CreateForm<Form>("frmMain", FormKind::kMain);
  ModalResult welcome_result = mrNone;
  main.OnFirstShow.Add([&] {
    Form welcome("frmWelcome", FormKind::kDialog, &main);
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    RequireScriptedModals(false);
    welcome_result = welcome.ShowModal();
    RequireScriptedModals(true);
  });
  QPointer<Form> alive_main(&main);
  main.Show();
  EXPECT_EQ(welcome_result, mrCancel);
  EXPECT_EQ(ExecOrGiveUp(), 0);
  EXPECT_TRUE(alive_main.isNull() || !alive_main->isVisible());
}

}  // namespace
}  // namespace platform

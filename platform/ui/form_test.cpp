/*
 * Drives windows created through the application object and checks what a user or a caller would
 * see of their names, lifetime, closing, modal results, keys, sizes and painting. The application
 * object outlives a single case, so the fixture frees the windows and runs the pending events
 * after each one. Releases are deferred: a case that checks one watches the window through a
 * QPointer and calls ProcessMessages before looking. Modal boxes are answered by a ModalScript,
 * which must hold its answers or responders before the box opens. Placing is checked in child
 * processes, one for each screen size, which return the number of windows that failed.
 */
#include "platform/ui/form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/dataset/db_errors.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_test_support.h"
#include "testing/child_process.h"

namespace platform {
namespace {

// A window left behind by one case would be found by the next, and would take its name: a second
// frmJV entry window, for example, gets a numbered name.
class FormTest : public testing::Test {
 protected:
  // Message boxes opened without a caption of their own show this title, and several cases compare
  // against it.
  void SetUp() override { Application::Instance().SetTitle("KESTAL ERP"); }
  void TearDown() override {
    // The order matters: the events run after the forms are freed, so whatever the freeing queued
    // is done before the next case starts.
    Application::Instance().FreeAllForms();
    Application::ProcessMessages();
  }
  static Application& App() { return Application::Instance(); }
};

TEST_F(FormTest, ListWindowsAreFoundByNameAndKeptWhenClosedEntryWindowsAreFreed) {
  Form& main = App().CreateForm<Form>("frmTavromel", FormKind::kMain);
  Form& vendors = App().CreateForm<Form>("frmVendors", FormKind::kList);
  vendors.Show();
  // The look-up ignores case, and returns the window itself rather than a copy or a new one.
  EXPECT_EQ(App().FindForm("FRMVENDORS"), &vendors);

  vendors.Close();
  // Running the events first gives a deferred release its chance to happen, so the checks below
  // prove that the closed list window was really kept.
  Application::ProcessMessages();
  EXPECT_FALSE(vendors.isVisible());
  ASSERT_EQ(App().FindForm("frmVendors"), &vendors) << "a closed list window is reused";

  // Entry windows: several at once, numbered, each freed when it closes.
  Form& first = App().CreateForm<Form>("frmAPInvoice", FormKind::kEntry);
  // The first invoice window still holds the plain name, so this one gets the suffix _1. The names
  // stay different even though both were asked for alike.
  Form& second = App().CreateForm<Form>("frmAPInvoice", FormKind::kEntry);
  EXPECT_EQ(first.Name(), "frmAPInvoice");
  EXPECT_EQ(second.Name(), "frmAPInvoice_1");
  // Forms() keeps the order of creation: main is 0, vendors 1, the first invoice 2 and the second
  // 3. The closed vendors window still counts.
  ASSERT_EQ(App().Forms().size(), 4u);
  EXPECT_EQ(App().Forms()[0], &main);
  EXPECT_EQ(App().Forms()[3], &second);

  // A QPointer turns null when its object is destroyed, so the test can ask about the window later
  // without touching freed memory. From ProcessMessages on, the reference `first` must not be
  // used.
  QPointer<Form> watched(&first);
  first.Show();
  first.Close();
  EXPECT_FALSE(watched.isNull()) << "freed only once pending events ran";
  EXPECT_EQ(App().FindForm("frmAPInvoice"), nullptr) << "a released window is not found while it waits";
  Application::ProcessMessages();
  EXPECT_TRUE(watched.isNull());
  EXPECT_EQ(App().FindForm("frmAPInvoice"), nullptr);
  // frmAPInvoice_1 is still open here and does not stop the plain name from being given out again;
  // only a window with exactly that name would.
  EXPECT_EQ(App().UniqueFormName("frmAPInvoice"), "frmAPInvoice");
}

TEST_F(FormTest, ReleaseAllExceptKeepsTheNamedWindows) {
  App().CreateForm<Form>("frmTavromel", FormKind::kMain);
  App().CreateForm<Form>("frmCalendar", FormKind::kDialog);
  App().CreateForm<Form>("frmJVs", FormKind::kList);
  App().CreateForm<Form>("frmJV", FormKind::kEntry);
  // The names are matched without regard to case, so FRMCALENDAR keeps frmCalendar. List windows
  // go as well, although closing one merely hides it: of the four windows two stay, in their order
  // of creation.
  App().ReleaseAllExcept({"frmTavromel", "FRMCALENDAR"});
  Application::ProcessMessages();
  ASSERT_EQ(App().Forms().size(), 2u);
  EXPECT_EQ(App().Forms()[0]->Name(), "frmTavromel");
  EXPECT_EQ(App().Forms()[1]->Name(), "frmCalendar");
}

TEST_F(FormTest, TheCloseQueryAndTheCloseActionCanKeepAWindowOpen) {
  Form& entry = App().CreateForm<Form>("frmJV", FormKind::kEntry);
  // This handler runs only after the close query has allowed the closing, so a refused query never
  // asks the user anything.
  entry.OnClose.Add([](CloseAction& action) {
    switch (MessageBox("Do you want to save changes?", MessageIcon::kWarning, MessageButtons::kYesNoCancel)) {
      case mrCancel:
        action = CloseAction::kNone;
        break;
      // Yes and No leave the action as it came in, which for an entry window means that it is
      // freed. The last Close below shows this with No.
      default:
        break;
    }
  });
  bool allowed = false;
  // `allowed` is captured by reference, so setting it to true later changes the answer of the
  // handler already added.
  entry.OnCloseQuery.Add([&](bool& can_close) { can_close = allowed; });
  entry.Show();

  entry.Close();
  EXPECT_TRUE(entry.isVisible()) << "the query refused";

  allowed = true;
  ModalScript script;
  // The answers are used up in the order they were queued: Cancel goes to the first Close below
  // and No to the second.
  script.Answer(mrCancel).Answer(mrNo);
  entry.Close();
  EXPECT_TRUE(entry.isVisible()) << "Cancel keeps the window";
  // The watch is set before the Close that frees the window, as `entry` dangles once the events
  // have run.
  QPointer<Form> watched(&entry);
  entry.Close();
  Application::ProcessMessages();
  EXPECT_TRUE(watched.isNull());
  ASSERT_EQ(script.Shown().size(), 2u);
  EXPECT_EQ(script.Shown()[0].caption, "KESTAL ERP");
  EXPECT_EQ(script.Shown()[0].icon, MessageIcon::kWarning);
  // The comparison covers the order of the buttons as well as which ones there are.
  EXPECT_EQ(script.Shown()[0].buttons, (std::vector<ModalResult>{mrYes, mrNo, mrCancel}));
}

// A dialog with the usual OK and Cancel buttons; OK runs a check first.
struct CheckedDialog {
  // The click handler captures `this`, so the struct must stay at its address for as long as OK
  // can be clicked; a copy would leave the handler changing the original. The cases keep it as a
  // local through their showings. The buttons belong to the form, so nothing is deleted here.
  explicit CheckedDialog(Form& form) : form(form) {
    ok = new Button("OK", &form);
    // A click closes the form with this result only when OnClick returns normally. If the handler
    // throws, the form stays open and its result stays mrNone.
    ok->SetModalResult(mrOk);
    ok->SetDefaultButton(true);
    cancel = new Button("Cancel", &form);
    cancel->SetModalResult(mrCancel);
    // This ties the button to the form's Escape key. A form without such a button ignores Escape.
    cancel->SetCancelButton(form);
    form.ContentLayout()->addWidget(ok);
    form.ContentLayout()->addWidget(cancel);
    ok->OnClick = [this] {
      // Counted before the check, so a refused attempt counts too: one failed click and one good
      // one make 2.
      ++checks;
      if (name_missing) DatabaseError("Company Name must be entered");
    };
  }
  Form& form;
  Button* ok;
  Button* cancel;
  // Starts as true so that the first click on OK fails until a case clears it.
  bool name_missing = true;
  int checks = 0;
};

TEST_F(FormTest, AModalDialogClosesWithTheResultOfItsButtonUnlessItsHandlerFails) {
  Form& form = App().CreateForm<Form>("frmCompanyDatabase", FormKind::kDialog);
  form.SetCaption("Add New Company");
  CheckedDialog dialog(form);

  ModalScript script;
  // The responder runs while ShowModal is waiting, so it can click buttons as a user would. Its
  // first click opens a message box inside the showing, and click() returns only when that box has
  // been answered.
  script.Respond([&](QDialog&) {
    dialog.ok->click();  // the check fails: its message, and the dialog stays
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.GetModalResult(), mrNone);
    dialog.name_missing = false;
    dialog.ok->click();
    // mrNone adds no result of the responder's own, so the mrOk that ShowModal returns can come
    // only from the second click.
    return mrNone;
  });
  // Queued second because the form itself takes the first entry. The error box opens while the
  // form is still showing and takes this one, and it must be queued before ShowModal or the box
  // would find no answer.
  script.Answer(mrOk);  // the message of the failed check
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_EQ(dialog.checks, 2);
  // The form's own showing is recorded as well as the box, so index 0 is the dialog and index 1
  // the error message.
  ASSERT_EQ(script.Shown().size(), 2u);
  EXPECT_EQ(script.Shown()[0].dialog_class, "platform::Form");
  EXPECT_EQ(script.Shown()[0].caption, "Add New Company");
  EXPECT_EQ(script.Shown()[1].text, "Company Name must be entered");
  EXPECT_EQ(script.Shown()[1].icon, MessageIcon::kError);
  EXPECT_EQ(script.Shown()[1].caption, "KESTAL ERP");
}

TEST_F(FormTest, EscapeAndTheCloseBoxCancelAModalDialog) {
  Form& form = App().CreateForm<Form>("frmCalendar", FormKind::kDialog);
  CheckedDialog dialog(form);
  ModalScript script;
  script.Respond([&](QDialog& shown) {
    QTest::keyClick(&shown, Qt::Key_Escape);
    return mrNone;
  });
  EXPECT_EQ(form.ShowModal(), mrCancel);
  // Had Escape gone through OK, its handler would have run and counted.
  EXPECT_EQ(dialog.checks, 0);

  // The same form is shown a second time: a dialog that closes is kept unless a close handler asks
  // for it to be freed. The script also goes on, with a new responder for the new showing.
  script.Respond([&](QDialog& shown) {
    shown.close();
    return mrNone;
  });
  EXPECT_EQ(form.ShowModal(), mrCancel);

  // Without a cancel button Escape does nothing.
  Form& plain = App().CreateForm<Form>("frmPlain", FormKind::kDialog);
  script.Respond([&](QDialog& shown) {
    QTest::keyClick(&shown, Qt::Key_Escape);
    EXPECT_TRUE(shown.isVisible());
    // Escape left the window open, so the responder has to end the showing itself. Getting mrAbort
    // back also shows that Escape set no result before it.
    return mrAbort;
  });
  EXPECT_EQ(plain.ShowModal(), mrAbort);
}

TEST_F(FormTest, AModalEntryWindowThatFreesItselfIsReleasedAfterTheShowing) {
  Form& form = App().CreateForm<Form>("frmBackup", FormKind::kDialog);
  // By default a closed dialog is kept, so the release checked below comes from this handler
  // alone.
  form.OnClose.Add([](CloseAction& action) { action = CloseAction::kFree; });
  QPointer<Form> watched(&form);
  ModalScript script;
  script.Answer(mrOk);
  EXPECT_EQ(form.ShowModal(), mrOk);
  // The release waits for the next run of pending events, so a caller may read the form right
  // after ShowModal, but not after ProcessMessages.
  EXPECT_EQ(form.GetModalResult(), mrOk) << "still there for the caller to read";
  Application::ProcessMessages();
  EXPECT_TRUE(watched.isNull());
}

TEST_F(FormTest, KeyPreviewSeesKeysFirstAndEnterMovesToTheNextControl) {
  Form& form = App().CreateForm<Form>("frmJV", FormKind::kEntry);
  // Qt's focus chain follows the order in which the children are created, so Enter goes from first
  // to second and then to memo. Creating them in another order would change the checks below.
  auto* first = new Edit(&form);
  auto* second = new Edit(&form);
  auto* memo = new Memo(&form);
  for (QWidget* control : std::initializer_list<QWidget*>{first, second, memo})
    form.ContentLayout()->addWidget(control);
  form.SetKeyPreview(true);
  form.SetEnterMovesFocus(true);
  std::vector<int> seen;
  // With key preview on, the form's handler gets each key before the focused control. It may
  // swallow the key by setting `handled`, as for F9, or replace its text, as for y.
  form.OnKeyDown.Add([&](KeyEvent& key) {
    seen.push_back(key.key);
    if (key.key == Qt::Key_F9) key.handled = true;
    if (key.text == QStringLiteral("y")) key.text = QStringLiteral("Y");
  });
  form.Show();
  // A widget has the focus only inside the active window, so the window is activated before
  // setFocus; otherwise hasFocus() would be false.
  QApplication::setActiveWindow(&form);
  first->setFocus();
  ASSERT_TRUE(first->hasFocus());

  QTest::keyClicks(first, "ay");
  // The a passes through unchanged and the y is replaced by Y on its way to the control, which
  // gives aY.
  EXPECT_EQ(first->Text(), "aY");
  QTest::keyClick(first, Qt::Key_F9);
  QTest::keyClick(first, Qt::Key_Return);
  EXPECT_TRUE(second->hasFocus());
  QTest::keyClick(second, Qt::Key_Return);
  EXPECT_TRUE(memo->hasFocus());
  QTest::keyClicks(memo, "a");
  // A memo needs Enter for its own line breaks, so the focus stays although the form moves it on
  // Enter. The keys a, Return and b leave two lines of text.
  QTest::keyClick(memo, Qt::Key_Return);
  QTest::keyClicks(memo, "b");
  EXPECT_TRUE(memo->hasFocus()) << "Enter stays in a memo";
  EXPECT_EQ(memo->Text(), "a\nb");
  EXPECT_EQ(seen.front(), Qt::Key_A);
  // Marking F9 as handled keeps it from the control, not from the handler, which still recorded
  // it.
  EXPECT_NE(std::find(seen.begin(), seen.end(), Qt::Key_F9), seen.end());
}

// Enter clicks the default button, from the main keyboard and from the keypad alike; held with
// Shift or Ctrl it clicks it from neither.
TEST_F(FormTest, EnterClicksTheDefaultButtonAlikeFromTheKeypadAndTheMainKeyboard) {
  Form& form = App().CreateForm<Form>("frmContact", FormKind::kEntry);
  auto* edit = new Edit(&form);
  auto* ok = new Button("OK", &form);
  ok->SetDefaultButton(true);
  form.ContentLayout()->addWidget(edit);
  form.ContentLayout()->addWidget(ok);
  int clicks = 0;
  // Counts the signal of the Qt button itself, so a click counts however the key came to cause it.
  QObject::connect(ok, &QPushButton::clicked, [&clicks] { ++clicks; });
  form.Show();
  QApplication::setActiveWindow(&form);
  edit->setFocus();
  ASSERT_TRUE(edit->hasFocus());

  // Three ways of holding and two keyboards make six key presses. The two made with nothing held
  // must click once each, the other four not at all.
  const struct {
    const char* what;
    Qt::KeyboardModifiers held;
    bool clicks;
  } holds[] = {{"alone", Qt::NoModifier, true},
               {"with Shift", Qt::ShiftModifier, false},
               {"with Ctrl", Qt::ControlModifier, false}};
  const struct {
    const char* what;
    Qt::Key key;
    // Qt reports keypad keys with KeypadModifier set, so code that tests for no modifiers at all
    // would take a plain keypad Enter for a held one.
    Qt::KeyboardModifiers mark;
  } keyboards[] = {{"Return", Qt::Key_Return, Qt::NoModifier}, {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier}};
  for (const auto& hold : holds) {
    for (const auto& keyboard : keyboards) {
      SCOPED_TRACE(std::string(keyboard.what) + " " + hold.what);
      // The counter starts again for each pass, so a click too many in one pass cannot make up for
      // a missing one in the next.
      clicks = 0;
      QTest::keyClick(edit, keyboard.key, hold.held | keyboard.mark);
      EXPECT_EQ(clicks, hold.clicks ? 1 : 0);
    }
  }
}

TEST_F(FormTest, TheMainWindowHasAFixedBorderAndAMenuBarAboveItsContents) {
  Form& main = App().CreateForm<Form>("frmTavromel", FormKind::kMain);
  main.SetCaption("KESTAL ERP XI");
  QMenuBar* bar = main.MenuBar();
  // The bar is made once: asking again returns the same one, so menus added through either call
  // end up together. The tool bar check below asks the same of ToolBar().
  EXPECT_EQ(main.MenuBar(), bar);
  ASSERT_NE(main.Frame(), nullptr);
  EXPECT_EQ(main.Frame()->menuBar(), bar);
  EXPECT_EQ(main.StatusBar(), main.Frame()->statusBar());
  EXPECT_EQ(main.ToolBar(), main.ToolBar());
  EXPECT_FALSE(main.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(main.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(main.Caption(), "KESTAL ERP XI");
  // The client size counts the whole widget inside the system's border, menu bar included, so
  // size() gives back exactly 594 by 95.
  main.SetClientSize(QSize(594, 95));
  main.Show();
  EXPECT_EQ(main.size(), QSize(594, 95));
  EXPECT_EQ(main.minimumSize(), main.maximumSize()) << "the user cannot size it";
  // With equal minimum and maximum sizes a plain resize would be held at 594, so setting the
  // client size has to move both limits along with the window.
  main.SetClientSize(QSize(600, 95));
  EXPECT_EQ(main.size(), QSize(600, 95)) << "the program can";
}

TEST_F(FormTest, EveryHandlerOfAnEventRunsInTheOrderItWasAdded) {
  // A base window and the window built on it both handle showing and closing.
  Form& list = App().CreateForm<Form>("frmAccounts", FormKind::kList);
  std::vector<std::string> events;
  list.OnShow.Add([&] { events.push_back("base show"); });
  list.OnShow.Add([&] { events.push_back("window show"); });
  // This handler leaves can_close alone. The handlers share one answer, so the refusal of the
  // second is enough to keep the window open.
  list.OnCloseQuery.Add([&](bool&) { events.push_back("base query"); });
  list.OnCloseQuery.Add([&](bool& can_close) {
    events.push_back("window query");
    can_close = false;
  });
  list.Show();
  list.Close();
  EXPECT_TRUE(list.isVisible());
  EXPECT_EQ(events, (std::vector<std::string>{"base show", "window show", "base query", "window query"}));
}

TEST_F(FormTest, OnlyMainAndListWindowsHaveAMainWindowFrame) {
  struct Case {
    FormKind kind;
    bool framed;
  };
  for (Case c : {Case{FormKind::kMain, true}, Case{FormKind::kList, true}, Case{FormKind::kEntry, false},
                 Case{FormKind::kDialog, false}}) {
    Form& form = App().CreateForm<Form>("frmFramed", c.kind);
    EXPECT_EQ(form.Frame() != nullptr, c.framed);
    if (c.framed) {
      EXPECT_FALSE(form.Frame()->isWindow()) << "the frame is part of the window, not a window of its own";
      // Created without a parent on purpose: adding it to the content layout makes it a child of
      // the frame's central widget, which then owns it.
      auto* label = new QWidget;
      form.ContentLayout()->addWidget(label);
      EXPECT_EQ(label->parentWidget(), form.Frame()->centralWidget());
      form.StatusBar()->showMessage(QStringLiteral("Ready"));
      EXPECT_EQ(form.StatusBar()->currentMessage(), QStringLiteral("Ready"));
      EXPECT_EQ(form.ToolBar()->parentWidget(), form.Frame());
    } else {
      // Asking a frameless window for these bars is an error of the caller, reported by an
      // exception rather than a null pointer.
      EXPECT_THROW(form.ToolBar(), std::logic_error);
      EXPECT_THROW(form.StatusBar(), std::logic_error);
    }
    // Freed on each pass, so the next kind starts with no other window open and frmFramed as a
    // free name.
    App().FreeAllForms();
  }
}

TEST_F(FormTest, TheFirstShowingSizesTheWindowAndTheRememberedSizeComesBack) {
  Form& list = App().CreateForm<Form>("frmJVs", FormKind::kList);
  std::vector<std::string> events;
  // Runs before the OnShow handlers, and for the first showing only.
  list.OnFirstShow.Add([&] {
    events.push_back("first");
    list.SetClientSize(QSize(400, 300));
    list.RememberClientSize();
  });
  list.OnShow.Add([&] { events.push_back("show"); });
  list.Show();
  list.Close();
  list.Show();
  // Runs the OnShow handlers on a window that is already visible. With the two calls of Show that
  // makes three "show" entries after the single "first".
  list.RunOnShow();
  EXPECT_EQ(events, (std::vector<std::string>{"first", "show", "show", "show"}));
  // Setting a size does not remember it: 600 by 500 is dropped, and restoring brings back the 400
  // by 300 stored in the first showing.
  list.SetClientSize(QSize(600, 500));
  list.RestoreClientSize();
  EXPECT_EQ(list.ClientSize(), QSize(400, 300));
}

// Windows of every kind and placing, on the screen the test gave this child (args: its width and
// height): each shows whole on the work area, frame and all, from its first showing. Answers the
// number of windows that do not, each named on the error output.
KESTAL_CHILD(windows_on_a_screen) {
  return ui_testing::WithOwnApplication([] {
    const QRect area = Application::WorkArea();
    struct Case {
      const char* what;
      FormKind kind;
      FormPosition position;
      QSize first_size;  // given by the first showing
      bool moved_past_the_right = false;
      // Says whether the size is set before the window shows, while its show handlers run, or
      // after it is on the screen. Each moment has to end with the whole frame on the work area.
      enum When { kFirstShow, kShow, kLater } when = kFirstShow;  // it takes that size
    } const cases[] = {
        {"a list as wide as the screen", FormKind::kList, FormPosition::kDesigned, QSize(area.width(), 400)},
        {"a list 1019 wide", FormKind::kList, FormPosition::kDesigned, QSize(1019, 500)},
        {"a centred dialog that grows", FormKind::kDialog, FormPosition::kScreenCenter, QSize(700, 500)},
        {"a list larger than the screen", FormKind::kList, FormPosition::kDesigned,
         QSize(area.width() + 300, area.height() + 200)},
        {"an entry window placed past the right edge", FormKind::kEntry, FormPosition::kDesigned, QSize(600, 400),
         true},
        {"a window in the top-right corner", FormKind::kList, FormPosition::kScreenTopRight, QSize(500, 200)},
        {"a list that sizes itself as it shows", FormKind::kList, FormPosition::kDesigned, QSize(area.width(), 300),
         false, Case::kShow},
        {"a list that grows once shown", FormKind::kList, FormPosition::kDesigned, QSize(area.width() - 20, 300), false,
         Case::kLater},
    };
    int failures = 0;
    for (const Case& c : cases) {
      Form& window = Application::Instance().CreateForm<Form>("frmPlaced", c.kind);
      window.SetPosition(c.position);
      // Leaves room for about 100 pixels. On a work area ending at x = 1919 the left edge goes to
      // 1819, so a window 600 wide would reach 2418 unless it is moved back.
      if (c.moved_past_the_right) window.move(area.right() - 100, area.top() + 50);
      if (c.when == Case::kFirstShow) window.OnFirstShow.Add([&] { window.SetClientSize(c.first_size); });
      // Lets the show handler set the size once only, should showing run it again.
      bool sized = false;
      window.OnShow.Add([&] {
        if (c.when == Case::kShow && !sized) window.SetClientSize(c.first_size);
        sized = true;
      });
      window.Show();
      // The frame around the window is measured below, so the events of the showing have to run
      // first.
      QApplication::processEvents();
      if (c.when == Case::kLater) {
        window.SetClientSize(c.first_size);
        QApplication::processEvents();
      }
      const QRect frame = window.frameGeometry();
      // The second condition makes sure that the platform really draws a border. Without one the
      // first would test only the client area and prove nothing about the frame.
      bool whole = area.contains(frame) && frame.width() > window.width();
      // Placed by nobody but the first showing's size, a window stands in the middle.
      if (c.position != FormPosition::kScreenTopRight && !c.moved_past_the_right && c.when != Case::kLater &&
          frame.width() < area.width() && frame.height() < area.height()) {
        // One pixel of difference is allowed for rounding. On a work area 1920 wide the centre is
        // 959; a frame 701 wide leaves 1219 pixels over and may start at 609 or 610, which puts
        // its centre at 959 or 960.
        whole = whole && std::abs(frame.center().x() - area.center().x()) <= 1 &&
                std::abs(frame.center().y() - area.center().y()) <= 1;
      }
      if (c.position == FormPosition::kScreenTopRight) whole = whole && frame.right() == area.right();
      if (!whole) {
        ++failures;
        std::fprintf(stderr, "%s: frame %s on a work area %s\n", c.what, ui_testing::RectText(frame).c_str(),
                     ui_testing::RectText(area).c_str());
      }
      // Release only marks the window to go; running the events destroys it, so the next pass
      // finds the name frmPlaced free and no older window on the screen.
      window.Release();
      Application::ProcessMessages();
    }
    return failures;
  });
}

// The placing rule holds on the screens users have: small, square and wide.
TEST_F(FormTest, EveryWindowShowsWholeOnTheScreenFromItsFirstShowing) {
  for (const QSize screen : {QSize(800, 600), QSize(1280, 1024), QSize(1920, 1080)}) {
    SCOPED_TRACE(std::to_string(screen.width()) + "x" + std::to_string(screen.height()));
    // Has to be in place before RunChild, as the child takes its screen from it. It ends with the
    // pass, so each child gets one size only.
    ui_testing::OffscreenScreenForChildren on(screen.width(), screen.height());
    EXPECT_EQ(::testing_support::RunChild("windows_on_a_screen"), 0);
  }
}

// A fixed window told in its first showing to be smaller than its contents need keeps what they
// need: nothing of them lies under the buttons below or past the window's edge.
TEST_F(FormTest, AFixedWindowIsNeverSmallerThanItsContentsNeed) {
  Form& dialog = App().CreateForm<Form>("frmPicker", FormKind::kDialog);
  auto* grid = new QWidget(&dialog);
  // A fixed size makes the need certain: 400 by 300 for the grid alone, against the 200 by 100
  // asked for in the first showing.
  grid->setFixedSize(400, 300);
  auto* ok = new Button("OK", &dialog);
  dialog.ContentLayout()->addWidget(grid);
  dialog.ContentLayout()->addWidget(ok);
  dialog.OnFirstShow.Add([&] { dialog.SetClientSize(QSize(200, 100)); });
  dialog.Show();
  QApplication::processEvents();
  // This is a lower bound, since the layout may add margins and spacing to the two heights.
  EXPECT_GE(dialog.height(), 300 + ok->height());
  EXPECT_GE(ok->y(), grid->y() + grid->height()) << "the button lies over the contents";
  EXPECT_LE(ok->y() + ok->height(), dialog.height());
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "and the size stays fixed";
}

TEST_F(FormTest, MessageBoxesOfEveryButtonSetAreAnsweredByTheScript) {
  struct Case {
    MessageButtons buttons;
    std::vector<ModalResult> expected;
    ModalResult answer;
  };
  const Case cases[] = {
      {MessageButtons::kOk, {mrOk}, mrOk},
      {MessageButtons::kOkCancel, {mrOk, mrCancel}, mrCancel},
      {MessageButtons::kYesNo, {mrYes, mrNo}, mrYes},
      {MessageButtons::kYesNoCancel, {mrYes, mrNo, mrCancel}, mrNo},
      {MessageButtons::kCancelRetry, {mrCancel, mrRetry}, mrRetry},
  };
  for (const Case& c : cases) {
    // A new script for each case, so the box of this case is at index 0 of what it has shown.
    ModalScript script;
    script.Answer(c.answer);
    EXPECT_EQ(MessageBox("Unable to lock JVs table...", MessageIcon::kError, c.buttons), c.answer);
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].buttons, c.expected);
    // When the caller names no default, the first button in the list is it. For the cancel and
    // retry set that is Cancel.
    EXPECT_EQ(script.Shown()[0].default_button, c.expected.front());
  }

  ModalScript script;
  // The mrYes is meant for the second box below, which has no such button. The first box answers
  // mrOk even though its default is Cancel, so the script does not simply take the default.
  script.Answer(mrOk).Answer(mrYes);
  EXPECT_EQ(MessageBox("GL Period is not within expected range \ras defined by \"Your Company\".",
                       MessageIcon::kWarning, MessageButtons::kOkCancel, {"Warning", mrCancel}),
            mrOk);
  EXPECT_EQ(script.Shown()[0].caption, "Warning");
  EXPECT_EQ(script.Shown()[0].default_button, mrCancel);
  EXPECT_THROW(MessageBox("Unpost this JV?", MessageIcon::kConfirmation, MessageButtons::kOkCancel), NoScriptedAnswer)
      << "Yes is no button of an OK/Cancel box";
}

// A box taken by a responder is the one the user sees: each button answers its key.
TEST_F(FormTest, TheButtonsOfAMessageBoxAnswerTheirKeys) {
  struct Case {
    MessageButtons buttons;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    ModalResult answer;
  };
  const Case cases[] = {
      {MessageButtons::kCancelRetry, Qt::Key_R, Qt::AltModifier, mrRetry},
      {MessageButtons::kCancelRetry, Qt::Key_Escape, Qt::NoModifier, mrCancel},
      {MessageButtons::kYesNo, Qt::Key_N, Qt::AltModifier, mrNo},
      {MessageButtons::kYesNo, Qt::Key_Y, Qt::AltModifier, mrYes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key));
    ModalScript script;
    script.Respond([&](QDialog& box) {
      // Access keys work only in the active window, so the box is activated and waited for before
      // the key is sent.
      box.activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
      // The key goes to the box and not to a button, so the box has to find the right button
      // itself.
      QTest::keyClick(&box, c.key, c.modifiers);
      // A button's access key clicks it the way a mouse does, after a moment.
      EXPECT_TRUE(QTest::qWaitFor([&] { return !box.isVisible(); }, 2000));
      // Leaves the result to the button that the key clicked.
      return mrNone;
    });
    EXPECT_EQ(MessageBox("Unable to lock JVs table...", MessageIcon::kError, c.buttons), c.answer);
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, "Unable to lock JVs table...");
  }
}

TEST_F(FormTest, HandlersShowFailuresAndEndSilentlyOnAbort) {
  ModalScript script;
  EXPECT_FALSE(RunHandler([] { Abort(); }));
  EXPECT_TRUE(script.Shown().empty());
  // Queued only now, so the abort above ran with no answer waiting for it.
  script.Answer(mrOk);
  EXPECT_FALSE(RunHandler([] { DatabaseError("GL Account has been suspended"); }));
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].text, "GL Account has been suspended");
  // True means that the handler ran to its end; a shown failure and a silent abort both give
  // false.
  EXPECT_TRUE(RunHandler([] {}));
}

// A control whose paint code fails once, as owner-drawn code may.
class FailingPaint : public QWidget {
 public:
  using QWidget::QWidget;
  bool fail = false;

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    // The flag is cleared before the error is raised, so painting again after the message closes
    // does not fail a second time.
    if (std::exchange(fail, false)) DatabaseError("GL Account has been suspended");
  }
};

TEST_F(FormTest, AnErrorRaisedWhileAWindowPaintsIsShownAfterThePaint) {
  Form& form = App().CreateForm<Form>("frmJV", FormKind::kEntry);
  auto* control = new FailingPaint(&form);
  form.ContentLayout()->addWidget(control);
  form.resize(300, 200);
  ui_testing::ShowActive(form);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ModalScript script;
  // Starts as true, so the check at the end passes only if the responder ran and found the
  // painting finished.
  bool box_inside_paint = true;
  script.Respond([&](QDialog&) {
    box_inside_paint = control->testAttribute(Qt::WA_WState_InPaintEvent) || control->paintingActive();
    return mrOk;
  });
  // Set only once the window is exposed, so that the failure happens in the repaint below and not
  // in the painting of the first showing.
  control->fail = true;
  // repaint() paints before it returns, while update() would only queue it. The error therefore
  // arises inside this call, and its message must wait until the control has finished painting.
  control->repaint();
  Application::ProcessMessages();
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].text, "GL Account has been suspended");
  EXPECT_FALSE(box_inside_paint);

  // A window shown afterwards reaches the screen painted.
  Form& next = App().CreateForm<Form>("frmNext", FormKind::kEntry);
  next.setAutoFillBackground(true);
  QPalette palette = next.palette();
  palette.setColor(QPalette::Window, Qt::darkCyan);
  next.setPalette(palette);
  next.resize(200, 100);
  ui_testing::ShowActive(next);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
  Application::ProcessMessages();
  // Taken from the screen and not by rendering the widget, since rendering would paint it anew and
  // hide a window that never reached the screen.
  QImage shown = next.screen()->grabWindow(next.winId()).toImage();
  ASSERT_FALSE(shown.isNull());
  EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::darkCyan));
}

TEST_F(FormTest, TheHourglassLastsWhileTheOutermostGuardLives) {
  {
    HourglassCursor outer;
    { HourglassCursor inner; }
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace platform

// The window registry and its opener: windows made by their registered kind, opened behind their
// command's access check, reached through the faces their registration recorded.
#include "app/kit/registry/window_registry.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/kit/core/command_table.h"
#include "app/kit/registry/kit_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal.h"

namespace kestal {
namespace {

using kit_testing::KitTest;
using kit_testing::MessageOf;

// The tests lean on two of these fields: `flag` is the name that turns up in the context's log of
// access questions, and `form` ties the command to the window registered under that name.
Command MakeCommand(std::string menu_path, std::string caption, std::string flag, std::string form) {
  Command command;
  command.menu_path = std::move(menu_path);
  command.caption = std::move(caption);
  command.access_flag = std::move(flag);
  command.form = std::move(form);
  return command;
}

// Registration alone makes no window: the maker runs at the first Window call for its form name,
// and a name without a registration ends in an error that quotes the name asked for.
TEST_F(KitTest, TheRegistryMakesRegisteredWindowsAndKnowsTheOthersAreMissing) {
  WindowRegistry windows;
  EXPECT_FALSE(windows.Has("frmGLAccounts"));
  EXPECT_EQ(MessageOf([&] { windows.Window("frmGLAccounts", *context_); }),
            "No window is registered as 'frmGLAccounts'");

  // Set by the maker, so that the test can compare addresses and show that the context given to
  // Window is the one the maker receives.
  ApplicationContext* seen = nullptr;
  windows.Add("frmGLAccounts", WindowKind::kList, [&seen](ApplicationContext& context) -> platform::Form& {
    seen = &context;
    return platform::Application::Instance().CreateForm<platform::Form>("frmGLAccounts", platform::FormKind::kList);
  });
  EXPECT_TRUE(windows.Has("frmGLAccounts"));
  EXPECT_FALSE(windows.Has("frmJVs"));
  // Asked for in capitals on purpose: the lookup ignores letter case, while the window keeps the
  // name it was created with.
  platform::Form& made = windows.Window("FRMGLACCOUNTS", *context_);
  EXPECT_EQ(made.Name(), "frmGLAccounts");
  EXPECT_EQ(seen, context_.get());
  EXPECT_EQ(&windows.Window("frmGLAccounts", *context_), &made) << "a list is found again";
  // The application owns the forms, so `windows` going out of scope does not free them.
  platform::Application::Instance().FreeAllForms();
}

TEST_F(KitTest, ModalCommandsShowTheirDialogAndReportSelectionsAreMadeOnce) {
  CommandTable table;
  table.Add(MakeCommand("&File|Ge&neral", "&Pack/Repair", "PackRepair", "frmPack"));
  table.Add(MakeCommand("&File|&GL", "&Reports", "GLReports", "frmGLReports"));
  WindowRegistry windows;
  // OpenWindow is given nothing but the context, so the registry and the commands are reached
  // through it. Both are locals here and have to outlive the openings below.
  context_->windows = &windows;
  context_->commands = &table;
  // Counted by both makers: one dialog and one report selection make 2 at the end, although the
  // report selection is opened twice.
  int made = 0;
  platform::Application& application = platform::Application::Instance();
  windows.Add("frmPack", WindowKind::kDialog, [&](ApplicationContext&) -> platform::Form& {
    ++made;
    return application.CreateForm<platform::Form>("frmPack", platform::FormKind::kDialog);
  });
  windows.Add("frmGLReports", WindowKind::kReportSelection, [&](ApplicationContext&) -> platform::Form& {
    ++made;
    return application.CreateForm<platform::Form>("frmGLReports", platform::FormKind::kList);
  });
  {
    // The dialog is shown modally, so its answer has to be scripted before OpenWindow is called.
    // The report selection further down is not modal and needs no script.
    platform::ModalScript script;
    script.Answer(platform::mrOk);
    platform::Form* pack = OpenWindow(*context_, "frmPack");
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].dialog_class, "platform::Form");
    // The closed dialog can still be read at this point, because its release waits for the pending
    // events.
    EXPECT_EQ(pack->GetModalResult(), platform::mrOk);
  }
  // Carries out the release of the closed dialog; the search by name that follows depends on it.
  platform::Application::ProcessMessages();
  EXPECT_EQ(application.FindForm("frmPack"), nullptr) << "a modal command's dialog is freed when it closes";
  platform::Form* reports = OpenWindow(*context_, "frmGLReports");
  ASSERT_NE(reports, nullptr);
  EXPECT_TRUE(reports->isVisible());
  // Closing only hides a report selection, so the next opening answers the same address and `made`
  // stays at 2.
  reports->Close();
  EXPECT_EQ(OpenWindow(*context_, "frmGLReports"), reports);
  EXPECT_EQ(made, 2);
  // One question for the dialog and one for each opening of the report selection: finding an
  // existing window again does not skip the access check.
  EXPECT_EQ(context_->log.access_asked, (std::vector<std::string>{"PackRepair", "GLReports", "GLReports"}));
  application.FreeAllForms();
}

// A dialog that keeps the arguments it was opened with.
class ArgumentsDialog : public platform::Form, public TakesArguments {
 public:
  ArgumentsDialog() : platform::Form("frmArguments", platform::FormKind::kDialog) {}
  // Stores the value in the dialog, since the test reads it after OpenWindow has returned.
  void TakeArguments(const WindowArguments& arguments) override { taken = arguments.Get("Key"); }
  platform::Variant taken;
};

// Covers both ways a window's faces become known: from the class its maker answers, and, for a
// maker answering a mere form, from a look at the window itself.
TEST_F(KitTest, TheOpenerReachesAWindowThroughTheFacesItsRegistrationRecorded) {
  WindowRegistry windows;
  context_->windows = &windows;
  platform::Application& application = platform::Application::Instance();
  ArgumentsDialog* made = nullptr;
  // The maker answers ArgumentsDialog& rather than Form&, so WindowFaces::Of finds TakesArguments
  // at compile time and the opener can hand over the arguments without a cast.
  windows.Add("frmArguments", WindowKind::kDialog, [&](ApplicationContext&) -> ArgumentsDialog& {
    made = &application.CreateForm<ArgumentsDialog>();
    return *made;
  });
  {
    platform::ModalScript script;
    script.Answer(platform::mrOk);
    OpenWindow(*context_, "frmArguments", {{"Key", 7}});
  }
  // Released, and still readable until pending events run.
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->taken.AsInteger(), 7);
  // Registered as a mere form, a window is no entry window and no picker to the opener.
  windows.Add("frmEntry", WindowKind::kEntry, [&](ApplicationContext&) -> platform::Form& {
    // The kind says entry, but the window is a plain Form: the look at it finds no EntryOpening,
    // `entry` stays null, and MakeEntryWindow refuses it by name.
    return application.CreateForm<platform::Form>("frmEntry", platform::FormKind::kDialog);
  });
  windows.Add("frmSearch", WindowKind::kPicker, [&](ApplicationContext&) -> platform::Form& {
    return application.CreateForm<platform::Form>("frmSearch", platform::FormKind::kDialog);
  });
  EXPECT_EQ(MessageOf([&] { MakeEntryWindow(*context_, "frmEntry"); }),
            "the window registered as 'frmEntry' is no entry window");
  platform::Variant key = 1;
  EXPECT_EQ(MessageOf([&] { Pick(*context_, "frmSearch", key); }), "the window registered as 'frmSearch' is no picker");
  application.FreeAllForms();
}

TEST(WindowRegistry, PackKeepsReportSelectionsAndPickers) {
  WindowRegistry windows;
  // Throws if it is ever called, which proves that KindOf and KeptByPack answer from the
  // registrations without making a window.
  auto never = [](ApplicationContext&) -> platform::Form& { throw std::logic_error("not made here"); };
  windows.Add("frmGLAccounts", WindowKind::kList, never);
  windows.Add("frmGLAccountSearch", WindowKind::kPicker, never);
  windows.Add("frmGLAccount", WindowKind::kEntry, never);
  windows.Add("frmGLReports", WindowKind::kReportSelection, never);
  // A second registration replaces the first, kind included.
  windows.Add("frmGLAccount", WindowKind::kDialog, never);
  EXPECT_EQ(windows.KindOf("frmGLAccount"), WindowKind::kDialog);
  // The names come in the order of registration; the list and the form that is now a dialog are
  // left out.
  EXPECT_EQ(windows.KeptByPack(), (std::vector<std::string>{"frmGLAccountSearch", "frmGLReports"}));
}

}  // namespace
}  // namespace kestal

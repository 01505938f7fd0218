// The checks every posting dialog must pass, over a scratch company: a test fixture makes its
// dialog and reads its documents' posted flags, and runs these against them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/documents/posting_dialog.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"

namespace kestal::kit_testing {

// A table another copy holds while the dialog runs, the prompt the dialog must ask for it, and
// the tables the dialog took before it (which Cancel must give back).
struct HeldTable {
  const char* table;
  const char* prompt;
  std::vector<const char*> taken_before;
};

// Offers `dialog` and presses its OK, as the user does, and OK on what the run tells: answers
// the closing message the run showed (empty when it showed another number of modals).
inline platform::ShownModal PostWithOk(PostingDialog& dialog) {
  platform::ModalScript script;
  script.Respond([&dialog](QDialog&) {
    dialog.Run();
    return dialog.GetModalResult();
  });
  script.Answer(platform::mrOk);
  EXPECT_EQ(OfferPosting(dialog), platform::mrOk);
  EXPECT_EQ(script.Shown().size(), 2u);
  return script.Shown().size() == 2 ? script.Shown()[1] : platform::ShownModal{};
}

class PostingDialogTest : public WindowTest {
 protected:
  // A new dialog over the fixture's company.
  virtual PostingDialog& NewDialog() = 0;
  // A new dialog of `setup` over a poster of class P on the fixture's company.
  template <class P>
  PostingDialog& MakeDialog(const PostingSetup& setup) {
    return platform::Application::Instance().CreateForm<PostingDialog>(*context_, setup,
                                                                       std::make_unique<P>(*database_));
  }
  // The posted flag of each of the fixture's documents, in key order.
  virtual std::vector<std::string> PostedFlags() = 0;

  // For each held table in turn: its prompt is asked again on Retry and until Cancel, which shows
  // the refusal naming the table (not its file's path) and closes the dialog; what the dialog
  // took before it is given back, and nothing is posted. `control`, when named, is the numbering
  // table the dialog opens exclusively before any lock: another copy holding it keeps it open
  // rather than locked, and it is given back after each run.
  void ExpectHeldTablesAskedUntilCancel(const std::vector<HeldTable>& held, std::string_view control = {}) {
    const std::vector<std::string> flags_before = PostedFlags();
    for (const HeldTable& c : held) {
      SCOPED_TRACE(c.table);
      PostingDialog& dialog = NewDialog();
      auto holder = Table(c.table);
      const bool is_control = c.table == control;
      if (is_control) holder->SetExclusive(true);
      holder->Open();
      if (!is_control) holder->LockTable();
      platform::ModalScript script;
      script.Answer(platform::mrRetry).Answer(platform::mrCancel).Answer(platform::mrOk);
      EXPECT_FALSE(platform::RunHandler([&] { dialog.Run(); }));
      if (!is_control) holder->UnlockTable();
      holder->Close();
      ASSERT_EQ(script.Shown().size(), 3u);
      EXPECT_EQ(script.Shown()[0].text, c.prompt);
      EXPECT_EQ(script.Shown()[1].text, c.prompt);
      EXPECT_NE(script.Shown()[2].text.find(std::string("'") + c.table + "'"), std::string::npos)
          << script.Shown()[2].text;
      EXPECT_EQ(script.Shown()[2].text.find(CompanyFolder()), std::string::npos) << script.Shown()[2].text;
      EXPECT_EQ(dialog.GetModalResult(), platform::mrCancel) << "Cancel closes the dialog";
      for (const char* table : c.taken_before) {
        auto other = OpenTable(table);
        EXPECT_NO_THROW(other->LockTable()) << table << " was given back";
        other->UnlockTable();
      }
      if (!control.empty()) {
        auto control_table = Table(control);
        control_table->SetExclusive(true);
        EXPECT_NO_THROW(control_table->Open()) << control << " was given back";
        control_table->Close();
      }
      EXPECT_EQ(PostedFlags(), flags_before);
      dialog.Release();
      platform::Application::ProcessMessages();
    }
  }

  // The dialog that `register_dialog` adds opens by its form name as a dialog with its caption,
  // is drawn offscreen into `screenshot`, and Cancel posts nothing.
  void ExpectOpensByFormNameOffscreen(const std::function<void(WindowRegistry&)>& register_dialog,
                                      std::string_view form, std::string_view caption, const QString& screenshot) {
    WindowRegistry registry;
    register_dialog(registry);
    EXPECT_EQ(registry.KindOf(form), WindowKind::kDialog);
    context_->windows = &registry;
    const std::vector<std::string> flags_before = PostedFlags();
    platform::ModalScript script;
    script.Respond([&](QDialog& shown) {
      QApplication::processEvents();
      const QImage image = shown.grab().toImage();
      EXPECT_TRUE(image.save(screenshot));
      return platform::mrCancel;
    });
    EXPECT_NE(OpenWindow(*context_, form), nullptr);
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].caption, caption);
    EXPECT_GT(QFileInfo(screenshot).size(), 1000);
    EXPECT_EQ(PostedFlags(), flags_before) << "Cancel posts nothing";
    context_->windows = nullptr;  // the registry goes with this call
  }
};

}  // namespace kestal::kit_testing

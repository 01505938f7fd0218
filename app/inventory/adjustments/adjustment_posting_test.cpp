// The adjustment posting dialog offscreen, with scripted answers, over a scratch company: its
// count, the guard against the adjustment window, the two lock prompts in their order, the closing
// message naming the adjustment it could not post, and its registration by form name.
#include <gtest/gtest.h>

#include <QProgressBar>
#include <memory>
#include <string>
#include <vector>

#include "app/inventory/adjustment_poster.h"
#include "app/inventory/adjustments/adjustment_list.h"
#include "app/kit/documents/posting_dialog_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal {
namespace {

using platform::ModalScript;
using platform::mrOk;
using platform::Variant;

class AdjustmentPostingDialogTest : public kit_testing::PostingDialogTest {
 protected:
  // Adjustments 1 to 3 of warehouse 1, one line each; the line of 2 names an item that is gone.
  AdjustmentPostingDialogTest() {
    AddRow("Item", {{"ItemID", Variant(10000)}});
    for (int32_t id = 1; id <= 3; ++id) {
      AddRow("IAdjust", {{"AdjustmentID", Variant(id)},
                         {"AdjDescription", Variant("Count " + std::to_string(id))},
                         {"WarehouseID", Variant(1)},
                         {"GLYear", Variant(2026)},
                         {"GLPeriod", Variant(3)},
                         {"Posted", Variant(false)}});
      AddRow("IAdjDet", {{"AdjustmentID", Variant(id)},
                         {"Seq", Variant(1)},
                         {"ItemID", Variant(id == 2 ? 99 : 10000)},
                         {"Quantity", Variant(-2.0)}});
    }
  }

  PostingDialog& Dialog() { return MakeDialog<AdjustmentPoster>(kAdjustmentPosting); }
  PostingDialog& NewDialog() override { return Dialog(); }
  std::vector<std::string> PostedFlags() override {
    std::vector<std::string> flags;
    for (const auto& row : Rows("IAdjust", {"Posted"})) flags.push_back(row.at("Posted"));
    return flags;
  }
};

TEST_F(AdjustmentPostingDialogTest, PostsTheCountedAdjustmentsAndNamesTheOneItRefused) {
  PostingDialog& dialog = Dialog();
  EXPECT_EQ(dialog.Caption(), "Post Inventory Adjustments");
  EXPECT_EQ(dialog.CountText(), "3 adjustment(s) to be posted");
  const platform::ShownModal told = kit_testing::PostWithOk(dialog);
  EXPECT_EQ(told.text, "2 adjustment(s) posted.\radjustment(s) 2 'Count 2' not posted: Line 1: Item no longer exists");
  EXPECT_EQ(dialog.findChild<QProgressBar*>()->value(), 3) << "stepped once per adjustment";
  EXPECT_EQ(PostedFlags(), (std::vector<std::string>{"True", "False", "True"}));
  EXPECT_EQ(RowCount("IHist"), 2);
  const auto stock = Rows("IBalance", {"ItemID", "WarehouseID", "QtyOnHand"});
  ASSERT_EQ(stock.size(), 1u);
  EXPECT_EQ(stock[0].at("QtyOnHand"), "-4") << "both posted lines, below zero";
}

TEST_F(AdjustmentPostingDialogTest, RefusesWhileTheAdjustmentWindowIsOpen) {
  PostingDialog& dialog = Dialog();
  platform::Form& entry =
      platform::Application::Instance().CreateForm<platform::Form>("frmInvAdjustment", platform::FormKind::kEntry);
  ModalScript script;
  script.Answer(mrOk);
  EXPECT_FALSE(platform::RunHandler([&] { dialog.Run(); }));
  EXPECT_EQ(script.Shown().at(0).text, "A conflicting program is running...\rPlease close 'Inventory Adjustment' form");
  EXPECT_EQ(PostedFlags(), (std::vector<std::string>{"False", "False", "False"}));
  entry.Release();
}

// Another copy holds one of the tables: its prompt is asked until Cancel, the table locked before
// it is given back, and nothing is posted.
TEST_F(AdjustmentPostingDialogTest, EachLockIsAskedForInItsOrderAndCancelGivesBackTheFirst) {
  ExpectHeldTablesAskedUntilCancel({
      {"IAdjust", "Unable to lock Adjustments table... this table is being updated by another job.", {}},
      {"IBalance", "Unable to lock Item Balance table... this table is being updated by another job.", {"IAdjust"}},
  });
}

TEST_F(AdjustmentPostingDialogTest, OpensByItsFormNameAndIsDrawnOffscreen) {
  ExpectOpensByFormNameOffscreen(
      [](WindowRegistry& windows) { RegisterPostingDialog<AdjustmentPoster>(windows, kAdjustmentPosting); },
      "frmInvAdjustmentsPost", "Post Inventory Adjustments", "inventory_adjustment_posting.png");
}

}  // namespace
}  // namespace kestal

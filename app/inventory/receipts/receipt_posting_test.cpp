// The receipt posting dialog offscreen, with scripted answers, over a scratch company: its count,
// the guard against the receipt window, the three lock prompts in their order, the closing
// message naming the receipts it could not post, and its registration by form name.
#include <gtest/gtest.h>

#include <QProgressBar>
#include <memory>
#include <string>
#include <vector>

#include "app/inventory/receipt_poster.h"
#include "app/inventory/receipts/receipts_list.h"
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

class ReceiptPostingDialogTest : public kit_testing::PostingDialogTest {
 protected:
  // Receipts 1001 to 1003, one line each, of three orders of one vendor; the line of 1002 names
  // a vendor item that is gone.
  ReceiptPostingDialogTest() {
    AddRow("Item", {{"ItemID", Variant(10000)}, {"WgtAvgCost", Variant(0.0)}});
    AddRow("Vendor", {{"VendorID", Variant(1)}});
    AddRow("VendItem", {{"VItemID", Variant(1)}, {"ItemID", Variant(10000)}, {"QtyPerVItem", Variant(1.0)}});
    for (int32_t id = 1; id <= 3; ++id) {
      AddRow("POrder", {{"OrderID", Variant(id)}, {"OrderStatus", Variant(2)}, {"VendorID", Variant(1)}});
      AddRow("POrdDet", {{"OrderID", Variant(id)},
                         {"Seq", Variant(1)},
                         {"QtyOrdered", Variant(10.0)},
                         {"QtyReceived", Variant(0.0)},
                         {"VItemID", Variant(id == 2 ? 99 : 1)}});
      AddRow("IReceipt", {{"ReceiptID", Variant(id)},
                          {"ReceiptNo", Variant(std::to_string(1000 + id))},
                          {"OrderID", Variant(id)},
                          {"PurchaseOrderNo", Variant(std::to_string(10000 + id))},
                          {"VendorID", Variant(1)},
                          {"WarehouseID", Variant(1)},
                          {"GLYear", Variant(2026)},
                          {"GLPeriod", Variant(3)},
                          {"Posted", Variant(false)}});
      AddRow("IRecDet", {{"ReceiptID", Variant(id)},
                         {"Seq", Variant(1)},
                         {"OrderID", Variant(id)},
                         {"QtyReceived", Variant(4.0)},
                         {"UnitCost", Variant(2.5)}});
    }
  }

  PostingDialog& Dialog() { return MakeDialog<ReceiptPoster>(kReceiptPosting); }
  PostingDialog& NewDialog() override { return Dialog(); }
  std::vector<std::string> PostedFlags() override {
    std::vector<std::string> flags;
    for (const auto& row : Rows("IReceipt", {"Posted"})) flags.push_back(row.at("Posted"));
    return flags;
  }
};

TEST_F(ReceiptPostingDialogTest, PostsTheCountedReceiptsAndNamesTheOneItRefused) {
  PostingDialog& dialog = Dialog();
  EXPECT_EQ(dialog.Caption(), "Post Inventory Receipts");
  EXPECT_EQ(dialog.CountText(), "3 receipt(s) to be posted");
  const platform::ShownModal told = kit_testing::PostWithOk(dialog);
  EXPECT_EQ(told.text, "2 receipt(s) posted.\rreceipt(s) 1002 not posted: Line 1: Vendor item no longer exists");
  EXPECT_EQ(told.icon, platform::MessageIcon::kWarning);
  EXPECT_EQ(dialog.findChild<QProgressBar*>()->value(), 3) << "stepped once per receipt";
  EXPECT_EQ(PostedFlags(), (std::vector<std::string>{"True", "False", "True"}));
  EXPECT_EQ(RowCount("IHist"), 2);
}

TEST_F(ReceiptPostingDialogTest, RefusesWhileTheReceiptWindowIsOpen) {
  PostingDialog& dialog = Dialog();
  platform::Form& entry =
      platform::Application::Instance().CreateForm<platform::Form>("frmInvReceipt", platform::FormKind::kEntry);
  ModalScript script;
  script.Answer(mrOk);
  EXPECT_FALSE(platform::RunHandler([&] { dialog.Run(); }));
  EXPECT_EQ(script.Shown().at(0).text, "A conflicting program is running...\rPlease close 'Inventory Receipt' form");
  EXPECT_EQ(PostedFlags(), (std::vector<std::string>{"False", "False", "False"}));
  entry.Release();
}

// Another copy holds one of the tables: its prompt is asked until Cancel, the tables locked
// before it are given back, and nothing is posted.
TEST_F(ReceiptPostingDialogTest, EachLockIsAskedForInItsOrderAndCancelGivesBackTheOthers) {
  ExpectHeldTablesAskedUntilCancel({
      {"IReceipt", "Unable to lock Receipts table... this table is being updated by another job.", {}},
      {"IBalance", "Unable to lock Item Balance table... this table is being updated by another job.", {"IReceipt"}},
      {"Item", "Unable to lock Item table... this table is being updated by another job.", {"IReceipt", "IBalance"}},
  });
}

TEST_F(ReceiptPostingDialogTest, OpensByItsFormNameAndIsDrawnOffscreen) {
  ExpectOpensByFormNameOffscreen(
      [](WindowRegistry& windows) { RegisterPostingDialog<ReceiptPoster>(windows, kReceiptPosting); },
      "frmInvReceiptsPost", "Post Inventory Receipts", "inventory_receipt_posting.png");
}

}  // namespace
}  // namespace kestal

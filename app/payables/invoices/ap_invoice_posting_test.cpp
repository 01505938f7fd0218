// The AP invoice posting dialog offscreen, with scripted answers, over a scratch company: its
// count, the guard against any AP invoice window, the prompts of `JVCtl`, `APInv` and `VBalance`
// in their order, the closing message naming the invoice it refused, voucher numbers drawn from
// the `JVCtl` it holds, and its registration by form name.
#include <gtest/gtest.h>

#include <QProgressBar>
#include <string>
#include <vector>

#include "app/kit/documents/posting_dialog_test_support.h"
#include "app/payables/ap_invoice_poster.h"
#include "app/payables/ap_posting_test_support.h"
#include "app/payables/invoices/ap_invoices_list.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal.h"

namespace kestal {
namespace {

using platform::ModalScript;
using platform::mrOk;

class APInvoicePostingDialogTest : public kit_testing::PostingDialogTest {
 protected:
  // Invoices I1 to I3 of vendor 1, at 1.25; I2 has no line.
  APInvoicePostingDialogTest() {
    ap_testing::APWorld world;
    world.accounts = {1100, 2100, 4900};
    world.currencies = {{1, 5, 4, 2100, 4900}};
    for (int32_t id = 1; id <= 3; ++id) {
      ap_testing::TestInvoice invoice;
      invoice.invoice_id = id;
      invoice.vendor_id = 1;
      invoice.currency_id = 1;
      invoice.amount = ap_testing::MoneyOf(100 * id);
      if (id != 2) invoice.lines = {{1, 1100, ap_testing::MoneyOf(100 * id)}};
      world.invoices.push_back(invoice);
    }
    ap_testing::WriteWorld(*database_, world);
  }

  PostingDialog& Dialog() { return MakeDialog<APInvoicePoster>(kAPInvoicePosting); }
  PostingDialog& NewDialog() override { return Dialog(); }
  std::vector<std::string> PostedFlags() override {
    std::vector<std::string> flags;
    for (const auto& row : Rows("APInv", {"Posted"})) flags.push_back(row.at("Posted"));
    return flags;
  }
};

TEST_F(APInvoicePostingDialogTest, PostsTheCountedInvoicesAndNamesTheOneItRefused) {
  // The list of invoices is open: it is no invoice window.
  platform::Form& list =
      platform::Application::Instance().CreateForm<platform::Form>("frmAPInvoices", platform::FormKind::kList);
  PostingDialog& dialog = Dialog();
  EXPECT_EQ(dialog.Caption(), "Post AP Invoices");
  EXPECT_EQ(dialog.CountText(), "3 invoice(s) to be posted");
  const platform::ShownModal told = kit_testing::PostWithOk(dialog);
  EXPECT_EQ(told.text, "2 invoice(s) posted.\rinvoice(s) I2 not posted: The invoice has no lines");
  EXPECT_EQ(told.icon, platform::MessageIcon::kWarning);
  EXPECT_EQ(dialog.findChild<QProgressBar*>()->value(), 3) << "stepped once per invoice";
  EXPECT_EQ(PostedFlags(), (std::vector<std::string>{"True", "False", "True"}));
  // The numbers came from the JVCtl the dialog held exclusively all along.
  const auto vouchers = ap_testing::ReadVouchers(*database_);
  ASSERT_EQ(vouchers.size(), 2u);
  EXPECT_EQ(vouchers.begin()->second.number, 1001);
  EXPECT_EQ(vouchers.rbegin()->second.number, 1002);
  EXPECT_EQ(Rows("JVCtl", {"NextJVNumber"}).at(0).at("NextJVNumber"), "1003");
  EXPECT_EQ(ap_testing::ReadBalances(*database_).at(1), ap_testing::MoneyOf(400));
  list.Release();
}

// The window made while the first was open has a numbered name; it blocks the run as well.
TEST_F(APInvoicePostingDialogTest, RefusesWhileAnyAPInvoiceWindowIsOpen) {
  PostingDialog& dialog = Dialog();
  platform::Form& first =
      platform::Application::Instance().CreateForm<platform::Form>("frmAPInvoice", platform::FormKind::kEntry);
  platform::Form& second =
      platform::Application::Instance().CreateForm<platform::Form>("frmAPInvoice", platform::FormKind::kEntry);
  ASSERT_EQ(second.Name(), "frmAPInvoice_1");
  first.Release();
  platform::Application::ProcessMessages();
  ModalScript script;
  script.Answer(mrOk);
  EXPECT_FALSE(platform::RunHandler([&] { dialog.Run(); }));
  EXPECT_EQ(script.Shown().at(0).text, "A conflicting program is running...\rPlease close 'AP Invoice' form");
  EXPECT_EQ(PostedFlags(), (std::vector<std::string>{"False", "False", "False"}));
  second.Release();
}

// Another copy holds one of the tables: its prompt is asked until Cancel, what was taken before
// it is given back, and nothing is posted.
TEST_F(APInvoicePostingDialogTest, EachTableIsAskedForInItsOrderAndCancelGivesBackTheOthers) {
  ExpectHeldTablesAskedUntilCancel(
      {
          {"JVCtl", "Unable to open JV Control table exclusively.", {}},
          {"APInv", "Unable to lock Invoices table... this table is being updated by another job.", {}},
          {"VBalance", "Unable to lock Vendor Balance table... this table is being updated by another job.", {"APInv"}},
      },
      "JVCtl");
}

TEST_F(APInvoicePostingDialogTest, OpensByItsFormNameAndIsDrawnOffscreen) {
  ExpectOpensByFormNameOffscreen(
      [](WindowRegistry& windows) { RegisterPostingDialog<APInvoicePoster>(windows, kAPInvoicePosting); },
      "frmAPInvoicesPost", "Post AP Invoices", "ap_invoice_posting.png");
}

}  // namespace
}  // namespace kestal

// The AP invoice posting dialog offscreen, with scripted answers, over a scratch company: its
// count, the guard against any AP invoice window, the prompts of `JVCtl`, `APInv` and `VBalance`
// in their order, the closing message naming the invoice it refused, voucher numbers drawn from
// the `JVCtl` it holds, and its registration by form name.
#include "app/payables/invoices/ap_invoice_posting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QProgressBar>
#include <string>
#include <vector>

#include "app/kit/kit_test_support.h"
#include "app/kit/window_registry.h"
#include "app/payables/ap_posting_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal.h"

namespace kestal {
namespace {

using platform::ModalScript;
using platform::mrCancel;
using platform::mrOk;
using platform::mrRetry;

class APInvoicePostingDialogTest : public kit_testing::WindowTest {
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
      invoice.amount = ap_testing::Money(100 * id);
      if (id != 2) invoice.lines = {{1, 1100, ap_testing::Money(100 * id)}};
      world.invoices.push_back(invoice);
    }
    ap_testing::WriteWorld(*database_, world);
  }

  APInvoicePostingDialog& Dialog() {
    return platform::Application::Instance().CreateForm<APInvoicePostingDialog>(*context_);
  }
  std::vector<std::string> PostedFlags() {
    std::vector<std::string> flags;
    for (const auto& row : Rows("APInv", {"Posted"})) flags.push_back(row.at("Posted"));
    return flags;
  }
};

TEST_F(APInvoicePostingDialogTest, PostsTheCountedInvoicesAndNamesTheOneItRefused) {
  // The list of invoices is open: it is no invoice window.
  platform::Form& list =
      platform::Application::Instance().CreateForm<platform::Form>("frmAPInvoices", platform::FormKind::kList);
  APInvoicePostingDialog& dialog = Dialog();
  EXPECT_EQ(dialog.Caption(), "Post AP Invoices");
  EXPECT_EQ(dialog.CountText(), "3 invoice(s) to be posted");
  ModalScript script;
  script.Respond([&](QDialog&) {
    dialog.Run();
    return dialog.GetModalResult();
  });
  script.Answer(mrOk);
  EXPECT_EQ(OfferPosting(dialog), mrOk);
  ASSERT_EQ(script.Shown().size(), 2u);
  EXPECT_EQ(script.Shown()[1].text, "2 invoice(s) posted.\rinvoice(s) I2 not posted: The invoice has no lines");
  EXPECT_EQ(script.Shown()[1].icon, platform::MessageIcon::kWarning);
  EXPECT_EQ(dialog.findChild<QProgressBar*>()->value(), 3) << "stepped once per invoice";
  EXPECT_EQ(PostedFlags(), (std::vector<std::string>{"True", "False", "True"}));
  // The numbers came from the JVCtl the dialog held exclusively all along.
  const auto vouchers = ap_testing::ReadVouchers(*database_);
  ASSERT_EQ(vouchers.size(), 2u);
  EXPECT_EQ(vouchers.begin()->second.number, 1001);
  EXPECT_EQ(vouchers.rbegin()->second.number, 1002);
  EXPECT_EQ(Rows("JVCtl", {"NextJVNumber"}).at(0).at("NextJVNumber"), "1003");
  EXPECT_EQ(ap_testing::ReadBalances(*database_).at(1), ap_testing::Money(400));
  list.Release();
}

// The window made while the first was open has a numbered name; it blocks the run as well.
TEST_F(APInvoicePostingDialogTest, RefusesWhileAnyAPInvoiceWindowIsOpen) {
  APInvoicePostingDialog& dialog = Dialog();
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
  struct Case {
    const char* table;
    const char* prompt;
    std::vector<const char*> locked_before;
  } cases[] = {
      {"JVCtl", "Unable to open JV Control table exclusively.", {}},
      {"APInv", "Unable to lock Invoices table... this table is being updated by another job.", {}},
      {"VBalance", "Unable to lock Vendor Balance table... this table is being updated by another job.", {"APInv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    APInvoicePostingDialog& dialog = Dialog();
    auto holder = Table(c.table);
    const bool control = std::string(c.table) == "JVCtl";
    if (control) holder->SetExclusive(true);
    holder->Open();
    if (!control) holder->LockTable();
    ModalScript script;
    script.Answer(mrRetry).Answer(mrCancel).Answer(mrOk);
    EXPECT_FALSE(platform::RunHandler([&] { dialog.Run(); }));
    if (!control) holder->UnlockTable();
    holder->Close();
    ASSERT_EQ(script.Shown().size(), 3u);
    EXPECT_EQ(script.Shown()[0].text, c.prompt);
    EXPECT_EQ(script.Shown()[1].text, c.prompt);
    for (const char* table : c.locked_before) {
      auto other = OpenTable(table);
      EXPECT_NO_THROW(other->LockTable()) << table << " was given back";
      other->UnlockTable();
    }
    auto control_table = Table("JVCtl");
    control_table->SetExclusive(true);
    EXPECT_NO_THROW(control_table->Open()) << "JVCtl was given back";
    control_table->Close();
    EXPECT_EQ(PostedFlags(), (std::vector<std::string>{"False", "False", "False"}));
    dialog.Release();
    platform::Application::ProcessMessages();
  }
}

TEST_F(APInvoicePostingDialogTest, OpensByItsFormNameAndIsDrawnOffscreen) {
  WindowRegistry registry;
  RegisterAPInvoicePostingDialog(registry);
  EXPECT_EQ(registry.KindOf("frmAPInvoicesPost"), WindowKind::kDialog);
  context_->windows = &registry;
  ModalScript script;
  script.Respond([&](QDialog& shown) {
    QApplication::processEvents();
    const QImage image = shown.grab().toImage();
    EXPECT_TRUE(image.save("ap_invoice_posting.png"));
    return mrCancel;
  });
  EXPECT_NE(OpenWindow(*context_, "frmAPInvoicesPost"), nullptr);
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].caption, "Post AP Invoices");
  EXPECT_GT(QFileInfo("ap_invoice_posting.png").size(), 1000);
  EXPECT_EQ(PostedFlags(), (std::vector<std::string>{"False", "False", "False"})) << "Cancel posts nothing";
}

}  // namespace
}  // namespace kestal

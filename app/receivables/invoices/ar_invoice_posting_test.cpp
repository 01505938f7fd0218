// The invoice posting dialog offscreen, with scripted answers, over a scratch company: its count
// of printed invoices, the closing message naming the invoice it refused by number, the guard
// against any invoice window, the prompts of `JVCtl`, `ARInv`, `CBalance` and `IBalance` in their
// order, and its registration by form name.
#include "app/receivables/invoices/ar_invoice_posting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kit/documents/posting_dialog_test_support.h"
#include "app/receivables/ar_invoice_poster.h"
#include "app/receivables/ar_invoice_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal.h"

namespace kestal::invoice_posting_dialog_test {
namespace {

using platform::ModalScript;
using platform::mrOk;
namespace t = ar_invoice_testing;

class ARInvoicePostingDialogTest : public kit_testing::PostingDialogTest {
 protected:
  // Invoices 20001 to 20004 of one customer; 20002 is off by a cent, 20004 not printed.
  ARInvoicePostingDialogTest() {
    // One item and one customer serve all four invoices, so they differ only in the cent and the
    // printed flag set in the loop.
    t::SalesWorld world;
    world.items = {{1, t::kAverageType, t::Money(30), 0}};
    world.customers = {{1, 3}};
    for (int32_t id = 1; id <= 4; ++id) {
      t::TestInvoice invoice;
      invoice.invoice_id = id;
      invoice.customer_id = 1;
      invoice.currency_id = 3;
      invoice.lines = {{1, 2, 1, t::Money(50), "G"}};
      // Stores 105.01 where the lines and taxes count to 105.00, which is what the poster must
      // refuse.
      invoice.amount_error = id == 2 ? t::Money(0.01) : 0;
      invoice.printed = id != 4;
      world.invoices.push_back(invoice);
    }
    t::WriteWorld(*database_, world);
  }

  // The base class makes its dialogs and reads the results through these two overrides, so its
  // shared checks run on invoices.
  PostingDialog& NewDialog() override { return MakeDialog<ARInvoicePoster>(kARInvoicePosting); }
  std::vector<std::string> PostedFlags() override {
    // The flags come without their invoice numbers, so the tests compare them by position, 20001
    // first.
    std::vector<std::string> flags;
    for (const auto& row : Rows("ARInv", {"Posted"})) flags.push_back(row.at("Posted"));
    return flags;
  }
};

TEST_F(ARInvoicePostingDialogTest, PostsThePrintedInvoicesAndNamesTheOneItRefusedByNumber) {
  PostingDialog& dialog = NewDialog();
  EXPECT_EQ(dialog.Caption(), "Post AR Invoices");
  // Three of the four are printed. 20002 is among them, as its wrong amount is found only in
  // posting.
  EXPECT_EQ(dialog.CountText(), "3 printed invoice(s) to be posted");
  const platform::ShownModal told = kit_testing::PostWithOk(dialog);
  // The refused invoice stands between the two posted ones, so its failure neither stops the run
  // nor undoes 20001.
  EXPECT_EQ(told.text,
            "2 invoice(s) posted.\rinvoice(s) 20002 not posted: Stored amount 105.01 differs from "
            "105.00 counted from its lines and taxes");
  // The second flag is the refused invoice, the fourth the one not printed.
  EXPECT_EQ(PostedFlags(), (std::vector<std::string>{"True", "False", "True", "False"}));
}

TEST_F(ARInvoicePostingDialogTest, RefusesWhileAnyInvoiceWindowIsOpen) {
  // The guard must find a window under the plain form name and also one with a number added to it.
  // The message gives the caption in both cases.
  for (const char* name : {"frmARInvoice", "frmARInvoice_1"}) {
    SCOPED_TRACE(name);
    PostingDialog& dialog = NewDialog();
    platform::Form& entry =
        platform::Application::Instance().CreateForm<platform::Form>(name, platform::FormKind::kEntry);
    ModalScript script;
    // The answer is set before the run, which would otherwise meet the message without one.
    script.Answer(mrOk);
    EXPECT_FALSE(platform::RunHandler([&] { dialog.Run(); }));
    EXPECT_EQ(script.Shown().at(0).text, "A conflicting program is running...\rPlease close 'AR Invoice' form");
    // The refusal comes before any posting, so even the invoices without an error stay unposted.
    EXPECT_EQ(PostedFlags(), (std::vector<std::string>{"False", "False", "False", "False"}));
    // Both forms must be gone before the next pass: with "frmARInvoice" still open, the second
    // name would be refused because of the first.
    entry.Release();
    dialog.Release();
    platform::Application::ProcessMessages();
  }
}

TEST_F(ARInvoicePostingDialogTest, EachTableIsAskedForInItsOrderAndCancelGivesBackTheOthers) {
  // Each row gives the table held elsewhere, the prompt it brings and the tables taken before it,
  // which a cancel must give back. With `IBalance` held, these are `ARInv` and `CBalance`. The
  // rows follow the order of locking, so a change of that order in the poster shows up here.
  ExpectHeldTablesAskedUntilCancel(
      {
          {"JVCtl", "Unable to open JV Control table exclusively.", {}},
          {"ARInv", "Unable to lock Invoices table... this table is being updated by another job.", {}},
          {"CBalance",
           "Unable to lock Customer Balance table... this table is being updated by another job.",
           {"ARInv"}},
          {"IBalance",
           "Unable to lock Item Balance table... this table is being updated by another job.",
           {"ARInv", "CBalance"}},
      },
      "JVCtl");
}

TEST_F(ARInvoicePostingDialogTest, OpensByItsFormNameAndIsDrawnOffscreen) {
  // Opens the dialog through its registration, so the form name and caption derived from the
  // posting setup are pinned too.
  ExpectOpensByFormNameOffscreen(RegisterARInvoicePosting, "frmARInvoicesPost", "Post AR Invoices",
                                 "ar_invoice_posting.png");
}

}  // namespace
}  // namespace kestal::invoice_posting_dialog_test

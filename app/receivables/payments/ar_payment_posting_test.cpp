// The payment posting dialog offscreen, with scripted answers, over a scratch company: its count,
// the guard against any payment window, the prompts of `JVCtl`, `ARPmt` and `CBalance` in their
// order, the closing message naming the payments it could not post by cheque number, the voucher
// numbers drawn from the `JVCtl` it holds, and its registration by form name.
#include <gtest/gtest.h>

#include <QProgressBar>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/kit/core/company_table.h"
#include "app/kit/documents/posting_dialog_test_support.h"
#include "app/receivables/ar_payment_poster.h"
#include "app/receivables/ar_payment_test_support.h"
#include "app/receivables/payments/ar_payments_list.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal.h"
#include "testing/child_process.h"

namespace kestal {
namespace {

using platform::ModalScript;
using platform::mrCancel;
using platform::mrOk;

class ARPaymentPostingDialogTest : public kit_testing::PostingDialogTest {
 protected:
  // Payments C1 to C3 of one customer, one application each; C2's invoice is gone.
  ARPaymentPostingDialogTest() {
    ar_testing::ReceivablesWorld world;
    world.currencies = {{1, 1.5}};
    world.customers = {{1, 1}};
    world.invoices = {{1, 1, ar_testing::Money(50)}, {3, 1, ar_testing::Money(70)}};
    for (int32_t id = 1; id <= 3; ++id)
      world.payments.push_back({id, 1, 0, ar_testing::Money(40), 3, {{1, id, ar_testing::Money(40)}}});
    ar_testing::WriteWorld(*database_, world);
  }

  PostingDialog& Dialog() { return MakeDialog<ARPaymentPoster>(kARPaymentPosting); }
  PostingDialog& NewDialog() override { return Dialog(); }
  std::vector<std::string> PostedFlags() override {
    std::vector<std::string> flags;
    for (const auto& row : Rows("ARPmt", {"Posted"})) flags.push_back(row.at("Posted"));
    return flags;
  }
};

TEST_F(ARPaymentPostingDialogTest, PostsTheCountedPaymentsAndNamesTheOneItRefusedByChequeNumber) {
  PostingDialog& dialog = Dialog();
  EXPECT_EQ(dialog.Caption(), "Post AR Payments");
  EXPECT_EQ(dialog.CountText(), "3 payment(s) to be posted");
  const platform::ShownModal told = kit_testing::PostWithOk(dialog);
  EXPECT_EQ(told.text, "2 payment(s) posted.\rpayment(s) C2 not posted: Line 1: Invoice no longer exists");
  EXPECT_EQ(told.icon, platform::MessageIcon::kWarning);
  EXPECT_EQ(dialog.findChild<QProgressBar*>()->value(), 3) << "stepped once per payment";
  EXPECT_EQ(PostedFlags(), (std::vector<std::string>{"True", "False", "True"}));
  // The numbers came from the JVCtl the dialog held exclusively all along.
  std::vector<std::string> numbers;
  for (const auto& row : Rows("JV", {"JVNumber"})) numbers.push_back(row.at("JVNumber"));
  EXPECT_EQ(numbers, (std::vector<std::string>{"1001", "1002"}));
  EXPECT_EQ(Rows("JVCtl", {"NextJVNumber"}).at(0).at("NextJVNumber"), "1003");
}

TEST_F(ARPaymentPostingDialogTest, WithNothingToPostItClosesUnseen) {
  auto payments = OpenTable("ARPmt");
  while (!payments->IsEmpty()) payments->Delete();
  PostingDialog& dialog = Dialog();
  EXPECT_EQ(dialog.CountText(), "0 payment(s) to be posted");
  EXPECT_EQ(OfferPosting(dialog), mrCancel);
}

// Holds the record lock of invoice args[1] of the company args[0] (its row in edit, as an invoice
// window of another copy keeps it) until the file args[2] appears; says so by writing args[3].
KESTAL_CHILD(hold_ar_invoice_lock) {
  kit_testing::ProgramCopy copy(args.at(0));
  auto invoices = OpenCompanyTable(copy.database, "ARInv");
  if (!invoices->Locate("ARInvoiceID", platform::Variant(std::stoi(args.at(1))), {})) return 4;
  invoices->Edit();
  std::ofstream(args.at(3)) << "locked";
  while (!std::filesystem::exists(args.at(2))) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  invoices->Cancel();
  return 0;
}

// Another copy holds the invoice C3 pays: C3 stays unposted and is named with its reason beside
// the one refused, so the counts add up; a later run posts it.
TEST_F(ARPaymentPostingDialogTest, APaymentWhoseInvoiceAnotherCopyHoldsIsNamedAndLeftForALaterRun) {
  const std::string release = folder() + "/release";
  const std::string locked = folder() + "/locked";
  testing_support::ChildProcess holder("hold_ar_invoice_lock", {CompanyFolder(), "3", release, locked});
  while (!std::filesystem::exists(locked)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  PostingDialog& dialog = Dialog();
  {
    const platform::ShownModal told = kit_testing::PostWithOk(dialog);
    EXPECT_EQ(told.text,
              "1 payment(s) posted.\rpayment(s) C2 not posted: Line 1: Invoice no longer exists\rpayment(s) C3 not "
              "posted: locked by another user");
    EXPECT_EQ(dialog.Outcome().Counted(), 3);
  }
  EXPECT_EQ(PostedFlags(), (std::vector<std::string>{"True", "False", "False"}));
  std::ofstream(release) << "go";
  EXPECT_EQ(holder.Wait(), 0);
  const PostingOutcome later = PostUnposted<ARPaymentPoster>(*database_, kit_testing::NeverAsked);
  EXPECT_EQ(later.posted, 1);
  EXPECT_EQ(PostedFlags(), (std::vector<std::string>{"True", "False", "True"}));
}

// Any instance of the payment window blocks the run, the second one too.
TEST_F(ARPaymentPostingDialogTest, RefusesWhileAPaymentWindowIsOpen) {
  for (const char* name : {"frmARPayment", "frmARPayment_1"}) {
    SCOPED_TRACE(name);
    PostingDialog& dialog = Dialog();
    platform::Form& entry =
        platform::Application::Instance().CreateForm<platform::Form>(name, platform::FormKind::kEntry);
    ModalScript script;
    script.Answer(mrOk);
    EXPECT_FALSE(platform::RunHandler([&] { dialog.Run(); }));
    EXPECT_EQ(script.Shown().at(0).text, "A conflicting program is running...\rPlease close 'AR Payment' form");
    EXPECT_EQ(PostedFlags(), (std::vector<std::string>{"False", "False", "False"}));
    entry.Release();
    dialog.Release();
    platform::Application::ProcessMessages();
  }
}

// Another copy holds one of the tables: its prompt is asked until Cancel, what was taken before
// it is given back, and nothing is posted.
TEST_F(ARPaymentPostingDialogTest, EachTableIsAskedForInItsOrderAndCancelGivesBackTheOthers) {
  ExpectHeldTablesAskedUntilCancel(
      {
          {"JVCtl", "Unable to open JV Control table exclusively.", {}},
          {"ARPmt", "Unable to lock Payments table... this table is being updated by another job.", {}},
          {"CBalance",
           "Unable to lock Customer Balance table... this table is being updated by another job.",
           {"ARPmt"}},
      },
      "JVCtl");
}

TEST_F(ARPaymentPostingDialogTest, OpensByItsFormNameAndIsDrawnOffscreen) {
  ExpectOpensByFormNameOffscreen(
      [](WindowRegistry& windows) { RegisterPostingDialog<ARPaymentPoster>(windows, kARPaymentPosting); },
      "frmARPaymentsPost", "Post AR Payments", "ar_payment_posting.png");
}

}  // namespace
}  // namespace kestal

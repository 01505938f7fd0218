// The cheque batch on a scratch company: what it pays and in what order, the vendors it leaves
// without a cheque, a second run paying nothing twice, the bank it needs, and the control table
// held by another copy reported as the failure it is.
#include "app/payables/ap_cheque_batch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/kit/core/company_table.h"
#include "app/kit/core/company_test_support.h"
#include "app/kit/core/control_record.h"
#include "app/payables/ap_cheque_test_support.h"
#include "testing/child_process.h"

namespace kestal {
namespace {

class ChequeBatchTest : public kit_testing::CompanyTest {
 protected:
  cairn::TCairnDatabase& database() { return *database_; }

  // platform::Currency 1 (banks "Bank 1" and, first by name, "A Bank 1"), currency 2 (no bank of its own
  // but "Bank 2"), currency 3 without a bank; vendors by name: 3 "Alpha", 1 "Bravo", 2 "Charlie"
  // in currency 1, 4 "Delta" in currency 2.
  void SetUp() override {
    cheque_testing::ChequeWorld world;
    world.currencies = {{1, 1, 1, cheque_testing::kPayables, cheque_testing::kExchange},
                        {2, 1, 1, cheque_testing::kPayables, cheque_testing::kExchange}};
    world.vendors = {{1, 1, "Bravo"}, {2, 1, "Charlie"}, {3, 1, "Alpha"}, {4, 2, "Delta"}};
    const platform::DateTime due = cheque_testing::kChequeDay;
    world.invoices = {
        // Bravo: due on the day, due a day later, and one already paid in full.
        {.invoice_id = 1, .vendor_id = 1, .amount = cheque_testing::MoneyOf(100), .due_date = due},
        {.invoice_id = 2, .vendor_id = 1, .amount = cheque_testing::MoneyOf(50), .due_date = due + 1},
        {.invoice_id = 3,
         .vendor_id = 1,
         .amount = cheque_testing::MoneyOf(70),
         .paid = cheque_testing::MoneyOf(70),
         .due_date = due},
        // Charlie: only a credit of -20.00.
        {.invoice_id = 4, .vendor_id = 2, .amount = -cheque_testing::MoneyOf(20), .due_date = due},
        // Alpha: 100.00 and -100.00 give 0.00; a discount open on the cheque day, one already
        // taken; an unposted invoice.
        {.invoice_id = 5, .vendor_id = 3, .amount = cheque_testing::MoneyOf(100), .due_date = due},
        {.invoice_id = 6, .vendor_id = 3, .amount = -cheque_testing::MoneyOf(100), .due_date = due},
        {.invoice_id = 7,
         .vendor_id = 3,
         .amount = cheque_testing::MoneyOf(40),
         .discount = cheque_testing::MoneyOf(2),
         .discount_date = cheque_testing::kChequeDay,
         .due_date = due},
        {.invoice_id = 8,
         .vendor_id = 3,
         .amount = cheque_testing::MoneyOf(40),
         .discount = cheque_testing::MoneyOf(2),
         .discount_date = cheque_testing::kChequeDay,
         .paid = cheque_testing::MoneyOf(10),
         .discount_taken = true,
         .due_date = due},
        {.invoice_id = 9, .vendor_id = 3, .amount = cheque_testing::MoneyOf(30), .due_date = due, .posted = false},
        // Delta, of the other currency.
        {.invoice_id = 10, .vendor_id = 4, .amount = cheque_testing::MoneyOf(10), .due_date = due},
    };
    cheque_testing::WriteWorld(database(), world);
    AddRow("Bank", {{"BankID", platform::Variant(9)},
                    {"BankName", platform::Variant("A Bank 1")},
                    {"CurrencyID", platform::Variant(1)}});
    AddRow("APChqCtl", {{"NextChequeID", platform::Variant(40)}});
  }
  ChequeBatch Batch() const {
    return {.currency_id = 1,
            .due_date = cheque_testing::kChequeDay,
            .cheque_date = cheque_testing::kChequeDay,
            .period = {2026, 3}};
  }
  int Create(const ChequeBatch& batch) { return CreateChequeBatch(database(), batch, kit_testing::NeverAsked); }
  // Each cheque as "id vendor bank amount: invoice=payment ...".
  std::vector<std::string> Cheques() {
    std::vector<std::string> cheques;
    auto lines = Rows("APInvChq", {"ChequeID", "Seq", "APInvoiceID", "PaymentAmount"});
    for (const auto& cheque :
         Rows("APCheq", {"ChequeID", "VendorID", "BankID", "ChequeAmount", "ChequeNo", "Posted"})) {
      std::string text = cheque.at("ChequeID") + " " + cheque.at("VendorID") + " " + cheque.at("BankID") + " " +
                         cheque.at("ChequeAmount") + ":";
      for (const auto& line : lines) {
        if (line.at("ChequeID") != cheque.at("ChequeID")) continue;
        text += " " + line.at("Seq") + "/" + line.at("APInvoiceID") + "=" + line.at("PaymentAmount");
      }
      cheques.push_back(text + (cheque.at("ChequeNo") == "<null>" && cheque.at("Posted") == "False" ? "" : " ?"));
    }
    return cheques;
  }
};

TEST_F(ChequeBatchTest, PaysWhatIsDueVendorByVendorInNameOrder) {
  EXPECT_EQ(CountChequeBatchInvoices(database(), Batch()), 6);
  EXPECT_EQ(Create(Batch()), 2);
  // Alpha first (key 40): 100.00 − 100.00 + 38.00 (discount open) + 28.00 (discount taken, owing
  // 28.00) = 66.00; Bravo (41) pays 100.00; Charlie's cheque below zero is not written, and its key
  // is not drawn.
  EXPECT_EQ(Cheques(), (std::vector<std::string>{"40 3 9 66: 1/5=100 2/6=-100 3/7=38 4/8=28", "41 1 9 100: 1/1=100"}));
  const auto cheque = Rows("APCheq", {"GLYear", "GLPeriod", "ChequeDate", "Void", "Reconciled"}).at(0);
  EXPECT_EQ(cheque.at("GLYear") + "/" + cheque.at("GLPeriod"), "2026/3");
  EXPECT_EQ(Rows("APChqCtl", {"NextChequeID"}).at(0).at("NextChequeID"), "42");

  // A second run finds every invoice on an unposted cheque: nothing is paid twice.
  EXPECT_EQ(CountChequeBatchInvoices(database(), Batch()), 1) << "only Charlie's credit";
  EXPECT_EQ(Create(Batch()), 0);
  EXPECT_EQ(Cheques().size(), 2u);
}

TEST_F(ChequeBatchTest, OneVendorZeroTotalsAndOtherCurrencies) {
  ChequeBatch alpha = Batch();
  alpha.vendor_id = 3;
  alpha.cheque_date = cheque_testing::kChequeDay + 1;  // the discount has passed
  EXPECT_EQ(Create(alpha), 1);
  EXPECT_EQ(Cheques(), (std::vector<std::string>{"40 3 9 68: 1/5=100 2/6=-100 3/7=40 4/8=28"}));

  ChequeBatch delta_in_currency_1 = Batch();
  delta_in_currency_1.vendor_id = 4;
  EXPECT_EQ(CountChequeBatchInvoices(database(), delta_in_currency_1), 0) << "a vendor of another currency";

  ChequeBatch in_currency_2 = Batch();
  in_currency_2.currency_id = 2;
  EXPECT_EQ(Create(in_currency_2), 1);
  EXPECT_EQ(Cheques().back(), "41 4 2 10: 1/10=10");

  ChequeBatch no_bank = Batch();
  no_bank.currency_id = 3;
  try {
    Create(no_bank);
    ADD_FAILURE() << "a currency without a bank";
  } catch (const ChequeBatchRefusal& refusal) {
    EXPECT_STREQ(refusal.what(), kNoBankForCurrency);
  }
  EXPECT_EQ(Cheques().size(), 2u);
}

// A company whose cheque counter was never written (no control row, or 0) draws keys from 1: a
// cheque keyed 0 would read as one without a key.
TEST_F(ChequeBatchTest, ANeverDrawnCounterStartsKeysAtOne) {
  {
    auto control = OpenCompanyTable(database(), "APChqCtl");
    control->First();
    control->Delete();
  }
  EXPECT_EQ(Create(Batch()), 2);
  EXPECT_EQ(Cheques().at(0).substr(0, 2), "1 ");
  EXPECT_EQ(Cheques().at(1).substr(0, 2), "2 ");
}

// Holds `APChqCtl` exclusively in the company args[0] until the file args[1] exists.
KESTAL_CHILD(cheque_batch_hold_keys) {
  kit_testing::ProgramCopy copy(args.at(0));
  ControlRecord held(copy.database, "APChqCtl");
  std::ofstream(args.at(1) + ".held") << "held";
  while (!std::filesystem::exists(args.at(1))) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return 0;
}

TEST_F(ChequeBatchTest, HeldControlTableIsAFailureNotZeroCheques) {
  const std::string release = CompanyFolder() + ".release";
  testing_support::ChildProcess child("cheque_batch_hold_keys", {CompanyFolder(), release});
  while (!std::filesystem::exists(release + ".held")) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  int asked = 0;
  try {
    CreateChequeBatch(database(), Batch(), [&](const std::string& message) {
      EXPECT_EQ(message, kChequeControlPrompt);
      return ++asked < 2;  // Retry once, then Cancel
    });
    ADD_FAILURE() << "the batch reported success";
  } catch (const ChequeBatchFailed& failure) {
    EXPECT_EQ(failure.created, 0);
  }
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(Cheques().empty());
  std::ofstream(release) << "go";
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace kestal

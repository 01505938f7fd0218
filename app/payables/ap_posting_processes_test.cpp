// AP invoice and cheque posting with real second processes: the posting promises
// (posting_promises_test_support.h) for invoices, each invoice's flag, vendor balance, voucher and
// its lines agreeing, and for cheques, each cheque's flag, its invoices, its vendor's balance and
// its voucher agreeing; and the rows each one's checks rely on, deleted by another copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/kit/core/posting_promises_test_support.h"
#include "app/payables/ap_cheque_poster.h"
#include "app/payables/ap_cheque_test_support.h"
#include "app/payables/ap_invoice_poster.h"
#include "app/payables/ap_posting_test_support.h"

namespace kestal {
namespace {

using ap_testing::APWorld;
using posting_testing::PostingCopiesTest;
using posting_testing::PostingKillTest;
using posting_testing::PostingRandomKillTest;
using posting_testing::PostingRowGoneTest;

class InvoiceDocuments : public posting_testing::PostingDocuments {
 public:
  std::unique_ptr<DocumentPoster> Poster(cairn::TCairnDatabase& database) override {
    return std::make_unique<APInvoicePoster>(database);
  }
  // Every 10th invoice is posted already.
  int Many(int count, uint32_t seed) override {
    world_ = ap_testing::RandomWorld(seed, count);
    return count - count / 10;
  }
  // Two invoices, one converted with an exchange line, one onto a balance that exists.
  int Few() override {
    world_ = APWorld{};
    world_.accounts = {1100, 1200, 2100, 4900};
    world_.currencies = {{1, 5, 4, 2100, 4900}, {2, 1, 1, 2100, 4900}};
    world_.balances[2] = ap_testing::MoneyOf(50);
    world_.invoices = {{1,
                        "",
                        1,
                        1,
                        ap_testing::MoneyOf(10),
                        2026,
                        3,
                        false,
                        {{1, 1100, ap_testing::MoneyOf(3.33)}, {2, 1200, ap_testing::MoneyOf(6.67)}}},
                       {2, "", 2, 2, ap_testing::MoneyOf(7), 2026, 3, false, {{1, 1100, ap_testing::MoneyOf(7)}}}};
    return 2;
  }
  void Write(cairn::TCairnDatabase& database) override { ap_testing::WriteWorld(database, world_); }
  int ExpectPostedWhole(cairn::TCairnDatabase& database, const std::string& when) override {
    return static_cast<int>(ap_testing::ExpectPostedWhole(database, world_, when).size());
  }
  // The few: the first invoice is converted, with an exchange line.
  std::vector<posting_testing::CheckedRow> CheckedRows() override {
    Few();
    return {{"Vendor", {1}, kInvoiceVendorGone},
            {"Currency", {1}, kInvoiceCurrencyGone},
            {"GLAccnt", {1200}, LineRefusal(2, kInvoiceAccountGone)},
            {"GLAccnt", {2100}, kControlAccountGone},
            {"GLAccnt", {4900}, kExchangeAccountGone}};
  }

 private:
  APWorld world_;
};

const bool kInvoices =
    posting_testing::RegisterDocuments("AP invoices", [] { return std::make_unique<InvoiceDocuments>(); });

// 500 invoices, 50 kills on a disk; twenty points spread over the changes of the two few, the
// first and the last included (each kill costs a copy of the company and a posting); two copies
// over 40.
const posting_testing::PostingKind kInvoiceKind{.name = "AP invoices",
                                                .sizes = {.many = 500,
                                                          .many_seed = 5603,
                                                          .kills = 50,
                                                          .kill_seed = 5604,
                                                          .kill_points = 20,
                                                          .both = 40,
                                                          .both_seed = 5605}};

INSTANTIATE_TEST_SUITE_P(APInvoices, PostingKillTest, ::testing::Values(kInvoiceKind));
INSTANTIATE_TEST_SUITE_P(APInvoices, PostingRandomKillTest, ::testing::Values(kInvoiceKind));
INSTANTIATE_TEST_SUITE_P(APInvoices, PostingCopiesTest, ::testing::Values(kInvoiceKind));
INSTANTIATE_TEST_SUITE_P(APInvoices, PostingRowGoneTest, ::testing::Values(kInvoiceKind));

class ChequeDocuments : public posting_testing::PostingDocuments {
 public:
  std::unique_ptr<DocumentPoster> Poster(cairn::TCairnDatabase& database) override {
    return std::make_unique<APChequePoster>(database);
  }
  int Many(int count, uint32_t seed) override {
    world_ = cheque_testing::RandomWorld(seed, count);
    return count;
  }
  // Two cheques of up to three applications over the four currencies.
  int Few() override {
    world_ = cheque_testing::RandomWorld(7704, 2);
    return 2;
  }
  void Write(cairn::TCairnDatabase& database) override { cheque_testing::WriteWorld(database, world_); }
  int ExpectPostedWhole(cairn::TCairnDatabase& database, const std::string& when) override {
    cheque_testing::ExpectPostedWhole(database, world_, when);
    return static_cast<int>(cheque_testing::PostedCheques(database).size());
  }
  // One cheque of 98.00 paying invoice 1 of 100.00 less its discount of 2.00, in currency 1, whose
  // rate converts the discount with an exchange line.
  std::vector<posting_testing::CheckedRow> CheckedRows() override {
    world_ = cheque_testing::ChequeWorld{};
    world_.currencies = {{1, 5, 4, cheque_testing::kPayables, cheque_testing::kExchange}};
    world_.vendors = {{1, 1, ""}};
    world_.invoices = {{.invoice_id = 1,
                        .vendor_id = 1,
                        .amount = ap_testing::MoneyOf(100),
                        .discount = ap_testing::MoneyOf(2),
                        .discount_date = cheque_testing::kChequeDay}};
    world_.cheques = {{.cheque_id = 1,
                       .cheque_no = 501,
                       .vendor_id = 1,
                       .amount = ap_testing::MoneyOf(98),
                       .applications = {{1, 1, ap_testing::MoneyOf(98)}}}};
    return {{"Vendor", {1}, kChequeVendorGone},
            {"Currency", {1}, kChequeCurrencyGone},
            {"Bank", {1}, kChequeBankGone},
            {"APInv", {1}, LineRefusal(1, kChequeInvoiceGone)},
            {"GLAccnt", {cheque_testing::kPayables}, kControlAccountGone},
            {"GLAccnt", {cheque_testing::kBankAccount + 1}, kChequeBankAccountGone},
            {"GLAccnt", {cheque_testing::kDiscount}, kChequeDiscountAccountGone},
            {"GLAccnt", {cheque_testing::kExchange}, kExchangeAccountGone}};
  }

 private:
  cheque_testing::ChequeWorld world_;
};

const bool kCheques =
    posting_testing::RegisterDocuments("AP cheques", [] { return std::make_unique<ChequeDocuments>(); });

// 500 cheques of up to three applications, 50 kills on a disk, after which the next run posts the
// next 10; twenty points over the changes of the two few; two copies over 60.
const posting_testing::PostingKind kChequeKind{.name = "AP cheques",
                                               .sizes = {.many = 500,
                                                         .many_seed = 7701,
                                                         .kills = 50,
                                                         .kill_seed = 7702,
                                                         .then_post = 10,
                                                         .kill_points = 20,
                                                         .both = 60,
                                                         .both_seed = 7703}};

INSTANTIATE_TEST_SUITE_P(APCheques, PostingKillTest, ::testing::Values(kChequeKind));
INSTANTIATE_TEST_SUITE_P(APCheques, PostingRandomKillTest, ::testing::Values(kChequeKind));
INSTANTIATE_TEST_SUITE_P(APCheques, PostingCopiesTest, ::testing::Values(kChequeKind));
INSTANTIATE_TEST_SUITE_P(APCheques, PostingRowGoneTest, ::testing::Values(kChequeKind));

}  // namespace
}  // namespace kestal

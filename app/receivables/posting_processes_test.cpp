// Receivables posting with real second processes: the posting promises
// (posting_promises_test_support.h) for payments, each payment's flag, its invoices, its
// customer's balance and its voucher agreeing, and for invoices, each invoice's flag, its
// customer's balance, its voucher and its stock rows agreeing; and the rows each one's checks rely
// on, deleted by another copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/kit/core/posting_promises_test_support.h"
#include "app/receivables/ar_invoice_poster.h"
#include "app/receivables/ar_invoice_test_support.h"
#include "app/receivables/ar_payment_poster.h"
#include "app/receivables/ar_payment_test_support.h"

namespace kestal {
namespace {

using ar_testing::ReceivablesWorld;
using posting_testing::PostingCopiesTest;
using posting_testing::PostingKillTest;
using posting_testing::PostingRandomKillTest;
using posting_testing::PostingRowGoneTest;

class PaymentDocuments : public posting_testing::PostingDocuments {
 public:
  std::unique_ptr<DocumentPoster> Poster(cairn::TCairnDatabase& database) override {
    return std::make_unique<ARPaymentPoster>(database);
  }
  int Many(int count, uint32_t seed) override {
    world_ = ar_testing::RandomWorld(seed, count);
    return count;
  }
  // Two payments of up to three applications each.
  int Few() override {
    world_ = ar_testing::RandomWorld(5004, 2);
    return 2;
  }
  void Write(cairn::TCairnDatabase& database) override { ar_testing::WriteWorld(database, world_); }
  int ExpectPostedWhole(cairn::TCairnDatabase& database, const std::string& when) override {
    ar_testing::ExpectPostedWhole(database, world_, when);
    return static_cast<int>(ar_testing::PostedPayments(database).size());
  }
  // One payment of 97.00 settling invoice 1 of 100.00 with a discount of 2.00 and 1.00 written off,
  // in currency 1, whose rate converts both with an exchange line.
  std::vector<posting_testing::CheckedRow> CheckedRows() override {
    constexpr int32_t kWriteOff = 4920;
    world_ = ReceivablesWorld{};
    world_.currencies = {{1, 1.5}};
    world_.customers = {{1, 1}};
    world_.invoices = {{1, 1, ar_testing::Money(100)}};
    world_.payments = {{.payment_id = 1,
                        .customer_id = 1,
                        .cheque_amount = ar_testing::Money(97),
                        .applications = {{.seq = 1,
                                          .invoice_id = 1,
                                          .payment = ar_testing::Money(97),
                                          .discount = ar_testing::Money(2),
                                          .write_off = ar_testing::Money(1),
                                          .write_off_account = kWriteOff}}}};
    return {{"Customer", {1}, kPaymentCustomerGone},
            {"Currency", {1}, kPaymentCurrencyGone},
            {"Bank", {1}, kPaymentBankGone},
            {"ARInv", {1}, LineRefusal(1, kPaymentInvoiceGone)},
            {"GLAccnt", {ar_testing::kReceivablesAccount}, kPaymentControlAccountGone},
            {"GLAccnt", {ar_testing::kBankAccount + 1}, kPaymentBankAccountGone},
            {"GLAccnt", {ar_testing::kDiscountAccount}, kPaymentDiscountAccountGone},
            {"GLAccnt", {kWriteOff}, LineRefusal(1, kPaymentWriteOffAccountGone)},
            {"GLAccnt", {ar_testing::kExchangeAccount}, kPaymentExchangeAccountGone}};
  }

 private:
  ReceivablesWorld world_;
};

const bool kPayments =
    posting_testing::RegisterDocuments("AR payments", [] { return std::make_unique<PaymentDocuments>(); });

// 500 payments of up to three applications, 50 kills on a disk, after which the next run posts
// the next 10 (posting all that is left would only repeat what the kills have shown); twenty
// points spread over the changes of the two few; two copies over 60.
const posting_testing::PostingKind kPaymentKind{.name = "AR payments",
                                                .sizes = {.many = 500,
                                                          .many_seed = 5001,
                                                          .kills = 50,
                                                          .kill_seed = 5002,
                                                          .then_post = 10,
                                                          .kill_points = 20,
                                                          .both = 60,
                                                          .both_seed = 5003}};

INSTANTIATE_TEST_SUITE_P(ARPayments, PostingKillTest, ::testing::Values(kPaymentKind));
INSTANTIATE_TEST_SUITE_P(ARPayments, PostingRandomKillTest, ::testing::Values(kPaymentKind));
INSTANTIATE_TEST_SUITE_P(ARPayments, PostingCopiesTest, ::testing::Values(kPaymentKind));
INSTANTIATE_TEST_SUITE_P(ARPayments, PostingRowGoneTest, ::testing::Values(kPaymentKind));

class InvoiceDocuments : public posting_testing::PostingDocuments {
 public:
  std::unique_ptr<DocumentPoster> Poster(cairn::TCairnDatabase& database) override {
    return std::make_unique<ARInvoicePoster>(database);
  }
  int Many(int count, uint32_t seed) override {
    world_ = ar_invoice_testing::RandomWorld(seed, count);
    return count;
  }
  // Three invoices of up to five lines: stock, service and converted lines, taxes and a shipment.
  int Few() override {
    world_ = ar_invoice_testing::RandomWorld(7004, 3);
    world_.invoices[2].shipped = true;
    return 3;
  }
  void Write(cairn::TCairnDatabase& database) override { ar_invoice_testing::WriteWorld(database, world_); }
  int ExpectPostedWhole(cairn::TCairnDatabase& database, const std::string& when) override {
    ar_invoice_testing::ExpectPostedWhole(database, world_, when);
    return static_cast<int>(ar_invoice_testing::PostedInvoices(database).size());
  }
  // One invoice in currency 3 of two units of a stocked item with both cost accounts, tax G charged.
  std::vector<posting_testing::CheckedRow> CheckedRows() override {
    namespace it = ar_invoice_testing;
    world_ = it::SalesWorld{};
    world_.items = {{.item_id = 1, .average = it::Money(10), .standard = it::Money(12), .tax_codes = "G"}};
    world_.customers = {{1, 3}};
    world_.invoices = {{.invoice_id = 1, .customer_id = 1, .currency_id = 3, .lines = {{1, 2, 1, it::Money(50), "G"}}}};
    return {{"Customer", {1}, kARInvoiceCustomerGone},
            {"Currency", {3}, kARInvoiceCurrencyGone},
            {"Item", {1}, LineRefusal(1, kARInvoiceItemGone)},
            {"ItemType", {it::kAverageType}, LineRefusal(1, kARInvoiceItemTypeGone)},
            {"Tax", {it::kTaxGID}, kARInvoiceTaxGone},
            {"GLAccnt", {it::kSales}, LineRefusal(1, kARInvoiceAccountGone)},
            {"GLAccnt", {it::kCOGS}, LineRefusal(1, kARInvoiceAccountGone)},
            {"GLAccnt", {it::kTaxG}, kARInvoiceAccountGone},
            {"GLAccnt", {it::kReceivables}, kARInvoiceAccountGone},
            {"GLAccnt", {it::kExchange}, kARInvoiceAccountGone}};
  }

 private:
  ar_invoice_testing::SalesWorld world_;
};

const bool kInvoices =
    posting_testing::RegisterDocuments("AR invoices", [] { return std::make_unique<InvoiceDocuments>(); });

// 500 invoices of up to five lines, 50 kills on a disk, after which the next run posts the next
// 10; twenty points spread over the changes of the three few; two copies over 60.
const posting_testing::PostingKind kInvoiceKind{.name = "AR invoices",
                                                .sizes = {.many = 500,
                                                          .many_seed = 7001,
                                                          .kills = 50,
                                                          .kill_seed = 7002,
                                                          .then_post = 10,
                                                          .kill_points = 20,
                                                          .both = 60,
                                                          .both_seed = 7003}};

INSTANTIATE_TEST_SUITE_P(ARInvoices, PostingKillTest, ::testing::Values(kInvoiceKind));
INSTANTIATE_TEST_SUITE_P(ARInvoices, PostingRandomKillTest, ::testing::Values(kInvoiceKind));
INSTANTIATE_TEST_SUITE_P(ARInvoices, PostingCopiesTest, ::testing::Values(kInvoiceKind));
INSTANTIATE_TEST_SUITE_P(ARInvoices, PostingRowGoneTest, ::testing::Values(kInvoiceKind));

}  // namespace
}  // namespace kestal

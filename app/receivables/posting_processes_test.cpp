// Receivables posting with real second processes: the posting promises
// (posting_promises_test_support.h) for payments, each payment's flag, its invoices, its
// customer's balance and its voucher agreeing, and for invoices, each invoice's flag, its
// customer's balance, its voucher and its stock rows agreeing.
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

}  // namespace
}  // namespace kestal

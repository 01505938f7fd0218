// Shipment posting with real second processes: the posting promises
// (posting_promises_test_support.h) for shipments, each shipment wholly posted with its invoice,
// its order lines' shipped quantities and its stock shipped but not invoiced, or not at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/kit/core/posting_promises_test_support.h"
#include "app/salesorders/shipment_poster.h"
#include "app/salesorders/shipment_test_support.h"

namespace kestal {
namespace {

using posting_testing::PostingCopiesTest;
using posting_testing::PostingKillTest;
using posting_testing::PostingRandomKillTest;
using posting_testing::PostingRowGoneTest;

class ShipmentDocuments : public posting_testing::PostingDocuments {
 public:
  std::unique_ptr<DocumentPoster> Poster(cairn::TCairnDatabase& database) override {
    return std::make_unique<ShipmentPoster>(database);
  }
  int Many(int count, uint32_t seed) override {
    world_ = shipment_testing::RandomWorld(seed, count);
    return count;
  }
  // Three shipments of up to five lines: invoices, order lines, statuses and balance rows.
  int Few() override {
    world_ = shipment_testing::RandomWorld(8104, 3);
    return 3;
  }
  void Write(cairn::TCairnDatabase& database) override { shipment_testing::WriteWorld(database, world_); }
  int ExpectPostedWhole(cairn::TCairnDatabase& database, const std::string& when) override {
    return shipment_testing::ExpectPostedWhole(database, world_, when);
  }
  // One shipment of two of order 1's five units of item 1, a stock item taxed G; the customer pays
  // both taxes.
  std::vector<posting_testing::CheckedRow> CheckedRows() override {
    world_ = shipment_testing::ShipmentWorld{};
    world_.customers = {{.id = 1}};
    world_.items = {{.id = 1, .tax_codes = "G"}};
    world_.orders = {{.id = 1, .customer = 1, .lines = {{.item = 1, .ordered = 5}}}};
    world_.shipments = {{.id = 1, .order = 1, .lines = {{.seq = 1, .quantity = 2, .price = 100000}}}};
    return {{"Customer", {1}, kShipmentCustomerGone},
            {"SOrdDet", {1, 1}, LineRefusal(1, kSalesOrderLineGone)},
            {"Item", {1}, LineRefusal(1, "Item no longer exists")},
            {"ItemType", {1}, LineRefusal(1, kShipmentItemTypeGone)},
            {"Tax", {1}, kShipmentTaxGone},
            {"Tax", {2}, kShipmentTaxGone}};
  }

 private:
  shipment_testing::ShipmentWorld world_;
};

const bool kShipments =
    posting_testing::RegisterDocuments("shipments", [] { return std::make_unique<ShipmentDocuments>(); });

// 500 shipments of up to five lines, 50 kills on a disk, after which the next run posts the next
// 10; twenty points spread over the changes of the three few; two copies over 60.
const posting_testing::PostingKind kShipmentKind{.name = "shipments",
                                                 .sizes = {.many = 500,
                                                           .many_seed = 8201,
                                                           .kills = 50,
                                                           .kill_seed = 8202,
                                                           .then_post = 10,
                                                           .kill_points = 20,
                                                           .both = 60,
                                                           .both_seed = 8203}};

INSTANTIATE_TEST_SUITE_P(Shipments, PostingKillTest, ::testing::Values(kShipmentKind));
INSTANTIATE_TEST_SUITE_P(Shipments, PostingRandomKillTest, ::testing::Values(kShipmentKind));
INSTANTIATE_TEST_SUITE_P(Shipments, PostingCopiesTest, ::testing::Values(kShipmentKind));
INSTANTIATE_TEST_SUITE_P(Shipments, PostingRowGoneTest, ::testing::Values(kShipmentKind));

}  // namespace
}  // namespace kestal

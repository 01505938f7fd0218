// The shipments list offscreen with scripted answers: its filter texts and captions, an order's
// shipments by key, the delete with its refusal and the claim counted again (and offered again
// when another user holds the order), the posting offered on close, and the printed list.
#include "app/salesorders/shipments/shipments_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <string>
#include <vector>

#include "app/kit/lists/filter_dialog.h"
#include "app/salesorders/shipments/shipments_test_support.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"

namespace kestal {
namespace {

using kit_testing::ShownBy;
using platform::ModalScript;
using platform::mrCancel;
using platform::mrOk;
using platform::mrRetry;
using platform::Variant;
using shipments_testing::kOrderA;
using shipments_testing::kOrderB;

class ShipmentsListTest : public shipments_testing::ShipmentsTest {
 protected:
  ShipmentsListTest() {
    AddShipment(7, kOrderA, {2, 1, 0}, true);
    AddShipment(8, kOrderA, {3, 0, 0});
    AddShipment(9, kOrderB, {4});
    auto shipments = OpenTable("Shipment");
    for (const auto& [id, day, invoice] : {std::tuple{7, 20, "10050"}, {8, 5, ""}, {9, 12, ""}}) {
      EXPECT_TRUE(shipments->Locate("ShipmentID", Variant(id), {}));
      shipments->Edit();
      shipments->FieldByName("ShippedDate").SetAsDateTime(platform::EncodeDate(2026, 3, day));
      if (*invoice != '\0') shipments->FieldByName("InvoiceNo").SetAsString(invoice);
      shipments->Post();
    }
  }
  ShipmentsList& List() {
    auto* list = dynamic_cast<ShipmentsList*>(OpenWindow(*context_, kShipmentsForm));
    EXPECT_NE(list, nullptr);
    QApplication::processEvents();
    return *list;
  }
  // Closes the list, answering the posting dialog's offer (when it comes) with Cancel; answers
  // whether it came.
  static bool CloseOffersPosting(ShipmentsList& list) {
    ModalScript script;
    script.Answer(mrCancel);
    list.Close();
    QApplication::processEvents();
    return !script.Shown().empty();
  }
  static std::vector<int> Listed(ShipmentsList& list) {
    std::vector<int> ids;
    cairn::TCairnTable& rows = list.Table();
    for (rows.First(); !rows.Eof(); rows.Next()) ids.push_back(rows.FieldByName("ShipmentID").AsInteger());
    rows.First();
    return ids;
  }
};

TEST_F(ShipmentsListTest, TheFilterAndTheOutstandingViewMakeOneTextAndTheCaption) {
  ShipmentsList& list = List();
  EXPECT_EQ(list.Caption(), "Shipments");
  EXPECT_EQ(Listed(list), (std::vector<int>{7, 9, 8})) << "newest first";
  FilterDialog& filter = *list.MakeFilterDialog();
  EXPECT_EQ(filter.Caption(), "Shipments Filter");
  struct Case {
    int customer;
    const char* order_no;
    bool outstanding;
    const char* text;
    const char* caption;
    std::vector<int> listed;
  } cases[] = {
      {7,
       "10012",
       true,
       "(CustomerID = 7) AND (OrderNo = '10012') AND (InvoiceNo = null)",
       "Shipments (Outstanding, Filtered)",
       {}},
      {0, "O'1", false, "(OrderNo = 'O''1')", "Shipments (Filtered)", {}},
      {100, "", false, "(CustomerID = 100)", "Shipments (Filtered)", {7, 9, 8}},
      {0, "10001", true, "(OrderNo = '10001') AND (InvoiceNo = null)", "Shipments (Outstanding, Filtered)", {8}},
      {0, "", true, "InvoiceNo = null", "Shipments (Outstanding)", {9, 8}},
      {0, "", false, "", "Shipments", {7, 9, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    list.SetViewMark(c.outstanding ? "Outstanding" : "");
    filter.Reset();
    filter.SetKey("CustomerID", c.customer);
    filter.findChildren<platform::Edit*>().front()->SetText(c.order_no);
    filter.Apply();
    if (*c.text != '\0') {
      EXPECT_EQ(list.Table().Filter(), c.text);
    }
    EXPECT_EQ(list.Caption(), c.caption);
    EXPECT_EQ(Listed(list), c.listed);
  }
  EXPECT_TRUE(list.mnuOutstanding->isCheckable());
  // The sales orders list opens the list on its order by key.
  ASSERT_EQ(OpenWindow(*context_, kShipmentsForm, {{"OrderID", Variant(kOrderB)}}), &list);
  EXPECT_EQ(list.Table().Filter(), "(OrderID = 2)");
  EXPECT_EQ(Listed(list), (std::vector<int>{9}));
  list.SortBy({"&Order no.", "OrderNo", ""});
  EXPECT_EQ(list.Table().IndexName(), "OrderNo");
  CloseOffersPosting(list);
}

// Delete asks, refuses a posted shipment, and otherwise removes the shipment with its lines and
// counts the order's claim again.
TEST_F(ShipmentsListTest, DeleteRefusesAPostedShipmentAndReleasesTheOrderOfAnother) {
  ASSERT_EQ(Claims(), "A2 B1");
  ShipmentsList& list = List();
  struct Case {
    int32_t shipment;
    platform::ModalResult answer;
    std::vector<std::string> shown;
    int lines_left;
    const char* claims;
  } cases[] = {
      {7,
       mrOk,
       {"Delete shipment of order '10001'?",
        "Unable to delete shipment of order '10001'...\rIt has already been posted"},
       7,
       "A2 B1"},
      {8, mrCancel, {"Delete shipment of order '10001'?"}, 7, "A2 B1"},
      {8, mrOk, {"Delete shipment of order '10001'?"}, 4, "A1 B1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.back());
    ASSERT_TRUE(list.Table().Locate("ShipmentID", Variant(c.shipment), {}));
    EXPECT_EQ(ShownBy({c.answer, mrOk}, [&] { list.Delete(); }), c.shown);
    EXPECT_EQ(RowCount("ShipDet"), c.lines_left);
    EXPECT_EQ(Claims(), c.claims);
  }
  // The order held by another user: its count is offered again, and said when cancelled; the
  // shipment is gone either way, the count left high, never low.
  auto holder = OpenTable("SOrder");
  ASSERT_TRUE(holder->Locate("OrderID", Variant(kOrderB), {}));
  holder->Edit();
  ASSERT_TRUE(list.Table().Locate("ShipmentID", Variant(9), {}));
  const std::string not_reset =
      "Order '10002' cannot be reset at this time...\rIt is currently being updated by another user. Please try "
      "again later";
  EXPECT_EQ(ShownBy({mrOk, mrRetry, mrCancel, mrOk}, [&] { list.Delete(); }),
            (std::vector<std::string>{"Delete shipment of order '10002'?", not_reset, not_reset, not_reset}));
  EXPECT_EQ(RowCount("Shipment"), 1);
  EXPECT_EQ(Claims(), "A1 B1");
  holder->Cancel();
  ASSERT_TRUE(SetShipmentClaim(*database_, kOrderB));
  EXPECT_EQ(Claims(), "A1 B0") << "the next count mends it";
  CloseOffersPosting(list);
}

TEST_F(ShipmentsListTest, ClosingOffersThePostingOnlyWhileUnpostedShipmentsExist) {
  ShipmentsList& list = List();
  EXPECT_TRUE(CloseOffersPosting(list));
  for (int id : {8, 9}) {
    auto shipments = OpenTable("Shipment");
    ASSERT_TRUE(shipments->Locate("ShipmentID", Variant(id), {}));
    shipments->Edit();
    shipments->FieldByName("Posted").SetAsBoolean(true);
    shipments->Post();
  }
  EXPECT_FALSE(CloseOffersPosting(List()));
}

// The bills of lading belong to the order documents' dialog: without it the commands are off.
TEST_F(ShipmentsListTest, TheBillOfLadingCommandsWaitForTheirDialog) {
  ShipmentsList& list = List();
  EXPECT_FALSE(list.mnuPrintBillOfLading->isEnabled());
  EXPECT_FALSE(list.mnuPrintBillsOfLading->isEnabled());
  CloseOffersPosting(list);
}

// The report follows the list's filter and order; the outstanding view titles it so. The list is
// drawn into "shipments_list.png" beside the test program for a reviewer.
TEST_F(ShipmentsListTest, TheReportPrintsTheListedShipments) {
  ShipmentsList& list = List();
  EXPECT_TRUE(list.grab().toImage().save("shipments_list.png"));
  list.SetViewMark("Outstanding");
  const std::string pdf = "shipments_report.pdf";  // kept in the build folder for a reviewer
  context_->on_preview = [&](platform::Report& report) {
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
  };
  ASSERT_TRUE(platform::RunHandler([&] { list.Print(); }));
  const std::string text = platform::testing_support::PdfPageText(pdf, 1);
  const std::vector<std::string> printed = {"Shipments (Outstanding)",
                                            "Date",
                                            "Order no.",
                                            "Invoice no.",
                                            "Customer",
                                            "Name",
                                            "Warehouse",
                                            "Posted",
                                            "Period",
                                            "12 Mar 26",
                                            "10002",
                                            "C100",
                                            "Taxed Ltd",
                                            "North",
                                            "No",
                                            "3/2026",
                                            "05 Mar 26",
                                            "10001",
                                            "Printed at",
                                            "Page 1"};
  size_t at = 0;
  for (const std::string& expected : printed) {
    const size_t found = text.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected << " after " << at << " in:\n" << text;
    at = found + expected.size();
  }
  EXPECT_EQ(text.find("10050"), std::string::npos) << "only the outstanding shipments";
  CloseOffersPosting(list);
}

}  // namespace
}  // namespace kestal

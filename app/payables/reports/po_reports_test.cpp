// The purchase order reports: the condition lines and labels as a table, each SQL text run on the
// engine, the status and detail rows over a small company (receipts, spacers, the order count,
// the back-order rule), and "Purchase Order Reports" with the quantity available report offered
// only once a stand-in registers it.
#include "app/payables/reports/po_reports.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidgetItem>
#include <string>
#include <vector>

#include "app/kit/core/report_source.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/payables/reports/po_reports_window.h"
#include "platform/locale/date_calendar.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"

namespace kestal::po_report_testing {
namespace {

using platform::Variant;

// Each case goes through both report kinds, because the same options produce different SQL: an
// item becomes a subquery in the status condition but an extra join in the detail FROM line.
TEST(POReportRulesTest, TheOptionsWriteTheConditionLineAndTheLabel) {
  struct Case {
    POReportOptions options;
    std::string status_line, detail_from, detail_line, label;
  } const cases[] = {
      {{}, "", "FROM POrder O INNER JOIN POrdDet D ON O.OrderID = D.OrderID", "", ""},
      {{.status = 2, .vendor_id = 12, .vendor_name = "Bolt Supply"},
       "WHERE (O.OrderStatus = 2) AND (O.VendorID = 12)",
       "FROM POrder O INNER JOIN POrdDet D ON O.OrderID = D.OrderID",
       "WHERE (O.OrderStatus = 2) AND (O.VendorID = 12)",
       "Status: On Order     Vendor: Bolt Supply"},
      {{.item_id = 7, .item_name = "Hex bolt"},
       "WHERE (O.OrderID IN (SELECT D.OrderID FROM POrdDet D INNER JOIN VendItem VI ON D.VItemID = VI.VItemID WHERE "
       "(VI.ItemID = 7)))",
       "FROM POrder O INNER JOIN POrdDet D ON O.OrderID = D.OrderID INNER JOIN VendItem VI ON D.VItemID = VI.VItemID",
       "WHERE (VI.ItemID = 7)",
       "Item: Hex bolt"},
      {{.vendor_id = 3, .vendor_name = "Nut House", .item_id = 7, .item_name = "Hex bolt"},
       "WHERE (O.VendorID = 3) AND (O.OrderID IN (SELECT D.OrderID FROM POrdDet D INNER JOIN VendItem VI ON D.VItemID "
       "= VI.VItemID WHERE (VI.ItemID = 7)))",
       "FROM POrder O INNER JOIN POrdDet D ON O.OrderID = D.OrderID INNER JOIN VendItem VI ON D.VItemID = VI.VItemID",
       "WHERE (O.VendorID = 3) AND (VI.ItemID = 7)",
       "Vendor: Nut House     Item: Hex bolt"},
      {{.status = 4},
       "WHERE (O.OrderStatus = 4)",
       "FROM POrder O INNER JOIN POrdDet D ON O.OrderID = D.OrderID",
       "WHERE (O.OrderStatus = 4)",
       "Status: Cancelled"},
  };
  // Returns line n counted from 0, so 2 is the condition line. For the last line no further break
  // is found, and the huge length that results makes substr run to the end of the text. The text
  // must hold at least n breaks, since a failed search would wrap the start back to 0.
  auto line = [](const std::string& sql, int n) {
    size_t start = 0;
    for (int i = 0; i < n; ++i) start = sql.find('\n', start) + 1;
    return sql.substr(start, sql.find('\n', start) - start);
  };
  for (const Case& c : cases) {
    const std::string status = POReportSql(POReportKind::kStatus, c.options);
    const std::string detail = POReportSql(POReportKind::kDetail, c.options);
    EXPECT_EQ(line(status, 2), c.status_line);
    // The FROM line is compared for the detail query only, as no option changes it for the status
    // query.
    EXPECT_EQ(line(detail, 1), c.detail_from);
    EXPECT_EQ(line(detail, 2), c.detail_line);
    // The sort is the same for every case, which also shows that an empty condition does not shift
    // the lines after it.
    EXPECT_EQ(line(status, 3), "ORDER BY O.PurchaseOrderNo, R.ReceiptDate");
    EXPECT_EQ(POSelectionLabel(c.options), c.label);
  }
}

// Orders: 10001 (Bolt Supply, on order, three receipts, lines of items 1 and 2), 10002 (Nut
// House, completed, no receipt, a line of item 2), 10003 (Bolt Supply, work sheet, no lines).
class POReportsTest : public kit_testing::WindowTest {
 protected:
  POReportsTest() {
    AddRow("Vendor", {{"VendorID", 1}, {"VendorName", "Bolt Supply"}});
    AddRow("Vendor", {{"VendorID", 2}, {"VendorName", "Nut House"}});
    AddRow("Warehse", {{"WarehouseID", 1}, {"WarehouseName", "Main"}});
    AddRow("ItemType", {{"ItemTypeID", 1}, {"TypeName", "Parts"}});
    AddRow("Item", {{"ItemID", 1}, {"ItemNo", "B6"}, {"ItemDescription", "Bolt"}, {"SalesGLAccountID", 1}});
    AddRow("Item", {{"ItemID", 2}, {"ItemNo", "N6"}, {"ItemDescription", "Nut"}, {"SalesGLAccountID", 1}});
    AddRow("VendItem", {{"VItemID", 1}, {"VItemDescription", "Hex bolt"}, {"VendorID", 1}, {"ItemID", 1}});
    AddRow("VendItem", {{"VItemID", 2}, {"VItemDescription", "Hex nut"}, {"VendorID", 1}, {"ItemID", 2}});
    // This vendor item belongs to the other vendor but points to stock item 2 as well, so choosing
    // that item has to find orders from both vendors.
    AddRow("VendItem", {{"VItemID", 3}, {"VItemDescription", "Nut, bulk"}, {"VendorID", 2}, {"ItemID", 2}});
    // The arguments are id, vendor, status and number of receipts. The three orders have statuses
    // 2, 3 and 1, so a filter on one status leaves a single order.
    Order(1, 1, 2, 3);
    Order(2, 2, 3, 0);
    Order(3, 1, 1, 0);
    // 10 ordered less 4 received leaves 6, the only back order in the data.
    Line(1, 1, 1, 10, 4, false, "");
    // Fully received, so its back order must print blank. Its own description must replace the
    // vendor item's "Hex nut".
    Line(1, 2, 2, 5, 5, false, "Nut, special");
    Line(2, 1, 3, 8, 8, true, "");
    // Only the second receipt is posted, so the detail report has to look past the first one to
    // find it. The dates rise with the number, which fixes the printed order as R1, R2, R3.
    for (int32_t n = 1; n <= 3; ++n) {
      AddRow("IReceipt", {{"ReceiptID", n},
                          {"ReceiptNo", "R" + std::to_string(n)},
                          {"ReceiptDate", Variant::FromDateTime(platform::EncodeDate(2026, 4, n))},
                          {"OrderID", 1},
                          {"Posted", n == 2}});
    }
  }
  // The receipt count is stored on the order and is not derived from the receipt rows, so callers
  // must keep the two in step. No requested receipt date is set, which is why that column is blank
  // in the expected rows.
  void Order(int32_t id, int32_t vendor, int status, int receipts) {
    AddRow("POrder", {{"OrderID", id},
                      {"PurchaseOrderNo", std::to_string(10000 + id)},
                      {"OrderDate", Variant::FromDateTime(platform::EncodeDate(2026, 3, id))},
                      {"VendorID", vendor},
                      {"WarehouseID", 1},
                      {"OrderStatus", status},
                      {"NumberOfReceipts", receipts}});
  }
  void Line(int32_t order, int32_t seq, int32_t vitem, double ordered, double received, bool completed,
            const std::string& description) {
    AddRow("POrdDet", {{"OrderID", order},
                       {"Seq", seq},
                       {"VItemID", vitem},
                       {"QtyOrdered", ordered},
                       {"QtyReceived", received},
                       {"Completed", completed},
                       {"ItemOvDesc", description}});
  }
  std::vector<std::string> Rows(const ReportDefinition& definition) {
    return RowTexts(ComputeRows(*context_, definition));
  }
};

TEST_F(POReportsTest, TheStatusReportPrintsEachOrderOnceWithItsReceiptsAndCountsOrders) {
  // Order 10001 yields a row for each of its three receipts, with the order's own columns blank
  // after the first, and is the only one followed by a spacer. Order 10003 has no lines or
  // receipts and still appears. Five data rows count as 3 orders.
  EXPECT_EQ(Rows(PurchaseOrderStatusDefinition(context_->Database(), {})),
            (std::vector<std::string>{
                "Row: 10001 | Bolt Supply | 01 Mar 26 | Main |  | On Order | 01 Apr 26 | R1",
                "Row:  |  |  |  |  |  | 02 Apr 26 | R2",
                "Row:  |  |  |  |  |  | 03 Apr 26 | R3",
                "Spacer:",
                "Row: 10002 | Nut House | 02 Mar 26 | Main |  | Completed |  | ",
                "Row: 10003 | Bolt Supply | 03 Mar 26 | Main |  | Work Sheet |  | ",
                "Report Total: Report Total: | 3 |  orders",
            }));
  // The whole orders that hold the item, whatever their other lines.
  const std::vector<std::string> nut = Rows(PurchaseOrderStatusDefinition(context_->Database(), {.item_id = 2}));
  // Item 2 is on order 10001 through vendor item 2 and on order 10002 through vendor item 3, which
  // makes two orders.
  EXPECT_EQ(nut.back(), "Report Total: Report Total: | 2 |  orders");
  // The only order of vendor 2 has status 3, so no row matches. The total band still prints, with
  // 0.
  EXPECT_EQ(Rows(PurchaseOrderStatusDefinition(context_->Database(), {.status = 2, .vendor_id = 2})),
            (std::vector<std::string>{"Report Total: Report Total: | 0 |  orders"}));
}

TEST_F(POReportsTest, TheDetailReportPrintsTheLinesWithTheirBackOrders) {
  // Order 10003 has no lines, so it is missing here and the count is 2. The quantities read back
  // order, ordered, received: the second line is blank first because nothing is left, and the line
  // of 10002 because it is completed.
  EXPECT_EQ(Rows(PurchaseOrderDetailDefinition(context_->Database(), {})),
            (std::vector<std::string>{
                "Line: 10001 | Bolt Supply | Hex bolt |  | On Order | 6 | 10 | 4",
                "Line:  |  | Nut, special |  |  |  | 5 | 5",
                "Spacer:",
                "Line: 10002 | Nut House | Nut, bulk |  | Completed |  | 8 | 8",
                "Report Total: Report Total: | 2 |  orders",
            }));
  // An item alone: only its lines.
  EXPECT_EQ(Rows(PurchaseOrderDetailDefinition(context_->Database(), {.item_id = 2, .item_name = "Nut"})),
            (std::vector<std::string>{
                "Line: 10001 | Bolt Supply | Nut, special |  | On Order |  | 5 | 5",
                "Line: 10002 | Nut House | Nut, bulk |  | Completed |  | 8 | 8",
                "Report Total: Report Total: | 2 |  orders",
            }));
}

// Three statuses, two vendors, two items and two report kinds make 24 queries, covering each mix
// of present and absent conditions. Only their acceptance by the engine is tested, not the rows
// they return.
TEST_F(POReportsTest, EverySpliceRunsOnTheEngine) {
  for (const int32_t status : {0, 1, 2}) {
    for (const int32_t vendor : {0, 1}) {
      for (const int32_t item : {0, 1}) {
        const POReportOptions options{.status = status, .vendor_id = vendor, .item_id = item};
        for (const POReportKind kind : {POReportKind::kStatus, POReportKind::kDetail}) {
          const ReportDefinition definition = kind == POReportKind::kStatus
                                                  ? PurchaseOrderStatusDefinition(context_->Database(), options)
                                                  : PurchaseOrderDetailDefinition(context_->Database(), options);
          // Puts the query text into the failure message, since the loop values alone would not
          // show which SQL was refused.
          SCOPED_TRACE(definition.source.sql);
          EXPECT_NO_THROW(ComputeRows(*context_, definition));
        }
      }
    }
  }
}

TEST_F(POReportsTest, QuantityAvailableIsOfferedOnlyOnceRegistered) {
  for (const bool registered : {false, true}) {
    SCOPED_TRACE(registered ? "registered" : "not registered");
    // Each pass starts with a fresh registry, so nothing registered in one pass can affect the
    // other.
    WindowRegistry windows;
    RegisterPOReports(windows);
    std::vector<ChosenOption> previewed;
    int previews = 0;
    if (registered) {
      // The callback writes to locals of this pass by reference. That works because the registry
      // holding it ends with the same pass.
      windows.Reports().Add(kQuantityAvailableReport,
                            [&](ApplicationContext&, const std::vector<ChosenOption>& options) {
                              previewed = options;
                              ++previews;
                            });
    }
    context_->windows = &windows;
    auto* wizard = dynamic_cast<TfrmPOReports*>(OpenWindow(*context_, "frmPOReports"));
    ASSERT_NE(wizard, nullptr);
    QApplication::setActiveWindow(wizard);
    // Lets the queued events run before the window's state is read, since the status expected
    // below is set when the window is shown.
    QApplication::processEvents();
    EXPECT_EQ(wizard->Caption(), "Purchase Order Reports");
    EXPECT_EQ(wizard->Reports().Items(),
              (std::vector<std::string>{"Purchase Order Status", "Purchase Order Detail", "Quantity Available"}));
    // The third entry is listed in both passes, and only its enabled flag tells whether the report
    // was registered.
    EXPECT_EQ(static_cast<bool>(wizard->Reports().item(2)->flags() & Qt::ItemIsEnabled), registered);
    EXPECT_EQ(wizard->Options().status, 2) << "On Order at each showing";

    wizard->Reports().SetItemIndex(2);
    wizard->Next();
    ASSERT_TRUE(wizard->OnOptionsPage());
    wizard->Next();
    // The second Next asks for the preview. Without a registered report it must produce none, even
    // though the options page could be reached.
    EXPECT_EQ(previews, registered ? 1 : 0);
    if (registered) {
      // Stops the test here if the size is wrong, because the lines below index both elements.
      ASSERT_EQ(previewed.size(), 2u);
      EXPECT_EQ(previewed[0].column, "ItemTypeID");
      EXPECT_EQ(previewed[0].key, 0) << "nothing chosen";
      EXPECT_EQ(previewed[1].column, "ItemID");
      EXPECT_EQ(previewed[1].prefix, "Item: ");
    }
    // The windows go first, while the registry they were opened from still exists. The context's
    // pointer is then cleared because the registry is a local of this pass.
    FreeWindows();
    context_->windows = nullptr;
  }
}

TEST_F(POReportsTest, TheWizardPreviewsTheStatusReport) {
  WindowRegistry windows;
  RegisterPOReports(windows);
  context_->windows = &windows;
  auto* wizard = dynamic_cast<TfrmPOReports*>(OpenWindow(*context_, "frmPOReports"));
  ASSERT_NE(wizard, nullptr);
  QApplication::setActiveWindow(wizard);
  QApplication::processEvents();
  const std::string pdf = folder() + "/po_status.pdf";
  // The preview is caught and written to a file so that its printed text can be checked. A failed
  // assertion here leaves only the callback, and the test itself carries on.
  context_->on_preview = [pdf](platform::Report& report) {
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
  };
  // No report or option is picked first, so this also covers the defaults: the first entry in the
  // list and the status On Order.
  wizard->Next();
  ASSERT_TRUE(wizard->OnOptionsPage());
  QApplication::processEvents();
  ASSERT_TRUE(wizard->grab().toImage().save("po_reports_options.png"));
  wizard->Next();
  // Once the preview is made, the wizard is no longer on its options page.
  EXPECT_FALSE(wizard->OnOptionsPage());
  const std::string text = platform::testing_support::PdfPageText(pdf, 1);
  // Only 10001 has status 2, hence "1 orders". Finding R3 shows that the order's receipt rows ran
  // through to the last one.
  for (const char* shown : {"Purchase Order Status", "Status: On Order", "10001", "R3", "Report Total:", "1 orders"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  }
  EXPECT_EQ(text.find("10002"), std::string::npos) << "a completed order is not on order";
  FreeWindows();
}

}  // namespace
}  // namespace kestal::po_report_testing

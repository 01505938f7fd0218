// The inventory history offscreen, with scripted answers, over a scratch company and the sample
// company: its order and texts, its menus, the year and period boxes, the documents Source opens
// and the report printed across the page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QMenuBar>
#include <QToolBar>
#include <algorithm>
#include <string>
#include <vector>

#include "app/inventory/stock/stock_test_support.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal::stock_testing {
namespace {

using platform::ModalScript;
using platform::mrOk;

// Leaves out hidden actions and separators, so a test compares what a user can see. The captions
// keep their "&" marks.
std::vector<std::string> VisibleCaptionsOf(const QList<QAction*>& actions) {
  std::vector<std::string> captions;
  for (QAction* action : actions) {
    if (action->isVisible() && !action->isSeparator()) captions.push_back(action->text().toStdString());
  }
  return captions;
}

// Adds a seventh movement to those of WriteStock, with the type code 9, for which the list has no
// text and Source no document. Its period, 6 of 2003, puts it last, so it does not disturb the
// order of the others.
class HistoryTest : public StockTest {
 protected:
  HistoryTest() {
    WriteStock();
    AddRow("IHist", {{"IHistID", 7},
                     {"ItemID", 103},
                     {"WarehouseID", 1},
                     {"GLYear", 2003},
                     {"GLPeriod", 6},
                     {"TransType", 9},
                     {"Quantity", 1.0},
                     {"TransDescription", "Unknown kind"}});
  }
};

// Newest first by year, period, date and key; each row's period, date, type and look-ups as text.
TEST_F(HistoryTest, RowsListNewestPeriodFirstWithTheirTexts) {
  // A cast to a reference throws when the form name opens a window of another class, so the test
  // ends there and does not go on with a wrong window.
  InvHistoryList& history = dynamic_cast<InvHistoryList&>(*OpenWindow(*context_, "frmInvHistory"));
  EXPECT_EQ(history.Caption(), "Inventory History");
  // Rows 6, 2 and 4 share period 1/2005. Row 2 stands before row 4 although its key is lower, so
  // the date has to be compared before the key.
  EXPECT_EQ(Shown(history, "IHistID"), (std::vector<std::string>{"6", "2", "4", "3", "1", "5", "7"}))
      << "period 1 of 2005 before period 12 of 2004; one date by key";
  EXPECT_EQ(Shown(history, "Periodppyyyy"),
            (std::vector<std::string>{"1/2005", "1/2005", "1/2005", "12/2004", "12/2004", "11/2004", "6/2003"}));
  // This list and the ones after it follow the same row order, so the third place is row 4
  // throughout: "Mfg Receipt", "A-100" and "Annex".
  EXPECT_EQ(Shown(history, "TransType"),
            (std::vector<std::string>{"Adjust", "Sale", "Mfg Receipt", "PO Receipt", "Adjust", "Usage", ""}));
  EXPECT_EQ(Shown(history, "ItemNo"),
            (std::vector<std::string>{"A-100", "A-100", "A-100", "B-200", "A-100", "B-200", "C-300"}));
  EXPECT_EQ(Shown(history, "WarehouseName"),
            (std::vector<std::string>{"Main", "Main", "Annex", "Annex", "Main", "Main", "Main"}));
  // The field checks below read the current row, so a failed Locate has to stop the test.
  ASSERT_TRUE(history.Table().Locate("IHistID", platform::Variant(3), {}));
  EXPECT_EQ(history.Table().FieldByName("TransDate").DisplayText(), "28 Dec 04");
  EXPECT_EQ(history.Table().FieldByName("UnitCost").DisplayText(), "2.50");
  EXPECT_EQ(history.Table().FieldByName("ItemDescription").DisplayText(), "Brackets, galvanised");

  // Read-only and without Find: the menus left are File and View.
  ShowActive(history);
  EXPECT_EQ(VisibleCaptionsOf(history.MenuBar()->actions()), (std::vector<std::string>{"&File", "&View"}));
  // Index 2 counts all the actions of the menu bar, those left out above included, so View is
  // third here though it is the second caption shown.
  EXPECT_EQ(VisibleCaptionsOf(history.MenuBar()->actions().at(2)->menu()->actions()),
            (std::vector<std::string>{"&Filter...", "&Source", "&Refresh"}));
  EXPECT_EQ(VisibleCaptionsOf(history.ToolBar()->actions()), (std::vector<std::string>{"&Filter...", "&Refresh"}));
}

TEST_F(HistoryTest, UntickingAllPutsTheFiscalYearOr1997AndPeriodOne) {
  FilterDialog& filter = HistoryFilter();
  ShowActive(filter);
  // The boxes are fetched by the order in which the window adds them: the year is 0, the period 1.
  platform::UpDownEdit& year = UpDown(filter, 0);
  platform::UpDownEdit& period = UpDown(filter, 1);
  EXPECT_EQ(year.Text(), "<All>");
  EXPECT_EQ(period.Text(), "<All>");
  struct Case {
    int fiscal_year;
    const char* shown;
  } cases[] = {{2005, "2005"}, {0, "1997"}, {-3, "1997"}, {1, "1"}};
  // The cases stand around the bound of 1: 0 and -3 fall below it and give 1997, while 1 is the
  // lowest year taken as it is.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fiscal_year);
    SetCompany({{"FiscalYear", c.fiscal_year}});
    // The year is put in when the box goes from ticked to unticked. The pass before left it
    // unticked, so it is ticked first to make that change happen again.
    AllBoxOf(year).SetChecked(true);
    AllBoxOf(year).SetChecked(false);
    EXPECT_EQ(year.Text(), c.shown);
  }
  AllBoxOf(period).SetChecked(false);
  EXPECT_EQ(period.Text(), "1");
  filter.Close();
}

// Source opens the document of the row's type by its key, after the access check of the
// document's own function; the types of older versions and unknown types open nothing.
TEST_F(HistoryTest, SourceOpensTheRowsDocumentOnlyWithAccessToIt) {
  // The three keys differ, so a key read from the wrong field of the history row would show as a
  // wrong number in the opened window.
  AddRow("IAdjust", {{"AdjustmentID", 7}});
  AddRow("ARInv", {{"ARInvoiceID", 8}, {"InvoiceNo", "10008"}});
  AddRow("IReceipt", {{"ReceiptID", 9}});
  InvHistoryList& history = History();
  ShowActive(history);
  // The row is an IHistID, not a position. Rows 1 to 3 are an adjustment, a sale and a PO receipt;
  // 4, 5 and 7 are a manufacturing receipt, a usage and the unknown code 9.
  struct Case {
    int row;
    const char* form;  // nullptr: nothing opens
    const char* key_field;
    int key;
    const char* flag;
  } cases[] = {
      {1, "frmInvAdjustment", "AdjustmentID", 7, "InvAdjustments"},
      {2, "frmARInvoice", "ARInvoiceID", 8, "ARInvoices"},
      {3, "frmInvReceipt", "ReceiptID", 9, "InvReceipts"},
      {4, nullptr, "", 0, ""},
      {5, nullptr, "", 0, ""},
      {7, nullptr, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    ASSERT_TRUE(history.Table().Locate("IHistID", platform::Variant(c.row), {}));
    // Emptied for each row, so that the log compared below holds just the question this row asks.
    context_->log.access_asked.clear();
    history.RunDefaultAction();
    platform::Form* opened = c.form ? platform::Application::Instance().FindForm(c.form) : nullptr;
    if (c.form == nullptr) {
      // Source leaves before OpenSource when no entry matches, so not even the access check is
      // made.
      EXPECT_TRUE(context_->log.access_asked.empty());
      continue;
    }
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(context_->log.access_asked, std::vector<std::string>{c.flag});
    EXPECT_TRUE(opened->isVisible());
    EXPECT_EQ(dynamic_cast<EntryWindow&>(*opened).Header().FieldByName(c.key_field).AsInteger(), c.key);
    opened->Close();
    // The second half expects no form of this name, so the window just closed has to be gone by
    // then.
    platform::Application::ProcessMessages();

    // The same row is tried again with its access refused, this time through the menu item instead
    // of the default action, so both ways into Source are covered.
    context_->refused_flags = {c.flag};
    {
      // The script lives for this block alone. It answers the one message the refusal shows, and
      // the count of 1 proves that no other dialog came up.
      ModalScript script;
      script.Answer(mrOk);
      history.source->trigger();
      ASSERT_EQ(script.Shown().size(), 1u);
      EXPECT_NE(script.Shown()[0].text.find("tester is not allowed access to"), std::string::npos);
    }
    EXPECT_EQ(platform::Application::Instance().FindForm(c.form), nullptr) << "refused: nothing opens";
    // Left in place, the refusal would still be set when the next row is expected to open.
    context_->refused_flags.clear();
  }
}

class SampleHistoryTest : public SampleStockTest {};

// Across the page, every movement of the sample as the list shows it, in its order; no column
// cut.
TEST_F(SampleHistoryTest, TheReportPrintsEveryMovementAcrossThePage) {
  InvHistoryList& history = dynamic_cast<InvHistoryList&>(*OpenWindow(*context_, "frmInvHistory"));
  const std::string pdf = PrintToPdf(history, "inventory_history");
  EXPECT_EQ(last_orientation_, platform::ReportOrientation::kLandscape);
  const std::vector<QSizeF> pages = platform::testing_support::PdfPageSizes(pdf);
  ASSERT_FALSE(pages.empty());
  // The size of the printed page is measured as well, so the orientation has to reach the PDF
  // itself.
  EXPECT_GT(pages[0].width(), pages[0].height());
  const std::vector<std::string> lines = PdfLines(pdf);
  // "Description" is looked for twice: first the item's, after the item number, then the
  // movement's own in the last column. The lines after this header are the ones compared with the
  // rows of the list.
  const auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return HoldsInOrder(line, {"Period", "Date", "Item no.", "Description", "Type", "Quantity", "Unit Cost",
                               "Warehouse", "Description"});
  });
  ASSERT_NE(header, lines.end());
  ExpectRowsPrinted(history,
                    {"Periodppyyyy", "TransDate", "ItemNo", "ItemDescription", "TransType", "Quantity", "UnitCost",
                     "WarehouseName", "TransDescription"},
                    std::vector<std::string>(header + 1, lines.end()));
  ExpectNoWordCut(pdf);
}

TEST_F(SampleHistoryTest, TheHistoryAndItsFilterAreDrawnOffscreen) {
  InvHistoryList& history = dynamic_cast<InvHistoryList&>(*OpenWindow(*context_, "frmInvHistory"));
  ShowActive(history);
  kit_testing::ExpectColumnsShownWhole(history.Grid(), "inventory history");
  ASSERT_TRUE(history.grab().toImage().save("inventory_history.png"));
  FilterDialog& filter = HistoryFilter();
  filter.SetKey("WarehouseID", 1);
  filter.SetKey("ItemID", 3);
  filter.findChild<platform::ComboBox*>()->SetItemIndex(2);
  // Unticking puts a year into the box, so the picture shows a number there instead of "<All>".
  AllBoxOf(UpDown(filter, 0)).SetChecked(false);
  ShowActive(filter);
  ASSERT_TRUE(filter.grab().toImage().save("inventory_history_filter.png"));
  // The size, in bytes, rules out an empty or nearly empty picture; what is drawn is not compared.
  EXPECT_GT(QFileInfo("inventory_history_filter.png").size(), 2000);
  filter.Close();
}

}  // namespace
}  // namespace kestal::stock_testing

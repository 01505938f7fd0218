// "Sales History" and its filter over a small company: the filter's first showing and its OK as
// the menu shows it, refused settings, Cancel, the list's refresh, drill-down and report, and the
// two windows drawn offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <string>
#include <vector>

#include "app/kit/controls/number_name_box.h"
#include "app/kit/entry/entry_window.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "app/receivables/sales_analysis/sales_history_filter.h"
#include "app/receivables/sales_analysis/sales_history_list.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"
#include "platform/ui/range_controls.h"

namespace kestal::sales_history_testing {
namespace {

using platform::ModalResult;
using platform::mrCancel;
using platform::mrOk;

// The invoice window another folder keeps: it stands on the invoice of its key.
class InvoiceStandIn : public EntryWindow {
 public:
  explicit InvoiceStandIn(ApplicationContext& context) : EntryWindow(context, "frmARInvoice", "AR Invoice", "ARInv") {
    SetKey("ARInvoiceID", nullptr, "Key already exists");
  }
};

class SalesHistoryWindowTest : public kit_testing::WindowTest {
 protected:
  SalesHistoryWindowTest() : WindowTest({{"FiscalYear", 2026}}) {
    context_->windows = &windows_;
    windows_.AddEntry<InvoiceStandIn>("frmARInvoice");
    RegisterSalesHistory(windows_);
    AddRow("ItemType", {{"ItemTypeID", 1}, {"TypeName", "Tools"}});
    AddRow("Item", {{"ItemID", 1}, {"ItemNo", "SAW"}, {"ItemDescription", "Hand saw"}, {"ItemTypeID", 1}});
    AddRow("Item", {{"ItemID", 2}, {"ItemNo", "DRILL"}, {"ItemDescription", "Drill"}, {"ItemTypeID", 1}});
    AddRow("Customer", {{"CustomerID", 1}, {"CustomerNo", "C1"}, {"CustomerName", "Able Hardware"}});
    // Two invoices of 2026 (periods 3 and 4, rates 1.25 and 0) and one of 2025 (rate 1).
    struct Invoice {
      int32_t id;
      const char* number;
      int32_t year, period;
      double rate;
    } const invoices[] = {{1, "10001", 2026, 3, 1.25}, {2, "O'2", 2026, 4, 0}, {3, "9001", 2025, 12, 1}};
    for (const Invoice& invoice : invoices) {
      AddRow("ARInv", {{"ARInvoiceID", invoice.id},
                       {"CustomerID", 1},
                       {"InvoiceNo", invoice.number},
                       {"Posted", true},
                       {"GLYear", invoice.year},
                       {"GLPeriod", invoice.period},
                       {"ExchangeRate", invoice.rate}});
      for (int32_t seq = 1; seq <= 2; ++seq) {
        AddRow("ARInvDet", {{"ARInvoiceID", invoice.id},
                            {"Seq", seq},
                            {"ItemID", seq},
                            {"Quantity", 3.0},
                            {"UnitPrice", platform::Variant::FromCurrency(100050)}});  // 10.005
      }
    }
  }
  ~SalesHistoryWindowTest() override { FreeWindows(); }

  TfrmSalesHistoryFilter& Filter() {
    auto& filter = dynamic_cast<TfrmSalesHistoryFilter&>(*OpenWindow(*context_, kSalesHistoryFilterForm));
    QApplication::processEvents();
    return filter;
  }
  static platform::UpDownEdit& UpDown(QWidget& filter, int index) {
    return *filter.findChildren<platform::UpDownEdit*>().at(index);
  }
  static platform::CheckBox& AllBoxOf(platform::UpDownEdit& box) {
    return *box.parentWidget()->findChild<platform::CheckBox*>();
  }
  static TfrmSalesHistory* List() {
    return dynamic_cast<TfrmSalesHistory*>(platform::Application::Instance().FindForm(kSalesHistoryForm));
  }
  // The messages OK shows (each answered).
  static std::vector<std::string> Ok(TfrmSalesHistoryFilter& filter) {
    return kit_testing::ShownBy({mrOk, mrOk}, [&filter] { filter.Apply(); });
  }
  static std::vector<std::string> Column(DataListWindow& list, const char* field) {
    std::vector<std::string> shown;
    for (list.Data().First(); !list.Data().Eof(); list.Data().Next()) {
      shown.push_back(list.Data().FieldByName(field).DisplayText());
    }
    list.Data().First();
    return shown;
  }

  WindowRegistry windows_;
};

// The menu's showing: the fiscal year and every period; OK lists the year's lines, newest
// first, in a list captioned as filtered, and closes the filter. Both "All" boxes and nothing
// else: every posted line, the caption unfiltered, the lines read from the invoice lines.
TEST_F(SalesHistoryWindowTest, TheFilterStartsOnTheFiscalYearAndItsOkOpensTheList) {
  TfrmSalesHistoryFilter& filter = Filter();
  EXPECT_TRUE(filter.isVisible());
  EXPECT_FALSE(filter.ShowingModally());
  EXPECT_EQ(filter.Caption(), "Sales History Filter");
  EXPECT_EQ(UpDown(filter, 0).Text(), "2026");
  EXPECT_FALSE(AllBoxOf(UpDown(filter, 0)).Checked());
  EXPECT_EQ(UpDown(filter, 1).Text(), "<All>");
  EXPECT_EQ(Ok(filter), std::vector<std::string>{});
  EXPECT_FALSE(filter.isVisible()) << "OK closes the filter";
  TfrmSalesHistory* list = List();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(list->Caption(), "Sales History (Filtered)");
  EXPECT_EQ(list->SqlLines()[kSalesHistoryWhereLine], "WHERE (I.Posted = true) AND (GLYear = 2026)");
  EXPECT_EQ(Column(*list, "InvoiceNo"), (std::vector<std::string>{"O'2", "O'2", "10001", "10001"}));
  EXPECT_EQ(Column(*list, "Periodppyyyy"), (std::vector<std::string>{"4/2026", "4/2026", "3/2026", "3/2026"}));

  // The menu again: reset to the fiscal year, whatever the last OK chose.
  filter.Show();
  AllBoxOf(UpDown(filter, 0)).SetChecked(true);
  EXPECT_EQ(UpDown(filter, 0).Text(), "<All>");
  EXPECT_EQ(Ok(filter), std::vector<std::string>{});
  EXPECT_EQ(List(), list) << "the list is found again, not made anew";
  EXPECT_EQ(list->Caption(), "Sales History");
  EXPECT_FALSE(list->FilterItem()->isChecked());
  EXPECT_EQ(list->SqlLines()[kSalesHistoryFromLine],
            "FROM ARInvDet D LEFT OUTER JOIN ARInv I ON D.ARInvoiceID = I.ARInvoiceID");
  EXPECT_EQ(Column(*list, "InvoiceNo").size(), 6u);
  filter.Reset();
  EXPECT_EQ(UpDown(filter, 0).Text(), "2026");
  EXPECT_EQ(UpDown(filter, 1).Text(), "<All>");
}

// Each setting's condition, the quoted invoice number among them, lists its lines; a year or
// period that is no whole number in range, or an item number no item has, is refused with the
// filter open and nothing listed.
TEST_F(SalesHistoryWindowTest, TheSettingsChooseTheLinesAndRefusedOnesListNothing) {
  TfrmSalesHistoryFilter& filter = Filter();
  UpDown(filter, 1).ClickUp();  // the arrows untick "All": period 1, then 2
  EXPECT_FALSE(AllBoxOf(UpDown(filter, 1)).Checked());
  UpDown(filter, 1).SetText("4");
  filter.invoice_no->SetText("O'2");
  filter.SetKey("ItemID", 2);
  EXPECT_EQ(Ok(filter), std::vector<std::string>{});
  TfrmSalesHistory* list = List();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(
      list->SqlLines()[kSalesHistoryWhereLine],
      "WHERE (I.Posted = true) AND (D.ItemID = 2) AND (GLYear = 2026) AND (GLPeriod = 4) AND (InvoiceNo = 'O''2')");
  EXPECT_EQ(list->SqlLines()[kSalesHistoryFromLine],
            "FROM ARInv I LEFT OUTER JOIN ARInvDet D ON I.ARInvoiceID = D.ARInvoiceID");
  EXPECT_EQ(Column(*list, "ItemNo"), std::vector<std::string>{"DRILL"});
  list->Close();
  platform::Application::ProcessMessages();
  EXPECT_EQ(List(), nullptr) << "the list is freed when closed";

  struct Case {
    int box;  // the up-down box typed into, -1: the item number
    const char* typed;
    const char* refusal;
  } const cases[] = {
      {0, "ab", "Year must be a whole number from 0 to 2050"},
      {0, "2051", "Year must be a whole number from 0 to 2050"},
      {0, "2026) OR (1=1", "Year must be a whole number from 0 to 2050"},
      {1, "13", "Period must be a whole number from 1 to 12"},
      {1, "0", "Period must be a whole number from 1 to 12"},
      {-1, "NAIL", "Item no. 'NAIL' not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    filter.Show();
    filter.Reset();
    if (c.box < 0) {
      filter.findChild<NumberNameBox*>()->Box().SetText(c.typed);
    } else {
      AllBoxOf(UpDown(filter, c.box)).SetChecked(false);
      UpDown(filter, c.box).SetText(c.typed);
    }
    EXPECT_EQ(Ok(filter), std::vector<std::string>{c.refusal});
    EXPECT_TRUE(filter.isVisible());
    EXPECT_EQ(List(), nullptr);
    filter.Close();
  }
}

// Cancel puts back what the showing found, the typed item number too; the list's Filter shows
// the same dialog modally, with the settings in force.
TEST_F(SalesHistoryWindowTest, CancelPutsTheSettingsBackAndTheListShowsTheSameFilter) {
  TfrmSalesHistoryFilter& filter = Filter();
  filter.findChild<NumberNameBox*>()->Box().SetText("SAW");
  filter.invoice_no->SetText("10001");
  EXPECT_EQ(Ok(filter), std::vector<std::string>{});
  ASSERT_NE(List(), nullptr);
  std::vector<std::string> seen;
  platform::ModalScript script;
  script.Respond([&](QDialog& dialog) {
    EXPECT_EQ(&dialog, &filter);
    seen = {filter.findChild<NumberNameBox*>()->Box().Text(), filter.invoice_no->Text(), UpDown(filter, 0).Text()};
    filter.findChild<NumberNameBox*>()->Box().SetText("DRILL");
    filter.invoice_no->SetText("");
    UpDown(filter, 0).SetText("2020");
    return mrCancel;
  });
  List()->ShowFilter();
  EXPECT_EQ(seen, (std::vector<std::string>{"SAW", "10001", "2026"}));
  EXPECT_EQ(filter.findChild<NumberNameBox*>()->Box().Text(), "SAW");
  EXPECT_EQ(filter.Key("ItemID"), 1);
  EXPECT_EQ(filter.invoice_no->Text(), "10001");
  EXPECT_EQ(UpDown(filter, 0).Text(), "2026");
  // Without a modal loop, Cancel closes it too.
  filter.Show();
  filter.invoice_no->SetText("x");
  for (platform::Button* button : filter.findChildren<platform::Button*>()) {
    if (button->Caption() == "Cancel") button->click();
  }
  EXPECT_FALSE(filter.isVisible());
  EXPECT_EQ(filter.invoice_no->Text(), "10001");
}

// Amount and domestic amount per line: 3 × 10.005 = 30.02 (to the cent), at 1.25 37.53, at rates
// 0 and 1 the amount itself. Refresh returns to the line it stood on, or the first when that
// line is gone.
TEST_F(SalesHistoryWindowTest, LinesShowTheirAmountsAndRefreshReturnsToTheLine) {
  TfrmSalesHistoryFilter& filter = Filter();
  AllBoxOf(UpDown(filter, 0)).SetChecked(true);
  Ok(filter);
  TfrmSalesHistory& list = *List();
  EXPECT_EQ(Column(list, "InvoiceNo"), (std::vector<std::string>{"O'2", "O'2", "10001", "10001", "9001", "9001"}));
  EXPECT_EQ(Column(list, "ExtAmount"), std::vector<std::string>(6, "30.02"));
  EXPECT_EQ(Column(list, "Domestic"), (std::vector<std::string>{"30.02", "30.02", "37.53", "37.53", "30.02", "30.02"}));

  ASSERT_TRUE(list.Query().Locate("ARInvoiceID;Seq", platform::Variant::ArrayOf({1, 2}), {}));
  list.Refresh();
  EXPECT_EQ(list.Query().FieldByName("ARInvoiceID").AsInteger(), 1);
  EXPECT_EQ(list.Query().FieldByName("Seq").AsInteger(), 2);
  {
    auto lines = OpenTable("ARInvDet");
    ASSERT_TRUE(lines->Locate("ARInvoiceID;Seq", platform::Variant::ArrayOf({1, 2}), {}));
    lines->Delete();
  }
  list.Refresh();
  EXPECT_EQ(list.Query().RecNo(), 1) << "the line is gone: the first line";
}

// "&Invoice" opens a new invoice window on the line's invoice each time; refused the access to
// invoices, it says so and opens nothing.
TEST_F(SalesHistoryWindowTest, TheInvoiceDrillDownChecksTheAccessToInvoices) {
  TfrmSalesHistoryFilter& filter = Filter();
  Ok(filter);
  TfrmSalesHistory& list = *List();
  ASSERT_TRUE(list.Query().Locate("ARInvoiceID", 1, {}));
  context_->log.access_asked.clear();
  list.RunDefaultAction();
  list.invoice->trigger();
  const std::vector<platform::Form*> opened = OpenCopies("frmARInvoice");
  ASSERT_EQ(opened.size(), 2u);
  for (platform::Form* window : opened) {
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(dynamic_cast<EntryWindow&>(*window).Header().FieldByName("InvoiceNo").AsString(), "10001");
    window->Close();
  }
  platform::Application::ProcessMessages();
  EXPECT_EQ(context_->log.access_asked, (std::vector<std::string>{"ARInvoices", "ARInvoices"}));

  context_->refused_flags = {"ARInvoices"};
  const std::vector<std::string> shown = kit_testing::ShownBy({mrOk}, [&list] { list.invoice->trigger(); });
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("tester is not allowed access to AR Invoices"), std::string::npos);
  EXPECT_TRUE(OpenCopies("frmARInvoice").empty());
}

// The report prints the list's lines under its selection, across the page, with "Report
// Totals:"; an empty list prints no totals.
TEST_F(SalesHistoryWindowTest, TheReportPrintsTheListsLinesAndTotalsAcrossThePage) {
  std::vector<std::string> texts;
  bool landscape = false;
  context_->on_preview = [&](platform::Report& report) {
    const std::string pdf = folder() + "/history" + std::to_string(texts.size()) + ".pdf";
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
    const std::vector<QSizeF> pages = platform::testing_support::PdfPageSizes(pdf);
    landscape = !pages.empty() && pages[0].width() > pages[0].height();
    texts.push_back(platform::testing_support::PdfPageText(pdf, 1));
  };
  TfrmSalesHistory* list = nullptr;
  {
    TfrmSalesHistoryFilter& filter = Filter();
    UpDown(filter, 1).ClickUp();
    UpDown(filter, 1).SetText("3");
    Ok(filter);
    list = List();
  }
  list->Print();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(landscape);
  for (const char* shown : {"Sales History", "Period", "Invoice no.", "Unit Price", "Domestic", "3/2026", "10001",
                            "Hand saw", "Report Totals:", "6", "60.04", "75.06"}) {
    EXPECT_NE(texts[0].find(shown), std::string::npos) << shown << "\n" << texts[0];
  }
  EXPECT_EQ(texts[0].find("9001"), std::string::npos) << "only the list's selection";

  TfrmSalesHistoryFilter& filter = Filter();
  filter.invoice_no->SetText("none");
  Ok(filter);
  list->Print();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].find("Report Totals:"), std::string::npos) << texts[1];
}

TEST_F(SalesHistoryWindowTest, TheListAndItsFilterAreDrawnOffscreen) {
  TfrmSalesHistoryFilter& filter = Filter();
  AllBoxOf(UpDown(filter, 0)).SetChecked(true);
  filter.SetKey("CustomerID", 1);
  ASSERT_TRUE(filter.grab().toImage().save("sales_history_filter.png"));
  EXPECT_GT(QFileInfo("sales_history_filter.png").size(), 2000);
  Ok(filter);
  TfrmSalesHistory& list = *List();
  kit_testing::ShowActive(list);
  kit_testing::ExpectColumnsShownWhole(list.Grid(), "sales history");
  kit_testing::ExpectToolBarShownWhole(list, "sales history");
  ASSERT_TRUE(list.grab().toImage().save("sales_history.png"));
}

}  // namespace
}  // namespace kestal::sales_history_testing

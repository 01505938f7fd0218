// What the tests of the stock windows share: a scratch company with a few items, warehouses,
// stock rows and movements (or the sample company), the stock windows registered behind the
// commands that open them, and stand-ins for the windows of other modules they reach by form
// name: the shared "Find Item" and the adjustment, receivables invoice and receipt windows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/inventory/inventory_fields.h"
#include "app/inventory/stock/inv_history_list.h"
#include "app/inventory/stock/inv_totals_list.h"
#include "app/inventory/stock/stock_windows.h"
#include "app/kit/controls/number_name_box.h"
#include "app/kit/core/command_table.h"
#include "app/kit/entry/entry_window.h"
#include "app/kit/lists/caller_find_dialog.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "app/sample/sample_company.h"
#include "app/sample/sample_dates.h"
#include "app/sample/sample_writer.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"
#include "platform/ui/range_controls.h"

namespace kestal::stock_testing {

using kit_testing::ShowActive;

// The item windows' shared find, as they make it.
class ItemFindStandIn : public CallerFindDialog {
 public:
  explicit ItemFindStandIn(ApplicationContext& context)
      : CallerFindDialog(context, "frmItemsFind", "Find Item", "Item no.:", ItemLookups(),
                         [](const std::string& typed) { return "Item no. '" + typed + "' not found"; }) {}
};

// The entry window of a document another module keeps: it stands on the record of its key.
class DocumentStandIn : public EntryWindow {
 public:
  DocumentStandIn(ApplicationContext& context, std::string_view form, std::string_view table, std::string key)
      : EntryWindow(context, form, form, table) {
    SetKey(std::move(key), nullptr, "Key already exists");
  }
};

// The "All" box beside an up-down box.
inline platform::CheckBox& AllBoxOf(platform::UpDownEdit& box) {
  return *box.parentWidget()->findChild<platform::CheckBox*>();
}

// The values one field shows in the rows of a list, in its order (the list back on its first row).
inline std::vector<std::string> Shown(DataListWindow& list, const std::string& field) {
  std::vector<std::string> values;
  platform::TDataSet& rows = list.Data();
  for (rows.First(); !rows.Eof(); rows.Next()) values.push_back(rows.FieldByName(field).DisplayText());
  rows.First();
  return values;
}

// The window's action of that caption (menus, tool bar and pop-up share it).
inline QAction* ActionCaptioned(QWidget& window, const std::string& caption) {
  for (QAction* action : window.findChildren<QAction*>()) {
    if (action->text().toStdString() == caption) return action;
  }
  return nullptr;
}

// The lines of every page of a PDF, as poppler lays them out.
inline std::vector<std::string> PdfLines(const std::string& pdf) {
  std::vector<std::string> lines;
  const int pages = static_cast<int>(platform::testing_support::PdfPageSizes(pdf).size());
  for (int page = 1; page <= pages; ++page) {
    std::istringstream text(platform::testing_support::PdfPageText(pdf, page));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
  }
  return lines;
}

// Whether `line` holds the words of `cells`, left to right.
inline bool HoldsInOrder(const std::string& line, const std::vector<std::string>& cells) {
  size_t at = 0;
  for (const std::string& cell : cells) {
    std::istringstream words(cell);
    for (std::string word; words >> word;) {
      at = line.find(word, at);
      if (at == std::string::npos) return false;
      at += word.size();
    }
  }
  return true;
}

// Every row of the list, as the cells of `fields` show it, printed on a line of its own of the
// PDF's text `lines`, in the list's order.
inline void ExpectRowsPrinted(DataListWindow& list, const std::vector<std::string>& fields,
                              const std::vector<std::string>& lines) {
  size_t line = 0;
  platform::TDataSet& rows = list.Data();
  for (rows.First(); !rows.Eof(); rows.Next()) {
    std::vector<std::string> cells;
    for (const std::string& field : fields) cells.push_back(rows.FieldByName(field).DisplayText());
    while (line < lines.size() && !HoldsInOrder(lines[line], cells)) ++line;
    ASSERT_LT(line, lines.size()) << "no line after the last one found holds " << ::testing::PrintToString(cells);
    ++line;
  }
  rows.First();
}

// No word of a page of the PDF runs into the next one on its line, nor past the page's edge: every
// column's text shows whole.
inline void ExpectNoWordCut(const std::string& pdf) {
  const std::vector<QSizeF> sizes = platform::testing_support::PdfPageSizes(pdf);
  for (int page = 1; page <= static_cast<int>(sizes.size()); ++page) {
    std::vector<platform::testing_support::PdfWord> words = platform::testing_support::PdfPageWords(pdf, page);
    std::sort(words.begin(), words.end(),
              [](const auto& a, const auto& b) { return std::tie(a.top, a.left) < std::tie(b.top, b.left); });
    for (size_t i = 0; i < words.size(); ++i) {
      EXPECT_LE(words[i].right, sizes[page - 1].width()) << words[i].text << " on page " << page;
      if (i == 0 || words[i].top != words[i - 1].top) continue;
      EXPECT_GE(words[i].left, words[i - 1].right) << words[i - 1].text << " runs into " << words[i].text;
    }
  }
}

class StockTest : public kit_testing::WindowTest {
 protected:
  explicit StockTest(kit_testing::CompanyRow row = kit_testing::CompanyRow::kWritten,
                     const kit_testing::CompanyValues& company = {{"FiscalYear", 2005}})
      : kit_testing::WindowTest(company, row) {
    RegisterStockWindows(windows_);
    windows_.AddPicker<ItemFindStandIn>("frmItemsFind");
    for (auto [form, table, key] :
         {std::tuple{"frmInvAdjustment", "IAdjust", "AdjustmentID"}, std::tuple{"frmARInvoice", "ARInv", "ARInvoiceID"},
          std::tuple{"frmInvReceipt", "IReceipt", "ReceiptID"}}) {
      windows_.Add(form, WindowKind::kEntry, [form, table, key](ApplicationContext& context) -> platform::Form& {
        return platform::Application::Instance().CreateForm<DocumentStandIn>(context, form, table, key);
      });
    }
    for (auto [flag, caption, form] : {std::tuple{"InvTotals", "Inventory Totals", "frmInvTotals"},
                                       std::tuple{"InvHistory", "Inventory History", "frmInvHistory"}}) {
      Command command;
      command.access_flag = flag;
      command.refusal_text = caption;
      command.form = form;
      commands_.Add(command);
    }
    context_->windows = &windows_;
    context_->commands = &commands_;
  }
  ~StockTest() override { FreeWindows(); }  // before the registry the windows use

  // Items A-100 (key 101), B-200 (102) and C-300 (103, no stock anywhere); warehouses Main (1) and
  // Annex (2); stock rows: A-100 in Main 10 on hand and 4 shipped, in Annex 3 on hand; B-200 in
  // Main only 5 shipped; an item gone (999) with 7 in Annex. Movements, by key: 1 A-100 Main
  // adjusted 12/2004, 2 A-100 Main sold 1/2005, 3 B-200 Annex received 12/2004, 4 A-100 Annex
  // from an older version's manufacturing 1/2005, 5 B-200 Main used 11/2004, 6 A-100 Main
  // adjusted 1/2005 on the day of the sale.
  void WriteStock() {
    for (auto [id, number, description] :
         {std::tuple{101, "A-100", "Anchor bolts"}, std::tuple{102, "B-200", "Brackets, galvanised"},
          std::tuple{103, "C-300", "Cable ties"}}) {
      AddRow("Item", {{"ItemID", id}, {"ItemNo", number}, {"ItemDescription", description}});
    }
    AddRow("Warehse", {{"WarehouseID", 1}, {"WarehouseName", "Main"}});
    AddRow("Warehse", {{"WarehouseID", 2}, {"WarehouseName", "Annex"}});
    AddRow("IBalance", {{"ItemID", 101}, {"WarehouseID", 1}, {"QtyOnHand", 10.0}, {"QtyShippedNotYetUpd", 4.0}});
    AddRow("IBalance", {{"ItemID", 101}, {"WarehouseID", 2}, {"QtyOnHand", 3.0}});
    AddRow("IBalance", {{"ItemID", 102}, {"WarehouseID", 1}, {"QtyShippedNotYetUpd", 5.0}});
    AddRow("IBalance", {{"ItemID", 999}, {"WarehouseID", 2}, {"QtyOnHand", 7.0}});
    struct Movement {
      int id, item, warehouse, year, period, day, type;
      double quantity;
      const char* source_field;
      int source;
      const char* description;
    };
    for (const Movement& m : {Movement{1, 101, 1, 2004, 12, 20, 1, 5, "AdjustmentID", 7, "Found in aisle 3"},
                              Movement{2, 101, 1, 2005, 1, 5, 2, 2, "ARInvoiceID", 8, "AR Invoice: 10008"},
                              Movement{3, 102, 2, 2004, 12, 28, 3, 10, "ReceiptID", 9, "Receipt: 1009   PO: 10009"},
                              Movement{4, 101, 2, 2005, 1, 3, 4, 1, "ReceiptID", 0, "Assembled"},
                              Movement{5, 102, 1, 2004, 11, 2, 5, 1, "ReceiptID", 0, "Used on site"},
                              Movement{6, 101, 1, 2005, 1, 5, 1, -1, "AdjustmentID", 11, "Damaged"}}) {
      kit_testing::CompanyValues row = {
          {"IHistID", m.id},     {"ItemID", m.item},       {"WarehouseID", m.warehouse},
          {"GLYear", m.year},    {"GLPeriod", m.period},   {"TransDate", platform::EncodeDate(m.year, m.period, m.day)},
          {"TransType", m.type}, {"Quantity", m.quantity}, {"TransDescription", m.description}};
      if (m.type == 3) row.emplace_back("UnitCost", 2.5);
      if (m.source != 0) row.emplace_back(m.source_field, m.source);
      AddRow("IHist", row);
    }
  }

  // The lists as they are made or found (no opening's reset).
  InvTotalsList& Totals() { return dynamic_cast<InvTotalsList&>(windows_.Window("frmInvTotals", *context_)); }
  InvHistoryList& History() { return dynamic_cast<InvHistoryList&>(windows_.Window("frmInvHistory", *context_)); }
  FilterDialog& TotalsFilter() { return *Totals().MakeFilterDialog(); }
  FilterDialog& HistoryFilter() { return *History().MakeFilterDialog(); }
  static platform::UpDownEdit& UpDown(FilterDialog& filter, int index) {
    return *filter.findChildren<platform::UpDownEdit*>().at(index);
  }
  static NumberNameBox& ItemBox(FilterDialog& filter) { return *filter.findChild<NumberNameBox*>(); }

  // The pages of the report the list prints, written as "<name>.pdf" into the build folder for a
  // reviewer; answers the PDF's path.
  std::string PrintToPdf(DataListWindow& list, const std::string& name) {
    const std::string pdf = name + ".pdf";
    context_->on_preview = [&](platform::Report& report) {
      last_orientation_ = report.Orientation();
      ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
    };
    EXPECT_TRUE(platform::RunHandler([&] { list.Print(); }));
    return pdf;
  }

  WindowRegistry windows_;
  CommandTable commands_;
  platform::ReportOrientation last_orientation_ = platform::ReportOrientation::kPortrait;
};

// The sample company, written as the program writes it.
class SampleStockTest : public StockTest {
 protected:
  SampleStockTest() : StockTest(kit_testing::CompanyRow::kNone) {
    QuietSampleShell shell;
    WriteSampleData(SampleTarget{"mySession", "myDatabase"}, LocalToday, shell);
    company_->Refresh();
  }
};

}  // namespace kestal::stock_testing

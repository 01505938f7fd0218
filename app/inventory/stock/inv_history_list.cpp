/*
 * Builds the window over the stock movements: a read-only list with a filter dialog, a report and
 * a way from a movement to its document. The constructor wires everything, and the menu command
 * and the default action both end in Source. Source takes the current row's type, looks it up in
 * kSources and passes that entry's form and access pair, with the row's own key value, to
 * OpenSource. kSources and TypeChoices are separate lists over the same three types, so a type
 * added to one does not appear in the other.
 */
#include "app/inventory/stock/inv_history_list.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "app/inventory/inventory_codes.h"
#include "app/inventory/inventory_fields.h"
#include "app/inventory/stock/stock_filter_boxes.h"
#include "app/kit/core/filter_text.h"
#include "app/kit/lists/drill_down.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/reports/report_design.h"

namespace kestal {
namespace {

// The document each type of movement comes from: its entry window, the key the history row
// holds of it, and the function whose access it is opened behind.
struct SourceDocument {
  HistoryType type;
  const char* form;
  const char* key_field;
  const char* access_flag;
  const char* access_caption;
};

// Source takes the first entry whose type matches, so a second entry for the same type would not
// be reached. A type without an entry opens nothing.
constexpr SourceDocument kSources[] = {
    {HistoryType::kAdjust, "frmInvAdjustment", "AdjustmentID", "InvAdjustments", "Inventory Adjustments"},
    {HistoryType::kSale, "frmARInvoice", "ARInvoiceID", "ARInvoices", "AR Invoices"},
    {HistoryType::kPOReceipt, "frmInvReceipt", "ReceiptID", "InvReceipts", "Inventory Receipts"},
};

// The filter's choices of type: what the history filter offers, the types that come from older
// companies left out.
std::vector<FilterChoice> TypeChoices() {
  std::vector<FilterChoice> choices;
  for (auto [type, caption] : {std::pair{HistoryType::kAdjust, "Adjustments"}, std::pair{HistoryType::kSale, "Sales"},
                               std::pair{HistoryType::kPOReceipt, "PO Receipts"}}) {
    choices.push_back({caption, FilterTerm("TransType", static_cast<int32_t>(type))});
  }
  return choices;
}

// Across the page the columns take its whole width (10.5 inches of letter paper): the two
// descriptions what the others leave.
ReportDesign HistoryReport() {
  using platform::ReportAlignment;
  // The nine widths add up to 1008, which is 10.5 inches at 96 units to the inch, so a column can
  // grow only by what another gives up.
  return ReportDesign{.title = "Inventory History",
                      .table = "IHist",
                      .fields = &StockHistoryFields(),
                      .columns = {{.field = "Periodppyyyy", .width = 54, .alignment = ReportAlignment::kRight},
                                  {.field = "TransDate", .width = 64},
                                  {.field = "ItemNo", .width = 128},
                                  {.field = "ItemDescription", .width = 170},
                                  {.field = "TransType", .width = 70},
                                  {.field = "Quantity", .width = 72, .alignment = ReportAlignment::kRight},
                                  {.field = "UnitCost", .width = 84, .alignment = ReportAlignment::kRight},
                                  {.field = "WarehouseName", .width = 112},
                                  {.field = "TransDescription", .width = 254, .title = "Description"}},
                      .landscape = true};
}

}  // namespace

InvHistoryList::InvHistoryList(ApplicationContext& context)
    : ListWindow(context, "frmInvHistory", "Inventory History", "IHist", &StockHistoryFields(), "PeriodDateDESC") {
  SetReadOnly();
  HideFind();
  // The type is a code shown as its text.
  SetColumns({Aligned(Column("Periodppyyyy", 55), platform::taRightJustify), Column("TransDate", 70),
              Column("ItemNo", 75), Column("ItemDescription", 170),
              Aligned(Column("TransType", 75), platform::taLeftJustify), Column("Quantity", 65), Column("UnitCost", 75),
              Column("WarehouseName", 120), Column("TransDescription", 250)});
  SetKeyFields("IHistID");
  SetVisibleRows(12);
  // The item is kept in a public member so that a caller can trigger the command itself.
  source = AddViewCommand(
      "&Source", [this] { Source(); }, {}, true);
  SetDefaultAction([this] { Source(); });
  UseFilterDialog("Inventory History Filter", [&context](FilterDialog& filter) {
    AddWarehouseAndItemBoxes(filter);
    filter.AddDropDown("Transaction Type:", TypeChoices());
    // The lambda reads the company when it is called, so a changed fiscal year is picked up: 2005
    // gives 2005, while 0 gives 1997. It holds the context by reference, so the context has to
    // outlive the dialog.
    filter.AddUpDownBox("Year:", "GLYear", {.what = "Year", .min = 0, .max = 2050, .unticked = [&context] {
                                              const int32_t fiscal =
                                                  context.Company().FieldByName("FiscalYear").AsInteger();
                                              return fiscal >= 1 ? fiscal : 1997;
                                            }});
    filter.AddUpDownBox("Period:", "GLPeriod", {.what = "Period", .min = 1, .max = 12, .unticked = [] { return 1; }});
  });
  SetReport(HistoryReport);
}

// Returns without a message when there is no row, no type or no entry for the type, so it may be
// called wherever the list stands.
void InvHistoryList::Source() {
  platform::TDataSet& row = Table();
  if (!row.Active() || row.IsEmpty()) return;
  const platform::TField& type = row.FieldByName("TransType");
  // An empty type leaves here, before AsInteger would have to turn it into a number.
  if (type.IsNull()) return;
  for (const SourceDocument& document : kSources) {
    if (type.AsInteger() != static_cast<int>(document.type)) continue;
    // The key is read from the field the entry names, so the same call serves all three documents.
    OpenSource(Context(), document.form, SourceAccess{document.access_flag, document.access_caption},
               row.FieldByName(document.key_field).Value());
    return;
  }
}

}  // namespace kestal

// "Sales History" ("frmSalesHistory"): the lines of the posted invoices, newest period first, read
// only, over the query its filter ("Sales History Filter", sales_history_filter.h) writes. The
// filter makes the list on its OK; the list is freed when closed, and its "&Filter..." shows that
// same filter modally, as the settings in force.
//
// Each line shows its period ("5/2024"), its amount (price × quantity to the cent) and that
// amount in the company's currency at the invoice's rate (the amount itself at rates 0 and 1).
// "&Invoice" (also Enter and a double-click) opens the line's invoice in a new invoice window,
// for a user who may open invoices. Refresh runs the query again and returns to the same line
// (the first when it is gone). The report prints the list's lines under its current selection,
// across the page, with the totals of the quantity, the amount and the domestic amount.
#pragma once

#include "app/kit/core/form_names.h"
#include "app/kit/lists/query_list_window.h"
#include "app/receivables/sales_analysis/sales_history.h"
#include "platform/ui/menus.h"

namespace kestal {

struct ReportDesign;

// The list's fields: the labels, formats and the three calculated ones.
const FieldList& SalesHistoryFields();
ReportDesign SalesHistoryReport();

class TfrmSalesHistory : public QueryListWindow {
  Q_OBJECT

 public:
  TfrmSalesHistory(ApplicationContext& context, const SalesHistorySelection& selection);

  // Shows the lines `selection` chooses: the query run once with its FROM and WHERE lines, the
  // Filter item ticked when it chooses more than the posted lines, the first line shown.
  void Select(const SalesHistorySelection& selection);
  // The current line's invoice in a new invoice window (nothing without a line or the access).
  void OpenInvoice();

  platform::MenuItem* invoice = nullptr;
};

}  // namespace kestal

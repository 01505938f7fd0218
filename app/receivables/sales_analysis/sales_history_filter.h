// "Sales History Filter" ("frmSalesHistoryFilter"): chooses the lines "Sales History" lists, by
// customer, item type, item (its number typed, or its description chosen), year, period and
// invoice number, and writes the list's query from them (sales_history.h).
//
// Made once and kept. The main menu resets it and shows it without a modal loop; the list's
// "&Filter..." shows it modally, as the settings in force. It starts, and Reset puts it back, on
// the company's fiscal year (1997 when none is set) and every period. Its OK refuses an item
// number no item has and a year or period that is no whole number in range, then makes the list
// when there is none and shows it with the lines chosen; Cancel puts back the settings the
// showing found. Both close it.
#pragma once

#include "app/kit/core/form_names.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/receivables/sales_analysis/sales_history.h"

namespace kestal {

// What the filter's OK sets: the list, found or made.
class SalesHistoryOpener : public FilteredList {
 public:
  explicit SalesHistoryOpener(ApplicationContext& context) : context_(context) {}
  ApplicationContext& Context() const override { return context_; }
  void SetRecordFilter(RecordTest) override {}
  // Shows the lines the dialog's settings choose.
  void ApplyView(const ListView& view) override;
  void SetDialog(const FilterDialog& dialog) { dialog_ = &dialog; }

 private:
  ApplicationContext& context_;
  const FilterDialog* dialog_ = nullptr;
};

// The opener comes before the dialog that sets it.
struct SalesHistoryOpenerHolder {
  explicit SalesHistoryOpenerHolder(ApplicationContext& context) : opener(context) {}
  SalesHistoryOpener opener;
};

class TfrmSalesHistoryFilter : private SalesHistoryOpenerHolder, public FilterDialog {
 public:
  explicit TfrmSalesHistoryFilter(ApplicationContext& context);

  // The settings as the list's selection takes them.
  SalesHistoryFilter Settings() const;

  platform::Edit* invoice_no = nullptr;
};

// The filter found, or made when there is none.
TfrmSalesHistoryFilter& SalesHistoryFilterOf(ApplicationContext& context);

// Registers the filter under its form name, which the main menu's Sales History opens.
void RegisterSalesHistory(WindowRegistry& windows);

}  // namespace kestal

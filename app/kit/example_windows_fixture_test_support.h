// The example windows of the kit's tests: a list of vouchers, a voucher window with lines, a
// picker of vouchers and a report selection, built from the kit's patterns the way a module
// builds its windows, over tables of their own.
//
// Voucher: VoucherID (key, drawn from VoucherCtl), Number (drawn, 1001 and up), VoucherDate,
// GLYear, GLPeriod, Description (required), Posted, Code (a number typed as text: "R-100"),
// BookID (the book it is kept in). VoucherLine: VoucherID, Seq, Amount, OtherID (a voucher picked
// for the line). Book: BookID, BookName. VoucherBalance (what a voucher holds in a book, as stock
// is held per warehouse): VoucherID, BookID, QtyIn, QtyOut. VoucherHistory (its movements):
// HistID, VoucherID, BookID, GLYear, GLPeriod, TransType, Quantity, Corrected, Note.
//
// The windows: the voucher list and window, a picker by description and one by code, a report
// selection, a query list of the balances with the quantity left calculated, a read-only history
// list (filter with the new selections, no Find, Source opening the voucher), and a find dialog
// the balances and the voucher lists share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/kit/entry/entry_window.h"
#include "app/kit/lists/caller_find_dialog.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/lists/find_dialog.h"
#include "app/kit/lists/list_window.h"
#include "app/kit/lists/picker.h"
#include "app/kit/lists/query_list_window.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/report_selection.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"

namespace kestal::kit_testing {

// The presentation of the example's tables.
const FieldList& VoucherFields();
const FieldList& VoucherLineFields();

class VoucherWindow : public EntryWindow {
 public:
  explicit VoucherWindow(ApplicationContext& context);

  platform::DBEdit* number = nullptr;
  platform::DBEdit* date = nullptr;
  platform::SpeedButton* calendar = nullptr;
  platform::DBEdit* year = nullptr;
  platform::DBEdit* period = nullptr;
  platform::DBEdit* description = nullptr;
  platform::DBGrid* lines = nullptr;
};

class VouchersList : public ListWindow {
 public:
  explicit VouchersList(ApplicationContext& context);
  VoucherWindow* last_entry = nullptr;

 protected:
  EntryWindow& MakeEntryWindow() override;
  std::string DeleteQuestion() override;
  void CheckDelete() override;
};

class VoucherPicker : public Picker {
 public:
  explicit VoucherPicker(ApplicationContext& context);
};

class VoucherReports : public ReportSelectionWindow {
 public:
  explicit VoucherReports(ApplicationContext& context);
};

// The picker by code ("frmVoucherCodeSearch"): the grid without titles, the searches over their
// columns, a look-up list of the books filtering it.
class VoucherCodePicker : public Picker {
 public:
  explicit VoucherCodePicker(ApplicationContext& context);
  platform::Edit* by_code = nullptr;
  platform::Edit* by_description = nullptr;
  platform::DBLookupComboBox* book = nullptr;
};

// The vouchers by code, named by description, as the number boxes choose them.
LookupTable VoucherCodes();
LookupTable Books();

// The balances ("frmVoucherBalances"): a query list, sorted by number or description, the
// quantity left calculated, History drilling down to the history of the row's voucher and book.
const FieldList& VoucherBalanceFields();
class VoucherBalancesList : public QueryListWindow {
 public:
  explicit VoucherBalancesList(ApplicationContext& context);
};

// The history ("frmVoucherHistory"): read-only, no Find, Enter and Source open the voucher.
const FieldList& VoucherHistoryFields();
class VoucherHistoryList : public ListWindow {
 public:
  explicit VoucherHistoryList(ApplicationContext& context);
  void Source();
  platform::MenuItem* source = nullptr;
};

// The shared find ("frmVoucherFind").
class VoucherFind : public CallerFindDialog {
 public:
  explicit VoucherFind(ApplicationContext& context);
};

// The example windows registered as a module registers its own.
void RegisterExampleWindows(WindowRegistry& windows);

}  // namespace kestal::kit_testing

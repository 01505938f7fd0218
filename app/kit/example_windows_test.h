// The example windows of the kit's tests: a list of vouchers, a voucher window with lines, a
// picker of vouchers and a report selection, built from the kit's patterns the way a module
// builds its windows, over tables of their own.
//
// Voucher: VoucherID (key, drawn from VoucherCtl), Number (drawn, 1001 and up), VoucherDate,
// GLYear, GLPeriod, Description (required), Posted. VoucherLine: VoucherID, Seq, Amount,
// OtherID (a voucher picked for the line).
#pragma once

#include <memory>
#include <string>

#include "app/kit/entry_window.h"
#include "app/kit/filter_dialog.h"
#include "app/kit/find_dialog.h"
#include "app/kit/kit_test_support.h"
#include "app/kit/list_window.h"
#include "app/kit/picker.h"
#include "app/kit/report_selection.h"
#include "app/kit/window_registry.h"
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

// The example windows registered as a module registers its own.
void RegisterExampleWindows(WindowRegistry& windows);

}  // namespace kestal::kit_testing

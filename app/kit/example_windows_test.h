// The example window pair of the kit's tests: a list of vouchers and a voucher window with lines,
// built from the kit's patterns the way a module builds its windows, over real tables.
//
// Voucher: VoucherID (key, drawn from VoucherCtl), Number (drawn, 1001 and up), VoucherDate,
// GLYear, GLPeriod, Description (required), Posted. VoucherLine: VoucherID, Seq, Amount.
#pragma once

#include <memory>
#include <string>

#include "app/kit/entry_window.h"
#include "app/kit/filter_dialog.h"
#include "app/kit/find_dialog.h"
#include "app/kit/kit_test_support.h"
#include "app/kit/list_window.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"

namespace kestal::kit_testing {

class VoucherWindow : public EntryWindow {
 public:
  explicit VoucherWindow(ApplicationContext& context);

  platform::DBEdit* number = nullptr;
  platform::DBEdit* date = nullptr;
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
  FilterDialog* MakeFilterDialog() override;
  FindDialog* MakeFindDialog() override;
  void PrintList() override;
};

}  // namespace kestal::kit_testing

// The bank book ("Bank Book"): the register of one bank, the history rows of its ledger account
// in date order with the balance after each (bank_register.h), as a statement is reconciled.
//
// Made once and kept, as a list is: closing hides it. The bank is chosen in the box above the
// register (a choice reads the register at once) or by the opener: the bank list names its
// current bank (SetBankID); an opening that names none, as the main window's command, takes the
// company's default bank (SetDefaultBankID): the first bank by name whose currency is the
// company's default currency, or none. Every showing reads the register again. Without a bank,
// the register is one empty row. From its first reading until the window closes, the tables the
// register reads stay open (BankRegisterReader), so a refresh finds their pages in the engine's
// cache instead of reading the whole history again; closing lets them go.
//
// The register shows the last rows (kRegisterRowsShown) scrolled into view with the last one
// selected; dates, cheque numbers and descriptions left-aligned, amounts and balances right-
// aligned. On its first showing the window is as wide as its columns and tall enough for 12 rows.
#pragma once

#include <cstdint>
#include <memory>

#include "app/kit/controls/lookup_source.h"
#include "app/kit/core/application_context.h"
#include "app/ledger/bank_register.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/data_source.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/form.h"
#include "platform/ui/string_grid.h"

namespace kestal {

class BankBook : public platform::Form {
  Q_OBJECT

 public:
  explicit BankBook(ApplicationContext& context);

  platform::DBLookupComboBox& BankBox() const { return *bank_box_; }
  platform::StringGrid& Register() const { return *register_; }

  // Chooses the company's default bank (see the file comment), or none.
  void SetDefaultBankID();
  // Chooses the bank `bank_id` for the next showing.
  void SetBankID(int32_t bank_id);
  // The chosen bank, 0 when none.
  int32_t BankID() const;
  // Reads the register of the chosen bank again ("&Refresh").
  void RefreshRegister();

  // Opens the bank book (made once, after the access check of its command) on `bank_id`, or on
  // the company's default bank when it is 0; nullptr when nothing opened.
  static BankBook* Open(ApplicationContext& context, int32_t bank_id);

 private:
  void FirstShow();
  void ShowEmptyRegister();

  ApplicationContext& context_;
  std::unique_ptr<BankRegisterReader> reader_;  // while the window is open, from its first reading
  LookupSource banks_;                          // the box's list, by name
  platform::Panel* top_ = nullptr;
  platform::DBLookupComboBox* bank_box_ = nullptr;
  platform::StringGrid* register_ = nullptr;
  bool bank_named_ = false;  // the opener named the bank of this showing
  bool sized_ = false;       // the first showing fitted the window to the register
};

}  // namespace kestal

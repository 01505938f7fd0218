// AccountSlots: the ledger account fields of an entry window, each typed as an account number.
//
// Each slot is a key field of the window's header holding a `GLAccountID` and a box beside it
// showing that account's number. Leaving a box whose text differs from the account's number
// sets the key: an empty text clears it, a number found in the chart sets its account, any other
// raises "GL Account '<text>' not found" with the box focused. Escape in a box puts the number
// back. Setting a key to an account that does not exist raises "GL Account not found" (a null
// passes). The chart is read afresh for each check, so an account deleted meanwhile is seen.
//
// Beside each box a lookup list chooses the account by name (Delete clears it), and a button
// opens the account list through the program's command ("frmGLAccounts", with its access check
// and its filter reset) positioned on the slot's account, or on the first account without one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/command_table.h"
#include "app/kit/entry_window.h"
#include "platform/dataset/data_source.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_lookup_combo.h"

namespace kestal {

class AccountSlots {
 public:
  // `commands` opens the account list (nullptr: the buttons open nothing).
  AccountSlots(EntryWindow& window, const CommandTable* commands);
  ~AccountSlots();

  // Adds a slot over `key_field`: its number box, lookup list and button on one row (made on
  // `parent`), named after the number box "editX" as "cboX" and "btnX".
  QWidget* Add(QWidget* parent, const std::string& key_field, const std::string& box_name);
  platform::Edit& Box(const std::string& key_field) const;
  platform::DBLookupComboBox& List(const std::string& key_field) const;
  platform::SpeedButton& Button(const std::string& key_field) const;
  // The button: the account list shown on the slot's account.
  void OpenAccountList(const std::string& key_field);

  // Every box shows its key's account number (after a record change).
  void ShowNumbers();
  // What leaving the box does (see the file comment).
  void ExitBox(const std::string& key_field);
  // A key of 0 or null focuses the box and raises `message`.
  void Require(const std::string& key_field, const std::string& message);
  // A key that names no account in the chart (a null passes unless `required`) focuses the box and
  // raises "GL Account no longer exists".
  void CheckStillExists(const std::string& key_field, bool required);

  // Runs after the boxes followed a record change (the window's caption follows it too).
  std::function<void()> OnRecordChange;

 private:
  struct Slot {
    std::string key_field;
    platform::Edit* box;
    platform::DBLookupComboBox* list;
    platform::SpeedButton* button;
  };
  const Slot& Find(const std::string& key_field) const;
  std::string NumberOf(const platform::TField& key);
  bool AccountExists(int32_t id);

  EntryWindow& window_;
  const CommandTable* commands_;
  std::unique_ptr<cairn::TCairnTable> accounts_;
  // The lookup lists read their own copy of the chart, so their reading never moves the checks'.
  std::unique_ptr<cairn::TCairnTable> lookup_;
  platform::TDataSource lookup_source_;
  std::vector<Slot> slots_;
};

}  // namespace kestal

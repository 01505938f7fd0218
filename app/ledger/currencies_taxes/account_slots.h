// AccountSlots: the ledger account fields of an entry window, each typed as an account number.
//
// Each slot is a key field of the window's header holding a `GLAccountID` and a box beside it
// showing that account's number. Leaving a box whose text differs from the account's number
// sets the key: an empty text clears it, a number found in the chart sets its account, any other
// raises "GL Account '<text>' not found" with the box focused. Escape in a box puts the number
// back. Setting a key to an account that does not exist raises "GL Account not found" (a null
// passes). The chart is read afresh for each check, so an account deleted meanwhile is seen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/entry_window.h"
#include "platform/ui/controls.h"

namespace kestal {

class AccountSlots {
 public:
  explicit AccountSlots(EntryWindow& window);
  ~AccountSlots();

  // Adds a slot over `key_field` with its number box (made on `parent`, named `box_name`).
  platform::Edit* Add(QWidget* parent, const std::string& key_field, const std::string& box_name);
  platform::Edit& Box(const std::string& key_field) const;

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
  };
  const Slot& Find(const std::string& key_field) const;
  std::string NumberOf(const platform::TField& key);
  bool AccountExists(int32_t id);

  EntryWindow& window_;
  std::unique_ptr<cairn::TCairnTable> accounts_;
  std::vector<Slot> slots_;
};

}  // namespace kestal

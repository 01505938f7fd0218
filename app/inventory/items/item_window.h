// The item window ("Item"): one item entered, changed or copied, on three pages (General, GL
// Accounts, Notes).
//
// A new item draws its number and key from the inventory control row first (item_control.h):
// when another copy holds that row through every attempt, "Unable to open Item Control table
// exclusively." is raised and the window goes without being shown, so no item is ever started
// without its key (so it goes too when the company's default account is gone: "GL Account not
// found"). A new item is not suspended, may be back-ordered, and takes the company's
// default sales, cost of goods and inventory accounts.
//
// The accounts are typed by number, chosen by name or looked up in the ledger's account list
// (app/kit/lookup_slots.h); the type is chosen by name or in the item type list. The weighted
// average cost is kept by receipts: its box stays read-only while "Read Only" is ticked.
//
// Saving checks, in this order, each showing its page and focusing its control:
//   "Field 'Item no.' must have a value", "Field 'Description' must have a value",
//   "Field 'Item Type' must have a value", "Field 'Sales GL Account' must have a value",
//   "Field 'Cost of Goods Sold GL Account' must have a value if 'Inventory GL Account' entered"
//   (and the reverse: the two go together or not at all), "Item Type no longer exists",
//   "GL Account no longer exists" (sales, cost of goods, inventory), and "Item no. already exists"
//   when another item holds the number (read afresh just before the save, so number boxes and
//   finds never reach the wrong item).
#pragma once

#include <string>

#include "app/kit/core/form_names.h"
#include "app/kit/entry/lookup_slots.h"
#include "app/kit/entry/master_window.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/range_controls.h"

namespace kestal {

class ItemWindow : public MasterWindow {
  Q_OBJECT

 public:
  explicit ItemWindow(ApplicationContext& context);

  // Starts a new item holding the fields of the item `source` stands on, but the number and key
  // drawn for it ("New (copied) Item"). A copy that cannot start (the source names an account
  // gone since) takes the window along, as a new item does.
  void CopyFrom(const platform::TDataSet& source);

  enum Page { kGeneral = 0, kAccounts = 1, kNotes = 2 };
  platform::DBEdit* editItemNo = nullptr;
  platform::DBEdit* editItemDescription = nullptr;
  platform::DBEdit* editUnitPrice = nullptr;
  platform::DBEdit* editTaxCodes = nullptr;
  platform::DBLookupComboBox* cboItemType = nullptr;
  platform::SpeedButton* btnItemType = nullptr;
  platform::DBEdit* editWgtAvgCost = nullptr;
  platform::CheckBox* chkReadOnly = nullptr;
  platform::DBEdit* editStandardCost = nullptr;
  platform::DBEdit* editUnitWgtGross = nullptr;
  platform::DBCheckBox* chkSuspended = nullptr;
  platform::DBCheckBox* chkBackorderable = nullptr;
  platform::DBMemo* memoNotes = nullptr;
  LookupSlots& accounts;

 private:
  void BuildGeneralPage();
  void BuildAccountsPage();
  void NewItem(platform::TDataSet& item);
  void SaveChecks();
  void ShowWgtAvgCostReadOnly();

  platform::TDataSource types_source_;
};

// Registers the window (kItemForm).
void RegisterItemWindow(WindowRegistry& windows);

}  // namespace kestal

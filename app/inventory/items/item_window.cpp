/*
 * Builds the item window from three pages, General, GL Accounts and Notes, bound to the fields of
 * one Item record. NewItem fills a new record with its numbers and the company's default accounts,
 * CopyFrom takes over another item's values, and SaveChecks tests the record before it is stored.
 * The tables at the top drive the account page, the defaults and the copy, so a further account
 * needs an entry in each. The chosen type and accounts are looked up again at save, since they can
 * be deleted meanwhile.
 */
#include "app/inventory/items/item_window.h"

#include <QFormLayout>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/inventory/inventory_fields.h"
#include "app/inventory/item_control.h"
#include "app/kit/controls/control_row.h"
#include "app/ledger/ledger_fields.h"
#include "engine/components/cairn_table.h"

namespace kestal {
namespace {

// The account slots: key field, number box, the label on the page.
struct ItemAccount {
  const char* key_field;
  const char* box_name;
  const char* label;
};
constexpr ItemAccount kItemAccounts[] = {
    {"SalesGLAccountID", "editSalesGLAccount", "Sales:"},
    {"COGSGLAccountID", "editCOGSGLAccount", "Cost of Goods Sold:"},
    {"InventoryGLAccountID", "editInventoryGLAccount", "Inventory:"},
};

// The company's default account for each of the item's.
constexpr std::pair<const char*, const char*> kDefaultAccounts[] = {
    {"DfltSalesGLAccountID", "SalesGLAccountID"},
    {"DfltCOGSGLAccountID", "COGSGLAccountID"},
    {"DfltInventoryGLAccountID", "InventoryGLAccountID"},
};

// What a copy takes over from its source; its number and key are its own.
constexpr const char* kCopiedFields[] = {"ItemDescription",  "TaxCodes",        "UnitPrice",
                                         "Suspended",        "Notes",           "ItemTypeID",
                                         "SalesGLAccountID", "COGSGLAccountID", "InventoryGLAccountID",
                                         "WgtAvgCost",       "StandardCost",    "Backorderable",
                                         "UnitWgtGross"};

// Null and 0 both count as no choice, so an item type of 0 is refused like an empty one and a
// default account of 0 is not taken over.
bool KeySet(const platform::TField& key) { return !key.IsNull() && key.AsInteger() != 0; }

}  // namespace

ItemWindow::ItemWindow(ApplicationContext& context)
    : MasterWindow(context, kItemForm, "Item", "Item", &ItemFields(), "ItemDescription"),
      accounts(AddLookupSlots(AccountLookups())) {
  // The order matters: SaveChecks turns to the General page by its index, so that page must keep
  // its place, and Finish is handed editItemNo, which BuildGeneralPage makes.
  BuildGeneralPage();
  BuildAccountsPage();
  memoNotes = Bound(new platform::DBMemo(pages), "Notes");
  memoNotes->setObjectName("memoNotes");
  auto* notes = new QVBoxLayout(pages->AddPage("Notes"));
  notes->addWidget(memoNotes);

  HeaderEvents().OnNewRecord.Add([this](platform::TDataSet& item) { NewItem(item); });
  OnSaveChecks.Add([this] { SaveChecks(); });
  // Wide enough for a whole description (40 characters) and an account's name at 96 dpi; the kit
  // scales it.
  Finish("ItemID", editItemNo, "Item no. already exists", 480, NewKey::kFromControlRecord);
}

void ItemWindow::BuildGeneralPage() {
  QWidget* general = pages->AddPage("General");
  auto* form = new QFormLayout(general);
  editItemNo = AddField(form, "Item no.:", "ItemNo");
  editItemDescription = AddField(form, "Description:", "ItemDescription");
  editUnitPrice = AddField(form, "Unit Price:", "UnitPrice");
  editTaxCodes = AddField(form, "Tax Codes:", "TaxCodes");
  editTaxCodes->SetHint("Applicable taxes.  example: PG  (PST and GST)");
  // Tax codes are letters in upper case, whatever is typed.
  editTaxCodes->OnKeyPress = [](platform::KeyEvent& key) { key.text = key.text.toUpper(); };

  types_source_.SetDataSet(&Read().Get("ItemType", ItemTypeLookups().name_index));
  cboItemType = Bound(new platform::DBLookupComboBox(general), "ItemTypeID");
  cboItemType->setObjectName("cboItemType");
  cboItemType->SetListSource(&types_source_);
  cboItemType->SetKeyField("ItemTypeID");
  cboItemType->SetListField("TypeName");
  btnItemType = new platform::SpeedButton("...", general);
  btnItemType->setObjectName("btnItemType");
  btnItemType->OnClick = [this] {
    // The list is asked to open on the item's current type. A null type is passed on as Null, so
    // that "nothing chosen" is not turned into a number.
    const platform::TField& type = Header().FieldByName("ItemTypeID");
    OpenWindow(Context(), ItemTypeLookups().list_form,
               {{"ItemTypeID", type.IsNull() ? platform::Variant::Null() : platform::Variant(type.AsInteger())}});
  };
  form->addRow("Item Type:", ControlRow(general, {cboItemType, btnItemType}));

  editWgtAvgCost = BoundEdit(general, "WgtAvgCost");
  editWgtAvgCost->SetHint("Weighted Average Cost (calculated automatically)");
  // This box is bound to no field: it locks and unlocks the cost box in this window, and starts
  // ticked because the cost is normally calculated.
  chkReadOnly = new platform::CheckBox("Read Only", general);
  chkReadOnly->setObjectName("chkReadOnly");
  chkReadOnly->SetChecked(true);
  chkReadOnly->OnClick = [this] {
    // The lock is lifted before the focus moves, so the cost can be typed as soon as its box has
    // the focus.
    ShowWgtAvgCostReadOnly();
    if (!chkReadOnly->Checked()) editWgtAvgCost->setFocus();
  };
  form->addRow("Wgt Avg Cost:", ControlRow(general, {editWgtAvgCost, chkReadOnly}));
  // Brings the cost box in line with the ticked check box at the start; the handler above waits
  // for a click.
  ShowWgtAvgCostReadOnly();

  editStandardCost = AddField(form, "Standard Cost:", "StandardCost");
  editUnitWgtGross = AddField(form, "Unit Weight:", "UnitWgtGross");
  editUnitWgtGross->SetHint("Unit weight gross");
  chkSuspended = Bound(new platform::DBCheckBox("Suspended", general), "Suspended");
  chkSuspended->setObjectName("chkSuspended");
  chkSuspended->setToolTip("Check here to prevent further transactions from being entered");
  form->addRow(chkSuspended);
  chkBackorderable = Bound(new platform::DBCheckBox("Backorderable", general), "Backorderable");
  chkBackorderable->setObjectName("chkBackorderable");
  form->addRow(chkBackorderable);
}

void ItemWindow::BuildAccountsPage() {
  QWidget* page = pages->AddPage("GL Accounts");
  auto* form = new QFormLayout(page);
  for (const ItemAccount& account : kItemAccounts) {
    // The key field names the slot from here on: SaveChecks reaches it by the same text through
    // Box, Require and CheckStillExists, so a changed key field has to be changed there too.
    form->addRow(account.label, accounts.Add(page, account.key_field, account.box_name));
  }
}

void ItemWindow::ShowWgtAvgCostReadOnly() { editWgtAvgCost->SetReadOnly(chkReadOnly->Checked()); }

// A new item's number and key come first: without them no window is shown (see the file
// comment). An item that cannot start (no numbers, a default account gone since the company
// named it) takes the window made for it along: nothing is shown, nothing stays behind.
void ItemWindow::NewItem(platform::TDataSet& item) {
  StartOrRelease([this, &item] {
    const ItemNumbers numbers = NewItemNumbers(Context().Database());
    item.FieldByName("ItemNo").SetAsString(numbers.item_no);
    item.FieldByName("ItemID").SetAsInteger(numbers.item_id);
    item.FieldByName("Suspended").SetAsBoolean(false);
    item.FieldByName("Backorderable").SetAsBoolean(true);
    platform::TDataSet& company = Context().Company();
    for (const auto& [company_field, item_field] : kDefaultAccounts) {
      const platform::TField& account = company.FieldByName(company_field);
      // A default that is null or 0 leaves the item's account empty for the user to choose; with a
      // default sales account of 12 the item starts with SalesGLAccountID 12.
      if (KeySet(account)) item.FieldByName(item_field).SetAsInteger(account.AsInteger());
    }
  });
}

void ItemWindow::CopyFrom(const platform::TDataSet& source) { StartCopy(source, kCopiedFields, "New (copied) Item"); }

// The checks go from what the record itself shows to what must be read from tables: empty fields
// first, then the pair of stock accounts, then whether the type and the accounts still exist, and
// last whether the number is unique. Each refusal of a field is tied to the control to correct.
void ItemWindow::SaveChecks() {
  const platform::TDataSet& item = Header();
  if (item.FieldByName("ItemNo").AsString().empty()) {
    Refuse(editItemNo, "Field 'Item no.' must have a value");
  }
  if (item.FieldByName("ItemDescription").AsString().empty()) {
    Refuse(editItemDescription, "Field 'Description' must have a value");
  }
  if (!KeySet(item.FieldByName("ItemTypeID"))) Refuse(cboItemType, "Field 'Item Type' must have a value");
  accounts.Require("SalesGLAccountID", "Field 'Sales GL Account' must have a value");
  // The two stock accounts go together: both set or both empty pass. Inventory alone is refused at
  // the cost of goods box, cost of goods alone at the inventory box.
  const bool cost_of_goods = KeySet(item.FieldByName("COGSGLAccountID"));
  const bool inventory = KeySet(item.FieldByName("InventoryGLAccountID"));
  if (inventory && !cost_of_goods) {
    Refuse(&accounts.Box("COGSGLAccountID"),
           "Field 'Cost of Goods Sold GL Account' must have a value if 'Inventory GL Account' entered");
  }
  if (cost_of_goods && !inventory) {
    Refuse(&accounts.Box("InventoryGLAccountID"),
           "Field 'Inventory GL Account' must have a value if 'Cost of Goods Sold GL Account' entered");
  }
  cairn::TCairnTable& types = Read().Get("ItemType", ItemTypeLookups().name_index);
  // Without the refresh, Locate could still find a type that another copy deleted after this
  // window read the list.
  types.Refresh();
  if (!types.Locate("ItemTypeID", item.FieldByName("ItemTypeID").Value(), {})) {
    Refuse(cboItemType, "Item Type no longer exists");
  }
  // The flag is true for the sales account, which Require insists on above, and false for the two
  // that may be left empty.
  accounts.CheckStillExists("SalesGLAccountID", true);
  accounts.CheckStillExists("COGSGLAccountID", false);
  accounts.CheckStillExists("InventoryGLAccountID", false);
  CheckUniqueNumber({.table = "Item", .index = "ItemNo", .number_field = "ItemNo", .key_field = "ItemID"}, editItemNo,
                    "Item no. already exists");
  // Only a new item's key can clash as it is saved; its number box must show to take the focus.
  if (item.State() == platform::dsInsert) pages->SetActivePageIndex(kGeneral);
}

void RegisterItemWindow(WindowRegistry& windows) { windows.AddEntry<ItemWindow>(kItemForm); }

}  // namespace kestal

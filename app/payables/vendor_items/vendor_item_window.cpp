/*
 * Edits one vendor item on two pages and keeps the values that depend on others in step while it
 * is typed. The constructor builds the bound controls first and then hooks handlers to the
 * header's events: a new record draws its key and takes its defaults, a changed cost dates itself,
 * and changes of data or state refresh the caption. A save passes through SaveChecks, where the
 * first failing check decides the message and the focus. A copy goes through the kit's StartCopy
 * with a fixed list of fields.
 */
#include "app/payables/vendor_items/vendor_item_window.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <stdexcept>
#include <string>

#include "app/inventory/item_control.h"
#include "app/kit/controls/control_row.h"
#include "app/kit/controls/focus_keys.h"
#include "app/kit/parties/contact_window.h"
#include "app/payables/vendor_items/vendor_item_fields.h"
#include "app/payables/vendor_items/vendor_item_rules.h"
#include "app/payables/vendors/vendor_fields.h"
#include "platform/dataset/dataset_state.h"
#include "platform/locale/date_calendar.h"

namespace kestal {
namespace {

// What a copy takes over from its source, in this order: the cost first, so that its date is the
// source's and not the day of the copy.
constexpr const char* kCopiedFields[] = {"VItemDescription", "VCost",      "VCostDate", "VendorID", "ItemID",
                                         "QtyPerVItem",      "Preference", "Suspended", "Notes"};

}  // namespace

VendorItemWindow::VendorItemWindow(ApplicationContext& context)
    : EntryWindow(context, kVendorItemForm, "Vendor Item", "VendItem", &VendorItemFields()),
      vendors(AddLookupSlots(VendorsByNumber())),
      items(AddLookupSlots(VendorItemItems())) {
  pages = new platform::PageControl(this);
  // Comes before the wiring further down, which dereferences the boxes made here.
  BuildGeneralPage();
  memoNotes = AddNotesPage(*this, *pages);
  ContentLayout()->addWidget(pages);
  AddOkCancelRow();
  // Wide enough for a whole description (40 characters) and a vendor's name at 96 dpi; the kit
  // scales it.
  SetClientSize(QSize(500, sizeHint().height()));

  // The key has no box of its own, so a clash on it is reported at the vendor's item number. The
  // number itself is not checked for repeats.
  SetKey("VItemID", editVItemNo, "Vendor's Item no. already exists");
  HeaderEvents().OnNewRecord.Add([this](platform::TDataSet& vendor_item) { NewVendorItem(vendor_item); });
  HeaderEvents().Changed("VCost").Add([this](platform::TField&) { CostChanged(); });
  OnSaveChecks.Add([this] { SaveChecks(); });
  HeaderSourceEvents().DataChange.Add([this](platform::TField* field) {
    UpdateCaption();
    // The cost per stock unit follows the cost, the vendor (its rate) and the quantity as they are
    // typed; its box shows only what its own field says otherwise.
    if (field != nullptr) editCost->SetText(Header().FieldByName("Cost").DisplayText());
  });
  // The caption depends on the dataset's state as well as on the description, so a change of state
  // has to refresh it even when no field changes.
  HeaderSourceEvents().StateChange.Add([this] { UpdateCaption(); });
  // Enter in a number box holding a number skips the look-up list beside it.
  UseEnterOnTo(*this, vendors.Box("VendorID"), *editVCost);
  UseEnterOnTo(*this, items.Box("ItemID"), *editQtyPerVItem);
  OnShow.Add([this] {
    // The page is turned first because the box focused next lies on it.
    pages->SetActivePageIndex(kGeneral);
    editVItemNo->setFocus();
  });
  UpdateCaption();
}

void VendorItemWindow::BuildGeneralPage() {
  QWidget* general = pages->AddPage("General");
  auto* form = new QFormLayout(general);
  editVItemNo = AddField(form, "Vendor's Item no.:", "VItemNo");
  editVItemDescription = AddField(form, "Description:", "VItemDescription");
  chkSuspended = Bound(new platform::DBCheckBox("Suspended", general), "Suspended");
  chkSuspended->setObjectName("chkSuspended");
  chkSuspended->setToolTip("Check here to prevent further transactions from being entered");
  form->addRow(chkSuspended);
  form->addRow("Vendor:", vendors.Add(general, "VendorID", "editVendor"));

  editVCost = BoundEdit(general, "VCost", 100);
  editVCostDate = BoundEdit(general, "VCostDate", 80);
  btnVCostDate = new platform::SpeedButton("...", general);
  btnVCostDate->setObjectName("btnVCostDate");
  UseCalendarButton(Header().FieldByName("VCostDate"), btnVCostDate);
  auto* date_label = new platform::Label("Date:", general);
  form->addRow("Cost:", PackedRow({editVCost, date_label, editVCostDate, btnVCostDate}));

  form->addRow("Item:", items.Add(general, "ItemID", "editItem"));
  editQtyPerVItem = BoundEdit(general, "QtyPerVItem", 100);
  editQtyPerVItem->SetHint("Conversion factor: quantity of our item per vendor's item");
  form->addRow("Quantity:", PackedRow({editQtyPerVItem}));

  editPreference = BoundEdit(general, "Preference", 40);
  editPreference->SetHint("Preference: 1=Highest ...to indicate preferred vendor and size (item)");
  editPreference->OnKeyPress = [this](platform::KeyEvent& key) {
    if (key.text != QLatin1String("+") && key.text != QLatin1String("-")) return;
    // Marks the key as dealt with, so that the sign is not also typed into the box.
    key.handled = true;
    platform::RunHandler([this, up = key.text == QLatin1String("+")] { StepPreference(up); });
  };
  btnPreferenceUp = new platform::SpeedButton({}, general);
  btnPreferenceUp->setObjectName("btnPreferenceUp");
  btnPreferenceUp->setArrowType(Qt::UpArrow);
  // Without a focus of their own the arrows leave it where it was when they are clicked.
  btnPreferenceUp->setFocusPolicy(Qt::NoFocus);
  btnPreferenceUp->OnClick = [this] { StepPreference(true); };
  btnPreferenceDown = new platform::SpeedButton({}, general);
  btnPreferenceDown->setObjectName("btnPreferenceDown");
  btnPreferenceDown->setArrowType(Qt::DownArrow);
  btnPreferenceDown->setFocusPolicy(Qt::NoFocus);
  btnPreferenceDown->OnClick = [this] { StepPreference(false); };
  form->addRow("Preference:", PackedRow({editPreference, btnPreferenceUp, btnPreferenceDown}));

  // This second "Cost:" row is our cost per stock unit, while the one above is the vendor's cost.
  // At a rate of 1.5 and a quantity of 8, a vendor's cost of 10.00 shows here as 1.875.
  editCost = BoundEdit(general, "Cost", 100);
  editCost->SetReadOnly(true);
  editCost->SetHint(
      "Our item cost based on vendor's item cost, currency exchange rate, and quantity per vendor's item");
  form->addRow("Cost:", PackedRow({editCost}));
}

// A new vendor item's key comes first: without it no window is shown (see the file comment).
void VendorItemWindow::NewVendorItem(platform::TDataSet& vendor_item) {
  try {
    vendor_item.FieldByName("VItemID").SetAsInteger(NewVendorItemID(Context().Database()));
  } catch (const std::exception&) {
    // Lets the unfinished window go and passes the same exception on, so the caller still learns
    // why nothing opened.
    Release();
    throw;
  }
  vendor_item.FieldByName("Suspended").SetAsBoolean(false);
  vendor_item.FieldByName("Preference").SetAsInteger(kNewPreference);
}

// Runs for a cost set by code as well as for a typed one. Code that sets both fields must
// therefore set the date after the cost, or today's date replaces it.
void VendorItemWindow::CostChanged() {
  platform::TField& date = Header().FieldByName("VCostDate");
  if (Header().FieldByName("VCost").IsNull()) {
    date.Clear();
  } else {
    date.SetAsDateTime(platform::Date());
  }
}

void VendorItemWindow::StepPreference(bool up) {
  // A field can be set only while the dataset is being edited, and an arrow may be the first thing
  // used on a vendor item that is merely shown.
  if (!platform::IsEditing(Header().State())) HeaderSource().Edit();
  // Steps from the text in the box, not from the field's value, so an empty or unreadable text is
  // left to SteppedPreference, which then gives 3.
  Header().FieldByName("Preference").SetAsInteger(SteppedPreference(editPreference->Text(), up));
}

void VendorItemWindow::CopyFrom(const platform::TDataSet& source) {
  // The key and the vendor's item number are not in the list, so the copy keeps its newly drawn
  // key and its number stays blank. SaveChecks refuses it until a number is typed.
  StartCopy(source, kCopiedFields, "New (copied) Vendor Item");
}

void VendorItemWindow::SaveChecks() {
  const platform::TDataSet& vendor_item = Header();
  if (vendor_item.FieldByName("VItemNo").AsString().empty()) {
    Refuse(editVItemNo, "Field 'Vendor's Item no.' must have a value");
  }
  if (vendor_item.FieldByName("VItemDescription").AsString().empty()) {
    Refuse(editVItemDescription, "Field 'Description' must have a value");
  }
  // A blank vendor is refused before the vendor is looked up, so it is reported as missing a value
  // and not as gone. The item below follows the same order.
  vendors.Require("VendorID", "Field 'Vendor' must have a value");
  vendors.CheckStillExists("VendorID", true);
  items.Require("ItemID", "Field 'Item' must have a value");
  items.CheckStillExists("ItemID", true);
  const platform::TField& quantity = vendor_item.FieldByName("QtyPerVItem");
  // Null is tested on its own. The negated comparison then refuses zero, negatives and NaN alike,
  // the same quantities for which VendorItemCost has no answer.
  if (quantity.IsNull() || !(quantity.AsFloat() > 0)) {
    Refuse(editQtyPerVItem, "Field 'Quantity per Vendor's Item' must be greater than zero");
  }
}

void VendorItemWindow::UpdateCaption() {
  const std::string description = Header().FieldByName("VItemDescription").AsString();
  // Only a record being inserted falls back to "New Vendor Item"; an existing one with its
  // description emptied gets an empty caption.
  SetCaption(description.empty() && Header().State() == platform::dsInsert ? "New Vendor Item" : description);
}

void RegisterVendorItemWindow(WindowRegistry& windows) { windows.AddEntry<VendorItemWindow>(kVendorItemForm); }

}  // namespace kestal

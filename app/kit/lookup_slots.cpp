/*
 * Ties a typed number, a drop-down list and a button to one key field of an entry window's header,
 * for one or more such fields over the same look-up table. Leaving a box turns its number into a
 * key through ExitBox; a change of the header comes back through ShowNumbers, which turns the key
 * into a number again. Two cursors are open on the table: records_ is moved freely by the
 * searches, while listed_ feeds the lists and is not disturbed by them. Require and
 * CheckStillExists are checks for the window to call.
 */
#include "app/kit/lookup_slots.h"

#include <QHBoxLayout>
#include <stdexcept>

#include "app/kit/entry_window.h"
#include "app/kit/window_registry.h"
#include "platform/ui/application.h"

namespace kestal {

LookupSlots::LookupSlots(EntryWindow& window, LookupTable table)
    : window_(window),
      lookup_(std::move(table)),
      records_(window.Context().NewTable(lookup_.table)),
      listed_(window.Context().NewTable(lookup_.table)) {
  records_->Open();
  listed_->SetIndexName(lookup_.name_index);
  listed_->Open();
  listed_source_.SetDataSet(listed_.get());
  window_.HeaderSourceEvents().DataChange.Add([this](platform::TField* field) { ShowNumbers(field); });
}

// The slots' controls go with the window's children, after the slots.
LookupSlots::~LookupSlots() {
  for (const Slot& slot : slots_) {
    slot.list->SetDataSource(nullptr);
    slot.list->SetListSource(nullptr);
    slot.button->OnClick = nullptr;
    slot.box->OnExit = nullptr;
    slot.box->OnKeyDown = nullptr;
  }
}

QWidget* LookupSlots::Add(QWidget* parent, const std::string& key_field, const std::string& box_name) {
  // "editCustomer" gives "Customer", hence "cboCustomer" and "btnCustomer". A box_name shorter
  // than four characters makes substr throw.
  const std::string suffix = box_name.substr(4);  // after "edit"
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* box = new platform::Edit(row);
  box->setObjectName(QString::fromStdString(box_name));
  // Reads the size from records_, which the constructor has already opened.
  box->SetMaxLength(records_->FieldByName(lookup_.number_field).Size());
  auto* list = new platform::DBLookupComboBox(row);
  list->setObjectName(QString::fromStdString("cbo" + suffix));
  list->SetListSource(&listed_source_);
  list->SetKeyField(lookup_.key_field);
  list->SetListField(lookup_.list_fields);
  list->SetDropDownWidth(lookup_.drop_down_width);
  list->SetDataSource(&window_.HeaderSource());
  list->SetDataField(key_field);
  auto* button = new platform::SpeedButton("...", row);
  button->setObjectName(QString::fromStdString("btn" + suffix));
  // The handlers copy key_field, because the parameter is a reference that ends with this call,
  // and find the slot by it, because slots_ may move its elements as it grows.
  button->OnClick = [this, key_field] { OpenList(key_field); };
  layout->addWidget(box, 1);
  layout->addWidget(list, 2);
  layout->addWidget(button);
  slots_.push_back({key_field, box, list, button});
  box->OnExit = [this, key_field] {
    // Qt does not support exceptions leaving an event handler, so ExitBox's refusal is reported
    // here.
    try {
      ExitBox(key_field);
    } catch (const std::exception& error) {
      platform::Application::Instance().HandleException(error);
    }
  };
  box->OnKeyDown = [this, key_field](platform::KeyEvent& key) {
    if (key.key != Qt::Key_Escape) return;
    // Escape throws away what was typed and shows the number of the key the header still holds.
    Box(key_field).SetText(NumberOf(window_.Header().FieldByName(key_field)));
    key.handled = true;
  };
  window_.HeaderEvents().Validate(key_field).Add([this](platform::TField& field) {
    // A null key passes here; insisting on a value is left to Require and CheckStillExists.
    if (field.IsNull() || Exists(field.AsInteger())) return;
    throw std::runtime_error(lookup_.key_not_found.empty() ? lookup_.what + " not found" : lookup_.key_not_found);
  });
  // The header may already stand on a record, so the box is filled now and does not wait for the
  // next change.
  box->SetText(NumberOf(window_.Header().FieldByName(key_field)));
  return row;
}

void LookupSlots::OpenList(const std::string& key_field) {
  const platform::TField& key = window_.Header().FieldByName(key_field);
  OpenWindow(window_.Context(), lookup_.list_form,
             {{lookup_.key_field, key.IsNull() ? platform::Variant::Null() : platform::Variant(key.AsInteger())}});
}

// The reference is good only until the next Add, which may move the slots. An unknown key field is
// a programming error, hence logic_error.
const LookupSlots::Slot& LookupSlots::Find(const std::string& key_field) const {
  for (const Slot& slot : slots_) {
    if (slot.key_field == key_field) return slot;
  }
  throw std::logic_error("No look-up slot " + key_field);
}

platform::Edit& LookupSlots::Box(const std::string& key_field) const { return *Find(key_field).box; }
platform::DBLookupComboBox& LookupSlots::List(const std::string& key_field) const { return *Find(key_field).list; }
platform::SpeedButton& LookupSlots::Button(const std::string& key_field) const { return *Find(key_field).button; }

void LookupSlots::ShowNumbers(platform::TField* changed) {
  for (const Slot& slot : slots_) {
    // A null field means the change is not limited to one field, so every box is rewritten;
    // otherwise only the box of that field is.
    if (changed != nullptr && slot.key_field != changed->FieldName()) continue;
    slot.box->SetText(NumberOf(window_.Header().FieldByName(slot.key_field)));
  }
}

std::string LookupSlots::NumberOf(const platform::TField& key) {
  if (key.IsNull()) return {};
  // Looks in the table as last read and moves the cursor of records_. A key without a record shows
  // as an empty box, like a null key.
  if (!records_->Locate(lookup_.key_field, platform::Variant(key.AsInteger()), {})) return {};
  return records_->FieldByName(lookup_.number_field).AsString();
}

bool LookupSlots::Exists(int32_t id) {
  // The table is read again first, so a record deleted elsewhere since the last read is not taken
  // as present.
  records_->Refresh();
  return records_->Locate(lookup_.key_field, platform::Variant(id), {});
}

void LookupSlots::ExitBox(const std::string& key_field) {
  const Slot& slot = Find(key_field);
  platform::TDataSet& header = window_.Header();
  platform::TField& key = header.FieldByName(key_field);
  const std::string text = slot.box->Text();
  // Unchanged text ends here, so merely passing through the box does not put the header into edit
  // mode.
  if (text == NumberOf(key)) return;
  if (text.empty()) {
    // A record being inserted already accepts values; in other states Edit must come before the
    // write.
    if (header.State() != platform::dsInsert) header.Edit();
    key.Clear();
    return;
  }
  // Read again so that a record added elsewhere in the meantime can be found by its number.
  records_->Refresh();
  if (!records_->Locate(lookup_.number_field, platform::Variant(text), {})) {
    slot.box->setFocus();
    throw std::runtime_error((lookup_.number_what.empty() ? lookup_.what : lookup_.number_what) + " '" + text +
                             "' not found");
  }
  // The id is taken before the header is touched: a header change can run ShowNumbers, whose
  // search moves records_ to another row.
  const int32_t id = records_->FieldByName(lookup_.key_field).AsInteger();
  if (header.State() != platform::dsInsert) header.Edit();
  key.SetAsInteger(id);
}

void LookupSlots::Require(const std::string& key_field, const std::string& message) {
  const platform::TField& key = window_.Header().FieldByName(key_field);
  // Zero counts as no choice, just like null. Whether the record exists is not asked here.
  if (key.IsNull() || key.AsInteger() == 0) {
    Find(key_field).box->setFocus();
    throw std::runtime_error(message);
  }
}

void LookupSlots::CheckStillExists(const std::string& key_field, bool required) {
  const platform::TField& key = window_.Header().FieldByName(key_field);
  if (key.IsNull() && !required) return;
  // The null test comes first, so a required but null key is refused without a search; any other
  // key is checked against the table as it is now.
  if (key.IsNull() || !Exists(key.AsInteger())) {
    Find(key_field).box->setFocus();
    throw std::runtime_error(lookup_.what + " no longer exists");
  }
}

}  // namespace kestal

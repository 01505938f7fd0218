#include "app/ledger/currencies_taxes/account_slots.h"

#include <stdexcept>

#include "platform/ui/application.h"

namespace kestal {

AccountSlots::AccountSlots(EntryWindow& window) : window_(window), accounts_(window.Context().NewTable("GLAccnt")) {
  accounts_->Open();
  window_.HeaderSource().OnDataChange = [this](platform::TDataSource&, platform::TField* field) {
    if (field == nullptr) {
      ShowNumbers();
      if (OnRecordChange) OnRecordChange();
      return;
    }
    if (OnRecordChange) OnRecordChange();
    for (const Slot& slot : slots_) {
      if (slot.key_field == field->FieldName()) slot.box->SetText(NumberOf(*field));
    }
  };
}

// The boxes and the header outlive the slots (they go with the window), so nothing of theirs may
// call back here any more.
AccountSlots::~AccountSlots() {
  window_.HeaderSource().OnDataChange = nullptr;
  for (const Slot& slot : slots_) {
    slot.box->OnExit = nullptr;
    slot.box->OnKeyDown = nullptr;
    window_.Header().FieldByName(slot.key_field).OnValidate = nullptr;
  }
}

platform::Edit* AccountSlots::Add(QWidget* parent, const std::string& key_field, const std::string& box_name) {
  auto* box = new platform::Edit(parent);
  box->setObjectName(QString::fromStdString(box_name));
  slots_.push_back({key_field, box});
  box->OnExit = [this, key_field] {
    try {
      ExitBox(key_field);
    } catch (const std::exception& error) {
      platform::Application::Instance().HandleException(error);
    }
  };
  box->OnKeyDown = [this, key_field](platform::KeyEvent& key) {
    if (key.key != Qt::Key_Escape) return;
    Box(key_field).SetText(NumberOf(window_.Header().FieldByName(key_field)));
    key.handled = true;
  };
  window_.Header().FieldByName(key_field).OnValidate = [this](platform::TField& field) {
    if (!field.IsNull() && !AccountExists(field.AsInteger())) throw std::runtime_error("GL Account not found");
  };
  box->SetText(NumberOf(window_.Header().FieldByName(key_field)));
  return box;
}

const AccountSlots::Slot& AccountSlots::Find(const std::string& key_field) const {
  for (const Slot& slot : slots_) {
    if (slot.key_field == key_field) return slot;
  }
  throw std::logic_error("No account slot " + key_field);
}

platform::Edit& AccountSlots::Box(const std::string& key_field) const { return *Find(key_field).box; }

void AccountSlots::ShowNumbers() {
  for (const Slot& slot : slots_) slot.box->SetText(NumberOf(window_.Header().FieldByName(slot.key_field)));
}

std::string AccountSlots::NumberOf(const platform::TField& key) {
  if (key.IsNull()) return {};
  if (!accounts_->Locate("GLAccountID", platform::Variant(key.AsInteger()), {})) return {};
  return accounts_->FieldByName("GLAccount").AsString();
}

bool AccountSlots::AccountExists(int32_t id) {
  accounts_->Refresh();
  return accounts_->Locate("GLAccountID", platform::Variant(id), {});
}

void AccountSlots::ExitBox(const std::string& key_field) {
  const Slot& slot = Find(key_field);
  platform::TDataSet& header = window_.Header();
  platform::TField& key = header.FieldByName(key_field);
  const std::string text = slot.box->Text();
  if (text == NumberOf(key)) return;
  if (text.empty()) {
    if (header.State() != platform::dsInsert) header.Edit();
    key.Clear();
    return;
  }
  accounts_->Refresh();
  if (!accounts_->Locate("GLAccount", platform::Variant(text), {})) {
    slot.box->setFocus();
    throw std::runtime_error("GL Account '" + text + "' not found");
  }
  const int32_t id = accounts_->FieldByName("GLAccountID").AsInteger();
  if (header.State() != platform::dsInsert) header.Edit();
  key.SetAsInteger(id);
}

void AccountSlots::Require(const std::string& key_field, const std::string& message) {
  const platform::TField& key = window_.Header().FieldByName(key_field);
  if (key.IsNull() || key.AsInteger() == 0) {
    Find(key_field).box->setFocus();
    throw std::runtime_error(message);
  }
}

void AccountSlots::CheckStillExists(const std::string& key_field, bool required) {
  const platform::TField& key = window_.Header().FieldByName(key_field);
  if (key.IsNull() && !required) return;
  if (key.IsNull() || !AccountExists(key.AsInteger())) {
    Find(key_field).box->setFocus();
    throw std::runtime_error("GL Account no longer exists");
  }
}

}  // namespace kestal

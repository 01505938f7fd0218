/*
 * Keeps a number box and a name list in step with each account key in an entry window's header.
 * The key is the value that counts: leaving a box turns its text into an account id and writes the
 * key, and the header's change event then rewrites the box from the key. Number lookups and
 * existence checks share one table and move its cursor, so no method may rely on where an earlier
 * call left it.
 */
#include "app/ledger/currencies_taxes/account_slots.h"

#include <QHBoxLayout>
#include <stdexcept>

#include "app/kit/list_window.h"
#include "app/kit/open_command.h"
#include "platform/ui/application.h"

namespace kestal {

AccountSlots::AccountSlots(EntryWindow& window, const CommandTable* commands)
    : window_(window),
      commands_(commands),
      accounts_(window.Context().NewTable("GLAccnt")),
      lookup_(window.Context().NewTable("GLAccnt")) {
  accounts_->Open();
  lookup_->SetIndexName("AccountName1");
  lookup_->Open();
  lookup_source_.SetDataSet(lookup_.get());
  // A null field means the whole record changed, so every box is rewritten. Otherwise only the box
  // of the changed key follows, whether the list, a box or other code set it.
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
    slot.list->SetDataSource(nullptr);
    // The list source is a member of this object, so the lists must let go of it before it is
    // destroyed.
    slot.list->SetListSource(nullptr);
    slot.button->OnClick = nullptr;
    slot.box->OnExit = nullptr;
    slot.box->OnKeyDown = nullptr;
    window_.Header().FieldByName(slot.key_field).OnValidate = nullptr;
  }
}

QWidget* AccountSlots::Add(QWidget* parent, const std::string& key_field, const std::string& box_name) {
  // A name shorter than four characters makes substr throw.
  const std::string suffix = box_name.substr(4);  // after "edit"
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* box = new platform::Edit(row);
  box->setObjectName(QString::fromStdString(box_name));
  auto* list = new platform::DBLookupComboBox(row);
  list->setObjectName(QString::fromStdString("cbo" + suffix));
  list->SetListSource(&lookup_source_);
  list->SetKeyField("GLAccountID");
  list->SetListField("AccountName;GLAccount");
  list->SetDropDownWidth(270);
  list->SetDataSource(&window_.HeaderSource());
  list->SetDataField(key_field);
  auto* button = new platform::SpeedButton("...", row);
  button->setObjectName(QString::fromStdString("btn" + suffix));
  // The handlers capture the key field's name and look the slot up when they run. A captured
  // pointer or reference into slots_ would dangle once a later Add made the vector grow.
  button->OnClick = [this, key_field] { OpenAccountList(key_field); };
  layout->addWidget(box, 1);
  layout->addWidget(list, 2);
  layout->addWidget(button);
  slots_.push_back({key_field, box, list, button});
  // Errors are reported here because an exception must not pass through Qt's event handling.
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
  return row;
}

void AccountSlots::OpenAccountList(const std::string& key_field) {
  const Command* command = commands_ != nullptr ? commands_->FindByForm("frmGLAccounts") : nullptr;
  if (command == nullptr || !commands_->Enabled(*command)) return;
  auto* list = dynamic_cast<ListWindow*>(OpenCommand(*commands_, window_.Context(), *command));
  if (list == nullptr) return;
  const platform::TField& key = window_.Header().FieldByName(key_field);
  // A key whose account is no longer in the list falls back to the first row, as a null key does.
  if (key.IsNull() || !list->Table().Locate("GLAccountID", platform::Variant(key.AsInteger()), {})) {
    list->Table().First();
  }
}

// The reference points into slots_ and holds only until the next Add. An unknown key field is a
// programming error, hence logic_error.
const AccountSlots::Slot& AccountSlots::Find(const std::string& key_field) const {
  for (const Slot& slot : slots_) {
    if (slot.key_field == key_field) return slot;
  }
  throw std::logic_error("No account slot " + key_field);
}

platform::Edit& AccountSlots::Box(const std::string& key_field) const { return *Find(key_field).box; }
platform::DBLookupComboBox& AccountSlots::List(const std::string& key_field) const { return *Find(key_field).list; }
platform::SpeedButton& AccountSlots::Button(const std::string& key_field) const { return *Find(key_field).button; }

void AccountSlots::ShowNumbers() {
  for (const Slot& slot : slots_) slot.box->SetText(NumberOf(window_.Header().FieldByName(slot.key_field)));
}

// Gives an empty text both for a null key and for an id without an account. It searches without
// refreshing the table first.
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
  // Leaving an unchanged box ends here, so merely tabbing through does not put the header into
  // edit mode.
  if (text == NumberOf(key)) return;
  if (text.empty()) {
    if (header.State() != platform::dsInsert) header.Edit();
    key.Clear();
    return;
  }
  accounts_->Refresh();
  if (!accounts_->Locate("GLAccount", platform::Variant(text), {})) {
    // The focus goes back before the throw, and the typed text stays in the box to be corrected.
    slot.box->setFocus();
    throw std::runtime_error("GL Account '" + text + "' not found");
  }
  // The id is copied out first, because setting the key runs the validator, which refreshes and
  // searches this same table. With accounts numbered 1001 to 1003 under ids 1 to 3, typing "1002"
  // sets the key to 2.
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
  // A null key gets here only when required, and fails without a search. A key of 0 is not null,
  // so it is looked up like any other id.
  if (key.IsNull() || !AccountExists(key.AsInteger())) {
    Find(key_field).box->setFocus();
    throw std::runtime_error("GL Account no longer exists");
  }
}

}  // namespace kestal

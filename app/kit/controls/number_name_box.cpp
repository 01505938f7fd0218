/*
 * Keeps a typed number and a names list on the same record. The list's key value is the one record
 * of what is chosen: Key() reads it, and typing, leaving, choosing and SetKey all end by setting
 * or following it. Numbers and keys are translated by KeyOfNumber and NumberOf, which move the
 * cursor of records_, while the list scrolls listed_, a second copy of the same table.
 */
#include "app/kit/controls/number_name_box.h"

#include <QHBoxLayout>
#include <stdexcept>

namespace kestal {

NumberNameBox::NumberNameBox(ApplicationContext& context, LookupTable table, NotFoundMessage not_found, QWidget* parent)
    : QWidget(parent),
      table_(std::move(table)),
      not_found_(std::move(not_found)),
      records_(context.NewTable(table_.table)),
      listed_(context.NewTable(table_.table)) {
  records_->SetReadOnly(true);
  records_->Open();
  listed_->SetReadOnly(true);
  if (!table_.name_index.empty()) listed_->SetIndexName(table_.name_index);
  listed_->Open();
  listed_source_.SetDataSet(listed_.get());

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  box_ = new platform::Edit(this);
  // The field's size is taken from records_, which is why that table is opened before the box is
  // made.
  box_->SetMaxLength(records_->FieldByName(table_.number_field).Size());
  names_ = new platform::DBLookupComboBox(this);
  names_->SetListSource(&listed_source_);
  names_->SetKeyField(table_.key_field);
  names_->SetListField(table_.list_fields);
  names_->SetDropDownWidth(table_.drop_down_width);
  layout->addWidget(box_, 1);
  layout->addWidget(names_, 2);
  setFocusProxy(box_);

  box_->OnKeyUp = [this](platform::KeyEvent&) {
    // Runs on each key released, so the list follows half-typed text: with A12 on file and no A1,
    // typing A1 empties the list and the 2 that follows fills it.
    const int32_t key = KeyOfNumber(box_->Text());
    names_->SetKeyValue(key > 0 ? platform::Variant(key) : platform::Variant::Null());
  };
  box_->OnExit = [this] {
    // Leaving for the names list is no leaving: the number is about to be chosen there.
    if (names_->hasFocus()) return;
    CheckTyped();
  };
  names_->OnClick = [this] {
    const platform::Variant key = names_->KeyValue();
    box_->SetText(key.IsNullOrEmpty() ? std::string() : NumberOf(key.AsInteger()));
  };
}

NumberNameBox::~NumberNameBox() {
  // The two controls are children, destroyed by QWidget's destructor after this object's members
  // are gone. Their handlers capture this and the list points at listed_source_, so both ties are
  // cut while the members still exist.
  box_->OnExit = nullptr;
  box_->OnKeyUp = nullptr;
  names_->OnClick = nullptr;
  names_->SetListSource(nullptr);
}

int32_t NumberNameBox::Key() const {
  const platform::Variant key = names_->KeyValue();
  return key.IsNullOrEmpty() ? 0 : key.AsInteger();
}

void NumberNameBox::SetKey(int32_t key) {
  // A key that no record has gives an empty number, which then empties the list too, so box and
  // list can't disagree.
  const std::string number = key > 0 ? NumberOf(key) : std::string();
  names_->SetKeyValue(number.empty() ? platform::Variant::Null() : platform::Variant(key));
  box_->SetText(number);
}

void NumberNameBox::Clear() { SetKey(0); }

void NumberNameBox::CheckTyped() {
  const std::string text = box_->Text();
  // Empty text passes without a message. A choice whose number matches the text is kept without a
  // new search, which could land on another record if two shared that number.
  if (text.empty() || (Key() > 0 && NumberOf(Key()) == text)) return;
  const int32_t key = KeyOfNumber(text);
  if (key > 0) {
    names_->SetKeyValue(platform::Variant(key));
    return;
  }
  // The throw comes last so that the list is emptied and the text selected, ready for retyping, by
  // the time the caller gets the message.
  names_->SetKeyValue(platform::Variant::Null());
  box_->setFocus();
  box_->SelectAll();
  throw std::runtime_error(not_found_(text));
}

void NumberNameBox::ReadAfresh() {
  records_->Refresh();
  listed_->Refresh();
}

int32_t NumberNameBox::KeyOfNumber(const std::string& number) {
  if (number.empty()) return 0;
  if (!records_->Locate(table_.number_field, platform::Variant(number), {})) return 0;
  // An exact match: the engine's search may ignore trailing blanks, the box does not.
  if (records_->FieldByName(table_.number_field).AsString() != number) return 0;
  const platform::TField& key = records_->FieldByName(table_.key_field);
  return key.IsNull() ? 0 : key.AsInteger();
}

// Returns empty text when no record has the key, which callers treat as nothing chosen.
std::string NumberNameBox::NumberOf(int32_t key) {
  if (!records_->Locate(table_.key_field, platform::Variant(key), {})) return {};
  return records_->FieldByName(table_.number_field).AsString();
}

}  // namespace kestal

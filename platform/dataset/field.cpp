// The field base: identity, presentation, value access through the dataset, texts.
#include "platform/dataset/field.h"

#include <cstring>

#include "platform/dataset/dataset.h"
#include "platform/dataset/db_errors.h"

namespace platform {

// Implements what fields share whatever their value type: settings, access to the value through
// the owning dataset, and default conversions. Structural setters call the dataset's CheckInactive
// first, while most presentation setters notify an active dataset. Reads end in GetData, which
// chooses between the browsing record, the value under validation and the dataset's own read;
// writes end in SetData. Most typed accessors here only raise an access error, so a derived class
// overrides those its type supports.
TField::TField(TFieldType data_type) : data_type_(data_type) {}

TField::~TField() {
  // The lookup dataset has this field registered, so it must drop it before the field is gone.
  if (lookup_dataset_ != nullptr) lookup_dataset_->UnregisterLookupField(this);
}

void TField::SetFieldName(std::string name) {
  if (dataset_ != nullptr) {
    dataset_->CheckInactive();
    TField* other = dataset_->FindField(name);
    // Finding the field itself is no conflict, so setting its present name again passes. A field
    // without a dataset takes a name unchecked.
    if (other != nullptr && other != this) DatabaseErrorFmt(messages::kDuplicateFieldName, {name});
  }
  field_name_ = std::move(name);
}

void TField::SetFieldKind(TFieldKind kind) {
  // Setting the same kind again returns before the check, so it is accepted on an open dataset
  // too.
  if (kind == field_kind_) return;
  if (dataset_ != nullptr) dataset_->CheckInactive();
  field_kind_ = kind;
}

void TField::SetSize(int size) {
  if (dataset_ != nullptr) dataset_->CheckInactive();
  if (size < 0) DatabaseError(messages::kInvalidFieldSize);
  size_ = size;
}

int TField::Index() const { return dataset_ != nullptr ? dataset_->Fields().IndexOf(*this) : -1; }

void TField::SetIndex(int index) {
  if (dataset_ == nullptr) return;
  dataset_->Fields().Move(*this, index);
  PropertyChanged(true);
}

void TField::SetDisplayLabel(std::string label) {
  display_label_ = std::move(label);
  PropertyChanged(true);
}

int TField::DisplayWidth() const { return display_width_ > 0 ? display_width_ : DefaultDisplayWidth(); }

void TField::SetDisplayWidth(int width) {
  display_width_ = width;
  PropertyChanged(true);
}

void TField::SetVisible(bool visible) {
  visible_ = visible;
  PropertyChanged(true);
}

void TField::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  PropertyChanged(false);
}

void TField::SetReadOnly(bool read_only) {
  read_only_ = read_only;
  PropertyChanged(false);
}

bool TField::CanModify() const {
  return !read_only_ && dataset_ != nullptr && field_kind_ == fkData && dataset_->CanModify();
}

bool TField::IsIndexField() const {
  return dataset_ != nullptr && field_kind_ == fkData && dataset_->GetIsIndexField(*this);
}

void TField::SetLookupDataSet(TDataSet* dataset) {
  if (dataset == lookup_dataset_) return;
  if (dataset_ != nullptr) dataset_->CheckInactive();
  // Leaves the old dataset before joining the new one, so the field is registered with one lookup
  // dataset at a time. This comes after the check, so a refused change leaves the registration as
  // it was.
  if (lookup_dataset_ != nullptr) lookup_dataset_->UnregisterLookupField(this);
  lookup_dataset_ = dataset;
  if (lookup_dataset_ != nullptr) lookup_dataset_->RegisterLookupField(this);
}

bool TField::GetData(void* buffer) const {
  // Browsing a dataset that keeps the value in place: every field of every row of a walk or a grid.
  if (buffer_offset_ >= 0 && dataset_ != nullptr && !is_validating_) {
    // A null result means that no browsing record can be read directly, and the read goes on to
    // the general path below.
    if (const uint8_t* record = dataset_->BrowsingBuffer(); record != nullptr) {
      const uint8_t* at = record + buffer_offset_;
      // The slot starts with a flag byte, 0 for null, and the value follows: at offset 10 the flag
      // is byte 10 and the value begins at byte 11.
      if (at[0] == 0) return false;
      if (buffer != nullptr) std::memcpy(buffer, at + 1, static_cast<size_t>(buffer_size_));
      return true;
    }
  }
  if (dataset_ == nullptr) DatabaseErrorFmt(messages::kFieldHasNoDataSet, {DisplayName()});
  if (is_validating_) {
    // A null pointer here stands for a null value under validation, which is why a separate flag
    // tells whether validation is running.
    if (validating_ == nullptr) return false;
    if (buffer != nullptr) {
      // The value under validation is in native format, so dates, times and BCD must be converted
      // to the value format that the getters expect; other types are copied byte for byte.
      if (ConvertsNatively(data_type_)) {
        dataset_->DataConvert(const_cast<TField&>(*this), validating_, buffer, false);
      } else {
        std::memcpy(buffer, validating_, static_cast<size_t>(DataSize()));
      }
    }
    return true;
  }
  return dataset_->ReadFieldData(const_cast<TField*>(this), buffer, false);
}

void TField::SetData(const void* buffer) {
  if (dataset_ == nullptr) DatabaseErrorFmt(messages::kFieldHasNoDataSet, {DisplayName()});
  dataset_->WriteFieldData(this, buffer, false);
}

// The null buffer makes GetData report only whether there is a value, without copying it.
bool TField::IsNull() const { return !GetData(nullptr); }

void TField::Clear() { SetData(nullptr); }

// Null is tested first because GetAsVariant may count on a value being there.
Variant TField::Value() const { return IsNull() ? Variant::Null() : GetAsVariant(); }

void TField::SetValue(const Variant& value) {
  if (value.IsNullOrEmpty()) {
    Clear();
  } else {
    SetVarValue(value);
  }
}

Variant TField::GetAsVariant() const { AccessError("Variant"); }
void TField::SetVarValue(const Variant& value) {
  (void)value;
  AccessError("Variant");
}
std::string TField::AsString() const { AccessError("String"); }
void TField::SetAsString(std::string_view text) {
  (void)text;
  AccessError("String");
}
int32_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int32_t value) {
  (void)value;
  AccessError("Integer");
}
int64_t TField::AsLargeInt() const { return AsInteger(); }
void TField::SetAsLargeInt(int64_t value) {
  // Values outside the 32-bit range go through the float setter: 2147483647 is still set as an
  // integer, 2147483648 as a double.
  if (value < INT32_MIN || value > INT32_MAX) {
    SetAsFloat(static_cast<double>(value));
  } else {
    SetAsInteger(static_cast<int32_t>(value));
  }
}
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double value) {
  (void)value;
  AccessError("Float");
}
Currency TField::AsCurrency() const { return FloatToCurrency(AsFloat()); }
void TField::SetAsCurrency(Currency value) { SetAsFloat(static_cast<double>(CurrencyToFloat(value))); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool value) {
  (void)value;
  AccessError("Boolean");
}
DateTime TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(DateTime value) {
  (void)value;
  AccessError("DateTime");
}

// Chooses the setter by the variant's kind, not the field's type, so the field's class decides
// whether it accepts that kind. Byte strings and arrays have no typed setter and go through
// SetValue to SetVarValue.
void TField::AssignValue(const Variant& value) {
  switch (value.Type()) {
    case VarType::kEmpty:
    case VarType::kNull:
      Clear();
      break;
    case VarType::kSmallint:
    case VarType::kInteger:
    case VarType::kWord:
      SetAsInteger(value.AsInteger());
      break;
    case VarType::kInt64:
      SetAsLargeInt(value.AsInt64());
      break;
    case VarType::kDouble:
      SetAsFloat(value.AsDouble());
      break;
    case VarType::kCurrency:
      SetAsCurrency(value.AsCurrency());
      break;
    case VarType::kDate:
      SetAsDateTime(value.AsDateTime());
      break;
    case VarType::kBoolean:
      SetAsBoolean(value.AsBoolean());
      break;
    case VarType::kString:
      SetAsString(value.AsString());
      break;
    case VarType::kBytes:
    case VarType::kArray:
      SetValue(value);
      break;
  }
}

Variant TField::OldValue() const {
  if (dataset_ == nullptr) DatabaseErrorFmt(messages::kFieldHasNoDataSet, {DisplayName()});
  return dataset_->GetStateFieldValue(dsOldValue, const_cast<TField&>(*this));
}

Variant TField::NewValue() const {
  if (dataset_ == nullptr) DatabaseErrorFmt(messages::kFieldHasNoDataSet, {DisplayName()});
  return dataset_->GetStateFieldValue(dsNewValue, const_cast<TField&>(*this));
}

void TField::SetNewValue(const Variant& value) {
  if (dataset_ == nullptr) DatabaseErrorFmt(messages::kFieldHasNoDataSet, {DisplayName()});
  dataset_->SetStateFieldValue(dsNewValue, *this, value);
}

Variant TField::CurValue() const {
  if (dataset_ == nullptr) DatabaseErrorFmt(messages::kFieldHasNoDataSet, {DisplayName()});
  return dataset_->GetStateFieldValue(dsCurValue, const_cast<TField&>(*this));
}

std::string TField::GetText(bool display_text) const {
  (void)display_text;
  // The flag is ignored here, so the edit text and the shown text are the same unless a class
  // overrides this.
  return AsString();
}

std::string TField::Text() const {
  if (OnGetText) {
    std::string text;
    // The handler replaces the text entirely; if it leaves the string alone, the result is empty.
    // It must not call Text or DisplayText on the same field, which would call the handler again
    // without end.
    OnGetText(const_cast<TField&>(*this), text, false);
    return text;
  }
  return GetText(false);
}

std::string TField::DisplayText() const {
  if (OnGetText) {
    std::string text;
    OnGetText(const_cast<TField&>(*this), text, true);
    return text;
  }
  return GetText(true);
}

void TField::SetText(std::string_view text) {
  if (OnSetText) {
    OnSetText(*this, std::string(text));
  } else {
    SetTextValue(text);
  }
}

void TField::Validate(const void* native_buffer) {
  if (!OnValidate) return;
  // From here until the flag is reset, GetData returns the pending value instead of the record's,
  // so the handler can judge it through the ordinary getters.
  is_validating_ = true;
  validating_ = native_buffer;
  try {
    OnValidate(*this);
  } catch (...) {
    // Reset on failure as well, or later reads would keep using a buffer that belongs to the ended
    // validation. The exception travels on to the caller, which is how a handler refuses a value.
    is_validating_ = false;
    validating_ = nullptr;
    throw;
  }
  is_validating_ = false;
  validating_ = nullptr;
}

void TField::FocusControl() {
  if (dataset_ != nullptr) dataset_->DataEvent(deFocusControl, DataEventInfo{this, 0});
}

void TField::CalcLookupValue() {
  // Without an active lookup dataset the method returns and leaves the field untouched; it does
  // not clear it.
  if (lookup_dataset_ == nullptr || !lookup_dataset_->Active() || dataset_ == nullptr) return;
  Variant keys = dataset_->FieldValues(key_fields_);
  if (keys.IsNull()) return;
  for (const Variant& key : keys.Items()) {
    // One null part of the key is enough to skip the lookup, even when the other parts have
    // values.
    if (key.IsNull()) return;
  }
  SetValue(lookup_dataset_->Lookup(lookup_key_fields_, keys, lookup_result_field_));
}

void TField::AccessError(const char* type_name) const {
  DatabaseErrorFmt(messages::kFieldAccessError, {DisplayName(), type_name});
}

void TField::RangeError(const std::string& value, const std::string& min, const std::string& max) const {
  DatabaseErrorFmt(messages::kFieldRangeError, {value, DisplayName(), min, max});
}

void TField::CheckRange(int64_t value, int64_t min, int64_t max) const {
  // Both limits are allowed: with 0 to 100, the value 100 passes and 101 raises the range error.
  if (value < min || value > max) RangeError(IntToStr(value), IntToStr(min), IntToStr(max));
}

void TField::PropertyChanged(bool layout) {
  // A closed dataset gets no event. Label, width, visibility and order changes report a layout
  // change; alignment and read-only changes report a dataset change.
  if (dataset_ != nullptr && dataset_->Active()) dataset_->DataEvent(layout ? deLayoutChange : deDataSetChange);
}

}  // namespace platform

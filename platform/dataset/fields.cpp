// The field list of a dataset.
#include "platform/dataset/fields.h"

#include <algorithm>

#include "platform/dataset/dataset.h"
#include "platform/dataset/db_errors.h"
#include "platform/locale/cp1252.h"

namespace platform {

TFields::~TFields() = default;

TField& TFields::operator[](int index) const {
  if (index < 0 || index >= Count()) DatabaseErrorFmt(messages::kListIndexError, {std::to_string(index)});
  return *fields_[static_cast<size_t>(index)];
}

// A linear search that returns the first match. Add relies on it to keep out names that differ
// only in case.
TField* TFields::FindField(std::string_view name) const {
  for (const auto& field : fields_) {
    if (Cp1252SameText(field->FieldName(), name)) return field.get();
  }
  return nullptr;
}

TField& TFields::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseErrorFmt(messages::kFieldNotFound, {name});
  return *field;
}

TField* TFields::FieldByNumber(int field_no) const {
  for (const auto& field : fields_) {
    // The kind is checked as well as the number, because calculated and lookup fields carry no
    // number of a data column.
    if (field->FieldNo() == field_no && field->FieldKind() == fkData) return field.get();
  }
  return nullptr;
}

// Compares addresses, not names, so a field with the same name from another dataset is not found.
int TFields::IndexOf(const TField& field) const {
  for (size_t k = 0; k < fields_.size(); ++k) {
    if (fields_[k].get() == &field) return static_cast<int>(k);
  }
  return -1;
}

// All checks come before the list changes. If one raises, the list is untouched and the field
// passed in is destroyed with its pointer.
TField& TFields::Add(std::unique_ptr<TField> field) {
  dataset_.CheckInactive();
  if (field->FieldName().empty()) DatabaseError(messages::kFieldNameMissing);
  if (FindField(field->FieldName()) != nullptr) DatabaseErrorFmt(messages::kDuplicateFieldName, {field->FieldName()});
  field->dataset_ = &dataset_;
  fields_.push_back(std::move(field));
  dataset_.DataEvent(deFieldListChange);
  return *fields_.back();
}

std::unique_ptr<TField> TFields::Remove(TField& field) {
  dataset_.CheckInactive();
  int index = IndexOf(field);
  if (index < 0) return nullptr;
  // The pointer is moved out first, since erasing the entry would otherwise destroy the field that
  // is to be returned.
  std::unique_ptr<TField> owned = std::move(fields_[static_cast<size_t>(index)]);
  fields_.erase(fields_.begin() + index);
  owned->dataset_ = nullptr;
  dataset_.DataEvent(deFieldListChange);
  return owned;
}

void TFields::Clear() {
  dataset_.CheckInactive();
  // Destroys the fields, so references and pointers to them held elsewhere become invalid.
  fields_.clear();
  dataset_.DataEvent(deFieldListChange);
}

void TFields::Move(const TField& field, int index) {
  int from = IndexOf(field);
  if (from < 0) return;
  // The index is the position after the move. Moving A to 2 in A B C D first leaves B C D and then
  // gives B C A D.
  index = std::clamp(index, 0, Count() - 1);
  std::unique_ptr<TField> owned = std::move(fields_[static_cast<size_t>(from)]);
  fields_.erase(fields_.begin() + from);
  fields_.insert(fields_.begin() + index, std::move(owned));
}

void TFields::RemoveDefaultFields() {
  // remove_if keeps the remaining fields in their order.
  fields_.erase(std::remove_if(fields_.begin(), fields_.end(), [](const auto& f) { return f->is_default_; }),
                fields_.end());
}

}  // namespace platform

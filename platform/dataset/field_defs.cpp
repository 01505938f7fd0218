// Field and index definitions.
#include "platform/dataset/field_defs.h"

#include "platform/dataset/dataset.h"
#include "platform/dataset/db_errors.h"
#include "platform/locale/cp1252.h"

namespace platform {
// Maintains the column and index definitions of a dataset and turns a column definition into a
// live field. Setters store a value and then call Changed, so an edit to a definition is reported.
// Both collections refuse a duplicate name before adding, and bracket the add and its setters with
// BeginUpdate and EndUpdate. Update fills a collection through its dataset when it is out of date.
// Index lookup by field list works on those definitions, with one variant returning null and the
// other raising.
int TFieldDef::FieldNo() const { return field_no_ > 0 ? field_no_ : Index() + 1; }

void TFieldDef::SetDataType(TFieldType type) {
  data_type_ = type;
  Changed(false);
}

void TFieldDef::SetSize(int size) {
  if (size < 0) DatabaseError(messages::kInvalidFieldSize);
  size_ = size;
  Changed(false);
}

void TFieldDef::SetPrecision(int precision) {
  precision_ = precision;
  Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes attributes) {
  attributes_ = attributes;
  Changed(false);
}

void TFieldDef::SetRequired(bool required) {
  // Works on a copy of the set, so the other attributes survive and the change is stored and
  // reported once, by SetAttributes.
  TFieldAttributes attributes = attributes_;
  if (required) {
    attributes.Include(faRequired);
  } else {
    attributes.Exclude(faRequired);
  }
  SetAttributes(attributes);
}

void TFieldDef::SetInternalCalcField(bool value) {
  internal_calc_field_ = value;
  Changed(false);
}

TField& TFieldDef::CreateField(TDataSet& dataset) const {
  TFieldClass field_class = dataset.GetFieldClass(data_type_);
  // A type with no class and a class function that returns null end in the same error below. Until
  // Fields().Add takes ownership, the unique_ptr frees the field if a setter throws.
  std::unique_ptr<TField> field = field_class != nullptr ? field_class(data_type_) : nullptr;
  if (field == nullptr) DatabaseErrorFmt(messages::kFieldUnsupportedType, {Name()});
  if (FieldTypeHasSize(data_type_)) field->SetSize(size_);
  field->SetFieldName(Name());
  field->SetRequired(Required());
  field->SetReadOnly(attributes_.Contains(faReadonly));
  field->SetFieldKind(internal_calc_field_ ? fkInternalCalc : fkData);
  return dataset.Fields().Add(std::move(field));
}

void TFieldDef::Assign(const TPersistent& source) {
  const TFieldDef* other = dynamic_cast<const TFieldDef*>(&source);
  if (other == nullptr) {
    TNamedItem::Assign(source);
    return;
  }
  auto copy = [this, other] {
    field_no_ = other->field_no_;
    SetName(other->Name());
    data_type_ = other->data_type_;
    size_ = other->size_;
    precision_ = other->precision_;
    attributes_ = other->attributes_;
    internal_calc_field_ = other->internal_calc_field_;
    Changed(false);
  };
  // SetName and Changed can each report, so inside a collection the copy runs as one update; a
  // definition without a collection has nothing to group.
  if (Collection() != nullptr) {
    WithinUpdate(*Collection(), copy);
  } else {
    copy();
  }
}

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required) {
  // Both checks come before BeginUpdate, so a refused name leaves the collection and its update
  // state untouched.
  if (name.empty()) DatabaseError(messages::kFieldNameMissing);
  if (TDefCollection::IndexOf(name) >= 0) DatabaseErrorFmt(messages::kDuplicateFieldName, {name});
  BeginUpdate();
  TFieldDef* def = nullptr;
  try {
    def = &AddFieldDef();
    def->SetName(name);
    def->SetDataType(type);
    def->SetSize(size);
    def->SetRequired(required);
  } catch (...) {
    // A size of -1, for example, makes SetSize raise after the item was added. The half-filled
    // item is removed before EndUpdate closes the update; def is still null if adding the item
    // itself failed.
    if (def != nullptr) Delete(def->Index());
    EndUpdate();
    throw;
  }
  EndUpdate();
  return *def;
}

TFieldDef& TFieldDefs::Find(std::string_view name) const {
  TNamedItem* item = TDefCollection::Find(name);
  if (item == nullptr) DatabaseErrorFmt(messages::kFieldNotFound, {name});
  return static_cast<TFieldDef&>(*item);
}

void TFieldDefs::Update() {
  if (Updated() || DataSet() == nullptr) return;
  DataSet()->InitFieldDefs();
  // Marked only after the dataset call returns, so a call that throws leaves the definitions out
  // of date and the next Update tries again.
  SetUpdated(true);
}

void TIndexDef::SetFields(std::string fields) {
  fields_ = std::move(fields);
  Changed(false);
}

void TIndexDef::SetDescFields(std::string fields) {
  desc_fields_ = std::move(fields);
  Changed(false);
}

void TIndexDef::SetOptions(TIndexOptions options) {
  options_ = options;
  Changed(false);
}

void TIndexDef::Assign(const TPersistent& source) {
  const TIndexDef* other = dynamic_cast<const TIndexDef*>(&source);
  if (other == nullptr) {
    TNamedItem::Assign(source);
    return;
  }
  SetName(other->Name());
  fields_ = other->fields_;
  desc_fields_ = other->desc_fields_;
  options_ = other->options_;
  Changed(false);
}

TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
  if (TDefCollection::IndexOf(name) >= 0) DatabaseErrorFmt(messages::kDuplicateIndexName, {name});
  BeginUpdate();
  TIndexDef& def = AddIndexDef();
  def.SetName(name);
  def.SetFields(fields);
  def.SetOptions(options);
  EndUpdate();
  return def;
}

TIndexDef& TIndexDefs::Find(std::string_view name) const {
  TNamedItem* item = TDefCollection::Find(name);
  if (item == nullptr) DatabaseErrorFmt(messages::kIndexNotFound, {name});
  return static_cast<TIndexDef&>(*item);
}

TIndexDef* TIndexDefs::GetIndexForFields(std::string_view fields, bool case_insensitive) const {
  auto usable = [&](const TIndexDef& def) {
    // Passing false for case_insensitive does not exclude indexes that have ixCaseInsensitive; it
    // only stops requiring the option.
    if (def.Options().Contains(ixDescending) || def.Options().Contains(ixExpression)) return false;
    return !case_insensitive || def.Options().Contains(ixCaseInsensitive);
  };
  // Exact matches get a full pass of their own, so one late in the collection still beats an
  // earlier index that merely starts with the fields.
  for (int k = 0; k < Count(); ++k) {
    TIndexDef& def = (*this)[k];
    if (usable(def) && Cp1252SameText(def.Fields(), fields)) return &def;
  }
  for (int k = 0; k < Count(); ++k) {
    TIndexDef& def = (*this)[k];
    const std::string& list = def.Fields();
    // The strictly longer length keeps list[fields.size()] in range. For "Name", the list
    // "Name;City" matches because position 4 holds ";", while "NameKey" does not.
    if (!usable(def) || list.size() <= fields.size()) continue;
    if (Cp1252SameText(std::string_view(list).substr(0, fields.size()), fields) && list[fields.size()] == ';') {
      return &def;
    }
  }
  return nullptr;
}

TIndexDef& TIndexDefs::FindIndexForFields(std::string_view fields) const {
  TIndexDef* def = GetIndexForFields(fields, false);
  if (def == nullptr) DatabaseErrorFmt(messages::kNoIndexForFields, {fields});
  return *def;
}

void TIndexDefs::Update() {
  if (Updated() || DataSet() == nullptr) return;
  DataSet()->UpdateIndexDefs();
  SetUpdated(true);
}

}  // namespace platform

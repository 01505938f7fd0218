// Parameters.
#include "platform/dataset/params.h"

#include "platform/dataset/db_errors.h"
#include "platform/dataset/field.h"
#include "platform/locale/cp1252.h"

namespace platform {
namespace {

// Keeps named, typed values and finds, creates and copies them by name. A parameter of unknown
// type takes its type here from the first value that has one; Empty, Null and array values map to
// ftUnknown and so leave the choice open. The changing methods of a parameter store their fields
// first and then call Changed(false). The list searches linearly, and its other lookups build on
// FindParam.
TFieldType TypeOfValue(const Variant& value) {
  switch (value.Type()) {
    case VarType::kSmallint:
      return ftSmallint;
    case VarType::kWord:
      return ftWord;
    case VarType::kInteger:
      return ftInteger;
    case VarType::kInt64:
      return ftLargeint;
    case VarType::kDouble:
      return ftFloat;
    case VarType::kCurrency:
      return ftBCD;
    case VarType::kDate:
      return ftDateTime;
    case VarType::kString:
      return ftString;
    case VarType::kBoolean:
      return ftBoolean;
    case VarType::kBytes:
      return ftBytes;
    default:
      return ftUnknown;
  }
}

}  // namespace

void TParam::SetName(std::string name) {
  name_ = std::move(name);
  Changed(false);
}

void TParam::SetDataType(TFieldType type) {
  data_type_ = type;
  Changed(false);
}

void TParam::SetValue(const Variant& value) {
  // A type once set stays, and the value is not converted to it: a string given to an ftInteger
  // parameter is stored as a string.
  if (data_type_ == ftUnknown) data_type_ = TypeOfValue(value);
  value_ = value;
  bound_ = !value.IsEmpty();
  Changed(false);
}

void TParam::Clear() {
  value_ = Variant();
  Changed(false);
}

void TParam::AssignField(const TField& field) {
  data_type_ = field.DataType();
  name_ = field.FieldName();
  value_ = field.Value();
  // Bound even when the field's value is null, unlike AssignFieldValue, which derives the flag
  // from the value and leaves the name alone.
  bound_ = true;
  Changed(false);
}

void TParam::AssignFieldValue(const TField& field, const Variant& value) {
  data_type_ = field.DataType();
  value_ = value;
  bound_ = !value.IsEmpty();
  Changed(false);
}

void TParam::Assign(const TPersistent& source) {
  const TParam* other = dynamic_cast<const TParam*>(&source);
  if (other == nullptr) {
    TCollectionItem::Assign(source);
    return;
  }
  // Copies the members directly, so the bound flag comes over as it is and Changed runs once, not
  // once per setter.
  name_ = other->name_;
  data_type_ = other->data_type_;
  value_ = other->value_;
  bound_ = other->bound_;
  Changed(false);
}

TParam& TParams::CreateParam(TFieldType type, const std::string& name) {
  TParam& param = static_cast<TParam&>(Add());
  param.SetName(name);
  param.SetDataType(type);
  return param;
}

TParam* TParams::FindParam(std::string_view name) const {
  for (int k = 0; k < Count(); ++k) {
    if (Cp1252SameText((*this)[k].Name(), name)) return &(*this)[k];
  }
  return nullptr;
}

TParam& TParams::ParamByName(std::string_view name) const {
  TParam* param = FindParam(name);
  // Must not return, since the pointer is dereferenced next.
  if (param == nullptr) DatabaseErrorFmt(messages::kParameterNotFound, {name});
  return *param;
}

void TParams::AssignValues(const TParams& other) {
  for (int k = 0; k < other.Count(); ++k) {
    TParam* param = FindParam(other[k].Name());
    // Assign also takes over the type and the spelling of the name. Names not found here are
    // skipped, and if `other` repeats a name, its last entry wins.
    if (param != nullptr) param->Assign(other[k]);
  }
}

}  // namespace platform

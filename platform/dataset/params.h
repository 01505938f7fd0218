// Parameters: named, typed values handed to a command (the platform's parameter collection,
// which engine parameter lists copy to and from).
//
// A parameter without a data type takes one from the first value assigned: 16-bit integers
// and words give ftSmallint and ftWord, integers ftInteger, 64-bit integers ftLargeint,
// doubles ftFloat, currency ftBCD, dates ftDateTime, strings ftString, Booleans ftBoolean,
// bytes ftBytes. Assigning a value marks the parameter bound; Clear leaves it null.
#pragma once

#include <string>
#include <string_view>

#include "platform/dataset/collection.h"
#include "platform/dataset/db_types.h"
#include "platform/dataset/variant.h"

namespace platform {

class TField;

class TParam : public TCollectionItem {
 public:
  const std::string& Name() const { return name_; }
  void SetName(std::string name);
  TFieldType DataType() const { return data_type_; }
  void SetDataType(TFieldType type);
  const Variant& Value() const { return value_; }
  void SetValue(const Variant& value);
  bool Bound() const { return bound_; }
  void SetBound(bool bound) { bound_ = bound; }
  bool IsNull() const { return value_.IsNullOrEmpty(); }
  // Value Unassigned: null and not bound.
  void Clear();
  // Takes the field's type, name and value, and becomes bound.
  void AssignField(const TField& field);
  // Takes the field's type and the given value.
  void AssignFieldValue(const TField& field, const Variant& value);

  std::string GetDisplayName() const override { return name_.empty() ? TCollectionItem::GetDisplayName() : name_; }
  void Assign(const TPersistent& source) override;
  std::string ClassName() const override { return "TParam"; }

 private:
  std::string name_;
  TFieldType data_type_ = ftUnknown;
  Variant value_;
  bool bound_ = false;
};

class TParams : public TCollection {
 public:
  TParam& CreateParam(TFieldType type, const std::string& name);
  TParam& operator[](int index) const { return static_cast<TParam&>(Items(index)); }
  // The first parameter of that name without regard to case, or nullptr.
  TParam* FindParam(std::string_view name) const;
  // The same, raising "Parameter '...' not found".
  TParam& ParamByName(std::string_view name) const;
  // Each parameter of `other` is copied into the first parameter here of the same name.
  void AssignValues(const TParams& other);
  std::string ClassName() const override { return "TParams"; }

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() const override { return std::make_unique<TParam>(); }
};

}  // namespace platform

// Field and index definitions: what a record source says its columns and indexes are.
//
// A dataset's TFieldDefs describe the columns of its record source (filled by
// InternalInitFieldDefs); default fields are made from them, and persistent fields are bound
// to them by name. TIndexDefs list the indexes of a source that has them. Both are definition
// collections (collection.h): names are found without regard to case, and every change is
// reported to the dataset.
#pragma once

#include <string>
#include <string_view>

#include "platform/dataset/collection.h"
#include "platform/dataset/db_types.h"

namespace platform {

class TField;
class TDataSet;

class TFieldDef : public TNamedItem {
 public:
  // The field number; a definition without one answers its position + 1.
  int FieldNo() const;
  void SetFieldNo(int field_no) { field_no_ = field_no; }
  TFieldType DataType() const { return data_type_; }
  void SetDataType(TFieldType type);
  // Characters (strings), bytes (byte types) or decimals (BCD); 0 for other types.
  int Size() const { return size_; }
  void SetSize(int size);
  int Precision() const { return precision_; }
  void SetPrecision(int precision);
  TFieldAttributes Attributes() const { return attributes_; }
  void SetAttributes(TFieldAttributes attributes);
  bool Required() const { return attributes_.Contains(faRequired); }
  void SetRequired(bool required);
  bool InternalCalcField() const { return internal_calc_field_; }
  void SetInternalCalcField(bool value);

  // Creates the field this definition describes in the dataset; "Field '...' is of an
  // unsupported type" for a type without a field class.
  TField& CreateField(TDataSet& dataset) const;

  void Assign(const TPersistent& source) override;
  std::string ClassName() const override { return "TFieldDef"; }

 private:
  int field_no_ = 0;
  TFieldType data_type_ = ftUnknown;
  int size_ = 0;
  int precision_ = 0;
  TFieldAttributes attributes_;
  bool internal_calc_field_ = false;
};

class TFieldDefs : public TDefCollection {
 public:
  explicit TFieldDefs(TDataSet* dataset) : TDefCollection(dataset) {}

  // "Field name missing" for an empty name, "Duplicate field name '...'" for a name present.
  TFieldDef& Add(const std::string& name, TFieldType type, int size = 0, bool required = false);
  TFieldDef& AddFieldDef() { return static_cast<TFieldDef&>(TCollection::Add()); }
  TFieldDef& operator[](int index) const { return static_cast<TFieldDef&>(Items(index)); }
  // "Field '...' not found" when no definition has the name.
  TFieldDef& Find(std::string_view name) const;
  // Reads the definitions from the dataset unless they are up to date.
  void Update();
  std::string ClassName() const override { return "TFieldDefs"; }

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() const override { return std::make_unique<TFieldDef>(); }
};

class TIndexDef : public TNamedItem {
 public:
  // ";"-separated field names.
  const std::string& Fields() const { return fields_; }
  void SetFields(std::string fields);
  const std::string& DescFields() const { return desc_fields_; }
  void SetDescFields(std::string fields);
  TIndexOptions Options() const { return options_; }
  void SetOptions(TIndexOptions options);

  void Assign(const TPersistent& source) override;
  std::string ClassName() const override { return "TIndexDef"; }

 private:
  std::string fields_;
  std::string desc_fields_;
  TIndexOptions options_;
};

class TIndexDefs : public TDefCollection {
 public:
  explicit TIndexDefs(TDataSet* dataset) : TDefCollection(dataset) {}

  // "Duplicate index name '...'" for a name present.
  TIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options);
  TIndexDef& AddIndexDef() { return static_cast<TIndexDef&>(TCollection::Add()); }
  TIndexDef& operator[](int index) const { return static_cast<TIndexDef&>(Items(index)); }
  // "Index '...' not found".
  TIndexDef& Find(std::string_view name) const;
  // The first index (neither descending nor an expression; case-insensitive when asked) whose
  // fields are the list, else the first whose fields start with it followed by ";";
  // nullptr when none.
  TIndexDef* GetIndexForFields(std::string_view fields, bool case_insensitive) const;
  // The same (case-sensitive), raising "No index for fields '...'".
  TIndexDef& FindIndexForFields(std::string_view fields) const;
  // Reads the definitions from the dataset unless they are up to date.
  void Update();
  std::string ClassName() const override { return "TIndexDefs"; }

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() const override { return std::make_unique<TIndexDef>(); }
};

}  // namespace platform

// Field and index definitions of a table: what the table component reads from the engine's
// descriptors and what it turns into descriptors when it creates a table.
//
// TCairnFieldDefs and TCairnIndexDefs are definition collections of the table dataset (names
// found without regard to case, every change reported to the dataset). A field definition's
// DataType sets its default Size, and a Size the type cannot have is refused ("Invalid field
// size"). An index definition keeps its Fields, DescFields and Options consistent: descending
// fields make the index descending, a descending index without its own list is descending on all
// its fields, and an expression index shows no field list.
//
// Descriptors. ReadFieldDescriptor and ReadIndexDescriptor decode the engine's 768-byte field and
// index descriptors (their byte layouts: engine/core/formats); FieldDescriptorOf encodes a field
// definition. Types go through the field type map (field_type_map.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/formats/data_file_header.h"
#include "engine/core/formats/index_file_header.h"
#include "platform/dataset/collection.h"
#include "platform/dataset/db_types.h"

namespace cairn {

enum TFieldCharCase : uint8_t { fcNoChange = 0, fcLowerCase = 1, fcUpperCase = 2 };

// What a field definition holds besides its number, name and type.
struct FieldDefOptions {
  int size = 0;
  bool required = false;
  std::string default_value = {};  // texts of at most 100 characters in a descriptor
  std::string min_value = {};
  std::string max_value = {};
  std::string description = {};
  TFieldCharCase char_case = fcNoChange;
  uint8_t compression = 0;  // BLOB compression level
};

class TCairnFieldDef : public platform::TNamedItem {
 public:
  // The engine field number; 0 for a definition the table has not created yet.
  int FieldNo() const { return field_no_; }
  void SetFieldNo(int field_no) { field_no_ = field_no; }
  platform::TFieldType DataType() const { return data_type_; }
  // Also sets Size to the type's default size.
  void SetDataType(platform::TFieldType type);
  // Characters or bytes, decimals for ftBCD, else 0; checked against the type.
  int Size() const { return size_; }
  void SetSize(int size);
  platform::TFieldAttributes Attributes() const { return attributes_; }
  void SetAttributes(platform::TFieldAttributes attributes);
  bool Required() const { return attributes_.Contains(platform::faRequired); }
  void SetRequired(bool required);
  const std::string& DefaultValue() const { return default_value_; }
  void SetDefaultValue(std::string text) { default_value_ = std::move(text); }
  const std::string& MinValue() const { return min_value_; }
  void SetMinValue(std::string text) { min_value_ = std::move(text); }
  const std::string& MaxValue() const { return max_value_; }
  void SetMaxValue(std::string text) { max_value_ = std::move(text); }
  const std::string& Description() const { return description_; }
  void SetDescription(std::string text) { description_ = std::move(text); }
  TFieldCharCase CharCase() const { return char_case_; }
  void SetCharCase(TFieldCharCase char_case) { char_case_ = char_case; }
  uint8_t Compression() const { return compression_; }
  void SetCompression(uint8_t level) { compression_ = level; }

  // From a platform field definition: number, name, type, size and attributes; from another
  // TCairnFieldDef everything.
  void Assign(const platform::TPersistent& source) override;
  // Into a platform field definition: number, name, type, size, precision 0 and attributes.
  void AssignTo(platform::TPersistent& dest) const override;
  std::string ClassName() const override { return "TCairnFieldDef"; }

 private:
  int field_no_ = 0;
  platform::TFieldType data_type_ = platform::ftUnknown;
  int size_ = 0;
  platform::TFieldAttributes attributes_;
  std::string default_value_;
  std::string min_value_;
  std::string max_value_;
  std::string description_;
  TFieldCharCase char_case_ = fcNoChange;
  uint8_t compression_ = 0;
};

class TCairnFieldDefs : public platform::TDefCollection {
 public:
  explicit TCairnFieldDefs(platform::TDataSet* dataset) : TDefCollection(dataset) {}

  // "Field name missing" for an empty name; a step that raises takes the new item away again.
  TCairnFieldDef& Add(const std::string& name, platform::TFieldType type, const FieldDefOptions& options = {});
  TCairnFieldDef& AddNumbered(int field_no, const std::string& name, platform::TFieldType type,
                              const FieldDefOptions& options = {});
  TCairnFieldDef& operator[](int index) const { return static_cast<TCairnFieldDef&>(Items(index)); }
  // "Field '%s' not found".
  TCairnFieldDef& Find(std::string_view name) const;
  // Brings the dataset's own field definitions up to date and takes their state.
  void Update();
  std::string ClassName() const override { return "TCairnFieldDefs"; }

 protected:
  std::unique_ptr<platform::TCollectionItem> CreateItem() const override { return std::make_unique<TCairnFieldDef>(); }
};

// What an index definition holds besides its name, fields and options.
struct IndexDefOptions {
  std::string desc_fields = {};
  TIndexCompression compression = TIndexCompression::icNone;
  bool no_key_statistics = false;
};

class TCairnIndexDef : public platform::TNamedItem {
 public:
  // ";"-separated field names; empty while ixExpression is set.
  const std::string& Fields() const;
  // A different text, or any text on an expression index, drops ixExpression.
  void SetFields(const std::string& fields);
  const std::string& DescFields() const { return desc_fields_; }
  // A text makes the index descending.
  void SetDescFields(const std::string& fields);
  platform::TIndexOptions Options() const { return options_; }
  // A descending index without descending fields is descending on all its fields.
  void SetOptions(platform::TIndexOptions options);
  TIndexCompression Compression() const { return compression_; }
  void SetCompression(TIndexCompression compression) { compression_ = compression; }
  bool NoKeyStatistics() const { return no_key_statistics_; }
  void SetNoKeyStatistics(bool on) { no_key_statistics_ = on; }

  // The name, or "<Primary>" for the unnamed primary index.
  std::string GetDisplayName() const override;
  // From a platform index definition: name, fields, descending fields and options, without
  // compression and with key statistics; from another TCairnIndexDef everything.
  void Assign(const platform::TPersistent& source) override;
  void AssignTo(platform::TPersistent& dest) const override;
  std::string ClassName() const override { return "TCairnIndexDef"; }

 private:
  std::string fields_;
  std::string desc_fields_;
  platform::TIndexOptions options_;
  TIndexCompression compression_ = TIndexCompression::icNone;
  bool no_key_statistics_ = false;
};

class TCairnIndexDefs : public platform::TDefCollection {
 public:
  explicit TCairnIndexDefs(platform::TDataSet* dataset) : TDefCollection(dataset) {}

  // "Duplicate index name '%s'" for a name present (ignoring case).
  TCairnIndexDef& Add(const std::string& name, const std::string& fields, platform::TIndexOptions options,
                      const IndexDefOptions& more = {});
  TCairnIndexDef& operator[](int index) const { return static_cast<TCairnIndexDef&>(Items(index)); }
  // "Index '%s' not found".
  TCairnIndexDef& Find(std::string_view name) const;
  // After Update: the first index (neither descending nor an expression; case-insensitive when
  // asked) whose fields are the list, else the first whose fields begin with it and go on with
  // ";"; nullptr when none.
  TCairnIndexDef* GetIndexForFields(std::string_view fields, bool case_insensitive);
  // The same without case-insensitivity; "No index for fields '%s'" when none.
  TCairnIndexDef& FindIndexForFields(std::string_view fields);
  // Refreshes the items from the dataset.
  void Update();
  std::string ClassName() const override { return "TCairnIndexDefs"; }

 protected:
  std::unique_ptr<platform::TCollectionItem> CreateItem() const override { return std::make_unique<TCairnIndexDef>(); }
};

// A field descriptor decoded: what TCairnFieldDefs::AddNumbered takes.
struct FieldDescription {
  int field_no = 0;
  std::string name;
  platform::TFieldType data_type = platform::ftUnknown;
  FieldDefOptions options;
};

// An index descriptor decoded: what TCairnIndexDefs::Add takes.
struct IndexDescription {
  std::string name;
  std::string fields;
  platform::TIndexOptions options;
  IndexDefOptions more;
};

FieldDescription ReadFieldDescriptor(const FieldDescriptor& descriptor);
// Index number 0 is the primary index. Field numbers name the field definitions (number n is item
// n - 1); -1 is "RecordID", -2 "RecordHash"; a number no definition has is left out.
IndexDescription ReadIndexDescriptor(const IndexDescriptor& descriptor, int index_number,
                                     const TCairnFieldDefs& field_defs);
// The descriptor of a field definition with the given number (texts cut to their widths).
FieldDescriptor FieldDescriptorOf(const TCairnFieldDef& def, int16_t number);
// The descriptor of an index definition: its fields by the field definitions' numbers ("RecordID"
// -1, "RecordHash" -2; names without regard to case; "Field '%s' not found" for another name), at
// most 128 of them, each descending when the descending fields name it.
IndexDescriptor IndexDescriptorOf(const TCairnIndexDef& def, const TCairnFieldDefs& field_defs);

}  // namespace cairn

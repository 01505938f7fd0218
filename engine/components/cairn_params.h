// Named parameters of SQL text: TCairnParams holds them, TCairnParam is one (a name, a field type
// and a value).
//
// Parameters of one name share one value: every parameter refers to the first parameter of its
// name in the collection (without regard to case; an unnamed one to itself), and reading or writing
// Value or DataType goes there. The reference is found on first use and forgotten whenever the
// collection changes.
//
// ParseSQL reads one statement of a text at a time: it copies the statement with each parameter
// (":name", ':"quoted name"' or ":[bracketed name]") replaced by "?", leaves quotes, brackets and
// comments alone, stops after the ";" that ends the statement and keeps the line and column where
// the statement began, for messages.
//
// Before each execution BuildParamRecord turns the parameters into the engine's field descriptors
// over one record of values: a string loses its trailing blanks (a fixed-length one keeps them) and
// an empty one goes as NULL; a string longer than 512 characters goes as a memo.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/field_type_map.h"
#include "engine/core/formats/data_file_header.h"
#include "engine/sql/query_statement.h"
#include "platform/dataset/collection.h"
#include "platform/dataset/db_types.h"
#include "platform/dataset/variant.h"

namespace platform {
class TField;
}

namespace cairn {

class TCairnParams;

class TCairnParam : public platform::TCollectionItem {
 public:
  const std::string& Name() const { return name_; }
  void SetName(std::string name);
  // Both through the parameter that holds the shared value.
  platform::TFieldType DataType() const;
  // Clears the value.
  void SetDataType(platform::TFieldType type);
  const platform::Variant& Value() const;
  // Bound unless Unassigned; a parameter of no type takes the value's.
  void SetValue(const platform::Variant& value);
  bool Bound() const { return bound_; }
  void SetBound(bool bound) { bound_ = bound; }
  bool IsNull() const;
  // Value Unassigned, null.
  void Clear();

  // Typed access: each setter sets the type and then the value; a getter of a null parameter gives
  // 0, 0.0, an empty text or false.
  void SetAsBoolean(bool value);
  bool AsBoolean() const;
  void SetAsFloat(double value);
  double AsFloat() const;
  void SetAsCurrency(platform::Currency value);
  platform::Currency AsCurrency() const;
  void SetAsBCD(platform::Currency value);
  platform::Currency AsBCD() const { return AsCurrency(); }
  void SetAsInteger(int32_t value);
  int32_t AsInteger() const;
  void SetAsSmallInt(int32_t value);
  int32_t AsSmallInt() const { return AsInteger(); }
  void SetAsWord(int32_t value);
  int32_t AsWord() const { return AsInteger(); }
  void SetAsLargeInt(int64_t value);
  int64_t AsLargeInt() const;
  void SetAsDate(platform::DateTime value);
  void SetAsTime(platform::DateTime value);
  void SetAsDateTime(platform::DateTime value);
  platform::DateTime AsDateTime() const;
  platform::DateTime AsDate() const { return AsDateTime(); }
  platform::DateTime AsTime() const { return AsDateTime(); }
  void SetAsString(std::string value);
  void SetAsMemo(std::string value);
  std::string AsMemo() const { return AsString(); }
  void SetAsBlob(std::string bytes);
  std::string AsBlob() const { return AsString(); }
  std::string AsString() const;

  // Takes the field's type (ftFixedChar for a fixed-length text, ftString for a memo longer than
  // 512), its value and name, and becomes bound.
  void AssignField(const platform::TField& field);
  // From another parameter of either kind: type, value, Bound and Name.
  void Assign(const platform::TPersistent& source) override;
  // Into the platform's parameter.
  void AssignTo(platform::TPersistent& dest) const override;
  std::string GetDisplayName() const override;
  std::string ClassName() const override { return "TCairnParam"; }

  // ---- Engine values. The engine type, subtype and slot size (errors for a type the engine has
  // no slot for, naming the parameter).
  EngineFieldTypeCode EngineType(int32_t& size) const;
  // Writes the value into a slot of that size.
  void GetData(uint8_t* slot, int32_t size) const;
  // Reads the value from a slot of the parameter's type.
  void SetData(const uint8_t* slot, int32_t size);

 private:
  friend class TCairnParams;
  TCairnParam& Reference() const;
  TCairnParams* Params() const;

  mutable TCairnParam* reference_ = nullptr;
  platform::Variant value_;
  bool null_ = true;
  std::string name_;
  platform::TFieldType data_type_ = platform::ftUnknown;
  bool bound_ = false;
};

// Where the scan of a text stands: 1-based position, current line and column, and where the
// statement being read began.
struct SqlScanState {
  int32_t position = 1;
  int32_t line = 1;
  int32_t column = 1;
  int32_t start_line = 1;
  int32_t start_column = 1;
};

// The engine's form of the parameters: descriptors over one record, and BLOB values apart.
struct ParamRecord {
  std::vector<FieldDescriptor> descriptors;
  std::vector<uint8_t> values;
  std::vector<std::vector<uint8_t>> blobs;
  std::vector<std::span<const uint8_t>> blob_views;
  StatementParameters View() const { return {descriptors, values, blob_views}; }
};

class TCairnParams : public platform::TCollection {
 public:
  TCairnParam& operator[](int index) const;
  TCairnParam& Add(std::string name);
  TCairnParam* FindParam(std::string_view name) const;
  // "Parameter '...' not found" when none has the name.
  TCairnParam& ParamByName(std::string_view name) const;
  // Each parameter of other copies into the first of its name here.
  void AssignValues(const TCairnParams& other);
  bool IsEqual(const TCairnParams& other) const;
  void Assign(const platform::TPersistent& source) override;
  std::string ClassName() const override { return "TCairnParams"; }

  // Reads the statement at the scan position; with create the collection is cleared first and
  // each named parameter added. Returns the statement text with "?" in place of parameters.
  std::string ParseSQL(std::string_view text, SqlScanState& state, bool create);

  // At most 1024 parameters in a record of at most 65535 bytes; larger sets are refused.
  ParamRecord BuildParamRecord() const;
  // Replaces the parameters by those of an engine record (a custom function's arguments).
  void LoadFromParamRecord(std::span<const FieldDescriptor> descriptors, std::span<const uint8_t> values,
                           std::span<const std::span<const uint8_t>> blobs = {});
  // Reads the binary "Data" form of stored parameters; a length that runs past the data is
  // refused ("Stream read error") before anything is copied.
  void ReadBinaryData(std::span<const uint8_t> data);

 protected:
  std::unique_ptr<platform::TCollectionItem> CreateItem() const override;
  void Update(platform::TCollectionItem* item) override;
};

}  // namespace cairn

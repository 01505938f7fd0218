// TField: one column of a dataset's current record, typed, with its presentation (label,
// formats, width), its rules (required, read-only, validation) and its text conversions.
//
// A field holds no value. It reads and writes its dataset's record buffer of the moment
// (the dataset decides which buffer by its state) through GetData and SetData, in the
// field's value format:
//   strings          char[Size + 1], null-terminated Windows-1252 text
//   wide strings     char16_t[Size + 1], null-terminated UTF-16 (read and written as Windows-1252)
//   smallint, word   int16, uint16;  integer, auto-increment int32;  largeint int64
//   Boolean          int16, 0 or 1
//   float, currency  double
//   BCD              currency (int64, 1/10,000 units)
//   date, time, date-time  a DateTime double
//   bytes            Size bytes;  varbytes uint16 length then Size bytes
// Datasets keep values in their native format, which is the value format except for dates
// (int32 day number), times (int32 milliseconds), date-times (double milliseconds of the time
// stamp) and BCD (34-byte TBcd); TDataSet::DataConvert translates, and DataSize is the size of
// the native value. BLOB fields (BLOB, memo, graphic) hold no value in the buffer: they read and
// write through the dataset's BLOB streams.
//
// Field kinds: data fields are columns of the data source (FieldNo > 0); calculated and lookup
// fields live in the calculated-values area of the record buffer, written by OnCalcFields or
// by the lookup into LookupDataSet (KeyFields of this dataset matched against LookupKeyFields,
// LookupResultField read); internal-calculated fields are computed like calculated fields but
// stored by the dataset like data fields.
//
// Text: `Text` is the edit text and `DisplayText` the shown text; OnGetText replaces both
// (its flag says which is asked) and OnSetText replaces the parsing of typed text. Number
// fields format through DisplayFormat (display) and EditFormat (editing; DisplayFormat when
// empty) with FormatFloat, date fields through DisplayFormat with FormatDateTime.
//
// Assigning a value: null (or Unassigned) clears the field; otherwise the class converts it
// (a failure raises the conversion error, a number outside MinValue..MaxValue or the type's
// range the range error), then the dataset validates (OnValidate, which reads the new value
// through the field) and stores it, and OnChange runs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/collection.h"
#include "platform/dataset/db_types.h"
#include "platform/dataset/variant.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/number_text.h"

namespace platform {

class TDataSet;
class TField;
class TStream;

using TFieldNotifyEvent = std::function<void(TField&)>;
using TFieldGetTextEvent = std::function<void(TField& sender, std::string& text, bool display_text)>;
using TFieldSetTextEvent = std::function<void(TField& sender, const std::string& text)>;

class TField : public TPersistent {
 public:
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;
  ~TField() override;

  // Identity and layout.
  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(std::string name);
  TFieldType DataType() const { return data_type_; }
  TFieldKind FieldKind() const { return field_kind_; }
  // Only while the dataset is closed.
  void SetFieldKind(TFieldKind kind);
  bool Calculated() const { return field_kind_ == fkCalculated; }
  bool Lookup() const { return field_kind_ == fkLookup; }
  // The data source's field number (> 0) of a bound data field; -1 for calculated and lookup
  // fields, 0 while unbound.
  int FieldNo() const { return field_no_; }
  // Start of the field's flag byte in the calculated-values area (calculated and lookup fields).
  int Offset() const { return offset_; }
  // Bytes of the native value.
  virtual int DataSize() const { return 0; }
  int Size() const { return size_; }
  virtual void SetSize(int size);
  TDataSet* DataSet() const { return dataset_; }
  int Index() const;
  void SetIndex(int index);
  virtual bool IsBlob() const { return false; }

  // Presentation.
  const std::string& DisplayLabel() const { return display_label_.empty() ? field_name_ : display_label_; }
  void SetDisplayLabel(std::string label);
  // The label, or the field name without one.
  const std::string& DisplayName() const { return DisplayLabel(); }
  int DisplayWidth() const;
  void SetDisplayWidth(int width);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);
  const std::string& EditMask() const { return edit_mask_; }
  void SetEditMask(std::string mask) { edit_mask_ = std::move(mask); }
  const std::string& Origin() const { return origin_; }
  void SetOrigin(std::string origin) { origin_ = std::move(origin); }

  // Rules.
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only);
  bool Required() const { return required_; }
  void SetRequired(bool required) { required_ = required; }
  bool CanModify() const;
  bool IsIndexField() const;

  // Lookup fields.
  TDataSet* LookupDataSet() const { return lookup_dataset_; }
  void SetLookupDataSet(TDataSet* dataset);
  const std::string& KeyFields() const { return key_fields_; }
  void SetKeyFields(std::string names) { key_fields_ = std::move(names); }
  const std::string& LookupKeyFields() const { return lookup_key_fields_; }
  void SetLookupKeyFields(std::string names) { lookup_key_fields_ = std::move(names); }
  const std::string& LookupResultField() const { return lookup_result_field_; }
  void SetLookupResultField(std::string name) { lookup_result_field_ = std::move(name); }

  // Values.
  bool IsNull() const;
  void Clear();
  Variant Value() const;
  void SetValue(const Variant& value);
  virtual std::string AsString() const;
  virtual void SetAsString(std::string_view text);
  virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t value);
  virtual int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(int64_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual Currency AsCurrency() const;
  virtual void SetAsCurrency(Currency value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual DateTime AsDateTime() const;
  virtual void SetAsDateTime(DateTime value);
  // Assigns a constant by its kind: integers through AsInteger (64-bit ones through
  // AsLargeInt), doubles AsFloat, currency AsCurrency, dates AsDateTime, Booleans AsBoolean,
  // strings AsString, null clears.
  void AssignValue(const Variant& value);

  // The value before editing began, the value being edited, the value now in the data source.
  Variant OldValue() const;
  Variant NewValue() const;
  void SetNewValue(const Variant& value);
  Variant CurValue() const;

  // Texts.
  std::string Text() const;
  void SetText(std::string_view text);
  std::string DisplayText() const;

  // Runs OnValidate with `native_buffer` (the value about to be stored, nullptr for null)
  // visible through the field's getters.
  void Validate(const void* native_buffer);
  // Asks the controls bound to the field to take the focus.
  void FocusControl();

  // The value in the value format (see the file comment); false when it is null. A null
  // buffer only asks whether there is a value.
  bool GetData(void* buffer) const;
  // Stores a value in the value format; nullptr stores null.
  void SetData(const void* buffer);

  // Reads the lookup result into the field (the dataset's calculated-fields state).
  void CalcLookupValue();
  // Forgets what the field keeps for the record being edited (the dataset calls it when a
  // post, cancel or delete ends the edit).
  virtual void FreeBuffers() {}

  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

  std::string ClassName() const override { return "TField"; }

 protected:
  explicit TField(TFieldType data_type);

  // Value as a variant; only called when the field is not null.
  virtual Variant GetAsVariant() const;
  // Assigns a non-null variant.
  virtual void SetVarValue(const Variant& value);
  virtual std::string GetText(bool display_text) const;
  virtual void SetTextValue(std::string_view text) { SetAsString(text); }
  virtual int DefaultDisplayWidth() const { return 10; }

  [[noreturn]] void AccessError(const char* type_name) const;
  [[noreturn]] void RangeError(const std::string& value, const std::string& min, const std::string& max) const;
  // Refuses a value outside min..max.
  void CheckRange(int64_t value, int64_t min, int64_t max) const;
  void PropertyChanged(bool layout);

 private:
  friend class TDataSet;
  friend class TFields;
  void ForgetLookupDataSet() { lookup_dataset_ = nullptr; }

  TDataSet* dataset_ = nullptr;
  TFieldType data_type_;
  TFieldKind field_kind_ = fkData;
  std::string field_name_;
  int field_no_ = 0;
  int offset_ = 0;
  int size_ = 0;
  bool is_default_ = false;  // made from a field definition at open, dropped at close

  std::string display_label_;
  int display_width_ = 0;
  bool visible_ = true;
  TAlignment alignment_ = taLeftJustify;
  std::string edit_mask_;
  std::string origin_;
  bool read_only_ = false;
  bool required_ = false;

  TDataSet* lookup_dataset_ = nullptr;
  std::string key_fields_;
  std::string lookup_key_fields_;
  std::string lookup_result_field_;

  const void* validating_ = nullptr;  // the native value under validation
  bool is_validating_ = false;
  // Where the value lies in the dataset's browsing record buffer (a null byte, then the value),
  // when the dataset keeps it so (TDataSet::SetFieldBufferSlot); -1: ask the dataset.
  int buffer_offset_ = -1;
  int buffer_size_ = 0;
};

using TFieldClass = std::unique_ptr<TField> (*)(TFieldType type);

// The field object for a field type (one class may serve several types: fixed-char and
// string, the OLE and binary BLOB types); nullptr for types without a field class.
std::unique_ptr<TField> CreateFieldOfType(TFieldType type);

}  // namespace platform

// The field classes, one per kind of value (see field.h for the value formats).
//
// Number fields refuse values outside MinValue .. MaxValue when either is set, else outside
// their type's range, with "<value> is not a valid value for field '<name>'. The allowed
// range is <min> to <max>". Typed text is read with the locale's routines (StrToInt,
// StrToFloat, StrToCurr, StrToDate ...); an empty text clears the field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/field.h"

namespace platform {

class TStringField : public TField {
 public:
  explicit TStringField(TFieldType type = ftString);
  int DataSize() const override { return Size() + 1; }
  bool FixedChar() const { return DataType() == ftFixedChar; }
  std::string AsString() const override;
  // Keeps the first Size characters.
  void SetAsString(std::string_view text) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  Currency AsCurrency() const override;
  void SetAsCurrency(Currency value) override;
  // "T", "t", "Y", "y" read as True, anything else as False.
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  DateTime AsDateTime() const override;
  void SetAsDateTime(DateTime value) override;
  std::string ClassName() const override { return "TStringField"; }

 protected:
  Variant GetAsVariant() const override { return Variant(AsString()); }
  void SetVarValue(const Variant& value) override { SetAsString(value.AsString()); }
  int DefaultDisplayWidth() const override { return Size(); }
};

class TWideStringField : public TStringField {
 public:
  TWideStringField();
  int DataSize() const override { return (Size() + 1) * 2; }
  std::string AsString() const override;
  void SetAsString(std::string_view text) override;
  std::string ClassName() const override { return "TWideStringField"; }
};

class TGuidField : public TStringField {
 public:
  TGuidField();
  std::string ClassName() const override { return "TGuidField"; }
};

// Numbers with DisplayFormat and EditFormat.
class TNumericField : public TField {
 public:
  const std::string& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(std::string format);
  const std::string& EditFormat() const { return edit_format_; }
  void SetEditFormat(std::string format);
  std::string ClassName() const override { return "TNumericField"; }

 protected:
  explicit TNumericField(TFieldType type);
  // The picture for a text: DisplayFormat for display (and for editing without EditFormat).
  const std::string& FormatFor(bool display_text) const;

 private:
  std::string display_format_;
  std::string edit_format_;
};

// Smallint, integer, word and auto-increment fields.
class TIntegerField : public TNumericField {
 public:
  explicit TIntegerField(TFieldType type = ftInteger);
  int DataSize() const override;
  int32_t MinValue() const { return min_value_; }
  void SetMinValue(int32_t value) { min_value_ = value; }
  int32_t MaxValue() const { return max_value_; }
  void SetMaxValue(int32_t value) { max_value_ = value; }
  std::string AsString() const override;
  void SetAsString(std::string_view text) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeInt() const override { return AsInteger(); }
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override { return AsInteger(); }
  // Rounds to the nearest whole number (ties to even).
  void SetAsFloat(double value) override;
  std::string ClassName() const override { return "TIntegerField"; }

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override { SetAsLargeInt(value.AsInt64()); }
  std::string GetText(bool display_text) const override;

 private:
  int32_t min_value_ = 0;
  int32_t max_value_ = 0;
};

class TSmallintField : public TIntegerField {
 public:
  TSmallintField() : TIntegerField(ftSmallint) {}
  std::string ClassName() const override { return "TSmallintField"; }
};

class TWordField : public TIntegerField {
 public:
  TWordField() : TIntegerField(ftWord) {}
  std::string ClassName() const override { return "TWordField"; }
};

class TAutoIncField : public TIntegerField {
 public:
  TAutoIncField() : TIntegerField(ftAutoInc) {}
  std::string ClassName() const override { return "TAutoIncField"; }
};

class TLargeintField : public TNumericField {
 public:
  TLargeintField();
  int DataSize() const override { return 8; }
  int64_t MinValue() const { return min_value_; }
  void SetMinValue(int64_t value) { min_value_ = value; }
  int64_t MaxValue() const { return max_value_; }
  void SetMaxValue(int64_t value) { max_value_ = value; }
  std::string AsString() const override;
  void SetAsString(std::string_view text) override;
  // Refuses a value outside the 32-bit range.
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override { SetAsLargeInt(value); }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override { return static_cast<double>(AsLargeInt()); }
  void SetAsFloat(double value) override;
  std::string ClassName() const override { return "TLargeintField"; }

 protected:
  Variant GetAsVariant() const override { return Variant(static_cast<long long>(AsLargeInt())); }
  void SetVarValue(const Variant& value) override { SetAsLargeInt(value.AsInt64()); }
  std::string GetText(bool display_text) const override;

 private:
  int64_t min_value_ = 0;
  int64_t max_value_ = 0;
};

// Float and currency fields (a double; Currency chooses the currency text without a format).
class TFloatField : public TNumericField {
 public:
  explicit TFloatField(TFieldType type = ftFloat);
  int DataSize() const override { return 8; }
  bool Currency() const { return currency_; }
  void SetCurrency(bool value);
  // Significant digits of the text without a format (1..15, default 15).
  int Precision() const { return precision_; }
  void SetPrecision(int value);
  double MinValue() const { return min_value_; }
  void SetMinValue(double value) { min_value_ = value; }
  double MaxValue() const { return max_value_; }
  void SetMaxValue(double value) { max_value_ = value; }
  std::string AsString() const override;
  void SetAsString(std::string_view text) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override { SetAsFloat(value); }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override { SetAsFloat(static_cast<double>(value)); }
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  std::string ClassName() const override { return "TFloatField"; }

 protected:
  Variant GetAsVariant() const override { return Variant(AsFloat()); }
  void SetVarValue(const Variant& value) override { SetAsFloat(value.AsDouble()); }
  std::string GetText(bool display_text) const override;

 private:
  bool currency_ = false;
  int precision_ = 15;
  double min_value_ = 0;
  double max_value_ = 0;
};

class TCurrencyField : public TFloatField {
 public:
  TCurrencyField();
  std::string ClassName() const override { return "TCurrencyField"; }
};

// BCD fields: currency values (four decimals) stored natively as 34-byte BCD with Size
// decimals.
class TBCDField : public TNumericField {
 public:
  TBCDField();
  int DataSize() const override { return 34; }
  bool Currency() const { return currency_; }
  void SetCurrency(bool value);
  int Precision() const { return precision_; }
  void SetPrecision(int value) { precision_ = value; }
  platform::Currency MinValue() const { return min_value_; }
  void SetMinValue(platform::Currency value) { min_value_ = value; }
  platform::Currency MaxValue() const { return max_value_; }
  void SetMaxValue(platform::Currency value) { max_value_ = value; }
  std::string AsString() const override;
  void SetAsString(std::string_view text) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeInt() const override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  platform::Currency AsCurrency() const override;
  void SetAsCurrency(platform::Currency value) override;
  std::string ClassName() const override { return "TBCDField"; }

 protected:
  Variant GetAsVariant() const override { return Variant::FromCurrency(AsCurrency()); }
  void SetVarValue(const Variant& value) override { SetAsCurrency(value.AsCurrency()); }
  std::string GetText(bool display_text) const override;

 private:
  bool currency_ = false;
  int precision_ = 32;
  platform::Currency min_value_ = 0;
  platform::Currency max_value_ = 0;
};

class TBooleanField : public TField {
 public:
  TBooleanField();
  int DataSize() const override { return 2; }
  // "True;False" by default: the texts for True and for False (the part after ";").
  std::string DisplayValues() const;
  void SetDisplayValues(std::string_view values);
  // The display value of the value.
  std::string AsString() const override;
  // A text that starts (without regard to case) like one of the display values; the empty
  // text clears; anything else raises "'x' is not a valid boolean value for field '...'".
  void SetAsString(std::string_view text) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  std::string ClassName() const override { return "TBooleanField"; }

 protected:
  Variant GetAsVariant() const override { return Variant(AsBoolean()); }
  void SetVarValue(const Variant& value) override { SetAsBoolean(value.AsBoolean()); }
  int DefaultDisplayWidth() const override { return 5; }

 private:
  std::string true_text_ = "True";
  std::string false_text_ = "False";
};

// Date-time fields; date and time fields keep only their part.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TFieldType type = ftDateTime);
  int DataSize() const override { return DataType() == ftDateTime ? 8 : 4; }
  const std::string& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(std::string format);
  // The edit text (the type's default format).
  std::string AsString() const override { return GetText(false); }
  void SetAsString(std::string_view text) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }
  DateTime AsDateTime() const override;
  void SetAsDateTime(DateTime value) override;
  std::string ClassName() const override { return "TDateTimeField"; }

 protected:
  Variant GetAsVariant() const override { return Variant::FromDateTime(AsDateTime()); }
  void SetVarValue(const Variant& value) override { SetAsDateTime(value.AsDateTime()); }
  std::string GetText(bool display_text) const override;
  int DefaultDisplayWidth() const override { return 18; }

 private:
  std::string display_format_;
};

class TDateField : public TDateTimeField {
 public:
  TDateField() : TDateTimeField(ftDate) {}
  std::string ClassName() const override { return "TDateField"; }
};

class TTimeField : public TDateTimeField {
 public:
  TTimeField() : TDateTimeField(ftTime) {}
  std::string ClassName() const override { return "TTimeField"; }
};

// Bytes (Size bytes) and varbytes (length and up to Size bytes) fields.
class TBinaryField : public TField {
 public:
  int DataSize() const override { return DataType() == ftVarBytes ? Size() + 2 : Size(); }
  std::vector<uint8_t> AsBytes() const;
  // Keeps the first Size bytes; bytes fields fill the rest with zeros.
  void SetAsBytes(const std::vector<uint8_t>& bytes);
  std::string AsString() const override;
  void SetAsString(std::string_view text) override;
  std::string ClassName() const override { return "TBinaryField"; }

 protected:
  explicit TBinaryField(TFieldType type);
  Variant GetAsVariant() const override { return Variant::FromBytes(AsBytes()); }
  void SetVarValue(const Variant& value) override { SetAsBytes(value.AsBytes()); }
  // "(Bytes)" or "(VarBytes)".
  std::string GetText(bool display_text) const override;
};

class TBytesField : public TBinaryField {
 public:
  TBytesField() : TBinaryField(ftBytes) {}
  std::string ClassName() const override { return "TBytesField"; }
};

class TVarBytesField : public TBinaryField {
 public:
  TVarBytesField() : TBinaryField(ftVarBytes) {}
  std::string ClassName() const override { return "TVarBytesField"; }
};

// BLOB fields read and write through the dataset's BLOB streams.
class TBlobField : public TField {
 public:
  explicit TBlobField(TFieldType type = ftBlob);
  bool IsBlob() const override { return true; }
  // Size of the BLOB of the current record.
  int64_t BlobSize() const;
  std::string AsString() const override;
  void SetAsString(std::string_view text) override;
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  // Set by a BLOB stream that wrote the field of the record being edited; cleared when the
  // edit ends.
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  void FreeBuffers() override { modified_ = false; }
  std::string ClassName() const override { return "TBlobField"; }

 protected:
  Variant GetAsVariant() const override { return Variant(AsString()); }
  void SetVarValue(const Variant& value) override { SetAsString(value.AsString()); }
  // Display: "(BLOB)" with a value, "(blob)" without (memo: "(MEMO)"/"(Memo)", graphic
  // "(GRAPHIC)"/"(Graphic)"); edit: the contents.
  std::string GetText(bool display_text) const override;

 private:
  bool modified_ = false;
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TFieldType type = ftMemo) : TBlobField(type) {}
  std::string ClassName() const override { return "TMemoField"; }
};

class TGraphicField : public TBlobField {
 public:
  TGraphicField() : TBlobField(ftGraphic) {}
  std::string ClassName() const override { return "TGraphicField"; }
};

}  // namespace platform

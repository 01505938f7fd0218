// Boolean, date-time, binary and BLOB fields, and the field class of each type.
#include <cstring>

#include "platform/dataset/dataset.h"
#include "platform/dataset/db_errors.h"
#include "platform/dataset/field_classes.h"
#include "platform/dataset/streams.h"
#include "platform/locale/cp1252.h"
#include "platform/locale/date_text.h"

namespace platform {
namespace {

// True for an empty text as well, since there is then no character other than a space to find.
bool IsBlankDateText(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// Whether `text` (not empty) is the start of `value`, without regard to case.
bool StartsLike(std::string_view text, std::string_view value) {
  // A text longer than the value never matches, so "Yess" is not taken for "Yes".
  return text.size() <= value.size() && Cp1252SameText(text, value.substr(0, text.size()));
}

}  // namespace

TBooleanField::TBooleanField() : TField(ftBoolean) {}

std::string TBooleanField::DisplayValues() const { return true_text_ + ";" + false_text_; }

// Splits at the first semicolon. Without one, the whole text stands for true and the text for
// false is empty.
void TBooleanField::SetDisplayValues(std::string_view values) {
  size_t split = values.find(';');
  true_text_ = std::string(values.substr(0, split));
  false_text_ = split == std::string_view::npos ? std::string() : std::string(values.substr(split + 1));
  PropertyChanged(false);
}

// The buffer holds a 16-bit number, and any value but 0 counts as true. Null gives false, so
// callers that must tell the two apart need IsNull.
bool TBooleanField::AsBoolean() const {
  int16_t v = 0;
  return GetData(&v) && v != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
  int16_t v = value ? 1 : 0;
  SetData(&v);
}

std::string TBooleanField::AsString() const {
  if (IsNull()) return std::string();
  return AsBoolean() ? true_text_ : false_text_;
}

void TBooleanField::SetAsString(std::string_view text) {
  if (text.empty()) {
    Clear();
  } else if (StartsLike(text, false_text_)) {
    SetAsBoolean(false);
  } else if (StartsLike(text, true_text_)) {
    SetAsBoolean(true);
  } else {
    DatabaseErrorFmt(messages::kInvalidBoolValue, {text, DisplayName()});
  }
}

TDateTimeField::TDateTimeField(TFieldType type) : TField(type) {}

void TDateTimeField::SetDisplayFormat(std::string format) {
  display_format_ = std::move(format);
  PropertyChanged(false);
}

// Null gives 0, which is also a valid date-time value.
DateTime TDateTimeField::AsDateTime() const {
  DateTime v = 0;
  return GetData(&v) ? v : 0;
}

void TDateTimeField::SetAsDateTime(DateTime value) { SetData(&value); }

// The field type chooses the reader, so a date field accepts only what StrToDate reads and a time
// field only what StrToTime reads.
void TDateTimeField::SetAsString(std::string_view text) {
  if (IsBlankDateText(text)) {
    Clear();
  } else if (DataType() == ftDate) {
    SetAsDateTime(StrToDate(text));
  } else if (DataType() == ftTime) {
    SetAsDateTime(StrToTime(text));
  } else {
    SetAsDateTime(StrToDateTime(text));
  }
}

std::string TDateTimeField::GetText(bool display_text) const {
  if (IsNull()) return std::string();
  // The defaults are the short date, the long time, or both together, all taken from the locale
  // settings. The display format replaces them for showing only.
  std::string_view format = DataType() == ftDate ? "ddddd" : (DataType() == ftTime ? "tt" : "c");
  if (display_text && !display_format_.empty()) format = display_format_;
  return FormatDateTime(format, AsDateTime());
}

// A size of 16 applies until SetSize gives another.
TBinaryField::TBinaryField(TFieldType type) : TField(type) { SetSize(16); }

// A ftBytes value is returned at its full fixed size, including trailing zeros. A ftVarBytes
// buffer starts with a two-byte length, and only that many bytes after it are returned.
std::vector<uint8_t> TBinaryField::AsBytes() const {
  std::vector<uint8_t> buffer(static_cast<size_t>(DataSize()), 0);
  if (!GetData(buffer.data())) return {};
  if (DataType() != ftVarBytes) return buffer;
  uint16_t length = 0;
  std::memcpy(&length, buffer.data(), sizeof length);
  // Limits a stored length to the field's Size, so the copy below does not run past the data.
  if (length > Size()) length = static_cast<uint16_t>(Size());
  return std::vector<uint8_t>(buffer.begin() + 2, buffer.begin() + 2 + length);
}

// Bytes beyond Size are dropped and unused ones stay zero. With Size 3, {1, 2} is stored as 1 2 0.
// With Size 4, a ftVarBytes field stores {9, 8, 7} as the length 3 followed by 9 8 7 0.
void TBinaryField::SetAsBytes(const std::vector<uint8_t>& bytes) {
  size_t length = bytes.size() < static_cast<size_t>(Size()) ? bytes.size() : static_cast<size_t>(Size());
  std::vector<uint8_t> buffer(static_cast<size_t>(DataSize()), 0);
  size_t start = 0;
  if (DataType() == ftVarBytes) {
    uint16_t stored = static_cast<uint16_t>(length);
    std::memcpy(buffer.data(), &stored, sizeof stored);
    start = 2;
  }
  // An empty vector may have a null data pointer, which must not be passed to memcpy.
  if (length > 0) std::memcpy(buffer.data() + start, bytes.data(), length);
  SetData(buffer.data());
}

std::string TBinaryField::AsString() const {
  std::vector<uint8_t> bytes = AsBytes();
  return std::string(bytes.begin(), bytes.end());
}

void TBinaryField::SetAsString(std::string_view text) { SetAsBytes(std::vector<uint8_t>(text.begin(), text.end())); }

// The content is not shown, neither for display nor for editing, and null gives the same text.
// AsString returns the bytes themselves.
std::string TBinaryField::GetText(bool display_text) const {
  (void)display_text;
  return DataType() == ftVarBytes ? "(VarBytes)" : "(Bytes)";
}

TBlobField::TBlobField(TFieldType type) : TField(type) {}

// Opens a read stream just to ask for its size. The cast is needed because CreateBlobStream takes
// a field that is not const, even for reading.
int64_t TBlobField::BlobSize() const {
  if (DataSet() == nullptr) DatabaseErrorFmt(messages::kFieldHasNoDataSet, {DisplayName()});
  return DataSet()->CreateBlobStream(const_cast<TBlobField&>(*this), bmRead)->Size();
}

std::string TBlobField::AsString() const {
  if (DataSet() == nullptr) DatabaseErrorFmt(messages::kFieldHasNoDataSet, {DisplayName()});
  std::vector<uint8_t> bytes = DataSet()->CreateBlobStream(const_cast<TBlobField&>(*this), bmRead)->ReadAll();
  return std::string(bytes.begin(), bytes.end());
}

// BLOB content goes through a stream from the dataset and not through SetData as in the other
// fields, so a field without a dataset has to raise an error first.
void TBlobField::SetAsString(std::string_view text) {
  if (DataSet() == nullptr) DatabaseErrorFmt(messages::kFieldHasNoDataSet, {DisplayName()});
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(*this, bmWrite);
  stream->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TBlobField::LoadFromStream(TStream& stream) {
  if (DataSet() == nullptr) DatabaseErrorFmt(messages::kFieldHasNoDataSet, {DisplayName()});
  std::unique_ptr<TStream> blob = DataSet()->CreateBlobStream(*this, bmWrite);
  // A count of 0 copies the whole source, whatever its current position.
  blob->CopyFrom(stream, 0);
}

void TBlobField::SaveToStream(TStream& stream) const {
  if (DataSet() == nullptr) DatabaseErrorFmt(messages::kFieldHasNoDataSet, {DisplayName()});
  std::unique_ptr<TStream> blob = DataSet()->CreateBlobStream(const_cast<TBlobField&>(*this), bmRead);
  stream.CopyFrom(*blob, 0);
}

// The editing text is the entire content. For display, only a marker is given, whose capitals tell
// a filled BLOB from a null one without reading it.
std::string TBlobField::GetText(bool display_text) const {
  if (!display_text) return AsString();
  bool has_value = !IsNull();
  switch (DataType()) {
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob:
      return has_value ? "(MEMO)" : "(Memo)";
    case ftGraphic:
      return has_value ? "(GRAPHIC)" : "(Graphic)";
    default:
      return has_value ? "(BLOB)" : "(blob)";
  }
}

// Returns null for a type that has no field class, so the caller has to check the result. Classes
// that serve several types are given the type, because their later behaviour depends on it.
std::unique_ptr<TField> CreateFieldOfType(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
      return std::make_unique<TStringField>(type);
    case ftWideString:
      return std::make_unique<TWideStringField>();
    case ftGuid:
      return std::make_unique<TGuidField>();
    case ftSmallint:
      return std::make_unique<TSmallintField>();
    case ftInteger:
      return std::make_unique<TIntegerField>();
    case ftWord:
      return std::make_unique<TWordField>();
    case ftAutoInc:
      return std::make_unique<TAutoIncField>();
    case ftLargeint:
      return std::make_unique<TLargeintField>();
    case ftFloat:
      return std::make_unique<TFloatField>();
    case ftCurrency:
      return std::make_unique<TCurrencyField>();
    case ftBCD:
      return std::make_unique<TBCDField>();
    case ftBoolean:
      return std::make_unique<TBooleanField>();
    case ftDate:
      return std::make_unique<TDateField>();
    case ftTime:
      return std::make_unique<TTimeField>();
    case ftDateTime:
      return std::make_unique<TDateTimeField>();
    case ftBytes:
      return std::make_unique<TBytesField>();
    case ftVarBytes:
      return std::make_unique<TVarBytesField>();
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob:
      return std::make_unique<TMemoField>(type);
    case ftGraphic:
      return std::make_unique<TGraphicField>();
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
      return std::make_unique<TBlobField>(type);
    default:
      return nullptr;
  }
}

}  // namespace platform

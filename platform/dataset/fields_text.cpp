// String, wide string and GUID fields.
#include <array>
#include <cstring>
#include <vector>

#include "platform/dataset/field_classes.h"
#include "platform/locale/cp1252.h"
#include "platform/locale/date_text.h"

namespace platform {

// Converts field data between a record buffer and text, and between text and numbers, Booleans and
// dates. In the string field the typed getters and setters go through AsString and SetAsString,
// which move the raw bytes with GetData and SetData. Empty text, which is also the answer when
// GetData returns false, reads as 0 or false. The wide field has its own pair that stores UTF-16
// and converts to and from code page 1252; the GUID field differs only in its type and its
// starting size, 38 instead of 20.
TStringField::TStringField(TFieldType type) : TField(type) { SetSize(type == ftGuid ? 38 : 20); }

std::string TStringField::AsString() const {
  // Most texts fit a buffer on the stack: a read of every record of a grid allocates only the
  // string it answers.
  constexpr size_t kStackText = 1024;
  const auto size = static_cast<size_t>(DataSize());
  if (size > kStackText) {
    std::vector<char> buffer(size);
    if (!GetData(buffer.data())) return std::string();
    return std::string(buffer.data(), strnlen(buffer.data(), static_cast<size_t>(Size())));
  }
  // Left uninitialized: it is read only after GetData has reported success.
  std::array<char, kStackText> buffer;
  if (!GetData(buffer.data())) return std::string();
  // The scan stops at Size() because a text of full length need not be followed by a zero byte.
  return std::string(buffer.data(), strnlen(buffer.data(), static_cast<size_t>(Size())));
}

void TStringField::SetAsString(std::string_view text) {
  // Longer text is cut without an error: with Size() 20, a text of 25 characters keeps its first
  // 20.
  std::string buffer(text.substr(0, static_cast<size_t>(Size())));
  // Pads with zeros to DataSize(), so no bytes of an earlier, longer text remain behind the new
  // one.
  buffer.resize(static_cast<size_t>(DataSize()), '\0');
  SetData(buffer.data());
}

int32_t TStringField::AsInteger() const {
  std::string text = AsString();
  return text.empty() ? 0 : StrToInt(text);
}

void TStringField::SetAsInteger(int32_t value) { SetAsString(IntToStr(value)); }

int64_t TStringField::AsLargeInt() const {
  std::string text = AsString();
  return text.empty() ? 0 : StrToInt64(text);
}

void TStringField::SetAsLargeInt(int64_t value) { SetAsString(IntToStr(value)); }

double TStringField::AsFloat() const {
  std::string text = AsString();
  return text.empty() ? 0 : StrToFloat(text);
}

void TStringField::SetAsFloat(double value) { SetAsString(FloatToStr(value)); }

Currency TStringField::AsCurrency() const {
  std::string text = AsString();
  return text.empty() ? 0 : StrToCurr(text);
}

void TStringField::SetAsCurrency(Currency value) { SetAsString(CurrToStr(value)); }

bool TStringField::AsBoolean() const {
  std::string text = AsString();
  // Only the first letter counts: "yes" and "True" are true, "1" and "F" are false.
  return !text.empty() && (text[0] == 'T' || text[0] == 't' || text[0] == 'Y' || text[0] == 'y');
}

void TStringField::SetAsBoolean(bool value) { SetAsString(value ? "T" : "F"); }

DateTime TStringField::AsDateTime() const {
  std::string text = AsString();
  return text.empty() ? 0 : StrToDateTime(text);
}

void TStringField::SetAsDateTime(DateTime value) { SetAsString(DateTimeToStr(value)); }

TWideStringField::TWideStringField() : TStringField(ftWideString) {}

std::string TWideStringField::AsString() const {
  std::vector<char16_t> buffer(static_cast<size_t>(Size()) + 1, u'\0');
  if (!GetData(buffer.data())) return std::string();
  size_t length = 0;
  while (length < static_cast<size_t>(Size()) && buffer[length] != u'\0') ++length;
  return Utf16ToCp1252(std::u16string_view(buffer.data(), length));
}

void TWideStringField::SetAsString(std::string_view text) {
  // Cutting before the conversion is enough, as each code page 1252 byte becomes one UTF-16 unit.
  std::u16string wide = Cp1252ToUtf16(text.substr(0, static_cast<size_t>(Size())));
  // The extra unit keeps a terminator even behind a text of full length.
  wide.resize(static_cast<size_t>(Size()) + 1, u'\0');
  SetData(wide.data());
}

TGuidField::TGuidField() : TStringField(ftGuid) {}

}  // namespace platform

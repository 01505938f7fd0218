/*
 * Fills and reads record buffers by field descriptor alone, touching no table file. A stored field
 * is a null byte at its offset followed by its value, and WriteFieldValue is where both get set
 * together. WriteDefaultValue turns a default's text into the field's binary form and passes it
 * through WriteFieldValue, so defaults obey the same string, boolean and null rules as ordinary
 * writes. The buffers belong to the caller, and nothing is kept between calls.
 */
#include "engine/cursor/interface/record_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/files/os_layer.h"
#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/bcd.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_utils.h"
#include "engine/core/values/field_text.h"
#include "engine/core/values/field_types.h"
#include "engine/core/values/locale_compare.h"
#include "engine/cursor/tree/index_key.h"
#include "platform/locale/number_text.h"

namespace cairn {

namespace {

constexpr size_t kOriginLength = field_descriptor::kTextLength;

// The moment as the stored date (day number) and time (milliseconds of the day).
struct Moment {
  int32_t day = 0;
  int32_t milliseconds = 0;
};

// The fraction of the day is rounded to whole milliseconds, so a moment less than half a
// millisecond before midnight would round to a full day. The clamp holds it at the day's last
// millisecond, which keeps it in step with the day already taken from floor.
Moment Now() {
  const double now = LocalDateTimeNow();
  const double days = std::floor(now);
  Moment moment;
  moment.day = static_cast<int32_t>(days) + kDateDelta;
  moment.milliseconds =
      std::clamp(static_cast<int32_t>(std::llround((now - days) * kMSecsPerDay)), 0, kMSecsPerDay - 1);
  return moment;
}

double Timestamp(int32_t day, int32_t milliseconds) {
  // The day becomes a double before the multiplication, because day 739000 times 86400000 is far
  // beyond 32 bits. The product is still small enough for a double to hold each millisecond
  // exactly.
  return static_cast<double>(day) * kMSecsPerDay + static_cast<double>(milliseconds);
}

bool SameText(std::string_view a, std::string_view b) { return UpperCaseName(a) == UpperCaseName(b); }

}  // namespace

FieldDescriptor CursorFieldCopy(const FieldDescriptor& table_field, int16_t number, std::string_view table_name,
                                std::string_view database, const CursorFlags& flags) {
  FieldDescriptor field = table_field;
  auto& bytes = field.Bytes();
  if (!flags.StatementResult) {
    bytes::PutShortText(bytes, field_descriptor::kOrigin, kOriginLength, std::string(table_name) + "." + field.Name());
    bytes::PutShortText(bytes, field_descriptor::kOriginDatabase, kOriginLength, std::string(database));
  }
  // A statement result that is not a source cursor keeps the origin texts it was given but is
  // still numbered here; one that is a source cursor keeps all three.
  if (!flags.StatementResult || !flags.SourceCursor) {
    bytes::PutU16(bytes, field_descriptor::kBaseFieldNumber, static_cast<uint16_t>(number));
  }
  return field;
}

bool ReadPseudoField(int16_t field, std::span<const uint8_t> record, std::span<uint8_t> value) {
  if (field != kRecordIDField && field != kRecordHashField) return false;
  const size_t offset = field == kRecordIDField ? record_layout::kRecordID : record_layout::kRecordHash;
  const size_t size = field == kRecordIDField ? 4 : record_layout::kRecordHashSize;
  // A short destination gets the leading bytes only. The record must reach past the pseudo-field,
  // as its length is not checked.
  std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(offset), std::min(size, value.size()), value.begin());
  return true;
}

void WriteFieldValue(const FieldDescriptor& field, int32_t locale_id, std::span<uint8_t> record, const uint8_t* value) {
  if (field.Computed()) return;
  const size_t at = field.Offset();
  const size_t size = field.FieldSize();
  uint8_t* target = record.data() + at + 1;
  if (value == nullptr) {
    // A null BLOB loses only its null byte. Its slot keeps the first block or open handle and the
    // BLOB id, which the BLOB code still reads from there.
    if (field.Type() != kFieldTypeBlob) std::fill_n(target, size, 0);
    record[at] = 0;
    return;
  }
  switch (field.Type()) {
    case kFieldTypeString: {
      // Clearing first leaves a terminator behind the text, which the case conversions need
      // because they get no length. It also leaves no remains of a longer old value.
      std::fill_n(target, size, 0);
      const char* text = reinterpret_cast<const char*>(value);
      // A field of size 10 takes at most 9 characters, so the last byte stays zero.
      size_t length = size > 0 ? strnlen(text, size - 1) : 0;
      if (field.Subtype() != kSubtypeFixedChar) {
        while (length > 0 && text[length - 1] == ' ') --length;
      }
      std::memcpy(target, text, length);
      char* stored = reinterpret_cast<char*>(target);
      if (field.CharCase() == 1) LocaleLowerCase(locale_id, stored);
      if (field.CharCase() == 2) LocaleUpperCase(locale_id, stored);
      // Decided after trimming: a text of blanks only becomes null in an ordinary string field,
      // but not in a fixed-length one.
      record[at] = target[0] != 0 ? 1 : 0;
      break;
    }
    case kFieldTypeBlob: {
      int32_t reference = 0;
      std::memcpy(&reference, value, sizeof reference);
      std::memcpy(target, value, 4);
      // A zero or positive reference leaves the null byte as it was. The BLOB id behind the four
      // copied bytes is not touched either.
      if (reference < 0) record[at] = 1;
      break;
    }
    case kFieldTypeBoolean:
      std::fill_n(target, size, 0);
      target[0] = value[0] != 0 ? 1 : 0;
      record[at] = 1;
      break;
    default:
      // Copies the full field size, so the caller's value must have at least that many bytes.
      std::memcpy(target, value, size);
      record[at] = 1;
      break;
  }
}

void WriteDefaultValue(const FieldDescriptor& field, int32_t locale_id, std::span<uint8_t> record) {
  const std::string text = field.Default();
  // At least 9 bytes, since an 8-byte number may be put here whatever the field's size.
  std::vector<uint8_t> value(std::max<size_t>(field.FieldSize(), 8) + 1, 0);
  // Copies as many bytes as the argument's type has, so the casts below set the stored width:
  // int16_t writes two.
  const auto put = [&](const auto& v) { std::memcpy(value.data(), &v, sizeof(v)); };
  switch (field.Type()) {
    case kFieldTypeString: {
      const std::string chosen = SameText(text, "CURRENT_GUID") ? NewGUIDText() : text;
      WriteFieldValue(field, locale_id, record, reinterpret_cast<const uint8_t*>(chosen.c_str()));
      return;
    }
    case kFieldTypeDate:
      put(SameText(text, "CURRENT_DATE") ? Now().day : TextToDate(text));
      break;
    case kFieldTypeBoolean:
      value[0] = TextToBoolean(text) ? 1 : 0;
      break;
    case kFieldTypeSmallInt:
      put(static_cast<int16_t>(TextToInt(text)));
      break;
    case kFieldTypeInteger:
      put(TextToInt(text));
      break;
    case kFieldTypeWord:
      put(static_cast<uint16_t>(TextToInt(text)));
      break;
    case kFieldTypeFloat:
      put(TextToFloat(text));
      break;
    case kFieldTypeBcd: {
      TBcd bcd;
      CurrencyToBCD(field.Decimals(), bcd, TextToCurrency(text));
      WriteBcd(bcd, value.data());
      break;
    }
    case kFieldTypeTime:
      put(SameText(text, "CURRENT_TIME") ? Now().milliseconds : TextToTime(text));
      break;
    case kFieldTypeTimestamp: {
      // One clock reading serves both parts, so day and time cannot come from different sides of
      // midnight.
      const Moment now = Now();
      double stored = 0;
      if (SameText(text, "CURRENT_TIMESTAMP")) {
        stored = Timestamp(now.day, now.milliseconds);
      } else if (SameText(text, "CURRENT_DATE")) {
        stored = Timestamp(now.day, 0);
      } else if (SameText(text, "CURRENT_TIME")) {
        // The time of day on 1899-12-30, the day the class library's date-times count from.
        stored = Timestamp(kDateDelta, now.milliseconds);
      } else {
        stored = TextToDateTime(text);
      }
      put(stored);
      break;
    }
    case kFieldTypeLargeInt:
      put(platform::StrToInt64(text));
      break;
    default:
      // Types without a text form (bytes and the carried kinds) take no default.
      return;
  }
  WriteFieldValue(field, locale_id, record, value.data());
}

int32_t IndexForFields(const TDataTable& table, std::span<const FieldDescriptor> fields,
                       std::span<const int16_t> wanted, bool case_insensitive) {
  bool any_text = false;
  for (const int16_t number : wanted) {
    if (number >= 1 && static_cast<size_t>(number) <= fields.size() &&
        fields[static_cast<size_t>(number - 1)].Type() == kFieldTypeString) {
      any_text = true;
    }
  }
  // Index 0 is the primary, so the count itself is the last valid number.
  for (int32_t n = 0; n <= table.IndexCount(); ++n) {
    const IndexDescriptor& index = table.IndexDescriptorAt(n);
    // For wanted fields 3, 1 an index on 3, 1, 5 serves, while one on 3 alone or on 1, 3 does not.
    // Sort direction is not compared, and an empty list matches the first index.
    if (index.ListedFieldCount() < static_cast<int32_t>(wanted.size())) continue;
    bool matches = true;
    for (size_t i = 0; i < wanted.size() && matches; ++i)
      matches = index.FieldNumber(static_cast<int32_t>(i)) == wanted[i];
    // Without a text field among those wanted, letter case cannot matter and either flag will do.
    if (matches && any_text && index.CaseInsensitive() != case_insensitive) matches = false;
    if (matches) return n;
  }
  return -1;
}

}  // namespace cairn

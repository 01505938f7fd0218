// Values in records: the engine's record layout, where a field's null byte stands at its offset and
// its value follows.
#include "engine/sql/bind/record_values.h"

#include <algorithm>
#include <cstring>

#include "engine/core/formats/data_file_record.h"
#include "engine/expr/operator_eval.h"

namespace cairn {

// Moves values between expression tokens, numbers or byte strings and the fields of a record. A
// store sets the null byte to 1 and writes the value behind it; a null token goes through
// SetFieldNull, which clears the byte and the value but leaves a BLOB's value bytes as they are.
// In the other direction, FieldBytes yields the bytes that AppendFieldKey joins into keys, and
// ReadFieldIntoToken fills a token. BLOB content passes through the cursor's BLOB calls, while the
// other types are copied with memcpy, which needs no alignment of the field.
void SetFieldNull(std::span<uint8_t> record, const FieldDescriptor& field) {
  const size_t at = field.Offset();
  record[at] = 0;
  if (field.Type() != kFieldTypeBlob)
    std::fill_n(record.begin() + static_cast<std::ptrdiff_t>(at + 1), field.FieldSize(), 0);
}

void StoreTokenValue(std::span<uint8_t> record, const FieldDescriptor& field, const TExpToken& value) {
  if (value.IsNull) {
    SetFieldNull(record, field);
    return;
  }
  const size_t at = field.Offset();
  const size_t size = field.FieldSize();
  uint8_t* target = record.data() + at + 1;
  record[at] = 1;
  if (field.Type() == kFieldTypeString) {
    std::fill_n(target, size, 0);
    const char* text = reinterpret_cast<const char*>(value.Value());
    // One byte is kept for the closing zero that the fill above has already written: a FieldSize
    // of 21 takes at most 20 characters, fewer if the token's buffer or its text ends sooner.
    const size_t length = text == nullptr ? 0 : strnlen(text, std::min<size_t>(value.BufferSize(), size - 1));
    if (length > 0) std::memcpy(target, text, length);
    return;
  }
  // Clearing first leaves zeros behind a value shorter than the field, so no bytes of an earlier
  // value show up when FieldBytes hands out the whole field.
  std::fill_n(target, size, 0);
  if (value.Value() != nullptr) std::memcpy(target, value.Value(), std::min<size_t>(size, value.BufferSize()));
  // Any nonzero flag becomes 1, so a token holding 5 and one holding 1 are stored as the same two
  // bytes and compare equal bytewise.
  if (field.Type() == kFieldTypeBoolean) {
    int16_t flag = 0;
    std::memcpy(&flag, target, 2);
    flag = flag != 0 ? 1 : 0;
    std::memcpy(target, &flag, 2);
  }
}

// The value must fit the field's type, because the narrowing casts keep just the low bits: 70000
// stored in a SmallInt field becomes 4464.
void StoreInteger(std::span<uint8_t> record, const FieldDescriptor& field, int64_t value) {
  const size_t at = field.Offset();
  uint8_t* target = record.data() + at + 1;
  record[at] = 1;
  switch (field.Type()) {
    case kFieldTypeSmallInt: {
      const auto v = static_cast<int16_t>(value);
      std::memcpy(target, &v, 2);
      return;
    }
    case kFieldTypeWord: {
      const auto v = static_cast<uint16_t>(value);
      std::memcpy(target, &v, 2);
      return;
    }
    case kFieldTypeLargeInt:
      std::memcpy(target, &value, 8);
      return;
    case kFieldTypeFloat:
    case kFieldTypeTimestamp: {
      const auto v = static_cast<double>(value);
      std::memcpy(target, &v, 8);
      return;
    }
    default: {
      const auto v = static_cast<int32_t>(value);
      std::memcpy(target, &v, 4);
      return;
    }
  }
}

void StoreFloat(std::span<uint8_t> record, const FieldDescriptor& field, double value) {
  const size_t at = field.Offset();
  record[at] = 1;
  std::memcpy(record.data() + at + 1, &value, 8);
}

bool IsKeyIntegerType(uint8_t type) {
  return type == kFieldTypeSmallInt || type == kFieldTypeInteger || type == kFieldTypeWord ||
         type == kFieldTypeLargeInt;
}

int64_t IntegerValueOf(const TExpToken& token) {
  if (token.DataType == kFieldTypeFloat || token.DataType == kFieldTypeTimestamp) {
    return DoubleToInt64(token.ReadValue<double>());
  }
  return IntOf(token);
}

// The length ahead of the bytes keeps neighbouring fields apart: without it the pairs "ab", "c"
// and "a", "bc" would give the same key. The flag does the same for a null and an empty text,
// which both have no bytes.
void AppendFieldKey(std::string& key, std::span<const uint8_t> record, const FieldDescriptor& field) {
  const std::string_view bytes = FieldBytes(record, field);
  key += FieldIsNull(record, field) ? '\0' : '\1';
  const auto size = static_cast<uint32_t>(bytes.size());
  key.append(reinterpret_cast<const char*>(&size), sizeof(size));
  key.append(bytes);
}

// The view points into the record, so it is valid only while that buffer stays in place and
// unchanged. A BLOB yields its reference bytes, not its content.
std::string_view FieldBytes(std::span<const uint8_t> record, const FieldDescriptor& field) {
  const size_t at = field.Offset();
  const char* value = reinterpret_cast<const char*>(record.data() + at + 1);
  if (record[at] == 0) return {};
  if (field.Type() == kFieldTypeString) return std::string_view(value, strnlen(value, field.FieldSize()));
  if (field.Type() == kFieldTypeBlob) return std::string_view(value, kBlobReferenceSize);
  return std::string_view(value, field.FieldSize());
}

std::vector<uint8_t> ReadBlobValue(SqlCursor& cursor, std::span<uint8_t> record, int16_t number) {
  std::vector<uint8_t> value;
  const int32_t size =
      cursor.Blobs().Open(number, record, {.mode = BlobOpenMode::kRead, .numbering = FieldNumbering::kTable});
  // A size of zero or below gives an empty vector and skips Get, while Free still runs to match
  // the Open.
  value.resize(static_cast<size_t>(std::max(size, 0)));
  if (size > 0) cursor.Blobs().Get(number, record, 0, value, FieldNumbering::kTable);
  cursor.Blobs().Free(number, record, FieldNumbering::kTable);
  return value;
}

void WriteBlobValue(SqlCursor& cursor, std::span<uint8_t> record, int16_t number, std::span<const uint8_t> value) {
  cursor.Blobs().Open(number, record,
                      {.mode = BlobOpenMode::kReadWrite, .numbering = FieldNumbering::kTable, .free_on_release = true});
  // Cutting to length 0 first keeps the tail of a longer old value from surviving behind a shorter
  // new one; an empty value stops here.
  cursor.Blobs().Truncate(number, record, 0, FieldNumbering::kTable);
  if (!value.empty()) cursor.Blobs().Put(number, record, 0, value, FieldNumbering::kTable);
}

void ReadFieldIntoToken(SqlCursor& cursor, std::span<uint8_t> record, int16_t number, const FieldDescriptor* field,
                        TExpToken& token) {
  // RecordID (-1) and RecordHash (-2) sit at fixed places in the record and are never null. The
  // field pointer is not used for them, so it may be null.
  if (number == -1 || number == -2) {
    const size_t size = number == -1 ? 4 : record_layout::kRecordHashSize;
    const size_t offset = number == -1 ? record_layout::kRecordID : record_layout::kRecordHash;
    if (token.BufferSize() < kTokenMinBufferSize) token.SetBufferSize(kTokenMinBufferSize);
    std::memcpy(token.Value(), record.data() + offset, size);
    token.IsNull = false;
    return;
  }
  if (token.BufferSize() < kTokenMinBufferSize) token.SetBufferSize(kTokenMinBufferSize);
  const size_t at = field->Offset();
  const bool null = record[at] == 0;
  token.IsNull = null;
  switch (field->Type()) {
    case kFieldTypeString: {
      const char* text = reinterpret_cast<const char*>(record.data() + at + 1);
      const size_t length = null ? 0 : strnlen(text, field->FieldSize());
      std::memcpy(token.Value(), text, length);
      token.Value()[length] = 0;
      // The size counts the closing zero: "abc" gives 4, and a null text gives 1.
      token.DataSize = static_cast<int32_t>(length + 1);
      return;
    }
    case kFieldTypeBlob: {
      if (null) {
        token.Value()[0] = 0;
        token.DataSize = field->Subtype() == kSubtypeMemo ? 1 : 0;
        return;
      }
      const std::vector<uint8_t> value = ReadBlobValue(cursor, record, number);
      const bool memo = field->Subtype() == kSubtypeMemo;
      const int32_t size = static_cast<int32_t>(value.size()) + (memo ? 1 : 0);
      if (token.BufferSize() < size) token.SetBufferSize(size);
      if (!value.empty()) std::memcpy(token.Value(), value.data(), value.size());
      if (memo) token.Value()[value.size()] = 0;
      token.DataSize = size;
      return;
    }
    default:
      // The bytes are copied for a null field too, so a reader must test IsNull before using the
      // value.
      std::memcpy(token.Value(), record.data() + at + 1, field->FieldSize());
      return;
  }
}

}  // namespace cairn

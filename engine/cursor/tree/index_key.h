// Keys of one index: their layout, how two keys compare, how a key is built from a record, and
// the filled and stepped keys that searches and ranges use.
//
// Key layout (K bytes, K = the index's key length, at most 4106):
//   per index field in order: a null-flag byte (0 NULL, 1 a value), then the field's encoding of
//   FieldKeySize bytes (key_encoding.h; text upper-cased by the locale in a case-insensitive
//   index); the pseudo field RecordID takes 1 + 4 bytes, RecordHash 1 + 16 bytes;
//   a non-unique index then appends the record's RecordID as EncodeIntegerKey (4 bytes), so equal
//   field values sort by RecordID and every key of a tree is distinct.
// The full-text index (slot 31) has 68-byte keys: bytes 0..2 compare as bytes, 3..63 are a word of
// up to 61 characters compared by the locale, 64..67 compare as bytes.
//
// Order (CompareKeys over the first n bytes): field by field; a text field of a table whose locale
// is not 0 compares its null flag as a byte and then its text through the locale (case-sensitive,
// diacritics ignored); every other field, and text under locale 0, compares as unsigned bytes with
// its null flag; a descending field reverses its result; the bytes after the last field (the
// RecordID suffix) compare as unsigned bytes, ascending. So NULL sorts before every value in an
// ascending field and after every value in a descending one. When no field needs the locale or a
// reversal the whole comparison is one comparison of bytes, which is what keeps the tree fast on the
// main road.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/engine/data_engine_locales.h"
#include "engine/core/formats/data_file_header.h"
#include "engine/core/formats/index_file_header.h"
#include "engine/core/values/field_types.h"

namespace cairn {

// The longest key any index can have; key buffers hold this many bytes.
constexpr int32_t kKeyBufferSize = kMaxKeySize;
using KeyBuffer = std::array<uint8_t, kKeyBufferSize>;

// The pseudo fields an index may name besides table fields.
constexpr int16_t kRecordIDField = -1;
constexpr int16_t kRecordHashField = -2;

// One field of an index key.
struct KeyField {
  int16_t number = 0;  // the table field (from 1), or kRecordIDField / kRecordHashField
  uint8_t type = 0;    // engine type of the field
  uint8_t subtype = 0;
  uint16_t record_offset = 0;  // the field's null byte in a record (table fields)
  uint32_t value_size = 0;     // the field's stored size in a record
  int32_t start = 0;           // the field's null-flag byte within the key
  int32_t key_size = 0;        // bytes after the null flag (FieldKeySize)
  bool descending = false;
  bool text = false;  // engine type 1: locale comparison and collation fills apply
};

// A table field as an index definition names it: enough to lay out its key bytes.
struct IndexedFieldInfo {
  uint8_t type = 0;
  uint8_t subtype = 0;
  uint16_t offset = 0;
  uint32_t size = 0;
};

// The key definition of one index with the operations on its keys. Built from an index
// descriptor and the table's field descriptors; read-only afterwards.
class IndexKey {
 public:
  IndexKey() = default;
  // field_info(number) gives the table field a descriptor names; nullptr for an unknown field
  // (the definition checks refuse such descriptors before a key is ever built). order is the
  // locale's 256-character collation order; it must outlive the key.
  template <class FieldInfo>
  static IndexKey FromDescriptor(int32_t index_number, const IndexDescriptor& descriptor, int32_t locale_id,
                                 const CharOrder& order, FieldInfo field_info);

  int32_t IndexNumber() const { return index_number_; }
  // The name messages give the index: "Primary" for the primary index.
  const std::string& IndexName() const { return name_; }
  uint16_t KeyLength() const { return key_length_; }
  int32_t KeyFieldCount() const { return static_cast<int32_t>(fields_.size()); }
  const std::vector<KeyField>& Fields() const { return fields_; }
  bool Unique() const { return unique_; }
  bool CaseInsensitive() const { return case_insensitive_; }
  bool Descending() const { return descending_; }
  bool NoKeyStatistics() const { return no_key_statistics_; }
  bool FullText() const { return index_number_ == kFullTextIndex; }
  int32_t LocaleID() const { return locale_id_; }
  const CharOrder& Order() const { return *order_; }
  // CompareKeys is one comparison of bytes over the keys (see the file comment).
  bool Bytewise() const { return bytewise_; }

  // -1, 0 or 1: a below, equal to or above b over their first length bytes (see the file comment).
  int CompareKeys(const uint8_t* a, const uint8_t* b, int32_t length) const {
    if (bytewise_) return CompareBytewise(a, b, static_cast<size_t>(length));
    return CompareFieldwise(a, b, length);
  }
  int CompareKeys(const uint8_t* a, const uint8_t* b) const { return CompareKeys(a, b, key_length_); }

  // The key of a record (R bytes, the data file's layout) in this index, into key (K bytes).
  void BuildKey(std::span<const uint8_t> record, uint8_t* key) const;
  // Bytes of the first field_count fields (null flags included).
  int32_t PrefixLength(int32_t field_count) const;
  // Fills the key from byte position on with each field's lowest (highest) bytes; bytes after the
  // last field become 0 (255).
  void FillKeyLow(uint8_t* key, int32_t position) const;
  void FillKeyHigh(uint8_t* key, int32_t position) const;
  // The lowest (highest) key the index can hold.
  void BuildLowestKey(uint8_t* key) const;
  void BuildHighestKey(uint8_t* key) const;
  // The smallest key above the key's first length bytes taken as they stand, carrying into the
  // bytes before position; and the mirror image.
  void IncrementKeyAt(uint8_t* key, int32_t position, int32_t length) const;
  void DecrementKeyAt(uint8_t* key, int32_t position, int32_t length) const;
  // Turns the key into the lowest key above (the highest below) reference over the first field's
  // L bytes.
  void StepKeyAbove(uint8_t* key, const uint8_t* reference, int32_t length) const;
  void StepKeyBelow(uint8_t* key, const uint8_t* reference, int32_t length) const;

  // The start and end keys of the keys that satisfy "first field <operator> value". On entry
  // start holds the value's key (and end the high bound's key for BETWEEN).
  struct ComparisonRange {
    uint8_t op = 0;        // 3 =, 4 <>, 5 >, 6 <, 7 >=, 8 <=, 33 BETWEEN, 34 NOT BETWEEN
    bool bounded = false;  // one half of an interval that the caller builds in two steps
    bool value_null = false;
    int32_t partial_length = 0;  // characters compared of a text value; 0 = the whole value
  };
  void BuildComparisonRange(const ComparisonRange& comparison, uint8_t* start, uint8_t* end) const;

  // Collation neighbours of a character in the locale's order (the character itself at the ends).
  uint8_t NextCollationChar(uint8_t c) const;
  uint8_t PriorCollationChar(uint8_t c) const;

 private:
  // A bytewise key is mostly a few bytes (an integer or a date, and a RecordID suffix), compared
  // at every step of a page search: up to kInlineCompareBytes it is compared here, eight and then
  // four bytes at a time as big-endian numbers, whose order is that of their first differing byte,
  // instead of by a call into the library; a longer key goes to memcmp.
  static constexpr size_t kInlineCompareBytes = 32;
  static int CompareBytewise(const uint8_t* a, const uint8_t* b, size_t length) {
    if (length > kInlineCompareBytes) {
      const int c = __builtin_memcmp(a, b, length);
      return (c > 0) - (c < 0);
    }
    for (; length >= 8; a += 8, b += 8, length -= 8) {
      const uint64_t x = BigEndianAt<uint64_t>(a);
      const uint64_t y = BigEndianAt<uint64_t>(b);
      if (x != y) return x < y ? -1 : 1;
    }
    if (length >= 4) {
      const uint32_t x = BigEndianAt<uint32_t>(a);
      const uint32_t y = BigEndianAt<uint32_t>(b);
      if (x != y) return x < y ? -1 : 1;
      a += 4;
      b += 4;
      length -= 4;
    }
    for (; length > 0; ++a, ++b, --length) {
      if (*a != *b) return *a < *b ? -1 : 1;
    }
    return 0;
  }

  template <class Word>
  static Word BigEndianAt(const uint8_t* p) {
    Word word;
    __builtin_memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::little) {
      if constexpr (sizeof(Word) == 8) word = __builtin_bswap64(word);
      if constexpr (sizeof(Word) == 4) word = __builtin_bswap32(word);
    }
    return word;
  }

  int CompareFieldwise(const uint8_t* a, const uint8_t* b, int32_t length) const;
  int CompareFullText(const uint8_t* a, const uint8_t* b, int32_t length) const;
  // The index field that covers key byte position; nullptr for the suffix bytes.
  const KeyField* FieldAt(int32_t position) const;
  // Per byte of the key: whether it is a text byte and whether it is descending (full-text keys
  // use their fixed layout).
  bool TextByteAt(int32_t position) const;
  bool DescendingByteAt(int32_t position) const;
  uint8_t LowestByteAt(int32_t position) const;
  uint8_t HighestByteAt(int32_t position) const;
  void Fill(uint8_t* key, int32_t position, bool high) const;
  void BuildEdgeKey(uint8_t* key, bool high) const;
  // IncrementKeyAt (up) and DecrementKeyAt.
  void StepKeyAt(uint8_t* key, int32_t position, int32_t length, bool up) const;
  void Finish();

  int32_t index_number_ = 0;
  std::string name_;
  uint16_t key_length_ = 0;
  std::vector<KeyField> fields_;
  int32_t fields_end_ = 0;  // first byte after the last field (start of the RecordID suffix)
  bool unique_ = true;
  bool case_insensitive_ = false;
  bool descending_ = false;
  bool no_key_statistics_ = false;
  int32_t locale_id_ = 0;
  const CharOrder* order_ = nullptr;
  bool bytewise_ = true;
};

template <class FieldInfo>
IndexKey IndexKey::FromDescriptor(int32_t index_number, const IndexDescriptor& descriptor, int32_t locale_id,
                                  const CharOrder& order, FieldInfo field_info) {
  IndexKey key;
  key.index_number_ = index_number;
  key.name_ = index_number == 0 ? std::string("Primary") : descriptor.Name();
  key.key_length_ = descriptor.KeyLength();
  key.unique_ = descriptor.Unique();
  key.case_insensitive_ = descriptor.CaseInsensitive();
  key.descending_ = descriptor.Descending();
  key.no_key_statistics_ = descriptor.NoKeyStatistics();
  key.locale_id_ = locale_id;
  key.order_ = &order;
  if (index_number != kFullTextIndex) {
    int32_t start = 0;
    for (int32_t i = 0; i < descriptor.ListedFieldCount(); ++i) {
      KeyField field;
      field.number = descriptor.FieldNumber(i);
      field.descending = descriptor.FieldDescending(i);
      field.start = start;
      if (field.number == kRecordIDField) {
        field.type = kFieldTypeInteger;
        field.key_size = 4;
      } else if (field.number == kRecordHashField) {
        field.type = kFieldTypeBytes;
        field.key_size = 16;
      } else {
        const IndexedFieldInfo* info = field_info(field.number);
        if (!info) break;
        field.type = info->type;
        field.subtype = info->subtype;
        field.record_offset = info->offset;
        field.value_size = info->size;
        field.key_size = static_cast<int32_t>(FieldKeySize(info->type, info->size));
        field.text = info->type == kFieldTypeString;
      }
      start += field.key_size + 1;
      key.fields_.push_back(field);
    }
    key.fields_end_ = start;
  } else {
    key.fields_end_ = kFullTextKeyLength;
  }
  key.Finish();
  return key;
}

class TDataFile;

// The key of index slot index_number of a table, from the index descriptor and the data file's
// field descriptors, under the table's locale.
IndexKey IndexKeyForTable(int32_t index_number, const IndexDescriptor& descriptor, TDataFile& data_file,
                          const CharOrder& order);

}  // namespace cairn

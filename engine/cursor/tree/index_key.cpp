// Keys of one index: comparison, building from records, filling and stepping.
#include "engine/cursor/tree/index_key.h"

#include <algorithm>
#include <cstring>

#include "engine/core/formats/data_file.h"
#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/key_encoding.h"
#include "engine/core/values/locale_compare.h"

namespace cairn {

namespace {

// Full-text key layout.
constexpr int32_t kWordStart = 3;
constexpr int32_t kWordEnd = 64;  // first byte after the word
constexpr int32_t kWordChars = kWordEnd - kWordStart;

// memcmp promises only the sign of its result, so it is brought to -1, 0 or 1 here;
// CompareFieldwise can then negate it for a descending field.
int Sign(int value) { return (value > 0) - (value < 0); }

int CompareRaw(const uint8_t* a, const uint8_t* b, int32_t length) {
  if (length <= 0) return 0;
  return Sign(std::memcmp(a, b, static_cast<size_t>(length)));
}

// Locale comparison of two key texts of length bytes, each cut at its first zero byte.
int CompareText(int32_t locale, const uint8_t* a, const uint8_t* b, int32_t length) {
  if (length <= 0) return 0;
  // Text that fills its field has no zero byte after it in the key, so both texts are copied and
  // ended here; the extra byte leaves room for that zero at the full buffer length.
  char left[kKeyBufferSize + 1];
  char right[kKeyBufferSize + 1];
  std::memcpy(left, a, static_cast<size_t>(length));
  std::memcpy(right, b, static_cast<size_t>(length));
  left[length] = 0;
  right[length] = 0;
  const int c = LocaleCompareText(locale, left, right, false, static_cast<uint16_t>(length));
  // A result of -2 is folded into -1, in keeping with the three results CompareKeys gives.
  return c == -2 ? -1 : c;
}

}  // namespace

// Needs fields_ and locale_id_ already set. One descending field, or one text field under a locale
// other than 0, sends the whole key through CompareFieldwise; a full-text key has no entries in
// fields_, so its locale alone decides.
void IndexKey::Finish() {
  bytewise_ = true;
  if (FullText()) {
    bytewise_ = locale_id_ == 0;
    return;
  }
  for (const KeyField& field : fields_) {
    if (field.descending || (field.text && locale_id_ != 0)) bytewise_ = false;
  }
}

// Each stage is cut to the length asked for: with length 10, three bytes compare raw, then seven
// characters of the word through the locale, and the bytes from 64 on are not looked at.
int IndexKey::CompareFullText(const uint8_t* a, const uint8_t* b, int32_t length) const {
  int c = CompareRaw(a, b, std::min(length, kWordStart));
  if (c != 0 || length <= kWordStart) return c;
  c = CompareText(locale_id_, a + kWordStart, b + kWordStart, std::min(length - kWordStart, kWordChars));
  if (c != 0 || length <= kWordEnd) return c;
  return CompareRaw(a + kWordEnd, b + kWordEnd, length - kWordEnd);
}

int IndexKey::CompareFieldwise(const uint8_t* a, const uint8_t* b, int32_t length) const {
  if (FullText()) return CompareFullText(a, b, length);
  int32_t t = 0;
  for (const KeyField& field : fields_) {
    // Keys that agree over the length asked for are equal, which is what makes searches by a
    // prefix of the key possible.
    if (t >= length) return 0;
    int c;
    if (field.text && locale_id_ != 0) {
      // The null flag is compared apart from the text because CompareText stops at a zero byte,
      // and the flag of a NULL is zero.
      c = CompareRaw(a + t, b + t, 1);
      if (c == 0) c = CompareText(locale_id_, a + t + 1, b + t + 1, std::min(field.key_size, length - t - 1));
      t += field.key_size + 1;
    } else {
      const int32_t bytes = std::min(field.key_size + 1, length - t);
      c = CompareRaw(a + t, b + t, bytes);
      t += bytes;
    }
    // The flag's result is reversed along with the value's, which is how NULL moves to the end in
    // a descending field.
    if (c != 0) return field.descending ? -c : c;
  }
  // Reached only when all fields are equal; in a non-unique index the RecordID suffix then breaks
  // the tie.
  return t < length ? CompareRaw(a + t, b + t, length - t) : 0;
}

void IndexKey::BuildKey(std::span<const uint8_t> record, uint8_t* key) const {
  // Skipped fields stay zero, flag included, so all NULLs of a field have the same bytes and
  // differ only by the suffix.
  std::memset(key, 0, key_length_);
  const int32_t record_id = bytes::GetI32(record, record_layout::kRecordID);
  for (const KeyField& field : fields_) {
    uint8_t* slot = key + field.start;
    if (field.number == kRecordIDField) {
      slot[0] = 1;
      EncodeIntegerKey(record_id, slot + 1);
    } else if (field.number == kRecordHashField) {
      slot[0] = 1;
      std::memcpy(slot + 1, record.data() + record_layout::kRecordHash, record_layout::kRecordHashSize);
    } else {
      // A field that would reach past the end of the record is left as NULL instead of being read;
      // the 1 counts its null byte.
      if (static_cast<size_t>(field.record_offset) + 1 + field.value_size > record.size()) continue;
      if (record[field.record_offset] == 0) continue;
      slot[0] = 1;
      FieldSizeItems items;
      items.type = field.type;
      items.subtype = field.subtype;
      items.size = field.value_size;
      EncodeFieldKey(items, record.data() + field.record_offset + 1, slot, locale_id_, case_insensitive_ && field.text);
    }
  }
  // The suffix takes the last four bytes of the key, wherever the fields end; the length test
  // keeps the offset from going below zero.
  if (!unique_ && key_length_ >= 4) EncodeIntegerKey(record_id, key + key_length_ - 4);
}

// A count above the number of fields gives the length of all of them. Fields of 4 and 20 key bytes
// give 5 for one field and 26 for two.
int32_t IndexKey::PrefixLength(int32_t field_count) const {
  int32_t length = 0;
  for (int32_t i = 0; i < field_count && i < KeyFieldCount(); ++i) length += fields_[i].key_size + 1;
  return length;
}

const KeyField* IndexKey::FieldAt(int32_t position) const {
  for (const KeyField& field : fields_) {
    if (position >= field.start && position <= field.start + field.key_size) return &field;
  }
  return nullptr;
}

bool IndexKey::TextByteAt(int32_t position) const {
  if (FullText()) return position > kWordStart && position < kWordEnd;
  const KeyField* field = FieldAt(position);
  return field && field->text;
}

bool IndexKey::DescendingByteAt(int32_t position) const {
  if (FullText()) return false;
  const KeyField* field = FieldAt(position);
  return field && field->descending;
}

// Lowest means first in key order, not smallest in value: a descending field's comparison is
// reversed, so its lowest byte is 255, or the last character of the collation order for text.
uint8_t IndexKey::LowestByteAt(int32_t position) const {
  const bool text = TextByteAt(position);
  if (DescendingByteAt(position)) return text ? Order()[255] : 255;
  return text ? Order()[0] : 0;
}

uint8_t IndexKey::HighestByteAt(int32_t position) const {
  const bool text = TextByteAt(position);
  if (DescendingByteAt(position)) return text ? Order()[0] : 0;
  return text ? Order()[255] : 255;
}

void IndexKey::Fill(uint8_t* key, int32_t position, bool high) const {
  if (position < 0) position = 0;
  if (FullText()) {
    const uint8_t word = high ? Order()[255] : Order()[0];
    // Callers count position as if one flag byte stood before the word, while three bytes do,
    // hence the 2. A partial length of 5 arrives as position 6 and filling starts at byte 8, just
    // after the characters in bytes 3 to 7.
    for (int32_t b = std::max(position + 2, kWordStart); b < kWordEnd && b < key_length_; ++b) key[b] = word;
    for (int32_t b = kWordEnd; b < key_length_; ++b) key[b] = high ? 255 : 0;
    return;
  }
  for (const KeyField& field : fields_) {
    const int32_t end = field.start + field.key_size + 1;
    // Fields that end before position keep their bytes; a field that position falls inside is
    // filled from there, and later fields are filled whole, flag included.
    if (end <= position) continue;
    const uint8_t value = high ? HighestByteAt(field.start + 1) : LowestByteAt(field.start + 1);
    for (int32_t b = std::max(position, field.start); b < end; ++b) key[b] = value;
  }
  // Filling the suffix with 0 in a start key and 255 in an end key lets the range take in every
  // RecordID that shares the field values.
  for (int32_t b = std::max(position, fields_end_); b < key_length_; ++b) key[b] = high ? 255 : 0;
}

void IndexKey::FillKeyLow(uint8_t* key, int32_t position) const { Fill(key, position, false); }
void IndexKey::FillKeyHigh(uint8_t* key, int32_t position) const { Fill(key, position, true); }

void IndexKey::BuildLowestKey(uint8_t* key) const { BuildEdgeKey(key, false); }
void IndexKey::BuildHighestKey(uint8_t* key) const { BuildEdgeKey(key, true); }

void IndexKey::BuildEdgeKey(uint8_t* key, bool high) const {
  if (FullText()) {
    std::memset(key, high ? 255 : 0, kWordStart);
    Fill(key, 0, high);
    return;
  }
  // Fill writes the flag bytes as well, so the flags have to be set after it.
  Fill(key, 0, high);
  // The present byte: a null sorts first, so an ascending field's lowest key is null and its highest
  // present; a descending field turns that round.
  for (const KeyField& field : fields_) key[field.start] = field.descending != high ? 1 : 0;
}

// Finds c's place in the order, then walks on past every character that collates equal to it, so
// the result sorts differently from c unless the end of the order is reached.
uint8_t IndexKey::NextCollationChar(uint8_t c) const {
  const CharOrder& order = Order();
  int32_t at = 0;
  for (int32_t i = 0; i < 256; ++i) {
    if (order[i] == c) {
      at = i;
      break;
    }
  }
  while (at < 255 && LocaleCompareChars(locale_id_, static_cast<char>(order[at]), static_cast<char>(c)) == 0) ++at;
  return order[at];
}

uint8_t IndexKey::PriorCollationChar(uint8_t c) const {
  const CharOrder& order = Order();
  int32_t at = 0;
  for (int32_t i = 0; i < 256; ++i) {
    if (order[i] == c) {
      at = i;
      break;
    }
  }
  while (at > 0 && LocaleCompareChars(locale_id_, static_cast<char>(order[at]), static_cast<char>(c)) == 0) --at;
  return order[at];
}

void IndexKey::IncrementKeyAt(uint8_t* key, int32_t position, int32_t length) const {
  StepKeyAt(key, position, length, true);
}

void IndexKey::DecrementKeyAt(uint8_t* key, int32_t position, int32_t length) const {
  StepKeyAt(key, position, length, false);
}

void IndexKey::StepKeyAt(uint8_t* key, int32_t position, int32_t length, bool up) const {
  auto equal = [this](uint8_t a, uint8_t b) {
    return LocaleCompareChars(locale_id_, static_cast<char>(a), static_cast<char>(b)) == 0;
  };
  // Bytes already at the end of their order in the direction of the step carry into the byte
  // before them.
  auto at_end = [&](int32_t p) {
    const uint8_t end = up ? HighestByteAt(p) : LowestByteAt(p);
    return TextByteAt(p) ? equal(key[p], end) : key[p] == end;
  };
  int32_t p = position;
  // Byte 0 is never reset by a carry, so a byte is always left to step. Stepping up 00 FF turns
  // the last byte to 00 and moves on to the byte before it, giving 01 00.
  while (p > 0 && at_end(p)) {
    key[p] = up ? LowestByteAt(p) : HighestByteAt(p);
    --p;
  }
  // A key step up is a byte step down in a descending field.
  const bool byte_up = up != DescendingByteAt(p);
  if (TextByteAt(p)) {
    if (equal(key[p], byte_up ? Order()[255] : Order()[0])) {
      Fill(key, length, up);
    } else {
      key[p] = byte_up ? NextCollationChar(key[p]) : PriorCollationChar(key[p]);
    }
    return;
  }
  const uint8_t edge = byte_up ? 255 : 0;
  if (key[p] == edge) {
    // Only byte 0 can still be at its edge here, since the carry passed all the others; the key is
    // pinned to the edge value instead of wrapping round.
    std::memset(key, edge, static_cast<size_t>(length));
  } else {
    key[p] = static_cast<uint8_t>(byte_up ? key[p] + 1 : key[p] - 1);
  }
}

namespace {
// A locale step can land on a character that collates equal to the one it left; the repetition
// ends at the latest when the key reaches the end of the order, which is bounded by the bytes.
constexpr int32_t kMaxLocaleSteps = 256 * 4;
}  // namespace

void IndexKey::StepKeyAbove(uint8_t* key, const uint8_t* reference, int32_t length) const {
  const bool text = !fields_.empty() && fields_[0].text;
  // Under a locale one step may not change how the key compares, so steps repeat until it sorts
  // above reference. reference must therefore be a separate copy, not the key being stepped.
  if (text && locale_id_ != 0) {
    for (int32_t i = 0; i < kMaxLocaleSteps && CompareKeys(key, reference) <= 0; ++i) {
      IncrementKeyAt(key, length - 1, length);
    }
  } else if (text) {
    IncrementKeyAt(key, length - 1, length);
  } else {
    // Here length counts the value bytes without the flag: for a 4-byte integer the step is at
    // byte 4, the last of the 5 bytes of flag and value.
    IncrementKeyAt(key, length, length + 1);
  }
}

void IndexKey::StepKeyBelow(uint8_t* key, const uint8_t* reference, int32_t length) const {
  const bool text = !fields_.empty() && fields_[0].text;
  if (text && locale_id_ != 0) {
    for (int32_t i = 0; i < kMaxLocaleSteps && CompareKeys(key, reference) >= 0; ++i) {
      DecrementKeyAt(key, length - 1, length);
    }
  } else if (text) {
    DecrementKeyAt(key, length - 1, length);
  } else {
    DecrementKeyAt(key, length, length + 1);
  }
}

void IndexKey::BuildComparisonRange(const ComparisonRange& comparison, uint8_t* start, uint8_t* end) const {
  enum : uint8_t { kEqual = 3, kNotEqual = 4, kGreater = 5, kLess = 6, kGreaterEqual = 7, kLessEqual = 8 };
  enum : uint8_t { kBetween = 33, kNotBetween = 34 };
  if (fields_.empty() && !FullText()) return;
  const bool text = FullText() || fields_[0].text;
  const bool descending = !FullText() && fields_[0].descending;
  const int32_t first_size = FullText() ? kWordEnd - 1 : fields_[0].key_size;
  // For a partial text comparison this counts the flag too: three characters give 4, so the step
  // falls on byte 3, the third character.
  const int32_t length = comparison.partial_length > 0 ? comparison.partial_length + 1 : first_size;
  const bool null = comparison.value_null;
  uint8_t op = comparison.op;
  if (null && (op == kGreaterEqual || op == kLessEqual) && !text) op = kEqual;

  if (op == kGreater || op == kLess || op == kGreaterEqual || op == kLessEqual) {
    if (descending) {
      // A descending index holds larger values first, so the operator is mirrored and the rest
      // works in key order: > 0 becomes the range from the lowest key up to the one just below 0's
      // key.
      op = op == kGreater ? kLess : op == kLess ? kGreater : op == kGreaterEqual ? kLessEqual : kGreaterEqual;
    }
    KeyBuffer reference;
    std::memcpy(reference.data(), start, key_length_);
    if (op == kGreater) {
      if (!null) {
        StepKeyAbove(start, reference.data(), length);
      } else if (!descending) {
        start[0] = 1;
      }
    } else if (op == kLess) {
      if (!null) {
        StepKeyBelow(start, reference.data(), length);
      } else if (descending) {
        start[0] = 1;
      }
    }
    if (op == kLess || op == kLessEqual) {
      // start still holds the bound at this point, so it must be copied to end before the lowest
      // key overwrites it.
      std::memcpy(end, start, key_length_);
      BuildLowestKey(start);
    } else {
      BuildHighestKey(end);
    }
    const bool keeps_nulls_out = op == kGreater || op == kLess || !null;
    // The open side of the range came from an edge key, whose flag may be that of NULL; setting
    // both flags to 1 keeps NULL rows out of a comparison with a value. For a bounded half the
    // flags are left alone.
    if (!comparison.bounded && !text && keeps_nulls_out) {
      start[0] = 1;
      end[0] = 1;
    }
  } else if (op == kEqual || op == kNotEqual) {
    std::memcpy(end, start, key_length_);
    // With both flags at 1 and everything after them filled below, <> NULL spans every key whose
    // first field has a value.
    if (op == kNotEqual && null) {
      start[0] = 1;
      end[0] = 1;
    }
  } else if ((op == kBetween || op == kNotBetween) && descending) {
    // In a descending index the key of the high bound sorts first: for BETWEEN 1 AND 5 the range
    // has to run from 5 to 1.
    KeyBuffer swap;
    std::memcpy(swap.data(), start, key_length_);
    std::memcpy(start, end, key_length_);
    std::memcpy(end, swap.data(), key_length_);
  }
  // What follows the compared part is left open, low in start and high in end. A NULL keeps only
  // its flag, so filling starts at 1; a whole 4-byte integer keeps bytes 0 to 4 and filling starts
  // at 5.
  const int32_t fill_from = null ? 1 : comparison.partial_length > 0 ? comparison.partial_length + 1 : first_size + 1;
  FillKeyLow(start, fill_from);
  FillKeyHigh(end, fill_from);
}

IndexKey IndexKeyForTable(int32_t index_number, const IndexDescriptor& descriptor, TDataFile& data_file,
                          const CharOrder& order) {
  // Declared outside the lambda because the lambda returns its address; each call overwrites it,
  // and FromDescriptor copies what it needs before asking for the next field.
  IndexedFieldInfo info;
  return IndexKey::FromDescriptor(index_number, descriptor, data_file.GetLocaleID(), order,
                                  [&](int16_t number) -> const IndexedFieldInfo* {
                                    const FieldDescriptor* field = data_file.GetFieldDescriptor(number);
                                    if (!field || number <= 0) return nullptr;
                                    info = {field->Type(), field->Subtype(), field->Offset(), field->FieldSize()};
                                    return &info;
                                  });
}

}  // namespace cairn

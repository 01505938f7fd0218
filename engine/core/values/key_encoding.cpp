// Index key encodings of field values.
#include "engine/core/values/key_encoding.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/values/bcd.h"
#include "engine/core/values/locale_compare.h"

namespace cairn {
namespace {

// Fills from the last byte backwards, taking the low byte each time, so the most significant byte
// lands first and decides a memcmp. Bits above the requested width are dropped.
void PutBigEndian(uint64_t bits, int bytes, uint8_t* out) {
  for (int k = bytes - 1; k >= 0; --k) {
    out[k] = static_cast<uint8_t>(bits);
    bits >>= 8;
  }
}

template <typename T>
T ReadLittle(const uint8_t* p) {
  T value;
  // Copying also avoids any alignment demand on p, which may point at any offset of a record.
  std::memcpy(&value, p, sizeof value);  // stored values are little-endian, as is the host
  return value;
}

}  // namespace

// Inverting the sign bit moves the negative half below the positive one: -1 is 0xFFFFFFFF and
// becomes 0x7FFFFFFF, just under 0, which becomes 0x80000000.
void EncodeIntegerKey(int32_t value, uint8_t* out) { PutBigEndian(static_cast<uint32_t>(value) ^ 0x80000000u, 4, out); }

void EncodeSmallIntKey(int16_t value, uint8_t* out) { PutBigEndian(static_cast<uint16_t>(value) ^ 0x8000u, 2, out); }

void EncodeWordKey(uint16_t value, uint8_t* out) { PutBigEndian(value, 2, out); }

void EncodeLargeIntKey(int64_t value, uint8_t* out) {
  PutBigEndian(static_cast<uint64_t>(value) ^ 0x8000000000000000ull, 8, out);
}

void EncodeCurrencyKey(int64_t value, uint8_t* out) { EncodeLargeIntKey(value, out); }

void EncodeFloatKey(double value, uint8_t* out) {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  // -0.0 passes value >= 0 and already has its top bit set, so both zeros share one key. NaN fails
  // every comparison, hence the sign test. Negative values are inverted because a larger magnitude
  // has larger bits but must sort lower.
  bool non_negative = std::isnan(value) ? !std::signbit(value) : value >= 0;
  PutBigEndian(non_negative ? bits | 0x8000000000000000ull : ~bits, 8, out);
}

void EncodeFieldKey(const FieldSizeItems& descriptor, const uint8_t* value, uint8_t* key_slot, int32_t locale,
                    bool upper_case) {
  uint8_t* out = key_slot + 1;
  switch (descriptor.type) {
    case kFieldTypeString: {
      size_t length = ::strnlen(reinterpret_cast<const char*>(value), descriptor.size);
      if (upper_case) {
        // Upper-cased in a copy: the caller's value stays as stored.
        std::string text(reinterpret_cast<const char*>(value), length);
        LocaleUpperCase(locale, text);
        // Case mapping must not push the copy past the field's part of the key; a shorter result
        // is padded below.
        length = std::min(length, text.size());
        std::memcpy(out, text.data(), length);
      } else {
        std::memcpy(out, value, length);
      }
      // Equal strings must give equal keys, so neither leftovers behind the terminator nor old key
      // bytes may remain.
      if (length < descriptor.size) std::memset(out + length, 0, descriptor.size - length);
      return;
    }
    case kFieldTypeDate:
    case kFieldTypeInteger:
    case kFieldTypeTime:
      EncodeIntegerKey(ReadLittle<int32_t>(value), out);
      return;
    // Read as unsigned, so false (0) sorts before every nonzero value, 0xFFFF included.
    case kFieldTypeBoolean:
    case kFieldTypeWord:
      EncodeWordKey(ReadLittle<uint16_t>(value), out);
      return;
    case kFieldTypeSmallInt:
      EncodeSmallIntKey(ReadLittle<int16_t>(value), out);
      return;
    case kFieldTypeFloat:
    case kFieldTypeTimestamp:
      EncodeFloatKey(ReadLittle<double>(value), out);
      return;
    case kFieldTypeLargeInt:
      EncodeLargeIntKey(ReadLittle<int64_t>(value), out);
      return;
    case kFieldTypeBcd:
      // Going through currency makes 1.5 stored with one place and 1.50 stored with two give the
      // same key.
      EncodeCurrencyKey(BCDToCurrency(ReadBcd(value)), out);
      return;
    default:
      std::memcpy(out, value, descriptor.size);
      return;
  }
}

size_t CommonPrefixLength(const uint8_t* a, const uint8_t* b, size_t n) {
  // Capped before the scan, so bytes past the first 254 are not read.
  if (n > 254) n = 254;
  size_t k = 0;
  while (k < n && a[k] == b[k]) ++k;
  return k;
}

// Walks towards lower addresses, so n must not exceed the bytes available up to and including
// last. For the bytes 1, 65, 0, 0 with last on the final one and n = 4, the result is 2.
size_t TrailingZeroLength(const uint8_t* last, size_t n) {
  if (n > 254) n = 254;
  size_t k = 0;
  while (k < n && *(last - k) == 0) ++k;
  return k;
}

void ZeroBytes(uint8_t* p, size_t n) {
  if (n > 255) n = 255;
  std::memset(p, 0, n);
}

}  // namespace cairn

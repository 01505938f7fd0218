// Byte-comparable encodings of field values for index keys: comparing two encodings
// without sign, byte by byte (memcmp order), gives the order of the values.
//
//   EncodeIntegerKey                        int32, 4 bytes big-endian, top bit inverted
//   EncodeSmallIntKey                       int16, 2 bytes big-endian, top bit inverted
//   EncodeWordKey                           uint16, 2 bytes big-endian
//   EncodeLargeIntKey, EncodeCurrencyKey    int64, 8 bytes big-endian, top bit inverted
//   EncodeFloatKey                          double, 8 bytes big-endian; non-negative values
//                                           (and -0.0) get the top bit set, negative values
//                                           have every byte inverted
// The key builder writes a null-flag byte (1 with a value, 0 for NULL) before each field's
// encoding in a zero-filled key, so NULL sorts before every value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/values/field_types.h"

namespace cairn {

void EncodeIntegerKey(int32_t value, uint8_t* out);
void EncodeSmallIntKey(int16_t value, uint8_t* out);
void EncodeWordKey(uint16_t value, uint8_t* out);
void EncodeLargeIntKey(int64_t value, uint8_t* out);
void EncodeCurrencyKey(int64_t value, uint8_t* out);
// NaN sorts by its sign bit: after +infinity, or before -infinity when the sign is set.
void EncodeFloatKey(double value, uint8_t* out);

// Writes the field's encoding into the key from the byte after key_slot (key_slot itself is
// the field's null-flag byte, set by the caller). `value` is the stored value, descriptor.size
// bytes. Strings copy their bytes up to the first zero byte (within the size), upper-cased
// under `locale` when `upper_case` is set, and leave the rest of the key zero; BCD writes
// its currency; types without an encoding of their own copy their size in bytes. The value
// itself is not changed. Raises platform::ConvertError for a damaged BCD value.
void EncodeFieldKey(const FieldSizeItems& descriptor, const uint8_t* value, uint8_t* key_slot, int32_t locale,
                    bool upper_case);

// Key compression of index pages:
// the number of equal leading bytes of a and b, at most n and never more than 254;
size_t CommonPrefixLength(const uint8_t* a, const uint8_t* b, size_t n);
// the number of zero bytes ending at `last` (counted backwards from `last` itself), at most
// n and never more than 254;
size_t TrailingZeroLength(const uint8_t* last, size_t n);
// fills n bytes (n <= 255) with zeros.
void ZeroBytes(uint8_t* p, size_t n);

}  // namespace cairn

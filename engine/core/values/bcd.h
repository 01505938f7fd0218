// `TBcd`, the 34-byte stored form of BCD field values, and its conversion to and from currency.
//
// Layout:
//   offset 0   Precision          digits held (32 when the engine writes a value; 0 reads as zero)
//   offset 1   SignSpecialPlaces  bit 7 negative; bits 0..5 decimal places
//   offset 2   Fraction[32]       decimal digits, two per byte, high nibble first; the first
//                                 Precision digits are abs(value) x 10^places, right-aligned
//                                 with leading zeros; the remaining bytes are 0
#pragma once

#include <cstdint>

#include "engine/core/values/currency.h"

namespace cairn {

struct TBcd {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34, "TBcd is stored as 34 bytes");

constexpr uint8_t kBcdNegativeBit = 0x80;
constexpr uint8_t kBcdPlacesMask = 0x3F;
constexpr uint8_t kBcdEnginePrecision = 32;

// Reads and writes the stored bytes (34 of them).
TBcd ReadBcd(const uint8_t* bytes);
void WriteBcd(const TBcd& bcd, uint8_t* bytes);

// Writes the currency with `places` decimals: below 4 the currency is rounded to whole units
// of 10^(4 - places) with ties to even; above 4 zero digits are appended. False (and a
// zero-filled bcd) when places exceed 63 or the digits do not fit the 32 positions.
bool CurrencyToBCD(int places, TBcd& bcd, Currency value);

// The value as currency, rounded to four decimals with ties to even. Precision 0 reads as 0.
// False for damaged values: Precision above 64, a digit nibble above 9, or a value outside
// the currency range.
bool BCDToCurrency(const TBcd& bcd, Currency& value);
// The same, raising platform::ConvertError for a damaged or out-of-range value.
Currency BCDToCurrency(const TBcd& bcd);

// Reads a number of a table older than format 4.00: the last decimal digit of n counts the
// decimal places of the number formed by its other digits (123452 is 123.45). The digits go
// through a floating-point text, so numbers of more than 15 digits are not read correctly;
// false when the resulting text does not read as currency.
bool OldBCDToCurrency(int64_t n, Currency& value);

}  // namespace cairn

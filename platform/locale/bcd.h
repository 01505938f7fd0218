// `TBcd`, the 34-byte native form of BCD values (the engine stores it in records, datasets
// convert it to and from the currency values their fields hand out).
//
// Layout:
//   offset 0   Precision          digits held (32 when the engine writes a value; 0 reads as zero)
//   offset 1   SignSpecialPlaces  bit 7 negative; bits 0..5 decimal places
//   offset 2   Fraction[32]       decimal digits, two per byte, high nibble first; the first
//                                 Precision digits are abs(value) x 10^places, right-aligned
//                                 with leading zeros; the remaining bytes are 0
#pragma once

#include <cstdint>

#include "platform/locale/number_text.h"

namespace platform {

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
// The same, raising ConvertError for a damaged or out-of-range value.
Currency BCDToCurrency(const TBcd& bcd);

}  // namespace platform

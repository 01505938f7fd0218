// Packed decimal values.
#include "platform/locale/bcd.h"

#include <cstring>
#include <string>

#include "platform/locale/format_settings.h"

namespace platform {
namespace {

// Positions count from the left, so position 5 is the low half of byte 2. The index must stay
// within 0..63, the digits that Fraction can hold.
int Nibble(const TBcd& bcd, int index) {
  uint8_t b = bcd.Fraction[index / 2];
  return index % 2 == 0 ? b >> 4 : b & 0x0F;
}

// Replaces one half of the byte and keeps the other. The digit is not masked, so it must fit in
// four bits.
void SetNibble(TBcd& bcd, int index, int digit) {
  uint8_t& b = bcd.Fraction[index / 2];
  if (index % 2 == 0) {
    b = static_cast<uint8_t>((b & 0x0F) | (digit << 4));
  } else {
    b = static_cast<uint8_t>((b & 0xF0) | digit);
  }
}

}  // namespace

TBcd ReadBcd(const uint8_t* bytes) {
  TBcd bcd;
  bcd.Precision = bytes[0];
  bcd.SignSpecialPlaces = bytes[1];
  std::memcpy(bcd.Fraction, bytes + 2, sizeof bcd.Fraction);
  return bcd;
}

void WriteBcd(const TBcd& bcd, uint8_t* bytes) {
  bytes[0] = bcd.Precision;
  bytes[1] = bcd.SignSpecialPlaces;
  std::memcpy(bytes + 2, bcd.Fraction, sizeof bcd.Fraction);
}

bool CurrencyToBCD(int places, TBcd& bcd, Currency value) {
  // Cleared first, so that a refusal leaves zeros and the positions not written below already hold
  // theirs.
  bcd = TBcd{};
  if (places < 0 || places > kBcdPlacesMask) return false;
  bool negative = value < 0;
  // Negating as unsigned also covers INT64_MIN, whose magnitude 2^63 has no signed form.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits;
  if (places < 4) {
    int64_t divisor = 1;
    for (int k = places; k < 4; ++k) divisor *= 10;
    // Round on the magnitude so that ties go to even whatever the sign.
    uint64_t q = magnitude / static_cast<uint64_t>(divisor);
    uint64_t r = magnitude % static_cast<uint64_t>(divisor);
    uint64_t twice = r * 2;
    // With 2 places the divisor is 100: 123450 gives q 1234 and r 50, a tie that stays at the even
    // 1234, while 123550 goes from 1235 up to 1236.
    if (twice > static_cast<uint64_t>(divisor) || (twice == static_cast<uint64_t>(divisor) && q % 2 != 0)) ++q;
    digits = std::to_string(q);
  } else {
    digits = std::to_string(magnitude);
    digits.append(static_cast<size_t>(places - 4), '0');
  }
  if (digits.size() > kBcdEnginePrecision) return false;
  bcd.Precision = kBcdEnginePrecision;
  bool zero = digits.find_first_not_of('0') == std::string::npos;
  bcd.SignSpecialPlaces = static_cast<uint8_t>(places | (negative && !zero ? kBcdNegativeBit : 0));
  // Right-aligned: four digits start at position 28.
  int position = kBcdEnginePrecision - static_cast<int>(digits.size());
  for (char c : digits) SetNibble(bcd, position++, c - '0');
  return true;
}

bool BCDToCurrency(const TBcd& bcd, Currency& value) {
  if (bcd.Precision == 0) {
    value = 0;
    return true;
  }
  // A larger Precision would read past the end of Fraction.
  if (bcd.Precision > 64) return false;
  const int places = bcd.SignSpecialPlaces & kBcdPlacesMask;
  // Units of 1/10,000 are the digits up to position Precision - places + 4; the next digit
  // and any non-zero digit after it decide the rounding.
  const int whole_digits = bcd.Precision - places + 4;
  // Precision 6 with 6 places makes whole_digits 4, so position 4 decides the rounding and
  // position 5 is sticky. When places exceed Precision by more than 4 it is negative, and the
  // result is 0.
  unsigned __int128 units = 0;
  int next = 0;
  bool sticky = false;
  for (int k = 0; k < bcd.Precision; ++k) {
    int d = Nibble(bcd, k);
    if (d > 9) return false;
    if (k < whole_digits) {
      units = units * 10 + static_cast<unsigned>(d);
      // Stopping here keeps up to 64 digits from overflowing the 128-bit total; the exact range is
      // checked after rounding.
      if (units > (static_cast<unsigned __int128>(1) << 64)) return false;
    } else if (k == whole_digits) {
      next = d;
    } else if (d != 0) {
      sticky = true;
    }
  }
  // Values with fewer than four decimals are scaled up: 1234 with 2 places becomes 123400 units.
  for (int k = bcd.Precision; k < whole_digits; ++k) {
    units *= 10;
    if (units > (static_cast<unsigned __int128>(1) << 64)) return false;
  }
  if (next > 5 || (next == 5 && (sticky || (units & 1) != 0))) ++units;
  const bool negative = (bcd.SignSpecialPlaces & kBcdNegativeBit) != 0;
  // The negative side reaches one unit further, to 2^63, which is INT64_MIN.
  const unsigned __int128 limit = (static_cast<unsigned __int128>(1) << 63) - (negative ? 0 : 1);
  if (units > limit) return false;
  value = negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(units)) : static_cast<int64_t>(units);
  return true;
}

Currency BCDToCurrency(const TBcd& bcd) {
  Currency value = 0;
  if (!BCDToCurrency(bcd, value)) throw ConvertError("Invalid BCD value");
  return value;
}

}  // namespace platform

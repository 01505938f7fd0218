/*
 * Exercises packed decimals in both directions: the bytes a written value gets, the rounding on
 * writing and on reading, the refusal of bad input and the stored form. Digits unpacks the nibbles
 * by itself, so a layout mistake made alike in writing and reading still shows.
 */
#include "platform/locale/bcd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/locale/format_settings.h"

namespace platform {
namespace {

// The digit positions (0..31) of a value written by the engine.
std::vector<int> Digits(const TBcd& bcd) {
  std::vector<int> d;
  for (int k = 0; k < 32; ++k) {
    uint8_t b = bcd.Fraction[k / 2];
    d.push_back(k % 2 == 0 ? b >> 4 : b & 0x0F);
  }
  return d;
}

TEST(Bcd, CurrencyToBcdLayout) {
  TBcd bcd;
  ASSERT_TRUE(CurrencyToBCD(2, bcd, -123450));  // -12.345, ties to even
  EXPECT_EQ(bcd.Precision, 32);
  // The sign bit 0x80 plus 2 places.
  EXPECT_EQ(bcd.SignSpecialPlaces, 0x82);
  std::vector<int> d = Digits(bcd);
  EXPECT_EQ(std::vector<int>(d.end() - 4, d.end()), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(std::count(d.begin(), d.end() - 4, 0), 28);
  // 32 digits fill 16 bytes, so the second half of Fraction stays zero.
  for (int k = 16; k < 32; ++k) EXPECT_EQ(bcd.Fraction[k], 0);

  // Six places are two more than a currency holds, so 123450 is written as 12345000.
  ASSERT_TRUE(CurrencyToBCD(6, bcd, -123450));
  d = Digits(bcd);
  EXPECT_EQ(std::vector<int>(d.end() - 8, d.end()), (std::vector<int>{1, 2, 3, 4, 5, 0, 0, 0}));
  EXPECT_EQ(bcd.SignSpecialPlaces, 0x86);
}

TEST(Bcd, RoundingTiesToEven) {
  struct Case {
    Currency value;
    int places;
    Currency back;  // BCDToCurrency of the written value
  };
  // At 0 places both 1.5 and 2.5 become 2, and the sign makes no difference. From 4 places up
  // nothing is rounded, so even the two ends of the range come back unchanged.
  const Case cases[] = {
      {123450, 2, 123400}, {123550, 2, 123600}, {-123550, 2, -123600},     {123451, 2, 123500},
      {5000, 0, 0},        {15000, 0, 20000},   {25000, 0, 20000},         {-25000, 0, -20000},
      {12345, 4, 12345},   {12345, 9, 12345},   {INT64_MAX, 4, INT64_MAX}, {INT64_MIN, 4, INT64_MIN},
      {-1, 0, 0},
  };
  for (const Case& c : cases) {
    TBcd bcd;
    ASSERT_TRUE(CurrencyToBCD(c.places, bcd, c.value));
    Currency back = 0;
    ASSERT_TRUE(BCDToCurrency(bcd, back));
    EXPECT_EQ(back, c.back) << c.value << " at " << c.places;
  }
  TBcd zero_negative;
  ASSERT_TRUE(CurrencyToBCD(0, zero_negative, -1));
  EXPECT_EQ(zero_negative.SignSpecialPlaces, 0);  // a value that rounds to 0 has no sign
}

TEST(Bcd, ReadingRoundsAndRefusesDamage) {
  // Six places: 0.00005 rounds to even (0), 0.00015 to 0.0002.
  TBcd bcd;
  bcd.Precision = 6;
  bcd.SignSpecialPlaces = 6;
  bcd.Fraction[2] = 0x50;  // digits 0 0 0 0 5 0
  // Starts at -1 so that a result of 0 proves the call wrote it.
  Currency c = -1;
  ASSERT_TRUE(BCDToCurrency(bcd, c));
  EXPECT_EQ(c, 0);
  // The low half of byte 1 is position 3, the last digit that counts whole units. It makes the
  // count an odd 1, so the tie now goes up to 2.
  bcd.Fraction[1] = 0x01;  // 0 0 0 1 5 0
  ASSERT_TRUE(BCDToCurrency(bcd, c));
  EXPECT_EQ(c, 2);

  TBcd empty;
  ASSERT_TRUE(BCDToCurrency(empty, c));
  EXPECT_EQ(c, 0);

  TBcd damaged;
  damaged.Precision = 2;
  // The high nibble is 10, which is no decimal digit.
  damaged.Fraction[0] = 0xA1;
  EXPECT_FALSE(BCDToCurrency(damaged, c));
  EXPECT_THROW(BCDToCurrency(damaged), ConvertError);
  damaged.Precision = 65;
  EXPECT_FALSE(BCDToCurrency(damaged, c));

  // 20 whole digits do not fit a currency.
  TBcd huge;
  huge.Precision = 20;
  for (int k = 0; k < 10; ++k) huge.Fraction[k] = 0x99;
  EXPECT_FALSE(BCDToCurrency(huge, c));

  // Places have six bits, so 63 is the most that can be stored.
  EXPECT_FALSE(CurrencyToBCD(64, bcd, 1));
  EXPECT_FALSE(CurrencyToBCD(20, bcd, INT64_MAX));  // 19 + 16 digits do not fit 32 positions
}

TEST(Bcd, StoredBytesRoundTrip) {
  TBcd bcd;
  // 9.8765 at 3 places is a tie and stays at the even 9.876.
  ASSERT_TRUE(CurrencyToBCD(3, bcd, -98765));
  uint8_t bytes[34];
  WriteBcd(bcd, bytes);
  EXPECT_EQ(bytes[0], 32);
  EXPECT_EQ(bytes[1], 0x83);
  TBcd back = ReadBcd(bytes);
  EXPECT_EQ(std::memcmp(&back, &bcd, sizeof bcd), 0);
}

}  // namespace
}  // namespace platform

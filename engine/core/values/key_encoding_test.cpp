/*
 * Checks that the key encodings sort under memcmp as their values do, and that a few known values
 * give exact bytes. KeyOf builds a one-field key with its null flag, and CheckOrder compares such
 * keys pairwise against the order a comparator gives. The field tests go through EncodeFieldKey
 * with values in stored form, as a record holds them, and the last test covers the helpers for
 * prefixes, trailing zeros and clearing. Random values come from fixed seeds, so a failure repeats
 * on the next run.
 */
#include "engine/core/values/key_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "engine/core/values/bcd.h"

namespace cairn {
namespace {

using Bytes = std::vector<uint8_t>;

// A key of one field as the key builder makes it: the null flag, then the encoding.
template <typename T, typename Encode>
Bytes KeyOf(std::optional<T> value, size_t size, Encode encode) {
  // Zero-filled, so a NULL key is all zeros and already differs from any value's key in the first
  // byte.
  Bytes key(size + 1, 0);
  if (value) {
    key[0] = 1;
    encode(*value, key.data() + 1);
  }
  return key;
}

// memcmp promises only the sign of its result, so it is reduced to -1, 0 or 1 before it is
// compared with the expected order.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Checks that memcmp order of the keys is the value order, NULL first, for random pairs
// drawn from the edge values and a random stream.
template <typename T, typename Encode, typename Less>
void CheckOrder(const std::vector<T>& edges, std::function<T(std::mt19937_64&)> draw, size_t size, Encode encode,
                Less less) {
  std::mt19937_64 rng(12345);
  std::vector<std::optional<T>> values;
  values.push_back(std::nullopt);
  for (const T& e : edges) values.push_back(e);
  for (int k = 0; k < 2000; ++k) values.push_back(draw(rng));
  for (size_t i = 0; i < values.size(); ++i) {
    // NULL and the edge values meet every value from their own position on; the random ones step
    // by 38 to keep the number of pairs down. With five edges there are 2006 values, and the first
    // random one, at index 6, is compared with 53. Starting at i also checks each value against
    // itself.
    for (size_t j = i; j < values.size(); j += 1 + (i < edges.size() + 1 ? 0 : 37)) {
      const auto& a = values[i];
      const auto& b = values[j];
      int expected;
      if (!a || !b) {
        // Gives -1 when only a is NULL, 1 when only b is, and 0 when both are.
        expected = (a ? 1 : 0) - (b ? 1 : 0);
      } else {
        // Equality means that neither is less, so -0.0 and 0.0 must produce identical keys.
        expected = less(*a, *b) ? -1 : (less(*b, *a) ? 1 : 0);
      }
      Bytes ka = KeyOf(a, size, encode);
      Bytes kb = KeyOf(b, size, encode);
      ASSERT_EQ(Sign(std::memcmp(ka.data(), kb.data(), ka.size())), expected) << i << " " << j;
    }
  }
}

TEST(KeyEncoding, GoldenBytes) {
  uint8_t out[8];
  EncodeIntegerKey(-1, out);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x7F, 0xFF, 0xFF, 0xFF}));
  EncodeIntegerKey(0, out);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x80, 0, 0, 0}));
  EncodeIntegerKey(1, out);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x80, 0, 0, 1}));
  EncodeWordKey(65535, out);
  EXPECT_EQ(Bytes(out, out + 2), (Bytes{0xFF, 0xFF}));
  // The smallest value is 0x8000; inverting its top bit leaves 0x0000, the lowest key.
  EncodeSmallIntKey(-32768, out);
  EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x00, 0x00}));
  EncodeFloatKey(0.0, out);
  EXPECT_EQ(Bytes(out, out + 8), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0}));
  EncodeFloatKey(-0.0, out);
  EXPECT_EQ(Bytes(out, out + 8), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0}));
  // -1.0 has the bits BF F0 followed by zeros, and inverting every byte gives 40 0F followed by
  // FF.
  EncodeFloatKey(-1.0, out);
  EXPECT_EQ(Bytes(out, out + 8), (Bytes{0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EncodeLargeIntKey(std::numeric_limits<int64_t>::min(), out);
  EXPECT_EQ(Bytes(out, out + 8), Bytes(8, 0));
}

TEST(KeyEncoding, IntegersOrderAsValues) {
  CheckOrder<int32_t>(
      {INT32_MIN, -1, 0, 1, INT32_MAX}, [](std::mt19937_64& r) { return static_cast<int32_t>(r()); }, 4,
      EncodeIntegerKey, std::less<int32_t>());
  CheckOrder<int16_t>(
      {INT16_MIN, -1, 0, 1, INT16_MAX}, [](std::mt19937_64& r) { return static_cast<int16_t>(r()); }, 2,
      EncodeSmallIntKey, std::less<int16_t>());
  CheckOrder<uint16_t>(
      {0, 1, 0x7FFF, 0x8000, 0xFFFF}, [](std::mt19937_64& r) { return static_cast<uint16_t>(r()); }, 2, EncodeWordKey,
      std::less<uint16_t>());
  // Shifting the random bits right by 0 to 63 places yields values of all magnitudes; unshifted
  // draws would nearly all be huge.
  CheckOrder<int64_t>(
      {INT64_MIN, -1, 0, 1, INT64_MAX},
      [](std::mt19937_64& r) { return static_cast<int64_t>(r() >> (r() % 64)) * ((r() & 1) ? -1 : 1); }, 8,
      EncodeLargeIntKey, std::less<int64_t>());
}

TEST(KeyEncoding, FloatsOrderAsValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double denorm = std::numeric_limits<double>::denorm_min();
  std::vector<double> edges = {
      -inf,   -std::numeric_limits<double>::max(), -1.0, -std::numeric_limits<double>::min(), -denorm, -0.0, 0.0,
      denorm, std::numeric_limits<double>::min(),  1.0,  std::numeric_limits<double>::max(),  inf};
  CheckOrder<double>(
      edges,
      [](std::mt19937_64& r) {
        // Using random bits as a double reaches the whole range of exponents and both signs, which
        // a uniform draw over an interval would not.
        uint64_t bits = r();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // NaN is replaced because std::less is false for it both ways, so CheckOrder would expect
        // it to equal every number.
        return std::isnan(d) ? 0.5 : d;
      },
      8, EncodeFloatKey, std::less<double>());
  // NaN sorts by its sign beyond the infinities.
  uint8_t nan_key[8], inf_key[8], neg_nan_key[8], neg_inf_key[8];
  EncodeFloatKey(std::numeric_limits<double>::quiet_NaN(), nan_key);
  EncodeFloatKey(inf, inf_key);
  // Negating a NaN flips its sign bit, which selects the inverted branch of EncodeFloatKey.
  EncodeFloatKey(-std::numeric_limits<double>::quiet_NaN(), neg_nan_key);
  EncodeFloatKey(-inf, neg_inf_key);
  EXPECT_GT(std::memcmp(nan_key, inf_key, 8), 0);
  EXPECT_LT(std::memcmp(neg_nan_key, neg_inf_key, 8), 0);
}

TEST(KeyEncoding, FieldKeys) {
  // Strings: bytes up to the terminator, upper-cased through the callback, rest zero.
  FieldSizeItems text{kFieldTypeString, kSubtypeNone, 6};
  // Length 6 gives size 7 with the terminator, so the key needs 8 bytes including its null flag.
  ComputeFieldSize(text);
  // The letters behind the terminator stand for leftovers in a record and must not reach the key.
  uint8_t value[7] = {'a', 'b', 0, 'x', 'y', 'z', 0};
  uint8_t key[8];
  // The nonzero fill proves that EncodeFieldKey clears the tail itself and does not rely on a
  // zeroed key.
  std::memset(key, 0xEE, sizeof key);
  // EncodeFieldKey leaves this byte alone; setting the flag is the caller's part.
  key[0] = 1;
  EncodeFieldKey(text, value, key, 0, true);
  EXPECT_EQ(Bytes(key, key + 8), (Bytes{1, 'A', 'B', 0, 0, 0, 0, 0}));
  EXPECT_EQ(value[0], 'a');  // the value is left as it was

  // A string without a terminator within its size stops at the size.
  uint8_t full[7] = {'a', 'b', 'c', 'd', 'e', 'f', 'g'};
  uint8_t key2[8] = {};
  EncodeFieldKey(text, full, key2, 0, false);
  EXPECT_EQ(Bytes(key2 + 1, key2 + 8), (Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g'}));

  // BCD values key as their currency, whatever their places.
  FieldSizeItems bcd_field{kFieldTypeBcd, kSubtypeNone, 0};
  ComputeFieldSize(bcd_field);
  EXPECT_EQ(FieldKeySize(bcd_field), 8u);
  TBcd one_place, two_places;
  // Currency counts ten-thousandths, so 15000 is 1.5, which one decimal place holds without loss.
  ASSERT_TRUE(CurrencyToBCD(1, one_place, 15000));
  ASSERT_TRUE(CurrencyToBCD(2, two_places, 15000));
  uint8_t a[34], b[34], ka[9] = {}, kb[9] = {}, expected[8];
  WriteBcd(one_place, a);
  WriteBcd(two_places, b);
  EncodeFieldKey(bcd_field, a, ka, 0, false);
  EncodeFieldKey(bcd_field, b, kb, 0, false);
  EncodeCurrencyKey(15000, expected);
  EXPECT_EQ(Bytes(ka + 1, ka + 9), Bytes(expected, expected + 8));
  EXPECT_EQ(Bytes(kb + 1, kb + 9), Bytes(expected, expected + 8));

  // Fixed-size types read their little-endian stored value.
  FieldSizeItems date{kFieldTypeDate, kSubtypeNone, 0};
  ComputeFieldSize(date);
  int32_t day = 693594;
  uint8_t kd[5] = {};
  EncodeFieldKey(date, reinterpret_cast<const uint8_t*>(&day), kd, 0, false);
  uint8_t ed[4];
  EncodeIntegerKey(day, ed);
  EXPECT_EQ(Bytes(kd + 1, kd + 5), Bytes(ed, ed + 4));

  // Bytes copy their size.
  FieldSizeItems raw{kFieldTypeBytes, kSubtypeNone, 3};
  ComputeFieldSize(raw);
  // The zeros here are data: unlike a string, a bytes field does not end at the first one.
  uint8_t rv[3] = {0, 9, 0};
  uint8_t kr[4] = {};
  EncodeFieldKey(raw, rv, kr, 0, false);
  EXPECT_EQ(Bytes(kr + 1, kr + 4), Bytes(rv, rv + 3));
}

TEST(KeyEncoding, BcdKeysOrderAsValues) {
  FieldSizeItems field{kFieldTypeBcd, kSubtypeNone, 0};
  ComputeFieldSize(field);
  std::mt19937_64 rng(7);
  std::vector<std::pair<Currency, Bytes>> keys;
  for (int k = 0; k < 500; ++k) {
    Currency c = static_cast<Currency>(rng() >> (rng() % 64)) * ((rng() & 1) ? -1 : 1);
    // For example 123456789 becomes 123450000 + 8900 = 123458900, that is 12345.89. Division and
    // remainder both follow the sign of c, so negative values keep two decimals as well.
    c = c / 10000 * 10000 + (c % 100) * 100;  // two decimals, so every place count keeps the value
    TBcd bcd;
    // Draws 2 to 6 places, so keys of values stored with different scales are compared with each
    // other.
    ASSERT_TRUE(CurrencyToBCD(2 + static_cast<int>(rng() % 5), bcd, c));
    uint8_t stored[34];
    WriteBcd(bcd, stored);
    Bytes key(9, 0);
    key[0] = 1;
    EncodeFieldKey(field, stored, key.data(), 0, false);
    keys.emplace_back(c, key);
  }
  for (const auto& x : keys) {
    for (const auto& y : keys) {
      int expected = x.first < y.first ? -1 : (x.first > y.first ? 1 : 0);
      ASSERT_EQ(Sign(std::memcmp(x.second.data(), y.second.data(), 9)), expected);
    }
  }
}

TEST(KeyEncoding, KeyCompressionHelpers) {
  Bytes a(300, 7), b(300, 7);
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 300), 254u);
  b[3] = 8;
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 300), 3u);
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 2), 2u);
  Bytes z(300, 0);
  z[0] = 1;
  // There are 299 zeros up to the end, but the count stops at 254.
  EXPECT_EQ(TrailingZeroLength(z.data() + 299, 299), 254u);
  // Counts indexes 5 down to 1 and stops at the nonzero byte at index 0.
  EXPECT_EQ(TrailingZeroLength(z.data() + 5, 10), 5u);
  EXPECT_EQ(TrailingZeroLength(z.data() + 5, 3), 3u);
  ZeroBytes(a.data(), 10);
  // The array held only sevens, so exactly ten zeros also shows that nothing past n was touched.
  EXPECT_EQ(std::count(a.begin(), a.end(), 0), 10);
}

}  // namespace
}  // namespace cairn

/*
 * Checks in-place value conversion from a table of cases: a source value is stored at the front of
 * an oversized buffer, converted, and then both the returned flag and the bytes left behind are
 * compared with the expectation. Store turns a Value into bytes, and Holds judges the result,
 * decoding texts and BCD and comparing the other types byte for byte with what Store would have
 * written. Separate tests cover conversions that leave the bytes alone, the current day given to a
 * bare time, buffers that are too short, and the three-way compare callbacks.
 */
#include "engine/core/values/field_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/values/bcd.h"
#include "engine/core/values/field_text.h"
#include "platform/locale/date_calendar.h"

namespace cairn {
namespace {

using Buffer = std::vector<uint8_t>;

// A stored value of a field type, and what a buffer should hold after a conversion.
struct Value {
  // Decides which alternative of v is read: text for strings, double for float and timestamp,
  // int64_t for the other types handled by Store. A mismatch throws std::bad_variant_access.
  EngineFieldType type;
  std::variant<std::string, int64_t, double> v;  // currency values are int64_t
  int scale = 0;
  uint32_t size = 0;  // 0: the type's own size
};

// Values made by Str carry an explicit size, so the computed size serves the other types.
uint32_t SizeOf(const Value& value) {
  if (value.size) return value.size;
  return ComputeFieldSize(value.type, kSubtypeNone, 20);
}

// The 0xCC fill makes bytes that a conversion did not write recognizable; the padding check in
// SameTypeAndPassThrough relies on it.
Buffer Store(const Value& value) {
  Buffer b(kValueBufferSize, 0xCC);
  switch (value.type) {
    case kFieldTypeString: {
      const std::string& s = std::get<std::string>(value.v);
      // The extra byte copies the terminator, which c_str() guarantees.
      std::memcpy(b.data(), s.c_str(), s.size() + 1);
      break;
    }
    case kFieldTypeBoolean:
    case kFieldTypeSmallInt: {
      // A boolean has the same 2-byte layout as a smallint, so sources of -1, 1 and 7 can be
      // stored unchanged to show that each nonzero value counts as true.
      int16_t x = static_cast<int16_t>(std::get<int64_t>(value.v));
      std::memcpy(b.data(), &x, 2);
      break;
    }
    case kFieldTypeWord: {
      uint16_t x = static_cast<uint16_t>(std::get<int64_t>(value.v));
      std::memcpy(b.data(), &x, 2);
      break;
    }
    case kFieldTypeDate:
    case kFieldTypeInteger:
    case kFieldTypeTime: {
      int32_t x = static_cast<int32_t>(std::get<int64_t>(value.v));
      std::memcpy(b.data(), &x, 4);
      break;
    }
    case kFieldTypeLargeInt: {
      int64_t x = std::get<int64_t>(value.v);
      std::memcpy(b.data(), &x, 8);
      break;
    }
    case kFieldTypeFloat:
    case kFieldTypeTimestamp: {
      double x = std::get<double>(value.v);
      std::memcpy(b.data(), &x, 8);
      break;
    }
    case kFieldTypeBcd: {
      TBcd bcd;
      // Currency counts ten-thousandths, so 12.345 is passed as 123450. The negative scale that
      // marks a zero-filled result does not get here, because Holds decodes BCD instead of calling
      // Store.
      EXPECT_TRUE(CurrencyToBCD(value.scale, bcd, std::get<int64_t>(value.v)));
      WriteBcd(bcd, b.data());
      break;
    }
    default:
      break;
  }
  return b;
}

// Whether the buffer holds the expected value of the target type.
::testing::AssertionResult Holds(const Buffer& b, const Value& expected) {
  switch (expected.type) {
    case kFieldTypeString: {
      // Reads up to the first zero byte, so the conversion must have written a terminator.
      std::string got(reinterpret_cast<const char*>(b.data()));
      if (got == std::get<std::string>(expected.v)) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << "text \"" << got << "\"";
    }
    case kFieldTypeBcd: {
      Currency c = 0;
      // A failed conversion to BCD must leave all 34 bytes zero. Such a pattern must still decode
      // as 0, because the value is compared before the fill is looked at.
      bool zero_filled = std::all_of(b.begin(), b.begin() + 34, [](uint8_t x) { return x == 0; });
      if (!BCDToCurrency(ReadBcd(b.data()), c)) return ::testing::AssertionFailure() << "damaged BCD";
      if (c != std::get<int64_t>(expected.v)) return ::testing::AssertionFailure() << "currency " << c;
      if (expected.scale < 0 && !zero_filled) return ::testing::AssertionFailure() << "not zero-filled";
      // The decimal places sit in the masked bits of the second byte. A zero-filled BCD has none
      // recorded and is let through.
      if (expected.scale >= 0 && (b[1] & kBcdPlacesMask) != expected.scale && !zero_filled) {
        return ::testing::AssertionFailure() << "places " << (b[1] & kBcdPlacesMask);
      }
      return ::testing::AssertionSuccess();
    }
    default:
      break;
  }
  // The remaining types have one exact byte form, so a float must match to the last bit. Only the
  // type's own size is compared; the fill behind it does not matter.
  Buffer want = Store(expected);
  uint32_t n = ComputeFieldSize(expected.type, kSubtypeNone, 0);
  if (std::memcmp(b.data(), want.data(), n) == 0) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "bytes";
  // The cast to int prints each byte as a number instead of a character.
  for (uint32_t k = 0; k < n; ++k) failure << " " << int(b[k]);
  return failure;
}

// The result of the encoder is dropped, so callers must pass dates that exist.
int32_t Day(int y, int m, int d) {
  int32_t n = 0;
  platform::TryEncodeDayNumber(y, m, d, n);
  return n;
}

constexpr EngineFieldType S = kFieldTypeString, D = kFieldTypeDate, B = kFieldTypeBoolean, SI = kFieldTypeSmallInt,
                          I = kFieldTypeInteger, F = kFieldTypeFloat, BCD = kFieldTypeBcd, T = kFieldTypeTime,
                          TS = kFieldTypeTimestamp, W = kFieldTypeWord, LI = kFieldTypeLargeInt;

// The default size spans the whole buffer, so the terminator ends the text. A smaller size is
// passed where the field's own limit matters.
Value Str(std::string s, uint32_t size = kValueBufferSize) { return {S, std::move(s), 0, size}; }
Value Int(EngineFieldType t, int64_t v) { return {t, v, 0, 0}; }
Value Flt(EngineFieldType t, double v) { return {t, v, 0, 0}; }
// The amount is in ten-thousandths: Cur(123400, 2) is 12.34 with two decimal places.
Value Cur(Currency c, int scale) { return {BCD, int64_t{c}, scale, 0}; }

// A failing case is checked as closely as a successful one, since a failed conversion also has to
// leave a defined value: "70000" to a smallint returns false and stores 0.
TEST(FieldConversion, Matrix) {
  const double day_ms = 86400000.0;
  struct Case {
    Value from;
    Value to;  // the expected target value (its scale is toScale for BCD; -1: zero-filled)
    // Kept apart from the expected value because a 0 may mean either outcome: NaN to boolean
    // succeeds with 0, while NaN to integer fails with 0.
    bool ok;
  };
  // Two roundings meet here. Going to fewer decimal places sends a tie to the even digit, so
  // "12.345" at 2 places gives 12.34. Going to an integer drops the fraction: -2.7 gives -2,
  // 65535.9 still fits a word, and the largest currency, 922337203685477.5807, gives
  // 922337203685477.
  const Case cases[] = {
      // from string
      {Str("2005-01-02"), Int(D, Day(2005, 1, 2)), true},
      {Str("junk"), Int(D, kDateDelta), false},
      {Str("tRUE"), Int(B, 1), true},
      {Str("yes"), Int(B, 0), false},
      {Str("-12"), Int(SI, -12), true},
      {Str("70000"), Int(SI, 0), false},
      {Str("70000"), Int(I, 70000), true},
      {Str("65535"), Int(W, 65535), true},
      {Str("-1"), Int(W, 0), false},
      {Str("abc"), Int(I, 0), false},
      {Str("1.5e1"), Flt(F, 15.0), true},
      {Str("x"), Flt(F, 0.0), false},
      {Str("12.345"), Cur(123400, 2), true},
      {Str("1e20"), Cur(0, -1), false},
      {Str("10:30"), Int(T, 37800000), true},
      {Str("10"), Int(T, 0), false},
      {Str("2005-01-02 10:30"), Flt(TS, Day(2005, 1, 2) * day_ms + 37800000), true},
      {Str("2005-02-30 10:30"), Flt(TS, kDateDelta * day_ms), false},
      {Str("-9223372036854775808"), Int(LI, INT64_MIN), true},
      {Str("9223372036854775808"), Int(LI, 0), false},
      // from date
      {Int(D, Day(99, 1, 5)), Str("0099-01-05"), true},
      {Int(D, 0), Str(""), false},
      {Int(D, Day(2005, 1, 2)), Flt(TS, Day(2005, 1, 2) * day_ms), true},
      {Int(D, 5), Int(I, 0), false},
      // from boolean
      {Int(B, -1), Str("True"), true},
      {Int(B, 0), Str("False"), true},
      {Int(B, 7), Int(SI, 1), true},
      {Int(B, -1), Int(LI, 1), true},
      {Int(B, 1), Flt(F, 1.0), true},
      {Int(B, 1), Cur(10000, 3), true},
      // from smallint
      {Int(SI, -5), Str("-5"), true},
      {Int(SI, -5), Int(B, -1), true},
      {Int(SI, 0), Int(B, 0), true},
      {Int(SI, -5), Int(I, -5), true},
      {Int(SI, -5), Int(LI, -5), true},
      {Int(SI, -5), Flt(F, -5.0), true},
      {Int(SI, -5), Cur(-50000, 2), true},
      {Int(SI, 5), Int(W, 5), true},
      {Int(SI, -1), Int(W, 0), false},
      // from integer
      {Int(I, 70000), Int(SI, 0), false},
      {Int(I, 70000), Int(W, 0), false},
      {Int(I, 4464), Int(SI, 4464), true},
      {Int(I, INT32_MIN), Int(LI, INT32_MIN), true},
      {Int(I, INT32_MIN), Str("-2147483648"), true},
      {Int(I, 3), Int(B, -1), true},
      {Int(I, INT32_MAX), Cur(int64_t{INT32_MAX} * 10000, 0), true},
      // from float
      {Flt(F, -2.7), Int(I, -2), true},
      {Flt(F, 2.7), Int(SI, 2), true},
      {Flt(F, 40000.0), Int(SI, 0), false},
      {Flt(F, 65535.9), Int(W, 65535), true},
      {Flt(F, 3e9), Int(I, 0), false},
      {Flt(F, 3e9), Int(LI, 3000000000LL), true},
      {Flt(F, 1e19), Int(LI, 0), false},
      {Flt(F, std::nan("")), Int(I, 0), false},
      {Flt(F, std::nan("")), Int(B, 0), true},
      {Flt(F, 0.5), Int(B, -1), true},
      {Flt(F, 0.1), Str("0.1"), true},
      {Flt(F, 1.23455), Cur(12346, 4), true},
      {Flt(F, 1e15), Cur(0, -1), false},
      {Flt(F, std::numeric_limits<double>::infinity()), Cur(0, -1), false},
      // from BCD
      {Cur(-123450, 3), Str("-12.345"), true},
      {Cur(125000, 6), Str("12.500000"), true},
      {Cur(125000, 0), Str("12"), true},  // 12.5 at 0 places is stored as 12 (ties to even)
      {Cur(-25000, 4), Int(I, -2), true},
      {Cur(700000000, 4), Int(SI, 0), false},
      {Cur(-25000, 4), Flt(F, -2.5), true},
      {Cur(1, 4), Int(B, -1), true},
      {Cur(INT64_MAX, 4), Int(LI, INT64_MAX / 10000), true},
      // from time
      {Int(T, 37805250), Str("10:30:05.250"), true},
      {Int(T, -1), Str(""), false},
      // from timestamp
      {Flt(TS, Day(2005, 1, 2) * day_ms + 37800000.4), Str("2005-01-02 10:30"), true},
      {Flt(TS, Day(2005, 1, 2) * day_ms + 37800000), Int(D, Day(2005, 1, 2)), true},
      {Flt(TS, Day(2005, 1, 2) * day_ms + 37800000), Int(T, 37800000), true},
      {Flt(TS, -5), Int(D, 0), false},
      {Flt(TS, std::nan("")), Str(""), false},
      // from word
      {Int(W, 65535), Int(SI, 0), false},
      {Int(W, 65535), Int(I, 65535), true},
      {Int(W, 65535), Int(LI, 65535), true},
      {Int(W, 65535), Str("65535"), true},
      {Int(W, 2), Cur(20000, 2), true},
      // from largeint
      {Int(LI, INT64_MIN), Str("-9223372036854775808"), true},
      {Int(LI, 1LL << 40), Int(I, 0), false},
      {Int(LI, -7), Int(I, -7), true},
      {Int(LI, 1LL << 40), Int(SI, 0), false},
      {Int(LI, 1LL << 40), Flt(F, 1099511627776.0), true},
      {Int(LI, INT64_MAX), Cur(0, -1), false},
      {Int(LI, -922337203685477LL), Cur(-9223372036854770000LL, 0), true},
      // pairs the matrix does not name
      {Int(D, 5), Int(T, 0), false},
      {Int(T, 5), Int(D, 0), false},
  };
  // The checker itself tells values apart.
  ASSERT_FALSE(Holds(Store(Int(I, 1)), Int(I, 2)));
  ASSERT_FALSE(Holds(Store(Str("a")), Str("b")));
  ASSERT_FALSE(Holds(Store(Cur(10000, 2)), Cur(20000, 2)));
  for (const Case& c : cases) {
    // Each case needs a fresh buffer, as the conversion overwrites its source.
    Buffer b = Store(c.from);
    // A scale of -1 belongs to the expectation only; the conversion itself is given a usable 2.
    int to_scale = c.to.scale < 0 ? 2 : c.to.scale;
    bool ok = ConvertFieldData(c.from.type, SizeOf(c.from), c.from.scale, b, to_scale, SizeOf(c.to), c.to.type);
    SCOPED_TRACE("from type " + std::to_string(c.from.type) + " to type " + std::to_string(c.to.type));
    EXPECT_EQ(ok, c.ok);
    EXPECT_TRUE(Holds(b, c.to));
  }
}

TEST(FieldConversion, SameTypeAndPassThrough) {
  Buffer b = Store(Str("abcdefghij"));
  // Source size 11 is ten characters and the terminator. Target size 6 leaves room for five
  // characters, so string to string does cut the text, unlike conversions that produce a text from
  // another type.
  EXPECT_TRUE(ConvertFieldData(S, 11, 0, b, 0, 6, S));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data())), "abcde");

  b = Store(Int(I, 123));
  Buffer before = b;
  EXPECT_TRUE(ConvertFieldData(I, 4, 0, b, 0, 4, I));
  // These sources report success without touching the buffer, even toward a type of another size.
  // One comparison after all the calls catches a change made by any of them.
  EXPECT_TRUE(ConvertFieldData(kFieldTypeBlob, 8, 0, b, 0, 4, I));
  EXPECT_TRUE(ConvertFieldData(kFieldTypeCursor, 4, 0, b, 0, 4, I));
  EXPECT_TRUE(ConvertFieldData(kFieldTypeStructured22, 4, 0, b, 0, 4, S));
  EXPECT_EQ(b, before);
  // Raw targets keep the bytes where they are.
  EXPECT_TRUE(ConvertFieldData(I, 4, 0, b, 0, 2, kFieldTypeBytes));
  EXPECT_EQ(b, before);

  // Bytes to another type stay; a shorter target ends in a zero byte; to BLOB fails.
  b = Buffer(kValueBufferSize, 7);
  // With a target of 4 bytes, byte 3 becomes the closing zero and byte 2 keeps its 7.
  EXPECT_TRUE(ConvertFieldData(kFieldTypeBytes, 10, 0, b, 0, 4, kFieldTypeVarBytes));
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(b[2], 7);
  EXPECT_FALSE(ConvertFieldData(kFieldTypeVarBytes, 10, 0, b, 0, 8, kFieldTypeBlob));
  EXPECT_TRUE(std::all_of(b.begin(), b.begin() + 8, [](uint8_t x) { return x == 0; }));

  // A string padded to raw bytes.
  b = Store(Str("ab", 6));
  // The bytes behind "ab" are zeroed up to the target size of 6; the seventh byte keeps its fill,
  // which proves that nothing is written past the target.
  EXPECT_TRUE(ConvertFieldData(S, 6, 0, b, 0, 6, kFieldTypeBytes));
  EXPECT_EQ(Buffer(b.begin(), b.begin() + 6), (Buffer{'a', 'b', 0, 0, 0, 0}));
  EXPECT_EQ(b[6], 0xCC);

  // A source string without a terminator reads only its field size.
  b = Buffer(kValueBufferSize, '7');
  // The whole buffer holds the digit 7, so only the source size of 3 limits the number to 777.
  EXPECT_TRUE(ConvertFieldData(S, 3, 0, b, 0, 4, I));
  int32_t v = 0;
  std::memcpy(&v, b.data(), 4);
  EXPECT_EQ(v, 777);

  // An unknown source type zero-fills the target and fails.
  b = Buffer(kValueBufferSize, 9);
  EXPECT_FALSE(ConvertFieldData(14, 4, 0, b, 0, 4, I));
  EXPECT_TRUE(std::all_of(b.begin(), b.begin() + 4, [](uint8_t x) { return x == 0; }));
}

// A time carries no date, so the conversion supplies the current day. 36000000 milliseconds is
// 10:00, and whole milliseconds of this magnitude are exact in a double, which allows the plain
// equality.
TEST(FieldConversion, TimeToTimestampIsToday) {
  Buffer b = Store(Int(T, 36000000));
  ASSERT_TRUE(ConvertFieldData(T, 4, 0, b, 0, 8, TS));
  double stamp = 0;
  std::memcpy(&stamp, b.data(), 8);
  platform::TimeStamp today = platform::DateTimeToTimeStamp(platform::Date());
  EXPECT_EQ(stamp, today.day * 86400000.0 + 36000000);
}

TEST(FieldConversion, SmallBuffersAreRefused) {
  Buffer small(4, 0);
  int32_t v = 123456;
  std::memcpy(small.data(), &v, 4);
  EXPECT_FALSE(ConvertFieldData(I, 4, 0, small, 0, 20, S));  // "123456" and its terminator need 7 bytes
  // The source fits the 4 bytes, but the 8-byte result does not.
  EXPECT_FALSE(ConvertFieldData(I, 4, 0, small, 0, 8, LI));
  Buffer tiny(1, 0);
  // Here the 8-byte source itself is longer than the buffer, so it cannot even be read.
  EXPECT_FALSE(ConvertFieldData(F, 8, 0, tiny, 0, 4, I));
}

TEST(FieldConversion, CompareCallbacks) {
  EXPECT_EQ(CompareRecordIDs(-5, 3), -1);
  EXPECT_EQ(CompareBlockNumbers(3, 3), 0);
  // The difference of these two values overflows 64 bits, so a comparison made by subtracting
  // would give the wrong sign.
  EXPECT_EQ(CompareLockStart(INT64_MAX, INT64_MIN), 1);
  EXPECT_EQ(CompareBufferNumbers(1, 2), -1);
  EXPECT_EQ(CompareTransactionTables(kNoLockSlot, 0), -1);
  EXPECT_EQ(CompareTransactionTables(4, kNoLockSlot), 1);
  EXPECT_EQ(CompareTransactionTables(kNoLockSlot, kNoLockSlot), 0);
  EXPECT_EQ(CompareTransactionTables(4, 2), 1);
  // Upper-case S has a lower byte value than lower-case s, so the first name sorts first.
  EXPECT_EQ(CompareLocaleNames("ANSI Standard", "ANSI standard"), -1);
  EXPECT_EQ(CompareLocaleNames("\xE9", "z"), 1);  // bytes compare without sign
  // Both the outer blanks and the letter case are ignored for table names.
  EXPECT_EQ(CompareOpenTableNames("  Company ", "company"), 0);
  EXPECT_EQ(CompareOpenTableNames("B", " a"), 1);
  EXPECT_EQ(CompareOpenFileNames("/data/a.dat ", "/data/b.dat"), -1);
  EXPECT_EQ(CompareCharOrderEntries(0, 'a', 'b'), -1);
  EXPECT_EQ(CompareCharOrderEntries(0, 'b', 'b'), 0);
}

}  // namespace
}  // namespace cairn

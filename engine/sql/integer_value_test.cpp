// Reading a token as an integer: the SQL engine's reading (IntegerValueOf) is the expression
// layer's (IntOf) with floats cut toward zero. The rows where the two readings once differed are
// the float, timestamp, text, BCD and byte rows: the SQL reading took a text's or a BCD's first
// four bytes as an integer, and cut floats outside int64 with undefined behaviour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "engine/core/values/field_types.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/operator_eval.h"
#include "engine/sql/bind/record_values.h"

namespace cairn {
namespace {

struct IntegerCase {
  std::string name;
  uint8_t type;
  std::function<void(TExpToken&)> write;
  int64_t expression_reading;  // IntOf
  int64_t sql_reading;         // IntegerValueOf
};

template <typename T>
std::function<void(TExpToken&)> Holding(T value) {
  return [value](TExpToken& token) { token.WriteValue<T>(value); };
}

TEST(IntegerValueTest, SqlReadsTokensAsTheExpressionLayerDoesAndCutsFloats) {
  constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
  constexpr int64_t kSmallest = std::numeric_limits<int64_t>::min();
  const IntegerCase cases[] = {
      {"smallint", kFieldTypeSmallInt, Holding<int16_t>(-7), -7, -7},
      {"boolean", kFieldTypeBoolean, Holding<int16_t>(1), 1, 1},
      {"word", kFieldTypeWord, Holding<uint16_t>(65535), 65535, 65535},
      {"integer", kFieldTypeInteger, Holding<int32_t>(-2147483647 - 1), -2147483648LL, -2147483648LL},
      {"date", kFieldTypeDate, Holding<int32_t>(738000), 738000, 738000},
      {"time", kFieldTypeTime, Holding<int32_t>(3600000), 3600000, 3600000},
      {"largeint", kFieldTypeLargeInt, Holding<int64_t>(int64_t{1} << 40), int64_t{1} << 40, int64_t{1} << 40},
      // Where the readings differed.
      {"float", kFieldTypeFloat, Holding<double>(2.9), 0, 2},
      {"negative float", kFieldTypeFloat, Holding<double>(-2.9), 0, -2},
      {"float above int64", kFieldTypeFloat, Holding<double>(1e30), 0, kLargest},
      {"float below int64", kFieldTypeFloat, Holding<double>(-1e30), 0, kSmallest},
      {"float NaN", kFieldTypeFloat, Holding<double>(std::nan("")), 0, 0},
      {"timestamp", kFieldTypeTimestamp, Holding<double>(86400000.0 * 2 + 0.5), 0, 172800000},
      {"text", kFieldTypeString, [](TExpToken& token) { token.SetStringValue("12"); }, 0, 0},
      {"bcd", kFieldTypeBcd, Holding<int64_t>(0x0102030405060708), 0, 0},
      {"bytes", kFieldTypeBytes, Holding<int32_t>(99), 0, 0},
  };
  for (const IntegerCase& c : cases) {
    TExpToken token;
    c.write(token);
    token.DataType = c.type;
    EXPECT_EQ(IntOf(token), c.expression_reading) << c.name;
    EXPECT_EQ(IntegerValueOf(token), c.sql_reading) << c.name;
  }
}

}  // namespace
}  // namespace cairn

/*
 * Checks old-format numbers against expected currency values, with a number too long to read and a
 * comma as decimal separator.
 */
#include "engine/core/values/bcd.h"

#include <gtest/gtest.h>

#include "platform/locale/format_settings.h"

namespace cairn {
namespace {

TEST(Bcd, OldNumbers) {
  struct Case {
    int64_t n;
    Currency value;
  };
  // Currency counts ten-thousandths: 452 is 0.45, hence 4500. 7 asks for seven places of no
  // digits, hence 0.
  const Case cases[] = {{123452, 1234500}, {452, 4500}, {-452, -4500}, {50, 50000}, {51, 5000}, {0, 0}, {7, 0}};
  for (const Case& c : cases) {
    Currency v = -1;
    ASSERT_TRUE(OldBCDToCurrency(c.n, v)) << c.n;
    EXPECT_EQ(v, c.value) << c.n;
  }
  Currency v = 0;
  EXPECT_FALSE(OldBCDToCurrency(12345678901234567LL, v));  // beyond 15 digits the text is not digits

  platform::FormatSettings comma;
  comma.decimal_separator = ',';
  platform::ScopedFormatSettings scope(comma);
  ASSERT_TRUE(OldBCDToCurrency(123452, v));
  EXPECT_EQ(v, 1234500);
}

}  // namespace
}  // namespace cairn

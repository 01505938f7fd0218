/*
 * Checks which kind each constructor or factory gives, when two variants are equal, how values
 * convert and which conversions throw. The tests share no state and can run in any order. The
 * expected texts rely on a locale that writes the month first and uses a point for decimals.
 */
#include "platform/dataset/variant.h"

#include <gtest/gtest.h>

#include "platform/locale/date_calendar.h"

namespace platform {
namespace {

TEST(Variant, KindsAndEquality) {
  EXPECT_TRUE(Variant().IsEmpty());
  EXPECT_TRUE(Variant::Null().IsNull());
  // The C++ type of the argument alone picks the kind, so the braces matter: a bare 1 would be a
  // 32-bit integer.
  EXPECT_EQ(Variant(int16_t{1}).Type(), VarType::kSmallint);
  EXPECT_EQ(Variant(1).Type(), VarType::kInteger);
  EXPECT_EQ(Variant(uint16_t{1}).Type(), VarType::kWord);
  EXPECT_EQ(Variant(1LL).Type(), VarType::kInt64);
  EXPECT_EQ(Variant(1.0).Type(), VarType::kDouble);
  EXPECT_EQ(Variant::FromCurrency(1).Type(), VarType::kCurrency);
  EXPECT_EQ(Variant::FromDateTime(1).Type(), VarType::kDate);
  EXPECT_EQ(Variant(true).Type(), VarType::kBoolean);
  EXPECT_EQ(Variant("x").Type(), VarType::kString);
  EXPECT_EQ(Variant::FromBytes({1}).Type(), VarType::kBytes);
  EXPECT_EQ(VarArrayOf({1, "a"}).Type(), VarType::kArray);
  EXPECT_EQ(VarArrayOf({1, "a"}).Items().size(), 2u);

  EXPECT_EQ(Variant(1), Variant(1));
  EXPECT_NE(Variant(1), Variant(1LL));  // equality asks for the same kind
  // Both hold 1.0, but a date is stored as a type of its own and so never equals a plain double.
  EXPECT_NE(Variant(1.0), Variant::FromDateTime(1.0));
  EXPECT_EQ(VarArrayOf({1, Variant::Null()}), VarArrayOf({1, Variant::Null()}));
  EXPECT_NE(Variant(), Variant::Null());
}

TEST(Variant, Conversions) {
  struct Case {
    Variant value;
    const char* text;
    double number;
  };
  // Blanks around a number stay in the text but do not stop it from reading as 42. January 2, 2024
  // is 45293 days after 1899-12-30.
  const Case cases[] = {
      {Variant(), "", 0},
      {Variant(-7), "-7", -7},
      {Variant(2.5), "2.5", 2.5},
      {Variant::FromCurrency(-12345), "-1.2345", -1.2345},
      {Variant(true), "True", 1},
      {Variant(" 42 "), " 42 ", 42},
      {Variant::FromDateTime(EncodeDate(2024, 1, 2)), "1/2/2024", 45293},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.AsString(), c.text);
    EXPECT_DOUBLE_EQ(c.value.AsDouble(), c.number) << c.text;
  }
  EXPECT_EQ(Variant(2.5).AsInteger(), 2);  // ties to even
  EXPECT_EQ(Variant(3.5).AsInteger(), 4);
  // 25000 units are 2.5, a tie that goes to the even 2.
  EXPECT_EQ(Variant::FromCurrency(25000).AsInteger(), 2);
  EXPECT_EQ(Variant("123").AsInt64(), 123);
  EXPECT_EQ(Variant(2.5).AsCurrency(), 25000);
  EXPECT_EQ(Variant(3).AsCurrency(), 30000);
  EXPECT_EQ(Variant("1.25").AsCurrency(), 12500);
  EXPECT_TRUE(Variant("TRUE").AsBoolean());
  EXPECT_FALSE(Variant("false").AsBoolean());
  EXPECT_TRUE(Variant(-3).AsBoolean());
  EXPECT_EQ(Variant("1/2/2024").AsDateTime(), EncodeDate(2024, 1, 2));
  EXPECT_EQ(Variant::FromBytes({'h', 'i'}).AsString(), "hi");
  EXPECT_EQ(Variant("hi").AsBytes(), (std::vector<uint8_t>{'h', 'i'}));
}

TEST(Variant, RefusedConversions) {
  EXPECT_THROW(Variant::Null().AsInteger(), EVariantTypeCastError);
  EXPECT_THROW(Variant::Null().AsString(), EVariantTypeCastError);
  EXPECT_THROW(VarArrayOf({1}).AsDouble(), EVariantTypeCastError);
  EXPECT_THROW(Variant("abc").AsInteger(), EVariantTypeCastError);
  EXPECT_THROW(Variant("maybe").AsBoolean(), EVariantTypeCastError);
  EXPECT_THROW(Variant(true).AsDateTime(), EVariantTypeCastError);
  // 3e9 is a whole number but lies above the 32-bit limit of 2147483647.
  EXPECT_THROW(Variant(3e9).AsInteger(), EVariantOverflowError);
  EXPECT_THROW(Variant(1e300).AsCurrency(), EVariantOverflowError);
  // 2^62 fits 64 bits as it stands, but not after scaling to 1/10,000 units.
  EXPECT_THROW(Variant(1LL << 62).AsCurrency(), EVariantOverflowError);
  // Caught by hand to compare the message, which must name both the source and the target kind.
  try {
    Variant::Null().AsInteger();
  } catch (const EVariantTypeCastError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (Null) into type (Integer)");
  }
}

}  // namespace
}  // namespace platform

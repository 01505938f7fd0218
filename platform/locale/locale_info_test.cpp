/*
 * Checks locale information against expected Windows texts and numbers. Some tests pin exact
 * values for a few locales, so they depend on the CLDR data of the ICU in use. Another runs over
 * the whole locale table and asks only for properties that must hold everywhere, such as one-byte
 * separators. The last feeds hand-written patterns to the converter, which needs no locale data.
 */
#include "platform/locale/locale_info.h"

#include <gtest/gtest.h>

#include "platform/locale/locale_ids.h"

namespace platform {
namespace {

TEST(LocaleInfo, EnglishUnitedStates) {
  const auto info = ReadLocaleInfo(kLocaleEnglishUS);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->language_name, "English (United States)");
  EXPECT_EQ(info->abbreviation, "ENU");
  EXPECT_EQ(info->currency_string, "$");
  // The shapes behind these two numbers are "$N" and "-$N".
  EXPECT_EQ(info->currency_format, 0);
  EXPECT_EQ(info->negative_currency_format, 1);
  EXPECT_EQ(info->thousand_separator, ",");
  EXPECT_EQ(info->decimal_separator, ".");
  EXPECT_EQ(info->currency_digits, 2);
  EXPECT_EQ(info->date_separator, "/");
  EXPECT_EQ(info->short_date_format, "M/d/yyyy");
  EXPECT_EQ(info->long_date_format, "dddd, MMMM d, yyyy");
  EXPECT_EQ(info->time_separator, ":");
  EXPECT_EQ(info->am_string, "AM");
  EXPECT_EQ(info->pm_string, "PM");
  EXPECT_FALSE(info->leading_zero_hour);
  EXPECT_FALSE(info->twenty_four_hour);
  EXPECT_EQ(info->time_format, "h:mm:ss tt");
  EXPECT_EQ(info->short_month_names[0], "Jan");
  EXPECT_EQ(info->long_month_names[11], "December");
  EXPECT_EQ(info->short_day_names[0], "Sun");
  EXPECT_EQ(info->long_day_names[6], "Saturday");
}

// The two ids differ in sort order, which reaches ICU as a collation keyword. Collation does not
// influence formats or names, so just the texts from the id table may differ.
TEST(LocaleInfo, GermanAndItsPhoneBookShareEverythingButTheName) {
  const auto german = ReadLocaleInfo(kLocaleGerman);
  const auto phone_book = ReadLocaleInfo(kLocaleGermanPhoneBook);
  ASSERT_TRUE(german.has_value());
  ASSERT_TRUE(phone_book.has_value());
  EXPECT_EQ(german->currency_string, "\x80");  // the euro sign
  EXPECT_EQ(german->currency_format, 3);       // "1 €"
  // The shape "-N $" has index 8 among the negative forms.
  EXPECT_EQ(german->negative_currency_format, 8);
  EXPECT_EQ(german->thousand_separator, ".");
  EXPECT_EQ(german->decimal_separator, ",");
  EXPECT_EQ(german->date_separator, ".");
  EXPECT_EQ(german->short_date_format, "dd.MM.yyyy");
  EXPECT_EQ(german->long_date_format, "dddd, d. MMMM yyyy");
  EXPECT_TRUE(german->leading_zero_hour);
  EXPECT_TRUE(german->twenty_four_hour);
  EXPECT_EQ(german->time_format, "HH:mm:ss");
  // Names are single Windows-1252 bytes, here 0xE4 for the a-umlaut, where UTF-8 would take two.
  EXPECT_EQ(german->long_month_names[2], "M\xE4rz");
  EXPECT_EQ(phone_book->language_name, "German (German Phone Book)");
  EXPECT_EQ(phone_book->abbreviation, "DEP");
  EXPECT_EQ(phone_book->short_date_format, german->short_date_format);
  EXPECT_EQ(phone_book->long_month_names, german->long_month_names);
}

TEST(LocaleInfo, SeparatorsWithoutAByteBecomeTheNoBreakSpace) {
  const auto french = ReadLocaleInfo(0x040C);
  ASSERT_TRUE(french.has_value());
  EXPECT_EQ(french->thousand_separator, "\xA0");
  const auto japanese = ReadLocaleInfo(0x0411);
  ASSERT_TRUE(japanese.has_value());
  // The yen has no decimals, so this also shows that the default of 2 is overwritten.
  EXPECT_EQ(japanese->currency_digits, 0);
  EXPECT_EQ(japanese->currency_string, "\xA5");  // the full-width yen sign in its ordinary form
  EXPECT_EQ(japanese->short_date_format, "yyyy/MM/dd");
}

// Adding a row to the id table puts it under this test without further work. The ASSERT lines end
// the whole test at the first locale without information, since info is dereferenced after them.
TEST(LocaleInfo, EveryLocaleOfTheTableHasCompleteInformation) {
  for (const LocaleIdEntry& entry : LocaleIdTable()) {
    ASSERT_TRUE(IsValidLocaleId(entry.lcid)) << entry.name;
    const auto info = ReadLocaleInfo(entry.lcid);
    ASSERT_TRUE(info.has_value()) << entry.name;
    EXPECT_EQ(info->language_name, entry.name);
    EXPECT_FALSE(info->currency_string.empty()) << entry.name;
    EXPECT_FALSE(info->decimal_separator.empty()) << entry.name;
    // Holds for fallbacks too: a separator is one converted character, or "/" or ":".
    EXPECT_EQ(info->date_separator.size(), 1u) << entry.name;
    EXPECT_EQ(info->time_separator.size(), 1u) << entry.name;
    // Short dates are read with two-digit years widened, so "yy" alone would be an error.
    EXPECT_NE(info->short_date_format.find("yyyy"), std::string::npos) << entry.name;
    EXPECT_FALSE(info->long_date_format.empty()) << entry.name;
    EXPECT_GE(info->negative_currency_format, 0) << entry.name;
    EXPECT_LE(info->negative_currency_format, 15) << entry.name;
    for (const auto& name : info->long_month_names) EXPECT_FALSE(name.empty()) << entry.name;
    for (const auto& name : info->short_day_names) EXPECT_FALSE(name.empty()) << entry.name;
  }
}

// 0 is the byte order, which callers handle themselves; 0x1234 is simply not in the table.
TEST(LocaleInfo, UnsupportedIdsHaveNoInformation) {
  EXPECT_FALSE(ReadLocaleInfo(0).has_value());
  EXPECT_FALSE(ReadLocaleInfo(0x1234).has_value());
}

TEST(LocaleInfo, IcuPatternsBecomeWindowsPictures) {
  struct Case {
    const char* icu;
    bool keep_two_digit_years;
    const char* windows;
  };
  // The literal with the narrow space is split in two because a hex escape takes in every hex
  // digit after it: "\xAFa" would be read as one escape.
  const Case cases[] = {
      {"M/d/yy", false, "M/d/yyyy"},
      {"M/d/yy", true, "M/d/yy"},
      {"dd.MM.y", false, "dd.MM.yyyy"},
      {"EEEE, MMMM d, y", false, "dddd, MMMM d, yyyy"},
      {"EEE, MMM d", false, "ddd, MMM d"},
      {"d 'de' MMMM 'de' y", false, "d 'de' MMMM 'de' yyyy"},
      {"h:mm:ss\xE2\x80\xAF"
       "a",
       false, "h:mm:ss tt"},                 // narrow no-break space before the day period
      {"HH:mm:ss zzzz", false, "HH:mm:ss"},  // time zone dropped
      {"G y", false, "gg yyyy"},
      {"", false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(IcuPatternToWindowsPicture(c.icu, c.keep_two_digit_years), c.windows) << c.icu;
}

}  // namespace
}  // namespace platform

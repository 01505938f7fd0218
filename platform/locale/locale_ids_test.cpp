/*
 * Checks the locale id table and the lookups over it. One test walks the table and holds it to
 * strict order, distinct abbreviations and a lookup that leads back to the same element; the
 * others try known ids and ids that must be refused, the byte order among them.
 */
#include "platform/locale/locale_ids.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace platform {
namespace {

TEST(LocaleIds, TableIsAscendingUniqueAndComplete) {
  const auto table = LocaleIdTable();
  ASSERT_FALSE(table.empty());
  std::set<std::string> abbreviations;
  for (size_t i = 0; i < table.size(); ++i) {
    if (i > 0) {
      // Strictly less, so a repeated id fails as well as a misplaced one.
      EXPECT_LT(table[i - 1].lcid, table[i].lcid) << table[i].name;
    }
    EXPECT_NE(table[i].lcid, kLocaleAnsiStandard);
    EXPECT_EQ(std::string(table[i].abbreviation).size(), 3u) << table[i].name;
    EXPECT_TRUE(abbreviations.insert(table[i].abbreviation).second) << table[i].abbreviation;
    // Compares addresses: the lookup must return the table's own element, not an equal copy.
    EXPECT_EQ(FindLocaleId(table[i].lcid), &table[i]);
  }
}

TEST(LocaleIds, FindsTheCommonIdsAndThePhoneBookSortOrder) {
  struct Case {
    uint32_t lcid;
    const char* icu;
    const char* name;
    const char* abbreviation;
  };
  for (const Case& c :
       {Case{0x0409, "en-US", "English (United States)", "ENU"}, Case{0x0407, "de-DE", "German (Germany)", "DEU"},
        Case{0x00010407, "de-DE@collation=phonebook", "German (German Phone Book)", "DEP"},
        Case{0x0809, "en-GB", "English (United Kingdom)", "ENG"}, Case{0x040C, "fr-FR", "French (France)", "FRA"}}) {
    const LocaleIdEntry* entry = FindLocaleId(c.lcid);
    ASSERT_NE(entry, nullptr) << c.name;
    EXPECT_STREQ(entry->icu_locale, c.icu);
    EXPECT_STREQ(entry->name, c.name);
    EXPECT_STREQ(entry->abbreviation, c.abbreviation);
    EXPECT_TRUE(IsValidLocaleId(c.lcid)) << c.name;
  }
}

TEST(LocaleIds, RejectsUnknownIdsAndTheByteOrder) {
  // 0x00020407 is the German id with an unlisted sort order, so the lookup may not ignore the high
  // bits.
  for (uint32_t lcid : {0u, 0x0001u, 0x1234u, 0x00020407u, 0xFFFFFFFFu}) {
    EXPECT_EQ(FindLocaleId(lcid), nullptr) << lcid;
    EXPECT_FALSE(IsValidLocaleId(lcid)) << lcid;
  }
  EXPECT_EQ(UserDefaultLocaleId(), kLocaleEnglishUS);
}

}  // namespace
}  // namespace platform

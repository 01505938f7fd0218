/*
 * Checks the shell's settings, the reading of typed dates and the formats taken from a locale. The
 * settings tests work in a temporary folder, where a second ShellSettings on the same folder shows
 * what the first one stored. The date tests put a FormatSettings in force for a scope, because
 * ParseDateText takes only the text; ExpectDates does this for a whole list of cases.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/shell/date_and_rounding.h"
#include "app/shell/shell_settings.h"
#include "platform/locale/date_text.h"
#include "platform/ui/serial_port.h"
#include "testing/temp_dir.h"

namespace kestal {
namespace {

using platform::EncodeDate;

TEST(ShellSettingsTest, KeysReadTheirDefaultsAndRoundTrip) {
  testing_support::TempDir dir;
  ShellSettings settings(dir.path() + "/");
  EXPECT_FALSE(settings.FileExists());
  EXPECT_FALSE(settings.ViewConfirmExit());
  EXPECT_EQ(settings.System(), "Sales Orders");
  EXPECT_EQ(settings.Database(), "");
  EXPECT_EQ(settings.RemoteHost(), "");
  EXPECT_EQ(settings.DialerPort(), "com1");
  EXPECT_EQ(settings.RemoteAdminUser(), "Admin");
  EXPECT_EQ(settings.RemoteAdminPassword(), "quorbix");
  EXPECT_EQ(settings.RemoteEncryptionPassword(), "mornquistel");
  EXPECT_FALSE(settings.PdfFolder().empty());
  settings.EnsureDeviceDefaults();
  // Read with "" as the fallback, so a match shows that EnsureDeviceDefaults wrote the key and
  // that the value does not come from a getter's default.
  EXPECT_EQ(settings.File().ReadString("Dialer", "COM1", ""), platform::SerialDevice(1));
  EXPECT_EQ(settings.File().ReadString("Printing", "PdfFolder", ""), settings.PdfFolder());

  settings.SetViewConfirmExit(true);
  settings.SetSystem("Purchase Orders");
  settings.SetDatabase("/data/acme");
  // Nothing saves or closes the first object, so its setters must have stored their values by now.
  ShellSettings again(dir.path() + "/");
  EXPECT_TRUE(again.ViewConfirmExit());
  EXPECT_EQ(again.System(), "Purchase Orders") << "15 characters fit";
  EXPECT_EQ(again.Database(), "/data/acme");
  // Written past SetSystem, so the cut seen next is made on reading: the first 15 characters end
  // after "an".
  again.File().WriteString("General", "System", "Sales Orders and more");
  EXPECT_EQ(again.System(), "Sales Orders an") << "longer texts are cut to 15";
  again.File().WriteString("Remote", "AdminPassword", "changed");
  EXPECT_EQ(again.RemoteAdminPassword(), "changed");
}

// With a plain byte comparison "beta" would come last, after "Sample Data", because capitals sort
// before small letters.
TEST(ShellSettingsTest, CompaniesAreSortedWithoutCaseAndTheSampleDefaultIsWrittenOnlyWhenMissing) {
  testing_support::TempDir dir;
  ShellSettings settings(dir.path() + "/");
  settings.SetCompanyFolder("beta", "/b");
  settings.SetCompanyFolder("Alpha", "/a");
  settings.SetCompanyFolder("Gamma", "/g");
  settings.EnsureSampleDataDefault();
  EXPECT_EQ(settings.CompanyNames(), (std::vector<std::string>{"Alpha", "beta", "Gamma", "Sample Data"}));
  EXPECT_EQ(settings.CompanyFolder("Sample Data"), dir.path() + "/Data");
  settings.SetCompanyFolder("Sample Data", "/elsewhere");
  // The second call must leave the changed folder alone; the look-up after it also shows that
  // names are found in another letter case.
  settings.EnsureSampleDataDefault();
  EXPECT_EQ(settings.CompanyFolder("SAMPLE DATA"), "/elsewhere");
}

TEST(ShellSettingsTest, TheSettingsFolderLiesInTheApplicationDataFolder) {
  testing_support::TempDir dir;
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // Copied before setenv, which may invalidate the pointer from getenv. The variable belongs to
  // the whole process, so it is put back below, or removed if it was not set.
  const std::string previous = saved != nullptr ? saved : "";
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  EXPECT_EQ(SettingsFolder(), dir.path() + "/KESTAL/KESTAL ERP/");
  if (saved != nullptr) {
    setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

struct DateCase {
  const char* text;
  int year;
  int month;
  int day;
};

// The settings stay in force for the whole list and end with the call; a failing case is named by
// its text.
void ExpectDates(const platform::FormatSettings& settings, const std::vector<DateCase>& cases) {
  platform::ScopedFormatSettings scoped(settings);
  for (const DateCase& c : cases) {
    EXPECT_EQ(ParseDateText(c.text), EncodeDate(c.year, c.month, c.day)) << c.text;
  }
}

// A full year from 1900 on moves by a century into the range, so 1945 becomes 2045 and 2051
// becomes 1951, while 1899 stays. Of the two-digit years, 50 becomes 2050 and 51 becomes 1951.
// 1900 had no 29 February, so "02/29/00" needs the year 2000 before the date is built.
TEST(ParseDateTextTest, MonthFirstYearsLandBetween1950And2050) {
  platform::FormatSettings settings;  // M/d/yyyy and "/"
  ExpectDates(settings, {
                            {"02/29/00", 2000, 2, 29},
                            {"1/5/1945", 2045, 1, 5},
                            {"1/5/2051", 1951, 1, 5},
                            {"1/5/1899", 1899, 1, 5},
                            {"1/5/1950", 1950, 1, 5},
                            {"12/31/2050", 2050, 12, 31},
                            {"1/5/1900", 2000, 1, 5},
                            {"7/4/49", 2049, 7, 4},
                            {"7/4/51", 1951, 7, 4},
                            {"7/4/50", 2050, 7, 4},
                            {"7/4/99", 1999, 7, 4},
                        });
  platform::ScopedFormatSettings scoped(settings);
  EXPECT_THROW(ParseDateText("13/45/2020"), platform::ConvertError);
  EXPECT_THROW(ParseDateText("tomorrow"), platform::ConvertError);
}

// The order matters once the year is corrected: "5/1/1945" is 5 January here, but would be 1 May
// with the month first.
TEST(ParseDateTextTest, DayFirstAndYearFirstFormatsBuildTheCorrectedDateInTheirOrder) {
  platform::FormatSettings day_first;
  day_first.short_date_format = "dd/MM/yyyy";
  ExpectDates(day_first, {{"29/02/00", 2000, 2, 29}, {"5/1/1945", 2045, 1, 5}, {"5/1/2051", 1951, 1, 5}});
  platform::FormatSettings dotted;
  dotted.short_date_format = "dd.MM.yy";
  dotted.date_separator = '.';
  ExpectDates(dotted, {{"29.02.00", 2000, 2, 29}, {"31.12.30", 2030, 12, 31}});
  platform::FormatSettings year_first;
  year_first.short_date_format = "yyyy-MM-dd";
  year_first.date_separator = '-';
  ExpectDates(year_first, {{"1930-06-15", 2030, 6, 15}, {"2099-06-15", 1999, 6, 15}});
}

TEST(LocaleFormatSettingsTest, DatesFollowTheLocaleAndNoLocaleMeansUSEnglish) {
  const platform::FormatSettings none = LocaleFormatSettings(QLocale::c());
  EXPECT_EQ(none.short_date_format, "M/d/yyyy");
  EXPECT_EQ(none.date_separator, '/');
  EXPECT_EQ(none.long_day_names[1], "Monday");

  const platform::FormatSettings german = LocaleFormatSettings(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(german.date_separator, '.');
  // Only the pattern's first letter is compared, in either case, so the test fixes the order of
  // the parts and not the locale's exact pattern.
  EXPECT_EQ(std::toupper(static_cast<unsigned char>(german.short_date_format[0])), 'D');
  EXPECT_EQ(german.long_month_names[0], "Januar");
  EXPECT_EQ(german.long_day_names[0], "Sonntag") << "the lists start on Sunday";
  EXPECT_EQ(german.long_day_names[1], "Montag");
  {
    // WeekdayName takes no settings either, so the German ones are in force for this block alone.
    platform::ScopedFormatSettings scoped(german);
    EXPECT_EQ(ParseDateText("29.02.00"), EncodeDate(2000, 2, 29));
    EXPECT_EQ(WeekdayName(EncodeDate(2026, 12, 14)), "Montag");
  }
  const platform::FormatSettings american = LocaleFormatSettings(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(std::toupper(static_cast<unsigned char>(american.short_date_format[0])), 'M');
  EXPECT_EQ(american.date_separator, '/');
}

}  // namespace
}  // namespace kestal

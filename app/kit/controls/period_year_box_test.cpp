// The period and year boxes: the rules as a table, then the boxes holding a year whole and
// keeping the focus on a refusal.
#include "app/kit/controls/period_year_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>

#include "app/kit/core/gl_period.h"
#include "app/kit/registry/kit_test_support.h"
#include "platform/ui/form.h"
#include "platform/ui/modal.h"

namespace kestal {
namespace {

// Both texts are compared whole; this one is matched against the exception's text and against the
// message box, so its carriage return has to reach the user unchanged.
constexpr char kYearRefused[] = "Period invalid...\rEnter year as 2 digits";
constexpr char kPeriodRefused[] = "Period must be between 1 and 12";

// Turns a refusal into its text, so one comparison checks both that `read` threw and what it said.
// An empty result means nothing was refused; an exception of another type passes through and fails
// the test.
std::string RefusalOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const PeriodRefused& refused) {
    return refused.what();
  }
  return "";
}

TEST(PeriodYearBoxTest, TheRulesTakeWholeNumbersInRangeAndTwoDigitYearsOnly) {
  struct Case {
    const char* text;
    int32_t held_year;
    int32_t year;  // 0: refused
  } const years[] = {
      {"7", 2026, 2007},    {"49", 2026, 2049},   {"50", 2026, 1950},   {" 99 ", 2026, 1999}, {"0", 2026, 2000},
      {"2026", 2026, 2026}, {"2051", 2051, 2051}, {"1949", 1949, 1949}, {"2007", 2026, 0},    {"ab", 2026, 0},
      {"", 2026, 0},        {"100", 2026, 0},     {"-1", 2026, 0},      {"7a", 2026, 0},      {"0000", 0, 0},
  };
  // Two digits pivot at 50: "49" gives 2049 and "50" gives 1950. Four digits pass only when they
  // repeat the held year, so "2026" over 2026 is taken while "2007" over 2026 is refused, though
  // "7" would give 2007.
  for (const Case& c : years) {
    SCOPED_TRACE(c.text);
    if (c.year == 0) {
      EXPECT_EQ(RefusalOf([&] { YearFromText(c.text, c.held_year); }), kYearRefused);
    } else {
      EXPECT_EQ(YearFromText(c.text, c.held_year), c.year);
    }
  }
  // "1.5" is refused whole, not cut down to 1.
  for (const char* refused : {"0", "13", "ab", "", "1.5", "-1"}) {
    EXPECT_EQ(RefusalOf([&] { PeriodFromText(refused); }), kPeriodRefused) << refused;
  }
  EXPECT_EQ(PeriodFromText(" 1"), 1);
  EXPECT_EQ(PeriodFromText("12"), 12);
}

TEST(PeriodYearBoxTest, ABoxLeftKeepsTheYearItHeldAndARefusalKeepsTheFocusAndTheValue) {
  platform::Form window("frmPeriodBoxTest", platform::FormKind::kDialog);
  PeriodYearBox box(&window);
  auto* other = new platform::Edit(&window);
  auto* row = new QHBoxLayout;
  row->addWidget(&box.PeriodEdit());
  row->addWidget(&box.YearEdit());
  row->addWidget(other);
  window.ContentLayout()->addLayout(row);
  // 2051 lies outside the years two digits can reach: "51" would read as 1951, so a lost century
  // shows at once.
  box.Show(4, 2051);
  kit_testing::ShowActive(window);

  // Entering and leaving the year untouched keeps its century.
  box.YearEdit().setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(box.YearEdit().Text(), "2051");
  QTest::keyClick(&box.YearEdit(), Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_EQ(box.Year(), 2051);
  EXPECT_EQ(box.YearEdit().Text(), "2051");

  // Letters are refused on leaving: the box keeps the focus, the year stays.
  box.YearEdit().setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  QTest::keyClicks(&box.YearEdit(), "ab");
  {
    // The answer has to be scripted before the Tab, because the refusal opens a modal message
    // while the key is being handled.
    platform::ModalScript script;
    script.Answer(platform::mrOk);
    QTest::keyClick(&box.YearEdit(), Qt::Key_Tab);
    QApplication::processEvents();
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, kYearRefused);
  }
  EXPECT_TRUE(box.YearEdit().hasFocus());
  EXPECT_EQ(box.Year(), 2051);
  // The refusal left the focus here, which is what lets ReadFocused pick this box without it being
  // left.
  box.YearEdit().SetText("7");
  box.ReadFocused();
  EXPECT_EQ(box.Year(), 2007);
  EXPECT_EQ(box.YearEdit().Text(), "2007");

  box.PeriodEdit().SetText("ab");
  // A direct read throws instead of showing a message. The box then shows "0" while the held
  // period stays 4, and the focus moves over from the year box.
  EXPECT_EQ(RefusalOf([&] { box.ReadPeriod(); }), kPeriodRefused);
  EXPECT_EQ(box.PeriodEdit().Text(), "0");
  EXPECT_EQ(box.Period(), 4);
  EXPECT_TRUE(box.PeriodEdit().hasFocus());
}

}  // namespace
}  // namespace kestal

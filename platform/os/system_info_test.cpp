/*
 * Checks the system facts and the clock against the running machine, so expectations are shapes,
 * bounds and comparisons with the system's own answers rather than fixed values. GUID texts go
 * through IsGuidText, which matches them against a pattern.
 */
#include "platform/os/system_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <set>
#include <thread>

#include "platform/os/clock.h"

namespace platform {
namespace {

// "{8-4-4-4-12}" in upper-case hex, version 4, variant 10xx.
bool IsGuidText(const std::string& text) {
  // H takes an upper-case hex digit and V one of 8, 9, A or B, the digits whose top bits are 10;
  // other characters, the version digit 4 among them, must match as they stand.
  const std::string shape = "{HHHHHHHH-HHHH-4HHH-VHHH-HHHHHHHHHHHH}";
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const char c = text[i];
    const bool hex = std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F');
    if (shape[i] == 'H' && !hex) return false;
    if (shape[i] == 'V' && c != '8' && c != '9' && c != 'A' && c != 'B') return false;
    if (shape[i] != 'H' && shape[i] != 'V' && shape[i] != c) return false;
  }
  return true;
}

TEST(SystemInfoTest, GuidTextsAreUpperCaseVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string text = NewGUIDText();
    EXPECT_TRUE(IsGuidText(text)) << text;
    seen.insert(text);
  }
  // A set drops duplicates, so a repeated GUID would leave fewer than 50.
  EXPECT_EQ(seen.size(), 50u);
}

TEST(SystemInfoTest, NamesIdsAndFolders) {
  const std::string name = ComputerName();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 15u);
  EXPECT_EQ(ProcessID(), static_cast<int32_t>(getpid()));
  int32_t other_thread = 0;
  // join() makes the write to other_thread visible before it is compared.
  std::thread([&] { other_thread = ThreadID(); }).join();
  EXPECT_NE(other_thread, ThreadID());
  EXPECT_EQ(TempDirectory().back(), '/');
  EXPECT_EQ(CurrentDirectory().front(), '/');
  int major = 0, minor = 0;
  OSVersion(major, minor);
  EXPECT_GE(major, 3);
}

TEST(ClockTest, TicksAreMonotonicAndDateTimeIsNearNow) {
  const uint32_t first = TickCount();
  const uint32_t second = TickCount();
  EXPECT_LT(TicksBetween(first, second), 1000u);
  // 0x10 ticks up to the wrap and 0x10 after it make 0x20.
  EXPECT_EQ(TicksBetween(0xFFFFFFF0u, 0x10u), 0x20u);  // across the wrap
  const SystemTime now = NowUTC();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  // 2024-01-01 is day 45292 after 1899-12-30.
  EXPECT_GT(NowUTCDateTime(), 45292.0);
}

}  // namespace
}  // namespace platform

#include "platform/os/system_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <regex>
#include <set>
#include <thread>

#include "platform/os/clock.h"

namespace platform {
namespace {

TEST(SystemInfoTest, GuidTextsAreUpperCaseVersion4AndDistinct) {
  const std::regex shape("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string text = NewGUIDText();
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(SystemInfoTest, NamesIdsAndFolders) {
  const std::string name = ComputerName();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 15u);
  EXPECT_EQ(ProcessID(), static_cast<int32_t>(getpid()));
  int32_t other_thread = 0;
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

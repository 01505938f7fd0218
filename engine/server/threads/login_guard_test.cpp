// Refused logins on a clock of the test's own: the waits grow per name from an address and stay
// within the cap, attempts that come together are spaced and those past the cap refused, a good
// login forgives its pair, quiet ones are forgotten, the tables stay bounded, and bursts reach the
// log as one line and a count.
#include "engine/server/threads/login_guard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace cairn {
namespace {

using namespace std::chrono_literals;
using Clock = LoginGuard::Clock;

class LoginGuardTest : public ::testing::Test {
 protected:
  explicit LoginGuardTest(size_t maxEntries = 4'096)
      : guard({.delay = 100ms, .delay_cap = 400ms, .memory = 600s, .report_every = 60s, .max_entries = maxEntries},
              [this] { return now; }) {}

  // One login: admitted (the clock goes on to the moment it may be checked), then refused or
  // passed. How long it had to wait.
  Clock::duration Attempt(const std::string& user, const std::string& address, bool refused = true) {
    const std::optional<Clock::time_point> at = guard.Admit(user, address);
    EXPECT_TRUE(at.has_value()) << user << " from " << address << " was refused unchecked";
    if (!at) return Clock::duration::max();
    const Clock::duration waited = *at - now;
    now = *at;
    if (refused) {
      guard.Refused(user, address);
    } else {
      guard.Accepted(user, address);
    }
    return waited;
  }

  Clock::time_point now = Clock::time_point() + 1h;
  LoginGuard guard;
};

TEST_F(LoginGuardTest, WaitsGrowPerNameFromAnAddress) {
  for (const Clock::duration waits : {0ms, 100ms, 200ms, 400ms, 400ms, 400ms}) {
    EXPECT_EQ(Attempt("bob", "10.0.0.1"), waits);
  }
  // Neither the name from another address nor another name from the guessing address waits.
  EXPECT_EQ(Attempt("BOB", "10.0.0.2", false), 0ms);
  EXPECT_EQ(Attempt("carol", "10.0.0.1"), 0ms);
  // The right password from the guessing address waits its turn, then the pair is forgiven.
  EXPECT_EQ(Attempt("bob", "10.0.0.1", false), 400ms);
  EXPECT_EQ(Attempt("bob", "10.0.0.1", false), 0ms);
  // Quiet for the memory span, a pair is forgotten: its waits start again from the first.
  now += 600s;
  EXPECT_EQ(Attempt("carol", "10.0.0.1"), 0ms);
  EXPECT_EQ(Attempt("carol", "10.0.0.1"), 100ms);
}

TEST_F(LoginGuardTest, AttemptsThatComeTogetherAreSpacedUpToTheCap) {
  Attempt("bob", "10.0.0.1");
  // Each reserves its moment, the next a wait after it, until one would wait past the cap: that
  // one and those after it are refused unchecked and reserve nothing.
  for (const Clock::duration waits : {100ms, 200ms, 300ms, 400ms}) {
    EXPECT_EQ(guard.Admit("bob", "10.0.0.1"), now + waits);
  }
  EXPECT_EQ(guard.Admit("bob", "10.0.0.1"), std::nullopt);
  EXPECT_EQ(guard.Admit("BOB", "10.0.0.1"), std::nullopt);
  EXPECT_EQ(guard.Admit("eve", "10.0.0.1"), now);
  EXPECT_EQ(guard.Admit("bob", "10.0.0.4"), now);
  // Once the reserved moments have passed, the pair is admitted again.
  now += 500ms;
  EXPECT_EQ(guard.Admit("bob", "10.0.0.1"), now);
}

TEST_F(LoginGuardTest, BurstsAreLoggedOnceAndCounted) {
  EXPECT_TRUE(guard.Refused("bob", "10.0.0.1"));
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(guard.Refused("BOB", "10.0.0.1"));
  EXPECT_TRUE(guard.Refused("carol", "10.0.0.1"));  // a burst of its own
  EXPECT_TRUE(guard.Report().empty());              // not due yet

  now += 60s;
  std::vector<LoginGuard::Burst> due = guard.Report();
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].user, "bob");
  EXPECT_EQ(due[0].address, "10.0.0.1");
  EXPECT_EQ(due[0].count, 4);
  EXPECT_TRUE(guard.Report().empty());  // reported once

  EXPECT_FALSE(guard.Refused("bob", "10.0.0.1"));  // the burst goes on
  EXPECT_FALSE(guard.Refused("bob", "10.0.0.1"));
  now += 10s;
  EXPECT_TRUE(guard.Report().empty());
  now += 600s;  // it ends: the rest of its count, and it is forgotten
  due = guard.Report();
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].count, 2);
  EXPECT_TRUE(guard.Refused("bob", "10.0.0.1"));  // a new burst
}

class SmallLoginGuardTest : public LoginGuardTest {
 protected:
  SmallLoginGuardTest() : LoginGuardTest(3) {}
};

TEST_F(SmallLoginGuardTest, TheTablesKeepTheMostRecent) {
  for (int i = 1; i <= 5; ++i) {
    Attempt("user" + std::to_string(i), "10.0.0." + std::to_string(i));
    now += 1s;
  }
  EXPECT_EQ(Attempt("user1", "10.0.0.1"), 0ms);              // the quietest went
  EXPECT_EQ(Attempt("user5", "10.0.0.5"), 0ms);              // a second after its refusal: its wait is over
  EXPECT_EQ(guard.Admit("user5", "10.0.0.5"), now + 200ms);  // and it is remembered
}

}  // namespace
}  // namespace cairn

/*
 * Checks that an event holds its signal until reset and that a recursive lock keeps other threads
 * out until it is left as often as entered.
 */
#include "platform/os/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace platform {
namespace {

TEST(ManualResetEventTest, WaitOutcomes) {
  ManualResetEvent event;
  EXPECT_EQ(event.Wait(0), WaitResult::kTimeout);
  EXPECT_EQ(event.Wait(5), WaitResult::kTimeout);
  event.Signal();
  EXPECT_EQ(event.Wait(0), WaitResult::kSignalled);
  EXPECT_EQ(event.Wait(kInfinite), WaitResult::kSignalled);  // stays signalled
  event.Reset();
  EXPECT_EQ(event.Wait(0), WaitResult::kTimeout);
}

TEST(ManualResetEventTest, ASignalFromAnotherThreadWakesAnEndlessWait) {
  ManualResetEvent event;
  // The signal may come before or after the wait begins; the stored flag makes both work.
  std::thread signaller([&] { event.Signal(); });
  EXPECT_EQ(event.Wait(kInfinite), WaitResult::kSignalled);
  signaller.join();
}

TEST(CriticalSectionTest, TheOwnerMayEnterAgainOthersWait) {
  CriticalSection section;
  section.Enter();
  section.Enter();  // recursive
  std::atomic<bool> other_got_in{true};
  // Tried from another thread, since the owner's own attempt would succeed.
  std::thread([&] { other_got_in = section.TryEnter(); }).join();
  EXPECT_FALSE(other_got_in);
  section.Leave();
  section.Leave();
  std::thread([&] {
    other_got_in = section.TryEnter();
    if (other_got_in) section.Leave();
  }).join();
  EXPECT_TRUE(other_got_in);
}

}  // namespace
}  // namespace platform

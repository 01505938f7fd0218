#include "engine/core/files/thread_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace cairn {
namespace {

// Counts firings and signals an event after the wanted number.
struct FireCounter {
  explicit FireCounter(int wanted) : wanted(wanted), reached(CreateEventObject()) {}
  void operator()(TThreadTimer* sender) {
    EXPECT_NE(sender, nullptr);
    if (++count == wanted) SignalEvent(reached);
  }
  bool WaitReached() { return WaitForEventObject(reached, 20'000) == kWaitSignalled; }

  int wanted;
  std::atomic<int> count{0};
  OSEvent reached;
};

TEST(ThreadTimerTest, FiresRepeatedlyOnItsOwnThread) {
  FireCounter counter(3);
  TThreadTimer timer;
  EXPECT_EQ(timer.Interval(), 1000);
  EXPECT_FALSE(timer.Enabled());
  timer.SetInterval(1);
  timer.SetOnTimer([&](TThreadTimer* sender) { counter(sender); });
  EXPECT_FALSE(timer.Running());
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Running());
  EXPECT_TRUE(counter.WaitReached());
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Running());
}

TEST(ThreadTimerTest, RunsOnlyWithAnIntervalAHandlerAndEnabled) {
  TThreadTimer timer;
  timer.SetEnabled(true);
  EXPECT_FALSE(timer.Running());  // no handler
  timer.SetOnTimer([](TThreadTimer*) {});
  EXPECT_TRUE(timer.Running());
  timer.SetInterval(0);
  EXPECT_FALSE(timer.Running());
  timer.SetInterval(0);  // unchanged: nothing happens
  EXPECT_FALSE(timer.Running());
  timer.SetInterval(50);
  EXPECT_TRUE(timer.Running());
  timer.SetOnTimer(nullptr);
  EXPECT_FALSE(timer.Running());
}

TEST(ThreadTimerTest, AHandlerMayStopItsOwnTimerAndDestructionStopsFiring) {
  auto counter = std::make_shared<FireCounter>(1);
  auto timer = std::make_unique<TThreadTimer>();
  timer->SetInterval(1);
  timer->SetOnTimer([counter](TThreadTimer* sender) {
    // Stopped from the timer's own thread before the count is signalled, so the test thread reads
    // the stopped state only after it was written.
    sender->SetEnabled(false);
    (*counter)(sender);
  });
  timer->SetEnabled(true);
  ASSERT_TRUE(counter->WaitReached());
  EXPECT_FALSE(timer->Running());

  // Destroying a running timer: the thread must never fire into it afterwards.
  auto other = std::make_shared<FireCounter>(2);
  timer->SetOnTimer([other](TThreadTimer* sender) { (*other)(sender); });
  timer->SetEnabled(true);
  ASSERT_TRUE(other->WaitReached());
  timer.reset();
  const int after = other->count;
  OSEvent pause = CreateEventObject();
  WaitForEventObject(pause, 20);
  EXPECT_EQ(other->count, after);
}

}  // namespace
}  // namespace cairn

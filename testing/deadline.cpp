/*
 * Runs the work as a packaged task on its own thread, so its end or its exception reaches the
 * caller through a future.
 */
#include "testing/deadline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <thread>

namespace testing_support {

void RunWithin(std::chrono::seconds limit, const std::function<void()>& work) {
  std::packaged_task<void()> task(work);
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(limit) != std::future_status::ready) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "%s.%s: still running after %lld s, taken for a hang\n", test ? test->test_suite_name() : "?",
                 test ? test->name() : "?", static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
  }
  runner.join();
  // Rethrows only after the join: unwinding past a still joinable thread would terminate the
  // program.
  done.get();
}

}  // namespace testing_support

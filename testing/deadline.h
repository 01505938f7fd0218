// Runs test code that must end, with a bound: a hang fails the test instead of the suite's timeout.
#pragma once

#include <chrono>
#include <functional>

namespace testing_support {

// Runs work in a thread of its own and waits at most limit for it; exceptions of the work are
// passed on. Work still running at the limit is taken for a hang: the test program reports it and
// ends at once, since the hung thread still uses the test's objects and nothing could run safely
// after it.
void RunWithin(std::chrono::seconds limit, const std::function<void()>& work);

}  // namespace testing_support

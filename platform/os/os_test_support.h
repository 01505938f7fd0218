// Helpers shared by the tests of this folder: child bodies that try or hold an
// open or a lock, and a wait for a file that a child creates.
#pragma once

#include <string>

namespace platform_test {

// Exit codes of the "try" children.
constexpr int kChildSucceeded = 0;
constexpr int kChildRefused = 1;  // refused with the sharing-violation error
constexpr int kChildOtherError = 2;

// Waits until path exists (a child's "I hold it" marker); false after a long limit.
bool WaitForFile(const std::string& path);
void TouchFile(const std::string& path);

}  // namespace platform_test

// Planted for the include-use check's own test: a test case without the test framework's header.
#include <vector>

TEST(Planted, UsesTheFrameworkUnincluded) {}

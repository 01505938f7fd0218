/*
 * Joins a relative path to the source or build root fixed at compile time.
 */
#include "testing/test_paths.h"

namespace testing_support {

std::string SourcePath(const std::string& relative) { return std::string(KESTAL_SOURCE_ROOT) + "/" + relative; }

std::string BuildPath(const std::string& relative) { return std::string(KESTAL_BUILD_ROOT) + "/" + relative; }

}  // namespace testing_support

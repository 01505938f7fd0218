// The offscreen application of the kit's tests.
#include "platform/ui/qt_environment_test_support.h"

namespace kestal::kit_testing {
namespace {

[[maybe_unused]] testing::Environment* const qt_environment =
    testing::AddGlobalTestEnvironment(new platform::OffscreenApplication("kestal_kit_tests"));

}  // namespace
}  // namespace kestal::kit_testing

// The application object every maintenance test runs under, on Qt's offscreen platform.
#include "platform/ui/qt_environment_test_support.h"

namespace {

[[maybe_unused]] testing::Environment* const qt_environment =
    testing::AddGlobalTestEnvironment(new platform::OffscreenApplication("kestal_shell_maintenance_tests"));

}  // namespace

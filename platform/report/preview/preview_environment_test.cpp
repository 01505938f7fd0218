// The application object the preview's tests run under, on Qt's offscreen platform.
#include "platform/ui/qt_environment_test_support.h"

namespace {

[[maybe_unused]] testing::Environment* const qt_environment =
    testing::AddGlobalTestEnvironment(new platform::OffscreenApplication("platform_report_preview_tests"));

}  // namespace

// The ledger reports' tests: the offscreen application.
#include <gtest/gtest.h>

#include "platform/ui/qt_environment_test_support.h"

namespace {

[[maybe_unused]] testing::Environment* const qt_environment =
    testing::AddGlobalTestEnvironment(new platform::OffscreenApplication("kestal_ledger_reports_tests"));

}  // namespace

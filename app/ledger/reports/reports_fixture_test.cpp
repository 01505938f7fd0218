// The ledger reports' tests: the offscreen application.
#include "platform/ui/qt_environment_test_support.h"

// The offscreen application of the kit's tests.
#include "platform/ui/qt_environment_test_support.h"

// The application object every maintenance test runs under, on Qt's offscreen platform.
#include "platform/ui/qt_environment_test_support.h"

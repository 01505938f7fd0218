// The application object every test of this folder runs under, on Qt's offscreen platform.
#include "platform/ui/qt_environment_test_support.h"

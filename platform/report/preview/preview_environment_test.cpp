// The application object the preview's tests run under, on Qt's offscreen platform.
#include "platform/ui/qt_environment_test_support.h"

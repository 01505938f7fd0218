// The application object every report test runs under, on Qt's offscreen platform: reports
// need its font database, the preview its widgets.
#include "platform/ui/qt_environment_test_support.h"

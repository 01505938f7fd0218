// The application object every test of this folder runs under, on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/ui/application.h"

namespace {

// The offscreen platform says so for each window it cannot raise or grab for, and a test run
// has no runtime folder of a desktop session: that is no news.
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("This plugin does not support")) ||
      message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
    return;
  }
  qt_message_output(type, context, message);
}

class QtEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "platform_ui_tests";
    static char* argv[] = {name, nullptr};
    qInstallMessageHandler(QuietOffscreen);
    application_ = std::make_unique<platform::WidgetApplication>(argc, argv);
  }
  void TearDown() override { application_.reset(); }

 private:
  std::unique_ptr<platform::WidgetApplication> application_;
};

[[maybe_unused]] testing::Environment* const qt_environment = testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

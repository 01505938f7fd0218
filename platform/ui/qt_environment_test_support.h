// The application object window and report tests run under, on Qt's offscreen platform. A test
// program that includes this header has one, named after the program, however many of its files
// include it.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/modal.h"

namespace platform {

class OffscreenApplication : public testing::Environment {
 public:
  explicit OffscreenApplication(std::string program_name) : name_(std::move(program_name)) {}

  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    argv_[0] = name_.data();
    qInstallMessageHandler(QuietOffscreen);
    application_ = std::make_unique<WidgetApplication>(argc_, argv_);
    RequireScriptedModals(true);
  }
  void TearDown() override { application_.reset(); }

 private:
  // The offscreen platform says so for each window it cannot raise or grab for, and a test run
  // has no runtime folder of a desktop session: that is no news.
  static void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support")) ||
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
      return;
    }
    qt_message_output(type, context, message);
  }

  std::string name_;
  // Qt keeps the argument count and vector for the application's life.
  int argc_ = 1;
  char* argv_[2] = {nullptr, nullptr};
  std::unique_ptr<WidgetApplication> application_;
};

// Registered once per program (an inline variable is one object however many units define it).
inline testing::Environment* const kOffscreenApplication =
    testing::AddGlobalTestEnvironment(new OffscreenApplication(program_invocation_short_name));

}  // namespace platform

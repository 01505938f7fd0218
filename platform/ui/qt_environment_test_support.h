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
#include "testing/temp_dir.h"

namespace platform {

class OffscreenApplication : public testing::Environment {
 public:
  explicit OffscreenApplication(std::string program_name) : name_(std::move(program_name)) {}

  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Without a session's runtime folder Qt makes one of its own in the temporary folder itself,
    // which would outlive the run; the program's own goes when it ends. A child program, which a
    // test may kill, keeps the one it inherits.
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
      runtime_folder_ = std::make_unique<::testing_support::TempDir>();
      setenv("XDG_RUNTIME_DIR", runtime_folder_->path().c_str(), 1);
    }
    argv_[0] = name_.data();
    qInstallMessageHandler(QuietOffscreen);
    application_ = std::make_unique<WidgetApplication>(argc_, argv_);
    RequireScriptedModals(true);
  }
  void TearDown() override {
    application_.reset();
    runtime_folder_.reset();
  }

 private:
  // The offscreen platform says so for each window it cannot raise or grab for: that is no news.
  static void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    qt_message_output(type, context, message);
  }

  std::string name_;
  // Qt keeps the argument count and vector for the application's life.
  int argc_ = 1;
  char* argv_[2] = {nullptr, nullptr};
  std::unique_ptr<::testing_support::TempDir> runtime_folder_;
  std::unique_ptr<WidgetApplication> application_;
};

// Registered once per program (an inline variable is one object however many units define it).
inline testing::Environment* const kOffscreenApplication =
    testing::AddGlobalTestEnvironment(new OffscreenApplication(program_invocation_short_name));

}  // namespace platform

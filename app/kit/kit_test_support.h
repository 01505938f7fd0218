// The company fixture of the tests of windows: the scratch company of the kit's core
// (core/company_test_support.h), the context's messages shown in message boxes (so scripted
// answers see them), and the windows a test leaves open freed before the company goes. Each
// test program registers the offscreen application (platform::OffscreenApplication) once.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/kit/core/company_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace kestal::kit_testing {

class WindowTest : public CompanyTest {
 protected:
  explicit WindowTest(const CompanyValues& company_values = {}, CompanyRow row = CompanyRow::kWritten)
      : CompanyTest(company_values, row) {
    platform::Application::Instance().SetTitle("KESTAL ERP");
    context_->show_error = [](const std::string& text) { platform::MessageBox(text, platform::MessageIcon::kError); };
  }
  ~WindowTest() override { FreeWindows(); }

  // Frees every window; a fixture whose own members the windows use calls it first in its own
  // destructor.
  static void FreeWindows() {
    platform::Application::Instance().FreeAllForms();
    platform::Application::ProcessMessages();
  }
};

// The kit's own tests.
using KitTest = WindowTest;

}  // namespace kestal::kit_testing

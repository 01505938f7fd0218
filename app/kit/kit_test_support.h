// The company fixture of the tests of windows: the scratch company of the kit's core
// (core/company_test_support.h), the context's messages shown in message boxes (so scripted
// answers see them), and the windows a test leaves open freed before the company goes. Each
// test program registers the offscreen application (platform::OffscreenApplication) once.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/kit/core/company_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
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

// What a screenshot of a window with a grid must show: every column whole, its title uncut and
// no column beyond the window's edge.
inline void ExpectColumnsShownWhole(const platform::DBGrid& grid, const std::string& window) {
  EXPECT_GE(grid.width(), grid.WidthForColumns()) << window << ": the columns run past the window's edge";
  for (int i = 0; i < grid.ColumnCount(); ++i) {
    EXPECT_GE(grid.Columns()[static_cast<size_t>(i)].width, grid.TitleWidth(i))
        << window << ": the title of column " << i << " is cut";
  }
}

}  // namespace kestal::kit_testing

// The application context a shell gives the windows, for tests of windows without the shell:
// every access allowed unless refused by flag, edit errors shown as their message, dates typed
// month first, a printer defined, an unscaled screen, and the calendar and preview answered by
// the test.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/application_context.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_session.h"
#include "platform/locale/date_text.h"
#include "platform/ui/message_box.h"

namespace kestal::kit_testing {

// What the context was asked, for checks.
struct ContextLog {
  std::vector<std::string> access_asked;
  int edit_errors = 0;
};

class TestContext : public ApplicationContext {
 public:
  TestContext(cairn::TCairnSession& session, cairn::TCairnDatabase& database, platform::TDataSet& company)
      : session_(session), database_(database), company_(company) {}

  cairn::TCairnSession& Session() override { return session_; }
  cairn::TCairnDatabase& Database() override { return database_; }
  platform::TDataSet& Company() override { return company_; }
  void EditError(platform::TDataSet&, const std::exception& error, platform::TDataAction& action) override {
    ++log.edit_errors;
    action = platform::daAbort;
    platform::MessageBox(error.what(), platform::MessageIcon::kError);
  }
  bool HasAccess(std::string_view flag, std::string_view caption) override {
    log.access_asked.emplace_back(flag);
    for (const std::string& refused : refused_flags) {
      if (refused == flag) {
        platform::MessageBox("tester is not allowed access to " + std::string(caption.empty() ? flag : caption) + ".",
                             platform::MessageIcon::kError);
        return false;
      }
    }
    return true;
  }
  platform::DateTime ParseDateText(std::string_view text) override { return platform::StrToDate(text); }
  bool PrinterDefined() override { return printer_defined; }
  bool PickDate(std::string_view caption, platform::DateTime& date) override {
    calendar_asked.emplace_back(caption);
    calendar_shown = date;
    if (!picked_date) return false;
    date = *picked_date;
    return true;
  }
  // Reports are handed here instead of a preview window.
  void PreviewReport(platform::Report& report) override {
    if (on_preview) on_preview(report);
  }
  double ScreenScale() const override { return scale; }
  bool PaperIsA4() const override { return paper_is_a4; }

  std::vector<std::string> refused_flags;  // refused with the usual message
  bool printer_defined = true;
  double scale = 1.0;
  bool paper_is_a4 = false;
  std::optional<platform::DateTime> picked_date;  // the calendar's answer; none: cancelled
  std::vector<std::string> calendar_asked;
  platform::DateTime calendar_shown = 0;
  std::function<void(platform::Report&)> on_preview;
  ContextLog log;

 private:
  cairn::TCairnSession& session_;
  cairn::TCairnDatabase& database_;
  platform::TDataSet& company_;
};

}  // namespace kestal::kit_testing

// ShellContext: the application context the shell gives every window, over the company session
// (session, database, company record, users, access and edit-error rules), the window registry
// and the command table, the screen and the default printer, and the print preview. The main
// window makes it at start-up and every window reaches the program through it.
//
// ShellPrompts: what the company session asks and tells, as the program's message boxes and its
// login dialog.
#pragma once

#include <string>
#include <string_view>

#include "app/kit/core/application_context.h"
#include "app/kit/core/command_table.h"
#include "app/kit/registry/window_opener.h"
#include "app/shell/company/company_session.h"

namespace kestal {

class ShellPrompts : public CompanySession::Prompts {
 public:
  void Tell(const std::string& message, Icon icon, const std::string& caption) override;
  bool AskYesNo(const std::string& question) override;
  bool AskLogin(const std::string& database, std::string& name, std::string& password) override;
  bool AskDelete(const std::string& question) override;
  std::string SystemUserName() override;
};

class ShellContext : public ApplicationContext {
 public:
  ShellContext(CompanySession& company, const CommandTable& commands, const WindowRegistry& windows);

  cairn::TCairnSession& Session() override { return company_.Session(); }
  cairn::TCairnDatabase& Database() override { return company_.Database(); }
  platform::TDataSet& Company() override { return company_.Company(); }
  void EditError(platform::TDataSet& dataset, const std::exception& error, platform::TDataAction& action) override {
    company_.EditError(dataset, error, action);
  }
  bool HasAccess(std::string_view flag, std::string_view caption) override { return company_.HasAccess(flag, caption); }
  platform::DateTime ParseDateText(std::string_view text) override;
  // The program's calendar (calendar_form.h), made once and kept.
  bool PickDate(std::string_view caption, platform::DateTime& date) override;
  bool PrinterDefined() override;
  double ScreenScale() const override { return screen_scale_; }
  bool PaperIsA4() const override { return paper_is_a4_; }
  void PreviewReport(platform::Report& report) override;
  const WindowRegistry* Windows() const override { return &windows_; }
  const CommandTable* Commands() const override { return &commands_; }

  // The screen's scale and the default printer's paper, read once at start-up. A machine without
  // a printer prints into PDF files in `pdf_folder`, so that preview and print work everywhere.
  void SetScreenAndPrinter(double scale, const std::string& pdf_folder);

 private:
  CompanySession& company_;
  const CommandTable& commands_;
  const WindowRegistry& windows_;
  double screen_scale_ = 1.0;
  bool paper_is_a4_ = false;
};

}  // namespace kestal

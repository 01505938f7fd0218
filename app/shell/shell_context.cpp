/*
 * Carries what the company session and the windows ask for to the platform layer. Questions become
 * message boxes whose button result is turned into a bool, and a report is prepared first so that
 * its finished pages can go to the preview. The context only holds references to the session, the
 * command table and the window registry, so all three must outlive it. Until SetScreenAndPrinter
 * has run, windows read a scale of 1.0 and paper that is not A4.
 */
#include "app/shell/shell_context.h"

#include "app/shell/calendar_form.h"
#include "app/shell/date_and_rounding.h"
#include "app/shell/maintenance/preview_form.h"
#include "platform/report/printer.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_paths.h"

namespace kestal {

namespace {

// kError leaves the switch and shares the final return, so a value outside the listed icons is
// shown as an error too.
platform::MessageIcon IconOf(CompanySession::Prompts::Icon icon) {
  switch (icon) {
    case CompanySession::Prompts::Icon::kInformation:
      return platform::MessageIcon::kInformation;
    case CompanySession::Prompts::Icon::kWarning:
      return platform::MessageIcon::kWarning;
    case CompanySession::Prompts::Icon::kError:
      break;
  }
  return platform::MessageIcon::kError;
}

}  // namespace

void ShellPrompts::Tell(const std::string& message, Icon icon, const std::string& caption) {
  platform::MessageBox(message, IconOf(icon), platform::MessageButtons::kOk, {caption});
}

bool ShellPrompts::AskYesNo(const std::string& question) {
  return platform::MessageBox(question, platform::MessageIcon::kWarning, platform::MessageButtons::kYesNo) ==
         platform::mrYes;
}

bool ShellPrompts::AskLogin(const std::string& database, std::string& name, std::string& password) {
  return platform::ExecuteLoginDialog(database, name, password);
}

bool ShellPrompts::AskDelete(const std::string& question) {
  return platform::MessageBox(question, platform::MessageIcon::kConfirmation, platform::MessageButtons::kOkCancel) ==
         platform::mrOk;
}

std::string ShellPrompts::SystemUserName() { return platform::CurrentUserName(); }

ShellContext::ShellContext(CompanySession& company, const CommandTable& commands, const WindowRegistry& windows)
    : company_(company), commands_(commands), windows_(windows) {
  AttachEditError(company_.Company());
}

void ShellContext::SetScreenAndPrinter(double scale, const std::string& pdf_folder) {
  screen_scale_ = scale;
  try {
    // The PDF printer is set only when there is no default printer, and the paper is asked for
    // afterwards so that it describes whichever printer is then in place.
    if (!platform::DefaultPrinter()) {
      platform::PdfPrinterSettings pdf;
      pdf.output_folder = pdf_folder;
      platform::SetPdfPrinter(pdf);
    }
    paper_is_a4_ = platform::DefaultPaperIsA4();
  } catch (const std::exception&) {
    // A printer that cannot be queried does not stop start-up: the exception ends here and the
    // paper counts as not A4.
    paper_is_a4_ = false;
  }
}

platform::DateTime ShellContext::ParseDateText(std::string_view text) { return kestal::ParseDateText(text); }

bool ShellContext::PickDate(std::string_view caption, platform::DateTime& date) {
  platform::Application& application = platform::Application::Instance();
  // The lookup by form name finds the calendar an earlier call made; the cast gives null when
  // there is none yet, and one is then created.
  auto* calendar = dynamic_cast<TfrmCalendar*>(application.FindForm("frmCalendar"));
  if (calendar == nullptr) calendar = &application.CreateForm<TfrmCalendar>();
  calendar->SetCaption(caption);
  calendar->SetDate(date);
  // Leaving the calendar without OK keeps the caller's date as it was.
  if (calendar->ShowModal() != platform::mrOk) return false;
  date = calendar->GetDate();
  return true;
}

bool ShellContext::PrinterDefined() { return platform::PrinterDefined(); }

void ShellContext::PreviewReport(platform::Report& report) { PreviewForm::ShowPages(report.Prepare()); }

}  // namespace kestal

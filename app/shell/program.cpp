/*
 * Brings the program up in a fixed order, runs the message loop and takes everything down again.
 * The title is set before the splash window is made, which reads it, and the main window comes
 * before the dialer and the look-ups, which take its settings and context. The look-ups are a
 * local of RunProgram, lent out through a file-level pointer.
 */
#include "app/shell/program.h"

#include "app/shell/calendar_form.h"
#include "app/shell/date_and_rounding.h"
#include "app/shell/dialer_form.h"
#include "app/shell/lookups.h"
#include "app/shell/main_form.h"
#include "app/shell/shell_settings.h"
#include "platform/ui/application.h"
#include "platform/ui/termination.h"

namespace kestal {
namespace {

TdmLookUps* g_lookups = nullptr;

class TfrmSplash : public platform::Form {
 public:
  TfrmSplash() : Form("frmSplash", platform::FormKind::kSplash) {
    const std::string title = platform::Application::Instance().Title();
    auto* maker = new platform::Label("KESTAL", this);
    auto* product = new platform::Label(title, this);
    QFont big = product->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 2);
    product->setFont(big);
    auto* notice = new platform::Label("Accounting and order management.", this);
    for (QWidget* label :
         {static_cast<QWidget*>(maker), static_cast<QWidget*>(product), static_cast<QWidget*>(notice)}) {
      ContentLayout()->addWidget(label, 0, Qt::AlignCenter);
    }
    ContentLayout()->setContentsMargins(16, 16, 16, 16);
    SetClientSize(QSize(298, 178));
  }
};

}  // namespace

TdmLookUps* LookUps() { return g_lookups; }

int RunProgram(const std::vector<std::string>& arguments, const ProgramParts& parts) {
  platform::Application& application = platform::Application::Instance();
  platform::TerminationOnSignal termination;
  application.SetTitle(kApplicationTitle);
  InstallUserFormatSettings();
  auto& splash = application.CreateForm<TfrmSplash>();
  splash.Show();
  // The message loop starts only at Exec, so the splash gets its chance to paint here, before the
  // main window is built.
  platform::Application::ProcessMessages();

  MainWindowOptions options;
  options.arguments = arguments;
  options.sample_clock = parts.sample_clock;
  CompanyExitBackup company_backup;
  options.exit_backup = parts.exit_backup != nullptr ? parts.exit_backup : &company_backup;
  TfrmTavromel* main_window = nullptr;
  // Without a main window there are no settings or context for what follows, so the run ends with
  // code 1.
  try {
    main_window = &application.CreateForm<TfrmTavromel>(*parts.commands, *parts.windows, options);
  } catch (const std::exception&) {
    application.HandleCurrentException();
    return 1;
  }
  application.CreateForm<TfrmCalendar>();
  application.CreateForm<TfrmDialer>(main_window->Settings());
  TdmLookUps lookups(main_window->Context());
  g_lookups = &lookups;
  main_window->Show();
  const int code = application.Exec();
  // Cleared first, so that LookUps() gives nullptr while the look-ups close; they close before the
  // main window, whose context they were given, is freed.
  g_lookups = nullptr;
  lookups.CloseAll();
  application.FreeAllForms();
  return code;
}

}  // namespace kestal

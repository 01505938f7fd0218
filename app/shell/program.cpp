#include "app/shell/program.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>
#include <array>

#include "app/shell/calendar_form.h"
#include "app/shell/date_and_rounding.h"
#include "app/shell/dialer_form.h"
#include "app/shell/lookups.h"
#include "app/shell/main_form.h"
#include "app/shell/shell_settings.h"
#include "platform/ui/application.h"

namespace kestal {
namespace {

TdmLookUps* g_lookups = nullptr;
int g_termination_pipe = -1;

void OnTerminate(int) {
  const char byte = 1;
  if (g_termination_pipe >= 0) (void)!::write(g_termination_pipe, &byte, 1);
}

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

struct TerminationAsClose::State {
  std::array<int, 2> pipe{-1, -1};
  QSocketNotifier* notifier = nullptr;
  struct sigaction previous {};
};

TerminationAsClose::TerminationAsClose(QWidget& window) : state_(std::make_unique<State>()) {
  if (::pipe2(state_->pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_termination_pipe = state_->pipe[1];
  state_->notifier = new QSocketNotifier(state_->pipe[0], QSocketNotifier::Read, &window);
  QPointer<QWidget> target(&window);
  const int read_end = state_->pipe[0];
  QObject::connect(state_->notifier, &QSocketNotifier::activated, &window, [target, read_end] {
    char bytes[16];
    while (::read(read_end, bytes, sizeof bytes) > 0) {
    }
    if (target) target->close();
  });
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, &state_->previous);
}

TerminationAsClose::~TerminationAsClose() {
  if (state_->pipe[0] < 0) return;
  ::sigaction(SIGTERM, &state_->previous, nullptr);
  g_termination_pipe = -1;
  ::close(state_->pipe[0]);
  ::close(state_->pipe[1]);
}

TdmLookUps* LookUps() { return g_lookups; }

int RunProgram(const std::vector<std::string>& arguments, const ProgramParts& parts) {
  platform::Application& application = platform::Application::Instance();
  application.SetTitle(kApplicationTitle);
  InstallUserFormatSettings();
  auto& splash = application.CreateForm<TfrmSplash>();
  splash.Show();
  platform::Application::ProcessMessages();

  MainWindowOptions options;
  options.arguments = arguments;
  options.sample_clock = parts.sample_clock;
  CompanyExitBackup company_backup;
  options.exit_backup = parts.exit_backup != nullptr ? parts.exit_backup : &company_backup;
  TfrmTavromel* main_window = nullptr;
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
  int code = 0;
  {
    TerminationAsClose termination(*main_window);
    main_window->Show();
    code = QApplication::exec();
  }
  g_lookups = nullptr;
  lookups.CloseAll();
  application.FreeAllForms();
  return code;
}

}  // namespace kestal

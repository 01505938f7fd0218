// The program on a company of the real server program, end to end: the cairn-server executable in
// a child on 127.0.0.1 ports the system picks, its user and database added through its
// administration port; the program, put together as main.cpp does (the remote kinds beside the
// local ones) in children of this test with the first start's answers scripted, makes the sample
// company on the server, posts its vouchers and prints the trial balance to PDF. The PDF's text
// equals the same run on a local folder; the kestal executable itself reopens that company on the
// server; and two programs posting the same vouchers through the
// server post each one once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/kit/core/posting_run.h"
#include "app/kit/reports/report_selection.h"
#include "app/ledger/statements/ledger_reports_test_support.h"
#include "app/ledger/voucher_poster.h"
#include "app/main/modules.h"
#include "app/main/program_test_support.h"
#include "app/shell/main_form.h"
#include "app/shell/maintenance/preview_form.h"
#include "app/shell/program.h"
#include "app/shell/shell_settings.h"
#include "engine/core/engine/data_engine.h"
#include "engine/core/remote/message_items.h"
#include "engine/core/values/request_codes.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/server_test_support.h"
#include "platform/report/report_output.h"
#include "platform/ui/application.h"
#include "platform/ui/settings_file.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"
#include "testing/test_paths.h"

namespace kestal {
namespace {

using Clock = std::chrono::steady_clock;
using program_testing::WaitOrKill;

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void WriteWhole(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path) << text;
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
}

bool WaitUntil(const std::function<bool()>& condition, Clock::time_point give_up) {
  while (!condition()) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool WaitForFile(const std::string& path, Clock::time_point give_up) {
  return WaitUntil([&] { return std::filesystem::exists(path); }, give_up);
}

// The server program, its standard output to a file: args are the output file and its settings.
KESTAL_CHILD(cairn_server_for_the_program) {
  const int out = ::open(args.at(0).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(out, STDERR_FILENO);
  std::string program = testing_support::BuildPath(CAIRN_SERVER_PROGRAM);
  std::string settings = args.at(1);
  char* argv[] = {program.data(), settings.data(), nullptr};
  ::execv(program.c_str(), argv);
  return 127;
}

// What one run of the program does once its sample company is open.
struct ProgramRun {
  std::string home;
  std::string config;
  std::string report;   // the file its outcome is written to
  std::string pdf;      // the trial balance is printed here; empty prints nothing
  bool post = false;    // the unposted vouchers are posted
  std::string barrier;  // "<barrier>.ready" is written, then "<barrier>.go" awaited, before posting
  bool on_server = false;

  std::vector<std::string> Args() const {
    return {home, config, report, pdf, post ? "1" : "0", barrier, on_server ? "1" : "0"};
  }
  static ProgramRun From(const std::vector<std::string>& args) {
    return ProgramRun{args.at(0), args.at(1), args.at(2), args.at(3), args.at(4) == "1", args.at(5), args.at(6) == "1"};
  }
};

// The trial balance from GL Reports' tool bar button, its preview's pages written to `pdf`.
bool PrintTrialBalance(TfrmTavromel& main, platform::ModalScript& script, const std::string& pdf) {
  main.SelectSystem("GL");
  main.ToolbarButtonShown("Reports")->click();
  auto* reports = dynamic_cast<ReportSelectionWindow*>(platform::Application::Instance().FindForm("frmGLReports"));
  if (reports == nullptr) return false;
  reports->Reports().SetItemIndex(reports->Reports().IndexOf("Trial Balance"));
  reports->Next();
  bool written = false;
  script.Respond([&](QDialog& dialog) {
    auto& preview = dynamic_cast<PreviewForm&>(dialog);
    written = preview.Preview().Pages() != nullptr && platform::WriteReportPdf(*preview.Preview().Pages(), pdf);
    return platform::mrCancel;
  });
  reports->Next();
  reports->Close();
  return written && script.Pending() == 0;
}

// The program as main.cpp puts it together, on the settings of the config folder, answering the
// first start (the sample company is made where none is and opened), then doing `run`'s work and
// ending on SIGTERM; its outcome goes to the run's report as "opened posted failures unposted
// printed".
KESTAL_CHILD(kestal_on_its_sample) {
  const ProgramRun run = ProgramRun::From(args);
  program_testing::ScriptedProgramProcess process(run.home, run.config);
  CommandTable commands;
  WindowRegistry windows;
  FillProgram(commands, windows);

  platform::ModalScript script;
  program_testing::ScriptFirstStart(script, program_testing::FirstStartStep::kNone, !run.on_server);
  ProgramParts parts;
  parts.commands = &commands;
  parts.windows = &windows;
  // The sample is dated around today, as the program makes it, so that the trial balance's own
  // period (today's) holds its postings.
  parts.sample_clock = LocalToday;
  QTimer idle;
  idle.setInterval(50);
  QObject::connect(&idle, &QTimer::timeout, [&] {
    auto* main = dynamic_cast<TfrmTavromel*>(platform::Application::Instance().FindForm("frmTavromel"));
    if (main == nullptr || !main->isVisible() || !main->Company().Company().Active() ||
        QApplication::activeModalWidget()) {
      return;
    }
    idle.stop();
    std::ostringstream outcome;
    outcome << "opened";
    try {
      cairn::TCairnDatabase& database = main->Context().Database();
      if (run.post) {
        if (!run.barrier.empty()) {
          WriteWhole(run.barrier + ".ready", "");
          WaitForFile(run.barrier + ".go", Clock::now() + std::chrono::seconds(120));
        }
        // The user answers Retry while the other program's run holds the vouchers, as long as a
        // slow machine makes that run last; a run that never lets go still fails the test.
        int asked = 0;
        const PostingOutcome posted =
            PostUnposted<VoucherPoster>(database, [&asked](const std::string&) { return ++asked <= 30; });
        outcome << " " << posted.posted << " " << posted.failures.size();
      }
      outcome << " unposted " << CountUnposted<VoucherPoster>(database);
      if (!run.pdf.empty()) outcome << (PrintTrialBalance(*main, script, run.pdf) ? " printed" : " not-printed");
    } catch (const std::exception& error) {
      outcome << " error: " << error.what();
    }
    WriteWhole(run.report, outcome.str());
    ::raise(SIGTERM);
  });
  idle.start();
  return RunProgram({}, parts);
}

class ProgramOnServerTest : public testing::Test {
 protected:
  ProgramOnServerTest() {
    std::filesystem::create_directories(folder_.File("server"));
    const std::string settings = folder_.File("server/cairnsrv.ini");
    WriteWhole(settings,
               "[Server]\nMainAddress=127.0.0.1\nMainPort=0\nAdminAddress=127.0.0.1\nAdminPort=0\n"
               "SecretsFile=secrets\n[Log]\nFile=cairnsrv.log\n");
    WriteWhole(folder_.File("server/secrets"), "[Secrets]\nAdminPassword=" + kAdminPassword + "\n", 0600);
    server_.emplace("cairn_server_for_the_program", std::vector<std::string>{folder_.File("server/out.txt"), settings});
    std::smatch ports;
    const std::regex listening(R"(main port (\d+), administration port (\d+))");
    std::string printed;
    const bool up = cairn::server_testing::Eventually([&] {
      printed = ReadWhole(folder_.File("server/out.txt"));
      return std::regex_search(printed, ports, listening);
    });
    EXPECT_TRUE(up) << printed;
    if (!up) return;
    main_port_ = std::stoi(ports[1]);
    admin_port_ = std::stoi(ports[2]);
  }
  ~ProgramOnServerTest() override {
    if (!server_) return;
    ::kill(server_->pid(), SIGTERM);
    EXPECT_EQ(server_->Wait(), 0) << "the server stops cleanly";
  }

  // The clerk and a database of that name in a folder of the server's, on which the clerk has
  // every right, through the administration port.
  void AddDatabase(const std::string& name) {
    const std::string directory = folder_.File("server/" + name);
    std::filesystem::create_directories(directory);
    cairn::server_testing::AdminClient admin(engine_, admin_port_, "Admin", kAdminPassword);
    ASSERT_TRUE(admin.LoggedIn());
    if (!clerk_added_) {
      ASSERT_EQ(admin
                    .Ask(cairn::REQUEST_ADDUSER,
                         [](cairn::ItemWriter& w) {
                           for (const char* text : {"clerk", "secret", "Clerk"}) w.WriteText(text);
                           w.WriteBool(false);
                           w.WriteNumber<uint16_t>(4);
                         })
                    .code,
                0);
      clerk_added_ = true;
    }
    ASSERT_EQ(admin
                  .Ask(cairn::REQUEST_ADDDB,
                       [&](cairn::ItemWriter& w) {
                         w.WriteText(name);
                         w.WriteText("");
                         w.WriteText(directory);
                       })
                  .code,
              0);
    ASSERT_EQ(admin
                  .Ask(cairn::REQUEST_ADDDBUSER,
                       [&](cairn::ItemWriter& w) {
                         w.WriteText(name);
                         w.WriteText("clerk");
                         w.WriteNumber<int32_t>(cairn::kAllRights);
                       })
                  .code,
              0);
  }

  // The sessions the server holds, as its administration port counts them.
  int SessionsOnTheServer() {
    cairn::server_testing::AdminClient admin(engine_, admin_port_, "Admin", kAdminPassword);
    if (!admin.LoggedIn()) return -1;
    const cairn::Frame reply = admin.Ask(cairn::REQUEST_GETSESSIONS);
    if (reply.code != 0) return -1;
    cairn::ItemReader reader(reply.payload);
    return reader.ReadNumber<int32_t>();
  }

  // A program of its own (home and config folders under `name`); on the server's `database`
  // when it is given, else on the local folder a first start proposes.
  ProgramRun Program(const std::string& name, const std::string& database) {
    ProgramRun run;
    run.home = folder_.File(name + "/home");
    run.config = folder_.File(name + "/config");
    run.report = folder_.File(name + "/outcome.txt");
    std::filesystem::create_directories(run.home);
    const std::string settings_dir = run.config + "/KESTAL/KESTAL ERP/";
    std::filesystem::create_directories(settings_dir);
    run.on_server = !database.empty();
    if (run.on_server) {
      platform::SettingsFile settings(settings_dir + kSettingsFileName);
      settings.WriteString("General", "RemoteHost", "127.0.0.1");
      settings.WriteInteger("Remote", "Port", main_port_);
      settings.WriteString("Remote", "AdminUser", "clerk");
      settings.WriteString("Remote", "AdminPassword", "secret");
      settings.WriteString("Companies", kSampleCompanyName, database);
    }
    return run;
  }

  // Runs the program to its end: its exit code and outcome.
  std::pair<int, std::string> Finish(testing_support::ChildProcess& child, const ProgramRun& run) {
    const int code = WaitOrKill(child, Clock::now() + std::chrono::seconds(300));
    return {code, ReadWhole(run.report)};
  }
  std::pair<int, std::string> RunProgram(const ProgramRun& run) {
    testing_support::ChildProcess child("kestal_on_its_sample", run.Args());
    return Finish(child, run);
  }

  // The PDF's lines as their words, the moment of printing left out. The text extractor spaces a
  // page's columns by what the page holds, so a moment of printing of another width may move every
  // column of that page by a character: words, not spaces, are what must match.
  static std::vector<std::string> PdfText(const std::string& pdf) {
    std::vector<std::string> lines = ledger_report_testing::PdfLines(pdf);
    for (std::string& line : lines) {
      std::string words;
      for (const std::string& word :
           ledger_report_testing::Words(std::regex_replace(line, std::regex(R"(^Printed at .*(AM|PM) +)"), ""))) {
        words += (words.empty() ? "" : " ") + word;
      }
      line = words;
    }
    return lines;
  }

  inline static const std::string kAdminPassword = "Tr0ub4dor";
  testing_support::TempDir folder_;
  cairn::TDataEngine engine_;
  std::optional<testing_support::ChildProcess> server_;
  int main_port_ = 0;
  int admin_port_ = 0;
  bool clerk_added_ = false;
};

TEST_F(ProgramOnServerTest, TheSampleMadePostedAndPrintedOnTheServerPrintsAsOnALocalFolder) {
  ASSERT_NE(main_port_, 0);
  AddDatabase("Books");

  ProgramRun local = Program("local", "");
  local.post = true;
  local.pdf = folder_.File("local.pdf");
  const auto [local_code, local_outcome] = RunProgram(local);
  EXPECT_EQ(local_code, 0);
  EXPECT_TRUE(std::regex_match(local_outcome, std::regex(R"(opened [1-9]\d* 0 unposted 0 printed)"))) << local_outcome;

  ProgramRun remote = Program("remote", "Books");
  remote.post = true;
  remote.pdf = folder_.File("remote.pdf");
  const auto [remote_code, remote_outcome] = RunProgram(remote);
  EXPECT_EQ(remote_code, 0);
  EXPECT_EQ(remote_outcome, local_outcome);
  EXPECT_FALSE(std::filesystem::is_empty(folder_.File("server/Books"))) << "the company is the server's";

  // The kestal executable itself on the settings that run left (a second company listed, so that
  // no Welcome window comes) reopens the company on the server, and ends on SIGTERM leaving no
  // session there.
  platform::SettingsFile(remote.config + "/KESTAL/KESTAL ERP/" + kSettingsFileName)
      .WriteString("Companies", "Other", "Books");
  const int idle_sessions = SessionsOnTheServer();
  {
    testing_support::ChildProcess program("run_kestal", {remote.home, remote.config});
    EXPECT_TRUE(
        WaitUntil([&] { return SessionsOnTheServer() > idle_sessions; }, Clock::now() + std::chrono::seconds(120)))
        << "the executable opened no session on the server";
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    EXPECT_EQ(WaitOrKill(program, Clock::now() + std::chrono::seconds(60)), 0);
  }
  EXPECT_TRUE(
      WaitUntil([&] { return SessionsOnTheServer() == idle_sessions; }, Clock::now() + std::chrono::seconds(30)));

  const std::vector<std::string> printed = PdfText(remote.pdf);
  // The ledger balances: the actual change and balance of the report's totals are nothing.
  const auto totals = std::find_if(printed.begin(), printed.end(), [](const std::string& line) {
    return line.find("Report Totals:") != std::string::npos;
  });
  ASSERT_NE(totals, printed.end());
  const std::vector<std::string> words = ledger_report_testing::Words(*totals);
  ASSERT_GE(words.size(), 4u);
  EXPECT_EQ(words[2], "0.00");
  EXPECT_EQ(words[3], "0.00");
  EXPECT_GT(printed.size(), 10u) << "the accounts are printed";
  EXPECT_EQ(printed, PdfText(local.pdf));
}

TEST_F(ProgramOnServerTest, TwoProgramsPostingTheSameVouchersThroughTheServerPostEachOnce) {
  ASSERT_NE(main_port_, 0);
  AddDatabase("Shared");
  ProgramRun maker = Program("maker", "Shared");
  const auto [made_code, made] = RunProgram(maker);
  ASSERT_EQ(made_code, 0);
  std::smatch unposted;
  ASSERT_TRUE(std::regex_match(made, unposted, std::regex(R"(opened unposted ([1-9]\d*))"))) << made;

  // Both open the company, then post at the same moment.
  std::vector<ProgramRun> runs;
  std::vector<std::unique_ptr<testing_support::ChildProcess>> children;
  for (const char* name : {"first", "second"}) {
    ProgramRun run = Program(name, "Shared");
    run.post = true;
    run.barrier = folder_.File(std::string(name) + "/barrier");
    children.push_back(std::make_unique<testing_support::ChildProcess>("kestal_on_its_sample", run.Args()));
    runs.push_back(run);
  }
  for (const ProgramRun& run : runs) {
    ASSERT_TRUE(WaitForFile(run.barrier + ".ready", Clock::now() + std::chrono::seconds(300)));
  }
  for (const ProgramRun& run : runs) WriteWhole(run.barrier + ".go", "");
  int posted = 0;
  for (size_t at = 0; at < runs.size(); ++at) {
    const auto [code, outcome] = Finish(*children[at], runs[at]);
    EXPECT_EQ(code, 0);
    std::smatch counts;
    ASSERT_TRUE(std::regex_match(outcome, counts, std::regex(R"(opened (\d+) (\d+) unposted (\d+))"))) << outcome;
    posted += std::stoi(counts[1]);
    EXPECT_EQ(counts[2], "0") << "nothing refused";
  }
  EXPECT_EQ(posted, std::stoi(unposted[1])) << "each voucher posted by one program";

  // The ledger both left prints as one program's posting does on a local folder.
  ProgramRun local = Program("local", "");
  local.post = true;
  local.pdf = folder_.File("local.pdf");
  EXPECT_EQ(RunProgram(local).first, 0);
  ProgramRun printer = Program("printer", "Shared");
  printer.pdf = folder_.File("shared.pdf");
  const auto [printed_code, printed] = RunProgram(printer);
  EXPECT_EQ(printed_code, 0);
  EXPECT_EQ(printed, "opened unposted 0 printed");
  EXPECT_EQ(PdfText(printer.pdf), PdfText(local.pdf));
}

}  // namespace
}  // namespace kestal

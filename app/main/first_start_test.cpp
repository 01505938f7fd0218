// The end asked by the system (SIGTERM) at each step of the program's life, from before its first
// window: the kestal executable itself, offscreen, waiting at its Welcome window or over an open
// company; and, for the steps behind the Welcome window that only a user reaches (Create Sample
// Data, the sample being written, the sample open), the same program put together in a child
// of this test whose answers are scripted. Each run must end, with exit code 0, within a bound,
// and leave the sample company whole or absent.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/main/modules.h"
#include "app/main/program_test_support.h"
#include "app/shell/main_form.h"
#include "app/shell/program.h"
#include "app/shell/shell_settings.h"
#include "platform/ui/application.h"
#include "platform/ui/settings_file.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"
#include "testing/test_paths.h"

namespace kestal {
namespace {

using Clock = std::chrono::steady_clock;
using program_testing::ProcessState;
using program_testing::ReadState;
using program_testing::WaitOrKill;

// Runs the kestal executable offscreen on the scratch folders: args are home, config folder,
// then the program's own arguments.
KESTAL_CHILD(run_kestal) {
  program_testing::UseScratchFolders(args.at(0), args.at(1));
  std::vector<char*> argv;
  std::string program = testing_support::BuildPath(KESTAL_PROGRAM);
  argv.push_back(program.data());
  std::vector<std::string> rest(args.begin() + 2, args.end());
  for (std::string& arg : rest) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return 127;
}

// The steps behind the Welcome window, each ended by SIGTERM. The program is put together as
// main.cpp does and runs with the first start's answers scripted.
enum class LaterStep { kCreateSampleData = 1, kWritingTheSample, kSampleOpen };

// args: home, config folder, the LaterStep.
KESTAL_CHILD(first_start_until_sigterm) {
  const auto step = static_cast<LaterStep>(std::stoi(args.at(2)));
  program_testing::ScriptedProgramProcess process(args.at(0), args.at(1));
  CommandTable commands;
  WindowRegistry windows;
  FillProgram(commands, windows);

  platform::ModalScript script;
  program_testing::ScriptFirstStart(script, step == LaterStep::kCreateSampleData
                                                ? program_testing::FirstStartStep::kCreateSampleData
                                                : program_testing::FirstStartStep::kNone);
  ProgramParts parts;
  parts.commands = &commands;
  parts.windows = &windows;
  parts.sample_clock = [step] {
    if (step == LaterStep::kWritingTheSample) ::raise(SIGTERM);
    return LocalToday();
  };
  // Once the sample is open and nothing waits for an answer.
  QTimer idle;
  idle.setInterval(50);
  QObject::connect(&idle, &QTimer::timeout, [&idle] {
    auto* main = dynamic_cast<TfrmTavromel*>(platform::Application::Instance().FindForm("frmTavromel"));
    if (main == nullptr || !main->isVisible() || !main->Company().Company().Active() ||
        QApplication::activeModalWidget()) {
      return;
    }
    idle.stop();
    ::raise(SIGTERM);
  });
  if (step == LaterStep::kSampleOpen) idle.start();
  return RunProgram({}, parts);
}

// Whether the process has a handler for SIGTERM (the program installs it as its run begins;
// before that the signal would simply end it).
bool CatchesTerminate(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) {
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return (mask & (1ULL << (SIGTERM - 1))) != 0;
    }
  }
  return false;
}

// Waits until the program waits for its user: asleep, and no processor time used for a while.
bool WaitUntilIdle(int pid, Clock::time_point give_up) {
  ProcessState last = ReadState(pid);
  int still = 0;
  while (Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const ProcessState now = ReadState(pid);
    still = now.state == 'S' && now.ticks == last.ticks ? still + 1 : 0;
    if (still >= 5) return true;
    last = now;
  }
  return false;
}

bool WaitUntilCatching(int pid, Clock::time_point give_up) {
  while (!CatchesTerminate(pid) && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return CatchesTerminate(pid);
}

class FirstStartTest : public testing::Test {
 protected:
  FirstStartTest() { SetUpProgramEngine(components_); }

  std::string Home() const { return folder_.File("home"); }
  std::string Config() const { return folder_.File("config"); }
  std::string SettingsDir() const { return Config() + "/KESTAL/KESTAL ERP/"; }
  std::string SampleFolder() const { return SettingsDir() + "Data"; }

  // "absent" (no company there), "whole" (the company row, its accounts and vouchers), or what
  // was found.
  std::string SampleState() const {
    if (!FolderHoldsCompany(SampleFolder())) return "absent";
    const int company = program_testing::RowsOf(SampleFolder(), "Company");
    const int accounts = program_testing::RowsOf(SampleFolder(), "GLAccnt");
    const int vouchers = program_testing::RowsOf(SampleFolder(), "JV");
    if (company == 1 && accounts > 0 && vouchers > 0) return "whole";
    return "company " + std::to_string(company) + ", accounts " + std::to_string(accounts) + ", vouchers " +
           std::to_string(vouchers);
  }

  std::string GeneralSetting(const std::string& key) const {
    return platform::SettingsFile(SettingsDir() + kSettingsFileName).ReadString("General", key, "<none>");
  }

  testing_support::TempDir folder_;
  cairn::DatasetComponents components_;
};

// The real program on a first start waits at its Welcome window; SIGTERM there ends it as
// Cancel does: no company made, no settings written.
TEST_F(FirstStartTest, TheProgramEndsOnSigtermAtItsWelcomeWindow) {
  std::filesystem::create_directories(Home());
  testing_support::ChildProcess child("run_kestal", {Home(), Config()});
  const auto give_up = Clock::now() + std::chrono::seconds(120);
  ASSERT_TRUE(WaitUntilCatching(child.pid(), give_up)) << "the program did not come up";
  ASSERT_TRUE(WaitUntilIdle(child.pid(), give_up)) << "the program never waited for its user";
  ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
  EXPECT_EQ(WaitOrKill(child, Clock::now() + std::chrono::seconds(60)), 0);
  EXPECT_EQ(SampleState(), "absent");
  EXPECT_EQ(GeneralSetting("System"), "<none>") << "leaving at the Welcome window writes no settings";
  EXPECT_EQ(platform::SettingsFile(SettingsDir() + kSettingsFileName).ReadString("Companies", "Sample Data", ""),
            SettingsDir() + "Data");
}

// SIGTERM as soon as the program can take it, before its main window is made or while it is
// made: the program ends all the same.
TEST_F(FirstStartTest, TheProgramEndsOnSigtermBeforeItsFirstWindowIsUp) {
  std::filesystem::create_directories(Home());
  testing_support::ChildProcess child("run_kestal", {Home(), Config()});
  ASSERT_TRUE(WaitUntilCatching(child.pid(), Clock::now() + std::chrono::seconds(120)));
  ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
  EXPECT_EQ(WaitOrKill(child, Clock::now() + std::chrono::seconds(60)), 0);
  EXPECT_EQ(SampleState(), "absent");
}

// The real program over the sample company a first start made, named on its command line:
// SIGTERM closes it as its Exit command does, settings written, the company whole.
TEST_F(FirstStartTest, TheProgramEndsOnSigtermOverItsLastCompanyAndWritesItsSettings) {
  std::filesystem::create_directories(Home());
  {
    testing_support::ChildProcess first_start(
        "first_start_until_sigterm", {Home(), Config(), std::to_string(static_cast<int>(LaterStep::kSampleOpen))});
    ASSERT_EQ(WaitOrKill(first_start, Clock::now() + std::chrono::seconds(180)), 0);
  }
  ASSERT_EQ(GeneralSetting("Database"), SampleFolder());
  // A second company in the list, so that no Welcome window comes; the company named on the
  // command line, so that only the close writes it back.
  platform::SettingsFile settings(SettingsDir() + kSettingsFileName);
  settings.WriteString("Companies", "Other", SampleFolder());
  settings.DeleteKey("General", "Database");
  settings.WriteString("General", "System", "GL");
  testing_support::ChildProcess child("run_kestal", {Home(), Config(), SampleFolder()});
  const auto give_up = Clock::now() + std::chrono::seconds(120);
  ASSERT_TRUE(WaitUntilCatching(child.pid(), give_up));
  ASSERT_TRUE(WaitUntilIdle(child.pid(), give_up));
  ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
  EXPECT_EQ(WaitOrKill(child, Clock::now() + std::chrono::seconds(60)), 0);
  EXPECT_EQ(GeneralSetting("Database"), SampleFolder());
  EXPECT_EQ(GeneralSetting("System"), "GL");
  EXPECT_EQ(SampleState(), "whole");
}

// Behind the Welcome window: SIGTERM in the "Create Sample Data" dialog, while the sample is
// written, and once it is open. The program ends each time; the sample is absent when the
// dialog was not answered, and whole once its writing began.
TEST_F(FirstStartTest, TheProgramEndsOnSigtermAtEachLaterStepOfTheFirstStart) {
  struct Case {
    LaterStep step;
    const char* what;
    const char* sample;
  };
  const Case cases[] = {
      {LaterStep::kCreateSampleData, "Create Sample Data", "absent"},
      {LaterStep::kWritingTheSample, "the sample being written", "whole"},
      {LaterStep::kSampleOpen, "the sample open", "whole"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Config());
    std::filesystem::create_directories(Home());
    testing_support::ChildProcess child("first_start_until_sigterm",
                                        {Home(), Config(), std::to_string(static_cast<int>(c.step))});
    EXPECT_EQ(WaitOrKill(child, Clock::now() + std::chrono::seconds(180)), 0);
    EXPECT_EQ(SampleState(), c.sample);
  }
}

}  // namespace
}  // namespace kestal

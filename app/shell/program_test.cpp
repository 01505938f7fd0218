// The real kestal program, started as a second process on a scratch home and a company folder.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/shell/shell_test_support.h"
#include "platform/ui/settings_file.h"
#include "testing/child_process.h"

namespace kestal::shell_testing {
namespace {

// Runs the program with the scratch folders of the test: args are home, config folder, then the
// program's own arguments.
KESTAL_CHILD(run_kestal) {
  setenv("HOME", args.at(0).c_str(), 1);
  setenv("XDG_CONFIG_HOME", args.at(1).c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::vector<char*> argv;
  std::string program = KESTAL_PROGRAM;
  argv.push_back(program.data());
  std::vector<std::string> rest(args.begin() + 2, args.end());
  for (std::string& arg : rest) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return 127;
}

// Whether the process has a handler for SIGTERM (the program installs it once its main window
// exists; before that a SIGTERM would simply end it).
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

using ProgramTest = ShellTest;

TEST_F(ProgramTest, TheProgramOpensTheCommandLineCompanyAndATerminationClosesItCleanly) {
  const std::string acme = MakeCompany("acme");
  ListCompany("Acme", acme);
  ListCompany("Other", acme);
  testing_support::ChildProcess child("run_kestal", {folder() + "/home", folder() + "/config", acme});
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!CatchesTerminate(child.pid()) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(CatchesTerminate(child.pid())) << "the program did not come up";
  ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
  EXPECT_EQ(child.Wait(), 0);
  ShellSettings settings(SettingsDir());
  EXPECT_EQ(settings.Database(), acme);
  EXPECT_EQ(settings.System(), "Sales Orders");
  EXPECT_EQ(settings.CompanyFolder("Sample Data"), SettingsDir() + "Data");
}

}  // namespace
}  // namespace kestal::shell_testing

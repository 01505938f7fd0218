// A child is a separate, fresh process that starts with what the test had when it asked for it:
// its environment, working folder and standard streams, set after the first child too.
#include "testing/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "testing/temp_dir.h"

namespace {

int counter_touched_by_children = 0;

KESTAL_CHILD(probe_exit) { return std::stoi(args.at(0)); }

KESTAL_CHILD(probe_throw) { throw std::runtime_error("child body failed"); }

// Answers 0 when the variable args[0] holds args[1] and the working folder is args[2].
KESTAL_CHILD(probe_surroundings) {
  const char* value = std::getenv(args.at(0).c_str());
  if (value == nullptr || args.at(1) != value) return 1;
  char folder[4096];
  if (getcwd(folder, sizeof folder) == nullptr || args.at(2) != folder) return 2;
  return 0;
}

// Writes args[0] to its standard output.
KESTAL_CHILD(probe_print) {
  std::printf("%s", args.at(0).c_str());
  std::fflush(stdout);
  return 0;
}

// Answers 0 when it starts as the program started: nothing a test or an earlier child changed.
KESTAL_CHILD(probe_fresh) { return ++counter_touched_by_children == 1 ? 0 : 1; }

// Waits for args[0] to appear, then answers 7.
KESTAL_CHILD(probe_wait_for_file) {
  while (access(args.at(0).c_str(), F_OK) != 0) usleep(1000);
  return 7;
}

KESTAL_CHILD(probe_sleep) {
  sleep(60);
  return 0;
}

TEST(ChildProcessTest, ExitCodesAndKills) {
  EXPECT_EQ(testing_support::RunChild("probe_exit", {"0"}), 0);
  EXPECT_EQ(testing_support::RunChild("probe_exit", {"42"}), 42);
  EXPECT_EQ(testing_support::RunChild("probe_throw"), 125);
  EXPECT_EQ(testing_support::RunChild("no_such_child"), 126);
  testing_support::ChildProcess sleeper("probe_sleep", {});
  ASSERT_GT(sleeper.pid(), 0);
  EXPECT_NE(sleeper.pid(), getpid());
  ASSERT_EQ(kill(sleeper.pid(), SIGKILL), 0);
  EXPECT_EQ(sleeper.Wait(), 128 + SIGKILL);
}

TEST(ChildProcessTest, EveryChildStartsFresh) {
  counter_touched_by_children = 5;
  EXPECT_EQ(testing_support::RunChild("probe_fresh"), 0);
  EXPECT_EQ(testing_support::RunChild("probe_fresh"), 0);
}

TEST(ChildProcessTest, ChildrenRunSideBySide) {
  testing_support::TempDir dir;
  const std::string go = dir.File("go");
  testing_support::ChildProcess first("probe_wait_for_file", {go});
  testing_support::ChildProcess second("probe_wait_for_file", {go});
  EXPECT_NE(first.pid(), second.pid());
  testing_support::WriteText(go, "");
  EXPECT_EQ(first.Wait(), 7);
  EXPECT_EQ(second.Wait(), 7);
}

TEST(ChildProcessTest, AChildTakesTheTestsEnvironmentFolderAndOutputOfTheMoment) {
  EXPECT_EQ(testing_support::RunChild("probe_exit", {"0"}), 0);  // the children's server runs already
  testing_support::TempDir dir;
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  setenv("KESTAL_CHILD_PROBE", "set after the first child", 1);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const int status =
      testing_support::RunChild("probe_surroundings", {"KESTAL_CHILD_PROBE", "set after the first child", dir.path()});
  ASSERT_EQ(chdir(before), 0);
  unsetenv("KESTAL_CHILD_PROBE");
  EXPECT_EQ(status, 0);

  const std::string output = dir.File("output");
  std::fflush(stdout);
  const int saved = dup(1);
  const int file = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  dup2(file, 1);
  close(file);
  const int printed = testing_support::RunChild("probe_print", {"to the test's output of the moment"});
  dup2(saved, 1);
  close(saved);
  EXPECT_EQ(printed, 0);
  std::stringstream text;
  text << std::ifstream(output).rdbuf();
  EXPECT_EQ(text.str(), "to the test's output of the moment");
}

}  // namespace

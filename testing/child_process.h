// Runs a test's helper code in a real child process.
//
// Lock and share-mode tests must see a second process, not a second thread:
// byte-range locks and open-file descriptions behave differently across
// processes. A test registers a child body with KESTAL_CHILD and starts it with
// RunChild or ChildProcess: a fresh process of the test program that runs the body
// and ends (forked from a copy of the program that has just started; see
// child_process.cpp), with the test's environment, working folder and standard
// streams of the moment it was started.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

using ChildBody = std::function<int(const std::vector<std::string>& args)>;

// Registers `body` under `name`; used through KESTAL_CHILD at namespace scope.
bool RegisterChild(const std::string& name, ChildBody body);

// Handle of a started child process.
class ChildProcess {
 public:
  ChildProcess(const std::string& name, const std::vector<std::string>& args);
  ~ChildProcess();  // kills and reaps a child that was not waited for
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits for the child and returns its exit code (128 + signal when killed).
  int Wait();
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  bool reaped_ = false;
};

// Starts a registered child and waits for it; returns its exit code.
int RunChild(const std::string& name, const std::vector<std::string>& args = {});

// Called by the shared test main before GoogleTest starts: serves the test's
// children when argv asks for it. Returns true (and sets exit_code) when this
// process was the fork server.
bool DispatchChild(int argc, char** argv, int& exit_code);

}  // namespace testing_support

#define KESTAL_CHILD_CONCAT2(a, b) a##b
#define KESTAL_CHILD_CONCAT(a, b) KESTAL_CHILD_CONCAT2(a, b)
#define KESTAL_CHILD(name)                                                                   \
  static int KESTAL_CHILD_CONCAT(kestal_child_, name)(const std::vector<std::string>& args); \
  [[maybe_unused]] static const bool KESTAL_CHILD_CONCAT(kestal_child_reg_, name) =          \
      ::testing_support::RegisterChild(#name, &KESTAL_CHILD_CONCAT(kestal_child_, name));    \
  static int KESTAL_CHILD_CONCAT(kestal_child_, name)([[maybe_unused]] const std::vector<std::string>& args)

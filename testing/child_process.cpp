// Child-process registry and launcher for multi-process tests.
#include "testing/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

namespace testing_support {
namespace {

constexpr const char* kChildFlag = "--kestal-child=";

std::map<std::string, ChildBody>& Registry() {
  static std::map<std::string, ChildBody> registry;
  return registry;
}

std::string SelfPath() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) throw std::runtime_error("cannot find the test program");
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

bool RegisterChild(const std::string& name, ChildBody body) {
  Registry()[name] = std::move(body);
  return true;
}

ChildProcess::ChildProcess(const std::string& name, const std::vector<std::string>& args) {
  std::string self = SelfPath();
  std::vector<std::string> argv_text{self, kChildFlag + name};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    execv(self.c_str(), argv.data());
    _exit(127);
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

int ChildProcess::Wait() {
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  reaped_ = true;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int RunChild(const std::string& name, const std::vector<std::string>& args) {
  ChildProcess child(name, args);
  return child.Wait();
}

bool DispatchChild(int argc, char** argv, int& exit_code) {
  if (argc < 2 || std::strncmp(argv[1], kChildFlag, std::strlen(kChildFlag)) != 0) return false;
  std::string name = argv[1] + std::strlen(kChildFlag);
  auto found = Registry().find(name);
  if (found == Registry().end()) {
    exit_code = 126;
    return true;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  try {
    exit_code = found->second(args);
  } catch (const std::exception&) {
    exit_code = 125;
  }
  return true;
}

}  // namespace testing_support

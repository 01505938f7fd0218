// Child-process registry and launcher for multi-process tests.
//
// Starting a sanitizer-built test program costs more than most child bodies: loading and
// relocating it, registering its globals with the sanitizer and running its static
// constructors take 0.1-0.3 s, and a kill test starts a child for every change it kills at.
// So a test program starts one fork server, a copy of itself run with --kestal-fork-server, the
// first time it needs a child. The server stops right where a child would start its body (in
// the shared test main, before GoogleTest) and forks one process per child from there: each
// child is a fresh copy of a program that has started and done nothing else, which is what an
// execution of the program would give, without paying for the start again.
//
// What the child would have inherited from the test at that moment travels with the request:
// its standard input, output and error (passed as descriptors), its working folder and its
// environment (a test may set a variable before it starts a child).
//
// The protocol on the socket pair, one request and one answer at a time:
//   start: 'S', then the child's name, its arguments, the environment and the working folder as
//          counted strings, with the three descriptors attached -> the child's process id
//          (-1 when it could not be started)
//   wait:  'W' and a process id -> how the child ended (its exit code, 128 + signal when
//          killed, -1 otherwise)
// The server reaps a child only when asked to wait for it, so a process id the test holds
// cannot be reused by another process while the test may still signal it. When the test
// program ends, the server reads the end of the socket, kills the children nobody waited for,
// reaps them and ends.
#include "testing/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

extern char** environ;

namespace testing_support {
namespace {

constexpr const char* kServerFlag = "--kestal-fork-server=";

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

// Runs a registered body as the whole of this process's work; the exit code of the child.
int RunBody(const std::string& name, const std::vector<std::string>& args) {
  auto found = Registry().find(name);
  if (found == Registry().end()) return 126;
  try {
    return found->second(args);
  } catch (const std::exception&) {
    return 125;
  }
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// --- Messages -------------------------------------------------------------------------------

void PutCount(std::string& message, uint32_t count) { message.append(reinterpret_cast<const char*>(&count), 4); }

void PutText(std::string& message, const std::string& text) {
  PutCount(message, static_cast<uint32_t>(text.size()));
  message += text;
}

void PutTexts(std::string& message, const std::vector<std::string>& texts) {
  PutCount(message, static_cast<uint32_t>(texts.size()));
  for (const std::string& text : texts) PutText(message, text);
}

// Reads a message back; a message cut short throws, ending the server (the test sees the
// socket close and fails its request).
class MessageReader {
 public:
  explicit MessageReader(const std::string& message) : message_(message) {}
  uint32_t Count() {
    uint32_t count = 0;
    Take(&count, 4);
    return count;
  }
  std::string Text() {
    const uint32_t size = Count();
    if (size > message_.size() - at_) throw std::runtime_error("fork server: message cut short");
    std::string text = message_.substr(at_, size);
    at_ += size;
    return text;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts(Count());
    for (std::string& text : texts) text = Text();
    return texts;
  }

 private:
  void Take(void* to, size_t size) {
    if (size > message_.size() - at_) throw std::runtime_error("fork server: message cut short");
    std::memcpy(to, message_.data() + at_, size);
    at_ += size;
  }
  const std::string& message_;
  size_t at_ = 0;
};

bool WriteAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A frame is its length, then its bytes; the first frame of a start request carries the three
// descriptors.
bool SendFrame(int socket, const std::string& frame, const int* fds, int fd_count) {
  const uint32_t size = static_cast<uint32_t>(frame.size());
  char header[4];
  std::memcpy(header, &size, 4);
  iovec part{header, sizeof header};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))] = {};
  if (fd_count > 0) {
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(fd_count * sizeof(int));
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(fd_count * sizeof(int));
    std::memcpy(CMSG_DATA(rights), fds, fd_count * sizeof(int));
  }
  ssize_t sent;
  do {
    sent = sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(sizeof header)) return false;
  return WriteAll(socket, frame.data(), frame.size());
}

// Receives a frame and up to three descriptors sent with it (-1 where none came).
bool ReceiveFrame(int socket, std::string& frame, int (&fds)[3]) {
  fds[0] = fds[1] = fds[2] = -1;
  char header[4];
  iovec part{header, sizeof header};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))] = {};
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC | MSG_WAITALL);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof header)) return false;
  for (cmsghdr* rights = CMSG_FIRSTHDR(&message); rights != nullptr; rights = CMSG_NXTHDR(&message, rights)) {
    if (rights->cmsg_level != SOL_SOCKET || rights->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = std::min<size_t>(3, (rights->cmsg_len - CMSG_LEN(0)) / sizeof(int));
    std::memcpy(fds, CMSG_DATA(rights), count * sizeof(int));
  }
  uint32_t size = 0;
  std::memcpy(&size, header, 4);
  frame.resize(size);
  return ReadAll(socket, frame.data(), size);
}

// --- The server -----------------------------------------------------------------------------

// In a forked child: takes on what the test had at the request, then runs the body and ends
// as a program that returned from main would (static destructors and the sanitizers' exit
// checks run).
[[noreturn]] void BecomeChild(int server_socket, const std::string& request, const int (&fds)[3]) {
  close(server_socket);
  signal(SIGPIPE, SIG_DFL);
  MessageReader reader(request);
  const std::string name = reader.Text();
  const std::vector<std::string> args = reader.Texts();
  const std::vector<std::string> environment = reader.Texts();
  const std::string folder = reader.Text();
  for (int target = 0; target < 3; ++target) {
    if (fds[target] < 0) continue;
    dup2(fds[target], target);
    close(fds[target]);
  }
  if (chdir(folder.c_str()) != 0) _exit(127);
  clearenv();
  for (const std::string& entry : environment) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
  }
  std::exit(RunBody(name, args));
}

int ServeForks(int socket) {
  signal(SIGPIPE, SIG_IGN);
  std::set<pid_t> running;
  for (;;) {
    std::string frame;
    int fds[3];
    if (!ReceiveFrame(socket, frame, fds) || frame.empty()) break;
    int32_t answer = -1;
    if (frame[0] == 'S') {
      const pid_t pid = fork();
      if (pid == 0) BecomeChild(socket, frame.substr(1), fds);
      if (pid > 0) running.insert(pid);
      answer = pid;
    } else if (frame[0] == 'W' && frame.size() == 1 + sizeof(int32_t)) {
      int32_t pid = 0;
      std::memcpy(&pid, frame.data() + 1, sizeof pid);
      if (running.erase(pid) == 1) {
        int status = 0;
        pid_t reaped;
        do {
          reaped = waitpid(pid, &status, 0);
        } while (reaped < 0 && errno == EINTR);
        answer = reaped == pid ? ExitCodeOf(status) : -1;
      }
    }
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
    if (!WriteAll(socket, &answer, sizeof answer)) break;
  }
  for (pid_t pid : running) {
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return 0;
}

// --- The test's side ------------------------------------------------------------------------

// The test program's connection to its fork server, started on first use.
class ForkServer {
 public:
  static ForkServer& Get() {
    static ForkServer server;
    return server;
  }

  pid_t Start(const std::string& name, const std::vector<std::string>& args) {
    std::string request = "S";
    PutText(request, name);
    PutTexts(request, args);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    PutTexts(request, environment);
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr) throw std::runtime_error("cannot read the working folder");
    PutText(request, folder);
    const int fds[3] = {0, 1, 2};
    return Ask(request, fds, 3);
  }

  int Wait(pid_t pid) {
    std::string request = "W";
    const int32_t id = pid;
    request.append(reinterpret_cast<const char*>(&id), sizeof id);
    return Ask(request, nullptr, 0);
  }

 private:
  ForkServer() {
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
      throw std::runtime_error("cannot make the fork server's socket");
    }
    const std::string self = SelfPath();
    const std::string flag = kServerFlag + std::to_string(sockets[1]);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      // Only the server's end crosses into the new program.
      fcntl(sockets[1], F_SETFD, 0);
      char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(flag.c_str()), nullptr};
      execv(self.c_str(), argv);
      _exit(127);
    }
    close(sockets[1]);
    socket_ = sockets[0];
    pid_ = pid;
  }

  ~ForkServer() {
    // The server sees the end of the socket, kills what nobody waited for and ends.
    close(socket_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }

  int32_t Ask(const std::string& request, const int* fds, int fd_count) {
    std::lock_guard<std::mutex> one_at_a_time(mutex_);
    int32_t answer = -1;
    if (!SendFrame(socket_, request, fds, fd_count) || !ReadAll(socket_, &answer, sizeof answer)) {
      throw std::runtime_error("the fork server ended");
    }
    return answer;
  }

  std::mutex mutex_;
  int socket_ = -1;
  pid_t pid_ = -1;
};

}  // namespace

bool RegisterChild(const std::string& name, ChildBody body) {
  Registry()[name] = std::move(body);
  return true;
}

ChildProcess::ChildProcess(const std::string& name, const std::vector<std::string>& args) {
  pid_ = ForkServer::Get().Start(name, args);
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    Wait();
  }
}

int ChildProcess::Wait() {
  reaped_ = true;
  return ForkServer::Get().Wait(pid_);
}

int RunChild(const std::string& name, const std::vector<std::string>& args) {
  ChildProcess child(name, args);
  return child.Wait();
}

bool DispatchChild(int argc, char** argv, int& exit_code) {
  if (argc < 2 || std::strncmp(argv[1], kServerFlag, std::strlen(kServerFlag)) != 0) return false;
  exit_code = ServeForks(std::atoi(argv[1] + std::strlen(kServerFlag)));
  return true;
}

}  // namespace testing_support

/*
 * Carries SIGTERM from the handler through a pipe to a socket notifier, which calls
 * Application::Terminate. The handler finds the pipe through g_write_end, the one variable it
 * shares with the object. The constructor readies the receiving side before it installs the
 * handler, and the destructor takes the handler away first.
 */
#include "platform/ui/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <array>
#include <cerrno>

#include "platform/ui/application.h"

namespace platform {
namespace {

// The pipe's write end while an object is installed; the handler reads it and nothing else.
volatile sig_atomic_t g_write_end = -1;

void OnTerminate(int) {
  const int saved_errno = errno;
  const char byte = 1;
  const int write_end = g_write_end;
  // The pipe does not block: when it is full this byte is lost, but those already waiting wake the
  // loop.
  if (write_end >= 0) (void)!::write(write_end, &byte, 1);
  errno = saved_errno;
}

}  // namespace

struct TerminationOnSignal::State {
  std::array<int, 2> pipe{-1, -1};
  std::unique_ptr<QSocketNotifier> notifier;
  struct sigaction previous {};
};

TerminationOnSignal::TerminationOnSignal() : state_(std::make_unique<State>()) {
  if (::pipe2(state_->pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) return;
  const int read_end = state_->pipe[0];
  state_->notifier = std::make_unique<QSocketNotifier>(read_end, QSocketNotifier::Read);
  QObject::connect(state_->notifier.get(), &QSocketNotifier::activated, QCoreApplication::instance(), [read_end] {
    char bytes[16];
    // Empties the pipe, or the notifier would fire again; signals that piled up become one
    // Terminate.
    while (::read(read_end, bytes, sizeof bytes) > 0) {
    }
    Application::Instance().Terminate();
  });
  g_write_end = state_->pipe[1];
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, &state_->previous);
}

TerminationOnSignal::~TerminationOnSignal() {
  if (state_->pipe[0] < 0) return;
  ::sigaction(SIGTERM, &state_->previous, nullptr);
  g_write_end = -1;
  // The notifier goes before the descriptor it watches is closed.
  state_->notifier.reset();
  ::close(state_->pipe[0]);
  ::close(state_->pipe[1]);
  Application::Instance().ClearTermination();
}

}  // namespace platform

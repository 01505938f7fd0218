// The system's request to end the program (SIGTERM), taken as Application::Terminate.
//
// A signal handler may do almost nothing: it writes one byte into a pipe, and the event loop,
// which watches the pipe's other end, starts the termination at its next turn (at once when it
// waits; after the work under way when it is busy). The request is kept until a loop runs,
// also when it comes before the first window exists.
#pragma once

#include <memory>

namespace platform {

// Turns SIGTERM into Application::Terminate for the life of the object; the previous handling
// of the signal comes back, and the application forgets the termination, when it ends. Needs
// Qt's application object; one at a time.
class TerminationOnSignal {
 public:
  TerminationOnSignal();
  ~TerminationOnSignal();
  TerminationOnSignal(const TerminationOnSignal&) = delete;
  TerminationOnSignal& operator=(const TerminationOnSignal&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform

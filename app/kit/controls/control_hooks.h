// ControlHooks: the handlers a window gives its controls' events, let go together when the
// window ends.
//
// A window's controls are its children and outlive its members: while the window goes, the
// focus leaving a grid still raises the grid's exit event, whose handler would reach members that
// are gone. A window that sets such handlers through a hook holder declared as its last member
// has them emptied first, before any other member ends; a control already destroyed is skipped.
#pragma once

#include <QPointer>
#include <functional>
#include <utility>
#include <vector>

namespace kestal {

class ControlHooks {
 public:
  ControlHooks() = default;
  ~ControlHooks() {
    for (auto it = releases_.rbegin(); it != releases_.rend(); ++it) (*it)();
  }
  ControlHooks(const ControlHooks&) = delete;
  ControlHooks& operator=(const ControlHooks&) = delete;

  // Sets `control`'s `event` (a member such as &platform::DBGrid::OnExit) to `handler`.
  template <class Control, class Handler, class Function>
  void On(Control* control, Handler Control::*event, Function&& handler) {
    control->*event = Handler(std::forward<Function>(handler));
    releases_.emplace_back([held = QPointer<Control>(control), event] {
      if (!held.isNull()) held.data()->*event = nullptr;
    });
  }

 private:
  std::vector<std::function<void()>> releases_;
};

}  // namespace kestal

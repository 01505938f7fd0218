// Event: a list of handlers for one event of a window, a control or a dataset.
//
// A base window and the window built on it both handle the same events (a list window's show
// reloads its table, the module's list also sizes its grid; the entry window checks a record
// before it is saved, the module's window checks its own rules); a single overwritable
// callback would let the later one silently drop the earlier. Handlers run in the order they
// were added; a handler added while the event runs first runs at its next raising. The owner of
// an event clears it before what its handlers reach goes away.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace platform {

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  void Add(Handler handler) {
    if (handler) handlers_.push_back(std::move(handler));
  }
  bool Empty() const { return handlers_.empty(); }
  void Clear() { handlers_.clear(); }
  explicit operator bool() const { return !handlers_.empty(); }

  // Runs every handler; an exception from one stops the rest and travels on.
  void operator()(Args... args) const {
    std::vector<Handler> handlers = handlers_;
    for (const Handler& handler : handlers) handler(args...);
  }

 private:
  std::vector<Handler> handlers_;
};

}  // namespace platform

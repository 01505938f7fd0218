// A connection as the sessions see it: the connection threads implement this, and a session
// reaches the thread serving it only through it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/remote/message_items.h"
#include "engine/core/remote/session_exchange.h"
#include "platform/os/socket.h"

namespace cairn {

class TBaseSession;

class SessionConnection {
 public:
  virtual ~SessionConnection() = default;

  // Any thread: shuts the connection down; its own thread then ends it and detaches the session.
  virtual void CloseConnection() = 0;
  virtual const std::string& RemoteAddress() const = 0;
  // Identity text and tag from the connect or reconnect request.
  virtual const ClientIdentity& Client() const = 0;
  virtual bool Encrypted() const = 0;
  virtual int64_t ClientVersion() const = 0;
  virtual int32_t ThreadId() const = 0;

  // What the connection waits for from its client now: the watcher of the sessions' links
  // (SessionList::WatchClients) judges only a connection that waits for its client.
  enum class Wait : uint8_t {
    kNothing,  // serving a request (or not begun)
    kRequest,  // between requests
    kAnswer,   // inside a request, for the answer to a question it asked
    kReply,    // while a reply or a question goes out
  };
  virtual Wait Waiting() const = 0;
  // Any thread, under the sessions' list lock while the session is attached: what the system heard
  // of the client's system lately.
  virtual platform::LinkHeard Heard() const = 0;

  // On the connection's own thread, inside a request: a server callback of this kind. `write`
  // adds the kind's fields, `read` takes the client's answer. False when the client did not
  // answer (the connection ended or the answer did not come in time); `read` is not called then.
  virtual bool Callback(int16_t kind, const std::function<void(ItemWriter&)>& write,
                        const std::function<void(ItemReader&)>& read) = 0;
  // On the connection's own thread, inside a request: a callback the client does not answer
  // (progress and log lines); a failure to send it is ignored.
  virtual void Notify(int16_t kind, const std::function<void(ItemWriter&)>& write) = 0;

 private:
  // Kept by the sessions and their lists, under the list's lock.
  friend class TBaseSession;
  friend class SessionList;
  // The session this connection serves, or none.
  std::shared_ptr<TBaseSession> attached_session_;
  // Whether this connection holds one of its user's connections, released exactly once.
  bool counted_ = false;
};

}  // namespace cairn

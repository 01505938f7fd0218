// A listening port: it accepts connections and serves each on a thread of its own, one step
// below normal priority. Threads that finish a connection wait for the next one, up to the
// thread cache size; more than that end. A connection goes to an idle thread only when one is
// free of the connections already handed to idle threads, so a burst never queues behind a
// thread that is busy with a session. Open connections are capped: one beyond the cap is
// closed as soon as it is accepted, so idle sockets cannot take every thread and descriptor.
// A connection for which no thread can be started (the system's task limit) is closed and
// reported; the port goes on accepting.
//
// Close stops accepting, shuts every open connection down (which wakes its thread in any wait)
// and joins every thread: when it returns, nothing of the port runs any more.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/os/socket.h"

namespace cairn {

struct ListenerSettings {
  std::string address;  // empty: every address
  int port = 0;         // 0: one the system picks
  int thread_cache_size = 10;
  int max_connections = 256;
};

struct ListenerHooks {
  // Starts a thread running `work`; a plain std::thread when not set.
  std::function<std::thread(std::function<void()> work)> start_thread;
  // A connection refused because no thread could be started for it, with the system's reason.
  std::function<void(const std::string& reason)> on_refused;
};

class ConnectionListener {
 public:
  // Serves one connection on the calling thread until it ends.
  using Serve = std::function<void(platform::TcpConnection& connection)>;

  ConnectionListener(ListenerSettings settings, Serve serve, ListenerHooks hooks = {});
  ~ConnectionListener();
  ConnectionListener(const ConnectionListener&) = delete;
  ConnectionListener& operator=(const ConnectionListener&) = delete;

  // Binds and starts accepting. Raises platform::SocketError with the system's message.
  void Open();
  void Close();
  bool IsOpen() const { return listener_ != nullptr; }
  // The port listened on (the chosen one when asked for 0); 0 before Open and from the start of
  // Close. Any thread may ask, also while another opens or closes the port.
  int Port() const { return port_; }
  int OpenConnections();

 private:
  struct Worker {
    std::thread thread;
    std::unique_ptr<platform::TcpConnection> first;  // the connection it starts with
    bool done = false;
  };

  void AcceptLoop();
  void Hand(std::unique_ptr<platform::TcpConnection> connection);
  void WorkerLoop(Worker* self);
  void ReapLocked();

  ListenerSettings settings_;
  Serve serve_;
  ListenerHooks hooks_;
  std::unique_ptr<platform::TcpListener> listener_;
  std::thread acceptor_;
  std::atomic<int> port_{0};

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::deque<std::unique_ptr<platform::TcpConnection>> waiting_;  // accepted, for an idle thread
  std::set<platform::TcpConnection*> open_;
  std::list<Worker> workers_;
  int idle_ = 0;
  bool closing_ = false;
};

}  // namespace cairn

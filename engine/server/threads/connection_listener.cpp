#include "engine/server/threads/connection_listener.h"

#include <chrono>
#include <exception>
#include <utility>

#include "platform/os/system_info.h"

namespace cairn {

ConnectionListener::ConnectionListener(ListenerSettings settings, Serve serve, ListenerHooks hooks)
    : settings_(std::move(settings)), serve_(std::move(serve)), hooks_(std::move(hooks)) {}

ConnectionListener::~ConnectionListener() { Close(); }

void ConnectionListener::Open() {
  if (IsOpen()) return;
  listener_ = platform::TcpListener::Open(settings_.address, settings_.port);
  port_ = listener_->Port();
  {
    std::lock_guard<std::mutex> guard(mutex_);
    closing_ = false;
  }
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

void ConnectionListener::AcceptLoop() {
  while (!listener_->Closed()) {
    std::unique_ptr<platform::TcpConnection> connection =
        listener_->Accept(platform::DeadlineIn(std::chrono::hours(1)));
    if (connection) Hand(std::move(connection));
  }
}

void ConnectionListener::ReapLocked() {
  for (auto worker = workers_.begin(); worker != workers_.end();) {
    if (!worker->done) {
      ++worker;
      continue;
    }
    worker->thread.join();
    worker = workers_.erase(worker);
  }
}

void ConnectionListener::Hand(std::unique_ptr<platform::TcpConnection> connection) {
  std::string refusal;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Beyond the cap (or while closing) the connection closes as it goes out of scope.
    if (closing_ || static_cast<int>(open_.size()) >= settings_.max_connections) return;
    ReapLocked();
    // An idle thread counts as free only when no connection already waits for it: it leaves the
    // idle count when it wakes, and a burst of accepts may come before that.
    if (idle_ > static_cast<int>(waiting_.size())) {
      open_.insert(connection.get());
      waiting_.push_back(std::move(connection));
      work_ready_.notify_one();
      return;
    }
    try {
      Worker& worker = workers_.emplace_back();
      worker.first = std::move(connection);
      open_.insert(worker.first.get());
      try {
        std::function<void()> work = [this, self = &worker] { WorkerLoop(self); };
        worker.thread = hooks_.start_thread ? hooks_.start_thread(std::move(work)) : std::thread(std::move(work));
        return;
      } catch (...) {
        open_.erase(worker.first.get());
        connection = std::move(worker.first);
        workers_.pop_back();
        throw;
      }
    } catch (const std::exception& error) {
      // Out of threads (a task limit) or memory: this connection is turned away, the port goes on.
      refusal = error.what();
    } catch (...) {
      refusal = "unknown failure";
    }
  }
  connection.reset();
  if (!hooks_.on_refused) return;
  try {
    hooks_.on_refused(refusal);
  } catch (...) {
    // Reporting is the host's; nothing it raises may end the accepting.
  }
}

void ConnectionListener::WorkerLoop(Worker* self) {
  platform::LowerThreadPriority();
  std::unique_ptr<platform::TcpConnection> connection;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    connection = std::move(self->first);
  }
  for (;;) {
    try {
      serve_(*connection);
    } catch (...) {
      // The connection's own loop logs what it can; nothing may end the worker early.
    }
    std::unique_lock<std::mutex> lock(mutex_);
    open_.erase(connection.get());
    connection.reset();
    if (closing_ || idle_ >= settings_.thread_cache_size) {
      self->done = true;
      return;
    }
    ++idle_;
    work_ready_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
    --idle_;
    if (closing_) {
      self->done = true;
      return;
    }
    connection = std::move(waiting_.front());
    waiting_.pop_front();
  }
}

void ConnectionListener::Close() {
  if (!IsOpen()) return;
  port_ = 0;
  listener_->Close();
  acceptor_.join();
  std::list<Worker> workers;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    closing_ = true;
    for (const std::unique_ptr<platform::TcpConnection>& waiting : waiting_) open_.erase(waiting.get());
    waiting_.clear();
    for (platform::TcpConnection* connection : open_) connection->Shutdown();
    workers.swap(workers_);
  }
  work_ready_.notify_all();
  for (Worker& worker : workers) worker.thread.join();
  listener_.reset();
}

int ConnectionListener::OpenConnections() {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<int>(open_.size());
}

}  // namespace cairn

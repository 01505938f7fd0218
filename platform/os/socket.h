// TCP sockets for the database server and its clients: a listening socket and a connection.
//
// Every wait is bounded. A connection is non-blocking underneath and waits with poll() until a
// deadline, so a peer that stops sending or reading never holds a thread longer than its caller
// allows. Reads and writes move at most kSocketPiece bytes per call and report how they ended
// instead of raising: a closed peer, a deadline and a failure are ordinary outcomes of a
// network. Writes use MSG_NOSIGNAL: a peer that went away makes a write fail, never kills the
// process.
//
// Shutdown() may be called from any thread while the owner waits in a read or a write: it shuts
// the socket down (the owner's wait wakes at once and its I/O fails from then on) but does not
// close the descriptor, which only the owner's destructor does, so a descriptor number is never
// reused under a waiting owner. Close() of a listener likewise wakes an Accept() in progress.
//
// Addresses are texts: an IPv4 dotted address, an IPv6 address, or a host name to resolve. A
// peer that reaches an all-addresses listener over IPv4 is reported in dotted IPv4 form, not as
// an IPv4-mapped IPv6 address.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace platform {

using SteadyClock = std::chrono::steady_clock;
using Deadline = SteadyClock::time_point;

// The most bytes one read or write of a socket moves.
constexpr size_t kSocketPiece = 65'536;

// A socket that could not be made, bound, resolved or connected: the system's text and errno.
class SocketError : public std::runtime_error {
 public:
  SocketError(const std::string& message, int error) : std::runtime_error(message), error_(error) {}
  int Error() const { return error_; }

 private:
  int error_;
};

enum class SocketStatus {
  kDone,     // all bytes moved (or, for a wait, the socket is ready)
  kTimeout,  // the deadline passed first
  kClosed,   // the peer closed its side, or the socket was shut down
  kFailed,   // the system reported an error (LastError())
};

struct ConnectOptions {
  std::chrono::milliseconds timeout{10'000};
  std::string local_address;  // bind the client end to this address first; empty: any
};

// How a connection has its system probe a quiet peer, so that there is always something the peer's
// system must answer: after `idle` without traffic the system probes the peer every `interval`.
// Whole seconds, at least one each; an idle of zero probes nothing. The probes only give evidence
// (LinkHeard): ending a connection whose peer stays silent is its owner's judgement, and a peer
// whose system answers is never ended for reading slowly (its receive window may stay shut as
// long as its program is busy).
struct SilenceWatch {
  std::chrono::seconds idle{0};
  std::chrono::seconds interval{1};
};

// What the system knows of whether the peer's system still answers.
struct LinkHeard {
  bool known = false;  // false: the system could not tell
  // Since the peer's system last acknowledged anything (data, a probe of ours, a window update).
  std::chrono::milliseconds since_ack{0};
  // Whether something of ours waits for the peer's acknowledgement now: bytes in flight, or a
  // keep-alive or window probe not answered yet.
  bool owed = false;
};

class TcpConnection {
 public:
  // Resolves host and connects within options.timeout. Throws SocketError.
  static std::unique_ptr<TcpConnection> Connect(const std::string& host, int port, const ConnectOptions& options = {});
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Waits until a read would not block (data, or the peer's close) or the deadline passes.
  SocketStatus WaitReadable(Deadline deadline);
  // Reads between 1 and min(size, kSocketPiece) bytes into buffer, waiting until the deadline.
  // `read` is the count on kDone and 0 otherwise.
  SocketStatus ReadSome(void* buffer, size_t size, Deadline deadline, size_t& read);
  // Reads exactly size bytes; `read` tells how many arrived before another outcome.
  SocketStatus ReadAll(void* buffer, size_t size, Deadline deadline, size_t& read);
  // Writes all size bytes in pieces; `written` tells how many went out.
  SocketStatus WriteAll(const void* buffer, size_t size, Deadline deadline, size_t& written);
  SocketStatus WriteAll(const void* buffer, size_t size, Deadline deadline) {
    size_t written = 0;
    return WriteAll(buffer, size, deadline, written);
  }

  // Whether the peer's system has acknowledged every byte written so far: the peer holds them,
  // whether or not its program has read them yet. A peer that had closed its end refuses what
  // comes after, which is never acknowledged. False when the system cannot tell.
  bool WrittenBytesAcknowledged() const;

  // Sets how the system probes a quiet peer; false, with LastError, when the system refuses.
  bool WatchSilence(const SilenceWatch& watch);
  // Any thread, while the connection lives: what the system heard of the peer lately.
  LinkHeard Heard() const;

  // Any thread: wakes the owner's waits; later reads and writes end as kClosed.
  void Shutdown();
  // False once the peer closed, a read or write failed, or the socket was shut down.
  bool Connected() const { return connected_.load(); }
  // The errno of the last kFailed outcome.
  int LastError() const { return last_error_; }

  const std::string& PeerAddress() const { return peer_address_; }
  int PeerPort() const { return peer_port_; }
  int LocalPort() const;

 private:
  friend class TcpListener;
  explicit TcpConnection(int fd);
  SocketStatus Wait(short events, Deadline deadline);
  SocketStatus Fail(int error);

  // What the system counts as acknowledged (its count includes the connection's own handshake).
  uint64_t AcknowledgedCount() const;

  int fd_;
  std::mutex shutdown_mutex_;
  std::atomic<bool> connected_{true};
  std::atomic<uint64_t> written_{0};
  uint64_t acknowledged_at_start_ = 0;
  int last_error_ = 0;
  std::string peer_address_;
  int peer_port_ = 0;
};

class TcpListener {
 public:
  // Binds to address (empty: every IPv4 and IPv6 address) and port (0: one the system picks)
  // with SO_REUSEADDR, and listens. Throws SocketError with the system's message.
  static std::unique_ptr<TcpListener> Open(const std::string& address, int port, int backlog = 128);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // The port it listens on (the chosen one when it was opened with 0).
  int Port() const { return port_; }
  // The next connection, or null when the deadline passed or the listener was closed.
  std::unique_ptr<TcpConnection> Accept(Deadline deadline);
  // Any thread: stops listening and wakes an Accept in progress; later Accepts return null.
  void Close();
  bool Closed() const { return closed_.load(); }

 private:
  TcpListener(int fd, int wake_fd, int port) : fd_(fd), wake_fd_(wake_fd), port_(port) {}

  int fd_;
  int wake_fd_;  // an eventfd that Close() signals
  int port_;
  std::mutex close_mutex_;
  std::atomic<bool> closed_{false};
};

// The TCP port a service name stands for (the system's services list), 0 when it names none.
int ServicePort(const std::string& service);

// A deadline `ms` milliseconds from now.
inline Deadline DeadlineIn(std::chrono::milliseconds ms) { return SteadyClock::now() + ms; }

}  // namespace platform

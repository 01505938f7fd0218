/*
 * Wraps stream sockets and their listener in non-blocking descriptors whose waits go through
 * poll() against an absolute deadline. Opening and connecting resolve the address first and hold
 * descriptors in small owners, so that a throw or a failed candidate leaks nothing. Reads and
 * writes try the system call at once and wait only when it would block. A connection's connected
 * flag is shared with whichever thread shuts it down and is looked at again on each round, while a
 * listener is woken through a second descriptor polled beside its socket.
 */
#include "platform/os/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace platform {
namespace {

std::string ErrorText(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Milliseconds left until the deadline for poll(): 0 once it passed, at most a day per call.
int PollTimeout(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  if (left <= 0) return 0;
  // The cast above cuts fractions off, so one is added to keep poll() from waking just before the
  // deadline: 49.6 ms left counts as 49 and is passed as 50.
  return static_cast<int>(std::min<int64_t>(left + 1, 86'400'000));
}

// The text of an address; an IPv4 address mapped into IPv6 in its dotted IPv4 form.
void DescribeAddress(const sockaddr_storage& address, std::string& text, int& port) {
  // For a family other than the two below the text ends up empty and port keeps the caller's
  // value.
  char buffer[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, buffer, sizeof(buffer));
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
      inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], buffer, sizeof(buffer));
    } else {
      inet_ntop(AF_INET6, &v6.sin6_addr, buffer, sizeof(buffer));
    }
    port = ntohs(v6.sin6_port);
  }
  text = buffer;
}

// Owns the result of getaddrinfo, so that the list is freed on every way out, exceptions included.
struct AddressList {
  addrinfo* head = nullptr;
  ~AddressList() {
    if (head != nullptr) freeaddrinfo(head);
  }
};

void Resolve(const std::string& host, int port, int flags, AddressList& list) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Naming the socket type keeps the list to stream entries; otherwise an address would come back
  // once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  const std::string service = std::to_string(port);
  // A null host stands for the wildcard address with AI_PASSIVE and for loopback without it.
  const int status = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &list.head);
  if (status != 0) {
    // getaddrinfo has its own status codes; errno means something only with EAI_SYSTEM, so for
    // other failures Error() is 0.
    throw SocketError("Cannot resolve '" + host + "': " + gai_strerror(status), status == EAI_SYSTEM ? errno : 0);
  }
}

// Owns a descriptor until release() hands it on. Release leaves -1 behind, which the destructor
// skips, so the new owner alone closes it.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

// ---- TcpConnection

TcpConnection::TcpConnection(int fd) : fd_(fd) {
  // Small writes go out at once instead of being held back to be joined with later ones.
  const int on = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  sockaddr_storage peer{};
  socklen_t length = sizeof(peer);
  // If the peer is already gone here, its address stays empty and its port 0; the connection is
  // made all the same.
  if (getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &length) == 0)
    DescribeAddress(peer, peer_address_, peer_port_);
  // Taken before anything is written, as the baseline that WrittenBytesAcknowledged subtracts.
  acknowledged_at_start_ = AcknowledgedCount();
}

uint64_t TcpConnection::AcknowledgedCount() const {
  // The system's record of a connection goes on past what the C library declares; it only ever
  // grows at its end, so the count of acknowledged bytes keeps its place.
  struct Extended {
    // The fields below must follow the library's last declared one directly, in the system's
    // order, or bytes_acked would be read from the wrong place.
    tcp_info declared;
    uint64_t pacing_rate;
    uint64_t max_pacing_rate;
    uint64_t bytes_acked;
  } info{};
  socklen_t length = sizeof(info);
  // The system sets length to what it really filled in. A shorter record lacks the count, and 0
  // then stands for "cannot tell".
  if (getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || length < sizeof(info)) return 0;
  return info.bytes_acked;
}

bool TcpConnection::WrittenBytesAcknowledged() const {
  const uint64_t written = written_.load();
  if (written == 0) return true;
  const uint64_t acknowledged = AcknowledgedCount();
  // With a baseline of 1 and 100 bytes written, the count must reach 101. The first comparison
  // guards the unsigned subtraction: a failed query gives 0, and 0 - 1 would wrap to a huge number
  // that passes for acknowledged.
  return acknowledged >= acknowledged_at_start_ && acknowledged - acknowledged_at_start_ >= written;
}

bool TcpConnection::WatchSilence(const SilenceWatch& watch) {
  // A refusal only records errno; unlike Fail() it leaves the connection usable. Options set
  // before the refusal stay in force.
  const auto set = [this](int level, int option, auto value) {
    if (setsockopt(fd_, level, option, &value, sizeof(value)) == 0) return true;
    last_error_ = errno;
    return false;
  };
  const auto seconds = [](std::chrono::seconds span) {
    // Keeps the span within what the system accepts: 0 becomes 1 and 40,000 becomes 32,767.
    return static_cast<int>(std::clamp<int64_t>(span.count(), 1, 32'767));
  };
  const bool on = watch.idle.count() > 0;
  if (!set(SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0)) return false;
  // The system's own end of a quiet link comes only after the most probes it takes, so that the
  // owner's judgement (Heard) comes first; a window kept shut by a peer that answers its probes is
  // never counted against it (no user timeout).
  if (on && (!set(IPPROTO_TCP, TCP_KEEPIDLE, seconds(watch.idle)) ||
             !set(IPPROTO_TCP, TCP_KEEPINTVL, seconds(watch.interval)) || !set(IPPROTO_TCP, TCP_KEEPCNT, 127))) {
    return false;
  }
  // Set with probing off as well, so that an earlier value cannot linger. The option takes an
  // unsigned int, hence 0u.
  return set(IPPROTO_TCP, TCP_USER_TIMEOUT, 0u);
}

LinkHeard TcpConnection::Heard() const {
  tcp_info info{};
  socklen_t length = sizeof(info);
  // A default LinkHeard has known false, so a failed or short answer is not mistaken for a peer
  // heard 0 ms ago.
  if (getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || length < sizeof(info)) return {};
  return {.known = true,
          .since_ack = std::chrono::milliseconds(info.tcpi_last_ack_recv),
          .owed = info.tcpi_unacked > 0 || info.tcpi_probes > 0};
}

TcpConnection::~TcpConnection() {
  // Waits for a Shutdown() already under way, which would otherwise act on a descriptor number
  // that may by then belong to something else.
  std::lock_guard<std::mutex> guard(shutdown_mutex_);
  close(fd_);
}

std::unique_ptr<TcpConnection> TcpConnection::Connect(const std::string& host, int port,
                                                      const ConnectOptions& options) {
  AddressList addresses;
  Resolve(host, port, 0, addresses);
  // One deadline covers all the candidates together, so a slow first address leaves less time for
  // the next.
  const Deadline deadline = DeadlineIn(options.timeout);
  // Holds the latest candidate's failure; earlier ones are overwritten, and the exception at the
  // end reports the last.
  int error = ECONNREFUSED;
  for (addrinfo* entry = addresses.head; entry != nullptr; entry = entry->ai_next) {
    Descriptor fd(socket(entry->ai_family, entry->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, entry->ai_protocol));
    if (fd.get() < 0) {
      error = errno;
      continue;
    }
    if (!options.local_address.empty()) {
      AddressList local;
      // Port 0 lets the system choose the client's port. An address that does not resolve throws
      // from here and ends the whole attempt, whereas a failed bind only moves on to the next
      // candidate.
      Resolve(options.local_address, 0, AI_PASSIVE, local);
      if (bind(fd.get(), local.head->ai_addr, local.head->ai_addrlen) != 0) {
        error = errno;
        continue;
      }
    }
    if (connect(fd.get(), entry->ai_addr, entry->ai_addrlen) != 0) {
      // A non-blocking connect normally reports EINPROGRESS and finishes in the background.
      if (errno != EINPROGRESS) {
        error = errno;
        continue;
      }
      pollfd waiting{fd.get(), POLLOUT, 0};
      int ready = 0;
      do {
        // The timeout is worked out anew after each interrupting signal, so signals do not stretch
        // the wait.
        ready = poll(&waiting, 1, PollTimeout(deadline));
      } while (ready < 0 && errno == EINTR);
      if (ready <= 0) {
        error = ready == 0 ? ETIMEDOUT : errno;
        continue;
      }
      // The socket turns writable when the attempt ends either way; SO_ERROR tells success (0)
      // from the reason it failed.
      int status = 0;
      socklen_t length = sizeof(status);
      getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &status, &length);
      if (status != 0) {
        error = status;
        continue;
      }
    }
    return std::unique_ptr<TcpConnection>(new TcpConnection(fd.release()));
  }
  throw SocketError(ErrorText("Cannot connect to " + host + ":" + std::to_string(port), error), error);
}

SocketStatus TcpConnection::Fail(int error) {
  last_error_ = error;
  connected_ = false;
  return SocketStatus::kFailed;
}

SocketStatus TcpConnection::Wait(short events, Deadline deadline) {
  for (;;) {
    // Looked at on each round, so a Shutdown() between two polls ends the wait.
    if (!connected_) return SocketStatus::kClosed;
    pollfd waiting{fd_, events, 0};
    const int ready = poll(&waiting, 1, PollTimeout(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    // Errors and hang-ups count as ready too; the caller's next recv or send finds out what
    // happened.
    if (ready > 0) return SocketStatus::kDone;
    // poll() can return 0 before a deadline more than a day off, so the clock decides and not the
    // return value.
    if (SteadyClock::now() >= deadline) return SocketStatus::kTimeout;
  }
}

SocketStatus TcpConnection::WaitReadable(Deadline deadline) { return Wait(POLLIN, deadline); }

// size must be at least 1, because a recv of 0 bytes is taken for the peer's close. Since recv
// comes before the wait, data already there is returned even when the deadline has passed.
SocketStatus TcpConnection::ReadSome(void* buffer, size_t size, Deadline deadline, size_t& read) {
  read = 0;
  for (;;) {
    if (!connected_) return SocketStatus::kClosed;
    // Bytes already there are taken at once; the wait comes only when there are none.
    const ssize_t got = recv(fd_, buffer, std::min(size, kSocketPiece), 0);
    if (got > 0) {
      read = static_cast<size_t>(got);
      return SocketStatus::kDone;
    }
    if (got == 0) {
      connected_ = false;
      return SocketStatus::kClosed;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      if (!connected_) return SocketStatus::kClosed;  // shut down meanwhile
      return Fail(errno);
    }
    const SocketStatus waited = Wait(POLLIN, deadline);
    if (waited != SocketStatus::kDone) return waited;
  }
}

// The one deadline bounds the whole read, not each piece. A size of 0 gives kDone without touching
// the socket.
SocketStatus TcpConnection::ReadAll(void* buffer, size_t size, Deadline deadline, size_t& read) {
  read = 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (read < size) {
    size_t got = 0;
    const SocketStatus status = ReadSome(bytes + read, size - read, deadline, got);
    if (status != SocketStatus::kDone) return status;
    read += got;
  }
  return SocketStatus::kDone;
}

// kDone means the system took the bytes, not that the peer has them; WrittenBytesAcknowledged
// answers that. A send may take less than asked, and the loop goes on from there: 131,089 bytes
// need at least three sends (65,536 twice, then 17).
SocketStatus TcpConnection::WriteAll(const void* buffer, size_t size, Deadline deadline, size_t& written) {
  written = 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (written < size) {
    if (!connected_) return SocketStatus::kClosed;
    const ssize_t sent = send(fd_, bytes + written, std::min(size - written, kSocketPiece), MSG_NOSIGNAL);
    if (sent >= 0) {
      written += static_cast<size_t>(sent);
      written_ += static_cast<uint64_t>(sent);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      const SocketStatus waited = Wait(POLLOUT, deadline);
      if (waited != SocketStatus::kDone) return waited;
      continue;
    }
    // An error caused by our own Shutdown() is reported as a close and leaves last_error_ alone.
    if (!connected_) return SocketStatus::kClosed;
    return Fail(errno);
  }
  return SocketStatus::kDone;
}

void TcpConnection::Shutdown() {
  std::lock_guard<std::mutex> guard(shutdown_mutex_);
  // Cleared before the socket is shut down, so that the thread this wakes already sees it and
  // reports kClosed.
  connected_ = false;
  shutdown(fd_, SHUT_RDWR);
}

int TcpConnection::LocalPort() const {
  sockaddr_storage local{};
  socklen_t length = sizeof(local);
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  std::string text;
  int port = 0;
  DescribeAddress(local, text, port);
  return port;
}

// ---- TcpListener

std::unique_ptr<TcpListener> TcpListener::Open(const std::string& address, int port, int backlog) {
  AddressList addresses;
  if (address.empty()) {
    // Every address: the IPv6 wildcard taking IPv4 too where the system has IPv6, else IPv4's.
    addrinfo* any6 = nullptr;
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    const std::string service = std::to_string(port);
    if (getaddrinfo(nullptr, service.c_str(), &hints, &any6) == 0) {
      addresses.head = any6;
      // The resolver can offer the IPv6 wildcard on a system that cannot make IPv6 sockets, so one
      // is made to find out.
      Descriptor probe(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (probe.get() < 0) {
        freeaddrinfo(any6);
        // The list was just freed; clearing head keeps AddressList from freeing it again and leads
        // into the IPv4 attempt below.
        addresses.head = nullptr;
      }
    }
    if (addresses.head == nullptr) {
      hints.ai_family = AF_INET;
      if (getaddrinfo(nullptr, service.c_str(), &hints, &addresses.head) != 0) addresses.head = nullptr;
    }
    if (addresses.head == nullptr) throw SocketError("Cannot listen on all addresses", 0);
  } else {
    Resolve(address, port, AI_PASSIVE, addresses);
  }
  // Only the first address is listened on, even when a host name resolves to several.
  const addrinfo& entry = *addresses.head;
  // Non-blocking, so that accept4 cannot hang when a connection announced by poll() is gone again
  // before it is taken.
  Descriptor fd(socket(entry.ai_family, entry.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, entry.ai_protocol));
  if (fd.get() < 0) throw SocketError(ErrorText("Cannot make a socket", errno), errno);
  const int on = 1;
  const int off = 0;
  // Lets a restarted server bind while old connections of the port linger in TIME_WAIT.
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  // Has to come before bind. A given IPv6 address keeps the system's default.
  if (entry.ai_family == AF_INET6 && address.empty())
    setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
  const std::string where =
      (address.empty() ? std::string("all addresses") : address) + " port " + std::to_string(port);
  if (bind(fd.get(), entry.ai_addr, entry.ai_addrlen) != 0) {
    throw SocketError(ErrorText("Cannot bind to " + where, errno), errno);
  }
  if (listen(fd.get(), backlog) != 0) throw SocketError(ErrorText("Cannot listen on " + where, errno), errno);
  sockaddr_storage bound{};
  socklen_t length = sizeof(bound);
  // With port 0 the system picks one during bind, and this is where it is learned.
  getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length);
  std::string text;
  int chosen = port;
  DescribeAddress(bound, text, chosen);
  Descriptor wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (wake.get() < 0) throw SocketError(ErrorText("Cannot make an event", errno), errno);
  return std::unique_ptr<TcpListener>(new TcpListener(fd.release(), wake.release(), chosen));
}

TcpListener::~TcpListener() {
  // Closes both descriptors only after signalling; an Accept() in another thread must have
  // returned before the listener is destroyed.
  Close();
  close(fd_);
  close(wake_fd_);
}

std::unique_ptr<TcpConnection> TcpListener::Accept(Deadline deadline) {
  for (;;) {
    if (closed_) return nullptr;
    pollfd waiting[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int ready = poll(waiting, 2, PollTimeout(deadline));
    if (ready < 0 && errno != EINTR) return nullptr;
    // Checked before the listening socket, so closing wins over a connection that is waiting. The
    // event is never read and therefore stays readable.
    if (closed_ || (waiting[1].revents & POLLIN) != 0) return nullptr;
    if (ready > 0 && (waiting[0].revents & POLLIN) != 0) {
      const int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) return std::unique_ptr<TcpConnection>(new TcpConnection(fd));
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors or memory: the connection waits in the queue; try again shortly
        // rather than spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (ready == 0 && SteadyClock::now() >= deadline) return nullptr;
  }
}

void TcpListener::Close() {
  std::lock_guard<std::mutex> guard(close_mutex_);
  // Only the first call goes on. The flag is set before the wake-up, so a woken Accept() finds it.
  if (closed_.exchange(true)) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof(one));
  shutdown(fd_, SHUT_RDWR);
}

int ServicePort(const std::string& service) {
  servent entry{};
  servent* found = nullptr;
  char buffer[1024];
  // An entry that does not fit the buffer counts as not found.
  if (getservbyname_r(service.c_str(), "tcp", &entry, buffer, sizeof(buffer), &found) != 0 || found == nullptr) {
    return 0;
  }
  // The services entry holds the port in network byte order.
  return ntohs(static_cast<uint16_t>(found->s_port));
}

}  // namespace platform

// A server session: the server's record of one client session. It outlives its connection: when a
// logged-in client's connection drops, the session stays without a thread and the client may
// attach it to a new connection (reconnect) until the dead-session sweep removes it.
//
// States (main server): connected without a user (an accepted connect) -> connected and logged
// in (login, or an accepted reconnect) -> disconnected and logged in (the connection ended) ->
// connected again (reconnect), or removed (logout, an administrator, the sweep). A session that
// loses its connection before a login is removed at once. One that waits without a connection
// keeps what holds other users out (transactions, locks, exclusive opens, semaphores) only for a
// short bound (SessionList::GiveBackDetachedHolds), so that a client that died holds no table for
// the others; past it every handle it had open is closed as well.
//
// A session's life is judged in one place, by what it waits for: its connection says when it
// waits for its client (between requests, for the answer to a question a request asked, while a
// reply goes out: SessionConnection::Waiting), the session says whether it holds what keeps others
// out (NoteHolds, after each request), and one watcher (SessionList::WatchClients) ends the
// connection of a session that waits for a silent client while it holds something, or while a
// request waits for an answer. A client whose system still acknowledges is alive, however slowly
// it reads; a question it leaves unanswered too long counts as unanswered (the connection's answer
// wait, base_thread.h); an administrator's disconnect or removal ends any wait first.
//
// Locking. Each session has a lock; it is busy exactly while held. The list's lock comes first:
// a list operation only ever tries a session's lock (and, when it is busy, lets go of the list
// and tries again later), so a thread that holds a session's lock may take the list's lock, as a
// login does, without any order that could deadlock. The fields below the lock change only
// under both locks, so the list's lock or the session's lock is enough to read them.
//
// Who holds a session's lock, and how long: the connection serving it, for each request (a login
// included, with its wait after refused logins, at most RefusedLoginDelayCapMs, well inside the
// lists' busy limit), and at its end for a moment, to record whether the kept reply arrived; the
// list operations for a step. The refused-login guard's lock (login_guard.h) and the log's are
// taken last and take nothing else.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/remote/session_exchange.h"
#include "engine/server/sessions/session_connection.h"

namespace cairn {

class TBaseSession : public std::enable_shared_from_this<TBaseSession> {
 public:
  explicit TBaseSession(int32_t id);
  virtual ~TBaseSession() = default;
  TBaseSession(const TBaseSession&) = delete;
  TBaseSession& operator=(const TBaseSession&) = delete;

  int32_t Id() const { return id_; }
  void Lock() { lock_.lock(); }
  bool TryLock() { return lock_.try_lock(); }
  void Unlock() { lock_.unlock(); }
  // False once the session left its list; a connection that still holds it serves nothing more.
  bool Valid() const { return valid_; }

  double Created() const { return created_; }
  double LastActivity() const { return last_activity_; }
  const std::string& UserName() const { return user_name_; }
  // Which user of that name the session logged in as (TConfiguration::AccountOf).
  uint64_t Account() const { return account_; }
  const std::string& Address() const { return address_; }
  const std::string& LastAddress() const { return last_address_; }
  const ClientIdentity& Client() const { return client_; }
  bool Encrypted() const { return encrypted_; }
  SessionConnection* Thread() const { return thread_; }
  // Under the session's lock, by its connection after each request: whether it now holds what keeps
  // other users out, for the watcher.
  void NoteHolds(bool holds) { holds_ = holds; }

  // The last request of this session and its reply, for a client that sends the request again
  // after a reconnect because the reply was lost. Guarded by the session's lock.
  struct KeptExchange {
    uint16_t code = 0;
    std::vector<uint8_t> request;
    std::vector<uint8_t> reply;  // the plain frame
    uint64_t serial = 0;         // changes with every request kept (or forgotten)
    // Whether the reply reached the client, told by the connection that sent it when it ends:
    // another message came after it, or the client's system acknowledged all of it.
    bool delivered = false;
    bool armed = false;  // set by a reconnect; only the first request after it may match
  };
  KeptExchange& Kept() { return kept_; }

 protected:
  friend class SessionList;
  // Under both locks: attaches the connection and takes its address, identity and encryption.
  virtual void AttachThread(SessionConnection& thread);
  // Under both locks, as the connection leaves: with a user the session stays (DoDisconnect),
  // without one it is on its way out (DoLogout); the connection is closed and forgotten.
  virtual void DetachThread();
  // Frees what the session holds beyond itself; failures are the caller's to log.
  virtual void Free() {}
  // Under the session's lock, for a session whose connection has been gone for the bound: gives
  // back what would keep others waiting. Failures are the caller's to log; the caller asks again
  // at its next round.
  virtual void GiveBackHolds() {}

  // The host's events; nothing in the base class.
  virtual void DoConnect() {}
  virtual void DoReconnect() {}
  virtual void DoLogin() {}
  virtual void DoLogout() {}
  virtual void DoDisconnect() {}

  const int32_t id_;
  std::recursive_mutex lock_;
  std::atomic<bool> valid_{true};
  double created_;
  double last_activity_;
  std::string user_name_;
  uint64_t account_ = 0;
  std::string address_;
  std::string last_address_;
  ClientIdentity client_;
  bool encrypted_ = false;
  SessionConnection* thread_ = nullptr;
  // When the last connection left, whether the session gave back its holds since, and how often
  // it failed to (under the session's lock).
  std::chrono::steady_clock::time_point detached_at_{};
  std::atomic<bool> holds_given_back_{false};
  std::atomic<bool> holds_{false};
  // Since when the watcher has found the attached client silent (under the list's lock).
  std::optional<std::chrono::steady_clock::time_point> silent_since_;
  int32_t give_back_failures_ = 0;
  KeptExchange kept_;
};

// A session of the administration port: no engine session and no host events.
class TAdminSession final : public TBaseSession {
 public:
  using TBaseSession::TBaseSession;
};

}  // namespace cairn

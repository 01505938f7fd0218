// The server's list of sessions of one port, its counters, and the operations that attach,
// detach and remove sessions (base_session.h for the states and the lock order).
//
// What must stay true:
// - A session id is positive, unpredictable and not handed out twice while the server runs
//   (SessionIds), and drawing one costs no memory; a reconnect must name a live session and
//   present the identity text and tag its connect presented.
// - A connection's user count is released exactly once: the connection carries a counted flag,
//   set when the configuration counted it (login, reconnect) and cleared by the one detach that
//   releases it, however the connection leaves (its end, logout, an administrator).
// - The session count changes only when a session is made or removed, the connected count only
//   when a connection is attached or detached, both under the list's lock.
// - Every wait is bounded: an operation that finds a session busy lets go, sleeps and tries again
//   until its deadline.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/server/configuration/configuration.h"
#include "engine/server/sessions/base_session.h"
#include "engine/server/wire/server_log.h"

namespace cairn {

// Session ids of one server: positive, never repeated while it runs, unpredictable, and drawn
// without a record of the ones handed out. The n-th id is n passed through a permutation of
// 1..range keyed from the system's random source: a Feistel network of four rounds (each an MD5
// of the key, the round and the other half) over the smallest even number of bits that holds the
// range, applied again until the value falls inside the range, which keeps it a permutation.
// After `range` ids (two thousand million with the default) a new key begins a new round.
class SessionIds {
 public:
  explicit SessionIds(uint32_t range = 0x7FFF'FFFF);
  int32_t Next();

 private:
  uint32_t Permute(uint32_t value) const;

  std::mutex mutex_;
  const uint32_t range_;
  int half_bits_ = 1;
  uint32_t drawn_ = 0;
  std::array<uint8_t, 16> key_{};
};

struct SessionInfo {
  int32_t id = 0;
  double created = 0;
  double last_activity = 0;
  std::string user;
  std::string address;
  bool encrypted = false;
  std::string last_address;
};

class SessionList {
 public:
  using SessionFactory = std::function<std::shared_ptr<TBaseSession>(int32_t id)>;
  struct Options {
    std::string kind = "session";  // named in log texts: "session" or "admin session"
    std::chrono::milliseconds busy_pause{200};
    std::chrono::milliseconds busy_limit{60'000};
  };

  SessionList(ServerLog& log, TConfiguration& configuration, SessionIds& ids, SessionFactory make, Options options);
  ~SessionList();
  SessionList(const SessionList&) = delete;
  SessionList& operator=(const SessionList&) = delete;

  // An accepted connect: a new session, attached to the connection. Raises what failed, leaving
  // the list and its counts as they were.
  std::shared_ptr<TBaseSession> AddSession(SessionConnection& thread);
  // Under both locks: the user name and the host's login event.
  void SetSessionUser(TBaseSession& session, std::string_view user);
  // Attaches the live session of this id to the connection, when the connection presents the
  // identity and tag of the session's connect; an attached older connection is closed first.
  // Arms the session's kept reply. False when there is no such session (or it stays busy).
  bool ReattachSession(SessionConnection& thread, int32_t id);
  // Counts a connection of the session's user (a login or a reconnect) and marks the connection
  // as holding it; false at the user's limit.
  bool CountUserConnection(SessionConnection& thread, std::string_view user);
  // The end of this connection: a session with a user stays without it, one without is removed.
  void DetachSession(SessionConnection& thread);
  // An administrator's disconnect by id; false when no such session. A session that serves a request
  // has its connection ended first, which ends a wait for its client's answer at once (the question
  // counts as unanswered), so the request returns soon.
  bool DetachSessionById(int32_t id);
  // Logout or an administrator's removal: the session goes, its connection is closed; a request it
  // serves meanwhile is ended as for a disconnect.
  bool RemoveSession(int32_t id);
  // The session the connection serves now (none once it was removed or detached).
  std::shared_ptr<TBaseSession> SessionOf(const SessionConnection& thread);
  // The live session of this id, or none.
  std::shared_ptr<TBaseSession> Find(int32_t id);
  // The session's user name, read under the list's lock.
  std::string UserOf(const TBaseSession& session);

  // 1-based position in the list.
  bool GetSessionInfo(int32_t number, SessionInfo& info);
  int32_t SessionCount();
  int32_t ConnectedCount();

  // The sweep of sessions without a connection: every one idle longer than `expires` seconds
  // (0: no age limit) goes, and beyond the first `maxDead` the ones that lost their connection
  // longest ago go first.
  void RemoveDeadSessions(uint16_t maxDead, uint16_t expires);
  // Every session whose connection has been gone for `bound` gives back what holds other users
  // out, once per time it lost its connection; a session busy at the moment, or one that failed,
  // is asked again at the next call. A failure is logged the first time and then only at each
  // doubling of the session's count of them (the 2nd, 4th, 8th, ...), so one that stays does not
  // fill the log at every call.
  void GiveBackDetachedHolds(std::chrono::milliseconds bound);
  // The watcher of the attached sessions' links, at every tick of the holds' timer: a session whose
  // connection waits for its client (SessionConnection::Waiting) while the session holds what keeps
  // others out, or while a request waits for an answer, and whose client's system has acknowledged
  // nothing for `silence` while something of ours waits for its acknowledgement, is silent; found
  // so for `persist` on end (a live peer answers a probe within its round trip), its connection is
  // ended, and the holds' bound then runs as for any lost connection. A peer whose system answers
  // (a window kept shut by a busy program included) is never ended here.
  void WatchClients(std::chrono::milliseconds silence, std::chrono::milliseconds persist);
  // Frees every session, the last first, failures ignored.
  void FreeSessions();

 private:
  using Entry = std::shared_ptr<TBaseSession>;
  // Runs step under the list lock with the session found by `find` locked, retrying while it is
  // busy, until the deadline. False when it was not found (or stayed busy).
  // With endWait, a session found busy has its connection ended, so that a request waiting for its
  // client returns.
  bool WithSession(const std::function<Entry()>& find, const std::function<void(TBaseSession&)>& step,
                   bool endWait = false);
  Entry FindLocked(int32_t id) const;
  void ReleaseCountLocked(TBaseSession& session);
  // Takes the session's connection away (locked by the caller): a session with a user stays
  // without one, a session without a user is taken out of the list.
  void DetachLocked(TBaseSession& session);
  // Takes the session out of the list (it must be locked by the caller) and frees it.
  void EraseLocked(const Entry& session);
  void FreeLogged(const Entry& session);

  ServerLog& log_;
  TConfiguration& configuration_;
  SessionIds& ids_;
  SessionFactory make_;
  Options options_;
  std::mutex lock_;
  std::vector<Entry> sessions_;
  int32_t session_count_ = 0;
  int32_t connected_count_ = 0;
};

}  // namespace cairn

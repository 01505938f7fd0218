/*
 * Draws unpredictable session ids and runs the life of sessions in a shared list: made and
 * attached to a connection, detached, attached again by id, removed and freed. The list's mutex
 * guards the vector, both counters and the links between session and connection; where a method
 * holds both locks, it takes the list's before the session's. Where a session may be busy, the
 * retrying methods only try its lock, then let go of the list and sleep. A session is marked
 * invalid as it leaves the list, and removals and sweeps free it after releasing the list's lock.
 */
#include "engine/server/sessions/session_list.h"

#include <algorithm>
#include <limits>
#include <string>
#include <thread>
#include <utility>

#include "engine/core/values/date_arith.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/md5.h"
#include "platform/locale/date_calendar.h"
#include "platform/os/system_info.h"

namespace cairn {

// Picks the smallest half width whose doubled bits hold the range: 20,000 needs 8, since 4^7 is
// 16,384 and 4^8 is 65,536. The shift is done in 64 bits because the largest range needs halves of
// 16 bits, and 1 << 32 does not fit in 32. The clamp keeps Next from dividing by zero and its ids
// within int32_t.
SessionIds::SessionIds(uint32_t range) : range_(std::clamp<uint32_t>(range, 1, 0x7FFF'FFFF)) {
  while ((uint64_t{1} << (2 * half_bits_)) < range_) ++half_bits_;
}

// Each round XORs one half with a hash of the other and swaps them. The hashed half is kept, so a
// round can be undone and no two inputs share an output. The value must be below 4^half_bits_.
uint32_t SessionIds::Permute(uint32_t value) const {
  const uint32_t mask = (uint32_t{1} << half_bits_) - 1;
  uint32_t left = value >> half_bits_;
  uint32_t right = value & mask;
  for (uint8_t round = 0; round < 4; ++round) {
    std::array<uint8_t, 21> input{};
    std::copy(key_.begin(), key_.end(), input.begin());
    input[16] = round;
    for (int i = 0; i < 4; ++i) input[17 + i] = static_cast<uint8_t>(right >> (8 * i));
    const MD5Digest digest = MD5DigestOfBuffer(input.data(), input.size());
    const uint32_t mixed = static_cast<uint32_t>(digest[0]) | static_cast<uint32_t>(digest[1]) << 8 |
                           static_cast<uint32_t>(digest[2]) << 16 | static_cast<uint32_t>(digest[3]) << 24;
    // Without the mask the hash would set bits above half_bits_, and the halves would overlap when
    // joined.
    const uint32_t next = (left ^ mixed) & mask;
    left = right;
    right = next;
  }
  return left << half_bits_ | right;
}

int32_t SessionIds::Next() {
  std::lock_guard<std::mutex> guard(mutex_);
  // True on the first call, before which the key is all zeros, and again after range_ draws. Key
  // and counter change together, as ids are distinct only under one key.
  if (drawn_ % range_ == 0) {
    platform::FillRandom(key_.data(), key_.size());
    drawn_ = 0;
  }
  // A permutation of 0 .. 4^half_bits - 1, walked until it lands in 0 .. range - 1: since every
  // value there is reached by one input, the walk is a permutation of that range too.
  uint32_t value = drawn_++;
  // The walk ends because it starts below range_ and a permutation's cycle returns to its start.
  // 4^half_bits_ is at most four times the range, so a round averages four steps or fewer per id.
  do {
    value = Permute(value);
  } while (value >= range_);
  return static_cast<int32_t>(value + 1);
}

SessionList::SessionList(ServerLog& log, TConfiguration& configuration, SessionIds& ids, SessionFactory make,
                         Options options)
    : log_(log), configuration_(configuration), ids_(ids), make_(std::move(make)), options_(std::move(options)) {}

SessionList::~SessionList() { FreeSessions(); }

SessionList::Entry SessionList::FindLocked(int32_t id) const {
  const auto found =
      std::find_if(sessions_.begin(), sessions_.end(), [id](const Entry& session) { return session->Id() == id; });
  return found == sessions_.end() ? nullptr : *found;
}

// Reaches the counted flag through the session's connection and passes the stored user name, so it
// must run before the connection is taken away or the name cleared.
void SessionList::ReleaseCountLocked(TBaseSession& session) {
  if (session.thread_ == nullptr || !session.thread_->counted_) return;
  session.thread_->counted_ = false;
  configuration_.RemoveUserConnection(session.user_name_, session.account_);
}

// The caller must have checked that a connection is attached, or the connected count would drop
// once too often.
void SessionList::DetachLocked(TBaseSession& session) {
  ReleaseCountLocked(session);
  --connected_count_;
  if (session.user_name_.empty()) {
    --session_count_;
    session.DetachThread();
    EraseLocked(session.shared_from_this());
  } else {
    session.DetachThread();
  }
}

// Only marks the session and takes it out; freeing is left to the caller. The argument must not
// refer to an element of sessions_ itself, since the removal moves those elements while comparing
// with it.
void SessionList::EraseLocked(const Entry& session) {
  session->valid_ = false;
  sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
}

void SessionList::FreeLogged(const Entry& session) {
  try {
    session->Free();
  } catch (const std::exception& error) {
    log_.Log(LogCategory::kError, ServerEvent::kDisconnect,
             "Internal error removing " + options_.kind + " [" + error.what() + "]");
  }
}

bool SessionList::WithSession(const std::function<Entry()>& find, const std::function<void(TBaseSession&)>& step,
                              bool endWait) {
  const auto deadline = std::chrono::steady_clock::now() + options_.busy_limit;
  // A session whose connection this call ended may leave the list by itself (one with no user yet
  // goes with its connection): what the call wanted is done then.
  bool ended = false;
  // The session is looked up anew on each try, since it may have left the list during the sleep.
  // The deadline is tested after the attempt, so even a limit of zero gives one try.
  for (;;) {
    Entry session;
    bool done = false;
    {
      std::lock_guard<std::mutex> guard(lock_);
      session = find();
      if (!session) return ended;
      // Blocking here would hold up all other users of the list for as long as the session's
      // request runs.
      if (session->TryLock()) {
        try {
          step(*session);
        } catch (...) {
          session->Unlock();
          throw;
        }
        session->Unlock();
        done = true;
      } else if (endWait && session->thread_ != nullptr) {
        // Called under the list's lock, which is not recursive, so CloseConnection must not call
        // back into this list on the same thread.
        session->thread_->CloseConnection();
        ended = true;
      }
    }
    if (done) {
      // A session that left the list is freed outside the list's lock: its engine session may
      // have a transaction to roll back.
      if (!session->valid_) FreeLogged(session);
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(options_.busy_pause);
  }
}

std::shared_ptr<TBaseSession> SessionList::AddSession(SessionConnection& thread) {
  // The id and the session are made before the list's lock is taken, so a failure here has nothing
  // to undo.
  Entry session = make_(ids_.Next());
  std::lock_guard<std::mutex> guard(lock_);
  sessions_.push_back(session);
  session->Lock();
  ++session_count_;
  session->AttachThread(thread);
  ++connected_count_;
  try {
    session->DoConnect();
  } catch (...) {
    // Undoes the steps above by hand, so a step added before DoConnect needs its counterpart here.
    thread.attached_session_.reset();
    session->thread_ = nullptr;
    --connected_count_;
    --session_count_;
    EraseLocked(session);
    session->Unlock();
    FreeLogged(session);
    throw;
  }
  session->Unlock();
  return session;
}

void SessionList::SetSessionUser(TBaseSession& session, std::string_view user) {
  std::lock_guard<std::mutex> guard(lock_);
  std::lock_guard<std::recursive_mutex> session_guard(session.lock_);
  // The name is cut to 255 bytes before the account is looked up, so both stored values belong to
  // the same name when ReleaseCountLocked hands them back.
  session.user_name_ = std::string(user.substr(0, 255));
  session.account_ = configuration_.AccountOf(session.user_name_);
  session.DoLogin();
}

bool SessionList::ReattachSession(SessionConnection& thread, int32_t id) {
  const auto deadline = std::chrono::steady_clock::now() + options_.busy_limit;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      Entry session = FindLocked(id);
      if (!session) return false;
      const ClientIdentity& client = thread.Client();
      // Tested before anything is closed: a caller that knows the id but not the identity and tag
      // cannot end the connection of the session's client.
      if (!SameName(session->client_.identity, client.identity) || session->client_.tag != client.tag) return false;
      if (session->TryLock()) {
        if (session->thread_ == nullptr) {
          session->AttachThread(thread);
          // Only the connected count rises, as the session stayed in the session count while it
          // had no connection.
          ++connected_count_;
          session->DoReconnect();
          session->kept_.armed = true;
          session->Unlock();
          return true;
        }
        session->Unlock();
      }
      // The old connection still holds it, perhaps in the middle of a request for a client that is
      // gone: end it, and wait for its thread to let go.
      if (session->thread_ != nullptr) session->thread_->CloseConnection();
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(options_.busy_pause);
  }
}

bool SessionList::CountUserConnection(SessionConnection& thread, std::string_view user) {
  // The flag is set only after the configuration accepted the connection; a refused one stays
  // unmarked, so its detach releases nothing.
  if (!configuration_.AddUserConnection(user)) return false;
  std::lock_guard<std::mutex> guard(lock_);
  thread.counted_ = true;
  return true;
}

void SessionList::DetachSession(SessionConnection& thread) {
  // The end of a connection waits as long as it must: only brief list operations hold a session
  // that its own connection no longer serves.
  const auto step = [&](TBaseSession& session) {
    // The session may no longer be served by this connection by the time its lock is obtained; it
    // is then left alone.
    if (session.thread_ == &thread) DetachLocked(session);
  };
  // False means either that no session is attached or that it stayed busy until the deadline; the
  // check inside tells them apart, and only the second case goes round again.
  while (!WithSession([&] { return thread.attached_session_; }, step)) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!thread.attached_session_) return;
  }
}

bool SessionList::DetachSessionById(int32_t id) {
  return WithSession([&] { return FindLocked(id); },
                     [&](TBaseSession& session) {
                       // A session already without a connection is left as it is, and the call
                       // still returns true.
                       if (session.thread_ != nullptr) DetachLocked(session);
                     },
                     true);
}

bool SessionList::RemoveSession(int32_t id) {
  return WithSession([&] { return FindLocked(id); },
                     [&](TBaseSession& session) {
                       // The order matters: the count is released while name and connection are
                       // still there, and the connection is tested before DetachThread.
                       ReleaseCountLocked(session);
                       session.user_name_.clear();
                       if (session.thread_ != nullptr) --connected_count_;
                       --session_count_;
                       session.DetachThread();
                       EraseLocked(session.shared_from_this());
                     },
                     true);
}

std::shared_ptr<TBaseSession> SessionList::SessionOf(const SessionConnection& thread) {
  std::lock_guard<std::mutex> guard(lock_);
  return thread.attached_session_;
}

// The session is returned unlocked and may leave the list at once; the shared pointer keeps only
// the object alive.
std::shared_ptr<TBaseSession> SessionList::Find(int32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  return FindLocked(id);
}

// Returns a copy, because SetSessionUser or RemoveSession may change the name once the lock is
// released.
std::string SessionList::UserOf(const TBaseSession& session) {
  std::lock_guard<std::mutex> guard(lock_);
  return session.user_name_;
}

bool SessionList::GetSessionInfo(int32_t number, SessionInfo& info) {
  std::lock_guard<std::mutex> guard(lock_);
  // Zero needs the first test: it would pass the second and then index before the first element.
  // Positions shift when a session goes, so a removal between two calls can make a caller skip
  // one.
  if (number < 1 || static_cast<size_t>(number) > sessions_.size()) return false;
  const TBaseSession& session = *sessions_[static_cast<size_t>(number) - 1];
  info = {.id = session.id_,
          .created = session.created_,
          .last_activity = session.last_activity_,
          .user = session.user_name_,
          .address = session.address_,
          .encrypted = session.encrypted_,
          .last_address = session.last_address_};
  return true;
}

int32_t SessionList::SessionCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return session_count_;
}

int32_t SessionList::ConnectedCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return connected_count_;
}

void SessionList::RemoveDeadSessions(uint16_t maxDead, uint16_t expires) {
  struct Removed {
    Entry session;
    std::string user;
    std::string address;
  };
  std::vector<Removed> removed;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const double now = platform::Now();
    std::vector<Entry> dead;
    for (const Entry& session : sessions_) {
      if (session->thread_ == nullptr) dead.push_back(session);
    }
    std::vector<Entry> going;
    std::vector<Entry> kept;
    for (const Entry& session : dead) {
      // The comparison is strict: with expires at 300, a session idle for exactly 300 seconds
      // stays.
      const bool expired = expires != 0 && SecondsBetween(session->last_activity_, now) > expires;
      (expired ? going : kept).push_back(session);
    }
    // Beyond the limit, the sessions that lost their connection longest ago go first: the newest
    // are the likeliest to come back.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Entry& a, const Entry& b) { return a->last_activity_ < b->last_activity_; });
    // With maxDead 2 and five sessions left, the three with the oldest last activity go. Expired
    // ones are not counted against the limit, and a limit of 0 lets all of them go.
    if (kept.size() > maxDead) going.insert(going.end(), kept.begin(), kept.end() - maxDead);
    for (const Entry& session : going) {
      // A busy session stays listed for a later sweep. No new test of its connection is needed, as
      // ReattachSession cannot attach one while the list's lock is held.
      if (!session->TryLock()) continue;
      --session_count_;
      session->DoLogout();
      removed.push_back({session, session->user_name_, session->last_address_});
      EraseLocked(session);
      session->Unlock();
    }
  }
  for (const Removed& entry : removed) {
    try {
      entry.session->Free();
    } catch (const std::exception& error) {
      log_.Log(LogCategory::kError, ServerEvent::kDeadSession,
               std::string("Internal error removing dead session [") + error.what() + "]");
      // A session that failed to free has left the list all the same; only the record of its
      // removal is omitted.
      continue;
    }
    LogEntry logged(LogCategory::kWarning, ServerEvent::kDeadSession, "Dead session removed");
    logged.user = entry.user;
    logged.address = entry.address;
    logged.session_id = entry.session->Id();
    log_.LogEvent(logged);
  }
}

void SessionList::GiveBackDetachedHolds(std::chrono::milliseconds bound) {
  std::vector<Entry> due;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const auto now = std::chrono::steady_clock::now();
    for (const Entry& session : sessions_) {
      if (session->thread_ == nullptr && !session->holds_given_back_ && now - session->detached_at_ >= bound) {
        due.push_back(session);
      }
    }
  }
  // Outside the list's lock, as a rollback takes its time; the session's own lock keeps a
  // reconnect (which tries it under the list's lock) away meanwhile.
  for (const Entry& session : due) {
    // From here the session's lock is held without the list's, so nothing called below may take
    // the list's lock: SetSessionUser takes them in the opposite order and could deadlock with it.
    if (!session->TryLock()) continue;
    try {
      // Tested again because the session may have been removed or attached between the two locks.
      if (session->valid_ && session->thread_ == nullptr && !session->holds_given_back_) {
        session->GiveBackHolds();
        // Set only after success, so a failure leaves the session due at the next call.
        session->holds_given_back_ = true;
      }
    } catch (const std::exception& error) {
      int32_t& failures = session->give_back_failures_;
      // Stops at the maximum, as signed overflow is undefined.
      if (failures < std::numeric_limits<int32_t>::max()) ++failures;
      // Zero only for powers of two: 4 & 3 is 0 and is logged, 6 & 5 is 4 and is not. A hundred
      // failures give seven records, at 1, 2, 4, 8, 16, 32 and 64.
      if ((failures & (failures - 1)) == 0) {
        std::string message =
            "Internal error giving back what a " + options_.kind + " without a connection holds [" + error.what() + "]";
        if (failures > 1) message += " (failed " + std::to_string(failures) + " times)";
        LogEntry logged(LogCategory::kError, ServerEvent::kDeadSession, std::move(message));
        logged.user = session->user_name_;
        logged.address = session->last_address_;
        logged.session_id = session->Id();
        log_.LogEvent(logged);
      }
    }
    session->Unlock();
  }
}

// Takes no session lock, so it can watch a session that is busy in a request; silent_since_
// carries the finding from one call to the next.
void SessionList::WatchClients(std::chrono::milliseconds silence, std::chrono::milliseconds persist) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto now = std::chrono::steady_clock::now();
  for (const Entry& session : sessions_) {
    SessionConnection* const thread = session->thread_;
    std::optional<std::chrono::steady_clock::time_point>& since = session->silent_since_;
    const SessionConnection::Wait wait = thread != nullptr ? thread->Waiting() : SessionConnection::Wait::kNothing;
    const bool watched = wait == SessionConnection::Wait::kAnswer ||
                         (wait != SessionConnection::Wait::kNothing && session->holds_.load());
    // A session without a connection has kNothing as its wait and is never watched, so the pointer
    // is not null when used here.
    const platform::LinkHeard heard = watched ? thread->Heard() : platform::LinkHeard{};
    if (!heard.known || !heard.owed || heard.since_ack < silence) {
      since.reset();
      continue;
    }
    if (!since) since = now;
    if (now - *since < persist) continue;
    // Starts the measure afresh, so a connection still attached at the next call is not logged and
    // closed again at once.
    since.reset();
    LogEntry logged(LogCategory::kWarning, ServerEvent::kDisconnect,
                    "Connection closed, the client's system has answered nothing for " +
                        std::to_string(heard.since_ack.count() / 1000) + " s");
    logged.user = session->user_name_;
    logged.address = session->address_;
    logged.session_id = session->Id();
    logged.thread_id = thread->ThreadId();
    log_.LogEvent(logged);
    thread->CloseConnection();
  }
}

// The list is emptied under the lock and the sessions are freed after it, so a second call, such
// as the destructor's, finds nothing to do.
void SessionList::FreeSessions() {
  std::vector<Entry> sessions;
  {
    std::lock_guard<std::mutex> guard(lock_);
    sessions.swap(sessions_);
    session_count_ = 0;
    connected_count_ = 0;
    for (const Entry& session : sessions) session->valid_ = false;
  }
  while (!sessions.empty()) {
    try {
      sessions.back()->Free();
    } catch (...) {
    }
    sessions.pop_back();
  }
}

}  // namespace cairn

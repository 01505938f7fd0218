// The main port's request table: per request code its handler, the kind of handle its first item
// is, what it needs of the user's rights, the kinds of the further handles it reads, and whether
// it may run on a database a waiting request stands on.
//
// What a request needs is stated here, in its entry, for every code (RequestNeed): there is no
// default, and an entry that needs nothing says why. A request whose items change what it does
// (an exclusive open, a read that locks, a stream load by its mode, an index or alteration that
// may drop rows, a transaction by the tables it names, a copy onto an existing table) states its
// need from those items in its entry too, as a function of flags its handler reads; the handler
// asks it through its scope (RequestScope::AskItemsNeed) before it changes anything. Every request
// on an open cursor or result needs the read right, so a revocation holds from the next request;
// letting go of a handle, a lock or a record being edited needs nothing, so that a user whose
// rights were taken away can still give back what keeps others out. What keeps others out (an
// exclusive open, a record or table lock, a semaphore, a transaction) needs a right that writes
// the table (database_rights.h).
//
// The dispatcher (server_thread.h) runs every entry the same way, so no handler can forget a step:
//   1. the first item, when the entry names a kind, is read as a handle and looked up in the
//      session's own table (session_handles.h): 11308 unless it names a live object of that kind,
//      11285 when a request that waits for its client's answer to a callback stands on it (the
//      object is busy); the object is marked as this request's until it ends;
//   2. the need the entry states whatever the items say is checked on that object's database
//      through the session's one gate (TServerSession::CheckRights: 11288 with the user, the
//      database, the table and the rights missing), before any other item is read;
//   3. the handler reads the rest of its items (further handles through ReadHandle, each checked
//      and marked the same way), asks what its items need when its entry says they change it,
//      calls the engine and writes its reply items; it reads every item before anything that may
//      ask the client (a callback filter, a progress question), so a refusal comes before any
//      question, though its items and reply survive a callback either way (base_thread.h); a reply it does not begin is
//      an empty one with result 0; a handler of such an entry that returns without having asked is a fault of ours,
//      answered as an error (a logic error, 11279) so it never passes silently;
//   4. a failure anywhere discards what the reply held and answers with the error (its code, or
//      11279, and its context).
// A code the table does not hold is answered as an invalid request (11308).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/database/database_rights.h"
#include "engine/core/remote/message_items.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/sessions/session_handles.h"

namespace cairn {

class TServerThread;
class TServerSession;
struct RequestEntry;

// What one request code needs of the user's rights on a database. It has no default: an entry
// states its need, or that it needs nothing and why.
class RequestNeed {
 public:
  // What a request's items say that changes what it does, as the bits (or the small number) its
  // entry defines.
  using Flags = uint32_t;
  using ByFlags = RightsNeed (*)(Flags flags);

  // The same rights whatever the items say, on the database of the first handle.
  static constexpr RequestNeed Always(RightsNeed rights) { return RequestNeed(rights, nullptr, nullptr); }
  static constexpr RequestNeed Always(DatabaseRight right) { return Always(Need(right)); }
  // Nothing; `because` says why, where the table is read.
  static constexpr RequestNeed Nothing(const char* because) { return RequestNeed({}, nullptr, because); }
  // `first` on the first handle's database before any other item is read, then what `byFlags`
  // says of the flags the handler read, on the database and table the items name (the first
  // handle's unless they name another), asked by the handler before it changes anything
  // (RequestScope::AskItemsNeed).
  static constexpr RequestNeed ByItems(RightsNeed first, ByFlags byFlags) {
    return RequestNeed(first, byFlags, nullptr);
  }

  // Checked by the dispatcher before any other item is read.
  RightsNeed First() const { return first_; }
  // Null when the items change nothing of the need.
  ByFlags ItemsNeed() const { return by_flags_; }
  const char* NothingBecause() const { return because_; }

 private:
  constexpr RequestNeed(RightsNeed first, ByFlags byFlags, const char* because)
      : first_(first), by_flags_(byFlags), because_(because) {}

  RightsNeed first_;
  ByFlags by_flags_;
  const char* because_;
};

// An entry cannot leave its need out: a designated initializer without it does not compile.
static_assert(!std::is_default_constructible_v<RequestNeed>);

// Where the need of a request's items is asked: the database and table the items name, or (left
// empty) the first handle's database and the table its cursor has open.
struct NeedPlace {
  std::string_view database{};
  std::string_view table{};
};

// One request as its handler sees it.
class RequestScope {
 public:
  RequestScope(TServerThread& thread, TServerSession& session, const RequestEntry& entry);

  TServerThread& Thread() const { return thread_; }
  TServerSession& Session() const { return session_; }
  SessionHandles& Handles() const;
  // The request's items, read in order; 15002 past the end or against the destination.
  ItemReader& Items() const;
  // The reply's items; the reply begins with result 0 at the first call.
  ItemWriter& Reply();

  // The object the first item named (the dispatcher checked its kind) and its id.
  template <typename T>
  T& Target() const {
    return static_cast<T&>(TargetObject(T::kKind));
  }
  int32_t TargetId() const { return target_id_; }
  // Reads a handle item of T's kind, one the entry lists, and gives its object; 11308 unless the
  // session holds a live object of that kind under it.
  template <typename T>
  T& ReadHandle() {
    return static_cast<T&>(ReadHandleOf(T::kKind));
  }
  // Asks what the entry says the items' flags need (11288 when the user lacks it), on the place the
  // items name. A handler may ask more than once (a transaction, per table it holds); an entry
  // whose items change nothing may not ask.
  void AskItemsNeed(RequestNeed::Flags flags, NeedPlace place = {});
  // What the server log adds to the request's failure, should it fail (never a secret).
  void NoteForLog(std::string note) {
    if (log_note_ != nullptr) *log_note_ = std::move(note);
  }

 private:
  friend class TServerThread;
  // The dispatcher's first two steps.
  void ReadTarget();
  void AskFirstNeed();
  // Raises a logic error when the entry's items change its need and the handler did not ask it.
  void CheckItemsNeedAsked() const;
  // The table the first handle's cursor has open or is named after (empty: none), for a refusal.
  std::string TargetTable() const;
  ServedObject& TargetObject(HandleKind kind) const;
  ServedObject& ReadHandleOf(HandleKind kind);

  TServerThread& thread_;
  TServerSession& session_;
  const RequestEntry& entry_;
  SessionHandles::Marks marks_;
  ServedObject* target_ = nullptr;
  int32_t target_id_ = 0;
  bool replying_ = false;
  bool items_need_asked_ = false;
  std::string* log_note_ = nullptr;
};

struct RequestEntry {
  using Handler = std::function<void(RequestScope& request)>;
  Handler handler;
  // The kind of handle the first item is (kNone: the first item is no handle).
  HandleKind first = HandleKind::kNone;
  // What the request needs; every entry states it.
  RequestNeed need;
  // The kinds of the further handles the request carries.
  std::vector<HandleKind> later{};
  // Whether the request may run on a database that a request waiting for a callback's answer
  // stands on (session_handles.h); refused with 11285 unless set. Set only where the request
  // reads the database or adds to it without changing, closing or moving anything the waiting
  // request uses: table names (50) and whether a table exists (450) read its list of tables;
  // backup information (132) reads a file of its transfer folder; a new cursor (140) opens no
  // table, and a new statement (790) runs nothing, until a later request on the new handle, which
  // is not busy. Transactions, backups, restores and closing the database change or end what the
  // waiting request works in, and stay refused.
  bool on_busy_database = false;
};

// 15002: a request whose items or counts are not what it may carry.
[[noreturn]] void RaiseMalformedRequest();

class RequestTable {
 public:
  // Replaces an entry of the same code. Refused (a logic error, when the server is put together):
  // an entry that needs nothing and does not say why, and one without a first handle that needs
  // rights before its items are read, with no database to ask them on.
  void Add(uint16_t code, RequestEntry entry);
  const RequestEntry* Find(uint16_t code) const {
    const auto found = entries_.find(code);
    return found == entries_.end() ? nullptr : &found->second;
  }

 private:
  std::map<uint16_t, RequestEntry> entries_;
};

}  // namespace cairn

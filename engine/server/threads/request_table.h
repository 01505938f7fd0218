// The main port's request table: per request code its handler, the kind of handle its first item
// is, the right it needs on that handle's database, the kinds of the further handles it reads,
// and whether it may run on a database a waiting request stands on.
//
// The dispatcher (server_thread.h) runs every entry the same way, so no handler can forget a step:
//   1. the first item, when the entry names a kind, is read as a handle and looked up in the
//      session's own table (session_handles.h): 11308 unless it names a live object of that kind,
//      11285 when a request that waits for its client's answer to a callback stands on it (the
//      object is busy); the object is marked as this request's until it ends;
//   2. the entry's right is checked on that object's database (11288 with the user and the
//      database), before any other item is read;
//   3. the handler reads the rest of its items (further handles through ReadHandle, each checked
//      and marked the same way), calls the engine and writes its reply items; a reply it does not
//      begin is an empty one with result 0;
//   4. a failure anywhere discards what the reply held and answers with the error (its code, or
//      11279, and its context).
// A code the table does not hold is answered as an invalid request (11308).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/remote/message_items.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/sessions/session_handles.h"

namespace cairn {

class TServerThread;
class TServerSession;
struct RequestEntry;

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
  // What the server log adds to the request's failure, should it fail (never a secret).
  void NoteForLog(std::string note) {
    if (log_note_ != nullptr) *log_note_ = std::move(note);
  }

 private:
  friend class TServerThread;
  // The dispatcher's first step.
  void ReadTarget();
  ServedObject& TargetObject(HandleKind kind) const;
  ServedObject& ReadHandleOf(HandleKind kind);

  TServerThread& thread_;
  TServerSession& session_;
  const RequestEntry& entry_;
  SessionHandles::Marks marks_;
  ServedObject* target_ = nullptr;
  int32_t target_id_ = 0;
  bool replying_ = false;
  std::string* log_note_ = nullptr;
};

struct RequestEntry {
  using Handler = std::function<void(RequestScope& request)>;
  Handler handler;
  // The kind of handle the first item is (kNone: the first item is no handle).
  HandleKind first = HandleKind::kNone;
  // Checked on the database of the first item's object.
  std::optional<DatabaseRight> right{};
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
  // Replaces an entry of the same code.
  void Add(uint16_t code, RequestEntry entry) { entries_[code] = std::move(entry); }
  const RequestEntry* Find(uint16_t code) const {
    const auto found = entries_.find(code);
    return found == entries_.end() ? nullptr : &found->second;
  }

 private:
  std::map<uint16_t, RequestEntry> entries_;
};

}  // namespace cairn

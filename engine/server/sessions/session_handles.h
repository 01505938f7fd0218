// The handles a server session gave its client: the objects its requests opened or made (databases,
// cursors, statements, open BLOBs, filters), each named on the wire by a 32-bit id.
//
// What must stay true:
// - A wire value is only ever a key of this table, never a pointer: a request's handle is looked
//   up here, in its own session's table, and the object is reached only through what the table
//   holds. An id the table does not hold, or holds for an object of another kind, is refused with
//   11308 before anything of the request is done; another session's ids are in another table.
// - An id is never given out twice while the process lives: every session draws its ids from one
//   counter that starts at a random point, so a freed object's id names nothing afterwards, and
//   no id of one session is ever an id of another.
// - An object goes with the handle of the object it belongs to (a database takes its cursors and
//   statements, a cursor its open BLOBs and filters), the last made first, so nothing outlives the
//   object it works in; freeing the session frees them all before its engine session.
// - A session holds at most `limit` handles; one more is refused with 11016 and nothing is made.
// - Nothing a waiting request stands on is freed under it (below).
//
// Busy objects. A request marks the objects it stands on (Marks::Use: its first handle and the
// further handles it reads). While it waits for its client's answer to a callback, the client may
// send other requests, which run at once on the same thread (Nested: one level above the request
// whose wait they run in); for them the marked objects are busy, and with them their owners up the
// table (a cursor's database, a result cursor's statement and its database, under any handle the
// client opened that database with) and what belongs to them (a cursor's filters, a statement's
// result cursor). A nested request that names a busy object is refused with 11285 before anything
// of it is done, unless the object is a database and the request only reads it or adds to it (its
// entry in the request table says so); a removal whose object is busy, or holds one, is refused the
// same way, whoever asks for it (Remove, RemoveOwned, Clear), and so is an SQL transaction
// statement on a busy database (CheckDatabaseNotBusy). So no nested request frees, closes or moves
// what a waiting request uses. Outside a wait nothing is busy and the marks cost a look-up each.
//
// The table belongs to its session and is used under the session's lock, by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/database/cursor_handle.h"
#include "engine/core/database/data_directory.h"
#include "engine/core/values/transfer_path.h"

namespace cairn {

// What kind of object a handle names; the request table says which kinds a request takes.
enum class HandleKind : uint8_t { kNone = 0, kDatabase, kCursor, kStatement, kBlob, kFilter };

class SessionHandles;

// An object a client names by a handle.
class ServedObject {
 public:
  virtual ~ServedObject() = default;
  virtual HandleKind Kind() const = 0;
  // The database whose rights the requests on this object are checked against.
  virtual TDataDirectory& Database() const = 0;
  // For a session whose connection is gone: frees what this object keeps open of its tables (a
  // prepared statement's tables and result), so that nothing the client left keeps another user's
  // exclusive open or change of structure out; false when the object keeps nothing of that kind.
  // `handles` are the session's, for the handles the object lent.
  virtual bool LetGoOfTables(SessionHandles& /*handles*/) { return false; }
  // Set when LetGoOfTables let go of something; the session's rule (server_session.h) says what the
  // client hears until it frees the object.
  bool lost = false;
};

// A database the client opened.
class ServedDatabase final : public ServedObject {
 public:
  static constexpr HandleKind kKind = HandleKind::kDatabase;
  // transfer: where the database's backups, imports and exports go (no folder: it has none), and
  // the server's record of the files its exports made.
  explicit ServedDatabase(DatabaseHandle database, TransferPlace transfer = {})
      : database_(std::move(database)), transfer_(std::move(transfer)) {}
  HandleKind Kind() const override { return kKind; }
  TDataDirectory& Database() const override { return *database_; }
  const std::string& TransferFolder() const { return transfer_.folder; }
  const TransferPlace& Transfer() const { return transfer_; }

  // Set when the server rolled back the database's transaction because the session had no
  // connection; cleared when the client rolls back too.
  bool transaction_lost = false;

 private:
  DatabaseHandle database_;
  TransferPlace transfer_;
};

// A cursor the client created, with what the server keeps for it.
class ServedCursor final : public ServedObject {
 public:
  static constexpr HandleKind kKind = HandleKind::kCursor;
  explicit ServedCursor(CursorHandle cursor) : owned_(std::move(cursor)), cursor_(owned_.get()) {}
  // A cursor another served object owns (a statement's result cursor): the handle goes with that
  // object, never after it, and the owner lends the cursor anew (or none, while it makes a new
  // one) whenever it replaces it. Requests on it are checked against the owner's database.
  ServedCursor(TDataCursor* borrowed, TDataDirectory& database) : cursor_(borrowed), database_(&database) {}
  HandleKind Kind() const override { return kKind; }
  TDataDirectory& Database() const override;
  // 11308 while the owner lends none.
  TDataCursor& Cursor() const;
  // The cursor, or null while the owner lends none.
  TDataCursor* CursorOrNull() const { return cursor_; }
  void Lend(TDataCursor* borrowed) { cursor_ = borrowed; }
  // Whether the client made the cursor (a lent one stays bound to the table it was lent with).
  bool Owned() const { return static_cast<bool>(owned_); }

  // Whether the cursor stands where its client believes it stands. A read-ahead clears it (the
  // cursor runs ahead of what the client shows); the next request that carries the client's
  // position puts the cursor back there and sets it again.
  bool synced = true;

 private:
  CursorHandle owned_;
  TDataCursor* cursor_;
  TDataDirectory* database_ = nullptr;
};

class SessionHandles {
 public:
  // The objects one request stands on, marked while it runs.
  class Marks {
   public:
    explicit Marks(SessionHandles& handles) : handles_(handles) {}
    ~Marks();
    Marks(const Marks&) = delete;
    Marks& operator=(const Marks&) = delete;
    // The live object of this id and kind (11308 otherwise), marked as this request's; 11285 when
    // it is busy, except a database when `busyDatabase` says the request may run on one.
    ServedObject& Use(int32_t id, HandleKind kind, bool busyDatabase = false);

   private:
    SessionHandles& handles_;
    std::vector<int32_t> marked_;
  };
  // A request that runs while the requests below it wait for their callbacks' answers: while it
  // lives, what they marked is busy.
  class Nested {
   public:
    explicit Nested(SessionHandles& handles) : handles_(handles) { ++handles_.level_; }
    ~Nested() { --handles_.level_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

   private:
    SessionHandles& handles_;
  };

  explicit SessionHandles(size_t limit);
  ~SessionHandles();
  SessionHandles(const SessionHandles&) = delete;
  SessionHandles& operator=(const SessionHandles&) = delete;

  // Takes the object and gives out its new id; `owner` (0: none) is the handle whose removal takes
  // this one with it, and must be live. 11016 beyond the limit.
  int32_t Add(std::unique_ptr<ServedObject> object, int32_t owner = 0);
  // The live object of this id and kind; 11308 otherwise (0 included).
  ServedObject& Get(int32_t id, HandleKind kind) const;
  template <typename T>
  T& Get(int32_t id) const {
    return static_cast<T&>(Get(id, T::kKind));
  }
  // Frees the object of this id and every object that belongs to it, the last made first; nothing
  // for an id the table does not hold. The objects give back what they hold without raising (a
  // cursor handle swallows the errors of its close, as the cursor's destructor does). 11285, and
  // nothing freed, when the object is busy or holds a busy one.
  void Remove(int32_t id);
  // Frees every object, the last made first; 11285, and nothing freed, while one is busy.
  void Clear();
  size_t Count() const { return entries_.size(); }
  size_t Limit() const { return limit_; }
  void SetLimit(size_t limit) { limit_ = limit; }
  // The ids of the objects that belong to this one (directly), in the order they were made.
  std::vector<int32_t> Owned(int32_t owner) const;
  // The objects of the kind, in the order they were made.
  std::vector<ServedObject*> ObjectsOf(HandleKind kind) const;
  // Their ids, in the same order.
  std::vector<int32_t> IdsOf(HandleKind kind) const;
  // The handle the object belongs to (0: none); 11308 for an id the table does not hold.
  int32_t OwnerOf(int32_t id) const;
  // How many objects of the kind the session holds.
  size_t CountOf(HandleKind kind) const;
  // Frees the objects of the kind that belong to this one (directly), the last made first; 11285,
  // and nothing freed, when one of them is busy.
  void RemoveOwned(int32_t owner, HandleKind kind);
  // 11285 while a waiting request stands on the database, under whichever handle: for a request
  // that changes the database as a whole by another road than its handle (an SQL transaction).
  void CheckDatabaseNotBusy(const TDataDirectory& database) const;

 private:
  static constexpr int32_t kUnmarked = -1;
  struct Entry {
    int32_t id;
    int32_t owner;
    std::unique_ptr<ServedObject> object;
    int32_t marked = kUnmarked;  // the level of the outermost request that marked it
  };
  const Entry* Find(int32_t id) const;
  Entry* Find(int32_t id) { return const_cast<Entry*>(std::as_const(*this).Find(id)); }
  // This id and the ids that belong to it, at any depth, in the order they were made.
  std::vector<int32_t> Family(int32_t id) const;
  // Marked by a request that waits below the one running now.
  bool MarkedBelow(const Entry& entry) const { return entry.marked != kUnmarked && entry.marked < level_; }
  // 11285, naming the object, when it is busy: marked below, or one of its owners or of what
  // belongs to it is.
  void CheckNotBusy(const Entry& entry) const;

  size_t limit_;
  std::vector<Entry> entries_;  // in the order made, so ids ascend
  int32_t level_ = 0;           // how many requests below the running one wait for an answer
};

}  // namespace cairn

// Cursors as a database hands them out: TDataDirectory::OpenCursor makes a cursor of the
// database's own kind and returns it in a CursorHandle, which owns the cursor and holds one
// counted use of the database, so the database outlives every cursor opened on it.
//
// The cursor interface (TDataCursor, engine/cursor/interface) is built above this layer: a cursor
// filters with expressions, and the expression layer itself sits on the engine core. So this
// layer knows the cursor only by name. Each database kind keeps a CursorKind, into which the
// library that builds that kind of cursor installs its maker at start-up (the local cursor's
// library for local databases, the remote cursor's for remote ones), and the handle destroys the
// cursor through the deleter the maker gave it. A database whose cursor kind was not installed
// refuses to open cursors (a program that links no cursor library has none to open).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "engine/core/database/data_session.h"

namespace cairn {

class TDataCursor;
class TDataDirectory;

// How a cursor opens its table; set while the cursor is closed.
struct CursorOpenOptions {
  bool exclusive = false;
  bool read_only = false;  // no writes; Open also forces it on for read-only tables and files
  // Verify and repair: index headers are not read and Open stops before choosing an index.
  bool repair_mode = false;
  // Alter: index headers are not read.
  bool alter_mode = false;
};

// What TDataDirectory::OpenCursor opens.
struct CursorOptions {
  std::string_view table_name;
  CursorOpenOptions open{};
  // The cursor stays closed, named and optioned: for the table operations that want a closed
  // cursor (create, delete, optimise, verify...) and for flags that must be set before Open.
  bool leave_closed = false;
};

// Destroys a cursor of the kind that made it.
struct CursorDeleter {
  void (*destroy)(TDataCursor* cursor) = nullptr;
  void operator()(TDataCursor* cursor) const {
    if (destroy != nullptr) destroy(cursor);
  }
};
using CursorPointer = std::unique_ptr<TDataCursor, CursorDeleter>;

// Makes a cursor on the database as the options say (opened unless leave_closed); raises what the
// open raises.
using CursorMaker = std::function<CursorPointer(TDataDirectory& database, const CursorOptions& options)>;

// The maker of one database kind's cursors.
class CursorKind {
 public:
  void Install(CursorMaker maker) { maker_ = std::move(maker); }
  const CursorMaker& Maker() const { return maker_; }

 private:
  CursorMaker maker_;
};

// One cursor and the use of its database. Move-only; empty after a move or Reset. The cursor goes
// first (closing its table), then the database use.
class CursorHandle {
 public:
  CursorHandle() = default;
  CursorHandle(DatabaseHandle database, CursorPointer cursor)
      : database_(std::move(database)), cursor_(std::move(cursor)) {}
  CursorHandle(CursorHandle&&) noexcept = default;
  CursorHandle& operator=(CursorHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      database_ = std::move(other.database_);
      cursor_ = std::move(other.cursor_);
    }
    return *this;
  }
  ~CursorHandle() { Reset(); }

  explicit operator bool() const { return cursor_ != nullptr; }
  TDataCursor* get() const { return cursor_.get(); }
  TDataCursor& operator*() const { return *cursor_; }
  TDataCursor* operator->() const { return cursor_.get(); }
  TDataDirectory& Database() const { return *database_; }

  // Frees the cursor (its close errors swallowed, as the cursor's destructor does), then gives
  // the database use back.
  void Reset() noexcept {
    cursor_.reset();
    database_.Reset();
  }

 private:
  DatabaseHandle database_;
  CursorPointer cursor_;
};

}  // namespace cairn

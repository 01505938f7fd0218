// The database-bound dataset.
#include "engine/components/cairn_db_dataset.h"

#include "engine/components/cairn_database.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/components/component_messages.h"
#include "engine/core/values/engine_utils_path.h"
#include "platform/dataset/db_errors.h"

namespace cairn {

// Ties a dataset to a database that it finds by session name and database name and holds for as
// long as at least one use flag is set. SetDBFlag is the centre: the first flag opens the database
// through the session and registers the dataset as a client, further flags just set bits, and
// clearing the last one gives the database back. Opening and closing the cursor go through the
// same flags. A database that disconnects calls DetachDatabase instead, which forgets the hold
// without giving it back. The names can change only while the dataset is closed.
TCairnDBDataSet::TCairnDBDataSet(TComponent* owner) : TComponent(owner) {
  const TCairnSession* session =
      FindSibling<TCairnSession>(owner, this, [](const TCairnSession& s) { return s.AutoSessionName(); });
  if (session != nullptr) session_name_ = session->SessionName();
}

TCairnDBDataSet::~TCairnDBDataSet() {
  flags_ = 0;
  try {
    GiveBackDatabase();
  } catch (...) {
    // A destructor has no one to report to.
  }
}

void TCairnDBDataSet::SetDatabaseName(std::string_view name) {
  const std::string value = NormalizePathDelimiters(name.substr(0, 255));
  // An equal name returns before the checks, so assigning the current name is allowed even while
  // the dataset is open. The comparison is exact: a different case counts as a change.
  if (value == database_name_) return;
  CheckInactive();
  // Runs before the flag test, because what it lets go of may itself be holding a use.
  ReleaseDatabase();
  if (flags_ != 0) platform::DatabaseError(component_messages::kDatabaseOpen);
  database_name_ = value;
  DataEvent(platform::dePropertyChange);
}

void TCairnDBDataSet::SetSessionName(std::string_view name) {
  if (name == session_name_) return;
  CheckInactive();
  ReleaseDatabase();
  session_name_ = std::string(name);
  DataEvent(platform::dePropertyChange);
}

bool TCairnDBDataSet::SetDBFlag(int flag, bool on) {
  const uint16_t bit = static_cast<uint16_t>(1u << flag);
  const bool was_set = (flags_ & bit) != 0;
  if (was_set == on) return was_set;
  if (on) {
    if (flags_ == 0) {
      // The bit is set after all of this has succeeded, so a failed open leaves flags_ at 0 and
      // the next attempt starts afresh.
      ResolveDatabase();
      TCairnDatabase& database = OpenDatabase();
      database_ = &database;
      database.RegisterClient(*this);
    }
    flags_ |= bit;
    return was_set;
  }
  flags_ &= static_cast<uint16_t>(~bit);
  if (flags_ == 0) GiveBackDatabase();
  return was_set;
}

void TCairnDBDataSet::GiveBackDatabase() {
  if (database_ == nullptr) return;
  // The pointer is cleared before the calls below, so a nested call finds nothing held and cannot
  // give the same use back twice.
  TCairnDatabase& database = *std::exchange(database_, nullptr);
  database.UnRegisterClient(*this);
  if (database.Session() != nullptr) database.Session()->CloseDatabase(database);
}

void TCairnDBDataSet::DetachDatabase() {
  flags_ = 0;
  database_ = nullptr;
}

TCairnDatabase& TCairnDBDataSet::OpenDatabase() {
  return RequireEngine().GetSession(session_name_).OpenDatabase(database_name_);
}

void TCairnDBDataSet::ResolveDatabase() {
  if (database_name_.empty() || session_name_.empty()) return;
  TCairnEngine& engine = RequireEngine();
  TCairnSession* session = engine.FindSession(session_name_);
  TCairnSession* fallback = engine.DefaultSession();
  // A database that the named session already knows needs no move; neither does one whose session
  // does not exist yet.
  if (session == nullptr || fallback == nullptr || session->FindDatabase(database_name_) != nullptr) return;
  if (TCairnDatabase* database = fallback->FindDatabase(database_name_); database != nullptr) {
    database->BindSession(true);
  }
}

void TCairnDBDataSet::OpenCursor(bool info_query) {
  const bool held = SetDBFlag(kDatabaseUseCursor, true);
  if (!info_query) {
    // A failed open closes the cursor again, which gives the use back.
    TCairnDataSet::OpenCursor(false);
    return;
  }
  // Reading the definitions holds the database only for as long as it takes.
  try {
    TCairnDataSet::OpenCursor(true);
  } catch (...) {
    if (!held) SetDBFlag(kDatabaseUseCursor, false);
    throw;
  }
  if (!held) SetDBFlag(kDatabaseUseCursor, false);
}

void TCairnDBDataSet::CloseCursor() {
  // The cursor goes first, since clearing the last flag may close the database beneath it.
  TCairnDataSet::CloseCursor();
  SetDBFlag(kDatabaseUseCursor, false);
}

}  // namespace cairn

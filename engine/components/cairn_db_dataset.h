// The database-bound dataset: a dataset that belongs to a named database (DatabaseName) of a named
// session (SessionName; empty: the default session), the base of the table and query datasets.
//
// It holds its database open while any of its uses needs it. Each use is a flag: the first flag
// set opens the database through the session (TCairnSession::OpenDatabase: the session activates,
// and a name no database component has gets a temporary database), which counts one use; the last
// flag cleared gives that use back (TCairnSession::CloseDatabase). While it holds the database the
// dataset is one of the database's clients, and a database that disconnects closes it.
//
// DatabaseName takes "\" as the path delimiter "/", like the database component's; a folder path
// names a temporary database of that folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/components/cairn_dataset.h"
#include "engine/components/component.h"
#include "engine/core/values/finally.h"

namespace cairn {

class TCairnDatabase;

// The database-use flags the system uses (numbers 0 to 15).
enum DatabaseUse : int {
  kDatabaseUseCursor = 0,     // the cursor is open, or a query runs its statements
  kDatabaseUseTableWork = 3,  // a table maintenance or transfer operation runs
  kDatabaseUseFieldList = 4,  // the field definitions are being read
  kDatabaseUseIndexList = 5,  // the index definitions are being read
};

class TCairnDBDataSet : public TCairnDataSet, public TComponent {
 public:
  // Takes the name of its owner's automatically named session.
  explicit TCairnDBDataSet(TComponent* owner = nullptr);
  // Gives back a use still held (a subclass closes the dataset in its own destructor).
  ~TCairnDBDataSet() override;

  const std::string& DatabaseName() const { return database_name_; }
  // Only while closed; "Cannot perform this operation on an open database" while a use is held.
  void SetDatabaseName(std::string_view name);
  const std::string& SessionName() const { return session_name_; }
  // Only while closed.
  void SetSessionName(std::string_view name);

  // The database while a use is held; nullptr otherwise.
  TCairnDatabase* Database() const { return database_; }
  // Called by the database as it disconnects: closes the dataset.
  virtual void Disconnect() { Close(); }

  // Sets or clears one use (0..15) and answers whether it was set before. Setting the first opens
  // the database ("Session name '%s' is not valid" and the database's errors leave it clear);
  // clearing the last gives the database back.
  virtual bool SetDBFlag(int flag, bool on);
  uint16_t DBFlags() const { return flags_; }
  // A database component made before its session existed (and so bound to the default session)
  // moves to the session its SessionName names.
  void ResolveDatabase();
  // The session by SessionName opens the database by DatabaseName and counts one use.
  TCairnDatabase& OpenDatabase();

 protected:
  // Runs body with the database held through the flag; a flag that was not held before is given
  // back afterwards, also when body raises.
  template <class Body>
  auto HoldingDatabase(int flag, Body&& body) -> decltype(body()) {
    const bool held = SetDBFlag(flag, true);
    return WithRelease(body, [&] {
      if (!held) SetDBFlag(flag, false);
    });
  }

  void OpenCursor(bool info_query) override;
  void CloseCursor() override;
  // Lets go of what the dataset keeps on its database while closed, before the names change (the
  // query's prepared statement).
  virtual void ReleaseDatabase() {}

 private:
  friend class TCairnDatabase;  // DetachDatabase
  // The held database's use goes back to its session.
  void GiveBackDatabase();
  // The database let go of this dataset without its use being given back (it disconnects).
  void DetachDatabase();

  std::string database_name_;
  std::string session_name_;
  uint16_t flags_ = 0;
  TCairnDatabase* database_ = nullptr;
};

}  // namespace cairn

// ScopedTransaction: an engine transaction that commits when told and rolls back when it goes out
// of scope uncommitted, by an exception or an early return alike.
//
// The transaction covers exactly the tables named when it starts: those a document kind writes,
// stated once beside its writer, and those it only reads, which it holds so that no other copy
// writes them until it ends (other copies read them, and hold them for reading, meanwhile). A
// write to a table it only reads is refused; one to any other table is no part of it.
// Transactions do not nest: starting one while the database is in a transaction is a program
// error. Whatever the writer left in edit or insert mode is its own to cancel before the
// rollback; the rollback itself never raises out of the destructor.
#pragma once

#include <string>
#include <vector>

#include "engine/components/cairn_database.h"

namespace kestal {

class ScopedTransaction {
 public:
  // Starts the transaction over `tables`, holding `read_tables` for reading; std::logic_error
  // inside a running one.
  ScopedTransaction(cairn::TCairnDatabase& database, const std::vector<std::string>& tables,
                    const std::vector<std::string>& read_tables = {});
  ~ScopedTransaction();
  ScopedTransaction(const ScopedTransaction&) = delete;
  ScopedTransaction& operator=(const ScopedTransaction&) = delete;

  // Makes the writes durable; a failed commit rolls back and raises.
  void Commit();
  // Takes the writes back now (what the destructor does when nobody committed).
  void Rollback();
  bool Open() const { return open_; }

 private:
  cairn::TCairnDatabase& database_;
  bool open_ = false;
};

}  // namespace kestal

#include "app/kit/core/scoped_transaction.h"

#include <stdexcept>

namespace kestal {

ScopedTransaction::ScopedTransaction(cairn::TCairnDatabase& database, const std::vector<std::string>& tables,
                                     const std::vector<std::string>& read_tables)
    : database_(database) {
  if (database_.InTransaction()) throw std::logic_error("a transaction is started outside any other transaction");
  database_.StartTransaction(tables, read_tables);
  open_ = true;
}

ScopedTransaction::~ScopedTransaction() {
  if (!open_) return;
  try {
    Rollback();
  } catch (const std::exception&) {
    // The engine plays back an interrupted transaction at the next write; the failure that
    // unwound this scope is the one to report.
  }
}

void ScopedTransaction::Commit() {
  if (!open_) throw std::logic_error("the transaction has ended already");
  open_ = false;
  try {
    database_.Commit();
  } catch (...) {
    if (database_.InTransaction()) database_.Rollback();
    throw;
  }
}

void ScopedTransaction::Rollback() {
  if (!open_) return;
  open_ = false;
  if (database_.InTransaction()) database_.Rollback();
}

}  // namespace kestal

// The scoped transaction: commit keeps the writes, leaving the scope any other way takes them back.
#include "app/kit/core/scoped_transaction.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/kit/core/company_test_support.h"

namespace kestal {
namespace {

using kit_testing::CompanyTest;

class ScopedTransactionTest : public CompanyTest {
 protected:
  // Posts before returning, so no insert is pending when the surrounding transaction ends.
  void AddBank(int id) {
    auto banks = OpenTable("Bank");
    banks->Append();
    banks->FieldByName("BankID").SetAsInteger(id);
    banks->FieldByName("BankName").SetAsString("Bank " + std::to_string(id));
    banks->FieldByName("CurrencyID").SetAsInteger(1);
    banks->Post();
  }
};

// The three scopes run in turn on one table, so the counts build on each other: 0, 0, then 1 for
// bank 4 alone. A row left behind by an earlier scope would show in the later counts.
TEST_F(ScopedTransactionTest, AnExceptionTakesTheWritesBackAndACommitKeepsThem) {
  EXPECT_THROW(
      {
        ScopedTransaction transaction(*database_, {"Bank"});
        AddBank(1);
        AddBank(2);
        throw std::runtime_error("the document is refused");
      },
      std::runtime_error);
  // The transaction's destructor ran while the exception left the block, so the rollback is
  // complete by now.
  EXPECT_FALSE(database_->InTransaction());
  EXPECT_EQ(RowCount("Bank"), 0) << "nothing of the failed document stays";

  {
    ScopedTransaction transaction(*database_, {"Bank"});
    AddBank(3);
    // An early return leaves the scope uncommitted: rolled back as well.
  }
  EXPECT_EQ(RowCount("Bank"), 0);

  {
    ScopedTransaction transaction(*database_, {"Bank"});
    AddBank(4);
    transaction.Commit();
    // Once committed it is no longer open, so the destructor has nothing to roll back.
    EXPECT_FALSE(transaction.Open());
  }
  EXPECT_EQ(RowCount("Bank"), 1);
}

TEST_F(ScopedTransactionTest, TransactionsDoNotNest) {
  ScopedTransaction outer(*database_, {"Bank"});
  // The constructor raises before it starts anything, and an object that was never constructed
  // runs no destructor, so nothing rolls the outer transaction back.
  EXPECT_THROW(ScopedTransaction(*database_, {"Bank"}), std::logic_error);
  EXPECT_TRUE(database_->InTransaction()) << "the refused inner one leaves the outer one running";
  outer.Rollback();
  EXPECT_FALSE(database_->InTransaction());
}

}  // namespace
}  // namespace kestal

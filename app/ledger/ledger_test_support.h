// Shared pieces of the ledger's tests: the kit's scratch company, ways to write accounts, totals
// and vouchers straight into its tables, and readers of the ledger's state that the invariants of
// posting are checked against.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/core/company_test_support.h"
#include "app/ledger/ledger_tables.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "testing/temp_dir.h"

namespace kestal::ledger_testing {

// Money in the tests: whole units and hundredths.
constexpr platform::Currency Money(double amount) {
  return static_cast<platform::Currency>(amount * 10000 + (amount < 0 ? -0.5 : 0.5));
}

// A voucher as a test writes it straight into `JV` and `JVDet`.
struct TestVoucher {
  int32_t jv_id = 0;
  LedgerPeriod period{2026, 1};
  int32_t number = 0;                                           // 0: 1000 + jv_id
  std::vector<std::pair<int32_t, platform::Currency>> lines{};  // account, amount; Seq 1, 2, ...
  bool auto_reverse = false;
  std::string source = "GL";
  std::string trans_type = "JV";
  int32_t vendor_id = 0;  // 0: empty
  int32_t ap_invoice_id = 0;
};

void WriteAccount(cairn::TCairnDatabase& database, int32_t id, int type, bool retained_earnings = false);
void WriteVouchers(cairn::TCairnDatabase& database, const std::vector<TestVoucher>& vouchers);
inline void WriteVoucher(cairn::TCairnDatabase& database, const TestVoucher& voucher) {
  WriteVouchers(database, {voucher});
}
// A `GLActual` row with its opening and period amounts (index 0 the opening, 1..12 the periods;
// a value of kEmpty stays empty).
constexpr platform::Currency kEmpty = INT64_MIN;
void WriteTotals(cairn::TCairnDatabase& database, int32_t account, int32_t year,
                 const std::array<platform::Currency, 13>& amounts);

// `count` random vouchers (JVID first_id ...) over accounts 1..accounts, years 2025 and 2026,
// each balanced with 2 to 5 lines; about one in four auto-reverses, December ones included.
std::vector<TestVoucher> RandomVouchers(uint32_t seed, int count, int accounts, int32_t first_id = 1);

// (account, year) -> opening and the 12 period totals, empty amounts as 0; rows whose amounts are
// all 0 are left out, so a row posting inserted and unposting brought back to 0 reads as none.
using TotalsByAccount = std::map<std::pair<int32_t, int32_t>, std::array<platform::Currency, 13>>;
TotalsByAccount ReadTotals(cairn::TCairnDatabase& database);
// Every field of every `GLHist` row, as text, in `GLHistID` order.
std::vector<std::vector<std::string>> ReadHistory(cairn::TCairnDatabase& database);
// JVID -> posted.
std::map<int32_t, bool> ReadPosted(cairn::TCairnDatabase& database);

// The invariants posting keeps: every total equals the sum of its history rows, every period sums
// to zero over all accounts, and every voucher is wholly posted (its lines' rows, and their
// reversals when it auto-reverses) or has no history at all.
void ExpectLedgerConsistent(cairn::TCairnDatabase& database, const std::vector<TestVoucher>& vouchers,
                            const std::string& when);

// The scratch company, its tables reached through `database()`.
class LedgerTest : public kit_testing::CompanyTest {
 protected:
  cairn::TCairnDatabase& database() { return *database_; }
  std::string company_folder() const { return CompanyFolder(); }
  std::unique_ptr<cairn::TCairnTable> Table(const std::string& name) { return OpenTable(name); }
};

using kit_testing::NeverAsked;
using kit_testing::ProgramCopy;
using kit_testing::RetryAfterPause;

}  // namespace kestal::ledger_testing

// The company of the journal posting benchmarks: a folder made by the company creator holding 50
// accounts and unposted journal vouchers of 4 balanced lines each, spread over the 12 periods of one
// year, written through the cursor; and the checksum of the totals the posting leaves.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "company_files.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_session.h"
#include "engine/core/database/local_database.h"
#include "table_cursor.h"

namespace bench_support {

constexpr int32_t kLines = 4;
constexpr int32_t kAccounts = 50;
constexpr int16_t kYear = 2026;

struct Line {
  int32_t account;
  double amount;  // in the engine's currency type
};

inline std::vector<std::vector<Line>> MakeVouchers(int32_t count) {
  std::mt19937 random(2026);
  std::vector<std::vector<Line>> vouchers(static_cast<size_t>(count));
  for (auto& lines : vouchers) {
    int64_t balance = 0;
    for (int32_t n = 1; n < kLines; ++n) {
      const int64_t units = static_cast<int64_t>(random() % 10'000'000) - 5'000'000;
      lines.push_back({1 + static_cast<int32_t>(random() % kAccounts), static_cast<double>(units) / 10'000});
      balance += units;
    }
    lines.push_back({1 + static_cast<int32_t>(random() % kAccounts), static_cast<double>(-balance) / 10'000});
  }
  return vouchers;
}

// A company folder with its tables and the vouchers, open in `database`; the folder goes with it.
struct Company : bench_support::CompanyFiles {
  Company(cairn::TCairnSession& session, const std::string& name, const std::vector<std::vector<Line>>& vouchers)
      : CompanyFiles(session, name) {
    Local().StartTransaction();
    TableCursor accounts(Local(), "GLAccnt");
    for (int32_t id = 1; id <= kAccounts; ++id) {
      accounts.Clear();
      accounts.Set<int32_t>("GLAccountID", id);
      accounts.SetText("GLAccount", std::to_string(1000 + id));
      accounts.SetText("AccountName", "Account " + std::to_string(id));
      accounts.Set<int16_t>("AccountType", static_cast<int16_t>(1 + id % 5));
      accounts.cursor().AppendRecord(accounts.record());
    }
    TableCursor jv(Local(), "JV");
    TableCursor det(Local(), "JVDet");
    const auto count = static_cast<int32_t>(vouchers.size());
    for (int32_t id = 1; id <= count; ++id) {
      jv.Clear();
      jv.Set<int32_t>("JVID", id);
      jv.Set<int16_t>("GLYear", kYear);
      jv.Set<int16_t>("GLPeriod", static_cast<int16_t>(1 + id % 12));
      jv.Set<int32_t>("JVNumber", 1000 + id);
      jv.SetText("Source", "GL");
      jv.SetText("TransType", "JV");
      jv.Set<int32_t>("TransDate", cairn::kDateDelta + 46'000 + id % 365);
      jv.SetText("TransDescription", "Voucher " + std::to_string(id));
      jv.Set<int16_t>("Posted", 0);
      jv.Set<int16_t>("AutoReverse", 0);
      jv.cursor().AppendRecord(jv.record());
      int32_t seq = 0;
      for (const Line& line : vouchers[static_cast<size_t>(id - 1)]) {
        det.Clear();
        det.Set<int32_t>("JVID", id);
        det.Set<int32_t>("Seq", ++seq);
        det.Set<int32_t>("GLAccountID", line.account);
        det.Set<double>("GLAmount", line.amount);
        det.cursor().AppendRecord(det.record());
      }
    }
    Local().Commit();
  }

  // Every period total of every `GLActual` row, in 1/10,000 units.
  int64_t Checksum() {
    TableCursor totals(Local(), "GLActual");
    int64_t sum = 0;
    totals.cursor().First();
    while (totals.cursor().GetNextRecord(totals.record()) == 0) {
      for (int period = 1; period <= 12; ++period) {
        const double amount = totals.Get<double>(("Amount" + std::to_string(period)).c_str());
        sum += static_cast<int64_t>(amount * 10'000 + (amount < 0 ? -0.5 : 0.5)) * period;
      }
    }
    return sum;
  }
};

}  // namespace bench_support

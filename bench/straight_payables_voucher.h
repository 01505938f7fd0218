// A payables voucher written straight through the cursor, as the ledger's writer writes one: its
// key and number drawn from `JVCtl` (held exclusively by the caller's run), the number moved past
// those the voucher's year and period hold, the header with the total of its debits, then its
// lines. What the payables benchmarks' straight sides write for the poster's voucher, and the
// checksum both sides' rows must agree on.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ledger/voucher_writer.h"
#include "engine/core/database/local_database.h"
#include "table_cursor.h"

namespace bench_support {

struct StraightPayablesVoucher {
  int16_t year = 0;
  int16_t period = 0;
  const char* trans_type = "";  // "Inv", "Chq"
  int32_t trans_date = 0;       // the engine's day number
  std::string description;
  int32_t vendor_id = 0;
  const char* link_field = "";  // "APInvoiceID", "ChequeID"
  int32_t link = 0;
  std::vector<kestal::VoucherLine> lines;
};

class StraightPayablesVouchers {
 public:
  explicit StraightPayablesVouchers(cairn::LocalDatabase& database)
      : control_(database, "JVCtl", true),
        vouchers_(database, "JV"),
        lines_(database, "JVDet"),
        numbers_(database, "JV", false, "PeriodJVNumber") {}

  void Write(const StraightPayablesVoucher& voucher) {
    control_.cursor().First();
    control_.cursor().GetNextRecord(control_.record());
    const int32_t jv_id = control_.Get<int32_t>("NextJVID");
    int32_t number = control_.Get<int32_t>("NextJVNumber");
    for (;;) {
      if (number < 1001 || number > 10'000'000) number = 1001;
      numbers_.Clear();
      numbers_.Set<int16_t>("GLYear", voucher.year);
      numbers_.Set<int16_t>("GLPeriod", voucher.period);
      numbers_.Set<int32_t>("JVNumber", number);
      if (!numbers_.cursor().FindKey({.record = numbers_.record(), .field_count = 3})) break;
      ++number;
    }
    control_.Set<int32_t>("NextJVID", jv_id + 1);
    control_.Set<int32_t>("NextJVNumber", number + 1);
    control_.cursor().ModifyRecord(control_.record());

    int64_t debits = 0;
    for (const kestal::VoucherLine& line : voucher.lines) debits += line.amount > 0 ? line.amount : 0;
    vouchers_.Clear();
    vouchers_.Set<int32_t>("JVID", jv_id);
    vouchers_.Set<int16_t>("GLYear", voucher.year);
    vouchers_.Set<int16_t>("GLPeriod", voucher.period);
    vouchers_.Set<int32_t>("JVNumber", number);
    vouchers_.SetText("Source", "AP");
    vouchers_.SetText("TransType", voucher.trans_type);
    vouchers_.Set<int32_t>("TransDate", voucher.trans_date);
    vouchers_.SetText("TransDescription", voucher.description);
    vouchers_.Set<int32_t>("VendorID", voucher.vendor_id);
    vouchers_.Set<int32_t>(voucher.link_field, voucher.link);
    vouchers_.Set<double>("JVAmount", static_cast<double>(debits) / 10'000);
    vouchers_.Set<int16_t>("Posted", 0);
    vouchers_.Set<int16_t>("AutoReverse", 0);
    vouchers_.cursor().AppendRecord(vouchers_.record());
    for (const kestal::VoucherLine& line : voucher.lines) {
      lines_.Clear();
      lines_.Set<int32_t>("JVID", jv_id);
      lines_.Set<int32_t>("Seq", line.seq);
      lines_.Set<int32_t>("GLAccountID", line.account_id);
      lines_.Set<double>("GLAmount", static_cast<double>(line.amount) / 10'000);
      lines_.cursor().AppendRecord(lines_.record());
    }
  }

 private:
  TableCursor control_, vouchers_, lines_, numbers_;
};

// Every vendor's balance, every voucher's number, period, amount and document (its `link_field`),
// and every voucher line.
inline int64_t PayablesChecksum(cairn::LocalDatabase& database, const char* link_field) {
  const auto units = [](double money) { return static_cast<int64_t>(std::llround(money * 10'000)); };
  int64_t sum = 0;
  TableCursor balances(database, "VBalance");
  balances.cursor().First();
  while (balances.cursor().GetNextRecord(balances.record()) == 0) {
    sum += units(balances.Get<double>("Balance")) * balances.Get<int32_t>("VendorID");
  }
  TableCursor vouchers(database, "JV");
  vouchers.cursor().First();
  while (vouchers.cursor().GetNextRecord(vouchers.record()) == 0) {
    sum += (vouchers.Get<int32_t>("JVNumber") * 13 + vouchers.Get<int16_t>("GLPeriod")) * vouchers.Get<int32_t>("JVID");
    sum += units(vouchers.Get<double>("JVAmount")) + vouchers.Get<int32_t>(link_field) * 7;
  }
  TableCursor lines(database, "JVDet");
  lines.cursor().First();
  while (lines.cursor().GetNextRecord(lines.record()) == 0) {
    sum += units(lines.Get<double>("GLAmount")) *
           (lines.Get<int32_t>("GLAccountID") + lines.Get<int32_t>("Seq") * 3 + lines.Get<int32_t>("JVID"));
  }
  return sum;
}

}  // namespace bench_support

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
#include "straight_voucher.h"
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
    int32_t jv_id = 0;
    int32_t number = 0;
    DrawVoucherNumber(control_, numbers_, voucher.year, voucher.period, jv_id, number);
    const StraightVoucher header{.year = voucher.year,
                                 .period = voucher.period,
                                 .source = "AP",
                                 .trans_type = voucher.trans_type,
                                 .date = voucher.trans_date,
                                 .description = voucher.description,
                                 .party_field = "VendorID",
                                 .party_id = voucher.vendor_id,
                                 .document_field = voucher.link_field,
                                 .document_id = voucher.link};
    AppendVoucher(vouchers_, lines_, jv_id, number, header, voucher.lines);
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

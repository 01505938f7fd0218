// The straight side's journal voucher, as the ledger's writer writes one: its id and number drawn
// from the `JVCtl` row (a number outside 1,001 .. 10,000,000 starts again at 1,001, and numbers the
// period holds already are stepped past), then the header, whose amount is the sum of the debits,
// and its lines, appended through the cursor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/ledger/voucher_writer.h"
#include "table_cursor.h"

namespace bench_support {

struct StraightVoucher {
  int16_t year = 0, period = 0;
  const char* source = "";
  const char* trans_type = "";
  int32_t date = 0;
  std::string description;
  const char* party_field = "";  // "CustomerID"
  int32_t party_id = 0;
  const char* document_field = "";  // "ARInvoiceID"
  int32_t document_id = 0;
};

// The next id and number from `control` (standing on its row after the call), the number free in
// the period by `numbers` (the `JV` table on its "PeriodJVNumber" index); `control` is updated.
inline void DrawVoucherNumber(TableCursor& control, TableCursor& numbers, int16_t year, int16_t period, int32_t& jv_id,
                              int32_t& jv_number) {
  control.cursor().First();
  control.cursor().GetNextRecord(control.record());
  jv_id = control.Get<int32_t>("NextJVID");
  jv_number = control.Get<int32_t>("NextJVNumber");
  for (;; ++jv_number) {
    if (jv_number < 1001 || jv_number > 10'000'000) jv_number = 1001;
    numbers.Clear();
    numbers.Set<int16_t>("GLYear", year);
    numbers.Set<int16_t>("GLPeriod", period);
    numbers.Set<int32_t>("JVNumber", jv_number);
    if (!numbers.cursor().FindKey({.record = numbers.record(), .field_count = 3})) break;
  }
  control.Set<int32_t>("NextJVID", jv_id + 1);
  control.Set<int32_t>("NextJVNumber", jv_number + 1);
  control.cursor().ModifyRecord(control.record());
}

// Appends the voucher `jv_id` numbered `jv_number` with its lines.
inline void AppendVoucher(TableCursor& vouchers, TableCursor& voucher_lines, int32_t jv_id, int32_t jv_number,
                          const StraightVoucher& voucher, const std::vector<kestal::VoucherLine>& lines) {
  int64_t debits = 0;
  for (const kestal::VoucherLine& line : lines) debits += line.amount > 0 ? line.amount : 0;
  vouchers.Clear();
  vouchers.Set<int32_t>("JVID", jv_id);
  vouchers.Set<int16_t>("GLYear", voucher.year);
  vouchers.Set<int16_t>("GLPeriod", voucher.period);
  vouchers.Set<int32_t>("JVNumber", jv_number);
  vouchers.SetText("Source", voucher.source);
  vouchers.SetText("TransType", voucher.trans_type);
  vouchers.Set<int32_t>("TransDate", voucher.date);
  vouchers.SetText("TransDescription", voucher.description);
  vouchers.Set<int32_t>(voucher.party_field, voucher.party_id);
  vouchers.Set<int32_t>(voucher.document_field, voucher.document_id);
  vouchers.Set<double>("JVAmount", static_cast<double>(debits) / 10'000);
  vouchers.Set<int16_t>("Posted", 0);
  vouchers.Set<int16_t>("AutoReverse", 0);
  vouchers.cursor().AppendRecord(vouchers.record());
  for (const kestal::VoucherLine& line : lines) {
    voucher_lines.Clear();
    voucher_lines.Set<int32_t>("JVID", jv_id);
    voucher_lines.Set<int32_t>("Seq", line.seq);
    voucher_lines.Set<int32_t>("GLAccountID", line.account_id);
    voucher_lines.Set<double>("GLAmount", static_cast<double>(line.amount) / 10'000);
    voucher_lines.cursor().AppendRecord(voucher_lines.record());
  }
}

}  // namespace bench_support

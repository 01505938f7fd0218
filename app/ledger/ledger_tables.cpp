/*
 * Gives posting and unposting their reads and writes on the voucher, history, total and account
 * tables. Look-ups go through RangeOn, which remembers the key last set on each table and rereads
 * only when the key changes, its range is unknown or ReadAfresh marked it stale. SetPosted acts on
 * the row an earlier look-up left current, so the order of calls matters. Nothing here starts or
 * ends a transaction; after a failure, CancelEditing takes the written tables out of edit mode.
 */
#include "app/ledger/ledger_tables.h"

#include <utility>

#include "app/kit/core/money.h"
#include "platform/dataset/dataset_state.h"

namespace kestal {

using platform::Variant;

LedgerPeriod FollowingPeriod(LedgerPeriod p) {
  if (p.period == 12) return {p.year + 1, 1};
  return {p.year, p.period + 1};
}

std::string PeriodAmountField(int32_t period) { return "Amount" + std::to_string(period); }

platform::Currency AmountOf(const platform::TField& field) { return MoneyOf(field); }

int32_t IntegerOf(const platform::TField& field) { return field.IsNull() ? 0 : field.AsInteger(); }

LedgerPeriod LedgerPeriodOf(cairn::TCairnTable& row) {
  return {IntegerOf(row.FieldByName("GLYear")), IntegerOf(row.FieldByName("GLPeriod"))};
}

// Does nothing on a closed table or one that is only browsing, so it can be called without knowing
// how far a failed write got.
void CancelEditing(cairn::TCairnTable& table) {
  if (table.Active() && platform::IsEditing(table.State())) table.Cancel();
}

platform::Currency Voucher::Balance() const {
  MoneySum sum;
  for (const VoucherLine& line : lines) sum += line.amount;
  return sum.Total();
}

// The history is opened on its JVID index so that it can be ranged by voucher. The look-ups on the
// other tables rely on the default index starting with their key fields: account then year for
// GLActual.
VoucherTables::VoucherTables(cairn::TCairnDatabase& database)
    : vouchers_(OpenCompanyTable(database, "JV")),
      lines_(OpenCompanyTable(database, "JVDet")),
      history_(OpenCompanyTable(database, "GLHist", "JVID")),
      totals_(OpenCompanyTable(database, "GLActual")),
      accounts_(OpenCompanyTable(database, "GLAccnt")) {}

// Only marks the ranges; each table is reread at its next look-up, and one that is not used again
// costs nothing.
void VoucherTables::ReadAfresh() {
  for (auto& [table, range] : ranges_) range.stale = true;
}

cairn::TCairnTable& VoucherTables::HandOut(cairn::TCairnTable& table) {
  ranges_.erase(&table);
  return table;
}

bool VoucherTables::RangeOn(cairn::TCairnTable& table, const std::vector<int32_t>& key) {
  // Unknown until the range is set and read: a failure on the way leaves it so.
  const Range known = std::exchange(ranges_[&table], Range{});
  bool read = true;
  // An unknown range has no key and so differs from any key. Asking for voucher 7 twice sets the
  // range the first time and returns false the second; after ReadAfresh a third call goes to First
  // and returns true.
  if (known.key != key) {
    std::vector<Variant> values;
    for (int32_t value : key) values.emplace_back(value);
    // A range other than the one in force is sent and read from its first record; one in force
    // already is sent nothing, so an unknown range is read once more.
    table.SetRange(values, values);
    if (!known.key) table.First();
  } else if (known.stale) {
    table.First();
  } else {
    read = false;
  }
  ranges_[&table] = Range{.key = key, .stale = false};
  return read;
}

std::optional<Voucher> VoucherTables::ReadVoucher(int32_t jv_id) {
  cairn::TCairnTable& jv = *vouchers_;
  RangeOn(jv, {jv_id});
  if (jv.IsEmpty()) return std::nullopt;
  Voucher voucher;
  voucher.jv_id = jv_id;
  voucher.period = LedgerPeriodOf(jv);
  voucher.number = IntegerOf(jv.FieldByName("JVNumber"));
  voucher.source = jv.FieldByName("Source").AsString();
  voucher.trans_type = jv.FieldByName("TransType").AsString();
  voucher.trans_date = jv.FieldByName("TransDate").Value();
  voucher.description = jv.FieldByName("TransDescription").AsString();
  for (size_t n = 0; n < kVoucherLinkFields.size(); ++n) {
    voucher.links[n] = IntegerOf(jv.FieldByName(kVoucherLinkFields[n]));
  }
  voucher.posted = !jv.FieldByName("Posted").IsNull() && jv.FieldByName("Posted").AsBoolean();
  voucher.auto_reverse = !jv.FieldByName("AutoReverse").IsNull() && jv.FieldByName("AutoReverse").AsBoolean();

  cairn::TCairnTable& lines = *lines_;
  // When the range already stood, the cursor is where the last reading left it, possibly at the
  // end. Without First, reading the same voucher twice could return it without lines.
  if (!RangeOn(lines, {jv_id})) lines.First();
  platform::TField& seq = lines.FieldByName("Seq");
  platform::TField& account = lines.FieldByName("GLAccountID");
  platform::TField& amount = lines.FieldByName("GLAmount");
  for (; !lines.Eof(); lines.Next()) {
    voucher.lines.push_back({IntegerOf(seq), IntegerOf(account), AmountOf(amount)});
  }
  return voucher;
}

// Shares the JV table with ReadVoucher, so asking for another voucher's number moves JV off the
// row that SetPosted would change.
std::optional<int32_t> VoucherTables::ReadVoucherNumber(int32_t jv_id) {
  RangeOn(*vouchers_, {jv_id});
  if (vouchers_->IsEmpty()) return std::nullopt;
  return IntegerOf(vouchers_->FieldByName("JVNumber"));
}

void VoucherTables::SetPosted(bool posted) {
  vouchers_->Edit();
  vouchers_->FieldByName("Posted").SetAsBoolean(posted);
  vouchers_->Post();
}

bool VoucherTables::AccountExists(int32_t account_id) {
  RangeOn(*accounts_, {account_id});
  return !accounts_->IsEmpty();
}

// Period, kind and amount are passed apart from the voucher, so one line can be booked more than
// once with different values.
void VoucherTables::WriteHistory(const Voucher& voucher, const VoucherLine& line, LedgerPeriod period,
                                 std::string_view trans_type, platform::Currency amount) {
  cairn::TCairnTable& history = *history_;
  history.Append();
  history.FieldByName("GLAccountID").SetAsInteger(line.account_id);
  history.FieldByName("GLYear").SetAsInteger(period.year);
  history.FieldByName("GLPeriod").SetAsInteger(period.period);
  history.FieldByName("Source").SetAsString(voucher.source);
  history.FieldByName("TransType").SetAsString(trans_type);
  history.FieldByName("JVNumber").SetAsInteger(voucher.number);
  history.FieldByName("TransDate").SetValue(voucher.trans_date);
  history.FieldByName("Amount").SetAsCurrency(amount);
  history.FieldByName("TransDescription").SetAsString(voucher.description);
  for (size_t n = 0; n < kVoucherLinkFields.size(); ++n) {
    history.FieldByName(kVoucherLinkFields[n]).SetAsInteger(voucher.links[n]);
  }
  history.FieldByName("JVID").SetAsInteger(voucher.jv_id);
  history.Post();
}

void VoucherTables::AddToTotal(int32_t account_id, LedgerPeriod period, platform::Currency amount) {
  cairn::TCairnTable& totals = *totals_;
  RangeOn(totals, {account_id, period.year});
  platform::TField* field = nullptr;
  if (totals.IsEmpty()) {
    totals.Append();
    totals.FieldByName("GLAccountID").SetAsInteger(account_id);
    totals.FieldByName("GLYear").SetAsInteger(period.year);
    totals.FieldByName("ActualBudget").SetAsString("A");
    field = &totals.FieldByName(PeriodAmountField(period.period));
    field->SetAsCurrency(amount);
  } else {
    totals.Edit();
    field = &totals.FieldByName(PeriodAmountField(period.period));
    // The sum is worked out while the row is in edit mode but before Post. If it overflows,
    // nothing is stored, yet the table stays in edit mode until CancelEditing.
    field->SetAsCurrency(AddMoney(AmountOf(*field), amount));
  }
  totals.Post();
}

// Covers the three tables this class writes; the lines and accounts are only read here. The
// kestal:: prefix is needed because this method hides the free function of the same name.
void VoucherTables::CancelEditing() {
  for (cairn::TCairnTable* table : {vouchers_.get(), history_.get(), totals_.get()}) kestal::CancelEditing(*table);
}

}  // namespace kestal

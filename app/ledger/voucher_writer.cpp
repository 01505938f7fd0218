/*
 * Writes unposted vouchers into `JV` and `JVDet` for other modules. VoucherKind::Of turns a
 * document into a NewVoucher, and TableVoucherWriter::Write checks it, draws its id and number,
 * then stores the header and the lines. The checks and the debit total come before the draw, so a
 * refused voucher uses up no number. VoucherWritingPoster ties a writer to a posting run, whose
 * control record the writer can share.
 */
#include "app/ledger/voucher_writer.h"

#include <optional>
#include <set>
#include <utility>

#include "app/kit/core/control_record.h"
#include "app/kit/core/money.h"
#include "app/kit/core/posting_rows.h"
#include "app/ledger/voucher_poster.h"

namespace kestal {

namespace {

using platform::Variant;

// Both ends belong to the family: 10,000,000 - 1001 + 1 gives 9,999,000 numbers.
constexpr NumberFamily kVoucherNumbers{1001, 10'000'000};

void CheckVoucher(const NewVoucher& voucher) {
  if (voucher.period.period < 1 || voucher.period.period > 12) {
    throw LedgerRefusal("GL Period " + std::to_string(voucher.period.period) + " is not a period from 1 to 12");
  }
  MoneySum balance;
  std::set<int32_t> seqs;
  for (const VoucherLine& line : voucher.lines) {
    balance += line.amount;
    // The insert reports false when the line number is already in the set.
    if (!seqs.insert(line.seq).second) {
      throw LedgerRefusal("Line " + std::to_string(line.seq) + " appears twice in the JV");
    }
  }
  if (balance.Total() != 0) throw LedgerRefusal(OutOfBalanceMessage(balance.Total()));
}

// Replaces whatever number source the caller's posting carries, so the run holds the table the
// writer draws from.
TablePosting WithVoucherNumbers(TablePosting posting) {
  posting.numbers = kVoucherNumberSource;
  return posting;
}

// An absent link leaves the field of the newly appended row untouched, instead of storing a 0.
void SetLink(cairn::TCairnTable& table, const char* field, const std::optional<int32_t>& value) {
  if (value) table.FieldByName(field).SetAsInteger(*value);
}

}  // namespace

NewVoucher VoucherKind::Of(LedgerPeriod period, platform::DateTime date, const std::string& number, int32_t party_id,
                           int32_t document_id, std::vector<VoucherLine> lines) const {
  NewVoucher voucher{period, source, trans_type, date, description + number, {}, std::move(lines)};
  // The kind's member pointers choose which two of the six links are set; the other four stay
  // unset.
  voucher.links.*party = party_id;
  voucher.links.*document = document_id;
  return voucher;
}

TableVoucherWriter::TableVoucherWriter(cairn::TCairnDatabase& database)
    : database_(database),
      vouchers_(OpenCompanyTable(database, "JV")),
      lines_(OpenCompanyTable(database, "JVDet")),
      numbers_(OpenCompanyTable(database, "JV", "PeriodJVNumber")) {}

bool TableVoucherWriter::NumberUsed(LedgerPeriod period, int32_t number) {
  const std::vector<Variant> key = {Variant(period.year), Variant(period.period), Variant(number)};
  numbers_->SetRange(key, key);
  // Vouchers are appended through another table object, so this one is refreshed before its range
  // is judged empty.
  numbers_->Refresh();
  return !numbers_->IsEmpty();
}

WrittenVoucher TableVoucherWriter::Write(const NewVoucher& voucher) {
  CheckVoucher(voucher);
  // Added before a number is drawn, so a voucher refused for its size spends none.
  MoneySum debits;
  for (const VoucherLine& line : voucher.lines) {
    // Lines of 70.50, 29.50 and -100 give debits of 100.
    if (line.amount > 0) debits += line.amount;
  }
  WrittenVoucher written;
  {
    ControlRecord* held = held_numbers_;
    std::optional<ControlRecord> opened;
    // A record opened here lives only to the end of this block, so it is gone before the voucher
    // rows are written; a held one stays with its owner.
    ControlRecord& numbers = held != nullptr ? *held : opened.emplace(database_, kVoucherNumbersTable);
    written.jv_id = numbers.Next("NextJVID");
    // The family holds 9,999,000 numbers; a period never holds that many vouchers.
    do {
      // With 999 stored and 1001 and 1002 used in the period, the loop draws 1001, 1002 and then
      // 1003.
      written.jv_number = numbers.Next("NextJVNumber", kVoucherNumbers);
    } while (NumberUsed(voucher.period, written.jv_number));
    numbers.Post();
  }

  cairn::TCairnTable& jv = *vouchers_;
  cairn::TCairnTable& lines = *lines_;
  try {
    jv.Append();
    jv.FieldByName("JVID").SetAsInteger(written.jv_id);
    jv.FieldByName("GLYear").SetAsInteger(voucher.period.year);
    jv.FieldByName("GLPeriod").SetAsInteger(voucher.period.period);
    jv.FieldByName("JVNumber").SetAsInteger(written.jv_number);
    jv.FieldByName("Source").SetAsString(voucher.source);
    jv.FieldByName("TransType").SetAsString(voucher.trans_type);
    jv.FieldByName("TransDate").SetAsDateTime(voucher.trans_date);
    jv.FieldByName("TransDescription").SetAsString(voucher.description);
    SetLink(jv, "VendorID", voucher.links.vendor_id);
    SetLink(jv, "APInvoiceID", voucher.links.ap_invoice_id);
    SetLink(jv, "ChequeID", voucher.links.cheque_id);
    SetLink(jv, "CustomerID", voucher.links.customer_id);
    SetLink(jv, "ARInvoiceID", voucher.links.ar_invoice_id);
    SetLink(jv, "PaymentID", voucher.links.payment_id);
    jv.FieldByName("JVAmount").SetAsCurrency(debits.Total());
    jv.FieldByName("Posted").SetAsBoolean(false);
    jv.FieldByName("AutoReverse").SetAsBoolean(false);
    jv.Post();
    for (const VoucherLine& line : voucher.lines) {
      lines.Append();
      lines.FieldByName("JVID").SetAsInteger(written.jv_id);
      lines.FieldByName("Seq").SetAsInteger(line.seq);
      lines.FieldByName("GLAccountID").SetAsInteger(line.account_id);
      lines.FieldByName("GLAmount").SetAsCurrency(line.amount);
      lines.Post();
    }
  } catch (...) {
    // The table objects are reused by later calls, so neither may be left in the middle of an
    // append.
    CancelEditing(jv);
    CancelEditing(lines);
    throw;
  }
  return written;
}

VoucherWritingPoster::VoucherWritingPoster(cairn::TCairnDatabase& database, TablePosting posting)
    : TablePoster(database, WithVoucherNumbers(std::move(posting))), vouchers_(database) {}

bool VoucherWritingPoster::AccountExists(int32_t account_id) {
  // Account 0 is answered without a seek.
  return account_id != 0 && SeekKey(Table("GLAccnt"), {Variant(account_id)});
}

}  // namespace kestal

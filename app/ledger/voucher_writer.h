// The one way other modules write to the ledger: unposted journal vouchers.
//
// Payables and receivables post their documents by writing one unposted voucher per document
// through a JournalVoucherWriter; the voucher poster later turns it into history and totals. The
// writer keeps the rules every voucher writer keeps:
//  - `JVID` and `JVNumber` are drawn from `JVCtl`, opened exclusively while they are drawn; a
//    stored number outside 1001 to 10,000,000 restarts at 1001, and numbers already used by a
//    voucher of the same year and period are skipped.
//  - The voucher is written unposted and not auto-reversing, with `JVAmount` the sum of its debit
//    (positive) lines; links that do not apply stay empty.
//  - Only a balanced voucher (lines summing to zero) with line numbers unique within it, in a
//    period from 1 to 12, is written; anything else is refused before a number is drawn.
// A posting run that holds `JVCtl` exclusively for the whole run hands the writer its control
// record, and the writer draws from it instead of opening `JVCtl` for each voucher (which the
// run's own hold would refuse).
// The writer starts no transaction of its own: the caller posts its document and writes the
// voucher in one transaction, which must cover `JV` and `JVDet` (kVoucherWriterTables). A number
// drawn for a voucher whose transaction rolls back is skipped, never given twice.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/core/posting_run.h"
#include "app/kit/core/table_poster.h"
#include "app/ledger/ledger_tables.h"
#include "platform/locale/date_calendar.h"

namespace kestal {

class ControlRecord;

// The document a voucher comes from; unset links stay empty in `JV`.
struct VoucherLinks {
  std::optional<int32_t> vendor_id{}, ap_invoice_id{}, cheque_id{}, customer_id{}, ar_invoice_id{}, payment_id{};
};

struct NewVoucher {
  LedgerPeriod period;
  std::string source;      // "AP", "AR" ("GL" for the voucher window's own)
  std::string trans_type;  // "Inv", "Chq", "Pmt"
  platform::DateTime trans_date = 0;
  std::string description;
  VoucherLinks links;
  std::vector<VoucherLine> lines;  // each with its `Seq`, in entry order
};

struct WrittenVoucher {
  int32_t jv_id = 0;
  int32_t jv_number = 0;
  friend bool operator==(const WrittenVoucher&, const WrittenVoucher&) = default;
};

// A kind of document whose posting writes a voucher, as data: the voucher's source and type, the
// description its number follows, and the two links it fills, its party and the document itself.
struct VoucherKind {
  const char* source;       // "AP", "AR"
  const char* trans_type;   // "Inv", "Chq", "Pmt"
  const char* description;  // "AP Invoice ", then the document's number
  std::optional<int32_t> VoucherLinks::*party;
  std::optional<int32_t> VoucherLinks::*document;

  // The voucher of the document `document_id`, numbered `number`, of the party `party_id`.
  // `date` is the posting day for invoices, the cheque's or payment's own date otherwise.
  NewVoucher Of(LedgerPeriod period, platform::DateTime date, const std::string& number, int32_t party_id,
                int32_t document_id, std::vector<VoucherLine> lines) const;
};

// The vouchers of the four document postings.
inline constexpr VoucherKind kPayablesInvoiceVoucher{"AP", "Inv", "AP Invoice ", &VoucherLinks::vendor_id,
                                                     &VoucherLinks::ap_invoice_id};
inline constexpr VoucherKind kPayablesChequeVoucher{"AP", "Chq", "AP Cheque ", &VoucherLinks::vendor_id,
                                                    &VoucherLinks::cheque_id};
inline constexpr VoucherKind kReceivablesInvoiceVoucher{"AR", "Inv", "AR Invoice ", &VoucherLinks::customer_id,
                                                        &VoucherLinks::ar_invoice_id};
inline constexpr VoucherKind kReceivablesPaymentVoucher{"AR", "Pmt", "AR Cheque ", &VoucherLinks::customer_id,
                                                        &VoucherLinks::payment_id};

// The voucher numbers' control table and its name in the prompt asking to retry its open.
inline constexpr char kVoucherNumbersTable[] = "JVCtl";
inline constexpr char kVoucherNumbersPromptName[] = "JV";
// What a posting run that writes vouchers holds exclusively (its poster's Numbers): the run's
// writers draw from it (DrawNumbersFrom), and its transactions name `JVCtl` so the numbers a
// document draws are written with its voucher.
inline const NumberSource kVoucherNumberSource{kVoucherNumbersTable, kVoucherNumbersPromptName};

// The tables a voucher write changes, for the caller's transaction.
inline const std::vector<std::string> kVoucherWriterTables = {"JV", "JVDet"};

class JournalVoucherWriter {
 public:
  virtual ~JournalVoucherWriter() = default;
  // Writes the voucher unposted; refuses (LedgerRefusal) one the rules above do not allow.
  virtual WrittenVoucher Write(const NewVoucher& voucher) = 0;
};

// The writer on the company's tables.
class TableVoucherWriter : public JournalVoucherWriter {
 public:
  explicit TableVoucherWriter(cairn::TCairnDatabase& database);
  WrittenVoucher Write(const NewVoucher& voucher) override;
  // Draws the numbers of later vouchers from `held` (`JVCtl`, held exclusively by the caller's
  // run); while it is none, `JVCtl` is opened for each voucher.
  void DrawNumbersFrom(ControlRecord* held) { held_numbers_ = held; }

 private:
  // Whether a voucher of the period already has the number.
  bool NumberUsed(LedgerPeriod period, int32_t number);

  cairn::TCairnDatabase& database_;
  std::unique_ptr<cairn::TCairnTable> vouchers_, lines_, numbers_;
  ControlRecord* held_numbers_ = nullptr;
};

// A poster whose documents each write their voucher through the ledger's writer (the invoice,
// cheque and payment posters): the run holds `JVCtl` (kVoucherNumberSource) and the writer draws
// the voucher numbers from the run's record.
class VoucherWritingPoster : public TablePoster {
 public:
  void DrawNumbersFrom(ControlRecord* held) final { vouchers_.DrawNumbersFrom(held); }

 protected:
  // `posting` without its numbers: they are `JVCtl`'s.
  VoucherWritingPoster(cairn::TCairnDatabase& database, TablePosting posting);

  JournalVoucherWriter& Vouchers() { return vouchers_; }
  // Whether `GLAccnt`, which the kind states, holds the account (0 names none).
  bool AccountExists(int32_t account_id);

 private:
  TableVoucherWriter vouchers_;
};

}  // namespace kestal

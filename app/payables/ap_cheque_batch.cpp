/*
 * Turns a company's open payables into cheques, one database transaction per cheque. A selection
 * pass joins vendors with their due invoices in memory and sorts them so that one vendor's
 * invoices sit together. The writing pass then walks that sorted list, cuts it into vendor groups,
 * totals each and stores a group as cheque lines plus a header. The counting entry point uses the
 * same selection, so it agrees with a batch run on the same data. The control record that hands
 * out cheque keys is opened once and shared by all the cheques of a run.
 */
#include "app/payables/ap_cheque_batch.h"

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

#include "app/kit/core/company_table.h"
#include "app/kit/core/control_record.h"
#include "app/kit/core/money.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/scoped_transaction.h"
#include "app/payables/ap_cheque_numbers.h"
#include "app/payables/ap_cheque_rules.h"

namespace kestal {

using platform::Currency;
using platform::Variant;

namespace {

// An invoice the batch pays, with what orders it.
struct BatchInvoice {
  // The selection fills these fields by position, so a change in their order must be made there
  // too; the two ids share a type and would swap silently.
  std::string vendor_name, vendor_no, invoice_no;
  int32_t vendor_id = 0;
  int32_t invoice_id = 0;
  Currency payment = 0;
};

// Reads the vendors first, so each invoice needs only a map lookup to settle both its currency and
// the optional vendor filter. Writes nothing.
std::vector<BatchInvoice> BatchInvoices(cairn::TCairnDatabase& database, const ChequeBatch& batch) {
  std::map<int32_t, std::pair<std::string, std::string>> vendors;  // of the currency: name, number
  {
    auto table = OpenCompanyTable(database, "Vendor");
    for (table->First(); !table->Eof(); table->Next()) {
      const int32_t id = IntegerOf(table->FieldByName("VendorID"));
      if (IntegerOf(table->FieldByName("CurrencyID")) != batch.currency_id) continue;
      if (batch.vendor_id > 0 && id != batch.vendor_id) continue;
      vendors[id] = {table->FieldByName("VendorName").AsString(), table->FieldByName("VendorNo").AsString()};
    }
  }
  // Read once before the scan, so the whole selection is judged against one set of unposted
  // cheques.
  const std::set<int32_t> on_cheques = InvoicesOnUnpostedCheques(database);
  std::vector<BatchInvoice> paid;
  auto table = OpenCompanyTable(database, "APInv");
  for (table->First(); !table->Eof(); table->Next()) {
    const cairn::TCairnTable& row = *table;
    const auto vendor = vendors.find(IntegerOf(row.FieldByName("VendorID")));
    if (vendor == vendors.end() || !BooleanIn(row.FieldByName("Posted"))) continue;
    const platform::TField& due = row.FieldByName("DueDate");
    // An invoice due on the batch date itself is paid; one without a due date is left out.
    if (due.IsNull() || due.AsDateTime() > batch.due_date) continue;
    ChequeInvoice invoice;
    invoice.owing = AmountOf(row.FieldByName("Owing"));
    // Only exactly zero is skipped. A negative amount stays in as a credit that lowers the
    // vendor's cheque.
    if (invoice.owing == 0) continue;
    const int32_t invoice_id = IntegerOf(row.FieldByName("APInvoiceID"));
    if (on_cheques.count(invoice_id) != 0) continue;
    invoice.discount = AmountOf(row.FieldByName("DiscountAmount"));
    invoice.discount_date = DateIn(row.FieldByName("DiscountDate"));
    invoice.discount_taken = BooleanIn(row.FieldByName("DiscountTaken"));
    // With 40.00 owing and a 2.00 discount still open on the cheque date, the payment is 38.00.
    paid.push_back({vendor->second.first, vendor->second.second, row.FieldByName("InvoiceNo").AsString(), vendor->first,
                    invoice_id, ProposedPayment(invoice, batch.cheque_date)});
  }
  // The grouping in CreateChequeBatch compares neighbours only, so it depends on this order. The
  // vendor number keeps vendors of the same name apart when their numbers differ. Invoice numbers
  // compare as text, so "10" comes before "9".
  std::sort(paid.begin(), paid.end(), [](const BatchInvoice& a, const BatchInvoice& b) {
    return std::tie(a.vendor_name, a.vendor_no, a.invoice_no) < std::tie(b.vendor_name, b.vendor_no, b.invoice_no);
  });
  return paid;
}

// Writes one vendor's cheque (`first` to `end` of `invoices`) whole, lines first and the header
// with its amount last.
void WriteBatchCheque(cairn::TCairnDatabase& database, ControlRecord& keys, const ChequeBatch& batch, int32_t bank,
                      std::vector<BatchInvoice>::const_iterator first, std::vector<BatchInvoice>::const_iterator end,
                      Currency amount) {
  auto cheques = OpenCompanyTable(database, "APCheq");
  auto lines = OpenCompanyTable(database, "APInvChq");
  // A second handle on the line table, ordered by cheque, because the key search looks lines up by
  // ChequeID while `lines` does the appending.
  auto held_lines = OpenCompanyTable(database, "APInvChq", "ChequeID");
  // Declared after the tables, so on a failure it is destroyed, and the cheque undone, before they
  // are.
  ScopedTransaction transaction(database, kChequeBatchTables);
  try {
    // A key no cheque and no line holds, so the lines never join another cheque.
    const int32_t cheque_id = NextFreeChequeID(keys, *cheques, *held_lines);
    // The advanced counter is stored inside the same transaction as the cheque that uses the key.
    keys.Post();
    int32_t seq = 0;
    for (auto invoice = first; invoice != end; ++invoice) {
      lines->Append();
      lines->FieldByName("APInvoiceID").SetAsInteger(invoice->invoice_id);
      lines->FieldByName("ChequeID").SetAsInteger(cheque_id);
      lines->FieldByName("Seq").SetAsInteger(++seq);
      lines->FieldByName("PaymentAmount").SetAsCurrency(invoice->payment);
      lines->Post();
    }
    cheques->Append();
    cheques->FieldByName("ChequeID").SetAsInteger(cheque_id);
    // Reading `first` needs a group of at least one invoice, which the caller's loop guarantees.
    cheques->FieldByName("VendorID").SetAsInteger(first->vendor_id);
    cheques->FieldByName("BankID").SetAsInteger(bank);
    cheques->FieldByName("GLYear").SetAsInteger(batch.period.year);
    cheques->FieldByName("GLPeriod").SetAsInteger(batch.period.period);
    cheques->FieldByName("ChequeDate").SetAsDateTime(batch.cheque_date);
    // ChequeNo is not set on this row; ChequesToPrint finds unprinted cheques by that empty
    // number.
    cheques->FieldByName("ChequeAmount").SetAsCurrency(amount);
    cheques->FieldByName("Reconciled").SetAsBoolean(false);
    cheques->FieldByName("Posted").SetAsBoolean(false);
    cheques->FieldByName("Void").SetAsBoolean(false);
    cheques->Post();
  } catch (...) {
    // Half-entered rows are dropped here, while the transaction is still open; it ends only when
    // the rethrown exception leaves the function.
    CancelPendingEdit(*lines);
    CancelPendingEdit(*cheques);
    throw;
  }
  transaction.Commit();
}

}  // namespace

int32_t ChequeBatchBank(cairn::TCairnDatabase& database, int32_t currency_id) {
  // Walking the table by its name index makes the first match the first bank by name.
  auto banks = OpenCompanyTable(database, "Bank", "BankName1");
  for (banks->First(); !banks->Eof(); banks->Next()) {
    if (IntegerOf(banks->FieldByName("CurrencyID")) == currency_id) return IntegerOf(banks->FieldByName("BankID"));
  }
  throw ChequeBatchRefusal(kNoBankForCurrency);
}

std::set<int32_t> InvoicesOnUnpostedCheques(cairn::TCairnDatabase& database, int32_t except_cheque_id) {
  return InvoicesOnUnposted(database, "APCheq", "ChequeID", "APInvChq", "APInvoiceID", except_cheque_id);
}

// Includes the invoices of vendors whose total falls below zero, so the count can exceed the
// invoices that end up on cheques.
int CountChequeBatchInvoices(cairn::TCairnDatabase& database, const ChequeBatch& batch) {
  return static_cast<int>(BatchInvoices(database, batch).size());
}

int CreateChequeBatch(cairn::TCairnDatabase& database, const ChequeBatch& batch, const RetryPrompt& prompt,
                      const std::function<void()>& step) {
  // Stays outside the try block, so a missing bank reaches the caller as ChequeBatchRefusal and is
  // not rewrapped as ChequeBatchFailed.
  const int32_t bank = ChequeBatchBank(database, batch.currency_id);
  const std::vector<BatchInvoice> invoices = BatchInvoices(database, batch);
  // Leaves before the control table is opened, so an empty batch asks the user nothing.
  if (invoices.empty()) return 0;
  int created = 0;
  try {
    // Declared outside the lambda so the record outlives the retries and stays open for every
    // cheque in the loop.
    std::unique_ptr<ControlRecord> keys;
    RetryWhileAsked([&] { keys = std::make_unique<ControlRecord>(database, "APChqCtl"); }, kChequeControlPrompt, prompt,
                    "APChqCtl");
    // Each pass handles one vendor: `end` runs ahead to the next vendor's first invoice, and
    // `first` catches up in the step loop. Payments of 100, -100, 38 and 28 give one cheque of 66.
    for (auto first = invoices.begin(); first != invoices.end();) {
      auto end = first;
      MoneySum amount;
      while (end != invoices.end() && end->vendor_id == first->vendor_id) amount += (end++)->payment;
      // A cheque below zero would be refused by the entry window: the vendor gets none.
      if (amount.Total() >= 0) {
        WriteBatchCheque(database, *keys, batch, bank, first, end, amount.Total());
        ++created;
      }
      // Steps also run for a vendor that got no cheque, so their number matches
      // CountChequeBatchInvoices. They come after the commit: a step that throws ends the batch,
      // but the cheque just written stays and is counted.
      for (; first != end; ++first) {
        if (step) step();
      }
    }
  } catch (const std::exception& error) {
    throw ChequeBatchFailed(created, error.what());
  }
  return created;
}

}  // namespace kestal

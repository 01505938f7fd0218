/*
 * Looks up, lists and updates company table rows for posting, and words two refusals. Look-ups by
 * key go through SeekKey, which leaves its range on the caller's table, so the table's position is
 * shared state: the next seek on the same table replaces it, and ForgetRanges lifts it.
 * AddToPartyBalance uses that seek to choose between changing a row and adding one. No function
 * here starts or rolls back a transaction, so undoing a write after a failure is up to the caller.
 */
#include "app/kit/core/posting_rows.h"

#include <algorithm>

#include "app/kit/core/company_table.h"
#include "app/kit/core/money.h"

namespace kestal {

using platform::Variant;

std::string LineRefusal(int32_t seq, std::string_view reason) {
  return "Line " + std::to_string(seq) + ": " + std::string(reason);
}

std::string ChequePaymentsMismatch(platform::Currency cheque_amount, platform::Currency payments) {
  return "Cheque amount is " + MoneyText(cheque_amount) + " but its payments total " + MoneyText(payments);
}

bool SeekKey(cairn::TCairnTable& table, const std::vector<Variant>& key) {
  table.SetRange(key, key);
  return !table.IsEmpty();
}

// The callback shares the table's position with the loop: seeking or moving `table` inside `each`
// would change where Next goes on from.
void ForEachRow(cairn::TCairnTable& table, const std::vector<Variant>& key,
                const std::function<void(cairn::TCairnTable& row)>& each) {
  if (!SeekKey(table, key)) return;
  for (table.First(); !table.Eof(); table.Next()) each(table);
}

void ForgetRanges(const std::vector<cairn::TCairnTable*>& tables) {
  for (cairn::TCairnTable* table : tables) table->CancelRange();
}

void CancelPendingEdit(cairn::TCairnTable& table) {
  // A closed or merely browsing table is left alone, so a failure handler can call this without
  // knowing how far the write got.
  if (table.Active() && (table.State() == platform::dsEdit || table.State() == platform::dsInsert)) table.Cancel();
}

std::vector<int32_t> UnpostedDocuments(cairn::TCairnTable& documents, std::string_view key_field) {
  std::vector<int32_t> ids;
  const std::string index = documents.IndexName();
  documents.SetIndexName("Posted");
  try {
    documents.SetRange({Variant(false)}, {Variant(false)});
    platform::TField& key = documents.FieldByName(key_field);
    for (documents.First(); !documents.Eof(); documents.Next()) ids.push_back(IntegerIn(key));
    documents.CancelRange();
  } catch (...) {
    // The table belongs to the caller and outlives this call, so its index is put back on failure
    // too.
    documents.SetIndexName(index);
    throw;
  }
  documents.SetIndexName(index);
  // Index order need not be key order: keys read as 7, 3, 5 are returned as 3, 5, 7.
  std::sort(ids.begin(), ids.end());
  return ids;
}

void AddToPartyBalance(cairn::TCairnTable& balances, std::string_view party_field, int32_t party_id,
                       platform::Currency amount) {
  if (SeekKey(balances, {Variant(party_id)})) {
    platform::TField& balance = balances.FieldByName("Balance");
    // Summed before Edit, so an overflow throws before the row enters edit. A balance of 100.00
    // with an amount of -30.00 becomes 70.00.
    const platform::Currency total = AddMoney(MoneyOf(balance), amount);
    balances.Edit();
    balance.SetAsCurrency(total);
  } else {
    balances.Append();
    balances.FieldByName(party_field).SetAsInteger(party_id);
    balances.FieldByName("Balance").SetAsCurrency(amount);
  }
  balances.Post();
}

int32_t IntegerIn(const platform::TField& field) { return field.IsNull() ? 0 : field.AsInteger(); }

double FloatIn(const platform::TField& field) { return field.IsNull() ? 0 : field.AsFloat(); }

bool BooleanIn(const platform::TField& field) { return !field.IsNull() && field.AsBoolean(); }

platform::DateTime DateIn(const platform::TField& field) { return field.IsNull() ? 0 : field.AsDateTime(); }

std::string TextIn(const platform::TField& field) { return field.IsNull() ? std::string() : field.AsString(); }

std::set<int32_t> InvoicesOnUnposted(cairn::TCairnDatabase& database, const std::string& documents_table,
                                     const std::string& document_key, const std::string& lines_table,
                                     const std::string& invoice_key, int32_t except) {
  std::set<int32_t> unposted;
  {
    auto documents = OpenCompanyTable(database, documents_table);
    for (documents->First(); !documents->Eof(); documents->Next()) {
      const int32_t id = IntegerIn(documents->FieldByName(document_key));
      // An empty `Posted` reads as false, so such a document counts as unposted.
      if (id != except && !BooleanIn(documents->FieldByName("Posted"))) unposted.insert(id);
    }
  }
  std::set<int32_t> invoices;
  auto lines = OpenCompanyTable(database, lines_table);
  for (lines->First(); !lines->Eof(); lines->Next()) {
    if (unposted.count(IntegerIn(lines->FieldByName(document_key))) != 0) {
      // Several lines applying one invoice leave a single entry; an empty invoice key adds 0.
      invoices.insert(IntegerIn(lines->FieldByName(invoice_key)));
    }
  }
  return invoices;
}

}  // namespace kestal

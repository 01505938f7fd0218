/*
 * Hands out the two kinds of number a cheque has: its internal key and the number printed on its
 * form. A print run starts with the list of unprinted cheques, gets a form count for each, and is
 * then numbered in one transaction that checks everything before its first write. The result of a
 * numbering lists what was written, and taking the run back works from that list alone. Key
 * drawing is shared with the batch that creates cheques, and it relies on the caller to store the
 * advanced counter.
 */
#include "app/payables/ap_cheque_numbers.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "app/kit/core/company_table.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/scoped_transaction.h"
#include "app/ledger/ledger_tables.h"
#include "platform/dataset/variant.h"

namespace kestal {

std::string ChequeNumberUsedMessage(int32_t cheque_no) {
  return "Cheque no. '" + std::to_string(cheque_no) + "' has already been used for this bank";
}

// Walks the table in ChequeNo order, so the first row that passes both filters holds the lowest
// used number. Both ends of the range are included.
std::optional<int32_t> FirstUsedChequeNumber(cairn::TCairnDatabase& database, int32_t bank_id, int32_t first,
                                             int32_t last, int32_t except_cheque_id) {
  auto cheques = OpenCompanyTable(database, "APCheq", "ChequeNo");
  cheques->SetRange({platform::Variant(first)}, {platform::Variant(last)});
  for (cheques->First(); !cheques->Eof(); cheques->Next()) {
    // The range covers the numbers of all banks, and another bank may hold the same number.
    if (IntegerOf(cheques->FieldByName("BankID")) != bank_id) continue;
    if (IntegerOf(cheques->FieldByName("ChequeID")) == except_cheque_id) continue;
    return IntegerOf(cheques->FieldByName("ChequeNo"));
  }
  return std::nullopt;
}

// Draws from the counter until a key is free in both tables: if 40 belongs to a cheque and 41 to a
// leftover line, the answer is 42. The caller must call Post on `keys` afterwards. The searches
// move the cursors of both tables, so no row may be pending in them.
int32_t NextFreeChequeID(ControlRecord& keys, cairn::TCairnTable& cheques, cairn::TCairnTable& lines) {
  int32_t cheque_id = keys.Next("NextChequeID", kChequeKeys);
  while (SeekKey(cheques, {platform::Variant(cheque_id)}) || SeekKey(lines, {platform::Variant(cheque_id)})) {
    cheque_id = keys.Next("NextChequeID", kChequeKeys);
  }
  return cheque_id;
}

std::vector<int32_t> ChequesToPrint(cairn::TCairnDatabase& database, int32_t bank_id) {
  std::map<int32_t, std::pair<std::string, std::string>> vendors;
  {
    auto table = OpenCompanyTable(database, "Vendor");
    for (table->First(); !table->Eof(); table->Next()) {
      vendors[IntegerOf(table->FieldByName("VendorID"))] = {table->FieldByName("VendorName").AsString(),
                                                            table->FieldByName("VendorNo").AsString()};
    }
  }
  std::vector<std::tuple<std::string, std::string, int32_t>> printed;
  auto cheques = OpenCompanyTable(database, "APCheq");
  for (cheques->First(); !cheques->Eof(); cheques->Next()) {
    if (!cheques->FieldByName("ChequeNo").IsNull() || IntegerOf(cheques->FieldByName("BankID")) != bank_id) continue;
    const auto vendor = vendors.find(IntegerOf(cheques->FieldByName("VendorID")));
    // A cheque whose vendor is not found has no place in the name order and is left out.
    if (vendor == vendors.end()) continue;
    printed.emplace_back(vendor->second.first, vendor->second.second, IntegerOf(cheques->FieldByName("ChequeID")));
  }
  // The cheque key comes last in the tuple, so several cheques of one vendor print in key order.
  std::sort(printed.begin(), printed.end());
  std::vector<int32_t> ids;
  for (const auto& cheque : printed) ids.push_back(std::get<2>(cheque));
  return ids;
}

// Rounds the overflow up to whole VOID forms. With 12 lines on the face and 20 per VOID form, 32
// lines need 1 + (20 + 19) / 20 = 2 forms and 33 lines need 3. A `per_void` of zero or less gives
// one form, which also avoids dividing by zero.
int FormsForStub(int lines, int on_face, int per_void) {
  if (lines <= on_face || per_void <= 0) return 1;
  return 1 + (lines - on_face + per_void - 1) / per_void;
}

// Makes two passes over the run: the first only checks, the second writes. A refusal therefore
// leaves no row changed.
NumberedRun NumberChequeRun(cairn::TCairnDatabase& database, const ChequePrintRun& run) {
  if (run.first_number < 1) {
    throw ChequeNumberRefusal("'" + std::to_string(run.first_number) + "' is not a valid cheque no");
  }
  int64_t forms = 0;
  // A form count below 1 still takes one number, matching the loop below, which gives every cheque
  // its own number first.
  for (const PrintedCheque& cheque : run.cheques) forms += std::max(1, cheque.forms);
  if (forms == 0) return {};
  // Computed in 64 bits so that a range past the largest 32-bit number is noticed instead of
  // wrapping. Four forms from 500 end at 503.
  const int64_t last = run.first_number + forms - 1;
  if (last > INT32_MAX) throw ChequeNumberRefusal("Cheque numbers would pass " + std::to_string(INT32_MAX));

  auto cheques = OpenCompanyTable(database, "APCheq");
  auto lines = OpenCompanyTable(database, "APInvChq", "ChequeID");
  NumberedRun numbered;
  // The transaction keeps every other copy's numbering out of `APCheq` until it ends, and what it
  // reads is what the file holds: the run was planned before it, so each of its cheques must still
  // be an unprinted cheque of the bank, and its range still free, or nothing is numbered.
  ScopedTransaction transaction(database, kChequeNumberingTables);
  for (const PrintedCheque& printed : run.cheques) {
    if (!SeekKey(*cheques, {platform::Variant(printed.cheque_id)}) || !cheques->FieldByName("ChequeNo").IsNull() ||
        IntegerOf(cheques->FieldByName("BankID")) != run.bank_id) {
      throw ChequeNumberRefusal(kChequesNumberedMeanwhile);
    }
  }
  if (const std::optional<int32_t> used =
          FirstUsedChequeNumber(database, run.bank_id, run.first_number, static_cast<int32_t>(last))) {
    throw ChequeNumberRefusal(ChequeNumberUsedMessage(*used));
  }
  try {
    // Opened only after the checks have passed, so a refused run does not touch the key counter.
    ControlRecord keys(database, "APChqCtl");
    // Moves on by one per form. From 500, with a second cheque of two forms, the cheques get 500,
    // 501 and 503 and the VOID form gets 502.
    int32_t number = run.first_number;
    for (const PrintedCheque& printed : run.cheques) {
      // Positions the table again, because the checking pass and any VOID rows added since have
      // moved its cursor.
      SeekKey(*cheques, {platform::Variant(printed.cheque_id)});
      cheques->Edit();
      cheques->FieldByName("ChequeNo").SetAsInteger(number);
      cheques->Post();
      numbered.cheque_ids.push_back(printed.cheque_id);
      numbered.numbers.push_back(number++);
      for (int form = 1; form < printed.forms; ++form) {
        // Must come before Append, since the search for a free key moves the cursor of this same
        // table.
        const int32_t void_id = NextFreeChequeID(keys, *cheques, *lines);
        cheques->CancelRange();
        cheques->Append();
        cheques->FieldByName("ChequeID").SetAsInteger(void_id);
        cheques->FieldByName("ChequeNo").SetAsInteger(number);
        cheques->FieldByName("BankID").SetAsInteger(run.bank_id);
        cheques->FieldByName("Reconciled").SetAsBoolean(false);
        // The VOID row gets no vendor, amount or lines; it exists to account for its number.
        cheques->FieldByName("Posted").SetAsBoolean(true);
        cheques->FieldByName("Void").SetAsBoolean(true);
        cheques->Post();
        numbered.void_cheque_ids.push_back(void_id);
        numbered.void_numbers.push_back(number++);
      }
    }
    // One post stores the counter for all the keys drawn in the run, within the same transaction
    // as the rows that use them.
    keys.Post();
  } catch (...) {
    CancelPendingEdit(*cheques);
    throw;
  }
  transaction.Commit();
  return numbered;
}

// Expects the result NumberChequeRun returned. The key counter is not wound back, so a new print
// run draws fresh keys for its VOID forms.
void TakeBackChequeRun(cairn::TCairnDatabase& database, const NumberedRun& run) {
  auto cheques = OpenCompanyTable(database, "APCheq");
  ScopedTransaction transaction(database, kChequeNumberingTables);
  try {
    for (int32_t cheque_id : run.cheque_ids) {
      // A cheque deleted since the run is skipped, so the rest can still be taken back.
      if (!SeekKey(*cheques, {platform::Variant(cheque_id)})) continue;
      cheques->Edit();
      // Cleared to null rather than set to 0, because ChequesToPrint and the check in
      // NumberChequeRun both recognise an unprinted cheque by a null number.
      cheques->FieldByName("ChequeNo").Clear();
      cheques->Post();
    }
    for (int32_t void_id : run.void_cheque_ids) {
      // The numbering wrote no lines for these rows, so removing the row removes all it stored for
      // that form.
      if (SeekKey(*cheques, {platform::Variant(void_id)})) cheques->Delete();
    }
  } catch (...) {
    CancelPendingEdit(*cheques);
    throw;
  }
  transaction.Commit();
}

}  // namespace kestal

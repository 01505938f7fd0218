// What every poster does with rows: refuses a document that names rows that are not there, looks
// a row up by its key read afresh, lists the unposted documents of a document table and the
// invoices their lines apply, moves a party's balance, and reads empty fields as 0.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/variant.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/number_text.h"

namespace kestal {

// A document the posting will not write, with the reason the user reads; raised before anything
// of the document is written.
class PostingRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "Line <seq>: <reason>": a refusal that names the document's line.
std::string LineRefusal(int32_t seq, std::string_view reason);
// "Cheque amount is 100.00 but its payments total 90.00": the refusal of a cheque (a vendor's or a
// customer's) whose payments do not add up to its amount.
std::string ChequePaymentsMismatch(platform::Currency cheque_amount, platform::Currency payments);

// Stands `table` on the rows whose leading key fields hold `key`, read as the engine has them now
// (also when the same range is in force already); true when there is one.
bool SeekKey(cairn::TCairnTable& table, const std::vector<platform::Variant>& key);
// Calls `each` on `table` standing on each of the rows SeekKey finds for `key`, in index order:
// the lines of a document.
void ForEachRow(cairn::TCairnTable& table, const std::vector<platform::Variant>& key,
                const std::function<void(cairn::TCairnTable& row)>& each);
// Lets go of every range, so the next look-up reads afresh (before each document: after a
// rollback, or once another copy's commit is visible, what a range still in force shows is old).
void ForgetRanges(const std::vector<cairn::TCairnTable*>& tables);
// Cancels an edit or insert the table is in (after a failure, before the rollback).
void CancelPendingEdit(cairn::TCairnTable& table);

// The keys (`key_field`) of a document table's unposted documents, read through its `Posted`
// index, in key order; the table is left on the index it had.
std::vector<int32_t> UnpostedDocuments(cairn::TCairnTable& documents, std::string_view key_field);

// The invoices (`invoice_key`) that the lines (`lines_table`) of the unposted documents of
// `documents_table` (keyed `document_key`) apply, but for the document `except`.
std::set<int32_t> InvoicesOnUnposted(cairn::TCairnDatabase& database, const std::string& documents_table,
                                     const std::string& document_key, const std::string& lines_table,
                                     const std::string& invoice_key, int32_t except);

// Adds `amount` to the `Balance` of the party's row in a balance table (`VBalance` by `VendorID`,
// `CBalance` by `CustomerID`), making the row with `amount` when the party has none.
// MoneyOverflow, with nothing written, when the balance would not fit.
void AddToPartyBalance(cairn::TCairnTable& balances, std::string_view party_field, int32_t party_id,
                       platform::Currency amount);

// Field readers that take an empty field as 0 (false, no text).
int32_t IntegerIn(const platform::TField& field);
double FloatIn(const platform::TField& field);
bool BooleanIn(const platform::TField& field);
platform::DateTime DateIn(const platform::TField& field);
std::string TextIn(const platform::TField& field);

}  // namespace kestal

// How the ledger's tables are shown and typed: one field list per table (field_formats.h), which
// its list, its entry window and its report all take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/kit/core/field_formats.h"

namespace kestal {

// `GLAccnt`: the number and name, the type and its name ("AccountTypeName", calculated).
const FieldList& AccountFields();
// `JV`: the period typed with a two-digit year, the date, the amount; "Periodppyyyy" ("3/2026")
// and "SourceType" ("GL JV") calculated for lists.
const FieldList& VoucherFields();
// `JVDet`: the amount, and the account's number and name looked up by its GLAccountID.
const FieldList& VoucherLineFields();
// `GLHist`: the account's number and name looked up by its GLAccountID, the amount, the date;
// "Periodppyyyy" ("3/2026") and "SourceType" ("AP Inv") calculated.
const FieldList& HistoryFields();
// The ledger account a row's "GLAccountID" names: its "GLAccount" (labelled `number_label`) and
// "AccountName" ("Name").
std::vector<FieldFormat> AccountLookUpFields(std::string number_label);
// The lines of a document that books amounts to accounts (`JVDet`, `APInvDet`): the amount, and
// the account by key with its number and name looked up.
FieldList AccountLineFields(std::string table);
// The currency of the bank a row's "BankID" names: "CurrencyIDofBank" (a cheque's, a payment's).
FieldFormat BankCurrencyField();
// `Currency` and `Tax`.
const FieldList& CurrencyFields();
const FieldList& TaxFields();
// `Bank`: the name, and the currency's name looked up by its CurrencyID.
const FieldList& BankFields();
// `GLBudget`: the year typed with two digits ("Year"; empty clears it), the opening balance and
// the twelve period amounts.
const FieldList& BudgetFields();

// The chart of accounts as the account fields of other tables are typed: by account number, or
// by name from a list; the buttons open the account list.
const LookupTable& AccountLookups();

// The names of the account types 1 to 5: "Asset", "Liability", "Revenue", "Expense", "Equity".
const std::vector<std::string>& AccountTypeNames();
// The name of that type; "" for a number outside 1 to 5.
std::string AccountTypeName(int account_type);

// The year a ledger list's filter shows when its "All" is unticked: the company's fiscal year,
// else 1997.
int32_t UntickedFilterYear(ApplicationContext& context);

}  // namespace kestal

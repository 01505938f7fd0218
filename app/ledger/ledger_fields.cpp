/*
 * Builds the field lists that say how each ledger table's columns are labelled, typed, looked up
 * or calculated. The lists are function-local statics, built on the first call and handed out by
 * reference, so callers share one copy. Columns that several lists need come from small builders:
 * the account look-ups serve both voucher lines and history, and the source text serves both
 * vouchers and history. Calculated columns run their lambda on a row and read that row's stored
 * fields.
 */
#include "app/ledger/ledger_fields.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/core/code_texts.h"
#include "app/ledger/ledger_tables.h"

namespace kestal {

// The position in this list is the type number, counted from 1, so 3 is "Revenue". Inserting a
// name anywhere but at the end would rename the types already stored in accounts.
const std::vector<std::string>& AccountTypeNames() {
  static const std::vector<std::string> names = {"Asset", "Liability", "Revenue", "Expense", "Equity"};
  return names;
}

std::string AccountTypeName(int account_type) { return CodeText(AccountTypeNames(), account_type); }

// A missing field, an empty one and a year below 1 all fall back to 1997, while a fiscal year of
// 2026 is returned as it stands.
int32_t UntickedFilterYear(ApplicationContext& context) {
  const platform::TField* year = context.Company().FindField("FiscalYear");
  const int32_t fiscal = year != nullptr && !year->IsNull() ? year->AsInteger() : 0;
  return fiscal >= 1 ? fiscal : 1997;
}

const LookupTable& AccountLookups() {
  static const LookupTable accounts =
      ChosenByNumber("GLAccnt", "GLAccountID", "GLAccount", "AccountName", "frmGLAccounts", "GL Account");
  return accounts;
}

const FieldList& AccountFields() {
  static const FieldList fields{
      "GLAccnt",
      {Labelled("GLAccount", "Account no."), Labelled("AccountName", "Name"), Labelled("AccountType", "Account Type"),
       Calculated("AccountTypeName", "Type", 13, [](platform::TDataSet& account, platform::TField& name) {
         // An empty type shows as empty text and is tested first, so it is not read as a number.
         const platform::TField& type = account.FieldByName("AccountType");
         name.SetAsString(type.IsNull() ? "" : AccountTypeName(type.AsInteger()));
       })}};
  return fields;
}

namespace {

// A ledger row's source and kind as lists show them: "SourceType" ("GL JV", "AP Inv").
FieldFormat SourceTypeField() {
  // The space is added whatever the two fields hold, so a row with an empty TransType shows its
  // source followed by a blank.
  return Calculated("SourceType", "Source", 6, [](platform::TDataSet& row, platform::TField& text) {
    text.SetAsString(row.FieldByName("Source").AsString() + " " + row.FieldByName("TransType").AsString());
  });
}

}  // namespace

// Both columns are found through the row's GLAccountID, so the row stores only the key and a
// renamed account shows its new name.
std::vector<FieldFormat> AccountLookUpFields(std::string number_label) {
  return {LookUp("GLAccount", std::move(number_label), 10, "GLAccnt", "GLAccountID"),
          LookUp("AccountName", "Name", 50, "GLAccnt", "GLAccountID")};
}

// Returned by value because the table name varies; a caller that needs one lasting list keeps it
// in a static, as VoucherLineFields does.
FieldList AccountLineFields(std::string table) {
  return FieldList{std::move(table), Joined({{MoneyField("GLAmount", "Amount"), Labelled("GLAccountID", "GL Account")},
                                             AccountLookUpFields("GL Account")})};
}

FieldFormat BankCurrencyField() {
  return Showing(LookUp("CurrencyIDofBank", "Bank Currency", 0, "Bank", "BankID"), "CurrencyID", platform::ftInteger);
}

const FieldList& VoucherFields() {
  static const FieldList fields{"JV",
                                Joined({{Labelled("JVNumber", "JV no."), TypedDate("TransDate", "Transaction Date"),
                                         Labelled("TransDescription", "Description"), MoneyField("JVAmount", "Amount")},
                                        PostedPeriodFields(),
                                        {SourceTypeField()}})};
  return fields;
}

const FieldList& VoucherLineFields() {
  static const FieldList fields = AccountLineFields("JVDet");
  return fields;
}

const FieldList& HistoryFields() {
  static const FieldList fields{
      "GLHist", Joined({{Labelled("GLPeriod", "Period"), Labelled("GLYear", "Year"), Labelled("JVNumber", "JV no."),
                         TypedDate("TransDate", "Date"), MoneyField("Amount", "Amount"),
                         Labelled("TransDescription", "Description")},
                        AccountLookUpFields("Account no."),
                        {PeriodTextField(), SourceTypeField()}})};
  return fields;
}

const FieldList& CurrencyFields() {
  static const FieldList fields{"Currency",
                                {Labelled("CurrencyName", "Name"), Labelled("ExchangeRate", "Exchange Rate")}};
  return fields;
}

const FieldList& TaxFields() {
  FieldFormat code = Labelled("TaxCode", "Code");
  // One letter, typed in upper case.
  code.edit_mask = ">L;0;_";
  static const FieldList fields{
      "Tax", {Labelled("TaxName", "Name"), Labelled("Rate", "Rate"), code, Labelled("TaxDescription", "Description")}};
  return fields;
}

const FieldList& BankFields() {
  static const FieldList fields{
      "Bank",
      {Labelled("BankName", "Name"), Labelled("CurrencyID", "Currency"), Labelled("BankGLAccountID", "Bank GL Account"),
       LookUp("CurrencyName", "Currency", 20, "Currency", "CurrencyID")}};
  return fields;
}

const FieldList& BudgetFields() {
  // The lambda runs once, when the static is initialised, so the twelve period columns are
  // appended a single time however often the list is asked for.
  static const FieldList fields = [] {
    FieldFormat year = TwoDigitYear("GLYear", "Year");
    year.year_name = "Year";
    year.empty_year_clears = true;
    FieldList list{"GLBudget", {Labelled("GLAccountID", "Account"), year, MoneyField("OpeningBal", "Opening Bal")}};
    for (int32_t period = 1; period <= 12; ++period) {
      // Period 3 becomes the field "Amount3" labelled "Period 3"; the name comes from the same
      // function that posting uses for its totals.
      list.fields.push_back(MoneyField(PeriodAmountField(period), "Period " + std::to_string(period)));
    }
    return list;
  }();
  return fields;
}

}  // namespace kestal

#include "app/ledger/currencies_taxes/delete_references.h"

namespace kestal {

const std::vector<RecordReference>& CurrencyReferences() {
  static const std::vector<RecordReference> references = {
      {"Bank", {"CurrencyID"}, "Bank(s) exist for this currency"},
      {"Vendor", {"CurrencyID"}, "Vendor(s) exist for this currency"},
      {"Customer", {"CurrencyID"}, "Customer(s) exist for this currency"},
      {"Company", {"DefaultCurrencyID"}, "The company uses this currency as its default"},
      {"APInv", {"CurrencyID"}, "Payables invoice(s) exist for this currency"},
      {"ARInv", {"CurrencyID"}, "Receivables invoice(s) exist for this currency"},
  };
  return references;
}

const std::vector<RecordReference>& TaxReferences() {
  static const std::vector<RecordReference> references = {
      {"Customer", {"Tax1ID", "Tax2ID"}, "Customer(s) exist for this tax"},
      {"ARInv", {"Tax1ID", "Tax2ID"}, "Invoice(s) exist for this tax"},
      {"SOrder", {"Tax1ID", "Tax2ID"}, "Sales order(s) exist for this tax"},
  };
  return references;
}

void CheckCurrencyDelete(cairn::TCairnDatabase& database, int32_t currency_id, const std::string& name) {
  CheckReferences(database, CurrencyReferences(), platform::Variant(currency_id), name);
}

void CheckTaxDelete(cairn::TCairnDatabase& database, int32_t tax_id, const std::string& name) {
  CheckReferences(database, TaxReferences(), platform::Variant(tax_id), name, "tax");
}

}  // namespace kestal

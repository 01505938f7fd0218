#include "app/ledger/currencies_taxes/delete_references.h"

#include <stdexcept>

#include "app/ledger/ledger_tables.h"

namespace kestal {

const std::vector<DeleteReference>& CurrencyReferences() {
  static const std::vector<DeleteReference> references = {
      {"Bank", {"CurrencyID"}, "Bank(s) exist for this currency"},
      {"Vendor", {"CurrencyID"}, "Vendor(s) exist for this currency"},
      {"Customer", {"CurrencyID"}, "Customer(s) exist for this currency"},
      {"Company", {"DefaultCurrencyID"}, "The company uses this currency as its default"},
      {"APInv", {"CurrencyID"}, "Payables invoice(s) exist for this currency"},
      {"ARInv", {"CurrencyID"}, "Receivables invoice(s) exist for this currency"},
  };
  return references;
}

const std::vector<DeleteReference>& TaxReferences() {
  static const std::vector<DeleteReference> references = {
      {"Customer", {"Tax1ID", "Tax2ID"}, "Customer(s) exist for this tax"},
      {"ARInv", {"Tax1ID", "Tax2ID"}, "Invoice(s) exist for this tax"},
      {"SOrder", {"Tax1ID", "Tax2ID"}, "Sales order(s) exist for this tax"},
  };
  return references;
}

std::string FirstReference(cairn::TCairnDatabase& database, const std::vector<DeleteReference>& references,
                           int32_t id) {
  for (const DeleteReference& reference : references) {
    auto table = OpenCompanyTable(database, reference.table);
    for (const std::string& field : reference.fields) {
      if (table->Locate(field, platform::Variant(id), {})) return reference.reason;
    }
  }
  return {};
}

void CheckCurrencyDelete(cairn::TCairnDatabase& database, int32_t currency_id, const std::string& name) {
  const std::string reason = FirstReference(database, CurrencyReferences(), currency_id);
  if (!reason.empty()) throw std::runtime_error("Unable to delete '" + name + "'...\r" + reason);
}

void CheckTaxDelete(cairn::TCairnDatabase& database, int32_t tax_id, const std::string& name) {
  const std::string reason = FirstReference(database, TaxReferences(), tax_id);
  if (!reason.empty()) throw std::runtime_error("Unable to delete tax '" + name + "'...\r" + reason);
}

}  // namespace kestal

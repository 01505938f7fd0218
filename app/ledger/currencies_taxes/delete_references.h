// The rows that still name a currency or a tax, and the refusal of its delete while any does.
//
// A currency is named by banks, vendors and customers, by the company record as its default and
// by payables and receivables invoices; a tax by customers, receivables invoices and sales
// orders (each naming two). Deleting either while a row names it would leave that row pointing
// at nothing, so the delete is refused with the first reference found. Every check reads its
// table afresh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/components/cairn_database.h"

namespace kestal {

// One table whose rows name the record, the fields that do, and the refusal's second line.
struct DeleteReference {
  std::string table;
  std::vector<std::string> fields;
  std::string reason;
};

// In the order they are checked.
const std::vector<DeleteReference>& CurrencyReferences();
const std::vector<DeleteReference>& TaxReferences();

// The reason of the first reference naming `id`, or empty when nothing names it.
std::string FirstReference(cairn::TCairnDatabase& database, const std::vector<DeleteReference>& references, int32_t id);

// Raise "Unable to delete '<name>'...\r<reason>" / "Unable to delete tax '<name>'...\r<reason>".
void CheckCurrencyDelete(cairn::TCairnDatabase& database, int32_t currency_id, const std::string& name);
void CheckTaxDelete(cairn::TCairnDatabase& database, int32_t tax_id, const std::string& name);

}  // namespace kestal

// The rows that still name a currency or a tax, and the refusal of its delete while any does.
//
// A currency is named by banks, vendors and customers, by the company record as its default and
// by payables and receivables invoices; a tax by customers, receivables invoices and sales
// orders (each naming two). Deleting either while a row names it would leave that row pointing
// at nothing, so the delete is refused with the first reference found (the kit's record
// references, which read every table afresh).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/kit/core/record_references.h"
#include "engine/components/cairn_database.h"

namespace kestal {

// In the order they are checked.
const std::vector<RecordReference>& CurrencyReferences();
const std::vector<RecordReference>& TaxReferences();

// Raise "Unable to delete '<name>'...\r<reason>" / "Unable to delete tax '<name>'...\r<reason>".
void CheckCurrencyDelete(cairn::TCairnDatabase& database, int32_t currency_id, const std::string& name);
void CheckTaxDelete(cairn::TCairnDatabase& database, int32_t tax_id, const std::string& name);

}  // namespace kestal

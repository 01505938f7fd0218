// A sales order's taxes as its row stores them: the three taxable-amount buckets, the two taxes it
// charges and its amount.
//
// The order counts them from its stored lines with receivables' one sale count
// (app/receivables/invoice_taxes.h), after every line saved or deleted, every customer change and
// when the window opens the order, handing in the buckets the order holds so that a code still in
// use keeps its bucket. Counted afresh each time, the stored amount always agrees with the lines.
// An order without lines has no amount and no buckets.
#pragma once

#include <optional>
#include <vector>

#include "app/receivables/invoice_taxes.h"
#include "platform/dataset/dataset.h"

namespace kestal {

// The count of an order's lines, its buckets kept in the places `order` stores; none without lines
// (TooManyTaxes naming the order; MoneyOverflow).
std::optional<SaleTotals> CountOrderSale(const std::vector<TaxedLine>& lines, const platform::TDataSet& order);
// A stored `SOrdDet` row as the count reads it.
TaxedLine TaxedLineOf(const platform::TDataSet& line);

// The buckets stored in an `SOrder` row (a null code reads as a free bucket).
TaxableBuckets BucketsOf(const platform::TDataSet& order);
// The order's charged tax 1 or 2 (`Tax1Code`, `Tax1Rate`, ...).
ChargedTax ChargedTaxOf(const platform::TDataSet& order, int tax);
// Writes `count`'s buckets and amount into the order row being edited, a free bucket's code null;
// nulls for an order without lines.
void StoreTaxCount(platform::TDataSet& order, const std::optional<SaleTotals>& count);

}  // namespace kestal

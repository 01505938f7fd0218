// The taxes of a sales order: its three taxable-amount buckets, its two taxes and its amount,
// counted from its lines.
//
// A bucket holds, for one tax code, the sum of the extended amounts of every line whose tax codes
// (their first three letters) contain it: a line coded "GP" counts in the G bucket and in the P
// bucket. An order holds at most three codes at a time. A code whose lines add up to exactly 0
// holds no bucket; a code still in use keeps the bucket it had, and a code new to the order takes
// the lowest free bucket, in the order the lines bring them. A fourth code is refused
// (TooManyOrderTaxes), and then nothing is counted: the caller stores nothing of the line that brought
// it.
//
// Each tax is its rate in percent of the first bucket holding the tax's code, rounded half away
// from zero to cents; 0 when no bucket holds it or the order charges no such tax. The order's
// amount is its lines plus the two taxes; an order without lines has no amount and no buckets.
//
// Counted afresh from the stored lines after every change, never kept step by step, the stored
// amount always agrees with the lines. The three-bucket rule is the one receivables' invoices and
// shipment invoices follow too: CountOrderTaxes is the one call orders make of it.
#pragma once

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/locale/number_text.h"

namespace kestal {

inline constexpr char kTooManyOrderTaxes[] =
    "Too many taxes...\rMore than 3 tax codes were encountered while processing the items on this order. \rPlease "
    "check the items to ensure the tax codes are correct";

class TooManyOrderTaxes : public std::runtime_error {
 public:
  TooManyOrderTaxes() : std::runtime_error(kTooManyOrderTaxes) {}
};

struct OrderTaxLine {
  platform::Currency amount = 0;  // the extended amount (0 while it has none)
  std::string codes;              // its tax codes; only the first three count
};

struct OrderBucket {
  std::string code;  // empty: the bucket is free
  platform::Currency amount = 0;
};
using OrderBuckets = std::array<OrderBucket, 3>;

// A tax the order charges: its one-letter code and rate in percent (an empty code: none).
struct OrderChargedTax {
  std::string code;
  double rate = 0;
};

struct OrderTaxCount {
  bool has_lines = false;
  OrderBuckets buckets;
  platform::Currency lines = 0;  // the sum of the lines' extended amounts
  platform::Currency tax1 = 0;
  platform::Currency tax2 = 0;
  // Lines + tax 1 + tax 2; none without lines.
  std::optional<platform::Currency> Amount() const;
};

// The count of `lines` (see the file comment); `previous` are the buckets the order held before,
// whose codes keep their places. TooManyOrderTaxes for a fourth code; MoneyOverflow for a sum that
// does not fit.
OrderTaxCount CountOrderTaxes(const std::vector<OrderTaxLine>& lines, const OrderBuckets& previous,
                              const OrderChargedTax& tax1, const OrderChargedTax& tax2);

// The tax at `rate` percent of `amount`, to cents.
platform::Currency TaxOf(double rate, platform::Currency amount);

// ---- The order's fields.
// The buckets stored in an `SOrder` row (a null code reads as a free bucket).
OrderBuckets BucketsOf(const platform::TDataSet& order);
// The order's two charged taxes (`Tax1Code`, `Tax1Rate`, ...).
OrderChargedTax ChargedTaxOf(const platform::TDataSet& order, int tax);
// Writes the count's buckets and amount into the order row being edited: nulls without lines, a
// free bucket's code null.
void StoreTaxCount(platform::TDataSet& order, const OrderTaxCount& count);

}  // namespace kestal

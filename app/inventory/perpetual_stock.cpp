/*
 * Works back from the stock on hand now by undoing movements, judging each one alone, so the
 * history may come in any order. Both functions filter by warehouse and compare dates through the
 * same two helpers and keep nothing between calls. The quantity passed in must cover the same
 * warehouse or warehouses as the filter.
 */
#include "app/inventory/perpetual_stock.h"

#include "app/inventory/inventory_codes.h"

namespace kestal {

namespace {

// Puts year and period in one sortable number: 12/2025 gives 202512, below 202601 for 1/2026.
// Periods must stay under 100.
int32_t Ordinal(int32_t year, int32_t period) { return year * 100 + period; }

bool Counts(const Movement& movement, int32_t warehouse_id) {
  return warehouse_id <= 0 || movement.warehouse_id == warehouse_id;
}

}  // namespace

double StockChange(int trans_type, double quantity) {
  const bool issue =
      trans_type == static_cast<int>(HistoryType::kSale) || trans_type == static_cast<int>(HistoryType::kUsage);
  return issue ? -quantity : quantity;
}

double OpeningStock(double on_hand, const std::vector<Movement>& movements, StockPeriod period, int32_t warehouse_id) {
  const int32_t from = Ordinal(period.year, period.period);
  double balance = on_hand;
  for (const Movement& movement : movements) {
    if (Counts(movement, warehouse_id) && Ordinal(movement.gl_year, movement.gl_period) >= from) {
      balance -= StockChange(movement.trans_type, movement.quantity);
    }
  }
  return balance;
}

PeriodSummary SummarizePeriod(double on_hand, const std::vector<Movement>& movements, StockPeriod period,
                              int32_t warehouse_id) {
  const int32_t asked = Ordinal(period.year, period.period);
  PeriodSummary summary;
  summary.closing = on_hand;
  for (const Movement& movement : movements) {
    if (!Counts(movement, warehouse_id)) continue;
    const int32_t when = Ordinal(movement.gl_year, movement.gl_period);
    if (when > asked) {
      summary.closing -= StockChange(movement.trans_type, movement.quantity);
    } else if (when == asked) {
      // Unknown types fall to receipts because StockChange adds them too; a different split here
      // would make the opening differ from OpeningStock.
      switch (static_cast<HistoryType>(movement.trans_type)) {
        case HistoryType::kAdjust:
          summary.adjustments += movement.quantity;
          break;
        case HistoryType::kUsage:
          summary.adjustments -= movement.quantity;
          break;
        case HistoryType::kSale:
          summary.sales += movement.quantity;
          break;
        default:
          summary.receipts += movement.quantity;
          break;
      }
    }
  }
  // Solved from the closing: 10 at the end after a sale of 2 gives 10 - 0 - 0 + 2 = 12.
  summary.opening = summary.closing - summary.receipts - summary.adjustments + summary.sales;
  return summary;
}

}  // namespace kestal

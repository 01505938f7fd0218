// The stock of an item at the start and end of a past ledger period, worked back from the stock on
// hand now through the history of its movements (only the present quantity is stored).
//
// One sign rule for every reader: a movement of type 1 (adjust), 3 (PO receipt) or 4 (mfg
// receipt), or of a type no window writes, added its quantity to stock; a sale (2) or a usage (5)
// took it away. So the stock at the start of a period is the stock now less every change from that
// period on, and at its end the stock now less every change of later periods. Movements of
// periods before the one asked about change neither.
//
// A summary of a period counts its movements in three columns, so that opening + receipts +
// adjustments - sales = closing: receipts are types 3 and 4 (and any other receipt-like type),
// adjustments type 1 with its sign and a usage (5) as a negative adjustment, sales type 2.
#pragma once

#include <cstdint>
#include <vector>

namespace kestal {

struct Movement {
  int32_t warehouse_id = 0;
  int32_t gl_year = 0;
  int32_t gl_period = 0;
  int trans_type = 0;
  double quantity = 0;
};

struct StockPeriod {
  int32_t year = 0;
  int32_t period = 0;
};

// What the movement did to stock on hand.
double StockChange(int trans_type, double quantity);

// The item's stock at the start of `period`: `on_hand` (now) less the change of every movement of
// the period or later; of one warehouse when `warehouse_id` is above 0.
double OpeningStock(double on_hand, const std::vector<Movement>& movements, StockPeriod period,
                    int32_t warehouse_id = 0);

struct PeriodSummary {
  double opening = 0;
  double receipts = 0;
  double adjustments = 0;
  double sales = 0;
  double closing = 0;
};
PeriodSummary SummarizePeriod(double on_hand, const std::vector<Movement>& movements, StockPeriod period,
                              int32_t warehouse_id = 0);

}  // namespace kestal

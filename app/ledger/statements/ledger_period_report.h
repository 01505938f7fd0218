// A ledger report of one period of one year (the general ledger, the trial balance, a statement):
// its definition made from options whose period and year the GL reports window, and the tests,
// set through the same two calls.
#pragma once

#include <cstdint>

#include "app/kit/reports/defined_report.h"
#include "app/ledger/period_amounts.h"

namespace kestal {

template <typename Options>
class LedgerPeriodReport : public ReportWithOptions<Options> {
 public:
  using ReportWithOptions<Options>::ReportWithOptions;

  // Refuses a period that is not 1 to 12 (CheckLedgerPeriod).
  void SetGLPeriod(int32_t period) {
    CheckLedgerPeriod(period);
    this->options_.period = period;
  }
  void SetGLYear(int32_t year) { this->options_.year = year; }
};

}  // namespace kestal

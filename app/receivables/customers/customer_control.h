// The customer control row `CustCtl`: the next visible number and the next key of customers.
//
// Every draw opens the table exclusively (app/kit/core/control_record.h), so two copies of the
// program never draw the same number; an empty table reads as zeros and the first draw makes its
// row. The number ("1001" on) starts again at 1001 when the stored one lies outside
// 1001..10,000,000; the key starts at 10000 when never drawn, and never restarts otherwise. Each
// counter keeps the number drawn + 1; a number drawn for a customer that is then cancelled is
// used up.
//
// A new customer tries the draw kCustomerControlAttempts times, with a short pause between tries,
// while another copy holds the table; when none succeeds it fails with "Unable to open Customer
// Control table exclusively." and no customer is started, so none is ever saved without its key.
#pragma once

#include <cstdint>
#include <string>

#include "app/kit/core/control_record.h"
#include "engine/components/cairn_database.h"

namespace kestal {

inline constexpr char kCustomerControlTable[] = "CustCtl";
inline constexpr char kCustomerControlBusy[] = "Unable to open Customer Control table exclusively.";
inline constexpr int kCustomerControlAttempts = 150;

struct CustomerNumbers {
  std::string customer_no;  // `CustomerNo`
  int32_t customer_id = 0;  // `CustomerID`
};

// Draws from a control row already open (the caller posts it).
CustomerNumbers DrawCustomerNumbers(ControlRecord& customer_control);
// A new customer's numbers, the table opened for them; ControlTableBusy(kCustomerControlBusy)
// after the last attempt.
CustomerNumbers NewCustomerNumbers(cairn::TCairnDatabase& database,
                                   DrawAttempts attempts = {.attempts = kCustomerControlAttempts});

}  // namespace kestal

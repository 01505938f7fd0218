/*
 * Binds the customer counters' field names to the shared control-record code: one function draws
 * from an open row, the other passes it to DrawFromControl with the table, message and attempts.
 */
#include "app/receivables/customers/customer_control.h"

#include <string>

namespace kestal {
CustomerNumbers DrawCustomerNumbers(ControlRecord& customer_control) {
  const MasterNumbers drawn = DrawMasterNumbers(customer_control, "NextCustomerNo", "NextCustomerID");
  return CustomerNumbers{.customer_no = drawn.number, .customer_id = drawn.key};
}

CustomerNumbers NewCustomerNumbers(cairn::TCairnDatabase& database, DrawAttempts attempts) {
  return DrawFromControl(database, kCustomerControlTable, kCustomerControlBusy, DrawCustomerNumbers, attempts);
}

}  // namespace kestal

#include "app/receivables/customers/customer_control.h"

#include <string>

namespace kestal {
namespace {

constexpr NumberFamily kVisibleCustomerNumbers{1001, 10'000'000};

}  // namespace

CustomerNumbers DrawCustomerNumbers(ControlRecord& customer_control) {
  CustomerNumbers numbers;
  numbers.customer_no = std::to_string(customer_control.Next("NextCustomerNo", kVisibleCustomerNumbers));
  numbers.customer_id = customer_control.NextStartingAt("NextCustomerID", 10000);
  return numbers;
}

CustomerNumbers NewCustomerNumbers(cairn::TCairnDatabase& database, DrawAttempts attempts) {
  return DrawFromControl(database, kCustomerControlTable, kCustomerControlBusy, DrawCustomerNumbers, attempts);
}

}  // namespace kestal

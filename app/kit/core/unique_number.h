// A number a record shows that no other record of its table holds, within its scope where it has
// one: a vendor's number among all vendors, a vendor's invoice number among that vendor's
// invoices. The tables keep only their keys unique, so a window checks the number before it
// saves the record, reading the table afresh over an index of the scope and the number.
#pragma once

#include <string>

#include "engine/components/cairn_database.h"
#include "platform/dataset/dataset.h"

namespace kestal {

struct UniqueNumber {
  std::string table;             // "APInv"
  std::string index;             // the scope's field, then the number: "VendorIDInvoiceNo"
  std::string number_field;      // "InvoiceNo"
  std::string key_field;         // the record's own key: "APInvoiceID"
  std::string scope_field = {};  // "VendorID"; empty: the whole table
};

// Whether a record other than `record` (told apart by its key) holds `record`'s number in its scope.
bool NumberHeldElsewhere(cairn::TCairnDatabase& database, const UniqueNumber& number, const platform::TDataSet& record);

}  // namespace kestal

// The sample company's tables in writer order.
#include "app/sample/sample_rows.h"

#include <algorithm>
#include <cctype>

namespace kestal {

const SampleValue* FindValue(const SampleRow& row, std::string_view field) {
  for (const FieldValue& value : row) {
    if (value.field == field) return &value.value;
  }
  return nullptr;
}

std::vector<SampleTable> SampleTableSet::InWriterOrder() const {
  std::vector<SampleTable> tables;
  for (const auto& [name, rows] : tables_) tables.push_back({name, rows});
  auto folded = [](const std::string& name) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
  };
  std::sort(tables.begin(), tables.end(),
            [&](const SampleTable& a, const SampleTable& b) { return folded(a.name) < folded(b.name); });
  return tables;
}

std::vector<SampleTable> SampleCompanyTables(const SampleDates& dates) {
  SampleTableSet tables;
  AddLedgerSetup(dates, tables);
  AddVouchers(dates, tables);
  AddPayables(dates, tables);
  AddReceivables(dates, tables);
  AddInventory(dates, tables);
  AddSalesOrders(dates, tables);
  AddCompany(dates, tables);
  return tables.InWriterOrder();
}

}  // namespace kestal

// The sample company's tables in writer order.
#include "app/sample/sample_rows.h"

#include <algorithm>
#include <cctype>

namespace kestal {

// Builds the sample company's tables and holds the helpers that fill and read a row.
// SampleCompanyTables passes one SampleTableSet through the area functions, then returns sorted
// copies of its tables. Lookup in a row takes the first match: a field held as Empty still gives a
// pointer, a field the row does not name gives nullptr, and the pointer holds only while the row
// is unchanged.
const SampleValue* FindValue(const SampleRow& row, std::string_view field) {
  for (const FieldValue& value : row) {
    if (value.field == field) return &value.value;
  }
  return nullptr;
}

// A caller with a const char* must pass "" for no text, since a string_view cannot be built from a
// null pointer.
SampleValue TextOrEmpty(std::string_view text) {
  return text.empty() ? SampleValue(kEmpty) : SampleValue(std::string(text));
}

void AddAddressFields(const SampleAddress& address, const std::string& name_field, const std::string& prefix,
                      SampleRow& row) {
  row.insert(row.end(), {{name_field, TextOrEmpty(address.name)},
                         {prefix + "AddressLine1", TextOrEmpty(address.street)},
                         {prefix + "AddressLine2", kEmpty},
                         {prefix + "City", TextOrEmpty(address.city)},
                         {prefix + "StateProv", TextOrEmpty(address.state)},
                         {prefix + "ZipCode", TextOrEmpty(address.zip)},
                         {prefix + "Country", TextOrEmpty(address.country)}});
}

void AddPartyFields(const SampleParty& party, const std::string& name_field, SampleRow& row) {
  // The empty prefix gives plain names such as City, where a prefix "X" would give XCity.
  AddAddressFields(party.address, name_field, "", row);
  row.insert(row.end(), {{"Contact", TextOrEmpty(party.contact)},
                         {"Phone", TextOrEmpty(party.phone)},
                         {"Fax", TextOrEmpty(party.fax)},
                         {"EMail", TextOrEmpty(party.email)},
                         {"WebPage", TextOrEmpty(party.web)}});
}

std::vector<SampleTable> SampleTableSet::InWriterOrder() const {
  std::vector<SampleTable> tables;
  for (const auto& [name, rows] : tables_) tables.push_back({name, rows});
  // The map sorts by byte, which puts AB before Aa; with case folded, Aa comes first.
  auto folded = [](const std::string& name) {
    std::string lower = name;
    // tolower is undefined for negative values, which a plain char can hold, hence the step
    // through unsigned char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
  };
  std::sort(tables.begin(), tables.end(),
            [&](const SampleTable& a, const SampleTable& b) { return folded(a.name) < folded(b.name); });
  return tables;
}

std::vector<SampleTable> SampleCompanyTables(const SampleDates& dates) {
  SampleTableSet tables;
  // The order of these calls cannot change the order of the tables, only that of rows which two
  // areas add to one table.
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

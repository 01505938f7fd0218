// The 924 rows of the sample company, table by table, in the order the writers append them.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/sample/sample_dates.h"
#include "app/sample/sample_value.h"

namespace kestal {

// The tables of the sample company (the 46 written ones), in writer order: the table names in
// alphabetical order with letter case ignored. Every row names its fields.
std::vector<SampleTable> SampleCompanyTables(const SampleDates& dates);

// The tables as the area writers fill them.
class SampleTableSet {
 public:
  std::vector<SampleRow>& Rows(const std::string& table) { return tables_[table]; }
  // The tables in writer order.
  std::vector<SampleTable> InWriterOrder() const;

 private:
  std::map<std::string, std::vector<SampleRow>> tables_;
};

// The areas of the sample company; each adds its tables' rows.
void AddLedgerSetup(const SampleDates& dates, SampleTableSet& tables);
void AddVouchers(const SampleDates& dates, SampleTableSet& tables);
void AddPayables(const SampleDates& dates, SampleTableSet& tables);
void AddReceivables(const SampleDates& dates, SampleTableSet& tables);
void AddInventory(const SampleDates& dates, SampleTableSet& tables);
void AddSalesOrders(const SampleDates& dates, SampleTableSet& tables);
void AddCompany(const SampleDates& dates, SampleTableSet& tables);

// The tax fields and the three taxable buckets of a customer document (an invoice, an order).
struct SaleLine;
enum class SampleTaxes;
void AddCustomerDocumentTaxes(SampleTaxes taxes, const std::vector<SaleLine>& lines, SampleRow& row);

// The text, or an empty field when the text is empty.
SampleValue TextOrEmpty(std::string_view text);

// A name and an address as the sample lists them (a vendor's, a customer's, a ship-to); an empty
// text is an empty field.
struct SampleAddress {
  const char* name;
  const char* street;
  const char* city;
  const char* state;
  const char* zip;
  const char* country;
};

// A vendor or a customer: its name and address, and the ways to reach it.
struct SampleParty {
  SampleAddress address;
  const char* contact;
  const char* phone;
  const char* fax;
  const char* email;
  const char* web;
};

// Appends the address's fields: the name as `name_field`, then `prefix` + AddressLine1,
// AddressLine2 (the sample has no second lines), City, StateProv, ZipCode and Country.
void AddAddressFields(const SampleAddress& address, const std::string& name_field, const std::string& prefix,
                      SampleRow& row);

// Appends the party's fields as vendors and customers name them: its address (the name as
// `name_field`), then Contact, Phone, Fax, EMail and WebPage.
void AddPartyFields(const SampleParty& party, const std::string& name_field, SampleRow& row);

// The made-up address of the company, which warehouse 1 shares.
inline constexpr const char* kCompanyAddress[3] = {"1400 Harbour Road", "Millbrook, ON  K0L 2H0", "Canada"};

}  // namespace kestal

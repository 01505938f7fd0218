#include "app/kit/core/shared_tables.h"

#include <utility>

namespace kestal {
namespace {

// A party's number, name, phone and e-mail, looked up by its key.
std::vector<FieldFormat> ContactFields(const std::string& table, const std::string& key, std::string number_label,
                                       std::string name_label, int phone_size) {
  return {LookUp(table + "No", std::move(number_label), 10, table, key),
          LookUp(table + "Name", std::move(name_label), 40, table, key),
          LookUp("Phone", "Phone", phone_size, table, key), LookUp("EMail", "E-Mail", 40, table, key)};
}

}  // namespace

const LookupTable& VendorLookups() {
  static const LookupTable vendors{.table = "Vendor",
                                   .key_field = "VendorID",
                                   .number_field = "VendorNo",
                                   .list_fields = "VendorName;VendorNo",
                                   .name_index = "VendorName1",
                                   .list_form = "frmVendors",
                                   .what = "Vendor",
                                   .number_what = "Vendor no."};
  return vendors;
}

const LookupTable& CustomerLookups() {
  static const LookupTable customers{.table = "Customer",
                                     .key_field = "CustomerID",
                                     .number_field = "CustomerNo",
                                     .list_fields = "CustomerName;CustomerNo",
                                     .name_index = "CustomerName1",
                                     .list_form = "frmCustomers",
                                     .what = "Customer",
                                     .number_what = "Customer no."};
  return customers;
}

const LookupTable& CurrencyLookups() {
  static const LookupTable currencies =
      ChosenByName("Currency", "CurrencyID", "CurrencyName", "frmCurrencies", "Currency");
  return currencies;
}

const LookupTable& TaxLookups() {
  static const LookupTable taxes = ChosenByName("Tax", "TaxID", "TaxName", "frmTaxes", "Tax");
  return taxes;
}

const LookupTable& CarrierLookups() {
  static const LookupTable carriers = ChosenByName("Carrier", "CarrierID", "CarrierName", "frmCarriers", "Carrier");
  return carriers;
}

std::vector<FieldFormat> VendorContactFields(std::string name_label) {
  return ContactFields("Vendor", "VendorID", "Vendor no.", std::move(name_label), 20);
}

std::vector<FieldFormat> CustomerContactFields(int phone_size) {
  return ContactFields("Customer", "CustomerID", "Customer no.", "Name", phone_size);
}

}  // namespace kestal

/*
 * Builds the descriptions by which windows look up the master tables that modules share. Vendors
 * and customers follow one naming pattern and so come from the same helpers, while the other
 * tables are chosen by name alone. Each description is built on the first call and the same
 * constant object is returned from then on, whereas the contact fields are built anew for each
 * call.
 */
#include "app/kit/core/shared_tables.h"

#include <utility>

namespace kestal {
namespace {

// A party's number, name, phone and e-mail, looked up by its key.
std::vector<FieldFormat> ContactFields(const std::string& table, std::string number_label, std::string name_label,
                                       int phone_size) {
  // "Vendor" gives VendorID, VendorNo and VendorName. Phone and EMail carry no prefix, so a table
  // passed here must have fields of exactly those names.
  const std::string key = table + "ID";
  return {LookUp(table + "No", std::move(number_label), 10, table, key),
          LookUp(table + "Name", std::move(name_label), 40, table, key),
          LookUp("Phone", "Phone", phone_size, table, key), LookUp("EMail", "E-Mail", 40, table, key)};
}

// A party typed by its "<table>No" ("<table> no. '<text>' not found") or chosen by its
// "<table>Name", keyed by "<table>ID".
LookupTable PartyLookups(const std::string& table, std::string list_form) {
  LookupTable lookups = ChosenByNumber(table, table + "ID", table + "No", table + "Name", std::move(list_form), table);
  lookups.number_what = table + " no.";
  return lookups;
}

}  // namespace

const LookupTable& VendorLookups() {
  static const LookupTable vendors = PartyLookups("Vendor", "frmVendors");
  return vendors;
}

const LookupTable& CustomerLookups() {
  static const LookupTable customers = PartyLookups("Customer", "frmCustomers");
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

// The label varies here and the phone size is fixed at 20; for customers it is the other way
// round.
std::vector<FieldFormat> VendorContactFields(std::string name_label) {
  return ContactFields("Vendor", "Vendor no.", std::move(name_label), 20);
}

std::vector<FieldFormat> CustomerContactFields(int phone_size) {
  return ContactFields("Customer", "Customer no.", "Name", phone_size);
}

}  // namespace kestal

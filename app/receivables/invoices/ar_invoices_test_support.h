// Shared pieces of the AR invoice windows' tests: a scratch company (fiscal year 2026, default
// period 3/2026) with two currencies (1 at rate 1, 2 at 1.5), taxes G 5 % and P 8 %, two
// warehouses, customers 1 (G and P), 2 (in currency 2, G), 3 (exempt from G) and 4 (suspended),
// items 1 to 5 with the codes "G", "GP", "X", "Q" and none, and the invoice windows, the item
// picker and the list registered.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/inventory/item_picker/item_search.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "app/receivables/invoices/ar_invoice_window.h"
#include "app/receivables/invoices/ar_invoice_windows.h"
#include "platform/dataset/variant.h"

namespace kestal::ar_invoices_testing {

using kit_testing::ShowActive;
using platform::Variant;

// Counts in ten-thousandths. The half added away from zero makes the truncating cast round to the
// nearest unit: a product of 2899.9999 still gives 2900, and Money(-1.5) goes from -15000.5 to
// -15000.
constexpr platform::Currency Money(double amount) {
  return static_cast<platform::Currency>(amount * 10000 + (amount < 0 ? -0.5 : 0.5));
}

// Fixture whose constructor fills the scratch company before a test body runs, so a test starts
// from New(customer), adds lines with AddLine and reads the total through Amount. Its rows refer
// to one another by fixed ids (customers to currencies and taxes), so a changed id has to be
// changed in the rows that name it too.
class ARInvoicesTest : public kit_testing::WindowTest {
 protected:
  ARInvoicesTest() : WindowTest({{"FiscalYear", 2026}, {"DefaultPeriodPP", 3}, {"DefaultPeriodYYYY", 2026}}) {
    RegisterARInvoiceWindows(windows_);
    RegisterItemPicker(windows_);
    // The context keeps only the address of this fixture's registry, and Make reaches the window
    // classes through it.
    context_->windows = &windows_;
    AddRow("Currency", {{"CurrencyID", 1}, {"CurrencyName", "Dollars"}, {"ExchangeRate", 1.0}});
    AddRow("Currency", {{"CurrencyID", 2}, {"CurrencyName", "Euros"}, {"ExchangeRate", 1.5}});
    AddRow("Tax", {{"TaxID", 1},
                   {"TaxName", "GST"},
                   {"Rate", 5.0},
                   {"TaxCode", "G"},
                   {"TaxDescription", "GST"},
                   {"TaxGLAccountID", 1}});
    AddRow("Tax", {{"TaxID", 2},
                   {"TaxName", "PST"},
                   {"Rate", 8.0},
                   {"TaxCode", "P"},
                   {"TaxDescription", "PST"},
                   {"TaxGLAccountID", 1}});
    AddRow("Warehse", {{"WarehouseID", 1}, {"WarehouseName", "South"}});
    AddRow("Warehse", {{"WarehouseID", 2}, {"WarehouseName", "North"}});
    Customer(1, "1001", 1, {{"Tax1ID", 1}, {"Tax2ID", 2}, {"NetDays", 30}});
    Customer(2, "1002", 2, {{"Tax1ID", 1}});
    Customer(3, "1003", 1, {{"Tax1ID", 1}, {"Tax2ID", 2}, {"Tax1ExemptionNo", "EX-1"}});
    Customer(4, "1004", 1, {{"Suspended", true}});
    Item(1, "G", 100);
    Item(2, "GP", 100);
    // Only "G" and "P" are codes of a tax row above, so "X" and "Q" match neither tax.
    Item(3, "X", 10);
    Item(4, "Q", 10);
    Item(5, "", 10);
  }
  // The windows go here because `windows_` is destroyed right after this body, before the base
  // class is, while the context still points to it.
  ~ARInvoicesTest() override { FreeWindows(); }

  // `more` is appended after the common columns and carries what sets one customer apart, such as
  // its taxes, terms or suspension; `currency` should be one of the two ids added above.
  void Customer(int32_t id, const std::string& number, int32_t currency, kit_testing::CompanyValues more) {
    kit_testing::CompanyValues row = {{"CustomerID", id},
                                      {"CustomerNo", number},
                                      {"CustomerName", "Customer " + number},
                                      {"AddressLine1", "1 Main St"},
                                      {"City", "Ottawa"},
                                      {"CurrencyID", currency}};
    row.insert(row.end(), more.begin(), more.end());
    AddRow("Customer", row);
  }
  void Item(int32_t id, const std::string& codes, double price) {
    AddRow("Item", {{"ItemID", id},
                    {"ItemNo", "I" + std::to_string(id)},
                    {"ItemDescription", "Item " + std::to_string(id)},
                    {"SalesGLAccountID", 1},
                    {"TaxCodes", codes},
                    {"UnitPrice", Variant(static_cast<double>(price))}});
  }

  // The cast to a reference throws std::bad_cast if the registry makes another kind of window
  // under this form name.
  ARInvoiceWindow& Make() { return dynamic_cast<ARInvoiceWindow&>(MakeEntryWindow(*context_, kARInvoiceForm)); }
  // The invoice is already being inserted and shown when the customer is set, so the change
  // happens in a live window. Customer 0 leaves the field untouched, for tests of an invoice
  // without a customer.
  ARInvoiceWindow& New(int32_t customer) {
    ARInvoiceWindow& entry = Make();
    entry.Insert();
    ShowActive(entry);
    if (customer != 0) entry.Header().FieldByName("CustomerID").SetAsInteger(customer);
    return entry;
  }
  // Sets the quantity before the item and posts the line at once, so whatever reacts to the item
  // finds the quantity already there.
  static void AddLine(ARInvoiceWindow& entry, double quantity, int32_t item) {
    cairn::TCairnTable& lines = *entry.Lines();
    lines.Append();
    lines.FieldByName("Quantity").SetAsFloat(quantity);
    lines.FieldByName("ItemID").SetAsInteger(item);
    lines.Post();
  }
  // In whole currency units, not the ten-thousandths that Money returns: 1.5 here is Money's
  // 15000.
  static double Amount(ARInvoiceWindow& entry) { return entry.Header().FieldByName("InvoiceAmount").AsFloat(); }

  WindowRegistry windows_;
};

}  // namespace kestal::ar_invoices_testing

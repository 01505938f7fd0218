// The company the vendor windows' tests work in: two currencies, vendors with contacts, the
// vendor windows registered, and stand-ins for the payables invoice and cheque lists the vendor
// list drills down to, each with its outstanding view.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kit/core/command_table.h"
#include "app/kit/core/filter_text.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/lists/list_window.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "app/payables/vendors/vendor_fields.h"
#include "app/payables/vendors/vendors_list.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"

namespace kestal::vendors_testing {

using kit_testing::SaveRefusal;
using kit_testing::ShowActive;
using kit_testing::ShownBy;

// What the invoice and cheque lists offer the vendor list: a filter dialog whose vendor is set by
// the key "VendorID", and the view of the documents still open.
class DocumentListStandIn : public ListWindow {
 public:
  DocumentListStandIn(ApplicationContext& context, std::string_view form, std::string title, std::string_view table,
                      std::string key, ViewMark outstanding)
      : ListWindow(context, form, std::move(title), table) {
    SetColumns({Column("VendorID", 80)});
    SetKeyFields(key);
    SetReadOnly();
    outstanding_item = AddViewMark(std::move(outstanding));
    UseFilterDialog(Title() + " Filter", [](FilterDialog& filter) {
      filter.AddNumberNameBox("Vendor no.:", "VendorID", VendorsByNumber(),
                              [](const std::string& typed) { return "Vendor no. '" + typed + "' not found"; });
    });
  }
  platform::MenuItem* outstanding_item = nullptr;
};
class InvoicesStandIn : public DocumentListStandIn {
 public:
  explicit InvoicesStandIn(ApplicationContext& context)
      : DocumentListStandIn(context, kVendorInvoicesList, "AP Invoices", "APInv", "APInvoiceID",
                            {"&Outstanding", "Ctrl+O", "Outstanding", "(Owing <> 0)"}) {}
};
class ChequesStandIn : public DocumentListStandIn {
 public:
  explicit ChequesStandIn(ApplicationContext& context)
      : DocumentListStandIn(context, kVendorChequesList, "AP Cheques", "APCheq", "ChequeID",
                            {"&Outstanding", "Ctrl+O", "Outstanding", "(Reconciled <> true)"}) {}
};

// Currencies 1 "Canadian Dollar" (the company's default) and 2 "US Dollar"; vendors 10001 "1001"
// Acme Supply (currency 1, phone and mail), 10002 "1002" Brill Tools (currency 2, suspended),
// 10003 "1003" Cobalt Parts (currency 1); Acme's contacts 1 Ann Smith and 2 Zed.
class VendorsTest : public kit_testing::RecordWindowsTest<VendorsList, VendorWindow> {
 protected:
  VendorsTest() : RecordWindowsTest(kVendorsForm, "Vendor", "VendorID", {{"DefaultCurrencyID", 1}}) {
    AddRow("Currency", {{"CurrencyID", 1}, {"CurrencyName", "Canadian Dollar"}, {"ExchangeRate", 1.0}});
    AddRow("Currency", {{"CurrencyID", 2}, {"CurrencyName", "US Dollar"}, {"ExchangeRate", 1.25}});
    AddVendor(10001, "1001", "Acme Supply", 1);
    AddVendor(10002, "1002", "Brill Tools", 2, true);
    AddVendor(10003, "1003", "Cobalt Parts", 1);
    AddRow("VContact", {{"VendorID", 10001},
                        {"ContactID", 1},
                        {"FirstName", "Ann"},
                        {"LastName", "Smith"},
                        {"BusinessPhone", "555-0101"}});
    AddRow("VContact", {{"VendorID", 10001}, {"ContactID", 2}, {"LastName", "Zed"}});
    AddRow("VendCtl", {{"NextVendorNo", 1004}, {"NextVendorID", 10004}});
    RegisterVendorWindows(windows_);
  }

  void AddVendor(int id, const std::string& number, const std::string& name, int currency, bool suspended = false) {
    AddRow("Vendor", {{"VendorID", id},
                      {"VendorNo", number},
                      {"VendorName", name},
                      {"CurrencyID", currency},
                      {"Suspended", suspended},
                      {"Phone", id == 10001 ? "555-0100" : ""},
                      {"EMail", id == 10001 ? "orders@acme.example" : ""}});
  }
  void RegisterDocumentStandIns() {
    windows_.AddList<InvoicesStandIn>(kVendorInvoicesList);
    windows_.AddList<ChequesStandIn>(kVendorChequesList);
  }
};

}  // namespace kestal::vendors_testing

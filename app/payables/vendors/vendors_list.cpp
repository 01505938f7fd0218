/*
 * Sets up the vendor list and its find dialog: the list's constructor hands the base window its
 * columns, drill-downs, filter, find and report as data, and the base puts them to work later.
 * What is decided here is whether a vendor may go: CheckDelete throws when an invoice or a
 * purchase order still names the current vendor, with CurrentName as the vendor's name in the
 * message. RegisterVendorWindows puts the list into the registry, from which it is opened by its
 * form name.
 */
#include "app/payables/vendors/vendors_list.h"

#include <stdexcept>

#include "app/kit/core/field_formats.h"
#include "app/kit/core/filter_text.h"
#include "app/kit/core/record_references.h"
#include "app/kit/core/shared_tables.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/reports/report_design.h"
#include "app/payables/vendors/vendor_fields.h"

namespace kestal {

VendorsList::VendorsList(ApplicationContext& context)
    : MasterList(context, kVendorsForm, "Vendors",
                 {.name = "Vendor", .fields = &VendorFields(), .key_field = "VendorID", .index = "VendorName1"},
                 kVendorForm, {{"&Vendor no.", "VendorNo", ""}, {"&Name", "VendorName1", ""}}) {
  SetColumns({Column("VendorNo", 80, "Vendor no."), Column("VendorName", 240, "Name"), Column("Phone", 110),
              Column("Contact", 160), Column("Balance", 100)});
  // The key of the vendor being deleted picks the rows that go with it in these three tables; a
  // further table of a vendor's own rows needs its line here.
  DeleteLinesWith("VBalance", "VendorID");
  DeleteLinesWith("VContact", "VendorID");
  DeleteLinesWith("VendItem", "VendorID");
  mnuInvoices = AddDrillDown("&Invoices", kVendorInvoicesList, {{"VendorID", "VendorID"}});
  mnuCheques = AddDrillDown("&Cheques", kVendorChequesList, {{"VendorID", "VendorID"}});
  mnuPhoneAndMail = AddPhoneAndMail("VendorName", "Phone", "EMail");
  UseFilterDialog("Vendors Filter", [](FilterDialog& filter) {
    filter.AddLookupList("Currency:", "CurrencyID", CurrencyLookups());
    // All carries an empty condition, so it adds nothing to the filter text; with no currency
    // chosen either, the filter goes off altogether.
    filter.AddRadioGroup("Suspended", {{"Yes", "(Suspended = true)"}, {"No", "(Suspended <> true)"}, {"All", ""}}, 2);
  });
  UseCallerFind<VendorsFind>(kVendorsFindForm, "VendorID");
  SetReport([] {
    return ReportDesign{.title = "Vendors",
                        .table = "Vendor",
                        .fields = &VendorFields(),
                        .columns = {{.field = "VendorNo", .width = 80, .title = "Vendor no."},
                                    {.field = "VendorName", .width = 220, .title = "Name"},
                                    {.field = "Phone", .width = 110},
                                    {.field = "Notes", .width = 300}}};
  });
}

std::string VendorsList::CurrentName() const {
  return Table().FieldByName("VendorNo").AsString() + ": " + Table().FieldByName("VendorName").AsString();
}

// Read afresh on the vendor's locked row: an invoice or an order made meanwhile keeps it.
void VendorsList::CheckDelete() {
  const platform::Variant vendor = Table().FieldByName("VendorID").Value();
  CheckReferences(Context().Database(), {{"APInv", "VendorID", "Invoice(s) exist for this vendor"}}, vendor,
                  CurrentName());
  // Reached only when no invoice refused first, so a vendor on both gets the invoice message; of
  // several orders, the first in the range is named.
  auto orders = ReadOnlyRange(Context(), "POrder", "VendorID", {vendor});
  if (!orders->Eof()) {
    throw std::runtime_error(
        DeleteRefusal(CurrentName(),
                      "This vendor is on purchase order '" + orders->FieldByName("PurchaseOrderNo").AsString() + "'."));
  }
}

VendorsFind::VendorsFind(ApplicationContext& context)
    : CallerFindDialog(context, kVendorsFindForm, "Find Vendor", "Vendor no.:", VendorsByNumber(),
                       [](const std::string& typed) { return "Vendor no. '" + typed + "' not found"; }) {}

void RegisterVendorWindows(WindowRegistry& windows) {
  windows.AddList<VendorsList>(kVendorsForm);
  RegisterVendorWindow(windows);
}

}  // namespace kestal

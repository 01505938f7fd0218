// The access flags as data.
#include "app/shell/company/access_flags.h"

namespace kestal {

// The text for the case in which SecurityExitAllowed answers false: users exist, but none of them
// has the Security flag.
const char* const kSecurityExitRefused =
    "Exit not allowed yet...\r\rIf security is active (one or more users specified), then at least one user must be "
    "allowed access to Security.";

// One row for each access right. The first text is the name of the boolean field in the users
// table, the third is the page it belongs to, and the last is the name AccessRefusalName returns.
// The second and last may differ: InvReceipts has "Purchase Receipts" and "Inventory Receipts".
// The list is built on the first call and lives until the program ends, so the reference stays
// valid.
const std::vector<AccessFlag>& AccessFlags() {
  static const std::vector<AccessFlag> flags = {
      {"Security", "Security", "General", "Security"},
      {"YourCompany", "Your Company", "General", "Your Company"},
      {"Banks", "Banks", "General", "Banks"},
      {"BankBook", "Bank Book", "General", "Bank Book"},
      {"Currencies", "Currencies", "General", "Currencies"},
      {"PackRepair", "Pack/Repair", "General", "Pack/Repair"},
      {"Import", "Import", "General", "Import"},
      {"Vendors", "Vendors", "AP", "Vendors"},
      {"APInvoices", "AP Invoices", "AP", "AP Invoices"},
      {"APCheques", "AP Cheques", "AP", "AP Cheques"},
      {"APReports", "AP Reports", "AP", "AP Reports"},
      {"Customers", "Customers", "AR", "Customers"},
      {"ARInvoices", "AR Invoices", "AR", "AR Invoices"},
      {"ARPayments", "AR Payments", "AR", "AR Payments"},
      {"ARReports", "AR Reports", "AR", "AR Reports"},
      {"Salesmen", "Salesmen", "AR", "Salesmen"},
      {"CustomerTypes", "Customer Types", "AR", "Customer Types"},
      {"Taxes", "Taxes", "AR", "Taxes"},
      {"GLAccounts", "GL Accounts", "GL", "GL Accounts"},
      {"JVs", "JVs", "GL", "JVs"},
      {"GLBudget", "GL Budget", "GL", "GL Budget"},
      {"GLReports", "GL Reports", "GL", "GL Reports"},
      {"GLBalances", "GL Totals", "GL", "GL Totals"},
      {"GLHistory", "GL History", "GL", "GL History"},
      {"Items", "Items", "Inventory", "Items"},
      {"PhysicalCount", "Physical Count", "Inventory", "Physical Count"},
      {"InvAdjustments", "Adjustments", "Inventory", "Inventory Adjustments"},
      {"InvReports", "Inventory Reports", "Inventory", "Inventory Reports"},
      {"ItemTypes", "Item Types", "Inventory", "Item Types"},
      {"Warehouses", "Warehouses", "Inventory", "Warehouses"},
      {"InvTotals", "Inventory Totals", "Inventory", "Inventory Totals"},
      {"InvHistory", "Inventory History", "Inventory", "Inventory History"},
      {"PurchaseOrders", "Purchase Orders", "PO's", "Purchase Orders"},
      {"InvReceipts", "Purchase Receipts", "PO's", "Inventory Receipts"},
      {"POReports", "Purchase Order Reports", "PO's", "Purchase Order Reports"},
      {"VendorItems", "Vendor Items", "PO's", "Vendor Items"},
      {"SalesOrders", "Sales Orders", "Sales Orders", "Sales Orders"},
      {"Shipments", "Shipments", "Sales Orders", "Shipments"},
      {"SOReports", "Sales Order Reports", "Sales Orders", "Sales Order Reports"},
      {"Carriers", "Carriers", "Sales Orders", "Carriers"},
      {"SalesHistory", "Sales History", "Sales Analysis", "Sales History"},
      {"SalesReports", "Sales Reports", "Sales Analysis", "Sales Reports"},
  };
  return flags;
}

// The page text in each row of AccessFlags is one of these, spelled the same, and the order is
// that in which the pages first appear there.
const std::vector<std::string_view>& AccessPages() {
  static const std::vector<std::string_view> pages = {"General",   "AP",   "AR",           "GL",
                                                      "Inventory", "PO's", "Sales Orders", "Sales Analysis"};
  return pages;
}

// GLBalances gives "GL Totals". A field not in the list comes back unchanged, and the result then
// views the caller's own text and lives no longer than it.
std::string_view AccessRefusalName(std::string_view field) {
  for (const AccessFlag& flag : AccessFlags()) {
    if (flag.field == field) return flag.refusal;
  }
  return field;
}

// Scans for the user and lets the first row with exactly this name decide. An empty name, an
// unknown user and an empty table all give false. A closed dataset is opened and left open, and
// the scan moves its current row.
bool UserMayUse(platform::TDataSet& users, std::string_view user_name, std::string_view flag) {
  if (user_name.empty()) return false;
  if (!users.Active()) users.Open();
  for (users.First(); !users.Eof(); users.Next()) {
    if (users.FieldByName("UserName").AsString() != user_name) continue;
    const platform::TField& allowed = users.FieldByName(flag);
    // A flag that was never filled in counts as no access.
    return !allowed.IsNull() && allowed.AsBoolean();
  }
  return false;
}

// Keeps at least one user able to open Security once there are users at all. With an empty table
// there is nobody to lock out, so leaving is allowed. The caller's position in the dataset is
// lost: both outcomes go back to the first row.
bool SecurityExitAllowed(platform::TDataSet& users) {
  if (!users.Active()) users.Open();
  users.First();
  if (users.Eof()) return true;
  for (; !users.Eof(); users.Next()) {
    if (users.FieldByName("Security").AsBoolean()) {
      users.First();
      return true;
    }
  }
  users.First();
  return false;
}

}  // namespace kestal

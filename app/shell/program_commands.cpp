#include "app/shell/program_commands.h"

namespace kestal {
namespace {

using S = CommandSteps;

// One row per command, as the access flags are given: each flag guards exactly one command.
const std::vector<ProgramCommand> kCommands = {
    {"mnuVendorsClick", "Vendors", "", "frmVendors", S::kRefreshTable, "tblVendor"},
    {"mnuAPInvoicesClick", "APInvoices", "AP Invoices", "frmAPInvoices", S::kInvoicesOutstanding, "tblAPInv"},
    {"mnuChequesClick", "APCheques", "AP Cheques", "frmAPCheques", S::kNone, "tblAPCheq"},
    {"mnuAPReportsClick", "APReports", "AP Reports", "frmAPReports", S::kNone, ""},
    {"mnuCustomersClick", "Customers", "", "frmCustomers", S::kRefreshTable, "tblCustomer"},
    {"mnuARInvoicesClick", "ARInvoices", "AR Invoices", "frmARInvoices", S::kInvoicesOutstanding, "tblARInv"},
    {"mnuPaymentsClick", "ARPayments", "AR Payments", "frmARPayments", S::kNone, "tblARPmt"},
    {"mnuSalesmenClick", "Salesmen", "", "frmSalesmen", S::kNone, ""},
    {"mnuCustomerTypesClick", "CustomerTypes", "Customer Types", "frmCusTypes", S::kNone, ""},
    {"mnuItemsClick", "Items", "", "frmItems", S::kNone, "tblItem"},
    {"mnuTaxesClick", "Taxes", "", "frmTaxes", S::kNone, ""},
    {"mnuARReportsClick", "ARReports", "AR Reports", "frmARReports", S::kNone, ""},
    {"mnuAccountsClick", "GLAccounts", "GL Accounts", "frmGLAccounts", S::kNone, "tblGLAccnt"},
    {"mnuJVsClick", "JVs", "", "frmJVs", S::kRefreshTable, "tblJV"},
    {"mnuBudgetClick", "GLBudget", "GL Budget", "frmGLBudget", S::kReopenQuery, "qryGLAccnt"},
    {"mnuGLTotalsClick", "GLBalances", "GL Totals", "frmGLBalances", S::kReopenQuery, "qryGLAccnt"},
    {"mnuGLHistoryClick", "GLHistory", "GL History", "frmGLHistory", S::kGLHistory, "tblGLHist"},
    {"mnuGLReportsClick", "GLReports", "GL Reports", "frmGLReports", S::kNone, ""},
    {"mnuPhysicalCountClick", "PhysicalCount", "Physical Count", "frmPhysicalCount", S::kRefreshTable, "tblICount"},
    {"mnuAdjustmentsClick", "InvAdjustments", "Inventory Adjustments", "frmInvAdjustments", S::kRefreshTable,
     "tblIAdjust"},
    {"mnuItemTypesClick", "ItemTypes", "Item Types", "frmItemTypes", S::kNone, ""},
    {"mnuWarehousesClick", "Warehouses", "", "frmWarehouses", S::kNone, ""},
    {"mnuInvTotalsClick", "InvTotals", "Inventory Totals", "frmInvTotals", S::kReopenQuery, "qryIBalance"},
    {"mnuInvHistoryClick", "InvHistory", "Inventory History", "frmInvHistory", S::kRefreshTable, "tblIHist"},
    {"mnuInvReportsClick", "InvReports", "Inventory Reports", "frmInvReports", S::kNone, ""},
    {"mnuVendorItemsClick", "VendorItems", "Vendor Items", "frmVendorItems", S::kNone, "tblVendItem"},
    {"mnuPurchaseOrdersClick", "PurchaseOrders", "Purchase Orders", "frmPurchaseOrders", S::kNone, "tblPOrder"},
    {"mnuReceiptsClick", "InvReceipts", "Inventory Receipts", "frmInvReceipts", S::kRefreshTable, "tblIReceipt"},
    {"mnuCarriersClick", "Carriers", "", "frmCarriers", S::kNone, ""},
    {"mnuPOReportsClick", "POReports", "Purchase Order Reports", "frmPOReports", S::kNone, ""},
    {"mnuSalesOrdersClick", "SalesOrders", "Sales Orders", "frmSalesOrders", S::kNone, "tblSOrder"},
    {"mnuShipmentsClick", "Shipments", "", "frmShipments", S::kNone, "tblShipment"},
    {"mnuSOReportsClick", "SOReports", "Sales Order Reports", "frmSOReports", S::kNone, ""},
    {"mnuSalesHistoryClick", "SalesHistory", "Sales History", "frmSalesHistoryFilter", S::kSalesHistory, ""},
    {"mnuSalesReportsClick", "SalesReports", "Sales Reports", "frmSalesReports", S::kNone, ""},
    {"mnuYourCompanyClick", "YourCompany", "Your Company", "frmCompany", S::kNone, ""},
    {"mnuBanksClick", "Banks", "", "frmBanks", S::kNone, ""},
    {"mnuBankBookClick", "BankBook", "Bank Book", "frmBankBook", S::kBankBook, ""},
    {"mnuCurrenciesClick", "Currencies", "", "frmCurrencies", S::kNone, ""},
    {"mnuPackRepairClick", "PackRepair", "Pack/Repair", "frmPack", S::kNone, ""},
    {"mnuImportClick", "Import", "", "frmImport", S::kNone, ""},
    {"mnuSecurityClick", "Security", "", "frmUsers", S::kNone, ""},
    {"mnuBackupOptionsClick", "", "", "frmBackupOptions", S::kNone, ""},
    {"mnuBackupClick", "", "", "frmBackup", S::kNone, ""},
    {"mnuNewCompanyClick", "", "", "frmCompanyDatabase", S::kRebuildCompanies, ""},
    {"mnuOrganizeCompaniesClick", "", "", "frmOrganizeCompanies", S::kRebuildCompanies, ""},
};

// Where each command sits: the menus above it, its caption, and its toolbar button.
struct Placement {
  const char* menu_path;
  const char* caption;
  const char* handler;  // empty with caption "-": a separator
  const char* toolbar_hint = "";
  const char* toolbar_group = "";
  int toolbar_column = 0;  // 1 to 3 for a button; the group's other columns stay empty
};

constexpr char kAP[] = "&File|A&P";
constexpr char kAR[] = "&File|A&R";
constexpr char kAROther[] = "&File|A&R|&Other";
constexpr char kGL[] = "&File|&GL";
constexpr char kInv[] = "&File|&Inventory";
constexpr char kInvOther[] = "&File|&Inventory|&Other";
constexpr char kPO[] = "&File|P&urchase Orders";
constexpr char kPOOther[] = "&File|P&urchase Orders|&Other";
constexpr char kSO[] = "&File|Sales &Orders";
constexpr char kSOOther[] = "&File|Sales &Orders|O&ther";
constexpr char kSA[] = "&File|&Sales Analysis";
constexpr char kGeneralMenu[] = "&File|Ge&neral";
constexpr char kBackup[] = "&File|Ge&neral|Back&up";
constexpr char kCompaniesMenu[] = "&File|&Companies";

const std::vector<Placement> kPlacements = {
    {kAP, "&Vendors", "mnuVendorsClick", "Vendors", "AP", 1},
    {kAP, "&Invoices", "mnuAPInvoicesClick", "Invoices", "AP", 2},
    {kAP, "&Cheques", "mnuChequesClick", "Cheques", "AP", 3},
    {kAP, "-", ""},
    {kAP, "&Reports", "mnuAPReportsClick"},
    {kAR, "&Customers", "mnuCustomersClick", "Customers", "AR", 1},
    {kAR, "&Invoices", "mnuARInvoicesClick", "Invoices", "AR", 2},
    {kAR, "&Payments", "mnuPaymentsClick", "Payments", "AR", 3},
    {kAROther, "&Salesmen", "mnuSalesmenClick"},
    {kAROther, "Customer &Types", "mnuCustomerTypesClick"},
    {kAROther, "&Items", "mnuItemsClick"},
    {kAROther, "Ta&xes", "mnuTaxesClick"},
    {kAR, "-", ""},
    {kAR, "&Reports", "mnuARReportsClick"},
    {kGL, "&Accounts", "mnuAccountsClick", "Accounts", "GL", 1},
    {kGL, "&JV's", "mnuJVsClick", "JV's", "GL", 2},
    {kGL, "&Budget", "mnuBudgetClick", "Budget", "GL", 3},
    {kGL, "-", ""},
    {kGL, "&Totals", "mnuGLTotalsClick"},
    {kGL, "&History", "mnuGLHistoryClick"},
    {kGL, "-", ""},
    {kGL, "&Reports", "mnuGLReportsClick"},
    {kInv, "&Items", "mnuItemsClick", "Items", "Inventory", 1},
    {kInv, "Physical &Count", "mnuPhysicalCountClick", "Physical Count", "Inventory", 2},
    {kInv, "&Adjustments", "mnuAdjustmentsClick", "Adjustments", "Inventory", 3},
    {kInvOther, "Item &Types", "mnuItemTypesClick"},
    {kInvOther, "&Warehouses", "mnuWarehousesClick"},
    {kInv, "-", ""},
    {kInv, "&Totals", "mnuInvTotalsClick"},
    {kInv, "&History", "mnuInvHistoryClick"},
    {kInv, "-", ""},
    {kInv, "&Reports", "mnuInvReportsClick"},
    {kPO, "Vendor &Items", "mnuVendorItemsClick", "Vendor Items", "Purchase Orders", 1},
    {kPO, "&Orders", "mnuPurchaseOrdersClick", "Orders", "Purchase Orders", 2},
    {kPO, "Re&ceipts", "mnuReceiptsClick", "Receipts", "Purchase Orders", 3},
    {kPOOther, "&Vendors", "mnuVendorsClick"},
    {kPOOther, "&Carriers", "mnuCarriersClick"},
    {kPO, "-", ""},
    {kPO, "&Reports", "mnuPOReportsClick"},
    {kSO, "&Customers", "mnuCustomersClick", "Customers", "Sales Orders", 1},
    {kSO, "&Orders", "mnuSalesOrdersClick", "Orders", "Sales Orders", 2},
    {kSO, "&Shipments", "mnuShipmentsClick", "Shipments", "Sales Orders", 3},
    {kSOOther, "&Items", "mnuItemsClick"},
    {kSOOther, "&Carriers", "mnuCarriersClick"},
    {kSO, "-", ""},
    {kSO, "&Reports", "mnuSOReportsClick"},
    {kSA, "&History", "mnuSalesHistoryClick", "Sales History", "Sales Analysis", 3},
    {kSA, "-", ""},
    {kSA, "&Reports", "mnuSalesReportsClick"},
    {kGeneralMenu, "&Your Company", "mnuYourCompanyClick"},
    {kGeneralMenu, "&Banks", "mnuBanksClick"},
    {kGeneralMenu, "Ban&k Book", "mnuBankBookClick"},
    {kGeneralMenu, "&Currencies", "mnuCurrenciesClick"},
    {kGeneralMenu, "-", ""},
    {kGeneralMenu, "&Pack/Repair", "mnuPackRepairClick"},
    {kGeneralMenu, "&Import", "mnuImportClick"},
    {kGeneralMenu, "&Security", "mnuSecurityClick"},
    {kBackup, "&Options...", "mnuBackupOptionsClick"},
    {kBackup, "&Backup...", "mnuBackupClick"},
    {kCompaniesMenu, "&New Company...", "mnuNewCompanyClick"},
    {kCompaniesMenu, "&Organize Companies...", "mnuOrganizeCompaniesClick"},
};

}  // namespace

const std::vector<ProgramCommand>& ProgramCommands() { return kCommands; }

const ProgramCommand* FindProgramCommand(std::string_view handler) {
  for (const ProgramCommand& command : kCommands) {
    if (handler == command.handler) return &command;
  }
  return nullptr;
}

const ProgramCommand* FindProgramCommandByForm(std::string_view form) {
  for (const ProgramCommand& command : kCommands) {
    if (form == command.form) return &command;
  }
  return nullptr;
}

const std::vector<std::string>& ToolbarSystems() {
  static const std::vector<std::string> systems = {
      "AP", "AR", "GL", "Inventory", "Purchase Orders", "Sales Orders", "Sales Analysis"};
  return systems;
}

const std::vector<std::string>& ModuleMenus() {
  static const std::vector<std::string> menus = {
      "A&P", "A&R", "&GL", "&Inventory", "P&urchase Orders", "Sales &Orders", "&Sales Analysis", "Ge&neral"};
  return menus;
}

int ToolbarColumn(const Command& command) {
  for (const Placement& placement : kPlacements) {
    if (placement.toolbar_column > 0 && command.menu_path == placement.menu_path &&
        command.caption == placement.caption) {
      return placement.toolbar_column - 1;
    }
  }
  return -1;
}

void FillCommandTable(CommandTable& table) {
  for (const Placement& placement : kPlacements) {
    Command command;
    command.menu_path = placement.menu_path;
    command.caption = placement.caption;
    command.toolbar_hint = placement.toolbar_hint;
    command.toolbar_group = placement.toolbar_group;
    if (const ProgramCommand* row = FindProgramCommand(placement.handler)) {
      command.access_flag = row->access_flag;
      command.refusal_text = row->refusal_text;
      command.form = row->form;
      if (row->steps == CommandSteps::kInvoicesOutstanding) command.opening_view = "Outstanding";
    }
    table.Add(std::move(command));
  }
}

}  // namespace kestal

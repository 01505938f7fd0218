/*
 * Joins two sets of constant tables into the entries of the program's command table. One has a row
 * for each handler with its access flag, refusal text, form and steps; the other says where
 * handlers sit in the menus and on the toolbar. MenuPlacements flattens the second into one list
 * in menu order, built on first use, and FillCommandTable walks that list and looks up each
 * handler's row. The handler's text is the only link between the two, so it must be spelled alike
 * in both.
 */
#include "app/shell/program_commands.h"

#include <iterator>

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
  // Captions from File downwards joined by "|", with their "&" marks kept, as in
  // "&File|A&R|&Other". It owns its text because the modules' paths are put together at run time.
  std::string menu_path;
  const char* caption;
  const char* handler;  // empty with caption "-": a separator
  const char* toolbar_hint = "";
  const char* toolbar_group = "";
  int toolbar_column = 0;  // 1 to 3 for a button; the group's other columns stay empty
};

// An entry without its place: MenuPlacements adds the path, and for a button also the group and
// column, from the module that holds it. The hint is used for buttons only.
struct MenuItem {
  const char* caption;  // empty: no item (a toolbar column left empty)
  const char* handler;
  const char* toolbar_hint = "";
};

// A module's menu under File, laid out as every module's is: its toolbar's windows first (one
// button each, in the toolbar's columns), then a submenu of its other windows, then its totals
// and history between separators, and its reports last.
struct ModuleMenu {
  // Serves both as a part of the menu path and as the name ModuleMenus() gives out, so the two
  // stay equal when the caption changes.
  const char* menu;
  const char* toolbar_group;  // the module as the toolbar's combo box names it
  // The position is the toolbar column: index 0 is column 1.
  MenuItem buttons[3];
  // Used only as the path of the entries in `others`; a module without such entries gets no
  // submenu, and this stays empty.
  const char* other_menu = "";
  std::vector<MenuItem> others = {};
  std::vector<MenuItem> totals_and_history = {};
  const char* reports = "";  // the reports' handler
};

// The order here is the order of the menus under File and of the names in ToolbarSystems(). A
// handler may stand under several modules: mnuCustomersClick is a button of both A&R and Sales
// Orders, and both entries take the same flag and form from its one row in kCommands.
const ModuleMenu kModuleMenus[] = {
    {.menu = "A&P",
     .toolbar_group = "AP",
     .buttons = {{"&Vendors", "mnuVendorsClick", "Vendors"},
                 {"&Invoices", "mnuAPInvoicesClick", "Invoices"},
                 {"&Cheques", "mnuChequesClick", "Cheques"}},
     .reports = "mnuAPReportsClick"},
    {.menu = "A&R",
     .toolbar_group = "AR",
     .buttons = {{"&Customers", "mnuCustomersClick", "Customers"},
                 {"&Invoices", "mnuARInvoicesClick", "Invoices"},
                 {"&Payments", "mnuPaymentsClick", "Payments"}},
     .other_menu = "&Other",
     .others = {{"&Salesmen", "mnuSalesmenClick"},
                {"Customer &Types", "mnuCustomerTypesClick"},
                {"&Items", "mnuItemsClick"},
                {"Ta&xes", "mnuTaxesClick"}},
     .reports = "mnuARReportsClick"},
    {.menu = "&GL",
     .toolbar_group = "GL",
     .buttons = {{"&Accounts", "mnuAccountsClick", "Accounts"},
                 {"&JV's", "mnuJVsClick", "JV's"},
                 {"&Budget", "mnuBudgetClick", "Budget"}},
     .totals_and_history = {{"&Totals", "mnuGLTotalsClick"}, {"&History", "mnuGLHistoryClick"}},
     .reports = "mnuGLReportsClick"},
    {.menu = "&Inventory",
     .toolbar_group = "Inventory",
     .buttons = {{"&Items", "mnuItemsClick", "Items"},
                 {"Physical &Count", "mnuPhysicalCountClick", "Physical Count"},
                 {"&Adjustments", "mnuAdjustmentsClick", "Adjustments"}},
     .other_menu = "&Other",
     .others = {{"Item &Types", "mnuItemTypesClick"}, {"&Warehouses", "mnuWarehousesClick"}},
     .totals_and_history = {{"&Totals", "mnuInvTotalsClick"}, {"&History", "mnuInvHistoryClick"}},
     .reports = "mnuInvReportsClick"},
    {.menu = "P&urchase Orders",
     .toolbar_group = "Purchase Orders",
     .buttons = {{"Vendor &Items", "mnuVendorItemsClick", "Vendor Items"},
                 {"&Orders", "mnuPurchaseOrdersClick", "Orders"},
                 {"Re&ceipts", "mnuReceiptsClick", "Receipts"}},
     .other_menu = "&Other",
     .others = {{"&Vendors", "mnuVendorsClick"}, {"&Carriers", "mnuCarriersClick"}},
     .reports = "mnuPOReportsClick"},
    {.menu = "Sales &Orders",
     .toolbar_group = "Sales Orders",
     .buttons = {{"&Customers", "mnuCustomersClick", "Customers"},
                 {"&Orders", "mnuSalesOrdersClick", "Orders"},
                 {"&Shipments", "mnuShipmentsClick", "Shipments"}},
     .other_menu = "O&ther",
     .others = {{"&Items", "mnuItemsClick"}, {"&Carriers", "mnuCarriersClick"}},
     .reports = "mnuSOReportsClick"},
    {.menu = "&Sales Analysis",
     .toolbar_group = "Sales Analysis",
     .buttons = {{"", ""}, {"", ""}, {"&History", "mnuSalesHistoryClick", "Sales History"}},
     .reports = "mnuSalesReportsClick"},
};

// Ends with "|" because a module's caption is appended directly; the other paths below are
// complete as they stand.
constexpr char kFilePath[] = "&File|";
// ModuleMenus() gives out this caption alone, while the two paths below spell it again, so all
// three have to change together.
constexpr char kGeneralMenu[] = "Ge&neral";
constexpr char kGeneralPath[] = "&File|Ge&neral";
constexpr char kBackupPath[] = "&File|Ge&neral|Back&up";
constexpr char kCompaniesPath[] = "&File|&Companies";

// The menus after the modules', item by item.
const Placement kGeneralPlacements[] = {
    {kGeneralPath, "&Your Company", "mnuYourCompanyClick"},
    {kGeneralPath, "&Banks", "mnuBanksClick"},
    {kGeneralPath, "Ban&k Book", "mnuBankBookClick"},
    {kGeneralPath, "&Currencies", "mnuCurrenciesClick"},
    {kGeneralPath, "-", ""},
    {kGeneralPath, "&Pack/Repair", "mnuPackRepairClick"},
    {kGeneralPath, "&Import", "mnuImportClick"},
    {kGeneralPath, "&Security", "mnuSecurityClick"},
    {kBackupPath, "&Options...", "mnuBackupOptionsClick"},
    {kBackupPath, "&Backup...", "mnuBackupClick"},
    {kCompaniesPath, "&New Company...", "mnuNewCompanyClick"},
    {kCompaniesPath, "&Organize Companies...", "mnuOrganizeCompaniesClick"},
};

// Lists each module's entries in menu order, then the general ones. A&P gives five: three buttons,
// a separator and the reports. &GL gives eight: three buttons, a separator, two entries for totals
// and history, a separator and the reports.
std::vector<Placement> MenuPlacements() {
  std::vector<Placement> placements;
  for (const ModuleMenu& module : kModuleMenus) {
    const std::string menu = kFilePath + std::string(module.menu);
    // The remaining members keep their defaults, so a separator has column 0 and never counts as a
    // button.
    auto separator = [&] { placements.push_back({menu, "-", ""}); };
    for (int column = 1; column <= 3; ++column) {
      const MenuItem& button = module.buttons[column - 1];
      // The column number still moves on past an empty entry. Sales Analysis has two of them, so
      // its History button stays in column 3 instead of sliding to column 1.
      if (*button.caption == '\0') continue;
      placements.push_back({menu, button.caption, button.handler, button.toolbar_hint, module.toolbar_group, column});
    }
    for (const MenuItem& item : module.others) {
      placements.push_back({menu + "|" + module.other_menu, item.caption, item.handler});
    }
    // Added only together with the entries it introduces. The separator before the reports always
    // follows, so without this test A&P would show two in a row.
    if (!module.totals_and_history.empty()) separator();
    for (const MenuItem& item : module.totals_and_history) placements.push_back({menu, item.caption, item.handler});
    separator();
    placements.push_back({menu, "&Reports", module.reports});
  }
  placements.insert(placements.end(), std::begin(kGeneralPlacements), std::end(kGeneralPlacements));
  return placements;
}

// Built on the first call and kept until the program ends, so that ToolbarColumn can search it for
// one command after another without building it again.
const std::vector<Placement>& Placements() {
  static const std::vector<Placement> placements = MenuPlacements();
  return placements;
}

}  // namespace

const std::vector<ProgramCommand>& ProgramCommands() { return kCommands; }

// Compares the whole text, case included. An unknown handler gives nullptr, and so does the empty
// one of a separator, since each row has a handler. The result points into the constant table, so
// it stays valid while the program runs.
const ProgramCommand* FindProgramCommand(std::string_view handler) {
  for (const ProgramCommand& command : kCommands) {
    if (handler == command.handler) return &command;
  }
  return nullptr;
}

// Each form stands in one row only, so the first match is the only one. If a second row named the
// same form, this search would never reach it.
const ProgramCommand* FindProgramCommandByForm(std::string_view form) {
  for (const ProgramCommand& command : kCommands) {
    if (form == command.form) return &command;
  }
  return nullptr;
}

// Seven names, one for each module; Ge&neral has no toolbar group and is missing here. The
// settings cut a system's name to 15 characters when it is read, which "Purchase Orders" just
// fills, so a longer group name would not come back whole.
const std::vector<std::string>& ToolbarSystems() {
  static const std::vector<std::string> systems = [] {
    std::vector<std::string> groups;
    for (const ModuleMenu& module : kModuleMenus) groups.push_back(module.toolbar_group);
    return groups;
  }();
  return systems;
}

// Ge&neral is added by hand because its entries are not in kModuleMenus, which makes eight
// captions. &Companies is not among them.
const std::vector<std::string>& ModuleMenus() {
  static const std::vector<std::string> menus = [] {
    std::vector<std::string> captions;
    for (const ModuleMenu& module : kModuleMenus) captions.push_back(module.menu);
    captions.push_back(kGeneralMenu);
    return captions;
  }();
  return menus;
}

// Path and caption are both needed to find the entry. "&Items" stands under "&File|A&R|&Other"
// without a button and under "&File|&Inventory" with one, so only the second gives a column. A
// command that was not placed from these tables gives -1.
int ToolbarColumn(const Command& command) {
  for (const Placement& placement : Placements()) {
    if (placement.toolbar_column > 0 && command.menu_path == placement.menu_path &&
        command.caption == placement.caption) {
      // Placements count columns from 1 to keep 0 for "no button"; callers count from 0, so the
      // Inventory module's Items button, stored as 1, is returned as 0.
      return placement.toolbar_column - 1;
    }
  }
  return -1;
}

// Calls Add once for each placement, separators included, and does not empty `table` first, so a
// second call on the same table would add everything again.
void FillCommandTable(CommandTable& table) {
  for (const Placement& placement : Placements()) {
    Command command;
    command.menu_path = placement.menu_path;
    command.caption = placement.caption;
    command.toolbar_hint = placement.toolbar_hint;
    command.toolbar_group = placement.toolbar_group;
    // Where no row is found, as for a separator, the flag, refusal text and form stay as Command
    // starts them. A new command therefore needs a row in kCommands as well as its placement.
    if (const ProgramCommand* row = FindProgramCommand(placement.handler)) {
      command.access_flag = row->access_flag;
      command.refusal_text = row->refusal_text;
      command.form = row->form;
      // The one step that is turned into command data here: both invoice lists are given this
      // opening view. The other steps stay in the row and are found through FindProgramCommand.
      if (row->steps == CommandSteps::kInvoicesOutstanding) command.opening_view = "Outstanding";
    }
    table.Add(std::move(command));
  }
}

}  // namespace kestal

// The company's tables as the maintenance commands walk them.
#include "app/shell/maintenance/company_tables.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace kestal {

// Fixes the two orders in which the company's tables are walked, and tells the tables' files from
// others by name. The import order is computed from the table order at compile time, so a table
// added or moved here changes both. File names go through TableStem, which cuts off a known
// extension, and SameLetters, which compares without regard to case; IsCompanyTableFile and
// TableFilesIn are built on these two.
constexpr std::array<std::string_view, kCompanyTableCount> kCompanyTableOrder = {
    "JVDet",    "JV",       "JVCtl",    "APInvChq", "APInvDet", "APInv",    "APInvCtl", "APCheq",   "APChqCtl",
    "ARInvPmt", "ARInvDet", "ARInv",    "ARInvCtl", "ARPmt",    "ARPmtCtl", "VBalance", "VContact", "Vendor",
    "VendCtl",  "CBalance", "CContact", "Customer", "CustCtl",  "Salesman", "CusType",  "Bank",     "Company",
    "Currency", "Item",     "ItemCtl",  "ItemType", "Tax",      "GLActual", "GLBudget", "GLHist",   "GLAccnt",
    "FStmtLAc", "FStmtLTo", "FStmtLin", "FStmt",    "FStmtCtl", "Users",    "Warehse",  "IBalance", "ICount",
    "IHist",    "IReceipt", "IRecDet",  "IAdjust",  "IAdjDet",  "Shipment", "ShipDet",  "SOrder",   "SOrdDet",
    "Carrier",  "POrder",   "POrdDet",  "VendItem", "Logo"};

namespace {

constexpr std::array<std::string_view, kCompanyTableCount> ImportOrder() {
  std::array<std::string_view, kCompanyTableCount> order{};
  const auto users = std::find(kCompanyTableOrder.begin(), kCompanyTableOrder.end(), "Users");
  // Users is at index 41, so the 41 tables before it are reversed: FStmtCtl moves to 0, GLAccnt
  // from 35 to 5 and JVDet from 0 to 40. `next` then points at slot 41, where Users and the rest
  // follow unchanged.
  const auto next = std::reverse_copy(kCompanyTableOrder.begin(), users, order.begin());
  std::copy(users, kCompanyTableOrder.end(), next);
  return order;
}

}  // namespace

constexpr std::array<std::string_view, kCompanyTableCount> kCompanyImportOrder = ImportOrder();

std::string TableFileName(std::string_view table) { return std::string(table) + ".DAT"; }

bool SameLetters(std::string_view a, std::string_view b) {
  // Passing both end iterators makes names of different length unequal. The casts are needed
  // because std::tolower is undefined for negative char values.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

namespace {

// The table part of a table file's name, or an empty text for any other file.
std::string_view TableStem(std::string_view file_name) {
  // The last dot decides, so "GLAccnt.dat.tmp" has the extension ".tmp" and is turned away. ".dat"
  // alone yields an empty stem, which callers treat as no table.
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view extension = file_name.substr(dot);
  if (!SameLetters(extension, ".dat") && !SameLetters(extension, ".idx") && !SameLetters(extension, ".blb")) {
    return {};
  }
  return file_name.substr(0, dot);
}

}  // namespace

bool IsCompanyTableFile(std::string_view file_name) {
  const std::string_view stem = TableStem(file_name);
  return !stem.empty() && std::any_of(kCompanyTableOrder.begin(), kCompanyTableOrder.end(),
                                      [&](std::string_view table) { return SameLetters(stem, table); });
}

std::vector<std::string> TableFilesIn(const std::string& folder, std::string_view table) {
  std::vector<std::string> files;
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    // `stem` is a view into this string, so the name must be held in a variable while the stem is
    // used.
    const std::string name = entry.path().filename().string();
    const std::string_view stem = TableStem(name);
    if (entry.is_regular_file() && !stem.empty() && SameLetters(stem, table)) files.push_back(name);
  }
  // Directory iteration has no specified order; sorting makes the result repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace kestal

// The maintenance orders name every table of the schema once, and the files of a company are
// told from what lies beside them.
#include "app/shell/maintenance/company_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/schema/company_schema.h"

namespace kestal {
namespace {

std::set<std::string> SchemaNames() {
  std::set<std::string> names;
  for (const TableSchema& table : CompanyTables()) names.insert(table.name);
  return names;
}

TEST(CompanyTablesTest, OrdersNameEveryTableOfTheSchemaOnce) {
  for (const auto* order : {&kCompanyTableOrder, &kCompanyImportOrder}) {
    const std::set<std::string> names(order->begin(), order->end());
    EXPECT_EQ(names, SchemaNames());
  }
  EXPECT_EQ(kCompanyTableOrder.back(), "Logo");
  // The import brings masters over before the tables whose conversions look them up.
  const auto at = [](std::string_view table) {
    return std::find(kCompanyImportOrder.begin(), kCompanyImportOrder.end(), table) - kCompanyImportOrder.begin();
  };
  for (std::string_view later : {"GLHist", "GLBudget", "GLActual", "Tax", "Item", "Currency", "Company", "Bank",
                                 "ARInvPmt", "APInvDet", "JVDet"}) {
    EXPECT_LT(at("GLAccnt"), at(later)) << later;
  }
  EXPECT_LT(at("Customer"), at("ARInv"));
  EXPECT_LT(at("Vendor"), at("APInv"));
  EXPECT_LT(at("Item"), at("ARInvDet"));
}

TEST(CompanyTablesTest, TableFilesAreToldFromWhatLiesBesideThem) {
  const std::pair<const char*, bool> cases[] = {
      {"GLAccnt.dat", true},  {"GLAccnt.DAT", true},  {"glaccnt.idx", true},  {"Logo.blb", true},
      {"GLAccnt.dbk", false}, {"GLAccnt.ibk", false}, {"GLAccnt.jnl", false}, {"cairn.lck", false},
      {"Other.dat", false},   {"GLAccnt", false},     {".dat", false},        {"GLAccnt.dat.tmp", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(IsCompanyTableFile(name), expected) << name;
  EXPECT_EQ(TableFileName("JVDet"), "JVDet.DAT");
}

}  // namespace
}  // namespace kestal

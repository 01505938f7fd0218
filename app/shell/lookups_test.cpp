/*
 * Checks the salesman name texts by themselves and then the whole look-up module against a real
 * company folder. The second test writes a salesman and a vendor through a database of its own,
 * opens the company in the main window, opens each look-up table and compares the calculated
 * texts. At the end it closes the company and expects the tables to close with it.
 */
#include "app/shell/lookups.h"

#include "app/schema/company_schema.h"
#include "app/shell/shell_test_support.h"

namespace kestal::shell_testing {
namespace {

TEST(LookUpTextsTest, FullNamesReadAsShown) {
  EXPECT_EQ(SalesmanFullName("Anne", "Berg"), "Anne Berg");
  EXPECT_EQ(SalesmanFullName("", "Berg"), "Berg");
  EXPECT_EQ(SalesmanFullName("Anne", ""), "Anne");
  EXPECT_EQ(SalesmanFullName("", ""), "");
}

using LookUpsTest = ShellTest;

TEST_F(LookUpsTest, EveryTableOpensOnTheCompanyAndItsCalculatedFieldsFill) {
  const std::string acme = MakeCompany("acme");
  {
    // The block ends the filling database and its tables before the main window opens the same
    // folder.
    cairn::TCairnDatabase database;
    database.SetDatabaseName("filler");
    database.SetDirectory(acme);
    cairn::TCairnTable salesman;
    salesman.SetDatabaseName("filler");
    salesman.SetTableName("Salesman");
    salesman.Open();
    // Values are given for the first two fields alone, so one part of the name stays empty and
    // FullName is expected as "Berg" without a blank.
    salesman.AppendRecord({1, "Berg"});
    salesman.Close();
    cairn::TCairnTable vendor;
    vendor.SetDatabaseName("filler");
    vendor.SetTableName("Vendor");
    vendor.Open();
    vendor.Append();
    vendor.FieldByName("VendorID").SetAsInteger(7);
    vendor.FieldByName("VendorNo").SetAsString("V7");
    vendor.FieldByName("VendorName").SetAsString("Nordic Parts");
    vendor.FieldByName("City").SetAsString("Oslo");
    vendor.FieldByName("Country").SetAsString("Norway");
    vendor.FieldByName("DiscPC").SetAsFloat(1.5);
    vendor.FieldByName("NetDays").SetAsInteger(30);
    vendor.FieldByName("CurrencyID").SetAsInteger(1);
    vendor.Post();
    vendor.Close();
  }
  TfrmTavromel& main = MakeMain();
  ASSERT_TRUE(main.OpenCompany("", acme));
  TdmLookUps lookups(main.Context());
  // One name for each row of kTables; a row added there changes this number.
  EXPECT_EQ(lookups.TableNames().size(), 18u);
  for (const std::string& name : lookups.TableNames()) {
    cairn::TCairnTable& table = lookups.Table(name);
    EXPECT_FALSE(table.Active()) << "the module opens nothing itself";
    EXPECT_NO_THROW(table.Open()) << name;
    // Every persistent data field is a field of the company's table.
    const TableSchema& schema = CompanyTable(table.TableName().substr(0, table.TableName().find('.')));
    for (int i = 0; i < table.FieldCount(); ++i) {
      platform::TField& field = table.Fields()[i];
      // Calculated fields are left out, since texts such as FullName are stored in no table.
      if (!field.Calculated()) {
        EXPECT_NE(schema.FindField(field.FieldName()), nullptr) << name << "." << field.FieldName();
      }
    }
  }
  cairn::TCairnTable& salesman = lookups.Table("tblSalesman");
  salesman.First();
  EXPECT_EQ(salesman.FieldByName("FullName").AsString(), "Berg");
  cairn::TCairnTable& vendor = lookups.Table("tblVendor");
  vendor.First();
  EXPECT_EQ(vendor.FieldByName("Address").AsString(), ", Oslo, Norway");
  // 1.5 comes from DiscPC and 30 from NetDays; the zeros belong to terms that were not filled in.
  EXPECT_EQ(vendor.FieldByName("Terms").AsString(), "Terms: 1.5% 0   Net 30   Delay 0");
  EXPECT_EQ(lookups.Source("dsVendor").DataSet(), &vendor);
  EXPECT_TRUE(lookups.Table("tblItem").ReadOnly());
  EXPECT_FALSE(lookups.Table("tblSOrder").ReadOnly());

  main.CloseCompany();
  // The test does not call CloseAll, so it is the closing session that has closed this table.
  EXPECT_FALSE(vendor.Active()) << "the tables close with the session";
}

}  // namespace
}  // namespace kestal::shell_testing

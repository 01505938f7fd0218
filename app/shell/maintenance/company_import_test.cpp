// Import from a previous version: an old folder written in the old layouts comes over through
// the conversion rules; the old folder is only read; the current company's folder under another
// spelling is refused; and a failure midway leaves the current company as it was.
#include "app/shell/maintenance/company_import.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell/maintenance/import_form.h"
#include "app/shell/maintenance/maintenance_test_support.h"
#include "platform/ui/modal.h"
#include "testing/folder_snapshot.h"

namespace kestal {
namespace {

using maintenance_testing::Column;
using maintenance_testing::CreateTables;
using maintenance_testing::MaintenanceTest;
using maintenance_testing::TableSpec;
using platform::ftAutoInc, platform::ftBoolean, platform::ftCurrency, platform::ftInteger, platform::ftString;
using platform::Variant;
using Strings = std::vector<std::string>;

namespace fs = std::filesystem;

std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

testing_support::FolderSnapshot TableFiles(const std::string& folder) {
  return testing_support::ReadFolder(folder, [](const std::string& name) { return IsCompanyTableFile(name); });
}

// Layouts of a previous version, one per conversion exercised.
const std::vector<TableSpec> kOldLayouts = {
    {"GLAccnt", {{"GLAccount", ftString, 10}, {"AccountName", ftString, 30}, {"AccountType", ftInteger}}},
    {"GLHist", {{"GLHistID", ftAutoInc}, {"GLAccount", ftString, 10}, {"JVID", ftInteger}, {"Amount", ftCurrency}}},
    {"Company", {{"CompanyID", ftInteger}, {"CompanyName", ftString, 40}, {"DfltSalesGLAccount", ftString, 10}}},
    {"Customer",
     {{"CustomerID", ftInteger},
      {"CustomerName", ftString, 30},
      {"CurrencyID", ftInteger},
      {"BillToNo", ftString, 10},
      {"BillToOnly", ftBoolean}}},
    {"ARInv",
     {{"ARInvoiceID", ftInteger}, {"CustomerID", ftInteger}, {"BillToID", ftInteger}, {"InvoiceNo", ftInteger}}},
    {"IHist", {{"IHistID", ftInteger}, {"TransType", ftString, 10}, {"TransDescription", ftString, 40}}},
    {"Salesman", {{"ID", ftInteger}, {"Name", ftString, 20}, {"Territory", ftString, 20}}},
};

class ImportTest : public MaintenanceTest {
 protected:
  ImportTest() {
    old_ = dir_.File("old");
    fs::create_directories(old_);
    CreateTables(session_, old_, kOldLayouts);
    AddRow("GLAccnt", {{"GLAccount", "2000"}, {"AccountName", "Equity"}, {"AccountType", 5}}, old_);
    AddRow("GLAccnt", {{"GLAccount", "1000"}, {"AccountName", "Cash"}, {"AccountType", 1}}, old_);
    AddRow("GLAccnt", {{"GLAccount", "3000"}, {"AccountName", "Sales"}, {"AccountType", 4}}, old_);
    AddRow("GLHist", {{"GLAccount", "3000"}, {"JVID", 7}, {"Amount", 12.5}}, old_);
    AddRow("GLHist", {{"GLAccount", "9999"}, {"JVID", 8}, {"Amount", 1.0}}, old_);
    AddRow("Company", {{"CompanyID", 1}, {"CompanyName", "Old Ltd"}, {"DfltSalesGLAccount", "3000"}}, old_);
    AddRow("Customer", {{"CustomerID", 1}, {"CustomerName", "Ann"}, {"CurrencyID", 5}, {"BillToNo", "X"}}, old_);
    AddRow("Customer", {{"CustomerID", 2}, {"CustomerName", "Bob"}, {"BillToNo", "Y"}}, old_);
    AddRow("ARInv", {{"ARInvoiceID", 1}, {"CustomerID", 1}, {"BillToID", 9}, {"InvoiceNo", 100}}, old_);
    const std::pair<const char*, const char*> history[] = {{"Adjust", ""},         {"Sale", ""},  {"Receipt", "PO: 12"},
                                                           {"Receipt", "walk-in"}, {"Usage", ""}, {"Other", ""}};
    int id = 0;
    for (const auto& [type, description] : history) {
      AddRow("IHist", {{"IHistID", ++id}, {"TransType", type}, {"TransDescription", description}}, old_);
    }
    AddRow("Salesman", {{"ID", 4}, {"Name", "Sam"}, {"Territory", "North"}}, old_);

    // The current company has data of its own, to be replaced, and users.
    AddRow("GLAccnt", {{"GLAccountID", 50}, {"GLAccount", "9000"}});
    AddRow("Salesman", {{"ID", 1}, {"Name", "Current"}});
    AddRow("Users", {{"UserName", "boss"}, {"PackRepair", true}});
  }

  std::string old_;
};

TEST_F(ImportTest, OldLayoutsComeOverThroughTheConversionRules) {
  const testing_support::FolderSnapshot old_before = TableFiles(old_);
  Strings warnings;
  ImportCompany(company_, old_, {.warning = [&](const std::string& text) { warnings.push_back(text); }});

  EXPECT_EQ(Column(session_, folder_, "GLAccnt", "GLAccountID"), (Strings{"1", "2", "3"})) << "numbered in read order";
  EXPECT_EQ(Column(session_, folder_, "GLAccnt", "GLAccount"), (Strings{"1000", "2000", "3000"}));
  EXPECT_EQ(Column(session_, folder_, "GLAccnt", "RetainedEarnings"), (Strings{"False", "True", "False"}));
  EXPECT_EQ(Column(session_, folder_, "GLHist", "GLAccountID"), (Strings{"3", ""})) << "an unknown account is null";
  EXPECT_EQ(Column(session_, folder_, "GLHist", "JVID"), (Strings{"", ""}));
  EXPECT_EQ(Column(session_, folder_, "GLHist", "Amount").size(), 2u);
  EXPECT_EQ(Column(session_, folder_, "Company", "CompanyName"), Strings{"Old Ltd"});
  EXPECT_EQ(Column(session_, folder_, "Company", "DfltSalesGLAccountID"), Strings{"3"});
  EXPECT_EQ(Column(session_, folder_, "Company", "ApplicationVersion"), Strings{"1.01"});
  EXPECT_EQ(Column(session_, folder_, "Company", "ARInvoiceCopies"), Strings{"1"});
  EXPECT_EQ(Column(session_, folder_, "Company", "ARInvoiceAustralia"), Strings{"False"});
  EXPECT_EQ(Column(session_, folder_, "Customer", "CustomerName"), Strings{"Ann"}) << "no currency: dropped";
  EXPECT_EQ(Column(session_, folder_, "ARInv", "CustomerID"), Strings{"9"}) << "the bill-to customer";
  EXPECT_EQ(Column(session_, folder_, "ARInv", "CurrencyID"), Strings{"5"});
  EXPECT_EQ(Column(session_, folder_, "ARInv", "InvoiceNo"), Strings{"100"});
  EXPECT_EQ(Column(session_, folder_, "IHist", "TransType"), (Strings{"1", "2", "3", "4", "5", ""}));
  EXPECT_EQ(Column(session_, folder_, "Salesman", "Name"), Strings{"Sam"}) << "the current rows are gone";
  EXPECT_EQ(Column(session_, folder_, "Users", "UserName"), Strings{"boss"}) << "no old users: the current stay";

  // The old folder is read, never written.
  EXPECT_EQ(TableFiles(old_), old_before);
  // Every table the old folder lacks is named; Users says the current users were kept.
  ASSERT_EQ(warnings.size(), 59u - kOldLayouts.size());
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "Security data could not be imported...\rIgnore this message if importing from a KESTAL ERP "
                      "Ashby or KESTAL ERP Corvin version prior to v1.6g\r" +
                          std::string(kUsersKeptNote)),
            warnings.end());
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "JVDet.DAT data could not be imported."), warnings.end());
  EXPECT_TRUE(company_table_.Active());
  EXPECT_EQ(company_table_.FieldByName("CompanyName").AsString(), "Old Ltd");
  for (const auto& entry : fs::directory_iterator(folder_)) {
    EXPECT_FALSE(entry.is_directory()) << "the work folder is gone: " << entry.path();
  }
}

TEST_F(ImportTest, OldUsersReplaceTheCurrentOnes) {
  CreateTables(session_, old_, {{"Users", {{"UserName", ftString, 30}, {"PackRepair", ftBoolean}}}});
  AddRow("Users", {{"UserName", "clerk"}}, old_);
  ImportCompany(company_, old_);
  EXPECT_EQ(Column(session_, folder_, "Users", "UserName"), Strings{"clerk"});
}

TEST_F(ImportTest, MissingTableWarnings) {
  const std::pair<const char*, const char*> cases[] = {
      {"ShipDet",
       "Shipment Detail data could not be imported...\rIgnore this message if importing from KESTAL ERP Ashby or "
       "KESTAL ERP Corvin."},
      {"POrder",
       "Purchase Order data could not be imported...\rIgnore this message if importing from KESTAL ERP Ashby or "
       "KESTAL ERP Corvin, or KESTAL ERP Dunmore prior to v1.0b"},
      {"IBalance",
       "Item Balance data could not be imported...\rIgnore this message if importing from a KESTAL ERP Ashby or "
       "KESTAL ERP Corvin version prior to v2.0"},
      {"Logo", "Logo data could not be imported...\rIgnore this message if importing from a version prior to v1.10"},
      {"Vendor", "Vendor.DAT data could not be imported."},
  };
  for (const auto& [table, text] : cases) EXPECT_EQ(MissingTableWarning(table), text) << table;
}

TEST_F(ImportTest, TheCompanyFolderUnderAnotherSpellingIsRefused) {
  fs::create_directory_symlink(folder_, dir_.File("link"));
  const std::string refused = "Database to import from cannot be current database";
  const testing_support::FolderSnapshot before = TableFiles(folder_);
  struct Case {
    std::string folder;
    std::string message;
  };
  const Case cases[] = {
      {"", "Database folder name must be entered"},
      {folder_, refused},
      {folder_ + "/", refused},
      {folder_ + "/../company", refused},
      {dir_.File("link"), refused},
      {"/ab", "Database folder name invalid"},
      {dir_.File("missing"), "The specified folder does not exist"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageOf([&] { CheckImportFolder(session_, c.folder, folder_); }), c.message) << c.folder;
  }
  EXPECT_EQ(MessageOf([&] { ImportCompany(company_, dir_.File("link")); }), refused);
  fs::create_directories(dir_.File("empty"));
  EXPECT_EQ(MessageOf([&] {
              CheckImportFolder(session_, dir_.File("empty"), folder_);
            }).rfind("Database data could not be read from '" + dir_.File("empty") + "'...\r\r", 0),
            0u);
  EXPECT_EQ(TableFiles(folder_), before);
}

TEST_F(ImportTest, AFailureInTheThirtiethTableLeavesTheCurrentCompanyAsItWas) {
  ASSERT_EQ(kCompanyImportOrder[29], "ARInv");
  // An old invoice number that is no number cannot come over.
  fs::remove(fs::path(old_) / "ARInv.dat");
  fs::remove(fs::path(old_) / "ARInv.idx");
  CreateTables(session_, old_,
               {{"ARInv", {{"ARInvoiceID", ftInteger}, {"CustomerID", ftInteger}, {"InvoiceNo", ftString, 10}}}});
  AddRow("ARInv", {{"ARInvoiceID", 1}, {"CustomerID", 1}, {"InvoiceNo", "A-17"}}, old_);
  company_table_.Close();
  const testing_support::FolderSnapshot before = TableFiles(folder_);
  company_table_.Open();
  std::vector<std::string> reached;
  const std::string message = MessageOf([&] {
    ImportCompany(company_, old_, {.table = [&](ImportEvents::Phase phase, const std::string& table) {
                    if (phase == ImportEvents::Phase::kImporting) reached.push_back(table);
                  }});
  });
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(reached.back(), "ARInv.DAT");
  EXPECT_EQ(reached.size(), 30u);
  EXPECT_TRUE(company_table_.Active());
  company_table_.Close();
  EXPECT_EQ(TableFiles(folder_), before) << "every table as it was";
  for (const auto& entry : fs::directory_iterator(folder_)) {
    EXPECT_FALSE(entry.is_directory()) << "the work folder is gone: " << entry.path();
  }
}

TEST_F(ImportTest, DialogAsksFirstAndCancelChangesNothing) {
  const testing_support::FolderSnapshot before = TableFiles(folder_);
  auto& form = platform::Application::Instance().CreateForm<ImportForm>(company_);
  platform::ModalScript script;
  script.Respond([&](QDialog&) {
    form.FolderEdit().SetText(old_);
    form.OKButton().click();
    return platform::mrNone;
  });
  script.Answer(platform::mrCancel);
  EXPECT_EQ(form.ShowModal(), platform::mrCancel);
  ASSERT_EQ(script.Shown().size(), 2u);
  const platform::ShownModal& question = script.Shown()[1];
  EXPECT_EQ(question.text, "This will delete current data and import old data...\rDo you want to continue?");
  EXPECT_EQ(question.caption, "KESTAL ERP");
  EXPECT_EQ(question.icon, platform::MessageIcon::kWarning);
  EXPECT_EQ(question.default_button, platform::mrCancel);
  EXPECT_EQ(TableFiles(folder_), before);
}

TEST_F(ImportTest, DialogRunsTheImportShowingEachWarning) {
  auto& form = platform::Application::Instance().CreateForm<ImportForm>(company_);
  platform::ModalScript script;
  script.Respond([&](QDialog&) {
    form.FolderEdit().SetText(old_);
    form.OKButton().click();
    return platform::mrNone;
  });
  script.Answer(platform::mrOk);
  for (size_t i = kOldLayouts.size(); i < 59; ++i) script.Answer(platform::mrOk);
  EXPECT_EQ(form.ShowModal(), platform::mrOk);
  EXPECT_EQ(script.Pending(), 0);
  EXPECT_EQ(script.Shown().back().icon, platform::MessageIcon::kWarning);
  EXPECT_EQ(form.Status().PanelText(1), "Importing Logo.DAT");
  EXPECT_EQ(Column(session_, folder_, "Salesman", "Name"), Strings{"Sam"});
}

}  // namespace
}  // namespace kestal

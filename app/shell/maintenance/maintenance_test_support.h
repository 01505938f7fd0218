// What the maintenance tests share: the application object on the offscreen platform, the
// dataset components, and scratch companies of the 59 tables (a few fields each: those the
// commands and the conversions read), opened as the shell opens a company.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/shell/maintenance/company_tables.h"
#include "app/shell/maintenance/company_use.h"
#include "engine/components/cairn_engine.h"
#include "engine/cursor/local/local_cursor.h"
#include "platform/ui/application.h"
#include "testing/temp_dir.h"

namespace kestal::maintenance_testing {

struct FieldSpec {
  std::string name;
  platform::TFieldType type;
  int size = 0;
};

// A table layout: its fields, the first of them the primary index.
struct TableSpec {
  std::string name;
  std::vector<FieldSpec> fields;
};

// The current layout of every company table.
inline std::vector<TableSpec> CurrentLayouts() {
  using platform::ftAutoInc, platform::ftBoolean, platform::ftCurrency, platform::ftInteger, platform::ftString;
  std::vector<TableSpec> tables = {
      {"GLAccnt",
       {{"GLAccountID", ftInteger},
        {"GLAccount", ftString, 10},
        {"AccountName", ftString, 30},
        {"AccountType", ftInteger},
        {"RetainedEarnings", ftBoolean}}},
      {"GLHist", {{"GLHistID", ftAutoInc}, {"GLAccountID", ftInteger}, {"JVID", ftInteger}, {"Amount", ftCurrency}}},
      {"Company",
       {{"CompanyID", ftInteger},
        {"CompanyName", ftString, 40},
        {"DfltSalesGLAccountID", ftInteger},
        {"DfltCOGSGLAccountID", ftInteger},
        {"DfltInventoryGLAccountID", ftInteger},
        {"Phone", ftString, 20},
        {"TaxNo", ftString, 20},
        {"ARInvoiceMessage", ftString, 60},
        {"ApplicationVersion", ftString, 10},
        {"BackupOnExit", ftInteger},
        {"ARInvoiceStyle", ftInteger},
        {"ARInvoiceAustralia", ftBoolean},
        {"ARInvoiceCopies", ftInteger}}},
      {"Customer", {{"CustomerID", ftInteger}, {"CustomerName", ftString, 30}, {"CurrencyID", ftInteger}}},
      {"ARInv",
       {{"ARInvoiceID", ftInteger}, {"CustomerID", ftInteger}, {"CurrencyID", ftInteger}, {"InvoiceNo", ftInteger}}},
      {"IHist", {{"IHistID", ftInteger}, {"TransType", ftInteger}, {"TransDescription", ftString, 40}}},
      {"Users", {{"UserName", ftString, 30}, {"PackRepair", ftBoolean}}},
  };
  for (std::string_view name : kCompanyTableOrder) {
    const bool given = std::any_of(tables.begin(), tables.end(), [&](const TableSpec& t) { return t.name == name; });
    if (!given) tables.push_back({std::string(name), {{"ID", ftInteger}, {"Name", ftString, 20}}});
  }
  return tables;
}

// Creates the tables in `folder` through a table component on the session.
inline void CreateTables(cairn::TCairnSession& session, const std::string& folder,
                         const std::vector<TableSpec>& tables) {
  for (const TableSpec& spec : tables) {
    cairn::TCairnTable maker;
    maker.SetSessionName(session.SessionName());
    maker.SetDatabaseName(folder);
    maker.SetTableName(TableFileName(spec.name));
    for (const FieldSpec& field : spec.fields) {
      maker.TableFieldDefs().Add(field.name, field.type, {.size = field.size});
    }
    maker.IndexDefs().Add("", spec.fields.front().name, {platform::ixPrimary, platform::ixUnique});
    maker.CreateTable();
  }
}

// A table component on a table of a folder (closed).
inline std::unique_ptr<cairn::TCairnTable> TableOf(cairn::TCairnSession& session, const std::string& folder,
                                                   std::string_view table) {
  auto component = std::make_unique<cairn::TCairnTable>();
  component->SetSessionName(session.SessionName());
  component->SetDatabaseName(folder);
  component->SetTableName(TableFileName(table));
  return component;
}

// A column of a table, read in primary order as text ("" for null).
inline std::vector<std::string> Column(cairn::TCairnSession& session, const std::string& folder, std::string_view table,
                                       std::string_view field) {
  auto component = TableOf(session, folder, table);
  component->Open();
  std::vector<std::string> values;
  for (component->First(); !component->Eof(); component->Next()) {
    const platform::TField& value = component->FieldByName(field);
    values.push_back(value.IsNull() ? std::string() : value.AsString());
  }
  return values;
}

// The dataset components and an open scratch company: the session "mySession", the database
// "Company" on the folder "company", and the company table open as the shell keeps it.
class MaintenanceTest : public ::testing::Test {
 protected:
  MaintenanceTest() {
    cairn::LocalCursor::RegisterWithDatabases();
    components_.Engine().SetTableReadLockWaitTime(1);
    components_.Engine().SetTableWriteLockWaitTime(1);
    platform::Application::Instance().SetTitle("KESTAL ERP");
    std::filesystem::create_directories(folder_);
    session_.SetSessionName("mySession");
    database_.SetSessionName("mySession");
    database_.SetDatabaseName("Company");
    database_.SetDirectory(folder_);
    CreateTables(session_, folder_, CurrentLayouts());
    company_table_.SetSessionName("mySession");
    company_table_.SetDatabaseName("Company");
    company_table_.SetTableName("Company.DAT");
    company_table_.Open();
    company_table_.Append();
    company_table_.FieldByName("CompanyID").SetAsInteger(1);
    company_table_.FieldByName("CompanyName").SetAsString("Current Ltd");
    company_table_.FieldByName("ApplicationVersion").SetAsString("1.01");
    company_table_.Post();
  }
  ~MaintenanceTest() override {
    platform::Application::Instance().FreeAllForms();
    platform::Application::ProcessMessages();
    company_table_.Close();
    database_.Close();
    session_.Close();
  }

  // Appends a row to a table of the company (or of another folder) with the given fields.
  void AddRow(std::string_view table, const std::vector<std::pair<std::string, platform::Variant>>& values,
              const std::string& folder = {}) {
    auto component = TableOf(session_, folder.empty() ? folder_ : folder, table);
    component->Open();
    component->Append();
    for (const auto& [field, value] : values) component->FieldByName(field).SetValue(value);
    component->Post();
  }

  testing_support::TempDir dir_;
  cairn::DatasetComponents components_;
  std::string folder_ = dir_.File("company");
  cairn::TCairnSession session_;
  cairn::TCairnDatabase database_;
  cairn::TCairnTable company_table_;
  OpenCompany company_{session_, database_, company_table_, folder_, "KESTAL ERP"};
};

}  // namespace kestal::maintenance_testing

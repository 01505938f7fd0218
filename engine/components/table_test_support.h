// Test helpers of the table datasets: the table "Items" made through the table component in the
// company database, and ways to fill and read it.
//
// Items: ID integer (the primary index), Name string(20) (index "ByName", case-insensitive),
// Amount integer, Notes memo; index "ByAmountName" on Amount;Name with Amount descending.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/components/cairn_table.h"
#include "engine/components/components_test_support.h"
#include "platform/dataset/data_source.h"

namespace cairn::components_testing {

class TableTest : public ComponentsTest {
 protected:
  TableTest() {
    PlaceCompany(database);
    TCairnTable maker;
    maker.SetDatabaseName("Company");
    maker.SetTableName("Items");
    DefineItems(maker);
    maker.CreateTable();
  }

  static void DefineItems(TCairnTable& table) {
    TCairnFieldDefs& fields = table.TableFieldDefs();
    fields.Add("ID", platform::ftInteger, {.required = true});
    fields.Add("Name", platform::ftString, {.size = 20});
    fields.Add("Amount", platform::ftInteger);
    fields.Add("Notes", platform::ftMemo);
    TCairnIndexDefs& indexes = table.IndexDefs();
    indexes.Add("", "ID", {platform::ixPrimary, platform::ixUnique});
    indexes.Add("ByName", "Name", {platform::ixCaseInsensitive});
    indexes.Add("ByAmountName", "Amount;Name", {}, {.desc_fields = "Amount"});
  }

  // A closed table component on Items.
  std::unique_ptr<TCairnTable> Items(const std::string& session_name = {}) {
    auto table = std::make_unique<TCairnTable>();
    table->SetSessionName(session_name);
    table->SetDatabaseName("Company");
    table->SetTableName("Items");
    return table;
  }

  static void Add(TCairnTable& table, int id, const std::string& name, int amount) {
    table.Append();
    table.FieldByName("ID").SetAsInteger(id);
    table.FieldByName("Name").SetAsString(name);
    table.FieldByName("Amount").SetAsInteger(amount);
    table.Post();
  }

  // Items 1..count named "Item <id>" with amounts id * 10.
  static void Fill(TCairnTable& table, int count) {
    for (int id = 1; id <= count; ++id) Add(table, id, "Item " + std::to_string(id), id * 10);
  }

  // The IDs from the current record to the end (the position moves).
  static std::vector<int> IdsFromHere(TCairnTable& table) {
    std::vector<int> ids;
    for (; !table.Eof(); table.Next()) ids.push_back(table.FieldByName("ID").AsInteger());
    return ids;
  }
  static std::vector<int> AllIds(TCairnTable& table) {
    table.First();
    return IdsFromHere(table);
  }

  TCairnDatabase database;
};

// A data link that asks its dataset for a window of several records (as a grid does).
class WindowLink : public platform::TDataLink {
 public:
  WindowLink(platform::TDataSet& dataset, int rows) {
    source_.SetDataSet(&dataset);
    SetDataSource(&source_);
    SetBufferCount(rows);
  }
  ~WindowLink() override { SetDataSource(nullptr); }

 private:
  platform::TDataSource source_;
};

}  // namespace cairn::components_testing

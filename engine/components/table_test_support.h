// Test helpers of the table datasets: the table "Items" made through the table component in the
// company database, and ways to fill and read it.
//
// Items: ID integer (the primary index), Name string(20) (index "ByName", case-insensitive),
// Amount integer, Notes memo; index "ByAmountName" on Amount;Name with Amount descending.
//
// Each table suite runs twice: on a local session, and on the default session activated as a
// remote one, logged in to a server started on 127.0.0.1 that serves the company folder as the
// database "Company". Both give the same rows, errors and codes. The tests that read the table's
// files look in the same folder either way, and the second session and the child processes open
// the folder locally beside the server. A delimited text file is named by a path on a local
// session and by a bare name in the database's transfer folder on a remote one, which is all a
// server takes. None of these suites stays local; the record event tests (cairn_record_test.cpp)
// do, as triggers run in the engine that writes the record, which a remote session's is not.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"
#include "engine/components/components_test_support.h"
#include "engine/core/remote/remote_database.h"
#include "engine/core/remote/remote_session.h"
#include "engine/core/remote/session_kinds.h"
#include "engine/cursor/remote/remote_cursor.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/server_test_support.h"
#include "platform/dataset/data_source.h"

namespace cairn::components_testing {

enum class TableSessionKind { kLocal, kRemote };

inline void PrintTo(TableSessionKind kind, std::ostream* out) {
  *out << (kind == TableSessionKind::kLocal ? "local" : "remote");
}
inline std::string TableSessionKindName(const ::testing::TestParamInfo<TableSessionKind>& info) {
  return info.param == TableSessionKind::kLocal ? "Local" : "Remote";
}

// The table Items on a session of the given kind.
class TableTest : public ComponentsTest {
 protected:
  explicit TableTest(TableSessionKind kind = TableSessionKind::kLocal) : kind_(kind) {
    if (kind == TableSessionKind::kRemote) {
      ServeCompanyRemotely();
    } else {
      PlaceCompany(database);
    }
    TCairnTable maker;
    maker.SetDatabaseName("Company");
    maker.SetTableName("Items");
    DefineItems(maker);
    maker.CreateTable();
    if (Remote()) {
      EXPECT_NE(dynamic_cast<RemoteDatabase*>(database.EngineDatabase()), nullptr) << "the table is the server's";
    }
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

  ~TableTest() override {
    database.Close();
    if (server_) {
      default_session().Close();
      SessionKinds::Remove(stRemote);
    }
  }

  bool Remote() const { return kind_ == TableSessionKind::kRemote; }
  // The company's folder: the server serves the same folder in a remote run.
  std::string CompanyFolder() const { return Subfolder("company"); }

  TCairnDatabase database;

 private:
  // A server on 127.0.0.1 serves the folder as "Company" to a user with every right, and the
  // default session logs in to it as that user.
  void ServeCompanyRemotely() {
    RemoteCursor::RegisterWithDatabases();
    InstallRemoteSessionKind();
    server_ = std::make_unique<server_testing::ServerFixture>();
    server_->Start();
    const std::string company = Subfolder("company");
    server_->Configuration().AddDatabase("Company", "", company);
    server_->AddUser("ann", "secret");
    server_->Configuration().AddDatabaseUser("Company", "ann", kAllRights);
    TCairnSession& session = default_session();
    session.SetSessionType(stRemote);
    session.SetRemoteAddress("127.0.0.1");
    session.SetRemotePort(server_->MainPort());
    session.SetRemoteUser("ann");
    session.SetRemotePassword("secret");
    database.SetDatabaseName("Company");
    database.SetRemoteDatabase("Company");
  }

  TableSessionKind kind_;
  std::unique_ptr<server_testing::ServerFixture> server_;  // outlives the components' use of it
};

// The table suites that run on both session kinds (KESTAL_TABLE_SUITE_BOTH_WAYS).
class TableSessionsTest : public TableTest, public ::testing::WithParamInterface<TableSessionKind> {
 protected:
  TableSessionsTest() : TableTest(GetParam()) {}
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

// Runs a table suite on both session kinds.
#define KESTAL_TABLE_SUITE_BOTH_WAYS(suite)                                                           \
  INSTANTIATE_TEST_SUITE_P(Sessions, suite,                                                           \
                           ::testing::Values(::cairn::components_testing::TableSessionKind::kLocal,   \
                                             ::cairn::components_testing::TableSessionKind::kRemote), \
                           ::cairn::components_testing::TableSessionKindName)

}  // namespace cairn::components_testing

// Database components: names, sessions, connecting folders and the in-memory database,
// transactions, and the datasets they close.
#include "engine/components/cairn_database.h"

#include <gtest/gtest.h>

#include "engine/components/components_test_support.h"

namespace cairn {
namespace {

using components_testing::ComponentsTest;
using components_testing::EmptyDataSet;
using components_testing::MessageOf;

// Backslashes become forward slashes before the name is checked, so "data\\company" is refused
// under the name 'data/company'. A delimiter or a drive colon is enough for the refusal.
TEST_F(ComponentsTest, NamesTakeThePathDelimiterAndPlacedDatabasesRefusePaths) {
  TCairnDatabase database;
  EXPECT_EQ(database.Session(), &default_session());
  EXPECT_EQ(database.SessionName(), "Default");
  EXPECT_TRUE(database.KeepConnection());
  EXPECT_EQ(MessageOf([&] { database.SetDatabaseName("/data/company"); }),
            "Database name '/data/company' is not valid");
  EXPECT_EQ(MessageOf([&] { database.SetDatabaseName("C:Company"); }), "Database name 'C:Company' is not valid");
  EXPECT_EQ(MessageOf([&] { database.SetDatabaseName("data\\company"); }), "Database name 'data/company' is not valid");
  // None of the three refused assignments left anything behind. The name is still empty, which is
  // what makes Open() fail further down.
  EXPECT_EQ(database.DatabaseName(), "");

  // Directory() loses only its trailing delimiter, because the leading one makes the path
  // absolute. RemoteDatabase() loses both.
  database.SetDirectory("\\data\\company\\");
  EXPECT_EQ(database.Directory(), "/data/company");
  database.SetRemoteDatabase("\\Company\\");
  EXPECT_EQ(database.RemoteDatabase(), "Company");

  // A directory and a remote name do not stand in for the database name.
  EXPECT_EQ(MessageOf([&] { database.Open(); }), "Database name is missing");
  EXPECT_FALSE(database.Connected());
}

TEST_F(ComponentsTest, ATemporaryNamesakeNobodyUsesGivesWayAndAPlacedOneRefuses) {
  TCairnSession mine;
  mine.SetSessionName("Mine");
  mine.SetKeepConnections(true);
  const std::string path = Subfolder("company");
  // OpenDatabase() accepts a path and makes a database known by it, while SetDatabaseName() below
  // refuses that same path for a placed database.
  TCairnDatabase& temporary = mine.OpenDatabase(path);
  TCairnDatabase first(&mine);
  EXPECT_EQ(MessageOf([&] { first.SetDatabaseName(path); }), "Database name '" + path + "' is not valid");
  first.SetDatabaseName("Company");
  TCairnDatabase second(&mine);
  // Names are compared without regard to case, so "COMPANY" clashes with "Company".
  EXPECT_EQ(MessageOf([&] { second.SetDatabaseName("COMPANY"); }), "Database name 'COMPANY' already exists");

  // A placed database refuses a name that another session's database moving in already has.
  TCairnSession other;
  other.SetSessionName("Other");
  TCairnDatabase moved(&other);
  moved.SetDatabaseName("Company");  // free in "Other"
  // The clash arises in the session being entered: "Company" was free in "Other" but belongs to
  // `first` in "Mine".
  EXPECT_EQ(MessageOf([&] { moved.SetSessionName("Mine"); }), "Database name 'Company' already exists");
  EXPECT_EQ(moved.DatabaseName(), "") << "cleared when the new session has the name";

  // A temporary database in use keeps its name; once nobody uses it, it gives way.
  TCairnDatabase& memory = mine.OpenDatabase("Memory");
  ASSERT_TRUE(memory.Temporary());
  EXPECT_EQ(MessageOf([&] { second.SetDatabaseName("memory"); }), "Database name 'memory' already exists");
  // This gives back the use that OpenDatabase() took. The connection survives it because the
  // session keeps connections, so being unused and being closed are separate conditions here.
  mine.CloseDatabase(memory);
  EXPECT_TRUE(memory.Connected()) << "KeepConnections";
  const int count = mine.GetDatabaseCount();
  second.SetDatabaseName("memory");
  // `second` was already counted in the session before it got its name, so the total drops by one
  // when the temporary database goes.
  EXPECT_EQ(mine.GetDatabaseCount(), count - 1);
  EXPECT_EQ(mine.FindDatabase("MEMORY"), &second);
  // The other temporary database has a different name and must survive the renaming.
  EXPECT_EQ(mine.FindDatabase(path), &temporary);
}

TEST_F(ComponentsTest, ConnectingOpensTheFolderOrTheInMemoryDatabaseThroughTheSession) {
  const std::string path = Subfolder("company");
  TCairnDatabase database;
  database.SetDatabaseName("Company");
  // The trailing slash is deliberate: the engine database is expected below under the path without
  // it.
  database.SetDirectory(path + "/");
  std::vector<std::string> events;
  database.BeforeConnect = [&](platform::TCustomConnection&) { events.push_back("before"); };
  database.AfterConnect = [&](platform::TCustomConnection&) { events.push_back("after"); };
  database.Open();
  EXPECT_EQ(events, (std::vector<std::string>{"before", "after"}));
  ASSERT_TRUE(database.Connected());
  EXPECT_TRUE(default_session().Active()) << "connecting activates the session";
  EXPECT_EQ(database.EngineDatabase()->GetName(), path);
  EXPECT_EQ(database.EngineDatabase()->GivenName(), "Company");
  // Properties that shape the connection are fixed while it is open, so the setters raise instead
  // of storing a value that would not take effect.
  EXPECT_EQ(MessageOf([&] { database.SetDirectory("/elsewhere"); }),
            "Cannot perform this operation on an open database");
  EXPECT_EQ(MessageOf([&] { database.SetKeepTablesOpen(true); }), "Cannot perform this operation on an open database");
  database.Close();
  EXPECT_EQ(database.EngineDatabase(), nullptr);

  TCairnDatabase memory;
  // No directory is set here. The name alone, in any case, selects the in-memory database.
  memory.SetDatabaseName("MEMORY");
  memory.Open();
  ASSERT_TRUE(memory.Connected());
  EXPECT_TRUE(memory.EngineDatabase()->IsMemory());

  TCairnDatabase unknown;
  unknown.SetDatabaseName("Nowhere");
  // Naming a session that does not exist is accepted, and Session() falls back to the default one.
  // The error is put off until Open() needs the named session.
  unknown.SetSessionName("NoSuchSession");
  EXPECT_EQ(unknown.Session(), &default_session()) << "no session of that name yet";
  EXPECT_EQ(MessageOf([&] { unknown.Open(); }), "Session name 'NoSuchSession' is not valid");
  EXPECT_FALSE(unknown.Connected());
}

TEST_F(ComponentsTest, TransactionsRefuseTwiceAndWithoutOne) {
  TCairnDatabase database;
  PlaceCompany(database);
  EXPECT_EQ(MessageOf([&] { database.StartTransaction(); }), "Cannot perform this operation on a closed database");
  database.Open();
  EXPECT_EQ(MessageOf([&] { database.Commit(); }), "Database 'Company' has no active transaction");
  EXPECT_EQ(MessageOf([&] { database.Rollback(); }), "Database 'Company' has no active transaction");
  database.StartTransaction();
  EXPECT_TRUE(database.InTransaction());
  // Passing a table list does not get round the rule of one transaction at a time.
  EXPECT_EQ(MessageOf([&] { database.StartTransaction({"Vendors"}); }),
            "Database 'Company' already has an active transaction");
  database.Commit();
  EXPECT_FALSE(database.InTransaction());
  // Starting again straight after Commit() works only if the commit really ended the first
  // transaction.
  database.StartTransaction();
  database.Rollback();
  EXPECT_FALSE(database.InTransaction());
}

TEST_F(ComponentsTest, DisconnectingClosesTheDatasetsLastAttachedFirst) {
  TCairnDatabase database;
  PlaceCompany(database);
  std::vector<std::string> closed;
  // Declared after `database`, so the datasets are destroyed before the database they refer to.
  std::vector<std::unique_ptr<EmptyDataSet>> datasets;
  for (const char* name : {"first", "second", "third"}) {
    datasets.push_back(std::make_unique<EmptyDataSet>());
    datasets.back()->SetDatabaseName("Company");
    // `name` is captured by value because the loop variable is gone by the time the handler runs,
    // when the database closes.
    datasets.back()->BeforeClose = [&closed, name](platform::TDataSet&) { closed.push_back(name); };
    datasets.back()->Open();
  }
  EXPECT_EQ(database.DataSetCount(), 3);
  EXPECT_EQ(database.UseCount(), 3);
  database.Close();
  EXPECT_EQ(closed, (std::vector<std::string>{"third", "second", "first"}));
  EXPECT_EQ(database.DataSetCount(), 0);
  EXPECT_EQ(database.UseCount(), 0);
  // Closing the database also detaches its datasets, so none of them keeps a pointer to it.
  for (const auto& dataset : datasets) {
    EXPECT_FALSE(dataset->Active());
    EXPECT_EQ(dataset->Database(), nullptr);
  }
}

TEST_F(ComponentsTest, KeepConnectionOffClosesAnUnusedDatabaseAtOnce) {
  TCairnDatabase database;
  PlaceCompany(database);
  database.Open();
  EmptyDataSet dataset;
  dataset.SetDatabaseName("Company");
  dataset.Open();
  // With a dataset still open the new setting has to wait: the connection drops when the last user
  // closes, as the next lines check.
  database.SetKeepConnection(false);
  EXPECT_TRUE(database.Connected()) << "a dataset still uses it";
  dataset.Close();
  EXPECT_FALSE(database.Connected());
  database.SetKeepConnection(true);
  database.Open();
  // This time nothing uses the database, so the setter itself closes the connection.
  database.SetKeepConnection(false);
  EXPECT_FALSE(database.Connected());
}

TEST_F(ComponentsTest, DatabasesOfAFreedSessionMoveToTheDefaultSession) {
  // Held by pointer so that the session can be freed in mid-test while the database lives on.
  auto mine = std::make_unique<TCairnSession>();
  mine->SetSessionName("Mine");
  TCairnDatabase database(mine.get());
  PlaceCompany(database);
  database.Open();
  EXPECT_EQ(database.Session(), mine.get());
  mine.reset();
  EXPECT_FALSE(database.Connected());
  EXPECT_EQ(database.Session(), &default_session());
  // The name is cleared as well. Had "Mine" stayed, Open() below would look for a session that no
  // longer exists.
  EXPECT_EQ(database.SessionName(), "");
  database.Open();
  EXPECT_TRUE(database.Connected());
}

TEST_F(ComponentsTest, AWrapperFrontsAnEngineDatabaseWithoutClosingIt) {
  TCairnDatabase owner;
  PlaceCompany(owner);
  owner.Open();
  TCairnDatabase wrapper;
  // The wrapper takes its name and directory from the engine database it is given, so nothing is
  // set on it beforehand.
  wrapper.WrapEngineDatabase(*owner.EngineDatabase());
  EXPECT_TRUE(wrapper.Connected());
  EXPECT_EQ(wrapper.DatabaseName(), "Company");
  EXPECT_EQ(wrapper.Directory(), owner.Directory());
  // Closing the wrapper only lets go of the engine database; `owner` still holds the connection.
  wrapper.Close();
  EXPECT_FALSE(wrapper.Connected());
  EXPECT_TRUE(owner.Connected());
  owner.StartTransaction();  // the engine database is still there
  owner.Rollback();
}

}  // namespace
}  // namespace cairn

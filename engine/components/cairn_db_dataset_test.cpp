// Database-bound datasets: the database-use flags hold the database through the session.
#include "engine/components/cairn_db_dataset.h"

#include <gtest/gtest.h>

#include "engine/components/components_test_support.h"

namespace cairn {
namespace {

using components_testing::ComponentsTest;
using components_testing::EmptyDataSet;
using components_testing::MessageOf;

// Checks when a dataset opens, shares and gives back its database, using real session and database
// components with a dataset that has no data of its own. The tests follow the hold from outside,
// through the database's use count, the session's database count and the dataset's flags. Most
// expectations depend on the steps before them, so the order of opens, closes and flag changes
// matters. Cases that change the keep-connection settings set them before the database is opened.
TEST_F(ComponentsTest, TwoDatasetsOpenTheirDatabaseOnceAndCloseItUnlessItKeepsItsConnection) {
  for (const bool keep : {true, false}) {
    TCairnDatabase database;
    PlaceCompany(database);
    database.SetKeepConnection(keep);
    EmptyDataSet first;
    EmptyDataSet second;
    first.SetDatabaseName("Company");
    // The different case is deliberate: both names must find the same component.
    second.SetDatabaseName("company");
    first.Open();
    second.Open();
    EXPECT_EQ(first.Database(), &database);
    EXPECT_EQ(second.Database(), &database);
    // Each dataset counts as one use, however many flags it sets.
    EXPECT_EQ(database.UseCount(), 2);
    EXPECT_EQ(default_session().GetDatabaseCount(), 1) << "no temporary database";
    first.Close();
    // The second dataset still holds its use, so the connection stays up whatever keep says.
    EXPECT_TRUE(database.Connected());
    second.Close();
    EXPECT_EQ(database.Connected(), keep) << keep;
    EXPECT_EQ(database.UseCount(), 0);
  }
}

TEST_F(ComponentsTest, AFolderPathOpensThroughATemporaryDatabase) {
  const std::string path = Subfolder("company");
  for (const bool keep : {false, true}) {
    default_session().SetKeepConnections(keep);
    EmptyDataSet dataset;
    dataset.SetDatabaseName(path);
    // No database component carries this path as its name, so the session has to make one.
    dataset.Open();
    ASSERT_NE(dataset.Database(), nullptr);
    EXPECT_TRUE(dataset.Database()->Temporary());
    EXPECT_EQ(dataset.Database()->Directory(), path);
    dataset.Close();
    // With keep set, the temporary database outlives its last use and stays in the session's list;
    // without it, the close frees it.
    EXPECT_EQ(default_session().GetDatabaseCount(), keep ? 1 : 0) << keep;
  }
  // The last pass ran with keep set and left one database behind, which closing the session must
  // remove.
  default_session().Close();
  EXPECT_EQ(default_session().GetDatabaseCount(), 0) << "deactivation frees it";
}

TEST_F(ComponentsTest, NamesChangeOnlyWhileTheDatasetHoldsNothing) {
  EmptyDataSet dataset;
  dataset.SetDatabaseName("a\\b\\c");
  EXPECT_EQ(dataset.DatabaseName(), "a/b/c");
  dataset.SetDatabaseName("Memory");
  // Holds the database without opening the dataset. The closed check therefore passes, and it is
  // the flag test in SetDatabaseName that raises.
  dataset.SetDBFlag(kDatabaseUseFieldList, true);
  EXPECT_EQ(MessageOf([&] { dataset.SetDatabaseName("Other"); }), "Cannot perform this operation on an open database");
  // The unchanged name returns before any check, even with the use held.
  EXPECT_EQ(MessageOf([&] { dataset.SetDatabaseName("Memory"); }), "");
  EXPECT_TRUE(dataset.SetDBFlag(kDatabaseUseFieldList, false));
  dataset.Open();
  // Now the dataset is open, so the closed check raises first, with its own message.
  EXPECT_EQ(MessageOf([&] { dataset.SetSessionName("Other"); }), "Cannot perform this operation on an open dataset");
  EXPECT_EQ(MessageOf([&] { dataset.SetDatabaseName("Other"); }), "Cannot perform this operation on an open dataset");
  dataset.Close();
}

TEST_F(ComponentsTest, FlagsHoldTheDatabaseFromTheFirstToTheLast) {
  default_session().SetKeepConnections(false);
  EmptyDataSet dataset;
  dataset.SetDatabaseName("Memory");
  EXPECT_FALSE(dataset.SetDBFlag(kDatabaseUseFieldList, true));
  TCairnDatabase* database = dataset.Database();
  ASSERT_NE(database, nullptr);
  // The answer is the state before the call: true here, false for the first setting above.
  EXPECT_TRUE(dataset.SetDBFlag(kDatabaseUseFieldList, true)) << "already set: nothing changes";
  EXPECT_EQ(database->UseCount(), 1);
  EXPECT_FALSE(dataset.SetDBFlag(kDatabaseUseIndexList, true));
  // A second flag adds no second use; the database counts the dataset, not its flags.
  EXPECT_EQ(database->UseCount(), 1);
  EXPECT_EQ(database->DataSetCount(), 1);
  EXPECT_TRUE(dataset.SetDBFlag(kDatabaseUseFieldList, false));
  // One flag is still set, so the database must stay held.
  EXPECT_EQ(dataset.Database(), database);
  EXPECT_FALSE(dataset.SetDBFlag(kDatabaseUseFieldList, false));
  EXPECT_TRUE(dataset.SetDBFlag(kDatabaseUseIndexList, false));
  EXPECT_EQ(dataset.Database(), nullptr);
  EXPECT_EQ(dataset.DBFlags(), 0);
  EXPECT_EQ(default_session().GetDatabaseCount(), 0);

  // Allowed at this point because the dataset is closed and all its flags are clear.
  dataset.SetSessionName("Nobody");
  EXPECT_EQ(MessageOf([&] { dataset.SetDBFlag(kDatabaseUseCursor, true); }), "Session name 'Nobody' is not valid");
  // The open failed before the bit was stored, so no use is left to give back.
  EXPECT_EQ(dataset.DBFlags(), 0);
  EXPECT_EQ(MessageOf([&] { dataset.Open(); }), "Session name 'Nobody' is not valid");
  EXPECT_FALSE(dataset.Active());
}

TEST_F(ComponentsTest, ADatabaseMadeBeforeItsSessionMovesToItWhenADatasetOpens) {
  TCairnDatabase database;
  PlaceCompany(database);
  // No session of this name exists yet, so the database stays with the default session.
  database.SetSessionName("Late");
  EXPECT_EQ(database.Session(), &default_session());
  TCairnSession late;
  late.SetSessionName("Late");
  EmptyDataSet dataset;
  dataset.SetSessionName("Late");
  dataset.SetDatabaseName("Company");
  // Opening sets the first flag, which runs ResolveDatabase: session Late does not know the
  // database, the default session does, and so it is rebound before the open.
  dataset.Open();
  EXPECT_EQ(database.Session(), &late);
  EXPECT_EQ(dataset.Database(), &database);
  EXPECT_EQ(late.GetDatabaseCount(), 1);
}

}  // namespace
}  // namespace cairn

// A company folder changed as a whole: a creation killed at any file change leaves no company or
// the whole one, and the next attempt finds the folder clean; what a live run keeps is left alone.
#include "app/schema/company_work.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/schema/company_creator.h"
#include "app/schema/company_schema.h"
#include "app/schema/kill_test_support.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"
#include "engine/core/database/local_database.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/local/local_kinds.h"
#include "testing/folder_snapshot.h"
#include "testing/temp_dir.h"

namespace kestal {
namespace {

namespace fs = std::filesystem;

// Creates a company in the folder args[0]; the mark falls where the tables are made and the
// creation turns to putting them in place.
KESTAL_CHILD(create_company_killed) {
  cairn::RegisterLocalKinds();
  cairn::DatasetComponents components;
  kill_testing::KillSwitch kill(components, args.at(1));
  cairn::TCairnSession session;
  session.SetSessionName(std::string(kCompanySessionName));
  cairn::TCairnDatabase database;
  database.SetSessionName(kCompanySessionName);
  database.SetDatabaseName(kCompanyDatabaseName);
  database.SetDirectory(args.at(0));
  CreateCompanyTables(database, [&](cairn::TCairnDatabase&) { kill.Mark(); });
  return kill.Finish(args.at(2));
}

// Appends one row with `field` = `value` to a company table of `database`.
void AddRow(cairn::TCairnDatabase& database, const std::string& table, const std::string& field,
            const std::string& value) {
  cairn::TCairnTable component;
  component.SetSessionName(database.SessionName());
  component.SetDatabaseName(database.DatabaseName());
  component.SetTableName(table);
  component.Open();
  component.Append();
  component.FieldByName(field).SetAsString(value);
  component.Post();
}

// Puts a new `Bank` (one row "new") and a new `Company` (one row) in the place of the folder
// args[0]'s tables; the mark falls where the tables are made and publishing starts.
KESTAL_CHILD(publish_killed) {
  cairn::RegisterLocalKinds();
  cairn::DatasetComponents components;
  kill_testing::KillSwitch kill(components, args.at(1));
  cairn::TCairnSession session;
  session.SetSessionName(std::string(kCompanySessionName));
  cairn::TCairnDatabase database;
  database.SetSessionName(kCompanySessionName);
  database.SetDatabaseName(kCompanyDatabaseName);
  database.SetDirectory(args.at(0));
  CompanyWork work(database);
  for (const char* table : {"Bank", "Company"}) CreateCompanyTable(work.Draft(), CompanyTable(table));
  AddRow(work.Draft(), "Bank", "BankName", "new");
  AddRow(work.Draft(), "Company", "CompanyName", "new");
  kill.Mark();
  work.Publish();
  return kill.Finish(args.at(2));
}

class CompanyWorkTest : public ::testing::Test {
 protected:
  CompanyWorkTest() {
    cairn::RegisterLocalKinds();
    components_.Engine().SetTableReadLockWaitTime(1);
    components_.Engine().SetTableWriteLockWaitTime(1);
    fs::create_directories(folder_);
    session_.SetSessionName(std::string(kCompanySessionName));
    database_.SetSessionName(kCompanySessionName);
    database_.SetDatabaseName(kCompanyDatabaseName);
    database_.SetDirectory(folder_);
  }

  // Every name in the folder but the engine's lock file, folders included.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.insert(entry.path().filename().string());
    names.erase(components_.Engine().LockFileName());
    return names;
  }

  bool Verifies(const std::string& table) {
    database_.Open();
    cairn::LocalCursor cursor(dynamic_cast<cairn::LocalDatabase&>(*database_.EngineDatabase()));
    cursor.SetTableName(table);
    cursor.SetOpenOptions({.exclusive = true});
    return cursor.VerifyOrRepairTable({.verify_only = true});
  }

  void Reset() {
    database_.Close();
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }

  testing_support::TempDir scratch_;
  const std::string folder_ = scratch_.File("company");
  cairn::DatasetComponents components_;
  cairn::TCairnSession session_;
  cairn::TCairnDatabase database_;
};

TEST_F(CompanyWorkTest, ACreationKilledAtAnyChangeLeavesNoCompanyOrTheWholeOneAndTheNextAttemptSucceeds) {
  const kill_testing::ChangeCount count =
      kill_testing::CountChanges("create_company_killed", {folder_}, scratch_.File("count"));
  const std::set<std::string> whole = Names();
  ASSERT_TRUE(whole.contains("Company.dat"));
  ASSERT_GT(count.marked, 59);
  kill_testing::Tally tally;
  for (int64_t call : kill_testing::KillPoints(count, 1, 4)) {
    SCOPED_TRACE("killed at change " + std::to_string(call) + " of " + std::to_string(count.total));
    Reset();
    if (!kill_testing::RunKilled("create_company_killed", {folder_}, call)) continue;
    // The next start finds no company, or the whole one.
    CleanUpCompanyFolder(std::string(kCompanySessionName), folder_);
    const std::set<std::string> names = Names();
    if (names.empty()) {
      ++tally.as_before;
      CreateCompanyTables(database_);
    } else if (names == whole && Verifies("Company")) {
      ++tally.whole;
    } else {
      ++tally.partial;
      continue;
    }
    EXPECT_EQ(Names(), whole);
  }
  tally.Report("company creation");
}

// The protocol itself, killed at every change from the moment the tables are put in place: the
// next open of the folder finds the old `Bank` and no `Company`, or the new of both.
TEST_F(CompanyWorkTest, PublishingKilledAtEveryChangeLeavesTheOldTablesOrAllTheNewOnes) {
  CreateCompanyTable(database_, CompanyTable("Bank"));
  AddRow(database_, "Bank", "BankName", "old");
  database_.Close();
  const testing_support::FolderSnapshot old_folder = testing_support::ReadFolder(folder_);
  const kill_testing::ChangeCount count =
      kill_testing::CountChanges("publish_killed", {folder_}, scratch_.File("count"));
  const auto read = [&] {
    std::string state;
    for (const auto& [table, field] : {std::pair{"Bank", "BankName"}, std::pair{"Company", "CompanyName"}}) {
      cairn::TCairnTable component;
      component.SetSessionName(kCompanySessionName);
      component.SetDatabaseName(kCompanyDatabaseName);
      component.SetTableName(table);
      if (!component.Exists()) {
        state += std::string(table) + ": none; ";
        continue;
      }
      component.Open();
      state += std::string(table) + ": " + std::to_string(component.RecordCount()) + " " +
               component.FieldByName(field).AsString() + "; ";
    }
    database_.Close();
    return state;
  };
  const std::string published = read();
  ASSERT_EQ(published, "Bank: 1 new; Company: 1 new; ");
  kill_testing::Tally tally;
  for (int64_t call : kill_testing::KillPoints(count, 2, count.total)) {
    SCOPED_TRACE("killed at change " + std::to_string(call) + " of " + std::to_string(count.total));
    testing_support::RestoreFolder(folder_, old_folder);
    if (!kill_testing::RunKilled("publish_killed", {folder_}, call)) continue;
    const std::string state = read();
    if (state == published) {
      ++tally.whole;
    } else if (state == "Bank: 1 old; Company: none; ") {
      ++tally.as_before;
    } else {
      ++tally.partial;
      ADD_FAILURE() << state;
    }
    EXPECT_TRUE(CleanUpCompanyWork(database_));
    database_.Close();
    for (const std::string& name : Names()) EXPECT_FALSE(IsCompanyWorkName(name)) << "left behind: " << name;
  }
  tally.Report("publishing two tables");
}

TEST_F(CompanyWorkTest, ALiveRunIsLeftAloneAndADeadOneIsRemovedWithWhatItMoved) {
  std::string live_folder;
  {
    CompanyWork live(database_);
    live_folder = live.Folder();
    CreateCompanyTable(live.Draft(), CompanyTable("Bank"));
    live.Draft().Close();
    // Another program cleaning the folder meanwhile finds the run alive.
    cairn::TCairnSession other_session;
    other_session.SetSessionName("otherSession");
    cairn::TCairnDatabase other;
    other.SetSessionName("otherSession");
    other.SetDatabaseName("other");
    other.SetDirectory(folder_);
    CleanUpCompanyWork(other);
    EXPECT_TRUE(fs::exists(live_folder + "Bank.dat"));
    other.Close();
  }
  EXPECT_FALSE(fs::exists(live_folder)) << "an unpublished run takes its work folder away";

  // A run that died after moving a file into the folder: its work folder and the file go.
  const std::string dead = folder_ + "/.kestal-work-Ab3dE9";
  fs::create_directories(dead);
  std::ofstream(dead + "/owner") << "";
  std::ofstream(folder_ + "/kestal-work-Ab3dE9-Bank.dat") << "half";
  std::ofstream(folder_ + "/kestal-work-notes.txt") << "not a run's";
  CleanUpCompanyWork(database_);
  EXPECT_EQ(Names(), (std::set<std::string>{"kestal-work-notes.txt"}));
  EXPECT_TRUE(IsCompanyWorkName(".kestal-work-Ab3dE9"));
  EXPECT_TRUE(IsCompanyWorkName("kestal-work-Ab3dE9-Bank.dat"));
  EXPECT_FALSE(IsCompanyWorkName("kestal-work-notes.txt"));
  EXPECT_FALSE(IsCompanyWorkName("Bank.dat"));
}

}  // namespace
}  // namespace kestal

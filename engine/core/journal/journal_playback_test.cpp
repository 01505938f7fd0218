// Ending what a dead process left: a live writer's journal is left alone, a torn one goes
// unplayed, a whole one is played, a file that never was a journal stays, and a master goes with
// its last child.
#include "engine/core/journal/journal_playback.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cache/buffer_engine_file.h"
#include "engine/core/journal/journal_file.h"
#include "engine/core/journal/journal_test_support.h"
#include "platform/os/directory.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using journal_testing::DataFileTarget;
using journal_testing::ReadDisk;
using journal_testing::WriteDisk;

class JournalPlaybackTest : public ::testing::Test {
 protected:
  JournalPlaybackTest() {
    engine_.Start("cairn.lck");
    WriteDisk(Table(), "0123456789");
  }
  std::string Folder() const { return dir_.path() + "/"; }
  std::string Table() const { return Folder() + "orders.dat"; }
  // An undo journal that puts "abc" at 2 and cuts the file to 8 bytes.
  std::vector<uint8_t> Undo(std::string_view master = {}) const {
    JournalBuilder builder(JournalKind::kUndo, 99, master);
    const std::string image = "abc";
    builder.AddImage(FileKind::kData, 2, std::vector<uint8_t>(image.begin(), image.end()));
    builder.AddLength(FileKind::kData, 8);
    builder.Close();
    return builder.Bytes();
  }
  JournalOutcome Recover() {
    DataFileTarget target(engine_, Table());
    return RecoverTableJournal(engine_, Folder(), "Orders", target, {});
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    platform::ListFiles(dir_.path(), names);
    return names;
  }

  testing_support::TempDir dir_;
  TDataEngine engine_;
};

TEST_F(JournalPlaybackTest, ALiveWritersJournalIsLeftAloneAndPlayedOnceItsWriterIsGone) {
  EXPECT_EQ(Recover(), JournalOutcome::kNone);
  {
    JournalFile writer(engine_, Folder(), journal_names::TableJournal("Orders"));
    ASSERT_TRUE(writer.Create());
    writer.Write(Undo(), {});
    EXPECT_TRUE(TableJournalExists(Folder(), "ORDERS"));
    EXPECT_EQ(Recover(), JournalOutcome::kLive);  // its writer holds it
    EXPECT_EQ(ReadDisk(Table()), "0123456789");
  }  // the writer is gone; its journal stays
  EXPECT_EQ(Recover(), JournalOutcome::kPlayed);
  EXPECT_EQ(ReadDisk(Table()), "01abc567");
  EXPECT_EQ(Files(), std::vector<std::string>{"orders.dat"});
}

TEST_F(JournalPlaybackTest, ATornJournalGoesUnplayedAndAForeignFileStays) {
  const std::vector<uint8_t> whole = Undo();
  WriteDisk(Folder() + "orders.jnl", std::string(whole.begin(), whole.end() - 3));
  WriteDisk(Folder() + "orders.jnl.t0", "prepared");
  EXPECT_EQ(Recover(), JournalOutcome::kRemoved);
  EXPECT_EQ(ReadDisk(Table()), "0123456789");
  EXPECT_EQ(Files(), std::vector<std::string>{"orders.dat"});

  WriteDisk(Folder() + "orders.jnl", "notes of the user");
  EXPECT_EQ(Recover(), JournalOutcome::kNone);
  EXPECT_EQ(ReadDisk(Folder() + "orders.jnl"), "notes of the user");
}

TEST_F(JournalPlaybackTest, AChildIsPlayedOnlyWhileItsMasterIsWholeAndTheMasterGoesWithTheLastChild) {
  const std::string master = journal_names::NewMaster();
  auto writeMaster = [&](bool whole) {
    JournalBuilder builder(JournalKind::kMaster, 5);
    builder.AddChild("orders.jnl");
    builder.AddChild("items.jnl");
    builder.Close();
    const std::vector<uint8_t>& bytes = builder.Bytes();
    WriteDisk(Folder() + master, std::string(bytes.begin(), whole ? bytes.end() : bytes.end() - 1));
  };
  const std::vector<uint8_t> child = Undo(master);
  const std::string child_bytes(child.begin(), child.end());

  // The master is whole: the change was in flight, the child is played back; the master stays
  // for the other child.
  writeMaster(true);
  WriteDisk(Folder() + "orders.jnl", child_bytes);
  WriteDisk(Folder() + "items.jnl", child_bytes);
  EXPECT_EQ(Recover(), JournalOutcome::kPlayed);
  EXPECT_EQ(ReadDisk(Table()), "01abc567");
  EXPECT_TRUE(platform::FileExists(Folder() + master));
  std::remove((Folder() + "items.jnl").c_str());
  RemoveOrphanMasters(engine_, Folder());
  EXPECT_FALSE(platform::FileExists(Folder() + master));

  // A torn master never decided anything: the child goes unplayed, the master with it.
  WriteDisk(Table(), "0123456789");
  writeMaster(false);
  WriteDisk(Folder() + "orders.jnl", child_bytes);
  EXPECT_EQ(Recover(), JournalOutcome::kRemoved);
  EXPECT_EQ(ReadDisk(Table()), "0123456789");
  EXPECT_EQ(Files(), std::vector<std::string>{"orders.dat"});
}

}  // namespace
}  // namespace cairn

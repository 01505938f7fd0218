#include "platform/os/folder_owner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "testing/temp_dir.h"

namespace platform {
namespace {

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Of four folders of the prefix, only the one whose owner let go of its mark goes: a held mark
// keeps its folder, and so does the lack of any mark; another prefix is never looked at. What the
// folder held, subfolders included, goes with it, and a link in it is removed, not followed.
TEST(FolderOwnerTest, OnlyFoldersWhoseOwnerIsGoneAreRemoved) {
  testing_support::TempDir dir;
  for (const char* name : {"work-live", "work-gone", "work-unmarked", "other-gone", "kept"}) {
    ASSERT_EQ(mkdir(dir.File(name).c_str(), 0700), 0) << name;
  }
  const std::unique_ptr<FolderOwnerMark> live = FolderOwnerMark::Place(dir.File("work-live"));
  ASSERT_TRUE(live);
  ASSERT_TRUE(FolderOwnerMark::Place(dir.File("work-gone")));  // let go at once, as by a killed owner
  ASSERT_TRUE(FolderOwnerMark::Place(dir.File("other-gone")));
  ASSERT_EQ(mkdir(dir.File("work-gone/results").c_str(), 0700), 0);
  ASSERT_EQ(symlink(dir.File("kept").c_str(), dir.File("work-gone/results/link").c_str()), 0);

  EXPECT_EQ(RemoveFoldersOfGoneOwners(dir.path(), "work-"), 1);
  EXPECT_FALSE(Exists(dir.File("work-gone")));
  EXPECT_TRUE(Exists(dir.File("work-live/.owner")));
  EXPECT_TRUE(Exists(dir.File("work-unmarked")));
  EXPECT_TRUE(Exists(dir.File("other-gone")));
  EXPECT_TRUE(Exists(dir.File("kept")));
  // Still held: a second remover finds nothing to do.
  EXPECT_EQ(RemoveFoldersOfGoneOwners(dir.path(), "work-"), 0);
}

TEST(FolderOwnerTest, AFolderThatCannotTakeTheMarkIsRefused) {
  testing_support::TempDir dir;
  EXPECT_FALSE(FolderOwnerMark::Place(dir.File("missing")));
}

}  // namespace
}  // namespace platform

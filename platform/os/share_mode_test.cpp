/*
 * Checks which opens, creates, deletes and renames of one file may coexist, between processes and
 * within one. Each test starts from a fresh four-byte file whose creating handle is already gone,
 * so the only share locks are those the test takes. Child processes supply the competing opens and
 * report through their exit codes.
 */
#include "platform/os/share_mode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/os/directory.h"
#include "platform/os/file.h"
#include "platform/os/os_error.h"
#include "platform/os/os_test_support.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

using platform_test::kChildRefused;
using platform_test::kChildSucceeded;

class ShareModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("Company.dat");
    auto created = RealFileSystem().Create(path_, {.must_not_exist = true});
    ASSERT_TRUE(created);
    ASSERT_EQ(created->WriteAt(0, "keep", 4), 4);
  }
  int TryInChild(const std::string& what) { return testing_support::RunChild("os_try", {what, path_}); }
  // Asks by path, without opening the file, so it works while another handle holds it exclusively.
  // A missing file gives -1, distinct from the 0 of an emptied one.
  int64_t SizeOnDisk() const {
    struct stat info {};
    return stat(path_.c_str(), &info) == 0 ? info.st_size : -1;
  }

  testing_support::TempDir dir_;
  std::string path_;
};

TEST_F(ShareModeTest, SharedOpenKeepsOutExclusiveOpensCreatesAndDeletesOfOtherProcesses) {
  auto held = RealFileSystem().Open(path_, OpenAccess::kReadOnly, ShareAccess::kShared);
  ASSERT_TRUE(held);
  EXPECT_EQ(TryInChild("open-shared"), kChildSucceeded);
  EXPECT_EQ(TryInChild("open-exclusive"), kChildRefused);
  // A read lock would coexist with the held one, so this refusal needs the child to ask for the
  // write lock.
  EXPECT_EQ(TryInChild("open-readonly-exclusive"), kChildRefused);
  EXPECT_EQ(TryInChild("create"), kChildRefused);
  EXPECT_EQ(TryInChild("delete"), kChildRefused);
  EXPECT_EQ(SizeOnDisk(), 4);  // the refused create emptied nothing
  // Closing the handle drops its read lock, so the same exclusive open now succeeds.
  held.reset();
  EXPECT_EQ(TryInChild("open-exclusive"), kChildSucceeded);
}

TEST_F(ShareModeTest, ExclusiveOpenOfAnotherProcessKeepsThisOneOutUntilItEnds) {
  const std::string marker = dir_.File("held");
  const std::string go = dir_.File("go");
  testing_support::ChildProcess child("os_hold", {"open-exclusive", path_, marker, go});
  // The marker shows that the child has the file open; without this wait the attempts below could
  // run first and succeed.
  ASSERT_TRUE(platform_test::WaitForFile(marker));

  EXPECT_FALSE(RealFileSystem().Open(path_, OpenAccess::kReadOnly, ShareAccess::kShared));
  EXPECT_EQ(LastOSError(), kErrorSharingViolation);
  EXPECT_FALSE(RealFileSystem().Create(path_, {}));
  EXPECT_EQ(LastOSError(), kErrorSharingViolation);
  EXPECT_FALSE(RenameNoReplace(path_, dir_.File("moved.dat")));
  EXPECT_EQ(LastOSError(), kErrorSharingViolation);
  EXPECT_EQ(SizeOnDisk(), 4);

  platform_test::TouchFile(go);
  EXPECT_EQ(child.Wait(), kChildSucceeded);
  EXPECT_TRUE(RealFileSystem().Open(path_, OpenAccess::kReadWrite, ShareAccess::kExclusive));
}

// Locks owned by the process would not conflict here; these belong to each open, so a second open
// is refused even in the same process.
TEST_F(ShareModeTest, TwoOpensWithinOneProcessFollowTheSameRules) {
  auto exclusive = RealFileSystem().Open(path_, OpenAccess::kReadWrite, ShareAccess::kExclusive);
  ASSERT_TRUE(exclusive);
  EXPECT_FALSE(RealFileSystem().Open(path_, OpenAccess::kReadWrite, ShareAccess::kShared));
  EXPECT_FALSE(DeleteFile(path_));
  EXPECT_EQ(LastOSError(), kErrorSharingViolation);
  exclusive.reset();
  auto shared1 = RealFileSystem().Open(path_, OpenAccess::kReadWrite, ShareAccess::kShared);
  auto shared2 = RealFileSystem().Open(path_, OpenAccess::kReadOnly, ShareAccess::kShared);
  EXPECT_TRUE(shared1 && shared2);
  EXPECT_FALSE(RealFileSystem().Create(path_, {}));
}

TEST_F(ShareModeTest, ReadOnlyHandleRefusesWritesButTakesLocks) {
  auto file = RealFileSystem().Open(path_, OpenAccess::kReadOnly, ShareAccess::kShared);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->WriteAt(0, "x", 1), -1);
  EXPECT_EQ(LastOSError(), kErrorAccessDenied);
  EXPECT_FALSE(file->Truncate(0));
  // 0xFFFFFFFE lies far below kShareModeByte, so this lock cannot collide with the share lock. The
  // child's refusal then shows that a read-only handle's region lock really excludes others.
  EXPECT_TRUE(file->LockRegion(0xFFFFFFFE, 1));
  EXPECT_EQ(testing_support::RunChild("os_try", {"lock", path_, "0xFFFFFFFE", "1"}), kChildRefused);
}

TEST_F(ShareModeTest, ExclusiveCreateRefusesAnExistingFile) {
  EXPECT_FALSE(RealFileSystem().Create(path_, {.must_not_exist = true}));
  EXPECT_EQ(LastOSError(), kErrorAlreadyExists);
  EXPECT_EQ(SizeOnDisk(), 4);
  // Without must_not_exist the same call takes the existing file and empties it, from 4 bytes to
  // 0.
  auto emptied = RealFileSystem().Create(path_, {});
  ASSERT_TRUE(emptied);
  EXPECT_EQ(emptied->Size(), 0);
}

}  // namespace
}  // namespace platform

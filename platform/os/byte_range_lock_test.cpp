#include "platform/os/byte_range_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/os/file.h"
#include "platform/os/os_error.h"
#include "platform/os/os_test_support.h"
#include "platform/os/share_mode.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

using platform_test::kChildRefused;
using platform_test::kChildSucceeded;

constexpr int64_t kFarBeyondEnd = 0x7FFFFFFFFFFF0000;

class ByteRangeLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("table.dat");
    auto created = RealFileSystem().Create(path_, {.must_not_exist = true});
    ASSERT_TRUE(created);
    ASSERT_EQ(created->WriteAt(0, "0123456789", 10), 10);
  }
  std::unique_ptr<File> OpenShared() {
    return RealFileSystem().Open(path_, OpenAccess::kReadWrite, ShareAccess::kShared);
  }
  int TryInChild(int64_t offset, int64_t length) {
    return testing_support::RunChild("os_try", {"lock", path_, std::to_string(offset), std::to_string(length)});
  }

  testing_support::TempDir dir_;
  std::string path_;
};

TEST_F(ByteRangeLockTest, OverlapIsRefusedThroughTheSameHandleAndASecondOpen) {
  auto first = OpenShared();
  auto second = OpenShared();
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->LockRegion(100, 100));  // [100, 199]

  struct Case {
    File* through;
    int64_t offset;
    int64_t length;
    bool granted;
  } cases[] = {
      {first.get(), 150, 100, false},  // overlaps the tail, same handle
      {first.get(), 100, 100, false},  // the very same range, same handle
      {first.get(), 50, 51, false},    // ends on the first byte
      {second.get(), 199, 1, false},   // last byte, second open of the path
      {second.get(), 0, 1000, false},  // covers it
      {second.get(), 200, 100, true},  // adjacent above
      {first.get(), 99, 1, true},      // adjacent below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
    EXPECT_EQ(c.through->LockRegion(c.offset, c.length), c.granted);
    if (!c.granted) {
      EXPECT_EQ(LastOSError(), kErrorSharingViolation);
    }
  }
}

TEST_F(ByteRangeLockTest, UnlockNeedsTheExactRangeAndTheHandleThatLocked) {
  auto first = OpenShared();
  auto second = OpenShared();
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->LockRegion(100, 100));

  EXPECT_FALSE(first->UnlockRegion(100, 50));
  EXPECT_EQ(LastOSError(), kErrorNotLocked);
  EXPECT_FALSE(first->UnlockRegion(101, 99));
  EXPECT_FALSE(second->UnlockRegion(100, 100));
  EXPECT_FALSE(first->LockRegion(120, 1));  // still held after the failed unlocks

  EXPECT_TRUE(first->UnlockRegion(100, 100));
  EXPECT_FALSE(first->UnlockRegion(100, 100));
  EXPECT_TRUE(second->LockRegion(120, 1));
}

TEST_F(ByteRangeLockTest, LocksFarBeyondTheEndAndUpToTheLastLockableByte) {
  auto file = OpenShared();
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->LockRegion(kFarBeyondEnd, 1000));
  EXPECT_TRUE(file->LockRegion(kMaxLockByte, 1));
  EXPECT_TRUE(file->LockRegion(0xFFFFFFFE, 1));
  EXPECT_EQ(file->Size(), 10);  // locks never extend the file

  EXPECT_FALSE(file->LockRegion(kShareModeByte, 1));  // reserved for share modes
  EXPECT_EQ(LastOSError(), kErrorInvalidParameter);
  EXPECT_FALSE(file->LockRegion(kMaxLockByte, 2));
  EXPECT_FALSE(file->LockRegion(-1, 1));
  EXPECT_FALSE(file->LockRegion(10, 0));
}

TEST_F(ByteRangeLockTest, ClosingAHandleReleasesOnlyItsLocks) {
  auto first = OpenShared();
  auto second = OpenShared();
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->LockRegion(0, 10));
  ASSERT_TRUE(second->LockRegion(10, 10));
  ASSERT_TRUE(first->Close());
  EXPECT_TRUE(second->LockRegion(0, 10));
  EXPECT_FALSE(second->LockRegion(15, 1));
}

TEST_F(ByteRangeLockTest, HandlesOfOneFileUnderOtherNamesShareItsRanges) {
  // The ranges are kept by the file's identity, taken once when a handle is opened: another name
  // of the same file (a second link, a path with a detour) meets them, another file does not.
  const std::string link = dir_.File("link.dat");
  ASSERT_EQ(::link(path_.c_str(), link.c_str()), 0);
  const std::string other = dir_.File("other.dat");
  ASSERT_TRUE(RealFileSystem().Create(other, {.must_not_exist = true}));
  auto first = OpenShared();
  auto by_link = RealFileSystem().Open(link, OpenAccess::kReadWrite, ShareAccess::kShared);
  auto by_detour = RealFileSystem().Open(dir_.File("./table.dat"), OpenAccess::kReadOnly, ShareAccess::kShared);
  auto unrelated = RealFileSystem().Open(other, OpenAccess::kReadWrite, ShareAccess::kShared);
  ASSERT_TRUE(first && by_link && by_detour && unrelated);
  ASSERT_TRUE(first->LockRegion(100, 10));
  EXPECT_FALSE(by_link->LockRegion(105, 1));
  EXPECT_FALSE(by_detour->LockRegion(100, 1));
  EXPECT_FALSE(by_link->UnlockRegion(100, 10));  // only the handle that locked it
  EXPECT_TRUE(unrelated->LockRegion(100, 10));
  ASSERT_TRUE(first->UnlockRegion(100, 10));
  EXPECT_TRUE(by_link->LockRegion(105, 1));
  EXPECT_FALSE(by_detour->LockRegion(105, 1));
}

TEST_F(ByteRangeLockTest, UnlockingOneOfTwoAdjacentRangesKeepsTheOtherForOtherProcesses) {
  // The kernel merges adjacent ranges of one description; unlocking must split them.
  auto file = OpenShared();
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->LockRegion(0, 10));
  ASSERT_TRUE(file->LockRegion(10, 10));
  ASSERT_TRUE(file->UnlockRegion(0, 10));
  EXPECT_EQ(TryInChild(5, 1), kChildSucceeded);
  EXPECT_EQ(TryInChild(15, 1), kChildRefused);
}

TEST_F(ByteRangeLockTest, RangesReleasedTogetherFreeExactlyThoseForOtherProcesses) {
  // One handle's ranges go in one call where it holds nothing else between them; the other
  // handle's lock inside that span stays, as does a kept range of the same handle (then they go
  // one by one). A range not held, or named twice, refuses the whole call and releases nothing.
  struct Case {
    const char* name;
    std::vector<int64_t> first_holds;  // one byte each, through the first handle
    std::vector<int64_t> released;
    bool accepted;
    std::vector<int64_t> free_after;
    std::vector<int64_t> held_after;
  } cases[] = {
      {"span with another handle's byte inside", {100, 102, 104}, {104, 100, 102}, true, {100, 102, 104}, {101}},
      {"span with a kept byte inside", {100, 102, 103, 104}, {100, 104}, true, {100, 104}, {101, 102, 103}},
      {"one byte not held", {100, 102}, {100, 102, 106}, false, {}, {100, 101, 102}},
      {"one byte named twice", {100, 102}, {100, 102, 100}, false, {}, {100, 101, 102}},
      {"a byte named twice in place of a kept one", {100, 102, 104}, {100, 104, 100}, false, {}, {100, 102, 104}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto first = OpenShared();
    auto second = OpenShared();
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(second->LockRegion(101, 1));
    for (const int64_t byte : c.first_holds) ASSERT_TRUE(first->LockRegion(byte, 1));
    std::vector<ByteRange> ranges;
    for (const int64_t byte : c.released) ranges.push_back({byte, 1});
    EXPECT_EQ(first->UnlockRegions(ranges), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(LastOSError(), kErrorNotLocked);
    }
    for (const int64_t byte : c.free_after) EXPECT_EQ(TryInChild(byte, 1), kChildSucceeded) << byte;
    for (const int64_t byte : c.held_after) EXPECT_EQ(TryInChild(byte, 1), kChildRefused) << byte;
    // The list agrees with the kernel: what was released is this process's to take again.
    for (const int64_t byte : c.free_after) EXPECT_TRUE(second->LockRegion(byte, 1)) << byte;
  }
}

TEST_F(ByteRangeLockTest, OverlapIsRefusedBetweenProcessesBothWays) {
  auto file = OpenShared();
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->LockRegion(kFarBeyondEnd, 100));
  EXPECT_EQ(TryInChild(kFarBeyondEnd + 99, 1), kChildRefused);
  EXPECT_EQ(TryInChild(kFarBeyondEnd - 10, 11), kChildRefused);
  EXPECT_EQ(TryInChild(kFarBeyondEnd + 100, 1), kChildSucceeded);

  // The other way: the child holds, this process is refused until it exits.
  const std::string marker = dir_.File("held");
  const std::string go = dir_.File("go");
  testing_support::ChildProcess child("os_hold", {"lock", path_, marker, go, "5000", "10"});
  ASSERT_TRUE(platform_test::WaitForFile(marker));
  EXPECT_FALSE(file->LockRegion(5005, 1));
  EXPECT_EQ(LastOSError(), kErrorSharingViolation);
  EXPECT_TRUE(file->LockRegion(5010, 1));
  platform_test::TouchFile(go);
  EXPECT_EQ(child.Wait(), kChildSucceeded);
  EXPECT_TRUE(file->LockRegion(5000, 10));  // released with the process
}

}  // namespace
}  // namespace platform

/*
 * Checks the in-memory file through its public calls: transfers at and across its edges, the size
 * limit, open counting and the lock list. The fixture creates the file anew for each test, so
 * every case starts empty with one open counted. Block and lock counts are checked beside the
 * contents, to show that storage is freed as well as hidden.
 */
#include "engine/core/files/memory_file.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "engine/core/values/engine_error_codes.h"

namespace cairn {
namespace {

class MemoryFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(file_.CreateFile(), 0); }
  void Fill(int32_t size) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // Each byte holds its own offset modulo 256, so a byte read back tells where it came from.
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    ASSERT_EQ(file_.WriteAt(0, bytes.data(), size), size);
  }

  TMemoryFile file_{"memory/t.dat"};
};

TEST_F(MemoryFileTest, ReadsAtTheEndAndTruncationOfAHundredByteFile) {
  Fill(100);
  uint8_t buffer[10] = {};
  // Only bytes 95 to 99 exist, so a request for 10 gets 5.
  EXPECT_EQ(file_.ReadAt(95, buffer, 10), 5);
  EXPECT_EQ(buffer[0], 95);
  EXPECT_EQ(file_.ReadAt(100, buffer, 10), 0);
  EXPECT_EQ(file_.WriteAt(10, buffer, 0), 0);  // a write of nothing cuts nothing
  EXPECT_EQ(file_.Size(), 100);
  EXPECT_EQ(file_.Truncate(10), 0);
  EXPECT_EQ(file_.Size(), 10);
  EXPECT_EQ(file_.ReadAt(-1, buffer, 10), 0);  // before the start
  EXPECT_LT(file_.WriteAt(-1, buffer, 1), 0);
  EXPECT_LT(file_.Truncate(-1), 0);
  EXPECT_EQ(file_.Size(), 10);
}

TEST_F(MemoryFileTest, TransfersCrossBlockBoundaries) {
  constexpr int32_t kBlock = TMemoryFile::kBlockSize;
  std::vector<uint8_t> data(kBlock + 20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(file_.WriteAt(kBlock - 10, data.data(), static_cast<int32_t>(data.size())),
            static_cast<int32_t>(data.size()));
  // The write starts at 65,526 and is 65,556 bytes long, so it ends at 131,082: 10 bytes into a
  // third block, and it covers the second one whole.
  EXPECT_EQ(file_.Size(), 2 * kBlock + 10);
  EXPECT_EQ(file_.BlockCount(), 3u);
  EXPECT_EQ(file_.GetCapacity(), 3 * kBlock);

  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(file_.ReadAt(kBlock - 10, back.data(), static_cast<int32_t>(back.size())),
            static_cast<int32_t>(back.size()));
  EXPECT_EQ(back, data);
  // Starts as ones, so the zeros below must have come from the read.
  uint8_t head[4] = {1, 1, 1, 1};
  ASSERT_EQ(file_.ReadAt(0, head, 4), 4);
  EXPECT_EQ(head[0] | head[1] | head[2] | head[3], 0);  // the gap before the write reads zeros
}

TEST_F(MemoryFileTest, TruncatedBytesComeBackAsZerosWhenTheFileGrowsAgain) {
  Fill(100);
  ASSERT_EQ(file_.Truncate(10), 0);
  EXPECT_EQ(file_.BlockCount(), 1u);  // the block that holds the end is kept
  const uint8_t last = 0xEE;
  // Growing back to 100 bytes exposes offsets 10 to 98 again, which held 10 to 98 before the cut.
  ASSERT_EQ(file_.WriteAt(99, &last, 1), 1);
  std::vector<uint8_t> back(100);
  ASSERT_EQ(file_.ReadAt(0, back.data(), 100), 100);
  EXPECT_EQ(back[9], 9);
  EXPECT_EQ(back[10], 0);
  EXPECT_EQ(back[98], 0);
  EXPECT_EQ(back[99], 0xEE);
  ASSERT_EQ(file_.Truncate(0), 0);
  EXPECT_EQ(file_.BlockCount(), 0u);
  EXPECT_EQ(file_.GetCapacity(), 0);
}

TEST_F(MemoryFileTest, WritesBeyondThe32BitLimitAreRefused) {
  const uint8_t byte = 1;
  // One byte at offset 2,147,483,647 would make the size 2^31, one more than the limit. Both calls
  // are refused before any block is allocated.
  EXPECT_EQ(file_.WriteAt(0x7FFFFFFF, &byte, 1), -static_cast<int32_t>(CAIRN_OSENOMEM));
  EXPECT_EQ(file_.Truncate(0x80000000), -static_cast<int32_t>(CAIRN_OSENOMEM));
  EXPECT_EQ(file_.Size(), 0);
}

TEST_F(MemoryFileTest, OpensAreCountedAndContentsOutliveTheLastClose) {
  Fill(10);
  EXPECT_EQ(file_.OpenFile(), 0);
  // One open from CreateFile in SetUp, one from OpenFile.
  EXPECT_EQ(file_.GetOpenCount(), 2);
  EXPECT_EQ(file_.CloseFile(), 0);
  EXPECT_EQ(file_.CloseFile(), 0);
  EXPECT_EQ(file_.CloseFile(), 0);  // a close without an open is ignored
  EXPECT_EQ(file_.GetOpenCount(), 0);
  EXPECT_EQ(file_.Size(), 10);
  EXPECT_EQ(file_.Sync(), 0);
  EXPECT_EQ(file_.RenameFile("memory/u.dat"), 0);
  EXPECT_EQ(file_.FileName, "memory/u.dat");
}

TEST_F(MemoryFileTest, LockListRefusesOverlapsWhoeverAsks) {
  EXPECT_TRUE(file_.LockRegion(100, 100));   // [100, 199]
  EXPECT_FALSE(file_.LockRegion(150, 100));  // [150, 249]
  EXPECT_FALSE(file_.LockRegion(100, 1));
  // Covers [0, 100] and so shares just byte 100 with the held range; the next call only touches
  // its neighbour at 199 and 200, which is allowed.
  EXPECT_FALSE(file_.LockRegion(0, 101));
  EXPECT_TRUE(file_.LockRegion(200, 100));  // [200, 299]
  EXPECT_TRUE(file_.LockRegion(0x7FFFFFFFFFFFFF00, 0xFF));
  EXPECT_FALSE(file_.LockRegion(0x7FFFFFFFFFFFFF00, 0x1000));  // would overflow
  EXPECT_FALSE(file_.LockRegion(5, 0));
  // The refused requests left no entries behind.
  EXPECT_EQ(file_.LockCount(), 3u);
  EXPECT_TRUE(file_.UnlockRegion(100, 12345));  // any length
  EXPECT_FALSE(file_.UnlockRegion(100, 100));
  EXPECT_FALSE(file_.UnlockRegion(250, 1));  // starts no entry
  // Bytes 150 to 199 were freed with the whole range at 100, and the request ends right before the
  // one held at 200.
  EXPECT_TRUE(file_.LockRegion(150, 50));
}

TEST_F(MemoryFileTest, LockListGrowsPastItsFirstCapacity) {
  // Locks the even bytes from 0 to 17,998 one by one, passing the 8,192 entries reserved at first.
  for (int64_t i = 0; i < 9'000; ++i) ASSERT_TRUE(file_.LockRegion(i * 2, 1));
  EXPECT_EQ(file_.LockCount(), 9'000u);
  EXPECT_FALSE(file_.LockRegion(8'000, 1));
  // An odd byte is free, and its entry goes into the middle of the list, between 8,000 and 8,002.
  EXPECT_TRUE(file_.LockRegion(8'001, 1));
}

}  // namespace
}  // namespace cairn

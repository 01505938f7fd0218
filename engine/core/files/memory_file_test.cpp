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
  void SetUp() override {
    file_.FileName = "memory/t.dat";
    id_ = file_.CreateFile();
    ASSERT_EQ(id_, 1);
  }
  void Fill(int32_t size) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    ASSERT_EQ(file_.Seek(id_, 0, 0), 0);
    ASSERT_EQ(file_.Write(id_, bytes.data(), size), size);
  }

  TMemoryFile file_{nullptr};
  int32_t id_ = 0;
};

TEST_F(MemoryFileTest, ReadsAtTheEndAndTruncationOfAHundredByteFile) {
  Fill(100);
  uint8_t buffer[10] = {};
  EXPECT_EQ(file_.Seek(id_, 0, 95), 95);
  EXPECT_EQ(file_.Read(id_, buffer, 10), 5);
  EXPECT_EQ(buffer[0], 95);
  EXPECT_EQ(file_.Seek(id_, 1, 0), 100);
  EXPECT_EQ(file_.Read(id_, buffer, 10), 0);
  EXPECT_EQ(file_.Seek(id_, 2, -5), 95);
  EXPECT_EQ(file_.Seek(id_, 0, 10), 10);
  EXPECT_EQ(file_.Write(id_, buffer, 0), 0);
  EXPECT_EQ(file_.GetSize(), 10);
  EXPECT_EQ(file_.Seek(id_, 0, -1), -1);
  EXPECT_EQ(file_.Read(id_, buffer, 10), 0);  // before the start
  EXPECT_EQ(file_.Write(id_, buffer, 1), 0);
}

TEST_F(MemoryFileTest, TransfersCrossBlockBoundaries) {
  constexpr int32_t kBlock = TMemoryFile::kBlockSize;
  std::vector<uint8_t> data(kBlock + 20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(file_.Seek(id_, 0, kBlock - 10), kBlock - 10);
  ASSERT_EQ(file_.Write(id_, data.data(), static_cast<int32_t>(data.size())), static_cast<int32_t>(data.size()));
  EXPECT_EQ(file_.GetSize(), 2 * kBlock + 10);
  EXPECT_EQ(file_.BlockCount(), 3u);
  EXPECT_EQ(file_.GetCapacity(), 3 * kBlock);

  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(file_.Seek(id_, 0, kBlock - 10), kBlock - 10);
  ASSERT_EQ(file_.Read(id_, back.data(), static_cast<int32_t>(back.size())), static_cast<int32_t>(back.size()));
  EXPECT_EQ(back, data);
  uint8_t head[4] = {1, 1, 1, 1};
  ASSERT_EQ(file_.Seek(id_, 0, 0), 0);
  ASSERT_EQ(file_.Read(id_, head, 4), 4);
  EXPECT_EQ(head[0] | head[1] | head[2] | head[3], 0);  // the gap before the write reads zeros
}

TEST_F(MemoryFileTest, TruncatedBytesComeBackAsZerosWhenTheFileGrowsAgain) {
  Fill(100);
  ASSERT_EQ(file_.Seek(id_, 0, 10), 10);
  ASSERT_EQ(file_.Write(id_, nullptr, 0), 0);
  EXPECT_EQ(file_.BlockCount(), 1u);  // blocks are kept
  const uint8_t last = 0xEE;
  ASSERT_EQ(file_.Seek(id_, 0, 99), 99);
  ASSERT_EQ(file_.Write(id_, &last, 1), 1);
  std::vector<uint8_t> back(100);
  ASSERT_EQ(file_.Seek(id_, 0, 0), 0);
  ASSERT_EQ(file_.Read(id_, back.data(), 100), 100);
  EXPECT_EQ(back[9], 9);
  EXPECT_EQ(back[10], 0);
  EXPECT_EQ(back[98], 0);
  EXPECT_EQ(back[99], 0xEE);
  ASSERT_EQ(file_.Seek(id_, 0, 0), 0);
  ASSERT_EQ(file_.Write(id_, nullptr, 0), 0);
  EXPECT_EQ(file_.BlockCount(), 0u);
  EXPECT_EQ(file_.GetCapacity(), 0);
}

TEST_F(MemoryFileTest, WritesBeyondThe32BitLimitAreRefused) {
  ASSERT_EQ(file_.Seek(id_, 0, 0x7FFFFFFF), 0x7FFFFFFF);
  const uint8_t byte = 1;
  EXPECT_EQ(file_.Write(id_, &byte, 1), -static_cast<int32_t>(CAIRN_OSENOMEM));
  EXPECT_EQ(file_.GetSize(), 0);
}

TEST_F(MemoryFileTest, HandleIdsAreNeverReused) {
  const int32_t second = file_.OpenFile();
  EXPECT_EQ(second, 2);
  EXPECT_EQ(file_.GetOpenCount(), 2);
  EXPECT_EQ(file_.CloseFile(id_), 0);
  EXPECT_EQ(file_.CloseFile(id_), 0);  // unknown ids are ignored
  EXPECT_EQ(file_.GetOpenCount(), 1);
  EXPECT_EQ(file_.OpenFile(), 3);
  uint8_t byte = 0;
  EXPECT_EQ(file_.Read(id_, &byte, 1), 0);
  EXPECT_EQ(file_.Write(id_, &byte, 1), 0);
  EXPECT_EQ(file_.Seek(id_, 0, 5), 0);
  EXPECT_TRUE(file_.FlushFile(second));
  EXPECT_EQ(file_.RenameFile("memory/u.dat"), 0);
  EXPECT_EQ(file_.FileName, "memory/u.dat");
}

TEST_F(MemoryFileTest, LockListRefusesOverlapsWhoeverAsks) {
  EXPECT_TRUE(file_.LockRegion(100, 100));   // [100, 199]
  EXPECT_FALSE(file_.LockRegion(150, 100));  // [150, 249]
  EXPECT_FALSE(file_.LockRegion(100, 1));
  EXPECT_FALSE(file_.LockRegion(0, 101));
  EXPECT_TRUE(file_.LockRegion(200, 100));  // [200, 299]
  EXPECT_TRUE(file_.LockRegion(0x7FFFFFFFFFFFFF00, 0xFF));
  EXPECT_FALSE(file_.LockRegion(0x7FFFFFFFFFFFFF00, 0x1000));  // would overflow
  EXPECT_FALSE(file_.LockRegion(5, 0));
  EXPECT_EQ(file_.LockCount(), 3u);
  EXPECT_TRUE(file_.UnlockRegion(100, 12345));  // any length
  EXPECT_FALSE(file_.UnlockRegion(100, 100));
  EXPECT_FALSE(file_.UnlockRegion(250, 1));  // starts no entry
  EXPECT_TRUE(file_.LockRegion(150, 50));
}

TEST_F(MemoryFileTest, LockListGrowsPastItsFirstCapacity) {
  for (int64_t i = 0; i < 9'000; ++i) ASSERT_TRUE(file_.LockRegion(i * 2, 1));
  EXPECT_EQ(file_.LockCount(), 9'000u);
  EXPECT_FALSE(file_.LockRegion(8'000, 1));
  EXPECT_TRUE(file_.LockRegion(8'001, 1));
}

}  // namespace
}  // namespace cairn

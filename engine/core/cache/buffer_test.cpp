// The buffer cache over a counting memory file: lookups, read-ahead, coalesced writes, eviction,
// transactions and failures.
#include "engine/core/cache/buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <vector>

#include "engine/core/cache/buffer_pages.h"
#include "engine/core/cache/buffer_test_file.h"
#include "engine/core/cache/standalone_table.h"

namespace cairn {
namespace {

using testing_files::CodeOf;
using testing_files::FileImage;
using testing_files::HookedChangeTable;
using testing_files::OpenImage;

constexpr int64_t kHeader = 16;
constexpr int32_t kBufferSize = 8;
constexpr uint16_t kCorrupt = CAIRN_FILECORRUPT;

// A minimal file kind: a 16-byte header area and buffers of 8 bytes; byte 0 of each buffer holds
// its number when written by the tests.
class TestFile : public TBufferedFile {
 public:
  TestFile(BufferedTable& table, int32_t capacity, int32_t read_ahead)
      : TBufferedFile(table), capacity_(capacity), read_ahead_(read_ahead) {}

  std::unique_ptr<TBuffer> NewBuffer() override { return std::make_unique<TBuffer>(*this); }
  TBuffer* MakeBufferAt(void* object, std::span<uint8_t> storage) override {
    return new (object) TBuffer(*this, storage);
  }
  size_t BufferObjectSize() const override { return sizeof(TBuffer); }
  [[noreturn]] void RaiseBuffersCorrupt() const override { table_.RaiseError(kCorrupt); }
  void CheckCanGrow() override {}
  void IncBufferCount() override { ++count_; }
  int32_t GetMaxBufferCount() const override { return capacity_; }
  int32_t GetReadAheadLimit() const override { return read_ahead_; }
  int32_t GetDiskBufferSize() const override { return kBufferSize; }
  int32_t GetMemoryBufferSize() const override { return kBufferSize; }
  int64_t GetHeaderSize() const override { return kHeader; }
  int32_t GetBufferCount() const override { return count_; }
  uint32_t GetChangeCount() const override { return 0; }
  int32_t GetMRUScanDepth() const override { return 4; }
  int32_t GetGrowthStep() const override { return 2; }
  void ReadHeader() override {}
  bool WriteHeader(bool) override { return false; }
  void MarkHeaderDirty() override {}
  void ValidateHeader() override {}
  bool VerifyRepairHeader(const HeaderLog&, bool) override { return true; }
  bool HeaderChanged() override { return false; }

  void Start(std::shared_ptr<FileImage> image, int32_t count) {
    Open(OpenImage(image));
    count_ = count;
    AfterOpen();
  }
  // Dirty buffers may go apart where the cache would grow (as the data file's records do).
  void SetSpills(bool spills) { spills_ = spills; }
  bool SpillsDirtyImages() const override { return spills_; }
  // A change given up, as an undone write gives it up.
  void GiveUp(int32_t number) { ForgetChange(number); }

 private:
  bool spills_ = false;
  int32_t capacity_;
  int32_t read_ahead_;
  int32_t count_ = 0;
};

// A file of `count` buffers whose byte 0 is the buffer number and byte 1 the given mark.
std::shared_ptr<FileImage> MakeImage(int32_t count, uint8_t mark = 0) {
  auto image = std::make_shared<FileImage>();
  image->contents.assign(static_cast<size_t>(kHeader + count * kBufferSize), 0);
  for (int32_t n = 1; n <= count; ++n) {
    image->contents[static_cast<size_t>(kHeader + (n - 1) * kBufferSize)] = static_cast<uint8_t>(n);
    image->contents[static_cast<size_t>(kHeader + (n - 1) * kBufferSize + 1)] = mark;
  }
  return image;
}

// The bytes the file image holds under buffer n.
std::vector<uint8_t> HeldImage(const FileImage& image, int32_t n) {
  const auto at = image.contents.begin() + kHeader + (n - 1) * kBufferSize;
  return std::vector<uint8_t>(at, at + kBufferSize);
}

// The least-recently-used order a cache of one file must keep: most recent first, the last one
// the victim when a new number comes into a full cache.
struct RecencyModel {
  int32_t capacity;
  std::vector<int32_t> order;

  bool Holds(int32_t number) const { return std::find(order.begin(), order.end(), number) != order.end(); }
  // A lookup that reads on a miss.
  void Use(int32_t number) {
    if (!Holds(number) && static_cast<int32_t>(order.size()) == capacity) order.pop_back();
    Hit(number);
  }
  // A lookup of a number the cache holds.
  void Hit(int32_t number) {
    std::erase(order, number);
    order.insert(order.begin(), number);
  }
  // The file caches exactly the numbers of the model among 1..count.
  void Expect(TestFile& file, int32_t count, int step) const {
    ASSERT_EQ(file.CachedBufferCount(), static_cast<int32_t>(order.size())) << "step " << step;
    for (int32_t n = 1; n <= count; ++n) {
      ASSERT_EQ(file.FindCachedBuffer(n) != nullptr, Holds(n)) << "capacity " << capacity << " step " << step;
    }
  }
};

// The order a cache of one file keeps where some reads enter the old part of the list: once such
// a read came, the least recent eighth of the buffers (at least), where those reads enter at the
// head and from where the first use moves a buffer to the most recent end.
struct OldPartModel {
  int32_t capacity;
  std::vector<int32_t> order;  // most recent first; the last old_count are the old part
  size_t old_count = 0;
  bool old_part = false;

  bool Holds(int32_t number) const { return std::find(order.begin(), order.end(), number) != order.end(); }
  // A lookup that reads on a miss; the read enters the old part where enters_old.
  void Use(int32_t number, bool enters_old) {
    const auto at = std::find(order.begin(), order.end(), number);
    if (at == order.end()) {
      if (static_cast<int32_t>(order.size()) == capacity) {
        order.pop_back();
        if (old_count > 0) --old_count;
      }
      if (!enters_old) {
        order.insert(order.begin(), number);
        return;
      }
      order.insert(order.end() - static_cast<std::ptrdiff_t>(old_count), number);
      ++old_count;
      old_part = true;
      Fill();
      return;
    }
    const bool old = static_cast<size_t>(at - order.begin()) >= order.size() - old_count;
    order.erase(at);
    order.insert(order.begin(), number);
    if (old) {
      --old_count;
      Fill();
    }
  }
  void Fill() {
    if (old_part) old_count = std::max(old_count, order.size() / 8);
  }
  void Clear() {
    order.clear();
    old_count = 0;
    old_part = false;
  }
};

class BufferCacheTest : public ::testing::Test {
 protected:
  // The buffer, pinned; a read-ahead in a direction asks for as many buffers as the file allows.
  Pinned<TBuffer> Get(TestFile& file, int32_t number, ReadDirection direction = ReadDirection::kNone) {
    Pinned<TBuffer> buffer = file.GetBuffer(number, ReadAhead{INT32_MAX, direction});
    EXPECT_TRUE(buffer);
    return buffer;
  }
  // The buffer, pinned, read (on a miss) for a use that seldom comes back: it enters the old part.
  Pinned<TBuffer> GetOnce(TestFile& file, int32_t number) {
    ReadAhead once;
    once.enters_old = true;
    Pinned<TBuffer> buffer = file.GetBuffer(number, once);
    EXPECT_TRUE(buffer);
    return buffer;
  }
  // Gets the buffer, writes the mark into byte 1, marks it dirty and releases it.
  void Touch(TestFile& file, int32_t number, uint8_t mark) {
    Pinned<TBuffer> buffer = Get(file, number);
    buffer->Data()[1] = mark;
    buffer->SetDirty(true);
  }

  StandaloneTable table_;
};

TEST_F(BufferCacheTest, NewBufferAtTheEndIsNotReadAndNumberZeroIsRefused) {
  auto image = MakeImage(3);
  TestFile file(table_, 8, 1);
  file.Start(image, 3);
  Pinned<TBuffer> fresh = Get(file, 4);
  EXPECT_TRUE(image->reads.empty());
  EXPECT_EQ(fresh->BufferNumber(), 4);
  EXPECT_EQ(fresh->PinCount(), 1);
  EXPECT_EQ(file.GetBufferCount(), 4);
  TBuffer* raw = fresh.Get();
  fresh.Release();
  EXPECT_EQ(raw->PinCount(), 0);
  EXPECT_FALSE(fresh);
  EXPECT_EQ(CodeOf([&] { (void)file.GetBuffer(0); }), kCorrupt);
}

TEST_F(BufferCacheTest, CacheHitsDoNotReadAgain) {
  auto image = MakeImage(5);
  TestFile file(table_, 8, 1);
  file.Start(image, 5);
  for (int32_t n : {2, 3, 2, 3, 2}) {
    Pinned<TBuffer> buffer = Get(file, n);
    EXPECT_EQ(buffer->Data()[0], n);
    buffer.Release();
  }
  EXPECT_EQ(image->reads.size(), 2u);
}

TEST_F(BufferCacheTest, DirtyBuffersAreWrittenInRunsOfNeighbours) {
  auto image = MakeImage(10);
  TestFile file(table_, 16, 1);
  file.Start(image, 10);
  for (int32_t n : {9, 4, 3, 5}) Touch(file, n, 0xAA);
  image->ResetCounts();
  EXPECT_TRUE(file.FlushDirtyBuffers(false));
  ASSERT_EQ(image->writes.size(), 2u);
  EXPECT_EQ(image->writes[0].offset, kHeader + 2 * kBufferSize);
  EXPECT_EQ(image->writes[0].count, 3u * kBufferSize);
  EXPECT_EQ(image->writes[1].offset, kHeader + 8 * kBufferSize);
  EXPECT_EQ(image->writes[1].count, 1u * kBufferSize);
  for (int32_t n : {3, 4, 5, 9}) EXPECT_EQ(image->contents[kHeader + (n - 1) * kBufferSize + 1], 0xAA) << n;
  EXPECT_FALSE(file.FlushDirtyBuffers(false));
  EXPECT_TRUE(table_.header_written);
}

TEST_F(BufferCacheTest, ForwardReadAheadReadsOnceAndStopsAtTheLastBuffer) {
  auto image = MakeImage(10);
  TestFile file(table_, 16, 4);
  file.Start(image, 10);
  Pinned<TBuffer> buffer = Get(file, 8, ReadDirection::kForward);
  EXPECT_EQ(buffer->Data()[0], 8);
  buffer.Release();
  ASSERT_EQ(image->reads.size(), 1u);
  EXPECT_EQ(image->reads[0].offset, kHeader + 7 * kBufferSize);
  EXPECT_EQ(image->reads[0].count, 3u * kBufferSize);  // 8, 9, 10 only
  for (int32_t n : {9, 10}) ASSERT_NE(file.FindCachedBuffer(n), nullptr);
}

TEST_F(BufferCacheTest, ForwardReadAheadRefreshesCleanCopiesAndKeepsDirtyOnes) {
  auto image = MakeImage(10);
  TestFile file(table_, 16, 4);
  file.Start(image, 10);
  Get(file, 6);                                // clean: refreshed from disk
  file.FindCachedBuffer(6)->Data()[1] = 0x66;  // a clean copy that went stale
  Touch(file, 7, 0x77);                        // dirty, and the highest cached number
  image->ResetCounts();

  Pinned<TBuffer> buffer = Get(file, 5, ReadDirection::kForward);  // buffers 5..8
  EXPECT_EQ(buffer->Data()[0], 5);
  ASSERT_EQ(image->reads.size(), 1u);
  EXPECT_EQ(image->reads[0].count, 4u * kBufferSize);
  EXPECT_EQ(file.FindCachedBuffer(6)->Data()[1], 0);
  EXPECT_EQ(file.FindCachedBuffer(7)->Data()[1], 0x77);
  EXPECT_TRUE(file.FindCachedBuffer(7)->IsDirty());
  ASSERT_NE(file.FindCachedBuffer(8), nullptr);
  EXPECT_EQ(file.FindCachedBuffer(8)->Data()[0], 8);
  EXPECT_EQ(file.CachedBufferCount(), 4);
  buffer.Release();
}

TEST_F(BufferCacheTest, BackwardReadAheadRefreshesCleanCopiesAndKeepsDirtyOnes) {
  auto image = MakeImage(10);
  TestFile file(table_, 16, 4);
  file.Start(image, 10);
  Touch(file, 7, 0x77);                        // dirty: must survive the read
  Get(file, 6);                                // clean: refreshed from disk
  file.FindCachedBuffer(6)->Data()[1] = 0x66;  // a clean copy that went stale
  image->ResetCounts();

  Pinned<TBuffer> buffer = Get(file, 9, ReadDirection::kBackward);
  EXPECT_EQ(buffer->Data()[0], 9);
  ASSERT_EQ(image->reads.size(), 1u);
  EXPECT_EQ(image->reads[0].offset, kHeader + 5 * kBufferSize);  // buffers 6..9
  EXPECT_EQ(image->reads[0].count, 4u * kBufferSize);
  EXPECT_EQ(file.FindCachedBuffer(6)->Data()[1], 0);
  EXPECT_EQ(file.FindCachedBuffer(7)->Data()[1], 0x77);
  EXPECT_TRUE(file.FindCachedBuffer(7)->IsDirty());
  buffer.Release();

  // Near the start a backward read cannot reach before buffer 1.
  image->ResetCounts();
  Get(file, 2, ReadDirection::kBackward);
  ASSERT_EQ(image->reads.size(), 1u);
  EXPECT_EQ(image->reads[0].offset, kHeader);
  EXPECT_EQ(image->reads[0].count, 2u * kBufferSize);
}

TEST_F(BufferCacheTest, NamedReadAheadReadsWhatIsMissingInOneReadPerRunOfNeighbours) {
  // Buffers of 8 bytes: a gap of up to 512 of them is read over, a wider one starts another read.
  auto image = MakeImage(2000);
  TestFile file(table_, 16, 6);
  file.Start(image, 2000);
  Get(file, 12);                                // cached: not read again
  Touch(file, 4, 0x44);                         // dirty, inside a read: left as it is
  file.FindCachedBuffer(12)->Data()[1] = 0x12;  // a stale clean copy no read may touch
  image->ResetCounts();

  // Named in visit order, one cached, one dirty, one past the file; the limit of 6 ends the list
  // at 1201.
  const std::vector<int32_t> following{3, 1200, 12, 4, 2100, 5, 2, 1201, 1700};
  Pinned<TBuffer> buffer = file.GetBuffer(10, ReadAhead::Following(following));
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->Data()[0], 10);
  ASSERT_EQ(image->reads.size(), 2u);
  EXPECT_EQ(image->reads[0].offset, kHeader + 1 * kBufferSize);  // 2..10, the gaps read over
  EXPECT_EQ(image->reads[0].count, 9u * kBufferSize);
  EXPECT_EQ(image->reads[1].offset, kHeader + 1199 * kBufferSize);
  EXPECT_EQ(image->reads[1].count, 2u * kBufferSize);
  for (int32_t n : {2, 3, 5, 1200, 1201}) {
    ASSERT_NE(file.FindCachedBuffer(n), nullptr) << n;
    EXPECT_EQ(file.FindCachedBuffer(n)->Data()[0], static_cast<uint8_t>(n)) << n;
  }
  for (int32_t n : {6, 9, 1700}) EXPECT_EQ(file.FindCachedBuffer(n), nullptr) << n;
  EXPECT_EQ(file.FindCachedBuffer(4)->Data()[1], 0x44);
  EXPECT_TRUE(file.FindCachedBuffer(4)->IsDirty());
  EXPECT_EQ(file.FindCachedBuffer(12)->Data()[1], 0x12);
  buffer.Release();

  // A failed read loads nothing, not even the runs read before it.
  image->fail_read_at = image->read_calls + 1;
  const std::vector<int32_t> more{14, 1500};
  EXPECT_EQ(CodeOf([&] { buffer = file.GetBuffer(13, ReadAhead::Following(more)); }), CAIRN_READERR);
  for (int32_t n : {13, 14, 1500}) EXPECT_EQ(file.FindCachedBuffer(n), nullptr) << n;
}

TEST_F(BufferCacheTest, NamedBuffersAfterTheBatchComeWithItWhereItsReadCoversThem) {
  // Buffers of 8 bytes: a gap of up to 512 of them is read over. A batch of at most 5, named
  // buffers kept up to 40.
  auto image = MakeImage(4000);
  TestFile file(table_, 40, 5);
  file.Start(image, 4000);
  image->ResetCounts();
  // The batch: 1 (requested), 10, 20, 30 and 40, read as one run; named after it: 5 and 35 inside
  // the run, 41 just past it, 3000 far off, and 20 again.
  const std::vector<int32_t> following{10, 20, 30, 40, 5, 35, 41, 3000, 20};
  Pinned<TBuffer> buffer = file.GetBuffer(1, ReadAhead::Following(following));
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->Data()[0], 1);
  buffer.Release();
  EXPECT_EQ(image->batches, 1);
  ASSERT_EQ(image->reads.size(), 1u);
  EXPECT_EQ(image->reads[0].offset, kHeader);
  EXPECT_EQ(image->reads[0].count, 40u * kBufferSize);
  for (int32_t n : {1, 5, 10, 20, 30, 35, 40}) {
    ASSERT_NE(file.FindCachedBuffer(n), nullptr) << n;
    EXPECT_EQ(file.FindCachedBuffer(n)->Data()[0], static_cast<uint8_t>(n)) << n;
  }
  EXPECT_EQ(file.CachedBufferCount(), 7);

  // Only the first named ones the caller lets into the batch are read: 50 and 60; 70 and 80 are
  // looked ahead at, and only 55, which lies in the run, comes too.
  image->ResetCounts();
  const std::vector<int32_t> more{50, 60, 70, 80, 55};
  buffer = file.GetBuffer(45, ReadAhead::Following(more, 2));
  ASSERT_TRUE(buffer);
  buffer.Release();
  ASSERT_EQ(image->reads.size(), 1u);
  EXPECT_EQ(image->reads[0].offset, kHeader + 44 * kBufferSize);
  EXPECT_EQ(image->reads[0].count, 16u * kBufferSize);  // 45..60
  for (int32_t n : {45, 50, 55, 60}) EXPECT_NE(file.FindCachedBuffer(n), nullptr) << n;
  for (int32_t n : {70, 80}) EXPECT_EQ(file.FindCachedBuffer(n), nullptr) << n;

  // No more than the cache keeps: a cache of 4 with a batch of 2 loads two of those named after it.
  TestFile small(table_, 4, 2);
  small.Start(image, 4000);
  const std::vector<int32_t> many{9, 2, 3, 4, 5, 6, 7, 8};
  buffer = small.GetBuffer(1, ReadAhead::Following(many));
  ASSERT_TRUE(buffer);
  buffer.Release();
  EXPECT_EQ(small.CachedBufferCount(), 4);
  for (int32_t n : {1, 2, 3, 9}) EXPECT_NE(small.FindCachedBuffer(n), nullptr) << n;
}

TEST_F(BufferCacheTest, ANamedReadTakesThePlaceOfWhatIsNotNamedAndKeepsTheNamedBuffersTheCacheHolds) {
  auto image = MakeImage(100);
  TestFile file(table_, 8, 3);
  file.Start(image, 100);
  for (int32_t n = 1; n <= 8; ++n) Get(file, n);  // 1 the least recent, 8 the most
  // The caller reaches 1 and 2 first, then the batch of 40, 50 and 60: those take the places of
  // 3, 4 and 5, which nobody named.
  const std::vector<int32_t> following{1, 2, 50, 60};
  Pinned<TBuffer> buffer = file.GetBuffer(40, ReadAhead::Following(following));
  ASSERT_TRUE(buffer);
  buffer.Release();
  for (int32_t n : {1, 2, 6, 7, 8, 40, 50, 60}) EXPECT_NE(file.FindCachedBuffer(n), nullptr) << n;
  for (int32_t n : {3, 4, 5}) EXPECT_EQ(file.FindCachedBuffer(n), nullptr) << n;
}

TEST_F(BufferCacheTest, ALargeReadAheadGoesThroughTheReadAreaAMebibyteAtATime) {
  // 300,000 buffers of 8 bytes: a run of them all, or every other one named (the gaps read over),
  // spans 2.4 MB, read in pieces of at most 1 MiB, each loaded before the next is read, and no
  // byte twice.
  constexpr int32_t kCount = 300'000;
  constexpr size_t kAreaBytes = size_t{1} << 20;
  auto image = MakeImage(kCount);
  for (int32_t n = 1; n <= kCount; ++n)
    image->contents[static_cast<size_t>(kHeader + (n - 1) * kBufferSize + 2)] = 0x5A;
  std::vector<int32_t> every_other;
  for (int32_t n = 3; n <= kCount; n += 2) every_other.push_back(n);
  struct Case {
    const char* name;
    int32_t requested;
    ReadAhead ahead;
    bool named;  // only every other buffer is wanted
  };
  const Case cases[] = {{"every other one named", 1, ReadAhead::Following(every_other), true},
                        {"a run forward", 1, {kCount, ReadDirection::kForward}, false},
                        {"a run backward", kCount, {kCount, ReadDirection::kBackward}, false}};
  for (const Case& read : cases) {
    SCOPED_TRACE(read.name);
    {
      TestFile file(table_, kCount, kCount);
      file.Start(image, kCount);
      image->ResetCounts();
      Pinned<TBuffer> buffer = file.GetBuffer(read.requested, read.ahead);
      ASSERT_TRUE(buffer);
      EXPECT_EQ(buffer->BufferNumber(), read.requested);
      buffer.Release();
      EXPECT_GE(image->reads.size(), 3u);
      std::vector<uint8_t> times(static_cast<size_t>(kCount), 0);
      for (const FileImage::Call& call : image->reads) {
        EXPECT_LE(call.count, kAreaBytes);
        for (int64_t at = call.offset; at < call.offset + static_cast<int64_t>(call.count); at += kBufferSize) {
          ASSERT_EQ(++times[static_cast<size_t>((at - kHeader) / kBufferSize)], 1) << at;
        }
      }
      ASSERT_EQ(file.CachedBufferCount(), read.named ? static_cast<int32_t>(every_other.size()) + 1 : kCount);
      for (int32_t n = 1; n <= kCount; ++n) {
        const TBuffer* cached = file.FindCachedBuffer(n);
        if (read.named && n % 2 == 0) {
          ASSERT_EQ(cached, nullptr) << n;
        } else {
          ASSERT_EQ(times[static_cast<size_t>(n - 1)], 1) << n;
          ASSERT_NE(cached, nullptr) << n;
          ASSERT_EQ(cached->Data()[0], static_cast<uint8_t>(n)) << n;
          ASSERT_EQ(cached->Data()[2], 0x5A) << n;
        }
      }
    }
    // A read that fails after its first piece was loaded leaves the cache as it was.
    TestFile file(table_, kCount, kCount);
    file.Start(image, kCount);
    Get(file, 2);
    image->fail_read_at = image->read_calls + 1;
    Pinned<TBuffer> buffer;
    EXPECT_EQ(CodeOf([&] { buffer = file.GetBuffer(read.requested, read.ahead); }), CAIRN_READERR);
    EXPECT_FALSE(buffer);
    EXPECT_EQ(file.CachedBufferCount(), 1);
    EXPECT_NE(file.FindCachedBuffer(2), nullptr);
  }
}

TEST_F(BufferCacheTest, EvictionTakesTheLeastRecentCleanUnpinnedBuffer) {
  auto image = MakeImage(10);
  TestFile file(table_, 3, 1);
  file.Start(image, 10);
  Pinned<TBuffer> pinned = Get(file, 1);
  Get(file, 2);
  Get(file, 3);
  Get(file, 4);  // evicts 2: 1 is older but pinned
  EXPECT_NE(file.FindCachedBuffer(1), nullptr);
  EXPECT_EQ(file.FindCachedBuffer(2), nullptr);
  EXPECT_EQ(file.CachedBufferCount(), 3);
  pinned.Release();
}

TEST_F(BufferCacheTest, AGuardHoldsItsPinUntilItGoesOrIsReleased) {
  auto image = MakeImage(4);
  TestFile file(table_, 2, 1);
  file.Start(image, 4);
  TBuffer* first = nullptr;
  {
    Pinned<TBuffer> outer;
    {
      Pinned<TBuffer> inner = Get(file, 1);
      first = inner.Get();
      outer = std::move(inner);  // the pin moves with the guard, once
      EXPECT_FALSE(inner);
    }
    EXPECT_EQ(first->PinCount(), 1);
    Get(file, 2);
    Get(file, 3);  // the victim is 2: 1 is older but pinned
    EXPECT_EQ(file.FindCachedBuffer(1), first);
    EXPECT_EQ(file.FindCachedBuffer(2), nullptr);
  }
  EXPECT_EQ(first->PinCount(), 0);
  Get(file, 4);  // now 1, the least recent, can go
  EXPECT_EQ(file.FindCachedBuffer(1), nullptr);
}

TEST_F(BufferCacheTest, EvictionFlushesWhenEverythingIsDirty) {
  auto image = MakeImage(10);
  TestFile file(table_, 2, 1);
  file.Start(image, 10);
  Touch(file, 1, 0x11);
  Touch(file, 2, 0x22);
  image->ResetCounts();
  Get(file, 5);
  ASSERT_EQ(image->writes.size(), 1u);  // 1 and 2 in one write
  EXPECT_EQ(image->writes[0].count, 2u * kBufferSize);
  EXPECT_EQ(file.CacheCapacity(), 2);
}

TEST_F(BufferCacheTest, AFlushDuringAReadLeavesTheBuffersInsideTheReadAlone) {
  auto image = MakeImage(10);
  TestFile file(table_, 4, 4);
  file.Start(image, 10);
  for (int32_t n : {1, 2, 6, 9}) Touch(file, n, 0xD0);
  image->ResetCounts();
  // Reading 5..8 needs room while every cached buffer is dirty: the eviction flush writes 1..2
  // and 9, but not 6, which lies inside the read in progress.
  Pinned<TBuffer> buffer = Get(file, 5, ReadDirection::kForward);
  EXPECT_EQ(buffer->Data()[0], 5);
  buffer.Release();
  ASSERT_EQ(image->writes.size(), 2u);
  EXPECT_EQ(image->writes[0].offset, kHeader);
  EXPECT_EQ(image->writes[0].count, 2u * kBufferSize);
  EXPECT_EQ(image->writes[1].offset, kHeader + 8 * kBufferSize);
  ASSERT_NE(file.FindCachedBuffer(6), nullptr);
  EXPECT_TRUE(file.FindCachedBuffer(6)->IsDirty());
  EXPECT_EQ(file.FindCachedBuffer(6)->Data()[1], 0xD0);  // not replaced by the older disk image
}

TEST_F(BufferCacheTest, InATransactionEvictionNeverWritesAndTheCacheGrows) {
  auto image = MakeImage(10);
  TestFile file(table_, 2, 1);
  file.Start(image, 10);
  table_.in_transaction = true;
  Touch(file, 1, 0x11);
  Touch(file, 2, 0x22);
  image->ResetCounts();
  Get(file, 5);
  Get(file, 6);
  EXPECT_TRUE(image->writes.empty());
  EXPECT_EQ(file.CacheCapacity(), 4);  // grown by the growth step once
  EXPECT_EQ(file.CachedBufferCount(), 4);

  file.TrimBuffers();  // only the clean buffers can go; the dirty ones wait for the commit
  EXPECT_TRUE(image->writes.empty());
  EXPECT_EQ(file.CachedBufferCount(), 2);
  EXPECT_TRUE(file.FindCachedBuffer(1)->IsDirty());
  EXPECT_TRUE(file.FindCachedBuffer(2)->IsDirty());
  table_.in_transaction = false;
  EXPECT_TRUE(file.FlushDirtyBuffers(false));
  EXPECT_EQ(image->writes.size(), 1u);
  EXPECT_EQ(file.CacheCapacity(), 2);
}

// The open table lets eviction write only where nobody else can see the file: inside a write
// bracket of a shared table the cache grows just as in a transaction.
TEST_F(BufferCacheTest, WhereTheTableForbidsItEvictionNeverWrites) {
  struct NoEvictionWrites : StandaloneTable {
    bool EvictionMayWrite() const override { return false; }
  } table;
  auto image = MakeImage(10);
  TestFile file(table, 2, 1);
  file.Start(image, 10);
  Touch(file, 1, 0x11);
  Touch(file, 2, 0x22);
  image->ResetCounts();
  Get(file, 5);
  file.TrimBuffers();
  EXPECT_TRUE(image->writes.empty());
  EXPECT_TRUE(file.FindCachedBuffer(1)->IsDirty());
  EXPECT_TRUE(file.FindCachedBuffer(2)->IsDirty());
}

TEST_F(BufferCacheTest, TheRangesCollectedBeforeAFlushAreExactlyTheOnesItWrites) {
  std::mt19937 random(7);
  auto image = MakeImage(40);
  TestFile file(table_, 64, 1);
  file.Start(image, 40);
  for (int round = 0; round < 200; ++round) {
    const int touched = static_cast<int>(random() % 12);
    for (int i = 0; i < touched; ++i) Touch(file, static_cast<int32_t>(random() % 41) + 1, static_cast<uint8_t>(round));
    const FlushPlan plan = file.CollectFlush();
    const std::vector<ByteRange>& ranges = plan.ranges;
    const DirtyState& dirty = plan.dirty;
    ASSERT_EQ(dirty.buffers.size(), file.SaveDirtyState().buffers.size());
    ASSERT_EQ(file.HasDirty(), !dirty.buffers.empty());
    image->ResetCounts();
    ASSERT_EQ(file.FlushDirtyBuffers(false), !ranges.empty());
    ASSERT_EQ(image->writes.size(), ranges.size()) << "round " << round;
    // Far less than a write area: the runs go to the file as one batch.
    ASSERT_EQ(image->write_batches, ranges.empty() ? 0 : 1) << "round " << round;
    for (size_t i = 0; i < ranges.size(); ++i) {
      EXPECT_EQ(image->writes[i].offset, ranges[i].offset);
      EXPECT_EQ(static_cast<int64_t>(image->writes[i].count), ranges[i].length);
    }
    // Marked dirty again, the same buffers make the same ranges.
    if (round % 3 == 0) {
      file.RestoreDirtyState(dirty);
      ASSERT_EQ(file.CollectFlush().ranges.size(), ranges.size());
      file.FlushDirtyBuffers(false);
    }
  }
  // A pinned dirty buffer stops the collection as it stops the flush.
  Pinned<TBuffer> pinned = Get(file, 3);
  pinned->SetDirty(true);
  EXPECT_EQ(CodeOf([&] { (void)file.CollectFlush(); }), kCorrupt);
}

// A cache that keeps disk images hands the journal what the file holds under each dirty buffer:
// what it read, then what it wrote; nothing for a buffer new at the end.
TEST_F(BufferCacheTest, KeptDiskImagesFollowWhatTheFileHolds) {
  struct Keeping : StandaloneTable {
    bool KeepsDiskImages() const override { return true; }
  } table;
  auto image = MakeImage(10, 0x01);
  TestFile file(table, 16, 4);
  file.Start(image, 10);
  auto held = [&](int32_t n) { return HeldImage(*image, n); };
  Get(file, 3, ReadDirection::kForward);  // reads 3..6 ahead
  Touch(file, 3, 0x33);
  Touch(file, 11, 0x44);  // new at the end
  FlushPlan plan = file.CollectFlush();
  ASSERT_EQ(plan.dirty.buffers, (std::vector<int32_t>{3, 11}));
  ASSERT_NE(plan.Kept(0), nullptr);
  EXPECT_EQ(*plan.Kept(0), held(3));
  EXPECT_EQ(plan.Kept(1), nullptr);
  ASSERT_NE(file.DiskImageOf(5), nullptr);
  EXPECT_EQ(*file.DiskImageOf(5), held(5));  // read ahead, clean

  // Packed ahead for a journal to compare, only over a kept image; still to be written, and then
  // written as packed.
  const std::vector<const uint8_t*> packed = file.PackKept(plan);
  ASSERT_EQ(packed.size(), plan.kept.size());  // 11, new at the end, is past the kept ones
  ASSERT_NE(packed[0], nullptr);
  const std::vector<uint8_t> packed_three(packed[0], packed[0] + kBufferSize);
  EXPECT_EQ(packed_three[1], 0x33);
  EXPECT_TRUE(file.FindCachedBuffer(3)->IsDirty());
  EXPECT_EQ(file.CollectFlush().dirty.buffers, plan.dirty.buffers);

  file.FlushDirtyBuffers(false);
  EXPECT_EQ(held(3), packed_three);
  ASSERT_NE(file.DiskImageOf(3), nullptr);
  EXPECT_EQ(*file.DiskImageOf(3), held(3));  // now what was written
  EXPECT_EQ((*file.DiskImageOf(3))[1], 0x33);
  EXPECT_EQ(*file.DiskImageOf(11), held(11));
  file.ForgetDiskImages();
  EXPECT_EQ(file.DiskImageOf(3), nullptr);
}

// Packed images reach the file whether a buffer is written alone or within a run of neighbours
// (packed or not), and each written buffer then keeps exactly what the file holds, over several
// commits in turn: the images a flush lets go are packed into again by the next one.
TEST_F(BufferCacheTest, PackedImagesAreWrittenAndKeptWhateverTheirNeighbours) {
  struct Keeping : StandaloneTable {
    bool KeepsDiskImages() const override { return true; }
  } table;
  const struct {
    const char* name;
    std::vector<int32_t> touched;  // all read before, so all packed, except past the end (11, 12)
  } kCases[] = {
      {"alone", {3}},
      {"apart", {2, 5, 9}},
      {"a run", {3, 4, 5}},
      {"a run and one apart", {2, 3, 7}},
      {"a run into new buffers", {10, 11, 12}},
      {"one before a new buffer", {8, 11}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto image = MakeImage(10, 0x01);
    TestFile file(table, 16, 10);
    file.Start(image, 10);
    auto held = [&](int32_t n) { return HeldImage(*image, n); };
    Get(file, 1, ReadDirection::kForward);  // reads all ten
    for (uint8_t round = 1; round <= 3; ++round) {
      SCOPED_TRACE(round);
      for (const int32_t n : c.touched) Touch(file, n, static_cast<uint8_t>(0x10 * round + n));
      const FlushPlan plan = file.CollectFlush();
      const std::vector<const uint8_t*> packed = file.PackKept(plan);
      std::vector<std::vector<uint8_t>> expected;
      for (size_t k = 0; k < packed.size(); ++k) {
        if (packed[k] != nullptr) expected.emplace_back(packed[k], packed[k] + kBufferSize);
      }
      file.FlushDirtyBuffers(false);
      size_t next = 0;
      for (size_t k = 0; k < plan.dirty.buffers.size(); ++k) {
        const int32_t n = plan.dirty.buffers[k];
        EXPECT_EQ(held(n)[1], 0x10 * round + n) << "buffer " << n;
        if (k < packed.size() && packed[k] != nullptr) {
          EXPECT_EQ(held(n), expected[next++]) << "buffer " << n;
        }
        ASSERT_NE(file.DiskImageOf(n), nullptr) << "buffer " << n;
        EXPECT_EQ(*file.DiskImageOf(n), held(n)) << "buffer " << n;
        EXPECT_FALSE(file.FindCachedBuffer(n)->IsDirty()) << "buffer " << n;
      }
      EXPECT_EQ(next, expected.size());
    }
  }
}

// A transaction grows the cache past its limit; its commit's flush leaves the trim that follows
// only the most recent buffers, so only those keep what was written. The others keep nothing: an
// image taken before the flush would no longer be what the file holds.
TEST_F(BufferCacheTest, AFlushOfAGrownCacheKeepsTheImagesOfTheBuffersATrimKeeps) {
  struct Keeping : StandaloneTable {
    bool KeepsDiskImages() const override { return true; }
    bool KeepsGrownCache() const override { return no_trim; }
    bool no_trim = false;
  } table;
  auto image = MakeImage(10, 0x01);
  TestFile file(table, 2, 1);
  file.Start(image, 10);
  table.in_transaction = true;
  Get(file, 1);
  ASSERT_NE(file.DiskImageOf(1), nullptr);
  for (int32_t n : {1, 4, 7, 2, 9}) Touch(file, n, static_cast<uint8_t>(0x40 + n));
  ASSERT_GT(file.CachedBufferCount(), 2);
  EXPECT_TRUE(file.FlushDirtyBuffers(false));
  for (int32_t n : {1, 4, 7}) EXPECT_EQ(file.DiskImageOf(n), nullptr) << n;
  for (int32_t n : {2, 9}) {
    ASSERT_NE(file.DiskImageOf(n), nullptr) << n;
    const auto at = image->contents.begin() + kHeader + (n - 1) * kBufferSize;
    EXPECT_EQ(*file.DiskImageOf(n), std::vector<uint8_t>(at, at + kBufferSize));
    EXPECT_EQ((*file.DiskImageOf(n))[1], 0x40 + n);
  }
  file.TrimBuffers();
  EXPECT_NE(file.FindCachedBuffer(2), nullptr);
  EXPECT_NE(file.FindCachedBuffer(9), nullptr);

  // A commit that keeps its transaction going trims nothing: every buffer it writes keeps what it
  // wrote, so the next commit's journal reads none of them back.
  table.no_trim = true;
  for (int32_t n : {1, 4, 7, 2, 9}) Touch(file, n, static_cast<uint8_t>(0x50 + n));
  EXPECT_TRUE(file.FlushDirtyBuffers(false));
  for (int32_t n : {1, 4, 7, 2, 9}) {
    ASSERT_NE(file.DiskImageOf(n), nullptr) << n;
    EXPECT_EQ((*file.DiskImageOf(n))[1], 0x50 + n);
  }
}

// The runs 2..3 and 7 go to the file as one batch: when one of its writes fails, every buffer of
// the batch stays dirty, as nothing of it is known to be on the disk.
TEST_F(BufferCacheTest, AFailedWriteLeavesItsRunDirty) {
  auto image = MakeImage(10);
  TestFile file(table_, 16, 1);
  file.Start(image, 10);
  for (int32_t n : {2, 3, 7}) Touch(file, n, 0x5A);
  image->fail_write_at = image->write_calls;  // the first run (2..3) fails
  EXPECT_EQ(CodeOf([&] { file.FlushDirtyBuffers(false); }), CAIRN_WRITEERR);
  for (int32_t n : {2, 3, 7}) EXPECT_TRUE(file.FindCachedBuffer(n)->IsDirty()) << n;
  EXPECT_EQ(image->contents[kHeader + 1 * kBufferSize + 1], 0);

  image->fail_write_at = -1;
  EXPECT_TRUE(file.FlushDirtyBuffers(false));
  for (int32_t n : {2, 3, 7}) {
    EXPECT_FALSE(file.FindCachedBuffer(n)->IsDirty());
    EXPECT_EQ(image->contents[kHeader + (n - 1) * kBufferSize + 1], 0x5A) << n;
  }
}

// Two files flushed together (a commit's data and index pages) write what each flush of its own
// would, and say which wrote something. A write that fails, in either file and in the joined batch
// or a later one of the second file, raises and leaves dirty every buffer whose bytes the file does
// not hold; the next flush together writes them.
TEST_F(BufferCacheTest, TwoFilesFlushedTogetherWriteWhatEachWouldOrStayDirty) {
  constexpr int32_t kBatch = (256 << 10) / kBufferSize;  // buffers of one write area
  constexpr int32_t kCount = kBatch + 8;
  std::vector<int32_t> beyond_batch;  // dirty buffers that take two batches
  for (int32_t n = 1; n <= kBatch + 3; ++n) beyond_batch.push_back(n);
  struct Case {
    const char* name;
    std::vector<int32_t> first_dirty;
    std::vector<int32_t> second_dirty;
    int fail_first;   // the first file's write (counted from the flush) that fails; -1: none
    int fail_second;  // the same for the second file
  };
  const Case cases[] = {
      {"both dirty", {2, 3, 7}, {1, 5}, -1, -1},
      {"only the second dirty", {}, {1, 5}, -1, -1},
      {"only the first dirty", {4}, {}, -1, -1},
      {"the second takes two batches", {2, 9}, beyond_batch, -1, -1},
      {"the first takes two batches", beyond_batch, {6}, -1, -1},
      {"the first file's write fails", {2, 3, 7}, {1, 5}, 0, -1},
      {"the second file's write fails", {2, 3, 7}, {1, 5}, -1, 1},
      {"the second's later batch fails", {2, 9}, beyond_batch, -1, 1},
      {"the first's later batch fails", beyond_batch, {6}, 1, -1},
  };
  uint8_t mark = 0x10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++mark;
    auto first_image = MakeImage(kCount);
    auto second_image = MakeImage(kCount);
    TestFile first(table_, kCount, 1);
    TestFile second(table_, kCount, 1);
    first.Start(first_image, kCount);
    second.Start(second_image, kCount);
    for (int32_t n : c.first_dirty) Touch(first, n, mark);
    for (int32_t n : c.second_dirty) Touch(second, n, mark);
    const auto held = [&](const FileImage& image, int32_t n) { return HeldImage(image, n)[1] == mark; };
    if (c.fail_first >= 0 || c.fail_second >= 0) {
      if (c.fail_first >= 0) first_image->fail_write_at = first_image->write_calls + c.fail_first;
      if (c.fail_second >= 0) second_image->fail_write_at = second_image->write_calls + c.fail_second;
      EXPECT_EQ(CodeOf([&] { TBufferedFile::FlushDirtyBuffersOf(first, second); }), CAIRN_WRITEERR);
      for (int32_t n : c.first_dirty) {
        if (!held(*first_image, n)) {
          ASSERT_TRUE(first.FindCachedBuffer(n)->IsDirty()) << "first " << n;
        }
      }
      for (int32_t n : c.second_dirty) {
        if (!held(*second_image, n)) {
          ASSERT_TRUE(second.FindCachedBuffer(n)->IsDirty()) << "second " << n;
        }
      }
      first_image->fail_write_at = -1;
      second_image->fail_write_at = -1;
    }
    const auto [first_wrote, second_wrote] = TBufferedFile::FlushDirtyBuffersOf(first, second);
    if (c.fail_first < 0 && c.fail_second < 0) {
      EXPECT_EQ(first_wrote, !c.first_dirty.empty());
      EXPECT_EQ(second_wrote, !c.second_dirty.empty());
    }
    EXPECT_EQ(first.DirtyBufferCount(), 0);
    EXPECT_EQ(second.DirtyBufferCount(), 0);
    for (int32_t n : c.first_dirty) ASSERT_TRUE(held(*first_image, n)) << "first " << n;
    for (int32_t n : c.second_dirty) ASSERT_TRUE(held(*second_image, n)) << "second " << n;
  }
}

// A run longer than the write area goes out in pieces of its size, each at its own place; a piece
// whose write fails stays dirty while the pieces before it are written.
TEST_F(BufferCacheTest, ALongRunIsWrittenInPiecesThatFailOnTheirOwn) {
  constexpr int32_t kCount = 40'000;  // 320,000 bytes: two pieces of a 256 KiB area
  constexpr int32_t kPiece = (256 << 10) / kBufferSize;
  auto image = MakeImage(kCount);
  TestFile file(table_, kCount, 1);
  file.Start(image, kCount);
  for (int32_t n = 1; n <= kCount; ++n) Touch(file, n, static_cast<uint8_t>(n % 251 + 1));
  image->ResetCounts();
  image->fail_write_at = image->write_calls + 1;
  EXPECT_EQ(CodeOf([&] { file.FlushDirtyBuffers(false); }), CAIRN_WRITEERR);
  ASSERT_EQ(image->writes.size(), 1u);
  EXPECT_EQ(image->writes[0].offset, kHeader);
  EXPECT_EQ(image->writes[0].count, static_cast<size_t>(kPiece) * kBufferSize);
  EXPECT_FALSE(file.FindCachedBuffer(kPiece)->IsDirty());
  EXPECT_TRUE(file.FindCachedBuffer(kPiece + 1)->IsDirty());
  EXPECT_EQ(file.DirtyBufferCount(), kCount - kPiece);

  image->fail_write_at = -1;
  image->ResetCounts();
  EXPECT_TRUE(file.FlushDirtyBuffers(false));
  ASSERT_EQ(image->writes.size(), 1u);
  EXPECT_EQ(image->writes[0].offset, kHeader + int64_t{kPiece} * kBufferSize);
  for (int32_t n = 1; n <= kCount; ++n) {
    const size_t at = static_cast<size_t>(kHeader + (n - 1) * kBufferSize);
    ASSERT_EQ(image->contents[at], static_cast<uint8_t>(n)) << n;
    ASSERT_EQ(image->contents[at + 1], static_cast<uint8_t>(n % 251 + 1)) << n;
  }
}

TEST_F(BufferCacheTest, AFailedReadLeavesTheCacheAsItWas) {
  auto image = MakeImage(10);
  TestFile file(table_, 16, 4);
  file.Start(image, 10);
  Get(file, 1);
  image->fail_read_at = image->read_calls;
  Pinned<TBuffer> buffer;
  EXPECT_EQ(CodeOf([&] { buffer = file.GetBuffer(5, {4, ReadDirection::kForward}); }), CAIRN_READERR);
  EXPECT_FALSE(buffer);
  EXPECT_EQ(file.CachedBufferCount(), 1);
}

TEST_F(BufferCacheTest, ShortReadsAreRefusedUnlessThisProcessWroteTheFileAlone) {
  auto image = MakeImage(4);
  TestFile file(table_, 16, 1);
  file.Start(image, 6);  // the header claims two more buffers than the file holds
  EXPECT_EQ(CodeOf([&] { (void)file.GetBuffer(5); }), CAIRN_READERR);

  // Exclusive with the header written: a read-ahead may end short; the buffers it did get count.
  table_.exclusive = true;
  table_.header_written = true;
  TestFile ahead(table_, 16, 4);
  ahead.Start(image, 6);
  Pinned<TBuffer> buffer = ahead.GetBuffer(3, {4, ReadDirection::kForward});
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->Data()[0], 3);
  buffer.Release();
  // A buffer that is not in the file at all is damage.
  EXPECT_EQ(CodeOf([&] { (void)ahead.GetBuffer(5); }), kCorrupt);
}

TEST_F(BufferCacheTest, WithoutStrictChangeDetectionAMissOnAChangedTableReturnsNothing) {
  HookedChangeTable table;
  bool changed = false;
  table.on_check = [&] { return changed; };
  auto image = MakeImage(4);
  TestFile file(table, 16, 1);
  file.Start(image, 4);
  Get(file, 1);
  changed = true;
  image->ResetCounts();
  const int checks = table.checks;
  Get(file, 1);  // a hit never checks
  EXPECT_EQ(table.checks, checks);
  EXPECT_FALSE(file.GetBuffer(2));
  EXPECT_TRUE(image->reads.empty());
}

TEST_F(BufferCacheTest, APinnedDirtyBufferStopsAFullFlushButNotAnEvictionFlush) {
  auto image = MakeImage(4);
  TestFile file(table_, 16, 1);
  file.Start(image, 4);
  Pinned<TBuffer> buffer = Get(file, 2);
  buffer->SetDirty(true);
  EXPECT_FALSE(file.FlushDirtyBuffers(true));
  EXPECT_EQ(CodeOf([&] { file.FlushDirtyBuffers(false); }), kCorrupt);
  buffer.Release();
  EXPECT_TRUE(file.FlushDirtyBuffers(false));
}

TEST_F(BufferCacheTest, ForwardScansReadEachChunkOnceAndStayRightAcrossEvictionsAndTrims) {
  // The scan's next number sits deep in the recency list after each hit; victims taken in the
  // middle of a scan, a trimmed cache and a cleared one must not make a lookup return a buffer
  // that holds another number or has been freed.
  auto image = MakeImage(23);
  for (int32_t capacity : {3, 8}) {
    TestFile file(table_, capacity, 4);
    file.Start(image, 23);
    for (int pass = 0; pass < 3; ++pass) {
      image->reads.clear();
      for (int32_t n = 1; n <= 23; ++n) {
        Pinned<TBuffer> buffer = Get(file, n, ReadDirection::kForward);
        ASSERT_EQ(buffer->BufferNumber(), n);
        ASSERT_EQ(buffer->Data()[0], n) << "capacity " << capacity << " pass " << pass;
        buffer.Release();
        if (pass == 1 && n % 5 == 0) file.TrimBuffers();
        if (pass == 2 && n % 7 == 0) file.ClearBuffers();
      }
      // In a cache that holds a chunk: one read per chunk of 4 (the last one of 3).
      if (pass == 0 && capacity == 8) {
        EXPECT_EQ(image->reads.size(), 6u);
      }
    }
  }
}

TEST_F(BufferCacheTest, LookupsAndEvictionsFollowTheRecencyOrderOverLongRandomRuns) {
  // Small caches, so that the few most recent buffers (compared before the index) are often the
  // victims, the hits and the whole list at once.
  std::mt19937 random(29);
  for (int32_t capacity = 1; capacity <= 6; ++capacity) {
    auto image = MakeImage(24);
    TestFile file(table_, capacity, 1);
    file.Start(image, 24);
    RecencyModel model{capacity, {}};
    for (int step = 0; step < 3000; ++step) {
      const int32_t number = static_cast<int32_t>(random() % (step % 3 == 0 ? 24 : capacity + 2)) + 1;
      Pinned<TBuffer> buffer = Get(file, number);
      ASSERT_EQ(buffer->BufferNumber(), number);
      ASSERT_EQ(buffer->Data()[0], number);
      buffer.Release();
      model.Use(number);
      model.Expect(file, 24, step);
      if (step % 500 == 499) {
        file.ClearBuffers();
        model.order.clear();
      }
    }
  }
}

TEST_F(BufferCacheTest, BuffersReadEnterTheOldPartAndLeaveBeforeThoseUsedAgain) {
  auto image = MakeImage(40);
  const auto cached = [](TestFile& file, int32_t first, int32_t last) {
    for (int32_t n = first; n <= last; ++n) {
      if (file.FindCachedBuffer(n) == nullptr) return false;
    }
    return true;
  };
  const auto absent = [](TestFile& file, int32_t first, int32_t last) {
    for (int32_t n = first; n <= last; ++n) {
      if (file.FindCachedBuffer(n) != nullptr) return false;
    }
    return true;
  };
  // 1..8 read and used again, then 9..16 read once, then 17..20. The plain order of last use gives
  // up 1..4. Where the reads enter the old part (at least the least recent eighth of the buffers,
  // so it takes in 1, the least recent of those used again) 1 goes and 9..11, the first of those
  // read once.
  for (const bool reads_enter_old : {false, true}) {
    SCOPED_TRACE(reads_enter_old);
    TestFile file(table_, 16, 1);
    file.Start(image, 40);
    const auto read = [&](int32_t n) { reads_enter_old ? GetOnce(file, n) : Get(file, n); };
    for (int32_t n = 1; n <= 8; ++n) read(n);
    for (int32_t n = 1; n <= 8; ++n) read(n);
    for (int32_t n = 9; n <= 20; ++n) read(n);
    EXPECT_TRUE(cached(file, 12, 20));
    EXPECT_EQ(cached(file, 2, 8), reads_enter_old);
    EXPECT_EQ(absent(file, 9, 11), reads_enter_old);
    EXPECT_EQ(absent(file, 1, 4), !reads_enter_old);
    // Whatever the order, a buffer read many times over (a tree's root) is never given up for
    // buffers read once.
    for (int32_t n = 21; n <= 40; ++n) {
      read(1);
      read(n);
    }
    EXPECT_NE(file.FindCachedBuffer(1), nullptr);
  }
}

TEST_F(BufferCacheTest, WithAnOldPartLookupsAndEvictionsFollowItsOrderOverLongRandomRuns) {
  // Caches small and large enough for an old part of none, one and several buffers; the hits, the
  // reads that enter the old part, the others and the clearing of the cache come in every order.
  std::mt19937 random(37);
  for (const int32_t capacity : {1, 2, 5, 8, 9, 16, 17, 40}) {
    const int32_t count = capacity * 3 + 4;
    auto image = MakeImage(count);
    TestFile file(table_, capacity, 1);
    file.Start(image, count);
    OldPartModel model{capacity, {}};
    for (int step = 0; step < 4000; ++step) {
      const int32_t number = static_cast<int32_t>(random() % (step % 3 == 0 ? count : capacity + 2)) + 1;
      if (step % 4 == 1) {
        Pinned<TBuffer> hit = file.GetCachedBuffer(number);
        ASSERT_EQ(static_cast<bool>(hit), model.Holds(number)) << "capacity " << capacity << " step " << step;
        if (hit) model.Use(number, false);
      } else {
        const bool enters_old = step % 5 != 0;
        Pinned<TBuffer> buffer = enters_old ? GetOnce(file, number) : Get(file, number);
        ASSERT_EQ(buffer->Data()[0], number);
        model.Use(number, enters_old);
      }
      ASSERT_EQ(file.CachedBufferCount(), static_cast<int32_t>(model.order.size())) << "step " << step;
      for (int32_t n = 1; n <= count; ++n) {
        ASSERT_EQ(file.FindCachedBuffer(n) != nullptr, model.Holds(n)) << "capacity " << capacity << " step " << step;
      }
      if (step % 700 == 699) {
        file.ClearBuffers();
        model.Clear();
      }
    }
  }
}

TEST_F(BufferCacheTest, ACacheOnlyLookupReadsNothingOnAMissAndCountsAsAUseOnAHit) {
  // GetCachedBuffer against the same recency model, with the prefetch hints of a walk asked for
  // numbers cached or not on every step (they must change nothing).
  std::mt19937 random(31);
  for (int32_t capacity = 1; capacity <= 6; ++capacity) {
    auto image = MakeImage(24);
    TestFile file(table_, capacity, 1);
    file.Start(image, 24);
    RecencyModel model{capacity, {}};
    for (int step = 0; step < 2000; ++step) {
      const int32_t number = static_cast<int32_t>(random() % (step % 3 == 0 ? 24 : capacity + 2)) + 1;
      file.PrefetchLookup(static_cast<int32_t>(random() % 26));
      file.PrefetchHit(static_cast<int32_t>(random() % 26));
      const size_t reads = image->reads.size();
      if (step % 2 == 0) {
        Pinned<TBuffer> cached = file.GetCachedBuffer(number);
        ASSERT_EQ(static_cast<bool>(cached), model.Holds(number)) << "capacity " << capacity << " step " << step;
        ASSERT_EQ(image->reads.size(), reads);
        if (!cached) continue;
        ASSERT_EQ(cached->BufferNumber(), number);
        ASSERT_EQ(cached->Data()[0], number);
        ASSERT_EQ(cached->PinCount(), 1);
        model.Hit(number);
      } else {
        Pinned<TBuffer> buffer = Get(file, number);
        ASSERT_EQ(buffer->Data()[0], number);
        model.Use(number);
      }
      model.Expect(file, 24, step);
    }
  }
}

TEST_F(BufferCacheTest, InATransactionTheVictimIsTheLeastRecentCleanBufferWhereverItLies) {
  // Buffers become dirty and clean again at random (SetDirty, as a write and its undo do): the
  // victim is always the least recent clean buffer, the dirty ones the search passes move to the
  // front (so no search meets them again soon), and the cache grows when none is clean or when
  // the least recent one is dirty and more than three quarters are (there is then no search).
  std::mt19937 random(41);
  auto image = MakeImage(40);
  TestFile file(table_, 5, 1);
  file.Start(image, 40);
  table_.in_transaction = true;
  std::vector<std::pair<int32_t, bool>> recency;  // number and dirty flag, most recent first
  for (int step = 0; step < 4000; ++step) {
    const int32_t number = static_cast<int32_t>(random() % 40) + 1;
    const auto found = std::find_if(recency.begin(), recency.end(), [&](const auto& e) { return e.first == number; });
    bool dirty = false;
    if (found != recency.end()) {
      dirty = found->second;
      recency.erase(found);
    } else if (static_cast<int32_t>(recency.size()) == file.CacheCapacity()) {
      const auto dirtyCount = std::count_if(recency.begin(), recency.end(), [](const auto& e) { return e.second; });
      const bool mostlyDirty = dirtyCount * 4 > static_cast<std::ptrdiff_t>(recency.size()) * 3;
      const auto victim = std::find_if(recency.rbegin(), recency.rend(), [](const auto& e) { return !e.second; });
      if (victim != recency.rend() && (victim == recency.rbegin() || !mostlyDirty)) {
        const std::vector<std::pair<int32_t, bool>> passed(recency.rbegin(), victim);
        recency.erase(std::next(victim).base(), recency.end());
        for (const auto& entry : passed) recency.insert(recency.begin(), entry);
      }
    }
    Pinned<TBuffer> buffer = Get(file, number);
    ASSERT_EQ(buffer->BufferNumber(), number);
    switch (random() % 4) {
      case 0:
        dirty = true;
        break;
      case 1:
        dirty = false;
        break;
      default:
        break;
    }
    buffer->SetDirty(dirty);
    recency.insert(recency.begin(), {number, dirty});
    buffer.Release();
    ASSERT_EQ(file.CachedBufferCount(), static_cast<int32_t>(recency.size())) << "step " << step;
    for (const auto& [n, d] : recency) {
      const TBuffer* cached = file.FindCachedBuffer(n);
      ASSERT_TRUE(cached != nullptr) << n << " at step " << step;
      ASSERT_EQ(cached->IsDirty(), d) << n << " at step " << step;
    }
    if (step % 1000 == 999) {
      // The commit writes them all; the trim then gives the room back.
      table_.in_transaction = false;
      file.FlushDirtyBuffers(false);
      file.TrimBuffers();
      table_.in_transaction = true;
      for (auto& entry : recency) entry.second = false;
      while (static_cast<int32_t>(recency.size()) > file.CachedBufferCount()) recency.pop_back();
    }
  }
}

TEST_F(BufferCacheTest, TheFilesOfATableShareTheirBytesByNeedAndReuseTheLeastRecentBufferOfAny) {
  // Two files of one table, four buffers' worth of bytes each (buffers of equal size): over long
  // random runs they hold eight buffers between them in whatever split the reads ask for, and the
  // buffer that goes is always the least recently used of either, as one list of eight would have
  // it. A file that closes takes its share with it.
  std::mt19937 random(67);
  auto first_image = MakeImage(30);
  auto second_image = MakeImage(30);
  TestFile first(table_, 4, 1);
  TestFile second(table_, 4, 1);
  first.Start(first_image, 30);
  second.Start(second_image, 30);
  TestFile* const files[] = {&first, &second};
  std::vector<std::pair<int, int32_t>> recency;  // file and number, most recent first
  int most_held_by_one = 0;
  for (int step = 0; step < 3000; ++step) {
    // Phases lean on one file, then on the other, then on both alike.
    const int phase = (step / 500) % 3;
    const int which = phase == 2 ? static_cast<int>(random() % 2) : (random() % 8 == 0 ? 1 - phase : phase);
    const int32_t number = static_cast<int32_t>(random() % 30) + 1;
    const auto found = std::find(recency.begin(), recency.end(), std::make_pair(which, number));
    if (found != recency.end()) {
      recency.erase(found);
    } else if (recency.size() == 8) {
      recency.pop_back();
    }
    recency.insert(recency.begin(), {which, number});
    ASSERT_EQ(Get(*files[which], number)->BufferNumber(), number);
    ASSERT_EQ(first.CachedBufferCount() + second.CachedBufferCount(), static_cast<int32_t>(recency.size()));
    for (const auto& [file, n] : recency) ASSERT_NE(files[file]->FindCachedBuffer(n), nullptr) << "step " << step;
    most_held_by_one = std::max({most_held_by_one, first.CachedBufferCount(), second.CachedBufferCount()});
  }
  EXPECT_GT(most_held_by_one, 4);  // one file held more than its own share
  EXPECT_LE(table_.SharedCache().UsedBytes(), table_.SharedCache().TotalBytes());

  // A transaction in the first file dirties more than the bytes allow: the clean buffers of both go
  // first, then the file grows; after the commit the trim gives back what is over.
  table_.in_transaction = true;
  for (int32_t n = 1; n <= 12; ++n) Touch(first, n, 0x5A);
  EXPECT_EQ(first.CachedBufferCount(), 12);
  EXPECT_EQ(second.CachedBufferCount(), 0);
  table_.in_transaction = false;
  EXPECT_TRUE(first.FlushDirtyBuffers(false));
  first.TrimBuffers();
  EXPECT_EQ(first.CachedBufferCount(), 8);
  EXPECT_EQ(table_.SharedCache().UsedBytes(), table_.SharedCache().TotalBytes());

  second.Close();
  EXPECT_EQ(first.CacheCapacity(), 8);  // what it holds; its own share is four
  first.TrimBuffers();
  EXPECT_EQ(first.CachedBufferCount(), 4);
}

TEST_F(BufferCacheTest, TheDirtyListHoldsExactlyTheDirtyBuffersAndAFlushFindsThemInOrder) {
  // Buffers become dirty and clean in any order and leave the cache by eviction (which flushes
  // when it must), trims and clears, inside and outside transactions: the list a flush walks must
  // hold exactly the dirty buffers, each collection must hand them over by number, and no change
  // is lost on the way.
  // Where the file lets dirty buffers go apart instead of growing (in a transaction, or where
  // eviction may not write), the images held apart count as dirty buffers in every one of these.
  for (const bool spills : {false, true}) {
    SCOPED_TRACE(spills ? "dirty buffers go apart" : "the cache grows");
    std::mt19937 random(53);
    auto image = MakeImage(60);
    TestFile file(table_, 8, 2);
    file.SetSpills(spills);
    file.Start(image, 60);
    table_.in_transaction = false;
    bool went_apart = false;
    bool appended_apart = false;
    std::map<int32_t, uint8_t> changed;  // number -> the mark of a change not known to be written
    for (int step = 0; step < 6000; ++step) {
      const int32_t number = static_cast<int32_t>(random() % 60) + 1;
      const auto mark = static_cast<uint8_t>(step % 255 + 1);
      switch (random() % 10) {
        case 0:
        case 1:
        case 2:
        case 3:
          Touch(file, number, mark);
          changed[number] = mark;
          break;
        case 4:
          if (file.FindCachedBuffer(number) != nullptr || file.Spilled().StateOf(number) != SpilledImages::kAbsent) {
            file.GiveUp(number);  // the change is given up, as an undone write does
            changed.erase(number);
          }
          break;
        case 5:
          if (spills && random() % 2 == 0) {
            // An append: a new buffer at the end, the buffers that go apart (a read never lets
            // any go); or, where the cache takes it so, its image apart from the start, filled
            // later as a write fills its record last.
            const int32_t appended = file.GetBufferCount() + 1;
            if (random() % 2 == 0 && file.AppendApart()) {
              ASSERT_EQ(file.GetBufferCount(), appended);
              ASSERT_EQ(file.Spilled().StateOf(appended), SpilledImages::kDirty);
              appended_apart = true;
              std::vector<uint8_t> filled(static_cast<size_t>(kBufferSize), 0);
              filled[1] = mark;
              file.StoreImage(appended, filled);
            } else {
              Pinned<TBuffer> buffer = file.GetBuffer(appended);
              buffer->Data()[1] = mark;
              buffer->SetDirty(true);
            }
            changed[appended] = mark;
            break;
          }
          Get(file, number);  // may evict, and outside a transaction flush to find a victim
          break;
        case 6: {
          const FlushPlan plan = file.CollectFlush();
          ASSERT_TRUE(std::is_sorted(plan.dirty.buffers.begin(), plan.dirty.buffers.end()));
          ASSERT_EQ(file.SaveDirtyState().buffers, plan.dirty.buffers) << "the list is now in flush order";
          // (Where buffers go apart, a transaction lasts until more are dirty than the cache holds.)
          if (random() % 2 == 0 && !(spills && table_.in_transaction)) file.FlushDirtyBuffers(false);
          break;
        }
        case 7:
          if (!spills || random() % 8 == 0) table_.in_transaction = !table_.in_transaction;
          break;
        case 8:
          file.TrimBuffers();
          break;
        default:
          if (random() % 20 == 0) {
            file.ClearBuffers();  // changes dropped on purpose (a rollback)
            changed.clear();
          }
          break;
      }
      std::vector<int32_t> expected;
      for (int32_t n = 1; n <= file.GetBufferCount(); ++n) {
        const TBuffer* cached = file.FindCachedBuffer(n);
        const SpilledImages::State apart = file.Spilled().StateOf(n);
        ASSERT_TRUE(cached == nullptr || apart == SpilledImages::kAbsent) << n << " is cached and apart";
        if ((cached != nullptr && cached->IsDirty()) || apart == SpilledImages::kDirty) expected.push_back(n);
      }
      std::vector<int32_t> listed = file.SaveDirtyState().buffers;
      std::sort(listed.begin(), listed.end());
      ASSERT_EQ(listed, expected) << "step " << step;
      ASSERT_EQ(file.DirtyBufferCount(), static_cast<int32_t>(expected.size()));
      ASSERT_EQ(file.HasDirty(), !expected.empty());
      // Every change is still dirty in the cache or on the disk.
      for (auto it = changed.begin(); it != changed.end();) {
        if (std::binary_search(expected.begin(), expected.end(), it->first)) {
          ++it;
          continue;
        }
        ASSERT_EQ(image->contents[static_cast<size_t>(kHeader + (it->first - 1) * kBufferSize + 1)], it->second)
            << it->first << " at step " << step;
        it = changed.erase(it);
      }
      went_apart = went_apart || !file.Spilled().Empty();
    }
    EXPECT_EQ(went_apart, spills);
    EXPECT_EQ(appended_apart, spills);
  }
  table_.in_transaction = false;
}

TEST(BufferTest, SizeChangesKeepBytesAndZeroFillGrowth) {
  StandaloneTable table;
  TestFile file(table, 4, 1);
  TBuffer buffer(file);
  ASSERT_EQ(buffer.Size(), kBufferSize);
  buffer.Data()[0] = 7;
  buffer.Data()[5] = 9;
  buffer.SetSize(2);
  EXPECT_EQ(buffer.Capacity(), kBufferSize);
  buffer.SetSize(kBufferSize);
  EXPECT_EQ(buffer.Data()[0], 7);
  EXPECT_EQ(buffer.Data()[5], 0);
  TBuffer other(file);
  other.Assign(buffer);
  EXPECT_TRUE(other.SameAs(buffer));
  other.Data()[1] = 1;
  EXPECT_FALSE(other.SameAs(buffer));
  // Growing well past a record's size (as an index page grows entry by entry) keeps the bytes.
  for (int32_t size : {100, 5000}) {
    buffer.Data()[kBufferSize - 1] = 3;
    buffer.SetSize(size);
    EXPECT_EQ(buffer.Data()[0], 7);
    EXPECT_EQ(buffer.Data()[kBufferSize - 1], 3);
    EXPECT_TRUE(std::all_of(buffer.Data() + kBufferSize, buffer.Data() + size, [](uint8_t b) { return b == 0; }));
    buffer.Data()[size - 1] = 5;
    buffer.SetSize(kBufferSize);
  }
}

// The slots of a cache's buffers never overlap, whatever is taken and given back in which order,
// with slots of two sizes at once (a record size that changed while the old ones drain); what is
// left is freed with them (the sanitizer's leak check).
TEST(BufferSlotsTest, SlotsOfTwoSizesNeverOverlapUnderRandomTakesAndGives) {
  BufferSlots slots;
  struct Held {
    uint8_t* object;
    uint8_t* data;
    size_t object_size;
    size_t data_size;
    uint8_t fill;
  };
  std::vector<Held> held;
  std::mt19937 random(61);
  const auto intact = [](const Held& h) {
    return std::all_of(h.object, h.object + h.object_size, [&](uint8_t b) { return b == h.fill; }) &&
           std::all_of(h.data, h.data + h.data_size, [&](uint8_t b) { return b == static_cast<uint8_t>(~h.fill); });
  };
  for (int step = 0; step < 20'000; ++step) {
    // Mostly growth early, mostly shrinking late, so whole blocks empty and come back.
    const bool take = held.empty() || random() % 100 < (step < 10'000 ? 70u : 30u);
    if (take) {
      const bool big = random() % 4 == 0;
      Held h{nullptr, nullptr, big ? 200u : 72u, big ? 300u : 40u, static_cast<uint8_t>(random())};
      h.object = static_cast<uint8_t*>(slots.Take(h.object_size, h.data_size, &h.data));
      ASSERT_EQ(reinterpret_cast<uintptr_t>(h.object) % alignof(std::max_align_t), 0u);
      ASSERT_NE(h.data, nullptr);
      std::memset(h.object, h.fill, h.object_size);
      std::memset(h.data, static_cast<uint8_t>(~h.fill), h.data_size);
      held.push_back(h);
    } else {
      const size_t at = random() % held.size();
      ASSERT_TRUE(intact(held[at])) << step;
      slots.Give(held[at].object);
      held[at] = held.back();
      held.pop_back();
    }
  }
  for (const Held& h : held) ASSERT_TRUE(intact(h));
}

TEST(ImageArenaTest, PiecesNeverOverlapUnderRandomTakesAndGives) {
  // Pieces of a block's share and pieces larger than it (a block of their own), taken and given in
  // any order, so blocks empty, go and come back.
  ImageArena arena;
  struct Held {
    uint8_t* piece;
    size_t size;
    uint8_t fill;
  };
  std::vector<Held> held;
  std::mt19937 random(67);
  const auto intact = [](const Held& h) {
    return std::all_of(h.piece, h.piece + h.size, [&](uint8_t b) { return b == h.fill; });
  };
  for (int step = 0; step < 2'000; ++step) {
    if (held.empty() || random() % 100 < (step < 1'000 ? 65u : 35u)) {
      const size_t size =
          random() % 16 == 0 ? ImageArena::kPieceBytes + 1 + random() % 1000 : 1 + random() % ImageArena::kPieceBytes;
      Held h{arena.Take(size), size, static_cast<uint8_t>(random())};
      std::memset(h.piece, h.fill, h.size);
      held.push_back(h);
    } else {
      const size_t at = random() % held.size();
      ASSERT_TRUE(intact(held[at])) << step;
      arena.Give(held[at].piece);
      held[at] = held.back();
      held.pop_back();
    }
  }
  for (const Held& h : held) ASSERT_TRUE(intact(h));
}

TEST(SpilledImagesTest, AgreesWithAMapWhileChunksAreKeptAsSparesAndTakenAgain) {
  // Images put, marked written, changed again, erased and reset in any order, with spare chunks
  // kept (none, a few, many) and the image size changing: a chunk taken from the spares holds
  // nothing of its last images.
  for (const size_t spare_bytes : {size_t{0}, size_t{3} << 16, size_t{64} << 20}) {
    SCOPED_TRACE(spare_bytes);
    SpilledImages images;
    std::map<int32_t, std::pair<SpilledImages::State, uint8_t>> model;
    std::mt19937 random(71);
    size_t image_size = 60;
    images.Reset(image_size);
    images.KeepSpares(spare_bytes);
    for (int step = 0; step < 20'000; ++step) {
      // Numbers in a few runs far apart, as appends and scattered spills place them.
      const auto number = static_cast<int32_t>((random() % 4) * 50'000 + random() % 5'000 + 1);
      const uint32_t action = random() % 100;
      if (action < 50) {
        const auto mark = static_cast<uint8_t>(random() % 255 + 1);
        std::memset(images.Put(number), mark, image_size);
        model[number] = {SpilledImages::kDirty, mark};
      } else if (action < 60) {
        images.SetState(number, SpilledImages::kClean);
        if (auto it = model.find(number); it != model.end()) it->second.first = SpilledImages::kClean;
      } else if (action < 66) {
        // Changed in place: dirty again where held, refused where not.
        uint8_t* image = images.MarkDirty(number);
        auto it = model.find(number);
        ASSERT_EQ(image != nullptr, it != model.end()) << number << " at step " << step;
        if (image != nullptr) {
          const auto mark = static_cast<uint8_t>(random() % 255 + 1);
          std::memset(image, mark, image_size);
          it->second = {SpilledImages::kDirty, mark};
        }
      } else if (action < 99) {
        images.Erase(number);
        model.erase(number);
      } else {
        if (random() % 4 == 0) image_size = image_size == 60 ? 100 : 60;
        images.Reset(image_size);
        images.KeepSpares(spare_bytes);
        model.clear();
      }
      if (step % 97 != 0 && step != 19'999) continue;
      ASSERT_EQ(images.HeldCount(), model.size()) << step;
      size_t dirty = 0;
      for (const auto& [n, held] : model) {
        ASSERT_EQ(images.StateOf(n), held.first) << n << " at step " << step;
        const uint8_t* image = images.Image(n);
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(std::all_of(image, image + image_size, [&](uint8_t b) { return b == held.second; })) << n;
        dirty += held.first == SpilledImages::kDirty ? 1 : 0;
      }
      ASSERT_EQ(images.DirtyCount(), dirty);
      for (int probe = 0; probe < 50; ++probe) {
        const auto n = static_cast<int32_t>((random() % 4) * 50'000 + random() % 5'000 + 1);
        if (!model.contains(n)) {
          ASSERT_EQ(images.StateOf(n), SpilledImages::kAbsent) << n << " at step " << step;
        }
      }
    }
  }
}

TEST(BufferIndexTest, AgreesWithAnOrderedMapUnderRandomInsertsAndErases) {
  StandaloneTable table;
  TestFile file(table, 4, 1);
  // One buffer per live number, as in the cache: a buffer is entered under its own number.
  std::vector<std::unique_ptr<TBuffer>> spare;
  for (int i = 0; i < 150; ++i) spare.push_back(std::make_unique<TBuffer>(file));
  BufferIndex index;
  std::map<int32_t, std::unique_ptr<TBuffer>> expected;
  std::mt19937 random(17);
  for (int step = 0; step < 20000; ++step) {
    // Numbers cluster, as record numbers of a scan do, and sometimes jump far.
    const int32_t number =
        step % 7 == 0 ? static_cast<int32_t>(random() % 0x7FFFFFFF) + 1 : static_cast<int32_t>(random() % 200) + 1;
    auto present = expected.find(number);
    if (present != expected.end()) {
      ASSERT_EQ(index.Find(number), present->second.get());
      ASSERT_TRUE(index.Erase(present->second.get()));
      ASSERT_FALSE(index.Erase(present->second.get()));
      spare.push_back(std::move(present->second));
      expected.erase(present);
    } else if (!spare.empty()) {
      std::unique_ptr<TBuffer> buffer = std::move(spare.back());
      spare.pop_back();
      buffer->SetBufferNumber(number);
      index.Insert(buffer.get());
      expected[number] = std::move(buffer);
    }
    ASSERT_EQ(index.Size(), expected.size());
    const int32_t probe = static_cast<int32_t>(random() % 220) + 1;
    auto found = expected.find(probe);
    ASSERT_EQ(index.Find(probe), found == expected.end() ? nullptr : found->second.get()) << step;
  }
  for (const auto& [number, buffer] : expected) ASSERT_EQ(index.Find(number), buffer.get());
  index.Clear();
  for (const auto& [number, buffer] : expected) ASSERT_EQ(index.Find(number), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Pages for reading

// Buffers of 8 bytes as records: bytes 0..3 the number, byte 4 a mark; 512 of them to a page.
constexpr int32_t kPerPage = BufferPages::kPageBytes / kBufferSize;

std::shared_ptr<FileImage> MakeNumberedImage(int32_t count) {
  auto image = std::make_shared<FileImage>();
  image->contents.assign(static_cast<size_t>(kHeader + count * kBufferSize), 0);
  for (int32_t n = 1; n <= count; ++n) {
    std::memcpy(image->contents.data() + kHeader + static_cast<size_t>(n - 1) * kBufferSize, &n, 4);
  }
  return image;
}

// A file kind whose readers take its buffers through pages, as the data file's do: its own cache
// first, then a page, then a read that fills pages; a clean buffer leaving the cache hands its image
// to its page, a miss of its own cache takes a page's copy, and whatever drops the buffers drops
// the pages.
class PagedTestFile : public TestFile {
 public:
  using TestFile::TestFile;

  void StartPaged(std::shared_ptr<FileImage> image, int32_t count) {
    Start(std::move(image), count);
    pages_.Start();
  }
  // The number and mark a reader gets for buffer n.
  std::pair<int32_t, uint8_t> Read(int32_t n, const ReadAhead& ahead = {}) {
    const uint8_t* image = nullptr;
    Pinned<TBuffer> own = GetCachedBuffer(n);
    if (own) image = own->Data();
    if (!image) image = SpilledImage(n);
    if (!image) image = pages_.Image(n);
    bool changed = false;
    if (!image) image = pages_.Read(n, ahead, changed);
    EXPECT_FALSE(changed);
    if (!image) {
      own = GetBuffer(n);
      image = own->Data();
    }
    int32_t number = 0;
    std::memcpy(&number, image, 4);
    return {number, image[4]};
  }
  BufferPages& Pages() { return pages_; }

 protected:
  void BufferLeaving(const TBuffer& buffer) override { pages_.Refresh(buffer); }
  bool HeldElsewhere(int32_t number, std::vector<uint8_t>& image, bool& disk_image_too) override {
    const uint8_t* held = number <= GetBufferCount() ? pages_.Image(number) : nullptr;
    if (held == nullptr) return false;
    image.assign(held, held + kBufferSize);
    disk_image_too = true;
    return true;
  }
  void CacheDropped() override {
    if (pages_.IsOpen()) pages_.ClearBuffers();
  }

 private:
  BufferPages pages_{*this};
};

TEST_F(BufferCacheTest, AReadAheadFillsPagesAndTheirBuffersAreServedWithoutAnotherRead) {
  // 1500 buffers: pages 1 and 2 are whole, page 3 holds the last 476.
  auto image = MakeNumberedImage(1500);
  PagedTestFile file(table_, 4000, 1);
  file.StartPaged(image, 1500);
  ASSERT_EQ(file.Pages().PerPage(), kPerPage);
  struct Case {
    const char* what;
    int32_t number;
    ReadAhead ahead;
    size_t reads;  // disk reads the request makes
  };
  const std::vector<int32_t> named = {1400, 600, 2};
  const Case cases[] = {
      {"a miss reads its page alone", 700, {}, 1},
      {"its neighbours in the page come with it", 1024, {}, 0},
      {"the short last page is read to the end of the file", 1500, {}, 1},
      {"and holds every buffer the file has", 1025, {}, 0},
      {"a read-ahead by count reads the pages it reaches in one read", 1, {INT32_MAX, ReadDirection::kForward}, 1},
      {"and they serve the buffers after", 512, {}, 0},
  };
  for (const Case& c : cases) {
    image->ResetCounts();
    const auto [number, mark] = file.Read(c.number, c.ahead);
    EXPECT_EQ(number, c.number) << c.what;
    EXPECT_EQ(image->reads.size(), c.reads) << c.what;
  }
  // Named buffers: the pages of those not cached, read in one read per run of neighbours.
  file.ClearBuffers();
  image->ResetCounts();
  EXPECT_EQ(file.Read(1, ReadAhead::Following(named)).first, 1);
  for (const int32_t n : named) EXPECT_EQ(file.Read(n).first, n);
  EXPECT_EQ(image->reads.size(), 1u) << "pages 1, 2 and 3 are neighbours";
  // Nothing a reader took made a buffer of the file itself.
  EXPECT_EQ(file.CachedBufferCount(), 0);
  // A writer's miss takes the page's copy instead of reading.
  EXPECT_EQ(Get(file, 1499)->Data()[0], 1499 % 256);
  EXPECT_EQ(image->reads.size(), 1u);
}

TEST_F(BufferCacheTest, PagesServeWhatTheFileOrTheCacheHoldsOverLongRandomRuns) {
  // The file's own cache shares its bytes with the pages, so buffers and pages evict each other;
  // writes, flushes, appends, trims and another process's changes (seen as a change check sees
  // them: the caches dropped) come at random. A reader always gets the latest mark.
  // Where the file lets dirty buffers go apart (in transactions, which come and go), a reader
  // takes their images before any page's.
  std::mt19937 random(43);
  struct Run {
    int32_t capacity;
    bool spills;
    bool outgrown;  // a transaction dirties more than the cache holds
  };
  for (const Run run : {Run{8, false, true}, Run{200, false, false}, Run{8, true, true}, Run{200, true, false}}) {
    const int32_t capacity = run.capacity;
    SCOPED_TRACE(run.spills ? "dirty buffers go apart" : "the cache grows");
    int32_t count = 1300;
    auto image = MakeNumberedImage(count);
    PagedTestFile file(table_, capacity, 4);
    file.SetSpills(run.spills);
    file.StartPaged(image, count);
    table_.in_transaction = false;
    bool went_apart = false;
    std::vector<uint8_t> marks(static_cast<size_t>(count) + 1, 0);  // by number
    const auto random_number = [&] {
      // Mostly near each other, so that pages are hit as well as missed.
      const int32_t base = static_cast<int32_t>(random() % 3) * 500;
      return std::min(count, base + static_cast<int32_t>(random() % 600) + 1);
    };
    for (int step = 0; step < 8000; ++step) {
      const int op = static_cast<int>(random() % 20);
      if (op < 9) {
        const int32_t n = random_number();
        ReadAhead ahead;
        std::vector<int32_t> following;
        if (op == 1) ahead = {static_cast<int32_t>(random() % 1200) + 1, ReadDirection::kForward};
        if (op == 2) ahead = {static_cast<int32_t>(random() % 1200) + 1, ReadDirection::kBackward};
        if (op == 3) {
          for (int i = 0; i < 5; ++i) following.push_back(random_number());
          ahead = ReadAhead::Following(following);
        }
        const auto [number, mark] = file.Read(n, ahead);
        ASSERT_EQ(number, n) << "capacity " << capacity << " step " << step;
        ASSERT_EQ(mark, marks[static_cast<size_t>(n)]) << "capacity " << capacity << " step " << step << " n " << n;
      } else if (op < 14 && !(run.spills && table_.in_transaction && random() % 2 == 0)) {
        const int32_t n = random_number();
        const auto mark = static_cast<uint8_t>(random() % 250 + 1);
        Pinned<TBuffer> buffer = Get(file, n);
        buffer->Data()[4] = mark;
        buffer->SetDirty(true);
        marks[static_cast<size_t>(n)] = mark;
      } else if (op == 14 && run.spills) {
        // A transaction begins or ends (its changes written): inside, eviction may not write, and
        // the appends of a long one go apart.
        if (random() % 4 == 0) {
          if (table_.in_transaction) file.FlushDirtyBuffers(false);
          table_.in_transaction = !table_.in_transaction;
        }
      } else if (op == 15 || op == 14) {
        if (!table_.in_transaction) file.FlushDirtyBuffers(false);
      } else if (op == 16) {
        file.TrimBuffers();
      } else if (op == 17 || op < 14) {
        // An append: a new buffer at the end, dirty until a flush.
        ++count;
        Pinned<TBuffer> buffer = file.GetBuffer(count);
        std::memcpy(buffer->Data(), &count, 4);
        const auto mark = static_cast<uint8_t>(random() % 250 + 1);
        buffer->Data()[4] = mark;
        buffer->SetDirty(true);
        marks.push_back(mark);
      } else if (op == 18 && step % 5 == 0) {
        // Another process changes the file (after ours is written); the change check drops the caches.
        file.FlushDirtyBuffers(false);
        for (int i = 0; i < 20; ++i) {
          const int32_t n = random_number();
          const auto mark = static_cast<uint8_t>(random() % 250 + 1);
          image->contents[static_cast<size_t>(kHeader + (n - 1) * kBufferSize + 4)] = mark;
          marks[static_cast<size_t>(n)] = mark;
        }
        file.ClearBuffers();
      } else {
        // The file's buffers are read through its own cache (a writer's view) and agree too.
        const int32_t n = random_number();
        Pinned<TBuffer> buffer = Get(file, n);
        ASSERT_EQ(buffer->Data()[4], marks[static_cast<size_t>(n)]) << "step " << step;
      }
      went_apart = went_apart || !file.Spilled().Empty();
    }
    EXPECT_EQ(went_apart, run.spills && run.outgrown) << "capacity " << capacity;
    // The shared bytes held: what both caches hold stays within the total, past which only dirty
    // buffers may take the file's own cache.
    table_.in_transaction = false;
    file.FlushDirtyBuffers(false);
    file.TrimBuffers();
    EXPECT_TRUE(file.Spilled().Empty()) << "a trim keeps no written image apart";
    EXPECT_LE(table_.SharedCache().UsedBytes(), table_.SharedCache().TotalBytes()) << "capacity " << capacity;
  }
}

}  // namespace
}  // namespace cairn

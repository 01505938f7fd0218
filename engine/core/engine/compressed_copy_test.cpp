/*
 * Tests the writer and both readers of file copies on in-memory streams, with zlib as the
 * compressor. The fixture turns each raised engine code into a CopyError and records each progress
 * report, so tests can compare codes and percentages directly. Most cases write a copy, rewind it
 * and read it back; others alter the stored bytes, or make a stream or the compressor misbehave.
 * Streams keep their position between calls, so a copy has to be rewound before it is read.
 */
#include "engine/core/engine/compressed_copy.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace cairn {
namespace {

// An in-memory file read or written front to back, as the copy loops see one.
class MemoryStream : public CopyStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}

  int64_t Read(uint8_t* buffer, int32_t count) override {
    if (failReads) return -1;
    // The clamp gives 0 at or past the end and a short count just before it, which the copy loops
    // take as the end of the file.
    const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(bytes.size()) - position, 0, count);
    if (n > 0) std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(n));
    position += n;
    return n;
  }
  int64_t Write(const uint8_t* buffer, int32_t count) override {
    if (failWrites) return -1;
    // The vector grows only when a write passes its end. Old bytes behind the position survive, so
    // a missing truncation would show.
    if (position + count > static_cast<int64_t>(bytes.size())) bytes.resize(static_cast<size_t>(position + count));
    std::memcpy(bytes.data() + position, buffer, static_cast<size_t>(count));
    position += count;
    return count;
  }
  int64_t Seek(int32_t origin, int64_t offset) override {
    position = (origin == 0 ? 0 : origin == 1 ? position : static_cast<int64_t>(bytes.size())) + offset;
    return position;
  }
  bool TruncateHere() override {
    if (failWrites) return false;
    bytes.resize(static_cast<size_t>(position));
    return true;
  }

  std::vector<uint8_t> bytes;
  int64_t position = 0;
  bool failReads = false;
  bool failWrites = false;
};

// Carries the engine code out of the copy loops so that CodeOf can return it.
struct CopyError : std::runtime_error {
  explicit CopyError(uint16_t code) : std::runtime_error("copy error"), code(code) {}
  uint16_t code;
};

std::vector<uint8_t> Deflate(std::span<const uint8_t> in, int level) {
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), level) != Z_OK)
    throw std::runtime_error("deflate");
  // compress2 has replaced the worst-case bound in size with the real length; without the cut,
  // unused bytes would be stored as part of the block.
  out.resize(size);
  return out;
}

// Sets no limit on the output, so the one-slice limit is left for the copy reader to enforce.
std::vector<uint8_t> Inflate(std::span<const uint8_t> in) {
  z_stream z{};
  inflateInit(&z);
  std::vector<uint8_t> out;
  uint8_t chunk[65536];
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
  }
  inflateEnd(&z);
  // Input that stops early ends the loop with a code other than Z_STREAM_END and counts as a
  // damaged copy.
  if (rc != Z_STREAM_END) throw CopyError(15002);
  return out;
}

class CompressedCopyTest : public ::testing::Test {
 protected:
  CompressedCopyTest() {
    services.Compress = [](std::span<const uint8_t> in, int32_t level) { return Deflate(in, level); };
    services.Decompress = [](std::span<const uint8_t> in) { return Inflate(in); };
    // This has to throw: the copy code raises std::logic_error if the callback returns, and CodeOf
    // would not catch that.
    services.Raise = [](uint16_t code) { throw CopyError(code); };
    services.Progress = [this](int32_t p) { reported.push_back(p); };
    services.ProgressStep = 10;
  }

  // The first term repeats every 256 bytes and the second changes every 512, so two neighbouring
  // 64 KiB slices differ and a swapped or repeated slice would show.
  static std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
    return bytes;
  }

  // Returns 0 when nothing was raised; an exception of another type passes through and fails the
  // test.
  uint16_t CodeOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const CopyError& e) {
      return e.code;
    }
    return 0;
  }

  CopyServices services;
  std::vector<int32_t> reported;
};

// Reads a little-endian block length. The top byte is widened to unsigned first, so that its shift
// does not reach the sign bit of an int.
uint32_t Int32At(const std::vector<uint8_t>& bytes, size_t offset) {
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

TEST_F(CompressedCopyTest, MarkerIsTheDigestOfItsName) {
  // MD5("CAIRN_COMP")
  const uint8_t expected[16] = {0xf1, 0x1a, 0xfc, 0xc1, 0xfb, 0x88, 0x30, 0xda,
                                0xf1, 0x35, 0xd3, 0x73, 0x09, 0x67, 0xa1, 0xe5};
  // The bytes are spelled out because a changed marker would make the reader take existing
  // compressed copies for plain ones.
  EXPECT_EQ(0, std::memcmp(CompressedCopyMarker().data(), expected, 16));
}

TEST_F(CompressedCopyTest, CompressedLayoutIsMarkerLevelAndSixtyFourKibSlices) {
  const auto original = Pattern(2 * 65536 + 100);
  MemoryStream source(original), copy;
  WriteFileCopy(source, copy, 6, services);

  ASSERT_GT(copy.bytes.size(), 17u);
  EXPECT_EQ(0, std::memcmp(copy.bytes.data(), CompressedCopyMarker().data(), 16));
  EXPECT_EQ(copy.bytes[16], 6);
  // Three blocks: two full slices and the 100-byte tail, nothing after them.
  size_t offset = 17;
  std::vector<size_t> sliceSizes;
  while (offset < copy.bytes.size()) {
    const uint32_t length = Int32At(copy.bytes, offset);
    // Each block is inflated by itself, which shows that no slice depends on the data of an
    // earlier one.
    const auto block = Inflate(std::span<const uint8_t>(copy.bytes.data() + offset + 4, length));
    sliceSizes.push_back(block.size());
    offset += 4 + length;
  }
  EXPECT_EQ(offset, copy.bytes.size());
  EXPECT_EQ(sliceSizes, (std::vector<size_t>{65536, 65536, 100}));
  EXPECT_EQ(reported.front(), 0);
  EXPECT_EQ(reported.back(), 100);

  MemoryStream target;
  // Writing left the position at the end, and ReadFileCopyToEnd looks for the marker at the
  // current position.
  copy.Seek(0, 0);
  ReadFileCopyToEnd(copy, static_cast<int64_t>(copy.bytes.size()), target, services);
  EXPECT_EQ(target.bytes, original);
}

TEST_F(CompressedCopyTest, LevelZeroIsAPlainCopy) {
  const auto original = Pattern(65536 * 2);  // exact multiple: ends with an empty read
  MemoryStream source(original), copy;
  WriteFileCopy(source, copy, 0, services);
  EXPECT_EQ(copy.bytes, original);

  MemoryStream target;
  copy.Seek(0, 0);
  ReadFileCopyToEnd(copy, static_cast<int64_t>(copy.bytes.size()), target, services);
  EXPECT_EQ(target.bytes, original);
}

TEST_F(CompressedCopyTest, ExactMultipleWritesNoEmptyBlock) {
  MemoryStream source(Pattern(65536)), copy;
  WriteFileCopy(source, copy, 1, services);
  const uint32_t length = Int32At(copy.bytes, 17);
  // The source fills one slice exactly, so the writer has to read again to find the end. The size
  // leaves room for the header, one length and one block, so that empty read stored nothing.
  EXPECT_EQ(copy.bytes.size(), 17u + 4u + length);
}

TEST_F(CompressedCopyTest, EmptySourceReportsCompletionAndKeepsTargetEmpty) {
  for (int level : {0, 9}) {
    reported.clear();
    MemoryStream source, copy;
    WriteFileCopy(source, copy, level, services);
    // The marker and level go out before the source is read, so an empty source still gives a
    // 17-byte compressed copy.
    EXPECT_EQ(copy.bytes.size(), level == 0 ? 0u : 17u);
    EXPECT_EQ(reported, (std::vector<int32_t>{0, 100}));

    reported.clear();
    MemoryStream target;
    copy.Seek(0, 0);
    ReadFileCopyToEnd(copy, static_cast<int64_t>(copy.bytes.size()), target, services);
    EXPECT_TRUE(target.bytes.empty());
    // The reader subtracts the 17 header bytes, so the size is 0 at both levels. Only the opening
    // 0 and the final 100 are reported, with no division by zero.
    EXPECT_EQ(reported, (std::vector<int32_t>{0, 100}));
  }
}

TEST_F(CompressedCopyTest, ProgressIsStepped) {
  MemoryStream source(Pattern(65536 * 10)), copy;
  services.ProgressStep = 25;
  WriteFileCopy(source, copy, 0, services);
  // Each slice adds 10 percent. With a step of 25, 30 is the first value to reach 25, 60 the first
  // to reach 55 and 90 the first to reach 85. The next report would need 115, so 100 comes from
  // the finish.
  EXPECT_EQ(reported, (std::vector<int32_t>{0, 30, 60, 90, 100}));
}

TEST_F(CompressedCopyTest, CopyOntoLongerFileCutsTheTail) {
  const auto original = Pattern(1000);
  for (int level : {0, 5}) {
    MemoryStream source(original), copy;
    WriteFileCopy(source, copy, level, services);
    MemoryStream target(Pattern(200'000));
    // The odd starting position shows that the reader rewinds the target itself.
    target.Seek(0, 50);
    copy.Seek(0, 0);
    ReadFileCopyToEnd(copy, static_cast<int64_t>(copy.bytes.size()), target, services);
    // Without the cut, the last 199,000 bytes of the old content would remain.
    EXPECT_EQ(target.bytes, original) << level;
  }
}

TEST_F(CompressedCopyTest, CopyOfUnmarkedBytesComesBackAsItIs) {
  auto original = Pattern(40);
  original[0] = 0xf1;  // starts like the marker but is not it
  MemoryStream copy(original), target;
  // The second byte already differs from the marker. The reader must then seek back, or the 16
  // bytes it compared would be missing from the result.
  ReadFileCopyToEnd(copy, 40, target, services);
  EXPECT_EQ(target.bytes, original);
}

TEST_F(CompressedCopyTest, DamagedBlockLengthsAreRefused) {
  MemoryStream source(Pattern(5000)), copy;
  WriteFileCopy(source, copy, 6, services);
  // 131,073 is one more than the read buffer holds and 0x7FFFFFFF is the largest int32. The last
  // two turn negative as int32, so they fall under the lower bound of 1.
  const struct { uint32_t length; } cases[] = {{131'073}, {0x7FFFFFFF}, {0x80000000}, {0xFFFFFFFF}};
  for (const auto& c : cases) {
    MemoryStream damaged(copy.bytes);
    // Offset 17 is the first block's length, right behind the marker and level.
    for (int i = 0; i < 4; ++i) damaged.bytes[17 + i] = static_cast<uint8_t>(c.length >> (8 * i));
    MemoryStream target;
    EXPECT_EQ(CodeOf([&] { ReadFileCopyToEnd(damaged, static_cast<int64_t>(damaged.bytes.size()), target, services); }),
              15002)
        << c.length;
    // ReadFileCopy has its own block loop, so the same damage is tried there too.
    damaged.Seek(0, 0);
    EXPECT_EQ(CodeOf([&] { ReadFileCopy(damaged, 5000, &target, services); }), 15002) << c.length;
  }
  // A length that runs past the end of the copy.
  MemoryStream cut(std::vector<uint8_t>(copy.bytes.begin(), copy.bytes.end() - 10));
  MemoryStream target;
  // The stored length is still in range, but the block read comes up short and is refused before
  // decompression.
  EXPECT_EQ(CodeOf([&] { ReadFileCopyToEnd(cut, static_cast<int64_t>(cut.bytes.size()), target, services); }), 15002);
}

TEST_F(CompressedCopyTest, BlockThatExpandsBeyondASliceIsRefused) {
  std::vector<uint8_t> copy(CompressedCopyMarker().begin(), CompressedCopyMarker().end());
  copy.push_back(9);
  // One byte more than a slice. The zeros compress to a small block, so its length passes the
  // range check and only the size of the output gives it away.
  const auto bomb = Deflate(std::vector<uint8_t>(65537, 0), 9);
  for (int i = 0; i < 4; ++i) copy.push_back(static_cast<uint8_t>(bomb.size() >> (8 * i)));
  copy.insert(copy.end(), bomb.begin(), bomb.end());
  MemoryStream source(copy), target;
  EXPECT_EQ(CodeOf([&] { ReadFileCopyToEnd(source, static_cast<int64_t>(copy.size()), target, services); }), 15002);
}

TEST_F(CompressedCopyTest, FailedReadsAndWritesAreReported) {
  MemoryStream source(Pattern(100)), target;
  target.failWrites = true;
  EXPECT_EQ(CodeOf([&] { WriteFileCopy(source, target, 0, services); }), 9218);
  MemoryStream broken(Pattern(100)), out;
  broken.failReads = true;
  // The marker and level are written to out first; the first read of the source then fails, so the
  // code is the read error.
  EXPECT_EQ(CodeOf([&] { WriteFileCopy(broken, out, 3, services); }), 9217);
}

TEST_F(CompressedCopyTest, UnreadableBlocksAreNotWritten) {
  for (size_t size : {size_t{0}, size_t{131'073}}) {
    // An empty block would store length 0, which the reader takes for the end, and 131,073 is one
    // byte over its buffer. The writer has to refuse both before it stores the length.
    services.Compress = [size](std::span<const uint8_t>, int32_t) { return std::vector<uint8_t>(size, 1); };
    MemoryStream source(Pattern(10)), copy;
    EXPECT_EQ(CodeOf([&] { WriteFileCopy(source, copy, 1, services); }), 15001) << size;
  }
}

TEST_F(CompressedCopyTest, CopiesInsideALargerFileAreReadAndSkippedBySize) {
  // Two copies one after the other, as a backup holds them.
  const auto first = Pattern(70'000), second = Pattern(300);
  // 70,000 bytes make two blocks, a full slice and 4,464 bytes, so reading the first copy crosses
  // a block boundary.
  MemoryStream backup, a(first), b(second);
  WriteFileCopy(a, backup, 4, services);
  // Writing starts at the target's current position, so the plain copy lands directly behind the
  // compressed one.
  WriteFileCopy(b, backup, 0, services);

  for (bool skipFirst : {false, true}) {
    backup.Seek(0, 0);
    MemoryStream out1, out2;
    reported.clear();
    if (skipFirst) {
      // The size counts content bytes, not stored ones, so skipping still decompresses each block
      // to know when 70,000 are done.
      ReadFileCopy(backup, 70'000, nullptr, services);
      EXPECT_TRUE(reported.empty());
    } else {
      // The reader stops once it has 70,000 bytes and does not look for another length, which
      // would consume the first 4 bytes of the second copy.
      ReadFileCopy(backup, 70'000, &out1, services);
      EXPECT_EQ(out1.bytes, first);
      EXPECT_EQ(reported.back(), 100);
    }
    ReadFileCopy(backup, 300, &out2, services);
    EXPECT_EQ(out2.bytes, second);
    // The plain copy is bounded by its size alone, and the marker check was undone by seeking
    // back, so the position ends exactly behind its 300 bytes.
    EXPECT_EQ(backup.position, static_cast<int64_t>(backup.bytes.size()));
  }
}

}  // namespace
}  // namespace cairn

#include "platform/os/read_batch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/file.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

constexpr int64_t kFileBytes = 100'000;

uint8_t ByteAt(int64_t offset) { return static_cast<uint8_t>((offset * 7 + offset / 251) & 0xFF); }

// (offset, count) pairs: the pieces of one batch.
using Batch = std::vector<std::pair<int64_t, int64_t>>;

// A write batch over file, each piece filled with the next byte after fill (its source kept in
// sources), and what the file holds after it: its bytes now, each piece where it lands and zeros in
// a gap past the end.
std::vector<uint8_t> PlanWrites(File& file, const Batch& batch, uint8_t& fill,
                                std::vector<std::vector<uint8_t>>& sources, std::vector<WritePiece>& pieces) {
  std::vector<uint8_t> expected(static_cast<size_t>(file.Size()));
  EXPECT_EQ(file.ReadAt(0, expected.data(), static_cast<int64_t>(expected.size())),
            static_cast<int64_t>(expected.size()));
  for (const auto& [offset, count] : batch) {
    sources.emplace_back(static_cast<size_t>(count), ++fill);
    pieces.push_back({.offset = offset, .source = sources.back().data(), .count = count});
    const auto end = static_cast<size_t>(offset + count);
    if (end > expected.size()) expected.resize(end, 0);
    std::fill(expected.begin() + offset, expected.begin() + static_cast<int64_t>(end), fill);
  }
  return expected;
}

class ReadBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("pieces.dat");
    auto file = RealFileSystem().Create(path_, {.must_not_exist = true});
    ASSERT_TRUE(file);
    std::vector<uint8_t> bytes(kFileBytes);
    for (int64_t i = 0; i < kFileBytes; ++i) bytes[static_cast<size_t>(i)] = ByteAt(i);
    ASSERT_EQ(file->WriteAt(0, bytes.data(), kFileBytes), kFileBytes);
    ASSERT_TRUE(file->Close());
  }

  // Reads (offset, count) pairs as one batch through the file interface and checks every piece
  // against the file's bytes: got as a pread loop would end it.
  void CheckBatch(File& file, const Batch& wanted) {
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<ReadPiece> pieces;
    for (const auto& [offset, count] : wanted) buffers.emplace_back(static_cast<size_t>(count) + 1, 0xEE);
    for (size_t i = 0; i < wanted.size(); ++i) {
      pieces.push_back({.offset = wanted[i].first, .destination = buffers[i].data(), .count = wanted[i].second});
    }
    ASSERT_TRUE(file.ReadPiecesAt(pieces));
    for (size_t i = 0; i < wanted.size(); ++i) {
      const auto [offset, count] = wanted[i];
      const int64_t expected = std::max<int64_t>(0, std::min(count, kFileBytes - offset));
      ASSERT_EQ(pieces[i].got, expected) << "piece " << i << " at " << offset;
      for (int64_t b = 0; b < expected; ++b) {
        ASSERT_EQ(buffers[i][static_cast<size_t>(b)], ByteAt(offset + b)) << "piece " << i << " byte " << b;
      }
      EXPECT_EQ(buffers[i][static_cast<size_t>(count)], 0xEE) << "piece " << i << " wrote past its count";
    }
  }

  testing_support::TempDir dir_;
  std::string path_;
};

// Batches of every shape a scattered read makes: in order, backwards, overlapping in the file, a
// piece running past the end, one wholly past it, empty pieces, and more pieces than one ring
// submission holds.
TEST_F(ReadBatchTest, EveryPieceEndsAsAPreadLoopWould) {
  auto file = RealFileSystem().Open(path_, OpenAccess::kReadOnly, ShareAccess::kShared);
  ASSERT_TRUE(file);
  std::vector<std::pair<int64_t, int64_t>> many;
  for (int64_t i = 0; i < 700; ++i) many.emplace_back((i * 7919) % kFileBytes, 1 + (i % 300));
  const std::vector<Batch> batches = {
      {{0, 128}},
      {{0, 128}, {4096, 128}, {90'000, 4096}},
      {{90'000, 64}, {50, 64}, {40'000, 5000}},
      {{1000, 3000}, {2000, 3000}, {1000, 10}},
      {{kFileBytes - 100, 4096}, {kFileBytes + 500, 128}, {0, 0}, {kFileBytes, 16}},
      many,
  };
  for (const auto& batch : batches) CheckBatch(*file, batch);
}

// A failed piece fails the batch with the system's error, as ReadAt would.
TEST_F(ReadBatchTest, AClosedFileFailsTheBatch) {
  auto file = RealFileSystem().Open(path_, OpenAccess::kReadOnly, ShareAccess::kShared);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Close());
  uint8_t byte = 0;
  std::vector<ReadPiece> pieces(4, ReadPiece{.offset = 0, .destination = &byte, .count = 1});
  EXPECT_FALSE(file->ReadPiecesAt(pieces));
  EXPECT_NE(LastOSError(), 0u);
}

// A child made by fork reads through a ring of its own: the parent's ring (shared memory with the
// kernel) would otherwise take the child's submissions, and the parent's next batch would find
// completions that are not its own.
TEST_F(ReadBatchTest, AForkedChildAndItsParentEachReadTheirOwnBatches) {
  auto file = RealFileSystem().Open(path_, OpenAccess::kReadOnly, ShareAccess::kShared);
  ASSERT_TRUE(file);
  const std::vector<std::pair<int64_t, int64_t>> batch = {{10, 100}, {60'000, 300}, {30'000, 700}, {5, 5}};
  CheckBatch(*file, batch);  // the parent's ring exists now, where rings are allowed
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int descriptor = open(path_.c_str(), O_RDONLY);
    bool same = descriptor >= 0;
    for (int round = 0; same && round < 50; ++round) {
      uint8_t bytes[4][64];
      std::vector<ReadPiece> pieces;
      for (int i = 0; i < 4; ++i)
        pieces.push_back({.offset = round * 1000 + i * 97, .destination = bytes[i], .count = 64});
      same = ReadPieces(descriptor, pieces);
      for (int i = 0; same && i < 4; ++i) same = pieces[i].got == 64 && bytes[i][0] == ByteAt(round * 1000 + i * 97);
    }
    _exit(same ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int round = 0; round < 5; ++round) CheckBatch(*file, batch);
}

// Batches of every shape a commit's scattered writes make: one piece, pieces in and out of order,
// a piece longer than one system write takes, pieces that grow the file past its end with a gap
// before them, and more pieces than one ring submission holds. The file afterwards holds each
// piece where it was written and its old bytes everywhere else (zeros in a gap past the old end).
TEST_F(ReadBatchTest, EveryPieceWrittenLandsWholeWhereItWasAsked) {
  std::vector<std::pair<int64_t, int64_t>> many;
  for (int64_t i = 0; i < 300; ++i) many.emplace_back(i * 331, 1 + (i % 300));
  const std::vector<Batch> batches = {
      {{4096, 128}},
      {{90'000, 4096}, {512, 4096}, {40'000, 128}},
      {{100, 3 * kWritePiece + 5}, {70'000, 10}},
      {{kFileBytes - 10, 100}, {kFileBytes + 5'000, 4096}, {0, 1}},
      many,
  };
  uint8_t fill = 0x10;
  for (const auto& batch : batches) {
    auto file = RealFileSystem().Open(path_, OpenAccess::kReadWrite, ShareAccess::kShared);
    ASSERT_TRUE(file);
    std::vector<std::vector<uint8_t>> sources;
    std::vector<WritePiece> pieces;
    const std::vector<uint8_t> expected = PlanWrites(*file, batch, fill, sources, pieces);
    ASSERT_TRUE(file->WritePiecesAt(pieces));
    ASSERT_EQ(file->Size(), static_cast<int64_t>(expected.size()));
    std::vector<uint8_t> now(expected.size());
    ASSERT_EQ(file->ReadAt(0, now.data(), static_cast<int64_t>(now.size())), static_cast<int64_t>(now.size()));
    ASSERT_TRUE(now == expected) << "batch of " << batch.size() << " pieces";
    ASSERT_TRUE(file->Truncate(kFileBytes));
    ASSERT_TRUE(file->Close());
  }
}

// Two files' pieces written as one batch (a commit's data and index pages): each file holds its own
// pieces where they were asked and its old bytes everywhere else, however the batch divides between
// them (fewer pieces than the ring is used for, one file without any, more than one ring
// submission holds, a piece longer than one system write, which the files write the plain way).
// A file that takes no writes fails the batch with its error.
TEST_F(ReadBatchTest, TwoFilesWrittenAsOneBatchEachHoldTheirOwnPieces) {
  const std::string other_path = dir_.File("other.dat");
  {
    auto other = RealFileSystem().Create(other_path, {.must_not_exist = true});
    ASSERT_TRUE(other);
    std::vector<uint8_t> bytes(kFileBytes, 0x77);
    ASSERT_EQ(other->WriteAt(0, bytes.data(), kFileBytes), kFileBytes);
    ASSERT_TRUE(other->Close());
  }
  Batch many;
  for (int64_t i = 0; i < 200; ++i) many.emplace_back(i * 401, 1 + (i % 200));
  struct Case {
    Batch mine;
    Batch theirs;
  };
  const std::vector<Case> cases = {
      {{{4096, 128}}, {{0, 16}}},
      {{{90'000, 4096}, {512, 4096}}, {{40'000, 128}, {kFileBytes + 100, 50}}},
      {{}, {{1, 1}, {2, 2}, {8, 3}}},
      {{{1, 1}, {2, 2}, {8, 3}}, {}},
      {many, many},
      {{{100, 3 * kWritePiece + 5}}, {{70'000, 10}, {0, 4}}},
  };
  uint8_t fill = 0x20;
  for (const Case& c : cases) {
    auto mine = RealFileSystem().Open(path_, OpenAccess::kReadWrite, ShareAccess::kShared);
    auto theirs = RealFileSystem().Open(other_path, OpenAccess::kReadWrite, ShareAccess::kShared);
    ASSERT_TRUE(mine && theirs);
    std::vector<std::vector<uint8_t>> sources;
    std::vector<WritePiece> my_pieces;
    std::vector<WritePiece> their_pieces;
    const std::vector<uint8_t> my_expected = PlanWrites(*mine, c.mine, fill, sources, my_pieces);
    const std::vector<uint8_t> their_expected = PlanWrites(*theirs, c.theirs, fill, sources, their_pieces);
    ASSERT_TRUE(mine->WritePiecesWith(my_pieces, *theirs, their_pieces));
    for (auto [file, expected] : {std::pair{mine.get(), &my_expected}, std::pair{theirs.get(), &their_expected}}) {
      std::vector<uint8_t> now(static_cast<size_t>(file->Size()));
      ASSERT_EQ(file->ReadAt(0, now.data(), static_cast<int64_t>(now.size())), static_cast<int64_t>(now.size()));
      ASSERT_TRUE(now == *expected) << file->Path() << ": " << c.mine.size() << " and " << c.theirs.size() << " pieces";
      ASSERT_TRUE(file->Truncate(kFileBytes));
    }
    ASSERT_TRUE(mine->Close());
    ASSERT_TRUE(theirs->Close());
  }

  const uint8_t bytes[16] = {};
  const std::vector<WritePiece> pieces(4, WritePiece{.offset = 0, .source = bytes, .count = 16});
  auto writing = RealFileSystem().Open(path_, OpenAccess::kReadWrite, ShareAccess::kShared);
  auto reading = RealFileSystem().Open(other_path, OpenAccess::kReadOnly, ShareAccess::kShared);
  ASSERT_TRUE(writing && reading);
  EXPECT_FALSE(writing->WritePiecesWith(pieces, *reading, pieces));
  EXPECT_EQ(LastOSError(), kErrorAccessDenied);
  EXPECT_FALSE(reading->WritePiecesWith(pieces, *writing, pieces));
  EXPECT_EQ(LastOSError(), kErrorAccessDenied);
}

// A batch the file refuses fails with the system's error, as WriteAt would: closed, or opened for
// reading only.
TEST_F(ReadBatchTest, AWriteBatchTheFileRefusesFails) {
  const uint8_t bytes[16] = {};
  const std::vector<WritePiece> pieces(4, WritePiece{.offset = 0, .source = bytes, .count = 16});
  auto closed = RealFileSystem().Open(path_, OpenAccess::kReadWrite, ShareAccess::kShared);
  ASSERT_TRUE(closed);
  ASSERT_TRUE(closed->Close());
  EXPECT_FALSE(closed->WritePiecesAt(pieces));
  EXPECT_NE(LastOSError(), 0u);
  auto reading = RealFileSystem().Open(path_, OpenAccess::kReadOnly, ShareAccess::kShared);
  ASSERT_TRUE(reading);
  EXPECT_FALSE(reading->WritePiecesAt(pieces));
  EXPECT_EQ(LastOSError(), kErrorAccessDenied);
}

}  // namespace
}  // namespace platform

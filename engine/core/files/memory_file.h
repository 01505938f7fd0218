// A file of the in-memory database: contents in 65,536-byte blocks.
//
// Growth appends zero-filled blocks and never copies existing contents. Positions inside the
// blocks are 32-bit, so a memory file holds at most 2^31 - 1 bytes; a write beyond that is
// refused with the out-of-memory code.
//
// bytes_mutex_ guards the blocks and the size for every transfer; locks_mutex_ guards the list
// of locked byte ranges, apart, so lock requests never wait behind a transfer. Neither is held
// while the other is taken.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/files/base_file.h"

namespace cairn {

class TMemoryFile : public TBaseFile {
 public:
  static constexpr int32_t kBlockSize = 65'536;

  explicit TMemoryFile(std::string fileName) : TBaseFile(std::move(fileName)) {}

  // Empties the contents.
  int32_t CreateFile() override;
  int32_t OpenFile() override;
  int32_t CloseFile() override;
  int32_t RenameFile(std::string_view newName) override;
  // Frees the contents (the registry then drops the object).
  int32_t DeleteFile() override;
  int32_t ReadAt(int64_t offset, void* buffer, int32_t count) override;
  int32_t WriteAt(int64_t offset, const void* buffer, int32_t count) override;
  // Cut bytes read as zeros when the file grows again; blocks past the new end are freed.
  int32_t Truncate(int64_t size) override;
  int64_t Size() override;
  int32_t Sync() override { return 0; }
  bool LockRegion(int64_t offset, int64_t length) override;
  // Removes the range that starts at offset (any length).
  bool UnlockRegion(int64_t offset, int64_t length) override;

  int64_t GetCapacity() const;
  size_t BlockCount() const;
  size_t LockCount() const;

 private:
  using Block = std::array<uint8_t, kBlockSize>;
  struct LockEntry {
    int64_t Start;
    int64_t End;  // inclusive: Start + Length - 1
  };

  // n <= 0 frees every block; otherwise grows to n rounded up to whole blocks. The caller holds
  // bytes_mutex_.
  void SetCapacity(int64_t n);
  // Calls piece(block bytes, offset in the buffer, length) for each block that [position,
  // position + count) touches. The caller holds bytes_mutex_.
  template <typename Piece>
  void ForEachPiece(int64_t position, int32_t count, Piece piece) const;

  mutable std::mutex bytes_mutex_;
  std::vector<std::unique_ptr<Block>> Blocks;
  int64_t Capacity = 0;
  int64_t Size_ = 0;

  mutable std::mutex locks_mutex_;
  std::vector<LockEntry> Locks;  // sorted by Start, never overlapping
};

}  // namespace cairn

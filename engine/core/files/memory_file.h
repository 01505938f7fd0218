// A file of the in-memory database: contents in 65,536-byte blocks.
//
// Growth appends zero-filled blocks and never copies existing contents.
// Positions inside the blocks are 32-bit, so a memory file holds at most
// 2^31 - 1 bytes; a write beyond that is refused with the out-of-memory code.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/files/base_file.h"

namespace cairn {

class TMemoryFile : public TBaseFile {
 public:
  static constexpr int32_t kBlockSize = 65'536;

  explicit TMemoryFile(TDataEngine* engine);

  int32_t CreateFile() override;
  int32_t Read(int32_t id, void* buffer, int32_t count) override;
  int32_t Write(int32_t id, const void* buffer, int32_t count) override;

  int64_t GetCapacity() const { return Capacity; }
  size_t BlockCount() const { return Blocks.size(); }

 private:
  using Block = std::array<uint8_t, kBlockSize>;

  // n <= 0 frees every block; otherwise grows to n rounded up to whole blocks.
  void SetCapacity(int64_t n);

  std::vector<std::unique_ptr<Block>> Blocks;
  int64_t Capacity = 0;
};

}  // namespace cairn

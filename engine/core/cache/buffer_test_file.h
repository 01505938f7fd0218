// Test doubles for the table files: a memory block file that counts its calls, fails a chosen
// read or write, and "crashes" (drops everything written since the last sync); a table cipher
// that scrambles each buffer on its own; a table that plays another process at its change check.
// Used by the tests of the buffered files only.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/cache/buffer_block_file.h"
#include "engine/core/cache/buffer_table.h"
#include "engine/core/cache/standalone_table.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "platform/os/read_batch.h"

namespace cairn::testing_files {

// The bytes of a file shared by the block files opened on it (so a test can reopen a file).
struct FileImage {
  std::vector<uint8_t> contents;
  std::vector<uint8_t> synced;
  struct Call {
    int64_t offset;
    size_t count;
  };
  std::vector<Call> reads;
  std::vector<Call> writes;
  int batches = 0;        // ReadPiecesAt calls (each piece also counts as a read)
  int write_batches = 0;  // WritePiecesAt calls (each piece also counts as a write)
  int syncs = 0;
  std::vector<std::pair<int64_t, int64_t>> locks;  // offset, length
  int fail_write_at = -1;                          // the 0-based write that fails (-1: none)
  int fail_read_at = -1;
  int write_calls = 0;
  int read_calls = 0;

  // Everything written since the last sync is lost.
  void Crash() { contents = synced; }
  void ResetCounts() {
    reads.clear();
    writes.clear();
    batches = 0;
    write_batches = 0;
  }
};

class MemoryBlockFile : public BlockFile {
 public:
  explicit MemoryBlockFile(std::shared_ptr<FileImage> image) : image_(std::move(image)) {}

  size_t ReadAt(int64_t offset, uint8_t* destination, size_t count) override {
    if (image_->read_calls++ == image_->fail_read_at) {
      RaiseEngineError(CAIRN_READERR, MakeErrorContext(CAIRN_READERR, {.table = "memory"}));
    }
    image_->reads.push_back({offset, count});
    const auto& bytes = image_->contents;
    if (offset < 0 || static_cast<size_t>(offset) >= bytes.size()) return 0;
    const size_t got = std::min(count, bytes.size() - static_cast<size_t>(offset));
    std::memcpy(destination, bytes.data() + offset, got);
    return got;
  }
  void ReadPiecesAt(std::span<platform::ReadPiece> pieces) override {
    ++image_->batches;
    BlockFile::ReadPiecesAt(pieces);
  }
  void WriteAt(int64_t offset, const uint8_t* source, size_t count) override {
    if (image_->write_calls++ == image_->fail_write_at) {
      RaiseEngineError(CAIRN_WRITEERR, MakeErrorContext(CAIRN_WRITEERR, {.table = "memory"}));
    }
    image_->writes.push_back({offset, count});
    auto& bytes = image_->contents;
    if (bytes.size() < static_cast<size_t>(offset) + count) bytes.resize(static_cast<size_t>(offset) + count, 0);
    if (count > 0) std::memcpy(bytes.data() + offset, source, count);
  }
  void WritePiecesAt(std::span<const platform::WritePiece> pieces) override {
    ++image_->write_batches;
    BlockFile::WritePiecesAt(pieces);
  }
  void Truncate(int64_t size) override { image_->contents.resize(static_cast<size_t>(size), 0); }
  int64_t Size() override { return static_cast<int64_t>(image_->contents.size()); }
  void Sync() override {
    ++image_->syncs;
    image_->synced = image_->contents;
  }
  // Locks conflict on overlap, also between block files of one image (as they do between
  // processes); an unlock must name exactly a held range.
  bool SetRegionLock(bool lock, int64_t offset, int64_t length) override {
    auto& locks = image_->locks;
    if (lock) {
      for (const auto& [start, size] : locks) {
        if (offset < start + size && start < offset + length) return false;
      }
      locks.emplace_back(offset, length);
      return true;
    }
    for (auto it = locks.begin(); it != locks.end(); ++it) {
      if (it->first == offset && it->second == length) {
        locks.erase(it);
        return true;
      }
    }
    return false;
  }

 private:
  std::shared_ptr<FileImage> image_;
};

inline std::unique_ptr<BlockFile> OpenImage(const std::shared_ptr<FileImage>& image) {
  return std::make_unique<MemoryBlockFile>(image);
}

// Scrambles every byte with a key and its position inside the buffer, restarting per call, as the
// table cipher restarts its chain per buffer.
class XorCipher : public BufferCipher {
 public:
  explicit XorCipher(uint8_t key) : key_(key) {}
  void Encipher(uint8_t* data, size_t size) const override { Apply(data, size); }
  void Decipher(uint8_t* data, size_t size) const override { Apply(data, size); }

 private:
  void Apply(uint8_t* data, size_t size) const {
    for (size_t i = 0; i < size; ++i) data[i] ^= static_cast<uint8_t>(key_ + i * 31);
  }
  uint8_t key_;
};

// A table without strict change detection whose change check (before every disk read) counts
// itself and runs a hook: there a test plays another process and says whether it changed the
// table. Like the open table, the hook re-reads the headers of what it changed.
class HookedChangeTable : public StandaloneTable {
 public:
  HookedChangeTable() { strict_change_detection = false; }
  bool ReadLockTableCheck() override {
    ++checks;
    return on_check ? on_check() : false;
  }
  std::function<bool()> on_check;
  int checks = 0;
};

// Runs the call and returns the engine error code it raised (0 when it raised nothing).
template <typename Call>
uint16_t CodeOf(Call&& call) {
  try {
    call();
  } catch (const ECairnEngineError& error) {
    return error.Code();
  }
  return 0;
}

}  // namespace cairn::testing_files

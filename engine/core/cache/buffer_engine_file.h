// The block-file seam of the buffer cache over an engine file: positioned transfers straight
// through to the engine file's own positioned calls.
#pragma once

#include <memory>
#include <span>

#include "engine/core/cache/buffer_block_file.h"
#include "engine/core/engine/engine_file.h"
#include "platform/os/read_batch.h"

namespace cairn {

class EngineBlockFile : public BlockFile {
 public:
  // Takes an open engine file; it is closed when this object goes.
  explicit EngineBlockFile(std::unique_ptr<TEngineFile> file);
  // Works on an engine file that its owner keeps open (and locks through) for this object's life.
  explicit EngineBlockFile(TEngineFile& file);
  ~EngineBlockFile() override;

  size_t ReadAt(int64_t offset, uint8_t* destination, size_t count) override;
  void ReadPiecesAt(std::span<platform::ReadPiece> pieces) override;
  void WriteAt(int64_t offset, const uint8_t* source, size_t count) override;
  void WritePiecesAt(std::span<const platform::WritePiece> pieces) override;
  void WritePiecesWith(std::span<const platform::WritePiece> pieces, BlockFile& other,
                       std::span<const platform::WritePiece> otherPieces) override;
  void Truncate(int64_t size) override;
  int64_t Size() override;
  void Sync() override;
  bool SetRegionLock(bool lock, int64_t offset, int64_t length) override;

  // The engine file, for the byte-range locks of the table.
  TEngineFile& EngineFile() const { return *file_; }

 private:
  std::unique_ptr<TEngineFile> owned_;
  TEngineFile* file_;
};

}  // namespace cairn

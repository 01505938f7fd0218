// The narrow file seam under the buffer cache: positioned reads and writes, size, truncation and
// an operating-system flush. The engine file satisfies it through an adapter; tests plug in a
// memory file that counts, fails or "crashes".
//
// Contract: every call either does what it says or raises an engine error (9217 for a failed read,
// 9218 for a failed write). A read that meets the end of the file is not a failure: it returns the
// bytes that were there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/os/read_batch.h"

namespace cairn {

class BlockFile {
 public:
  virtual ~BlockFile() = default;

  // Reads up to count bytes at offset into destination; returns the bytes read (fewer at the end).
  virtual size_t ReadAt(int64_t offset, uint8_t* destination, size_t count) = 0;
  // Reads every piece as ReadAt would (its got: the bytes read). The base reads them one after
  // another; the engine file hands them to the system as one batch (scattered records of a walk).
  virtual void ReadPiecesAt(std::span<platform::ReadPiece> pieces) {
    for (platform::ReadPiece& piece : pieces) {
      piece.got = static_cast<int64_t>(ReadAt(piece.offset, piece.destination, static_cast<size_t>(piece.count)));
    }
  }
  // Writes count bytes at offset; the file grows when the write goes past its end.
  virtual void WriteAt(int64_t offset, const uint8_t* source, size_t count) = 0;
  // Writes every piece as WriteAt would; pieces must not overlap in the file. When it raises,
  // which pieces are on the file is unknown. The base writes them one after another; the engine
  // file hands them to the system as one batch (the scattered pages of a commit).
  virtual void WritePiecesAt(std::span<const platform::WritePiece> pieces) {
    for (const platform::WritePiece& piece : pieces)
      WriteAt(piece.offset, piece.source, static_cast<size_t>(piece.count));
  }
  // Writes pieces here and otherPieces to other, each as WritePiecesAt would; when it raises, what
  // either file holds of its pieces is unknown. The base writes this file's batch, then the
  // other's; two engine files hand both to the system as one batch (a commit's data and index
  // pages).
  virtual void WritePiecesWith(std::span<const platform::WritePiece> pieces, BlockFile& other,
                               std::span<const platform::WritePiece> otherPieces) {
    WritePiecesAt(pieces);
    other.WritePiecesAt(otherPieces);
  }
  // Cuts the file (or extends it with zeros) to size bytes.
  virtual void Truncate(int64_t size) = 0;
  // Current size of the file in bytes.
  virtual int64_t Size() = 0;
  // Asks the operating system to put what was written on the disk.
  virtual void Sync() = 0;
  // Takes (lock) or releases a non-blocking byte-range lock; false when refused. Ranges far beyond
  // the end of the file are legal and never hold data.
  // The base refuses every lock (a file without byte-range locks).
  virtual bool SetRegionLock(bool /*lock*/, int64_t /*offset*/, int64_t /*length*/) { return false; }
};

}  // namespace cairn

/*
 * Builds the batch transfers and the group unlock out of the one-at-a-time virtual calls, so a
 * kind of file that overrides only those still gets working batches, which stop at the first
 * failure.
 */
#include "engine/core/files/base_file.h"

#include "engine/core/files/os_layer.h"
#include "engine/core/values/engine_error.h"

namespace cairn {

int32_t TBaseFile::FailWithLastOSError() {
  SetPendingOSError(static_cast<int32_t>(LastOSError()));
  return -static_cast<int32_t>(OSErrorToEngineCode());
}

int32_t TBaseFile::ReadPiecesAt(std::span<platform::ReadPiece> pieces) {
  for (platform::ReadPiece& piece : pieces) {
    const int32_t got = ReadAt(piece.offset, piece.destination, static_cast<int32_t>(piece.count));
    if (got < 0) return got;
    // A short read at the end of the file is no error: the count goes into the piece and the loop
    // carries on.
    piece.got = got;
  }
  return 0;
}

int32_t TBaseFile::WritePiecesAt(std::span<const platform::WritePiece> pieces) {
  for (const platform::WritePiece& piece : pieces) {
    const auto count = static_cast<int32_t>(piece.count);
    const int32_t put = WriteAt(piece.offset, piece.source, count);
    if (put < 0) return put;
    // A piece to write has no field to report a short count in, so one fails the batch.
    if (put != count) return -static_cast<int32_t>(CAIRN_WRITEERR);
  }
  return 0;
}

int32_t TBaseFile::WritePiecesWith(std::span<const platform::WritePiece> pieces, TBaseFile& other,
                                   std::span<const platform::WritePiece> otherPieces) {
  const int32_t result = WritePiecesAt(pieces);
  return result < 0 ? result : other.WritePiecesAt(otherPieces);
}

bool TBaseFile::UnlockRegions(std::span<const platform::ByteRange> ranges) {
  for (const platform::ByteRange& range : ranges) {
    if (!UnlockRegion(range.offset, range.length)) return false;
  }
  return true;
}

}  // namespace cairn

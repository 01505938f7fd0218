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
    piece.got = got;
  }
  return 0;
}

bool TBaseFile::UnlockRegions(std::span<const platform::ByteRange> ranges) {
  for (const platform::ByteRange& range : ranges) {
    if (!UnlockRegion(range.offset, range.length)) return false;
  }
  return true;
}

}  // namespace cairn

// Positioned transfers of the buffer cache through an engine file.
#include "engine/core/cache/buffer_engine_file.h"

#include <algorithm>
#include <climits>
#include <span>

namespace cairn {

namespace {

// The engine file moves at most this many bytes per call.
constexpr size_t kMaxTransfer = static_cast<size_t>(INT32_MAX) & ~static_cast<size_t>(0xFFFF);

// Whether the engine file takes every piece in one transfer; a longer one goes the plain way.
bool Transferable(std::span<const platform::WritePiece> pieces) {
  // The cast turns a negative count into a huge one, so such a piece fails the test too; an empty
  // list passes.
  return std::all_of(pieces.begin(), pieces.end(), [](const platform::WritePiece& piece) {
    return static_cast<size_t>(piece.count) <= kMaxTransfer;
  });
}

}  // namespace

// file_ is set from owned_, which works because the class declares owned_ first and members are
// initialized in that order.
EngineBlockFile::EngineBlockFile(std::unique_ptr<TEngineFile> file) : owned_(std::move(file)), file_(owned_.get()) {}

// owned_ stays empty here, so destroying this object leaves the engine file open.
EngineBlockFile::EngineBlockFile(TEngineFile& file) : file_(&file) {}

EngineBlockFile::~EngineBlockFile() = default;

// Splits a long read into chunks that fit the engine file's 32-bit count: 3,000,000,000 bytes go
// as 2,147,418,112 and then 852,581,888.
size_t EngineBlockFile::ReadAt(int64_t offset, uint8_t* destination, size_t count) {
  size_t done = 0;
  while (done < count) {
    const auto chunk = static_cast<int32_t>(std::min(count - done, kMaxTransfer));
    const int32_t got = file_->ReadAt(offset + static_cast<int64_t>(done), destination + done, chunk);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
    // A short chunk means the end of the file, so the bytes so far are the answer.
    if (got < chunk) break;
  }
  return done;
}

void EngineBlockFile::ReadPiecesAt(std::span<platform::ReadPiece> pieces) {
  for (const platform::ReadPiece& piece : pieces) {
    // One oversized piece sends the whole batch to the base loop, whose virtual ReadAt calls come
    // back to this class and split it.
    if (static_cast<size_t>(piece.count) > kMaxTransfer) {
      BlockFile::ReadPiecesAt(pieces);
      return;
    }
  }
  file_->ReadPiecesAt(pieces);
}

void EngineBlockFile::WriteAt(int64_t offset, const uint8_t* source, size_t count) {
  size_t done = 0;
  while (done < count) {
    const auto chunk = static_cast<int32_t>(std::min(count - done, kMaxTransfer));
    // Every chunk counts as written in full once this returns, so a failed write has to leave by
    // an exception.
    file_->WriteAt(offset + static_cast<int64_t>(done), source + done, chunk);
    done += static_cast<size_t>(chunk);
  }
}

void EngineBlockFile::WritePiecesAt(std::span<const platform::WritePiece> pieces) {
  if (!Transferable(pieces)) {
    BlockFile::WritePiecesAt(pieces);
    return;
  }
  file_->WritePiecesAt(pieces);
}

void EngineBlockFile::WritePiecesWith(std::span<const platform::WritePiece> pieces, BlockFile& other,
                                      std::span<const platform::WritePiece> otherPieces) {
  auto* engine = dynamic_cast<EngineBlockFile*>(&other);
  // One batch needs an engine file on both sides and pieces that all fit. Otherwise the base calls
  // WritePiecesAt on each file in turn, and a side whose pieces fit still goes as its own batch.
  if (engine == nullptr || !Transferable(pieces) || !Transferable(otherPieces)) {
    BlockFile::WritePiecesWith(pieces, other, otherPieces);
    return;
  }
  file_->WritePiecesWith(pieces, *engine->file_, otherPieces);
}

void EngineBlockFile::Truncate(int64_t size) { file_->Truncate(size); }

int64_t EngineBlockFile::Size() { return file_->GetSize(); }

void EngineBlockFile::Sync() { file_->Flush(); }

bool EngineBlockFile::SetRegionLock(bool lock, int64_t offset, int64_t length) {
  return lock ? file_->LockRegion(offset, length) : file_->UnlockRegion(offset, length);
}

}  // namespace cairn

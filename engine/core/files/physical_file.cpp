#include "engine/core/files/physical_file.h"

#include <cstdint>
#include <span>

#include "platform/os/os_error.h"

namespace cairn {

TPhysicalFile::TPhysicalFile(std::string fileName, platform::FileSystem& fileSystem)
    : TBaseFile(std::move(fileName)), file_system_(fileSystem) {}

TPhysicalFile::~TPhysicalFile() {
  if (OSHandle) CloseOSFile(OSHandle);
}

bool TPhysicalFile::HasOSFile() {
  if (OSHandle) return true;
  SetLastOSError(platform::kErrorInvalidHandle);
  return false;
}

int32_t TPhysicalFile::CreateFile() {
  if (OSHandle) CloseOSFile(OSHandle);
  OSHandle = CreateOSFile(FileName, file_system_, OwnerOnly);
  if (!OSHandle) return FailWithLastOSError();
  ReadOnly = false;
  AttributeReadOnly = false;
  CountOpen();
  return 0;
}

int32_t TPhysicalFile::OpenFile() {
  if (GetOpenCount() == 0 || !OSHandle) {
    AttributeReadOnly = false;
    const int32_t state = FileReadOnlyState(FileName);
    if (state < 0) return FailWithLastOSError();
    if (state == 1) {
      ReadOnly = true;
      AttributeReadOnly = true;
    }
    OSHandle = OpenOSFile(FileName, {.read_only = ReadOnly, .exclusive = Exclusive}, file_system_);
    if (!OSHandle) {
      // Only the system's refusal to let this user write the file (permissions, a read-only
      // medium) makes an open that wanted to write go on read-only. Any other refusal is final: a
      // share refusal above all, as the holder may close the file before a read-only try, which
      // would then give the caller a read-only file it never asked for.
      if (ReadOnly || LastOSError() != platform::kErrorAccessDenied) return FailWithLastOSError();
      OSHandle = OpenOSFile(FileName, {.read_only = true, .exclusive = Exclusive}, file_system_);
      if (!OSHandle) return FailWithLastOSError();
      ReadOnly = true;
    }
  }
  CountOpen();
  return 0;
}

int32_t TPhysicalFile::CloseFile() {
  if (CountClose() && GetOpenCount() == 0 && OSHandle) CloseOSFile(OSHandle);
  return 0;
}

int32_t TPhysicalFile::RenameFile(std::string_view newName) {
  if (!RenameDiskFile(FileName, newName, file_system_)) return FailWithLastOSError();
  FileName = std::string(newName);
  return 0;
}

int32_t TPhysicalFile::DeleteFile() { return DeleteDiskFile(FileName, file_system_) ? 0 : FailWithLastOSError(); }

int32_t TPhysicalFile::ReadAt(int64_t offset, void* buffer, int32_t count) {
  if (!HasOSFile()) return FailWithLastOSError();
  const int32_t n = ReadOSFile(*OSHandle, offset, buffer, count);
  return n < 0 ? FailWithLastOSError() : n;
}

int32_t TPhysicalFile::ReadPiecesAt(std::span<platform::ReadPiece> pieces) {
  if (!HasOSFile()) return FailWithLastOSError();
  // The system file checks every piece's range itself, and reads pieces of any length.
  return OSHandle->ReadPiecesAt(pieces) ? 0 : FailWithLastOSError();
}

int32_t TPhysicalFile::WriteAt(int64_t offset, const void* buffer, int32_t count) {
  if (!HasOSFile()) return FailWithLastOSError();
  const int32_t n = WriteOSFile(*OSHandle, offset, buffer, count);
  return n < 0 ? FailWithLastOSError() : n;
}

int32_t TPhysicalFile::WritePiecesAt(std::span<const platform::WritePiece> pieces) {
  if (!HasOSFile()) return FailWithLastOSError();
  // The system file checks every piece's range itself, and writes pieces of any length.
  return OSHandle->WritePiecesAt(pieces) ? 0 : FailWithLastOSError();
}

int32_t TPhysicalFile::WritePiecesWith(std::span<const platform::WritePiece> pieces, TBaseFile& other,
                                       std::span<const platform::WritePiece> otherPieces) {
  auto* disk = dynamic_cast<TPhysicalFile*>(&other);
  if (disk == nullptr) return TBaseFile::WritePiecesWith(pieces, other, otherPieces);
  if (!HasOSFile() || !disk->HasOSFile()) return FailWithLastOSError();
  return OSHandle->WritePiecesWith(pieces, *disk->OSHandle, otherPieces) ? 0 : FailWithLastOSError();
}

int32_t TPhysicalFile::Truncate(int64_t size) {
  if (!HasOSFile()) return FailWithLastOSError();
  return TruncateOSFile(*OSHandle, size) ? 0 : FailWithLastOSError();
}

int64_t TPhysicalFile::Size() {
  if (!HasOSFile()) return FailWithLastOSError();
  const int64_t size = OSFileSize(*OSHandle);
  return size < 0 ? FailWithLastOSError() : size;
}

int32_t TPhysicalFile::Sync() {
  if (!HasOSFile()) return FailWithLastOSError();
  return FlushOSFile(*OSHandle) ? 0 : FailWithLastOSError();
}

bool TPhysicalFile::LockRegion(int64_t offset, int64_t length) {
  return HasOSFile() && LockOSRegion(*OSHandle, offset, length);
}

bool TPhysicalFile::UnlockRegion(int64_t offset, int64_t length) {
  return HasOSFile() && UnlockOSRegion(*OSHandle, offset, length);
}

bool TPhysicalFile::UnlockRegions(std::span<const platform::ByteRange> ranges) {
  return HasOSFile() && UnlockOSRegions(*OSHandle, ranges);
}

std::unique_ptr<platform::SharedView> TPhysicalFile::MapShared(int64_t offset, int64_t length) {
  return HasOSFile() ? OSHandle->MapShared(offset, length) : nullptr;
}

}  // namespace cairn

#include "engine/core/files/physical_file.h"

#include <mutex>

#include "engine/core/values/engine_error.h"
#include "platform/os/os_error.h"

namespace cairn {
namespace {

using Guard = std::lock_guard<platform::CriticalSection>;

}  // namespace

TPhysicalFile::TPhysicalFile(TDataEngine* engine, platform::FileSystem& fileSystem)
    : TBaseFile(engine), file_system_(fileSystem) {}

TPhysicalFile::~TPhysicalFile() {
  if (OSHandle) CloseOSFile(OSHandle);
}

bool TPhysicalFile::HasOSFile() {
  if (OSHandle) return true;
  SetLastOSError(platform::kErrorInvalidHandle);
  return false;
}

int64_t TPhysicalFile::GetSize() {
  Guard guard(FileSection);
  if (!HasOSFile()) return FailWithLastOSError();
  const int64_t size = SeekOSFile(*OSHandle, 2, 0);
  return size < 0 ? FailWithLastOSError() : size;
}

int32_t TPhysicalFile::CreateFile() {
  Guard guard(FileSection);
  if (OSHandle) CloseOSFile(OSHandle);
  OSHandle = CreateOSFile(FileName, Temporary, Hidden, file_system_);
  if (!OSHandle) return FailWithLastOSError();
  ReadOnly = false;
  AttributeReadOnly = false;
  Size = 0;
  return AddHandle();
}

int32_t TPhysicalFile::OpenFile() {
  Guard guard(FileSection);
  if (OpenCount == 0 || !OSHandle) {
    AttributeReadOnly = false;
    const int32_t state = FileReadOnlyState(FileName);
    if (state < 0) return FailWithLastOSError();
    if (state == 1) {
      ReadOnly = true;
      AttributeReadOnly = true;
    }
    OSHandle = OpenOSFile(FileName, ReadOnly, Exclusive, Temporary, Hidden, file_system_);
    if (!OSHandle) {
      if (ReadOnly) return FailWithLastOSError();
      OSHandle = OpenOSFile(FileName, true, Exclusive, Temporary, Hidden, file_system_);
      if (!OSHandle) return FailWithLastOSError();
      ReadOnly = true;
    }
  }
  return AddHandle();
}

int32_t TPhysicalFile::CloseFile(int32_t id) {
  Guard guard(FileSection);
  if (RemoveHandle(id) && OpenCount == 0 && OSHandle) CloseOSFile(OSHandle);
  return 0;
}

int32_t TPhysicalFile::RenameFile(std::string_view newName) {
  Guard guard(FileSection);
  if (!RenameDiskFile(FileName, newName)) return FailWithLastOSError();
  FileName = std::string(newName);
  return 0;
}

int32_t TPhysicalFile::DeleteFile() {
  Guard guard(FileSection);
  return DeleteDiskFile(FileName) ? 0 : FailWithLastOSError();
}

int32_t TPhysicalFile::Read(int32_t /*id*/, void* buffer, int32_t count) {
  Guard guard(FileSection);
  if (!HasOSFile()) {
    FailWithLastOSError();
    return -1;
  }
  const int32_t n = ReadOSFile(*OSHandle, buffer, count);
  if (n < 0) FailWithLastOSError();
  return n;
}

int32_t TPhysicalFile::Write(int32_t /*id*/, const void* buffer, int32_t count) {
  Guard guard(FileSection);
  if (!HasOSFile()) {
    FailWithLastOSError();
    return -1;
  }
  if (count == 0) {
    // A failed truncation is a failure, not an empty success.
    return TruncateOSFile(*OSHandle) ? 0 : FailWithLastOSError();
  }
  const int32_t n = WriteOSFile(*OSHandle, buffer, count);
  if (n < 0) FailWithLastOSError();
  return n;
}

bool TPhysicalFile::FlushFile(int32_t /*id*/) {
  Guard guard(FileSection);
  return HasOSFile() && FlushOSFile(*OSHandle);
}

int64_t TPhysicalFile::Seek(int32_t /*id*/, int32_t origin, int64_t offset) {
  Guard guard(FileSection);
  if (!HasOSFile()) return -1;
  return SeekOSFile(*OSHandle, origin, offset);
}

bool TPhysicalFile::LockRegion(int64_t offset, int64_t length) {
  Guard guard(FileSection);
  return HasOSFile() && LockOSRegion(*OSHandle, offset, length);
}

bool TPhysicalFile::UnlockRegion(int64_t offset, int64_t length) {
  Guard guard(FileSection);
  return HasOSFile() && UnlockOSRegion(*OSHandle, offset, length);
}

}  // namespace cairn

#include "engine/core/files/base_file.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "engine/core/files/os_layer.h"
#include "engine/core/values/engine_error.h"

namespace cairn {
namespace {

constexpr size_t kInitialLockCapacity = 8'192;
constexpr size_t kLockCapacityStep = 1'024;
constexpr size_t kInitialHandleCapacity = 64;

using Guard = std::lock_guard<platform::CriticalSection>;

}  // namespace

TBaseFile::TBaseFile(TDataEngine* engine) : Engine(engine) { Handles.reserve(kInitialHandleCapacity); }

TBaseFile::~TBaseFile() = default;

int32_t TBaseFile::FailWithLastOSError() {
  SetPendingOSError(static_cast<int32_t>(LastOSError()));
  return -static_cast<int32_t>(OSErrorToEngineCode());
}

int32_t TBaseFile::AddHandle() {
  const int32_t id = LastHandleId + 1;
  Handles.push_back(HandleEntry{id, 0});
  LastHandleId = id;
  ++OpenCount;
  return id;
}

int32_t TBaseFile::FindHandle(int32_t id) const {
  for (size_t i = 0; i < Handles.size(); ++i) {
    if (Handles[i].Id == id) return static_cast<int32_t>(i);
  }
  return -1;
}

bool TBaseFile::RemoveHandle(int32_t id) {
  const int32_t index = FindHandle(id);
  if (index < 0) return false;
  Handles.erase(Handles.begin() + index);
  --OpenCount;
  return true;
}

bool TBaseFile::HasHandle(int32_t id) const {
  Guard guard(FileSection);
  return FindHandle(id) >= 0;
}

size_t TBaseFile::LockCount() const {
  Guard guard(LockSection);
  return Locks.size();
}

int64_t TBaseFile::GetSize() {
  Guard guard(FileSection);
  return Size;
}

int32_t TBaseFile::CreateFile() {
  Guard guard(FileSection);
  Size = 0;
  return AddHandle();
}

int32_t TBaseFile::OpenFile() {
  Guard guard(FileSection);
  return AddHandle();
}

int32_t TBaseFile::CloseFile(int32_t id) {
  Guard guard(FileSection);
  RemoveHandle(id);
  return 0;
}

int32_t TBaseFile::RenameFile(std::string_view newName) {
  Guard guard(FileSection);
  FileName = std::string(newName);
  return 0;
}

int32_t TBaseFile::DeleteFile() {
  Guard guard(FileSection);
  return 0;
}

int32_t TBaseFile::Read(int32_t id, void* /*buffer*/, int32_t count) {
  Guard guard(FileSection);
  const int32_t index = FindHandle(id);
  if (index < 0 || count <= 0) return 0;
  HandleEntry& handle = Handles[static_cast<size_t>(index)];
  if (handle.Position < 0 || handle.Position > Size) return 0;
  const int64_t n = std::min<int64_t>(count, Size - handle.Position);
  handle.Position += n;
  return static_cast<int32_t>(n);
}

int32_t TBaseFile::Write(int32_t id, const void* /*buffer*/, int32_t count) {
  Guard guard(FileSection);
  const int32_t index = FindHandle(id);
  if (index < 0 || count < 0) return 0;
  HandleEntry& handle = Handles[static_cast<size_t>(index)];
  if (handle.Position < 0) return 0;
  if (count == 0) {
    Size = handle.Position;
    return 0;
  }
  if (handle.Position > std::numeric_limits<int64_t>::max() - count) return 0;
  handle.Position += count;
  Size = std::max(Size, handle.Position);
  return count;
}

bool TBaseFile::FlushFile(int32_t /*id*/) { return true; }

int64_t TBaseFile::Seek(int32_t id, int32_t origin, int64_t offset) {
  Guard guard(FileSection);
  const int32_t index = FindHandle(id);
  if (index < 0) return 0;
  HandleEntry& handle = Handles[static_cast<size_t>(index)];
  int64_t base;
  switch (origin) {
    case 0:
      base = 0;
      break;
    case 1:
      base = handle.Position;
      break;
    case 2:
      base = Size;
      break;
    default:
      return handle.Position;
  }
  int64_t position;
  if (__builtin_add_overflow(base, offset, &position)) return handle.Position;
  handle.Position = position;
  return position;
}

bool TBaseFile::LockRegion(int64_t offset, int64_t length) {
  Guard guard(LockSection);
  if (offset < 0 || length <= 0 || offset > std::numeric_limits<int64_t>::max() - (length - 1)) return false;
  const int64_t end = offset + length - 1;
  auto at = std::lower_bound(Locks.begin(), Locks.end(), offset,
                             [](const LockEntry& entry, int64_t start) { return entry.Start < start; });
  if (at != Locks.end() && at->Start == offset) return false;
  if (at != Locks.begin() && std::prev(at)->End >= offset) return false;
  if (at != Locks.end() && at->Start <= end) return false;
  if (Locks.capacity() == 0) {
    Locks.reserve(kInitialLockCapacity);
    at = Locks.begin();
  } else if (Locks.size() == Locks.capacity()) {
    const auto index = at - Locks.begin();
    Locks.reserve(Locks.capacity() + kLockCapacityStep);
    at = Locks.begin() + index;
  }
  Locks.insert(at, LockEntry{offset, end, length});
  return true;
}

bool TBaseFile::UnlockRegion(int64_t offset, int64_t /*length*/) {
  Guard guard(LockSection);
  auto at = std::lower_bound(Locks.begin(), Locks.end(), offset,
                             [](const LockEntry& entry, int64_t start) { return entry.Start < start; });
  if (at == Locks.end() || at->Start != offset) return false;
  Locks.erase(at);
  return true;
}

}  // namespace cairn

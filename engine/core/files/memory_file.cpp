/*
 * Keeps a file's bytes in separately allocated blocks and its locked ranges in a sorted list.
 * Transfers copy block by block through ForEachPiece under the bytes mutex; a write that needs
 * more room, and every accepted truncation, first adjusts the block list through SetCapacity. Two
 * rules hold between calls: the blocks cover the size, and bytes past the size are zero, which is
 * why a gap or an extension reads as zeros.
 */
#include "engine/core/files/memory_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "engine/core/values/engine_error_codes.h"

namespace cairn {
namespace {

using Guard = std::lock_guard<std::mutex>;
constexpr int64_t kMaxMemoryFileSize = std::numeric_limits<int32_t>::max();
constexpr size_t kInitialLockCapacity = 8'192;
constexpr int32_t kOutOfMemory = -static_cast<int32_t>(CAIRN_OSENOMEM);

}  // namespace

void TMemoryFile::SetCapacity(int64_t n) {
  if (n <= 0) {
    Blocks.clear();
    Capacity = 0;
    return;
  }
  // Rounds up to whole blocks: 65,536 stays one block, 65,537 becomes 131,072.
  const int64_t rounded = (n + kBlockSize - 1) / kBlockSize * kBlockSize;
  while (Capacity < rounded) {
    Blocks.push_back(std::make_unique<Block>());  // value-initialised: zero-filled
    // Counted only after the block is in the list, so if an allocation throws, Capacity still
    // matches the blocks held.
    Capacity += kBlockSize;
  }
  while (Capacity - kBlockSize >= rounded) {
    Blocks.pop_back();
    Capacity -= kBlockSize;
  }
}

template <typename Piece>
void TMemoryFile::ForEachPiece(int64_t position, int32_t count, Piece piece) const {
  int32_t done = 0;
  while (done < count) {
    const auto block = static_cast<size_t>(position / kBlockSize);
    // With position 65,526 and count 20, the first piece is 10 bytes at offset 65,526 of block 0,
    // the second 10 bytes at the start of block 1.
    const auto offset = static_cast<int32_t>(position % kBlockSize);
    const int32_t length = std::min(count - done, kBlockSize - offset);
    piece(Blocks[block]->data() + offset, done, length);
    done += length;
    position += length;
  }
}

int32_t TMemoryFile::CreateFile() {
  {
    Guard guard(bytes_mutex_);
    SetCapacity(0);
    Size_ = 0;
  }
  CountOpen();
  return 0;
}

int32_t TMemoryFile::OpenFile() {
  CountOpen();
  return 0;
}

int32_t TMemoryFile::CloseFile() {
  CountClose();
  return 0;
}

int32_t TMemoryFile::RenameFile(std::string_view newName) {
  FileName = std::string(newName);
  return 0;
}

int32_t TMemoryFile::DeleteFile() {
  Guard guard(bytes_mutex_);
  SetCapacity(0);
  Size_ = 0;
  return 0;
}

int32_t TMemoryFile::ReadAt(int64_t offset, void* buffer, int32_t count) {
  Guard guard(bytes_mutex_);
  // Reading at or past the end gives 0 bytes, not an error; with the clamp below, no block beyond
  // the list is touched.
  if (offset < 0 || count <= 0 || offset >= Size_) return 0;
  const auto n = static_cast<int32_t>(std::min<int64_t>(count, Size_ - offset));
  auto* out = static_cast<uint8_t*>(buffer);
  ForEachPiece(offset, n, [out](const uint8_t* bytes, int32_t done, int32_t length) {
    std::memcpy(out + done, bytes, static_cast<size_t>(length));
  });
  return n;
}

int32_t TMemoryFile::WriteAt(int64_t offset, const void* buffer, int32_t count) {
  if (offset < 0 || count < 0) return -static_cast<int32_t>(CAIRN_OSUNKNOWN);
  if (count == 0) return 0;
  // Subtracting from the limit avoids the overflow that offset + count could have with a huge
  // offset.
  if (offset > kMaxMemoryFileSize - count) return kOutOfMemory;
  Guard guard(bytes_mutex_);
  try {
    // The test matters because SetCapacity also shrinks: without it, a small write near the start
    // would free the blocks behind it.
    if (Capacity < offset + count) SetCapacity(offset + count);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  const auto* in = static_cast<const uint8_t*>(buffer);
  ForEachPiece(offset, count, [in](uint8_t* bytes, int32_t done, int32_t length) {
    std::memcpy(bytes, in + done, static_cast<size_t>(length));
  });
  Size_ = std::max(Size_, offset + count);
  return count;
}

int32_t TMemoryFile::Truncate(int64_t size) {
  if (size < 0) return -static_cast<int32_t>(CAIRN_OSUNKNOWN);
  if (size > kMaxMemoryFileSize) return kOutOfMemory;
  Guard guard(bytes_mutex_);
  try {
    SetCapacity(size);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  // Bytes past the end are always zero: zero the cut tail that stays in a kept block, so a
  // later write past the new end leaves zeros in the gap, not old contents.
  const int64_t kept = std::min(Size_, Capacity);
  // Cutting 100 bytes to 10 zeroes bytes 10 to 99. Cutting 200,000 to 70,000 keeps two blocks, so
  // only 70,000 to 131,071 are zeroed.
  if (size < kept) {
    ForEachPiece(size, static_cast<int32_t>(kept - size),
                 [](uint8_t* bytes, int32_t, int32_t length) { std::memset(bytes, 0, static_cast<size_t>(length)); });
  }
  Size_ = size;
  return 0;
}

int64_t TMemoryFile::Size() {
  Guard guard(bytes_mutex_);
  return Size_;
}

int64_t TMemoryFile::GetCapacity() const {
  Guard guard(bytes_mutex_);
  return Capacity;
}

size_t TMemoryFile::BlockCount() const {
  Guard guard(bytes_mutex_);
  return Blocks.size();
}

size_t TMemoryFile::LockCount() const {
  Guard guard(locks_mutex_);
  return Locks.size();
}

bool TMemoryFile::LockRegion(int64_t offset, int64_t length) {
  Guard guard(locks_mutex_);
  if (offset < 0 || length <= 0 || offset > std::numeric_limits<int64_t>::max() - (length - 1)) return false;
  const int64_t end = offset + length - 1;
  auto at = std::lower_bound(Locks.begin(), Locks.end(), offset,
                             [](const LockEntry& entry, int64_t start) { return entry.Start < start; });
  // As the list is sorted and free of overlaps, checking the two neighbours is enough: the first
  // entry starting at or after offset, and the one before it.
  if (at != Locks.end() && at->Start <= end) return false;
  if (at != Locks.begin() && std::prev(at)->End >= offset) return false;
  if (Locks.capacity() == 0) {
    Locks.reserve(kInitialLockCapacity);
    // The reserve invalidated the iterator; a capacity of 0 means an empty list, so the start is
    // the right place.
    at = Locks.begin();
  }
  Locks.insert(at, LockEntry{offset, end});
  return true;
}

bool TMemoryFile::UnlockRegion(int64_t offset, int64_t /*length*/) {
  Guard guard(locks_mutex_);
  auto at = std::lower_bound(Locks.begin(), Locks.end(), offset,
                             [](const LockEntry& entry, int64_t start) { return entry.Start < start; });
  // The search may land on a later entry, so the start must match exactly; an offset inside a
  // range releases nothing.
  if (at == Locks.end() || at->Start != offset) return false;
  Locks.erase(at);
  return true;
}

}  // namespace cairn

#include "engine/core/files/memory_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "engine/core/values/engine_error_codes.h"

namespace cairn {
namespace {

using Guard = std::lock_guard<platform::CriticalSection>;
constexpr int64_t kMaxMemoryFileSize = std::numeric_limits<int32_t>::max();

}  // namespace

TMemoryFile::TMemoryFile(TDataEngine* engine) : TBaseFile(engine) {}

void TMemoryFile::SetCapacity(int64_t n) {
  if (n <= 0) {
    Blocks.clear();
    Capacity = 0;
    return;
  }
  const int64_t rounded = (n + kBlockSize - 1) / kBlockSize * kBlockSize;
  while (Capacity < rounded) {
    Blocks.push_back(std::make_unique<Block>());  // value-initialised: zero-filled
    Capacity += kBlockSize;
  }
}

int32_t TMemoryFile::CreateFile() {
  Guard guard(FileSection);
  SetCapacity(0);
  return TBaseFile::CreateFile();
}

int32_t TMemoryFile::Read(int32_t id, void* buffer, int32_t count) {
  Guard guard(FileSection);
  const int32_t index = FindHandle(id);
  if (index < 0) return 0;
  const int64_t start = Handles[static_cast<size_t>(index)].Position;
  const int32_t n = TBaseFile::Read(id, buffer, count);
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t position = start;
  int32_t done = 0;
  while (done < n) {
    const auto block = static_cast<size_t>(position / kBlockSize);
    const auto offset = static_cast<int32_t>(position % kBlockSize);
    const int32_t piece = std::min(n - done, kBlockSize - offset);
    std::memcpy(out + done, Blocks[block]->data() + offset, static_cast<size_t>(piece));
    done += piece;
    position += piece;
  }
  return n;
}

int32_t TMemoryFile::Write(int32_t id, const void* buffer, int32_t count) {
  Guard guard(FileSection);
  const int32_t index = FindHandle(id);
  if (index < 0 || count < 0) return 0;
  const int64_t start = Handles[static_cast<size_t>(index)].Position;
  if (count == 0) {
    const int64_t old_size = Size;
    TBaseFile::Write(id, buffer, 0);
    // Blocks are kept after a truncation; zero the cut tail so that a later
    // write past the new end leaves zeros in the gap, not old contents.
    for (int64_t position = std::max<int64_t>(Size, 0); position < std::min(old_size, Capacity);) {
      const auto block = static_cast<size_t>(position / kBlockSize);
      const auto offset = static_cast<int32_t>(position % kBlockSize);
      const auto piece = static_cast<int32_t>(std::min<int64_t>(kBlockSize - offset, old_size - position));
      std::memset(Blocks[block]->data() + offset, 0, static_cast<size_t>(piece));
      position += piece;
    }
    SetCapacity(Size);
    return 0;
  }
  if (start < 0) return 0;
  if (start > kMaxMemoryFileSize - count) return -static_cast<int32_t>(CAIRN_OSENOMEM);
  try {
    if (Capacity < start + count) SetCapacity(start + count);
  } catch (const std::bad_alloc&) {
    return -static_cast<int32_t>(CAIRN_OSENOMEM);
  }
  TBaseFile::Write(id, buffer, count);
  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t position = start;
  int32_t done = 0;
  while (done < count) {
    const auto block = static_cast<size_t>(position / kBlockSize);
    const auto offset = static_cast<int32_t>(position % kBlockSize);
    const int32_t piece = std::min(count - done, kBlockSize - offset);
    std::memcpy(Blocks[block]->data() + offset, in + done, static_cast<size_t>(piece));
    done += piece;
    position += piece;
  }
  return count;
}

}  // namespace cairn

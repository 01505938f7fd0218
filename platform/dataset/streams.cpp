// Streams and memory streams.
#include "platform/dataset/streams.h"

#include <algorithm>
#include <cstring>

#include "platform/dataset/db_errors.h"

namespace platform {

// Moves bytes between streams and implements the stream kept in memory. The base class builds its
// helpers on the virtual Read, Write and Seek; this default size, for example, seeks to the end
// and then restores the position. The memory stream keeps a byte vector and a position that may
// lie past its end, and Read and Write advance that position.
int64_t TStream::Size() {
  int64_t position = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // One Read must deliver everything; a short read is an error here, not a reason to try again.
  if (count > 0 && Read(buffer, count) != count) DatabaseError(messages::kStreamReadError);
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count > 0 && Write(buffer, count) != count) DatabaseError(messages::kStreamWriteError);
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    // Size() leaves the position where it was, so copying starts at 0.
    count = source.Size();
  }
  uint8_t chunk[8192];
  int64_t left = count;
  while (left > 0) {
    // 20000 bytes move as 8192, 8192 and 3616. If a later piece fails, the earlier ones stay
    // written.
    int64_t n = std::min<int64_t>(left, sizeof chunk);
    source.ReadBuffer(chunk, n);
    WriteBuffer(chunk, n);
    left -= n;
  }
  return count;
}

std::vector<uint8_t> TStream::ReadAll() {
  std::vector<uint8_t> bytes;
  uint8_t chunk[8192];
  for (;;) {
    int64_t n = Read(chunk, sizeof chunk);
    // A short piece does not end the loop; only a read of nothing does.
    if (n <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  int64_t size = Size();
  if (count <= 0 || position_ >= size) return 0;
  int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Growing must come before the copy, as it may move the storage. With 4 bytes held and the
  // position at 10, writing 2 gives 12 bytes, of which 4 to 9 are zero.
  if (position_ + count > Size()) data_.resize(static_cast<size_t>(position_ + count));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : (origin == soCurrent ? position_ : Size());
  // With 10 bytes held, an offset of -3 from the end gives 7; an offset of -20 gives 0.
  position_ = std::max<int64_t>(0, base + offset);
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  data_.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
  // Shrinking pulls the position back to the new end; growing leaves it alone.
  if (position_ > Size()) position_ = Size();
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  // The old contents are replaced only once the source has been read completely, so an error while
  // reading keeps them.
  data_ = source.ReadAll();
  position_ = 0;
}

void TMemoryStream::SaveToStream(TStream& dest) const {
  dest.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

}  // namespace platform

#include "engine/core/engine/compressed_copy.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"

namespace cairn {

namespace {

[[noreturn]] void Raise(const CopyServices& services, uint16_t code) {
  services.Raise(code);
  throw std::logic_error("the copy error path returned");
}

// Reports stepped progress: p = done / size x 100 rounded, reported when it reaches the
// last reported value plus the step. An empty source reports nothing until the end.
class CopyProgressState {
 public:
  CopyProgressState(const CopyServices& services, int64_t size) : services_(services), size_(size) { Report(0); }
  void Advance(int64_t done) {
    if (size_ <= 0) return;
    const auto p = static_cast<int32_t>(std::lround(static_cast<double>(done) / static_cast<double>(size_) * 100.0));
    if (p >= last_ + services_.ProgressStep) Report(p);
  }
  void Finish() { Report(100); }

 private:
  void Report(int32_t p) {
    last_ = p;
    if (services_.Progress) services_.Progress(p);
  }
  const CopyServices& services_;
  int64_t size_;
  int32_t last_ = 0;
};

void WriteAll(CopyStream& target, const uint8_t* data, size_t count, const CopyServices& services) {
  if (count == 0) return;
  if (target.Write(data, static_cast<int32_t>(count)) != static_cast<int64_t>(count)) Raise(services, CAIRN_WRITEERR);
}

// Reads up to count bytes; a failure is an error, a short read is the end of the file.
int32_t ReadSome(CopyStream& source, uint8_t* buffer, int32_t count, const CopyServices& services) {
  const int64_t n = source.Read(buffer, count);
  if (n < 0 || n > count) Raise(services, CAIRN_READERR);
  return static_cast<int32_t>(n);
}

// Tells a compressed copy by its marker; otherwise seeks back to where it started.
// Returns the level (0 for a plain copy).
int32_t ReadHeader(CopyStream& source, const CopyServices& services) {
  const int64_t start = source.Seek(1, 0);
  uint8_t marker[kCopyMarkerSize];
  const int32_t n = ReadSome(source, marker, kCopyMarkerSize, services);
  if (n == static_cast<int32_t>(kCopyMarkerSize) &&
      std::memcmp(marker, CompressedCopyMarker().data(), kCopyMarkerSize) == 0) {
    uint8_t level = 0;
    if (ReadSome(source, &level, 1, services) != 1) Raise(services, CAIRN_UNCOMPRESS);
    return level == 0 ? 1 : level;  // a marked copy is compressed whatever its level byte says
  }
  source.Seek(0, start);
  return 0;
}

// Reads the next block length. Returns 0 at the end of the data (fewer than 4 bytes
// left); a length outside 1..read buffer is damage.
int32_t ReadBlockLength(CopyStream& source, const CopyServices& services, bool zeroEnds) {
  uint8_t bytes[4];
  const int32_t n = ReadSome(source, bytes, 4, services);
  if (n < 4) return 0;
  const int32_t length = cairn::bytes::GetI32(bytes, 0);
  if (length == 0 && zeroEnds) return 0;
  if (length < 1 || length > kCopyReadBufferSize) Raise(services, CAIRN_UNCOMPRESS);
  return length;
}

std::vector<uint8_t> ReadBlock(CopyStream& source, int32_t length, std::vector<uint8_t>& buffer,
                               const CopyServices& services) {
  if (ReadSome(source, buffer.data(), length, services) != length) Raise(services, CAIRN_UNCOMPRESS);
  std::vector<uint8_t> output = services.Decompress(std::span<const uint8_t>(buffer.data(), length));
  // Every block holds one slice of at most 64 KiB; more is a damaged or hostile copy.
  if (output.size() > static_cast<size_t>(kCopySliceSize)) Raise(services, CAIRN_UNCOMPRESS);
  return output;
}

void CutTarget(CopyStream& target, const CopyServices& services) {
  if (!target.TruncateHere()) Raise(services, CAIRN_WRITEERR);
}

}  // namespace

const std::array<uint8_t, kCopyMarkerSize>& CompressedCopyMarker() {
  // MD5 of "CAIRN_COMP".
  static constexpr std::array<uint8_t, kCopyMarkerSize> kMarker = {0xf1, 0x1a, 0xfc, 0xc1, 0xfb, 0x88, 0x30, 0xda,
                                                                   0xf1, 0x35, 0xd3, 0x73, 0x09, 0x67, 0xa1, 0xe5};
  return kMarker;
}

void WriteFileCopy(CopyStream& source, CopyStream& target, int32_t level, const CopyServices& services) {
  std::vector<uint8_t> buffer(kCopySliceSize);
  if (level != 0) {
    WriteAll(target, CompressedCopyMarker().data(), kCopyMarkerSize, services);
    const auto levelByte = static_cast<uint8_t>(level);
    WriteAll(target, &levelByte, 1, services);
  }
  const int64_t size = source.Seek(2, 0);
  source.Seek(0, 0);
  CopyProgressState progress(services, size);
  int64_t done = 0;
  int32_t n = 0;
  do {
    n = ReadSome(source, buffer.data(), kCopySliceSize, services);
    if (n > 0) {
      if (level != 0) {
        const std::vector<uint8_t> block = services.Compress(std::span<const uint8_t>(buffer.data(), n), level);
        // A block a reader would refuse (or take for the end) must not be written: the
        // copy would look complete and never come back.
        if (block.empty() || block.size() > static_cast<size_t>(kCopyReadBufferSize)) Raise(services, CAIRN_COMPRESS);
        const auto length = static_cast<uint32_t>(block.size());
        const uint8_t lengthBytes[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                        static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
        WriteAll(target, lengthBytes, 4, services);
        WriteAll(target, block.data(), block.size(), services);
      } else {
        WriteAll(target, buffer.data(), n, services);
      }
      done += n;
      progress.Advance(done);
    }
  } while (n == kCopySliceSize);
  progress.Finish();
}

void ReadFileCopyToEnd(CopyStream& source, int64_t sourceSize, CopyStream& target, const CopyServices& services) {
  std::vector<uint8_t> buffer(kCopyReadBufferSize);
  const int32_t level = ReadHeader(source, services);
  const int64_t size = level != 0 ? sourceSize - static_cast<int64_t>(kCopyHeaderSize) : sourceSize;
  target.Seek(0, 0);
  CopyProgressState progress(services, size);
  int64_t done = 0;
  if (level != 0) {
    for (;;) {
      const int32_t length = ReadBlockLength(source, services, true);
      if (length == 0) break;
      const std::vector<uint8_t> output = ReadBlock(source, length, buffer, services);
      WriteAll(target, output.data(), output.size(), services);
      done += length + 4;
      progress.Advance(done);
    }
  } else {
    int32_t n = 0;
    do {
      n = ReadSome(source, buffer.data(), kCopySliceSize, services);
      WriteAll(target, buffer.data(), n, services);
      done += n;
      progress.Advance(done);
    } while (n == kCopySliceSize);
  }
  CutTarget(target, services);
  progress.Finish();
}

void ReadFileCopy(CopyStream& source, int64_t size, CopyStream* target, const CopyServices& services) {
  std::vector<uint8_t> buffer(kCopyReadBufferSize);
  const int32_t level = ReadHeader(source, services);
  CopyServices quiet;
  if (target == nullptr) {
    quiet = services;
    quiet.Progress = nullptr;
  }
  const CopyServices& used = target != nullptr ? services : quiet;
  if (target != nullptr) target->Seek(0, 0);
  CopyProgressState progress(used, size);
  int64_t done = 0;
  if (level != 0) {
    while (done < size) {
      const int32_t length = ReadBlockLength(source, used, true);
      if (length == 0) break;
      const std::vector<uint8_t> output = ReadBlock(source, length, buffer, used);
      if (target != nullptr) WriteAll(*target, output.data(), output.size(), used);
      done += static_cast<int64_t>(output.size());
      progress.Advance(done);
    }
  } else {
    while (done < size) {
      const auto want = static_cast<int32_t>(std::min<int64_t>(size - done, kCopySliceSize));
      const int32_t n = ReadSome(source, buffer.data(), want, used);
      if (n == 0) break;
      if (target != nullptr) WriteAll(*target, buffer.data(), n, used);
      done += n;
      progress.Advance(done);
    }
  }
  if (target != nullptr) CutTarget(*target, used);
  progress.Finish();
}

}  // namespace cairn

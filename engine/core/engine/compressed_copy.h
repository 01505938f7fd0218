// Plain and compressed copies of whole files (table copies and backups).
//
// Format of a copy, all integers little-endian:
//
//   marker  16 bytes  MD5 digest of the text "CAIRN_COMP"; only when the level is not 0
//   level    1 byte   compression level 1 to 9; only with the marker
//   blocks            for each successive slice of at most 65,536 source bytes:
//                     int32 length L, then the L bytes of the compressed slice
//
// With level 0 the copy is the source bytes as they are. There is no block count and no
// terminator: a reader tells the two forms apart by the first 16 bytes, and a copy whose
// first 16 bytes are not the marker is taken as a plain copy.
//
// A reader checks every stored length before it uses it: a length outside 1..131,072 (the
// read buffer), a block cut short, or a block that expands to more than one slice is
// damage and raises 15002. A writer refuses (15001) to store a compressed slice that a
// reader would refuse: empty, or longer than the read buffer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace cairn {

constexpr int32_t kCopySliceSize = 65'536;
constexpr int32_t kCopyReadBufferSize = 131'072;
constexpr size_t kCopyMarkerSize = 16;
constexpr size_t kCopyHeaderSize = kCopyMarkerSize + 1;

// The marker that opens a compressed copy.
const std::array<uint8_t, kCopyMarkerSize>& CompressedCopyMarker();

// One open file as the copy loops see it: a sequential reader or writer that keeps its own
// position over a file that has none. Read and Write return the bytes moved or a negative value
// on failure.
class CopyStream {
 public:
  virtual ~CopyStream() = default;
  virtual int64_t Read(uint8_t* buffer, int32_t count) = 0;
  virtual int64_t Write(const uint8_t* buffer, int32_t count) = 0;
  // origin 0 start, 1 current, 2 end; returns the new position.
  virtual int64_t Seek(int32_t origin, int64_t offset) = 0;
  // Ends the file at the stream's position; false on failure.
  virtual bool TruncateHere() = 0;
};

// What the copy loops take from the engine.
struct CopyServices {
  std::function<std::vector<uint8_t>(std::span<const uint8_t> input, int32_t level)> Compress;
  std::function<std::vector<uint8_t>(std::span<const uint8_t> input)> Decompress;
  // Raises the engine error (9217 read, 9218 write, 15002 damaged copy); never returns.
  std::function<void(uint16_t code)> Raise;
  // Progress hook: called with a percentage; may be empty.
  std::function<void(int32_t percent)> Progress;
  int32_t ProgressStep = 0;
};

// Writes a copy of the whole source (from its start) at the target's position, then
// reports 100.
void WriteFileCopy(CopyStream& source, CopyStream& target, int32_t level, const CopyServices& services);

// Reads a copy from the source's position to its end into the target from its start, and
// cuts the target after what was written. sourceSize is the source's length from its start.
void ReadFileCopyToEnd(CopyStream& source, int64_t sourceSize, CopyStream& target, const CopyServices& services);

// Reads one copy of size content bytes that starts at the source's position. With a target
// it is written into the target from its start (which is then cut after it); without one
// the copy is only skipped. Reports progress only with a target.
void ReadFileCopy(CopyStream& source, int64_t size, CopyStream* target, const CopyServices& services);

}  // namespace cairn

// Compression of memory buffers with zlib (zlib format with header and checksum).
//
// Remote messages, compressed file copies and backups, compressed BLOB fields and the
// server's configuration file all go through these two routines. Inflating never grows
// past the size its caller allows, so a small damaged or hostile stream cannot exhaust
// memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace cairn {

// A failure of the built-in compression; the engine services turn it into 15001 or 15002.
class ECompressionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The zlib stream of `input` at `level` (0 to 9). Throws ECompressionError
// ("Compression error: ..." with zlib's text) on failure, for example a level out of range.
std::vector<uint8_t> CompressBuffer(std::span<const uint8_t> input, int32_t level);

// The inflated bytes of one complete zlib stream, at most `maxOutputLength` of them.
// Throws ECompressionError ("Decompression error: ...") when the stream is damaged or
// truncated, or would inflate to more than `maxOutputLength` bytes.
std::vector<uint8_t> DecompressBuffer(std::span<const uint8_t> input, size_t maxOutputLength);

}  // namespace cairn

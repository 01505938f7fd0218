// zlib deflate and inflate of whole memory buffers.
#include "engine/core/values/compression.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <string>

namespace cairn {
namespace {

constexpr size_t kCompressGrowStep = 256;
constexpr size_t kDecompressGrowStep = 65'536;
constexpr size_t kCompressMessageMax = 40;
constexpr size_t kDecompressMessageMax = 42;

[[noreturn]] void Fail(std::string_view prefix, int result, size_t maxLength) {
  std::string text(prefix);
  text += zError(result);
  text.resize(std::min(text.size(), maxLength));
  throw ECompressionError(text);
}

[[noreturn]] void FailCompress(int result) { Fail("Compression error: ", result, kCompressMessageMax); }
[[noreturn]] void FailDecompress(int result) { Fail("Decompression error: ", result, kDecompressMessageMax); }
[[noreturn]] void FailTooLong() { throw ECompressionError("Decompression error: output too long"); }

// Ends the stream on every path out of the routine.
struct DeflateGuard {
  z_stream* stream;
  ~DeflateGuard() { deflateEnd(stream); }
};
struct InflateGuard {
  z_stream* stream;
  ~InflateGuard() { inflateEnd(stream); }
};

}  // namespace

std::vector<uint8_t> CompressBuffer(std::span<const uint8_t> input, int32_t level) {
  if (input.size() > std::numeric_limits<uInt>::max()) FailCompress(Z_BUF_ERROR);
  // The first estimate fits all but incompressible input; the output then grows in small steps.
  const size_t n = input.size();
  size_t capacity = n + n / 10 + 12;
  capacity = (capacity + kCompressGrowStep - 1) / kCompressGrowStep * kCompressGrowStep;
  std::vector<uint8_t> output(capacity);

  z_stream stream{};
  int result = deflateInit(&stream, level);
  if (result != Z_OK) FailCompress(result);
  DeflateGuard guard{&stream};
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(n);
  stream.next_out = output.data();
  stream.avail_out = static_cast<uInt>(capacity);

  while ((result = deflate(&stream, Z_FINISH)) != Z_STREAM_END) {
    // Z_BUF_ERROR only says no progress was possible, which a full output explains.
    if (result < 0 && !(result == Z_BUF_ERROR && stream.avail_out == 0)) FailCompress(result);
    const size_t produced = stream.total_out;
    output.resize(output.size() + kCompressGrowStep);
    stream.next_out = output.data() + produced;
    stream.avail_out = static_cast<uInt>(output.size() - produced);
  }
  output.resize(stream.total_out);
  output.shrink_to_fit();
  return output;
}

std::vector<uint8_t> DecompressBuffer(std::span<const uint8_t> input, size_t maxOutputLength) {
  if (input.size() > std::numeric_limits<uInt>::max()) FailDecompress(Z_DATA_ERROR);
  // One byte beyond the allowed length tells a stream that is too long from one that fits exactly.
  const size_t limit = maxOutputLength == std::numeric_limits<size_t>::max() ? maxOutputLength : maxOutputLength + 1;
  std::vector<uint8_t> output(std::min(kDecompressGrowStep, limit));

  z_stream stream{};
  int result = inflateInit(&stream);
  if (result != Z_OK) FailDecompress(result);
  InflateGuard guard{&stream};
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = output.data();
  stream.avail_out = static_cast<uInt>(output.size());

  while ((result = inflate(&stream, Z_NO_FLUSH)) != Z_STREAM_END) {
    if (result == Z_NEED_DICT) FailDecompress(Z_DATA_ERROR);
    if (result < 0 && !(result == Z_BUF_ERROR && stream.avail_out == 0)) FailDecompress(result);
    const size_t produced = stream.total_out;
    if (stream.avail_out > 0) {
      // inflate stopped with room left: the input ended before the stream did.
      if (stream.avail_in == 0) FailDecompress(Z_BUF_ERROR);
      continue;
    }
    if (produced >= limit) FailTooLong();
    output.resize(std::min(output.size() + kDecompressGrowStep, limit));
    stream.next_out = output.data() + produced;
    stream.avail_out = static_cast<uInt>(output.size() - produced);
  }
  if (stream.total_out > maxOutputLength) FailTooLong();
  output.resize(stream.total_out);
  output.shrink_to_fit();
  return output;
}

}  // namespace cairn

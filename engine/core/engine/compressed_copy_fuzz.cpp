// Fuzz target: arbitrary bytes as a file copy (plain or compressed). Reading must either
// finish with a target no longer than the content it could hold or raise a copy error;
// it never reads past its buffers or inflates without bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "engine/core/engine/compressed_copy.h"
#include "engine/core/values/compression.h"

namespace {

class BytesStream : public cairn::CopyStream {
 public:
  explicit BytesStream(std::vector<uint8_t> bytes = {}) : bytes_(std::move(bytes)) {}
  int64_t Read(uint8_t* buffer, int32_t count) override {
    const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(bytes_.size()) - position_, 0, count);
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
  }
  int64_t Write(const uint8_t* buffer, int32_t count) override {
    if (position_ + count > static_cast<int64_t>(bytes_.size())) bytes_.resize(static_cast<size_t>(position_ + count));
    std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
    return count;
  }
  int64_t Seek(int32_t origin, int64_t offset) override {
    position_ = (origin == 0 ? 0 : origin == 1 ? position_ : static_cast<int64_t>(bytes_.size())) + offset;
    return position_;
  }
  bool TruncateHere() override {
    bytes_.resize(static_cast<size_t>(position_));
    return true;
  }
  size_t Size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
  int64_t position_ = 0;
};

struct CopyFailed {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cairn::CopyServices services;
  services.Compress = [](std::span<const uint8_t> in, int32_t level) { return cairn::CompressBuffer(in, level); };
  services.Decompress = [](std::span<const uint8_t> in) {
    try {
      return cairn::DecompressBuffer(in, static_cast<size_t>(cairn::kCopySliceSize));
    } catch (const cairn::ECompressionError&) {
      throw CopyFailed{};
    }
  };
  services.Raise = [](uint16_t) { throw CopyFailed{}; };
  services.ProgressStep = 1;

  const std::vector<uint8_t> bytes(data, data + size);
  // Every compressed block holds at least 5 bytes of the copy and gives at most one slice.
  const size_t bound = std::max(size, (size / 5 + 1) * static_cast<size_t>(cairn::kCopySliceSize));
  try {
    BytesStream source(bytes), target;
    cairn::ReadFileCopyToEnd(source, static_cast<int64_t>(size), target, services);
    if (target.Size() > bound) std::abort();
  } catch (const CopyFailed&) {
  }
  try {
    BytesStream source(bytes), target;
    cairn::ReadFileCopy(source, 200'000, &target, services);
    if (target.Size() > bound) std::abort();
  } catch (const CopyFailed&) {
  }
  return 0;
}

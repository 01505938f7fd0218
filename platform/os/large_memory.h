// Memory in blocks the kernel may back with huge pages, for large working sets filled front to
// back and given up together (a transaction's record images): the first touch of fresh memory
// costs a page fault per 4 KiB page, and in a virtual machine each one is dear; a huge page takes
// one fault per 2 MiB.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class LargeBlock {
 public:
  // The size and alignment of a huge page: a block's bytes are a multiple of it.
  static constexpr size_t kGranule = size_t{2} << 20;

  // At least bytes (rounded up to the granule), aligned to it; zero until written. Raises
  // std::bad_alloc when the system has no room.
  explicit LargeBlock(size_t bytes);
  ~LargeBlock();
  LargeBlock(const LargeBlock&) = delete;
  LargeBlock& operator=(const LargeBlock&) = delete;

  uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace platform

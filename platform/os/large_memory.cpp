// Huge-page blocks (see large_memory.h).
#include "platform/os/large_memory.h"

#include <sys/mman.h>

#include <new>

namespace platform {

LargeBlock::LargeBlock(size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX - 2 * kGranule) throw std::bad_alloc();
  size_ = (bytes + kGranule - 1) / kGranule * kGranule;
  // Mapped a granule larger and cut to the alignment: a huge page only backs an aligned range.
  const size_t mapped = size_ + kGranule;
  void* const area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(area);
  const uintptr_t aligned = (start + kGranule - 1) / kGranule * kGranule;
  if (aligned > start) munmap(area, aligned - start);
  const uintptr_t tail = aligned + size_;
  if (start + mapped > tail) munmap(reinterpret_cast<void*>(tail), start + mapped - tail);
  data_ = reinterpret_cast<uint8_t*>(aligned);
  // Only a hint: without huge pages (a kernel that has them off) the block works page by page.
  madvise(data_, size_, MADV_HUGEPAGE);
}

LargeBlock::~LargeBlock() { munmap(data_, size_); }

}  // namespace platform

/*
 * Holds one bit for each record number from 1 to size_: record n is bit (n - 1) % 32 of word (n -
 * 1) / 32. Bits above size_ are kept zero, and Count and the scans depend on that, so operations
 * that could set them mask the last word afterwards. After a shrink the vector may be longer than
 * word_count_, with zeros in the spare words. The scans treat a position as exclusive, so the
 * position found can be passed back in to continue.
 */
#include "engine/core/values/records_bitmap.h"

#include <algorithm>
#include <bit>

namespace cairn {

// A remainder of 0 means that the last word is full; the general formula would give 0 there and
// wipe it. Size 37 leaves 5, and the mask is 0x1F.
uint32_t TRecordsBitmap::LastWordMask() const { return remainder_ == 0 ? 0xFFFFFFFFu : (1u << remainder_) - 1u; }

void TRecordsBitmap::SetSize(int32_t n) {
  n = std::max(n, 0);
  if (n == size_) return;
  const int32_t old_word_count = word_count_;
  size_ = n;
  remainder_ = n % 32;
  // Rounded up to whole words: 33 gives a remainder of 1, a rounded size of 64 and 2 words.
  rounded_size_ = remainder_ != 0 ? (n / 32) * 32 + 32 : n;
  word_count_ = rounded_size_ / 32;
  if (word_count_ == 0) {
    // Nothing left to cover: the words are released.
    bits_.clear();
    bits_.shrink_to_fit();
    return;
  }
  if (bits_.size() < static_cast<size_t>(word_count_)) bits_.resize(static_cast<size_t>(word_count_), 0u);
  // Shrinking: clear everything above the new size, so a later growth finds zeros.
  for (int32_t w = word_count_; w < old_word_count; ++w) bits_[w] = 0;
  // Also needed when the word count stays the same: going from 40 to 35 masks word 1 with 0x7 and
  // drops records 36 to 40.
  bits_[word_count_ - 1] &= LastWordMask();
}

bool TRecordsBitmap::GetBit(int32_t n) const {
  if (n < 1 || n > size_) return false;
  return (bits_[(n - 1) / 32] >> ((n - 1) % 32) & 1u) != 0;
}

void TRecordsBitmap::SetBit(int32_t n) {
  if (n < 1 || n > size_) return;
  bits_[(n - 1) / 32] |= 1u << ((n - 1) % 32);
}

void TRecordsBitmap::ClearBit(int32_t n) {
  if (n < 1 || n > size_) return;
  bits_[(n - 1) / 32] &= ~(1u << ((n - 1) % 32));
}

int32_t TRecordsBitmap::Count() const {
  int32_t total = 0;
  for (int32_t w = 0; w < word_count_; ++w) total += std::popcount(bits_[w]);
  return total;
}

// Moves pos to the count-th set bit after it, and leaves pos unchanged when there are too few. A
// negative pos starts at record 1, and the 64-bit candidate cannot overflow near the largest size.
bool TRecordsBitmap::NextSetBit(int32_t& pos, int32_t count) const {
  if (count < 1) return false;
  int64_t n = std::max<int64_t>(pos, 0) + 1;  // first candidate
  if (count == 1) {
    // A walk's step: the first set bit, with no counting on the way.
    while (n <= size_) {
      const auto w = static_cast<size_t>((n - 1) / 32);
      // The shift puts candidate n at bit 0, so the count of trailing zeros is the distance from
      // n. With pos 3 and record 6 set, n is 4, the distance is 2 and pos becomes 6.
      const uint32_t word = bits_[w] >> ((n - 1) % 32);
      if (word != 0) {
        pos = static_cast<int32_t>(n + std::countr_zero(word));
        return true;
      }
      n = static_cast<int64_t>(w + 1) * 32 + 1;
    }
    return false;
  }
  int32_t found = 0;
  while (n <= size_) {
    const auto w = static_cast<size_t>((n - 1) / 32);
    uint32_t word = bits_[w] >> ((n - 1) % 32);  // numbers n.. of this word; zeros above Size
    const int in_word = std::popcount(word);
    // The wanted bit is in this word, so the loop below ends: each pass drops the lowest set bit
    // until one is needed.
    if (found + in_word >= count) {
      for (int need = count - found;; --need) {
        const int offset = std::countr_zero(word);
        if (need == 1) {
          pos = static_cast<int32_t>(n + offset);
          return true;
        }
        word &= word - 1;
      }
    }
    found += in_word;
    n = static_cast<int64_t>(w + 1) * 32 + 1;
  }
  return false;
}

bool TRecordsBitmap::PriorSetBit(int32_t& pos, int32_t count) const {
  if (count < 1) return false;
  // A pos beyond the end starts at the last record; subtracting in 64 bits keeps the smallest pos
  // from overflowing.
  int64_t n = std::min<int64_t>(static_cast<int64_t>(pos) - 1, size_);  // first candidate
  if (count == 1) {
    while (n >= 1) {
      const auto w = static_cast<size_t>((n - 1) / 32);
      const int top = static_cast<int>((n - 1) % 32);
      // Keeps bits 0 to top, that is, records up to n. A top of 31 is handled apart because
      // shifting by 32 is undefined.
      const uint32_t word = bits_[w] & (top == 31 ? 0xFFFFFFFFu : (1u << (top + 1)) - 1u);
      if (word != 0) {
        pos = static_cast<int32_t>(w * 32 + static_cast<size_t>(31 - std::countl_zero(word)) + 1);
        return true;
      }
      // The last record of the word before; for word 0 this is 0, which ends the loop.
      n = static_cast<int64_t>(w) * 32;
    }
    return false;
  }
  int32_t found = 0;
  while (n >= 1) {
    const auto w = static_cast<size_t>((n - 1) / 32);
    const int top = static_cast<int>((n - 1) % 32);
    uint32_t word = bits_[w] & (top == 31 ? 0xFFFFFFFFu : (1u << (top + 1)) - 1u);
    const int in_word = std::popcount(word);
    if (found + in_word >= count) {
      for (int need = count - found;; --need) {
        const int high = 31 - std::countl_zero(word);
        if (need == 1) {
          pos = static_cast<int32_t>(w * 32 + high + 1);
          return true;
        }
        word &= ~(1u << high);
      }
    }
    found += in_word;
    n = static_cast<int64_t>(w) * 32;
  }
  return false;
}

// Fills the span in ascending order and returns how many entries were written; fewer than its size
// means that no set bit is left. To continue, pass the last position received, even if the span
// filled up in the middle of a word.
int32_t TRecordsBitmap::NextSetBits(int32_t pos, std::span<int32_t> positions) const {
  size_t found = 0;
  int64_t n = std::max<int64_t>(pos, 0) + 1;  // first candidate
  while (found < positions.size() && n <= size_) {
    const auto w = static_cast<size_t>((n - 1) / 32);
    uint32_t word = bits_[w] >> ((n - 1) % 32);  // numbers n.. of this word; zeros above Size
    for (; word != 0 && found < positions.size(); word &= word - 1) {
      positions[found++] = static_cast<int32_t>(n + std::countr_zero(word));
    }
    n = static_cast<int64_t>(w + 1) * 32 + 1;
  }
  return static_cast<int32_t>(found);
}

void TRecordsBitmap::AndBits(const TRecordsBitmap& other) {
  // Words the other bitmap lacks count as zero, and the size stays the same. No mask is needed,
  // since AND cannot set a bit.
  for (int32_t w = 0; w < word_count_; ++w) bits_[w] &= w < other.word_count_ ? other.bits_[w] : 0u;
}

void TRecordsBitmap::OrBits(const TRecordsBitmap& other) {
  if (word_count_ == 0) return;
  for (int32_t w = 0; w < word_count_ && w < other.word_count_; ++w) bits_[w] |= other.bits_[w];
  // A larger other bitmap may have brought in bits above this size.
  bits_[word_count_ - 1] &= LastWordMask();
}

void TRecordsBitmap::NotBits() {
  if (word_count_ == 0) return;
  for (int32_t w = 0; w < word_count_; ++w) bits_[w] = ~bits_[w];
  bits_[word_count_ - 1] &= LastWordMask();
}

void TRecordsBitmap::ClearAll() { std::fill(bits_.begin(), bits_.end(), 0u); }

void TRecordsBitmap::SetAll() {
  if (word_count_ == 0) return;
  // Fills only the words in use, so the spare ones stay zero for a later growth.
  std::fill(bits_.begin(), bits_.begin() + word_count_, 0xFFFFFFFFu);
  bits_[word_count_ - 1] &= LastWordMask();
}

void TRecordsBitmap::Assign(const TRecordsBitmap& other) {
  if (&other == this) return;
  // Sizing first gives room for every word in use. Either vector may still have spare words, so
  // the copy stops at the shorter; what lies beyond is zero.
  SetSize(other.size_);
  const size_t words = std::min(bits_.size(), other.bits_.size());
  std::copy(other.bits_.begin(), other.bits_.begin() + static_cast<std::ptrdiff_t>(words), bits_.begin());
}

}  // namespace cairn

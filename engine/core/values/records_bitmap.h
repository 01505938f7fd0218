// A bit set over record numbers 1..Size: record n is bit (n - 1) mod 32 of word (n - 1) div 32.
//
// Invariant: the bits above Size in the last word are 0, after every operation; Count, NotBits
// and SetAll rely on it, and growing the size finds zeros above the old size because words are
// kept (never shrunk) when the size goes down. Callers keep record numbers within 0..Size + 1
// and grow the bitmap with SetSize before using a higher number; numbers outside 1..Size are
// ignored (GetBit gives false). No locks: the owner serialises access.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace cairn {

class TRecordsBitmap {
 public:
  TRecordsBitmap() = default;

  int32_t GetSize() const { return size_; }
  int32_t GetWordCount() const { return word_count_; }
  int32_t GetAllocatedBytes() const { return static_cast<int32_t>(bits_.size() * sizeof(uint32_t)); }

  // Grows or shrinks the covered numbers; shrinking clears the bits above the new size.
  void SetSize(int32_t n);
  bool GetBit(int32_t n) const;
  void SetBit(int32_t n);
  void ClearBit(int32_t n);
  int32_t Count() const;

  // The count-th set record number (count >= 1) strictly after pos and not beyond Size: on
  // success pos is set to it and the result is true; otherwise pos is unchanged.
  bool NextSetBit(int32_t& pos, int32_t count = 1) const;
  // The same downwards, strictly before pos and down to 1.
  bool PriorSetBit(int32_t& pos, int32_t count = 1) const;
  // The set record numbers strictly after pos, ascending, as NextSetBit would give them one by
  // one, into positions (at most its size, a word at a time); returns how many.
  int32_t NextSetBits(int32_t pos, std::span<int32_t> positions) const;

  // Word-wise operations with a bitmap of the same size.
  void AndBits(const TRecordsBitmap& other);
  void OrBits(const TRecordsBitmap& other);
  void NotBits();
  void ClearAll();
  void SetAll();
  void Assign(const TRecordsBitmap& other);

  // The word array (WordCount words in use), for tests and for callers that copy it.
  const uint32_t* Words() const { return bits_.data(); }

 private:
  // Mask of the used bits of the last word.
  uint32_t LastWordMask() const;

  std::vector<uint32_t> bits_;
  int32_t size_ = 0;
  int32_t rounded_size_ = 0;
  int32_t remainder_ = 0;
  int32_t word_count_ = 0;
};

}  // namespace cairn

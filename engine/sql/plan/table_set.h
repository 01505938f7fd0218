// A set of the tables of one query, by slot: a table's slot is its place in the FROM clause
// (0 for the first), which stays the same whatever order the tables are read in. The first 64
// slots are one word kept in the value; more tables spill into further words.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cairn {

class TableSet {
 public:
  TableSet() = default;
  static TableSet Of(size_t slot) {
    TableSet set;
    set.Add(slot);
    return set;
  }

  void Add(size_t slot) {
    if (slot < kWordBits) {
      low_ |= Bit(slot);
      return;
    }
    const size_t word = slot / kWordBits - 1;
    if (high_.size() <= word) high_.resize(word + 1, 0);
    high_[word] |= Bit(slot % kWordBits);
  }
  bool Contains(size_t slot) const {
    if (slot < kWordBits) return (low_ & Bit(slot)) != 0;
    const size_t word = slot / kWordBits - 1;
    return word < high_.size() && (high_[word] & Bit(slot % kWordBits)) != 0;
  }
  bool Empty() const { return Count() == 0; }
  size_t Count() const {
    size_t count = static_cast<size_t>(std::popcount(low_));
    for (uint64_t word : high_) count += static_cast<size_t>(std::popcount(word));
    return count;
  }
  bool Single() const { return Count() == 1; }
  // The lowest slot of the set (meaningless when empty).
  size_t First() const {
    if (low_ != 0) return static_cast<size_t>(std::countr_zero(low_));
    for (size_t i = 0; i < high_.size(); ++i) {
      if (high_[i] != 0) return (i + 1) * kWordBits + static_cast<size_t>(std::countr_zero(high_[i]));
    }
    return 0;
  }
  // Every table of other is in this set.
  bool Includes(const TableSet& other) const {
    if ((other.low_ & ~low_) != 0) return false;
    for (size_t i = 0; i < other.high_.size(); ++i) {
      const uint64_t mine = i < high_.size() ? high_[i] : 0;
      if ((other.high_[i] & ~mine) != 0) return false;
    }
    return true;
  }
  bool Intersects(const TableSet& other) const {
    if ((other.low_ & low_) != 0) return true;
    for (size_t i = 0; i < other.high_.size() && i < high_.size(); ++i) {
      if ((other.high_[i] & high_[i]) != 0) return true;
    }
    return false;
  }
  TableSet& operator|=(const TableSet& other) {
    low_ |= other.low_;
    if (high_.size() < other.high_.size()) high_.resize(other.high_.size(), 0);
    for (size_t i = 0; i < other.high_.size(); ++i) high_[i] |= other.high_[i];
    return *this;
  }
  friend TableSet operator|(TableSet a, const TableSet& b) { return a |= b; }
  friend bool operator==(const TableSet& a, const TableSet& b) { return a.Includes(b) && b.Includes(a); }

 private:
  static constexpr size_t kWordBits = 64;
  static constexpr uint64_t Bit(size_t bit) { return uint64_t{1} << bit; }

  uint64_t low_ = 0;
  std::vector<uint64_t> high_;
};

}  // namespace cairn

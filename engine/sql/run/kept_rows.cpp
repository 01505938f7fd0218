// The rows of a canned result kept in memory (kept_rows.h).
#include "engine/sql/run/kept_rows.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/buffer_bytes.h"

namespace cairn {

namespace {

// What a row costs beside its record and key: its place in the order, and the vectors' slack.
constexpr int64_t kRowOverhead = 8;

// A place with its key's first sixteen bytes as two big-endian numbers.
struct SortEntry {
  uint64_t high;
  uint64_t low;
  uint32_t place;
};

// Byte `at` (0 .. 15) of the entry's sixteen key bytes.
uint8_t KeyByte(const SortEntry& entry, int at) {
  const uint64_t half = at < 8 ? entry.high : entry.low;
  return static_cast<uint8_t>(half >> (56 - 8 * (at % 8)));
}

// Sorts the entries by their key bytes from byte `at` on (the bytes before it are the same for all
// of them), then by less: a radix sort in place, one byte at a time, that passes over the bytes
// every entry shares and leaves the small groups to a comparison sort. Few of the sixteen bytes
// tell rows apart (a date, a row number), so most rows are placed by a few counting passes instead
// of the many comparisons a comparison sort spends on each.
template <class Less>
void RadixSort(SortEntry* begin, SortEntry* end, int at, const Less& less) {
  constexpr ptrdiff_t kSmall = 48;
  for (; at < 16; ++at) {
    if (end - begin <= kSmall) break;
    std::array<size_t, 256> counts{};
    for (const SortEntry* entry = begin; entry != end; ++entry) ++counts[KeyByte(*entry, at)];
    if (counts[KeyByte(*begin, at)] == static_cast<size_t>(end - begin)) continue;
    std::array<SortEntry*, 256> heads{};
    std::array<SortEntry*, 256> tails{};
    SortEntry* next = begin;
    for (size_t b = 0; b < 256; ++b) {
      heads[b] = next;
      next += counts[b];
      tails[b] = next;
    }
    // Each entry goes to the next free place of its byte's group, the one found there moving on
    // in its turn, until the entry that belongs to the group in hand comes back.
    for (size_t b = 0; b < 256; ++b) {
      while (heads[b] != tails[b]) {
        SortEntry moving = *heads[b];
        for (uint8_t to = KeyByte(moving, at); to != b; to = KeyByte(moving, at)) std::swap(moving, *heads[to]++);
        *heads[b]++ = moving;
      }
    }
    SortEntry* group = begin;
    for (size_t b = 0; b < 256; ++b) {
      if (counts[b] > 1) RadixSort(group, group + counts[b], at + 1, less);
      group += counts[b];
    }
    return;
  }
  std::sort(begin, end, less);
}

}  // namespace

KeptRows::KeptRows(SqlCursor& table)
    : table_(table),
      record_size_(static_cast<size_t>(table.GetRecordSize())),
      key_size_(static_cast<size_t>(table.GetKeySize())),
      bytewise_(table.BookmarksCompareAsBytes()) {}

void KeptRows::Clear() {
  // The chunks stay for the next execution: their memory has been touched once already.
  places_ = 0;
  order_.clear();
  free_.clear();
  last_id_ = 0;
}

bool KeptRows::Room() const {
  const auto rows = static_cast<int64_t>(order_.size()) + 1;
  return rows * (static_cast<int64_t>(record_size_ + key_size_) + kRowOverhead) <= limit_;
}

uint32_t KeptRows::Store(std::span<const uint8_t> row) {
  uint32_t at = 0;
  if (!free_.empty()) {
    at = free_.back();
    free_.pop_back();
  } else {
    at = places_++;
    if (at / kChunkRows == rows_.size()) {
      rows_.push_back(std::make_unique_for_overwrite<uint8_t[]>(kChunkRows * record_size_));
      keys_.push_back(std::make_unique_for_overwrite<uint8_t[]>(kChunkRows * key_size_));
    }
  }
  uint8_t* stored = Storage(at);
  std::memcpy(stored, row.data(), record_size_);
  stored[record_layout::kStatus] = record_layout::kLive;
  std::memset(stored + record_layout::kLink, 0, 4);
  std::memset(stored + record_layout::kRecordHash, 0, record_layout::kRecordHashSize);
  table_.BuildKey({stored, record_size_}, KeyAt(at));
  return at;
}

bool KeptRows::KeyLess(uint32_t a, uint32_t b) const {
  if (bytewise_) return std::memcmp(KeyAt(a), KeyAt(b), key_size_) < 0;
  return table_.CompareBookmarks({KeyAt(a), key_size_}, {KeyAt(b), key_size_}) < 0;
}

void KeptRows::SortByKey(std::vector<uint32_t>& places) const {
  if (!bytewise_) {
    std::sort(places.begin(), places.end(), [this](uint32_t a, uint32_t b) { return KeyLess(a, b); });
    return;
  }
  // Each place with its key's first sixteen bytes: the sort reads those alone, and reaches for the
  // key, which lies elsewhere in memory for every row, only where they are equal. Sixteen bytes
  // hold a date and a row number whole, so a sort by a date that many rows share does not fall
  // through to the keys either.
  const size_t head = std::min<size_t>(key_size_, 16);
  const size_t count = places.size();
  const auto entries = std::make_unique_for_overwrite<SortEntry[]>(count);
  for (size_t i = 0; i < count; ++i) {
    uint64_t high = 0;
    uint64_t low = 0;
    const uint8_t* key = KeyAt(places[i]);
    for (size_t b = 0; b < 8; ++b) high = (high << 8) | (b < head ? key[b] : 0);
    for (size_t b = 8; b < 16; ++b) low = (low << 8) | (b < head ? key[b] : 0);
    entries[i] = {high, low, places[i]};
  }
  RadixSort(entries.get(), entries.get() + count, 0, [this, head](const SortEntry& a, const SortEntry& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return std::memcmp(KeyAt(a.place) + head, KeyAt(b.place) + head, key_size_ - head) < 0;
  });
  for (size_t i = 0; i < count; ++i) places[i] = entries[i].place;
}

bool KeptRows::Add(std::span<uint8_t> row, bool keep_id) {
  if (!Room()) return false;
  if (keep_id) {
    last_id_ = std::max(last_id_, bytes::GetI32(row, record_layout::kRecordID));
  } else {
    bytes::PutI32(row, record_layout::kRecordID, ++last_id_);
  }
  order_.push_back(Store(row));
  return true;
}

bool KeptRows::AddTop(std::span<uint8_t> row, int32_t n) {
  const auto less = [this](uint32_t a, uint32_t b) { return KeyLess(a, b); };
  if (std::cmp_less(order_.size(), n)) {
    if (!Add(row, false)) return false;
    std::push_heap(order_.begin(), order_.end(), less);
    return true;
  }
  if (order_.empty()) return true;
  // Weighed as the table weighs it: with the highest RecordID, so that a row equal to the last on
  // the ordered columns sorts after it and is dropped.
  bytes::PutI32(row, record_layout::kRecordID, std::numeric_limits<int32_t>::max());
  probe_.resize(key_size_);
  table_.BuildKey(row, probe_.data());
  const bool below = bytewise_ ? std::memcmp(probe_.data(), KeyAt(order_.front()), key_size_) < 0
                               : table_.CompareBookmarks(probe_, {KeyAt(order_.front()), key_size_}) < 0;
  if (!below) return true;
  std::pop_heap(order_.begin(), order_.end(), less);
  free_.push_back(order_.back());
  order_.pop_back();
  bytes::PutI32(row, record_layout::kRecordID, ++last_id_);
  order_.push_back(Store(row));
  std::push_heap(order_.begin(), order_.end(), less);
  return true;
}

void KeptRows::TrimTo(int32_t n) {
  if (!std::cmp_greater(order_.size(), n)) return;
  SortByKey(order_);
  while (std::cmp_greater(order_.size(), n)) {
    free_.push_back(order_.back());
    order_.pop_back();
  }
}

void KeptRows::Finish() {
  if (!free_.empty()) {
    // The places left are the slots the table would give the rows written in that order.
    std::vector<uint32_t> places = order_;
    std::sort(places.begin(), places.end());
    std::vector<uint32_t> moved_to(places_, 0);
    uint32_t next = 0;
    for (uint32_t place : places) {
      if (place != next) {
        std::memcpy(Storage(next), Storage(place), record_size_);
        std::memcpy(KeyAt(next), KeyAt(place), key_size_);
      }
      moved_to[place] = next++;
    }
    for (uint32_t& place : order_) place = moved_to[place];
    places_ = next;
    free_.clear();
  }
  SortByKey(order_);
}

int32_t KeptRows::LowerBound(std::span<const uint8_t> key) const {
  const auto at = std::partition_point(order_.begin(), order_.end(), [&](uint32_t place) {
    if (bytewise_) return std::memcmp(KeyAt(place), key.data(), key_size_) < 0;
    return table_.CompareBookmarks({KeyAt(place), key_size_}, key) < 0;
  });
  return static_cast<int32_t>(at - order_.begin());
}

void KeptRows::WriteTo(SqlCursor& table, ResultTableBatch& batch) {
  std::vector<uint32_t> places = order_;
  std::sort(places.begin(), places.end());
  CursorFlags flags = table.Flags();
  const bool kept_ids = flags.KeepRecordIDs;
  flags.KeepRecordIDs = true;
  table.SetFlags(flags);
  std::vector<uint8_t> row(record_size_);
  try {
    for (uint32_t place : places) {
      std::memcpy(row.data(), Storage(place), record_size_);
      table.AppendRecord(row, {.resync = false});
      batch.Appended();
    }
  } catch (...) {
    flags.KeepRecordIDs = kept_ids;
    table.SetFlags(flags);
    throw;
  }
  flags.KeepRecordIDs = kept_ids;
  table.SetFlags(flags);
  const int32_t last_id = last_id_;
  Clear();
  rows_.clear();
  keys_.clear();
  last_id_ = last_id;
}

}  // namespace cairn

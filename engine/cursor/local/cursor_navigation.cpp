// The local cursor: choosing the index and moving among the records that qualify (the position
// core that opening, searches and ranges need).
//
// A record qualifies when it exists, lies inside the range and passes every active filter. The
// filter bitmaps may be older than the data, so every move re-tests the record it reaches and
// settles on one that qualifies.
//
// When few records pass the filters, the cursor keeps their keys in index order (the filtered-key
// list, cursor_filters.cpp): moves, the ends and record numbers then go from entry to entry of the
// list and seek each key exactly, instead of stepping the index over every entry the filters hide.
// The position in the list is that of the tree's current key, found by binary search, so every
// other way of moving (searches, bookmarks, writes) keeps it without further bookkeeping.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/local_cursor.h"

namespace cairn {

// ---------------------------------------------------------------------------------------------
// The index

LocalCursor::CurrentIndex LocalCursor::LoadIndexDefinition(uint8_t number) const {
  CurrentIndex index;
  index.number = number;
  if (number == kPhysicalOrder) return index;
  LocalTable& table = *table_;
  if (number != kFullTextIndex && number > table.IndexFile().GetIndexCount()) RaiseError(CAIRN_INVALIDINDEXNAME);
  const IndexDescriptor& descriptor = table.IndexFile().GetIndexDescriptor(number);
  index.name = descriptor.Name();
  index.key = std::make_unique<IndexKey>(IndexKeyForTable(number, descriptor, table.DataFile(), *order_));
  index.tree = std::make_unique<IndexTree>(table.IndexFile(), table.DataFile());
  index.tree->SetIndex(*index.key);
  return index;
}

void LocalCursor::ViewChanged() {
  view_.UpdateFilteredFlag();
  if (index_.tree) index_.tree->SetVisibleRecords(view_.FiltersActive() ? &view_.VisibleRecords() : nullptr);
}

void LocalCursor::SetCurrentIndex(uint8_t number) {
  if (number == index_.number) return;
  index_ = LoadIndexDefinition(number);
  ViewChanged();
}

void LocalCursor::SetIndexName(std::string_view name) {
  CheckPositioned();
  const std::string wanted = UpperCaseName(TrimName(name));
  if (!PhysicalOrder() && UpperCaseName(TrimName(index_.name)) == wanted) return;
  const TIndexFile& index_file = table_->IndexFile();
  for (int32_t n = 0; n <= index_file.GetIndexCount(); ++n) {
    if (UpperCaseName(TrimName(index_file.GetIndexDescriptor(n).Name())) == wanted) {
      SetIndexByNumber(static_cast<uint8_t>(n));
      return;
    }
  }
  RaiseError(CAIRN_INVALIDINDEXNAME, {}, name);
}

void LocalCursor::SetIndexByNumber(uint8_t number) {
  if (number == index_.number) return;
  Reading([&] {
    const bool bof = Bof();
    const bool eof = Eof();
    SetCurrentIndex(number);
    // The range goes with the old index; the position is found again in the new order.
    SetBounds(bof, eof);
    RecalcRange();
    Resync();
  });
}

int32_t LocalCursor::GetKeySize() const {
  if (PhysicalOrder()) return 4;
  return index_.key ? index_.key->KeyLength() : 0;
}

void LocalCursor::CheckPositioned() const {
  if (!active_ || (!PhysicalOrder() && !index_.key)) RaiseError(CAIRN_NOCURRREC);
}

bool LocalCursor::RangeActive() const { return index_.tree && Tree().RangeActive(); }

// ---------------------------------------------------------------------------------------------
// Counts and positions

bool LocalCursor::Bof() const { return index_.tree ? Tree().Bof() : physical_bof_; }
bool LocalCursor::Eof() const { return index_.tree ? Tree().Eof() : physical_eof_; }

int32_t LocalCursor::GetRecordCount() {
  if (!active_ || options_.repair_mode) return 0;
  if (view_.FiltersActive()) return view_.FilteredCount();
  return index_.tree ? Tree().GetRecordCount() : 0;
}

int32_t LocalCursor::GetRecordNumber() {
  if (GetRecordCount() == 0 || PhysicalOrder()) return 0;
  return Tree().GetRecordNumber();
}

int32_t LocalCursor::GetPhysicalRecordNumber() {
  if (GetRecordCount() == 0) return 0;
  if (PhysicalOrder()) return physical_record_;
  return Tree().HasPosition() ? Tree().GetCurrentRecord() : 0;
}

void LocalCursor::SetBounds(bool bof, bool eof) {
  if (index_.tree) {
    Tree().SetBof(bof);
    Tree().SetEof(eof);
  } else {
    physical_bof_ = bof;
    physical_eof_ = eof;
  }
}

void LocalCursor::SetEmptyPosition() {
  physical_record_ = 0;
  physical_bof_ = physical_eof_ = true;
  if (index_.tree) Tree().ClearPosition();
}

// ---------------------------------------------------------------------------------------------
// Moving

bool LocalCursor::KeyListServes() const {
  return view_.FiltersActive() && !PhysicalOrder() && index_.key && filtered_key_index_ >= 0 &&
         filtered_key_index_ == index_.number && !filtered_keys_.empty();
}

size_t LocalCursor::ListedPosition(bool& exact) const {
  const IndexKey& key = *index_.key;
  const uint8_t* current = Tree().GetCurrentKey();
  const auto at = std::lower_bound(
      filtered_keys_.begin(), filtered_keys_.end(), current,
      [&](const FilteredKey& entry, const uint8_t* wanted) { return key.CompareKeys(entry.key.data(), wanted) < 0; });
  exact = at != filtered_keys_.end() && key.CompareKeys(at->key.data(), current) == 0;
  return static_cast<size_t>(at - filtered_keys_.begin());
}

bool LocalCursor::SeekListedKey(size_t position) {
  if (!Tree().SeekKey(filtered_keys_[position].key.data(), false)) {
    SetEmptyPosition();
    return false;
  }
  SetBounds(false, false);
  return true;
}

void LocalCursor::SeekListedRecordNumber(int32_t n) {
  // The list is in index order, so the entries' numbers in the whole index ascend: the first
  // entry whose number is not below n, found by seeking the probed keys.
  size_t low = 0;
  size_t high = filtered_keys_.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (!SeekListedKey(middle)) return;
    const int32_t number = Tree().GetRecordNumber();
    if (number == n) return;
    if (number < n) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  const bool past_end = low == filtered_keys_.size();
  if (!SeekListedKey(past_end ? low - 1 : low)) return;
  if (past_end) SetBounds(false, true);
  if (n < 1) SetBounds(true, false);
}

void LocalCursor::RemoveFromFilterKeyList(int32_t n) {
  std::erase_if(filtered_keys_, [&](const FilteredKey& entry) { return entry.record == n; });
}

void LocalCursor::GoToEnd(bool last) {
  if (GetRecordCount() == 0) {
    SetEmptyPosition();
    return;
  }
  if (KeyListServes()) {
    SeekListedKey(last ? filtered_keys_.size() - 1 : 0);
    return;
  }
  if (PhysicalOrder()) {
    const TRecordsBitmap& visible = view_.VisibleRecords();
    int32_t n = last ? visible.GetSize() + 1 : 0;
    if (!(last ? visible.PriorSetBit(n) : visible.NextSetBit(n))) {
      SetEmptyPosition();
      return;
    }
    physical_record_ = n;
    physical_bof_ = physical_eof_ = false;
    return;
  }
  if (last) {
    Tree().SeekRangeLast();
  } else {
    Tree().SeekRangeFirst();
  }
}

void LocalCursor::MoveBy(int32_t n) {
  if (n == 0) return;
  if (GetRecordCount() == 0) {
    SetEmptyPosition();
    return;
  }
  const bool forward = n > 0;
  const int32_t steps = forward ? n : -n;
  if (PhysicalOrder()) {
    int32_t position = physical_record_;
    const bool moved = forward ? view_.VisibleRecords().NextSetBit(position, steps)
                               : view_.VisibleRecords().PriorSetBit(position, steps);
    if (moved) {
      physical_record_ = position;
    } else {
      physical_eof_ = forward;
      physical_bof_ = !forward;
    }
    return;
  }
  IndexTree& tree = Tree();
  if (!tree.HasPosition()) {
    SetEmptyPosition();
    return;
  }
  if (KeyListServes()) {
    bool exact = false;
    const auto at = static_cast<int64_t>(ListedPosition(exact));
    const auto last = static_cast<int64_t>(filtered_keys_.size()) - 1;
    // From a key the list does not hold, the first step forward reaches the entry above it.
    const int64_t wanted = forward ? at + steps - (exact ? 0 : 1) : at - steps;
    const int64_t target = std::clamp<int64_t>(wanted, 0, last);
    if (!SeekListedKey(static_cast<size_t>(target))) return;
    // Clamped: nothing more that way.
    if (target != wanted) SetBounds(!forward, forward);
    return;
  }
  for (int32_t i = 0; i < steps; ++i) {
    const bool moved = forward ? tree.StepNextVisibleInRange() : tree.StepPriorVisibleInRange();
    if (moved) continue;
    // Nothing more that way: stay on the last entry that qualifies and flag the end; when the entry
    // stood on no longer qualifies, the nearest one the other way.
    if (!tree.CurrentEntryQualifies()) {
      const bool back = forward ? tree.StepPriorVisibleInRange() : tree.StepNextVisibleInRange();
      if (!back) {
        SetEmptyPosition();
        return;
      }
    }
    tree.SetEof(forward);
    tree.SetBof(!forward);
    return;
  }
  tree.SetBof(false);
  tree.SetEof(false);
}

void LocalCursor::ReadCurrentRecord(Direction direction) {
  const int32_t n = GetPhysicalRecordNumber();
  if (n == 0) {
    std::fill(current_record_.begin(), current_record_.end(), 0);
    return;
  }
  ReadAhead ahead;
  // The count is worked out only when the record is not cached: a hit reads nothing ahead.
  if (direction != Direction::kNone && table_->DataFile().FindCachedBuffer(n) == nullptr) {
    const bool forward = direction == Direction::kForward;
    ahead = {GetRecordReadAheadCount(table_->DataFile().GetReadAheadLimit(), forward),
             forward ? ReadDirection::kForward : ReadDirection::kBackward};
  }
  const std::span<const uint8_t> record = ReadRecordAhead(n, ahead);
  std::copy(record.begin(), record.end(), current_record_.begin());
  // The link of a live record read carries its own number (BLOBs opened in a copy find it there).
  bytes::PutI32(current_record_, record_layout::kLink, n);
}

void LocalCursor::SettleOnVisible(Direction direction) {
  const bool forward = direction != Direction::kBackward;
  const auto qualifies = [&] {
    const int32_t n = GetPhysicalRecordNumber();
    return n != 0 && view_.IsRecordVisible(n, current_record_);
  };
  const auto move = [&](bool ahead) {
    view_.CountFilteredRecords();
    RemoveFromFilterKeyList(GetPhysicalRecordNumber());
    MoveBy(ahead ? 1 : -1);
    ReadCurrentRecord(ahead ? Direction::kForward : Direction::kBackward);
  };
  const auto at_end = [&](bool ahead) { return ahead ? Eof() : Bof(); };
  if (GetRecordCount() == 0 && !view_.FiltersActive()) {
    SetEmptyPosition();
    return;
  }
  while (!at_end(forward)) {
    if (qualifies()) return;
    const int32_t before = GetPhysicalRecordNumber();
    move(forward);
    if (GetPhysicalRecordNumber() == before && !at_end(forward)) break;
  }
  // At the end: the other way, the first record that qualifies stands at that end.
  while (!at_end(!forward)) {
    if (qualifies()) {
      SetBounds(!forward, forward);
      return;
    }
    const int32_t before = GetPhysicalRecordNumber();
    move(!forward);
    if (GetPhysicalRecordNumber() == before && !at_end(!forward)) break;
  }
  if (qualifies()) {
    SetBounds(!forward, forward);
    return;
  }
  SetEmptyPosition();
  std::fill(current_record_.begin(), current_record_.end(), 0);
}

void LocalCursor::Resync() {
  if (PhysicalOrder()) {
    const TRecordsBitmap& visible = view_.VisibleRecords();
    int32_t n = std::max(physical_record_, 1) - 1;
    if (visible.NextSetBit(n) || (n = physical_record_, visible.PriorSetBit(n))) {
      physical_record_ = n;
    } else {
      SetEmptyPosition();
    }
  } else if (GetRecordCount() > 0) {
    std::vector<uint8_t> key(index_.key->KeyLength());
    index_.key->BuildKey(current_record_, key.data());
    Tree().SeekKey(key.data(), true, true);
  } else {
    SetEmptyPosition();
  }
  ReadCurrentRecord();
  SettleOnVisible(Direction::kForward);
}

void LocalCursor::RecalcRange() {
  if (!PhysicalOrder()) Tree().CalcRangePositions();
  ViewChanged();
  if (view_.FiltersActive()) {
    view_.RunAllFilters();
    view_.CountFilteredRecords();
  }
  BuildFilterKeyList();
}

void LocalCursor::MoveToEnd(bool last) {
  // On the first (last) record that qualifies, then one step beyond it, which finds nothing and
  // flags BOF (EOF).
  const Direction toward = last ? Direction::kBackward : Direction::kForward;
  const Direction back = last ? Direction::kForward : Direction::kBackward;
  GoToEnd(last);
  ReadCurrentRecord();
  SettleOnVisible(toward);
  MoveBy(last ? 1 : -1);
  ReadCurrentRecord();
  SettleOnVisible(back);
}

void LocalCursor::First() {
  CheckPositioned();
  Reading([&] { MoveToEnd(false); });
}

void LocalCursor::Last() {
  CheckPositioned();
  Reading([&] { MoveToEnd(true); });
}

std::vector<uint8_t> LocalCursor::CurrentBookmark() const {
  std::vector<uint8_t> bookmark(static_cast<size_t>(GetKeySize()), 0);
  WriteBookmark(bookmark);
  return bookmark;
}

void LocalCursor::WriteBookmark(std::span<uint8_t> destination) const {
  const size_t size = std::min(destination.size(), static_cast<size_t>(GetKeySize()));
  std::fill_n(destination.begin(), size, 0);
  if (PhysicalOrder()) {
    std::memcpy(destination.data(), &physical_record_, std::min(size, sizeof(physical_record_)));
  } else if (Tree().HasPosition()) {
    std::memcpy(destination.data(), Tree().GetCurrentKey(), size);
  }
}

void LocalCursor::SeekBookmark(std::span<const uint8_t> bookmark) {
  if (PhysicalOrder()) {
    int32_t n = 0;
    std::memcpy(&n, bookmark.data(), sizeof(n));
    const int32_t slots = RecordSlots();
    if (n != 0) {
      n = std::clamp(n, 1, std::max(slots, 1));
      int32_t at = n - 1;
      if (view_.VisibleRecords().NextSetBit(at) || (at = n + 1, view_.VisibleRecords().PriorSetBit(at))) {
        physical_record_ = at;
        physical_bof_ = physical_eof_ = false;
      } else {
        SetEmptyPosition();
      }
    }
  } else {
    Tree().SeekKey(bookmark.data(), true);
  }
  ReadCurrentRecord();
  SettleOnVisible(Direction::kForward);
}

// ---------------------------------------------------------------------------------------------
// The table's indexes

int32_t LocalCursor::GetIndexCount() const { return table_->IndexFile().GetIndexCount(); }

IndexDescriptor LocalCursor::GetIndexDescriptor(int32_t n) const { return table_->IndexFile().GetIndexDescriptor(n); }

bool LocalCursor::IndexExists(std::string_view name) const { return table_->IndexFile().IndexExists(name); }

bool LocalCursor::IsDefaultPrimaryIndex() const { return table_->IndexFile().IsDefaultPrimaryIndex(); }

void LocalCursor::IndexesChanged(uint8_t current) {
  for (auto& tree : write_trees_) tree.reset();
  const TIndexFile& index_file = table_->IndexFile();
  if (current != kPhysicalOrder && current != kFullTextIndex && current > index_file.GetIndexCount()) current = 0;
  index_ = LoadIndexDefinition(current);
  ViewChanged();
}

LocalCursor::CurrentIndex LocalCursor::EnterPhysicalOrder() {
  CurrentIndex saved = std::exchange(index_, LoadIndexDefinition(kPhysicalOrder));
  ViewChanged();
  RecalcRange();
  return saved;
}

void LocalCursor::LeaveOrder(CurrentIndex saved) {
  index_ = std::move(saved);
  ViewChanged();
  RecalcRange();
}

bool LocalCursor::Filtered() const {
  return std::any_of(view_.Filters().begin(), view_.Filters().end(), [](const auto& filter) { return filter->active; });
}

}  // namespace cairn

// The local cursor: choosing the order and moving among the records that qualify (the position
// core that opening, searches and ranges need).
//
// A record qualifies when it exists, lies inside the range and passes every active filter. The
// filter bitmaps may be older than the data, so every move re-tests the record it reaches and
// settles on one that qualifies. Where the cursor stands is its record order's to keep
// (record_order.h).
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/local_cursor.h"

namespace cairn {

// ---------------------------------------------------------------------------------------------
// The order

std::unique_ptr<RecordOrder> LocalCursor::MakeOrder(uint8_t number) const {
  if (number == kPhysicalOrder) return std::make_unique<PhysicalOrder>(view_);
  LocalTable& table = *table_;
  if (number != kFullTextIndex && number > table.IndexFile().GetIndexCount()) RaiseError(CAIRN_INVALIDINDEXNAME);
  return std::make_unique<IndexOrder>(table, number, *order_, view_);
}

void LocalCursor::ViewChanged() {
  view_.UpdateFilteredFlag();
  if (record_order_) record_order_->ViewChanged();
}

void LocalCursor::SetCurrentIndex(uint8_t number) {
  if (number == IndexNumber()) return;
  record_order_ = MakeOrder(number);
  ViewChanged();
}

void LocalCursor::SetIndexName(std::string_view name) {
  CheckPositioned();
  const std::string wanted = UpperCaseName(TrimName(name));
  if (record_order_->Index() != nullptr && UpperCaseName(TrimName(IndexName())) == wanted) return;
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
  if (number == IndexNumber()) return;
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

uint8_t LocalCursor::IndexNumber() const { return record_order_ ? record_order_->IndexNumber() : kNoOrder; }

const std::string& LocalCursor::IndexName() const {
  static const std::string none;
  return record_order_ ? record_order_->IndexName() : none;
}

const std::vector<FilteredKey>& LocalCursor::FilteredKeys() const {
  static const std::vector<FilteredKey> none;
  const std::vector<FilteredKey>* keys = record_order_ ? record_order_->FilteredKeys() : nullptr;
  return keys != nullptr ? *keys : none;
}

int32_t LocalCursor::FilteredKeyIndex() const {
  return record_order_ && record_order_->FilteredKeys() != nullptr ? IndexNumber() : -1;
}

const IndexKey* LocalCursor::CurrentIndexKey() const {
  const IndexOrder* index = record_order_ ? record_order_->Index() : nullptr;
  return index != nullptr ? &index->Key() : nullptr;
}

int32_t LocalCursor::GetKeySize() const { return record_order_ ? record_order_->BookmarkSize() : 0; }

void LocalCursor::CheckPositioned() const {
  if (!active_ || !record_order_) RaiseError(CAIRN_NOCURRREC);
}

bool LocalCursor::RangeActive() const { return record_order_ && record_order_->RangeActive(); }

// ---------------------------------------------------------------------------------------------
// Counts and positions

bool LocalCursor::Bof() const { return !record_order_ || record_order_->Bof(); }
bool LocalCursor::Eof() const { return !record_order_ || record_order_->Eof(); }

int32_t LocalCursor::GetRecordCount() {
  if (!active_ || options_.repair_mode || !record_order_) return 0;
  if (view_.FiltersActive()) return view_.FilteredCount();
  return record_order_->RecordCount();
}

int32_t LocalCursor::GetRecordNumber() {
  if (GetRecordCount() == 0) return 0;
  return record_order_->RecordNumber();
}

int32_t LocalCursor::GetPhysicalRecordNumber() {
  if (GetRecordCount() == 0) return 0;
  return record_order_->Record();
}

void LocalCursor::SetBounds(bool bof, bool eof) {
  if (record_order_) record_order_->SetBounds(bof, eof);
}

void LocalCursor::SetEmptyPosition() {
  if (record_order_) record_order_->ClearPosition();
}

// ---------------------------------------------------------------------------------------------
// Moving

void LocalCursor::GoToEnd(bool last) {
  if (GetRecordCount() == 0) {
    SetEmptyPosition();
    return;
  }
  record_order_->GoToEnd(last);
}

void LocalCursor::MoveBy(int32_t n) {
  if (n == 0) return;
  if (GetRecordCount() == 0) {
    SetEmptyPosition();
    return;
  }
  record_order_->MoveBy(n);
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
    record_order_->RecordLeft(GetPhysicalRecordNumber());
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
  if (GetRecordCount() > 0) {
    record_order_->Refind(current_record_);
  } else {
    SetEmptyPosition();
  }
  ReadCurrentRecord();
  SettleOnVisible(Direction::kForward);
}

void LocalCursor::RecalcRange() {
  record_order_->CalcRange();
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
  return record_order_ ? record_order_->Bookmark() : std::vector<uint8_t>{};
}

void LocalCursor::WriteBookmark(std::span<uint8_t> destination) const {
  if (record_order_) record_order_->WriteBookmark(destination);
}

void LocalCursor::SeekBookmark(std::span<const uint8_t> bookmark) {
  record_order_->SeekBookmark(bookmark);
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
  record_order_ = MakeOrder(current);
  ViewChanged();
}

std::unique_ptr<RecordOrder> LocalCursor::EnterPhysicalOrder() {
  std::unique_ptr<RecordOrder> saved = std::exchange(record_order_, MakeOrder(kPhysicalOrder));
  ViewChanged();
  RecalcRange();
  return saved;
}

void LocalCursor::LeaveOrder(std::unique_ptr<RecordOrder> saved) {
  record_order_ = std::move(saved);
  ViewChanged();
  RecalcRange();
}

bool LocalCursor::Filtered() const {
  return std::any_of(view_.Filters().begin(), view_.Filters().end(), [](const auto& filter) { return filter->active; });
}

}  // namespace cairn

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
  if (number == kPhysicalOrder) return std::make_unique<PhysicalOrder>(open_->view);
  LocalTable& table = *open_->table;
  if (number != kFullTextIndex && number > table.IndexCount()) RaiseError(CAIRN_INVALIDINDEXNAME);
  return std::make_unique<IndexOrder>(table, number, *open_->collation, open_->view);
}

void LocalCursor::ViewChanged() {
  open_->view.UpdateFilteredFlag();
  if (open_->order) open_->order->ViewChanged();
}

void LocalCursor::SetCurrentIndex(uint8_t number) {
  if (number == IndexNumber()) return;
  ReplaceOrder(MakeOrder(number));
  ViewChanged();
}

void LocalCursor::SetIndexName(std::string_view name) {
  CheckPositioned();
  const std::string wanted = UpperCaseName(TrimName(name));
  if (open_->order->Index() != nullptr && UpperCaseName(TrimName(IndexName())) == wanted) return;
  const LocalTable& table = *open_->table;
  for (int32_t n = 0; n <= table.IndexCount(); ++n) {
    if (UpperCaseName(TrimName(table.IndexDescriptorAt(n).Name())) == wanted) {
      SetIndexByNumber(static_cast<uint8_t>(n));
      return;
    }
  }
  RaiseError(CAIRN_INVALIDINDEXNAME, {}, name);
}

void LocalCursor::SetIndexByNumber(uint8_t number) {
  if (number == IndexNumber()) return;
  Reading(
      [&] {
        const bool bof = Bof();
        const bool eof = Eof();
        SetCurrentIndex(number);
        // The range goes with the old index; the position is found again in the new order.
        SetBounds({.bof = bof, .eof = eof});
        RecalcRange();
        Resync();
      },
      ReadBracket::Entry::kOperation);
}

uint8_t LocalCursor::IndexNumber() const { return Order() != nullptr ? Order()->IndexNumber() : kNoOrder; }

const std::string& LocalCursor::IndexName() const {
  static const std::string none;
  return Order() != nullptr ? Order()->IndexName() : none;
}

const std::vector<FilteredKey>& LocalCursor::FilteredKeys() const {
  static const std::vector<FilteredKey> none;
  const std::vector<FilteredKey>* keys = Order() != nullptr ? Order()->FilteredKeys() : nullptr;
  return keys != nullptr ? *keys : none;
}

int32_t LocalCursor::FilteredKeyIndex() const {
  return Order() != nullptr && Order()->FilteredKeys() != nullptr ? IndexNumber() : -1;
}

const IndexKey* LocalCursor::CurrentIndexKey() const {
  const IndexOrder* index = Order() != nullptr ? Order()->Index() : nullptr;
  return index != nullptr ? &index->Key() : nullptr;
}

int32_t LocalCursor::GetKeySize() const { return Order() != nullptr ? Order()->BookmarkSize() : 0; }

void LocalCursor::CheckPositioned() const {
  if (Order() == nullptr) RaiseError(CAIRN_NOCURRREC);
}

bool LocalCursor::RangeActive() const { return Order() != nullptr && Order()->RangeActive(); }

// ---------------------------------------------------------------------------------------------
// Counts and positions

bool LocalCursor::Bof() const { return Order() == nullptr || Order()->Bof(); }
bool LocalCursor::Eof() const { return Order() == nullptr || Order()->Eof(); }

int32_t LocalCursor::GetRecordCount() {
  if (!Active() || options_.repair_mode || !open_->order) return 0;
  if (open_->view.FiltersActive()) return open_->view.FilteredCount();
  return open_->order->RecordCount();
}

int32_t LocalCursor::GetRecordNumber() {
  if (GetRecordCount() == 0) return 0;
  return open_->order->RecordNumber();
}

int32_t LocalCursor::GetPhysicalRecordNumber() {
  if (GetRecordCount() == 0) return 0;
  return open_->order->Record();
}

void LocalCursor::SetBounds(const Bounds& bounds) {
  if (open_->order) open_->order->SetBounds(bounds);
}

void LocalCursor::SetEmptyPosition() {
  if (open_->order) open_->order->ClearPosition();
}

// ---------------------------------------------------------------------------------------------
// Moving

void LocalCursor::GoToEnd(bool last) {
  if (GetRecordCount() == 0) {
    SetEmptyPosition();
    return;
  }
  open_->order->GoToEnd(last);
}

void LocalCursor::MoveBy(int32_t n) {
  if (n == 0) return;
  if (GetRecordCount() == 0) {
    SetEmptyPosition();
    return;
  }
  open_->order->MoveBy(n);
}

void LocalCursor::ReadCurrentRecord(Direction direction) {
  const int32_t n = GetPhysicalRecordNumber();
  std::vector<uint8_t>& current = open_->current_image;
  open_->current_unread = false;
  if (n == 0) {
    std::fill(current.begin(), current.end(), 0);
    return;
  }
  CheckRecordNumber(n);
  TDataFile& data = open_->table->DataFile();
  // A hit reads nothing ahead and takes no lock: the record goes straight from the cache (its own
  // buffer or its page) into the current record.
  if (!data.ReadCachedRecordImage(n, current)) {
    ReadAhead ahead;
    // A miss is where the read lock is taken; the records the walk reaches next, across index
    // leaves, come along under it, so that a walk takes the lock once per batch of up to the
    // table's read-ahead limit (half the records its cache holds), not once per record or per
    // leaf, and gives it back between batches. It names as many as the cache holds: those after
    // the batch that lie in the bytes the batch's reads cover come along too, so that the next
    // batch does not read them again.
    if (direction != Direction::kNone) {
      const bool forward = direction == Direction::kForward;
      open_->order->UpcomingRecords(open_->table->LookAheadLimit() - 1, forward, open_->upcoming);
      if (!open_->upcoming.empty()) {
        ahead = ReadAhead::Following(open_->upcoming);
      } else {
        ahead = {GetRecordReadAheadCount(open_->table->ReadAheadLimit(), forward),
                 forward ? ReadDirection::kForward : ReadDirection::kBackward};
      }
    }
    LoadRecordImage(n, ahead, current);
  }
  // The link of a live record read carries its own number (BLOBs opened in a copy find it there).
  bytes::PutI32(current, record_layout::kLink, n);
}

void LocalCursor::SettleOnVisible(Direction direction) {
  const bool forward = direction != Direction::kBackward;
  const auto qualifies = [&] {
    const int32_t n = GetPhysicalRecordNumber();
    return n != 0 && open_->view.IsRecordVisible(n, open_->current_image);
  };
  const auto move = [&](bool ahead) {
    open_->view.CountFilteredRecords();
    open_->order->RecordLeft(GetPhysicalRecordNumber());
    MoveBy(ahead ? 1 : -1);
    ReadCurrentRecord(ahead ? Direction::kForward : Direction::kBackward);
  };
  const auto at_end = [&](bool ahead) { return ahead ? Eof() : Bof(); };
  if (GetRecordCount() == 0 && !open_->view.FiltersActive()) {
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
      SetBounds({.bof = !forward, .eof = forward});
      return;
    }
    const int32_t before = GetPhysicalRecordNumber();
    move(!forward);
    if (GetPhysicalRecordNumber() == before && !at_end(!forward)) break;
  }
  if (qualifies()) {
    SetBounds({.bof = !forward, .eof = forward});
    return;
  }
  SetEmptyPosition();
  std::fill(open_->current_image.begin(), open_->current_image.end(), 0);
}

void LocalCursor::Resync() {
  if (GetRecordCount() > 0 && open_->current_unread) {
    // The image is the deleted record's: the place is that of the record a read would have taken.
    open_->order->Index()->RefindKey(open_->unread_key);
  } else if (GetRecordCount() > 0) {
    open_->order->Refind(open_->current_image);
  } else {
    SetEmptyPosition();
  }
  ReadAndSettle();
}

void LocalCursor::ReadAndSettle() {
  ReadCurrentRecord();
  SettleOnVisible(Direction::kForward);
}

void LocalCursor::ResyncAfterDelete() {
  LocalTable& table = *open_->table;
  const bool others_may_change = !table.Unshared() && !database_.Session().StrictChangeDetection;
  // Without filters an index order's entries inside its range are exactly the records that
  // qualify, so settling on the entry found would not move: only the read is left for later.
  if (open_->order->Index() == nullptr || open_->view.FiltersActive() || GetRecordCount() == 0 ||
      (others_may_change && !InTransaction())) {
    Resync();
    return;
  }
  IndexOrder& order = *open_->order->Index();
  order.Refind(open_->current_image);
  if (Bof() || Eof() || GetPhysicalRecordNumber() == 0) {
    ReadAndSettle();
    return;
  }
  open_->unread_key.resize(static_cast<size_t>(order.BookmarkSize()));
  order.WriteBookmark(open_->unread_key);
  open_->current_unread = true;
  if (others_may_change && !open_->watching_transaction_end) {
    table.WatchTransactionEnd(*this);
    open_->watching_transaction_end = true;
  }
}

void LocalCursor::TransactionEnding() {
  open_->watching_transaction_end = false;
  ReadUnreadRecord();
}

std::vector<uint8_t>& LocalCursor::CurrentRecord() {
  ReadUnreadRecord();
  return open_->current_image;
}

void LocalCursor::ReadUnreadRecord() {
  if (!open_ || !open_->current_unread) return;
  Reading([&] {
    // The bracket's check may have found the place again already (Reload), reading the record.
    if (!open_->current_unread) return;
    ReadAndSettle();
  });
}

std::unique_ptr<RecordOrder> LocalCursor::ReplaceOrder(std::unique_ptr<RecordOrder> order) {
  ReadUnreadRecord();
  return std::exchange(open_->order, std::move(order));
}

void LocalCursor::RecalcRange() {
  open_->order->CalcRange();
  ViewChanged();
  if (open_->view.FiltersActive()) {
    open_->view.RunAllFilters();
    open_->view.CountFilteredRecords();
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
  Reading([&] { MoveToEnd(false); }, ReadBracket::Entry::kOperation);
}

void LocalCursor::Last() {
  CheckPositioned();
  Reading([&] { MoveToEnd(true); }, ReadBracket::Entry::kOperation);
}

std::vector<uint8_t> LocalCursor::CurrentBookmark() const {
  return Order() != nullptr ? Order()->Bookmark() : std::vector<uint8_t>{};
}

void LocalCursor::WriteBookmark(std::span<uint8_t> destination) const {
  if (Order() != nullptr) Order()->WriteBookmark(destination);
}

void LocalCursor::SeekBookmark(std::span<const uint8_t> bookmark) {
  open_->order->SeekBookmark(bookmark);
  ReadAndSettle();
}

// ---------------------------------------------------------------------------------------------
// The table's indexes

int32_t LocalCursor::GetIndexCount() const { return open_->table->IndexCount(); }

IndexDescriptor LocalCursor::GetIndexDescriptor(int32_t n) const { return open_->table->IndexDescriptorAt(n); }

bool LocalCursor::IndexExists(std::string_view name) const { return open_->table->IndexExists(name); }

bool LocalCursor::IsDefaultPrimaryIndex() const { return open_->table->IsDefaultPrimaryIndex(); }

void LocalCursor::IndexesChanged(uint8_t current) {
  open_->writer->IndexesChanged();
  const LocalTable& table = *open_->table;
  if (current != kPhysicalOrder && current != kFullTextIndex && current > table.IndexCount()) current = 0;
  ReplaceOrder(MakeOrder(current));
  ViewChanged();
}

void LocalCursor::StandInPhysicalOrder() { ReplaceOrder(MakeOrder(kPhysicalOrder)); }

std::unique_ptr<RecordOrder> LocalCursor::EnterPhysicalOrder() {
  std::unique_ptr<RecordOrder> saved = ReplaceOrder(MakeOrder(kPhysicalOrder));
  ViewChanged();
  RecalcRange();
  return saved;
}

void LocalCursor::LeaveOrder(std::unique_ptr<RecordOrder> saved) {
  ReplaceOrder(std::move(saved));
  ViewChanged();
  RecalcRange();
}

bool LocalCursor::Filtered() const {
  if (!open_) return false;
  const auto& filters = open_->view.Filters();
  return std::any_of(filters.begin(), filters.end(), [](const auto& filter) { return filter->active; });
}

}  // namespace cairn

#include "engine/core/database/data_table.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/core/values/engine_error.h"

namespace cairn {

TDataTable::TDataTable(TDataDirectory& directory, std::string_view name, std::string_view displayName, bool exclusive,
                       bool temporary, bool readOnly)
    : EngineBufferedTable(directory.Engine()),
      exclusive_(exclusive),
      read_only_(readOnly),
      temporary_(temporary),
      directory_(directory),
      table_name_(name.substr(0, 255)),
      display_name_(displayName.substr(0, 255)) {
  data_file_ = std::make_unique<TDataFile>(*this);
  index_file_ = std::make_unique<TIndexFile>(*this, *data_file_);
  blob_file_ = std::make_unique<TBlobFile>(*this, *data_file_);
}

TDataTable::~TDataTable() = default;

void TDataTable::SetNames(std::string_view name, std::string_view displayName) {
  table_name_ = std::string(name.substr(0, 255));
  display_name_ = std::string(displayName.substr(0, 255));
}

void TDataTable::RaiseLastAutoInc(int32_t value) {
  if (value > data_file_->GetLastAutoInc()) data_file_->SetLastAutoInc(value);
}

void TDataTable::RaiseLastRecordID(int32_t id) {
  if (id > data_file_->GetLastRecordID()) data_file_->SetLastRecordID(id);
}

void TDataTable::Raise(uint16_t code) const {
  directory_.Engine().Errors().RaiseError(code, {.database = GetDatabaseName(), .table = GetName()});
}

// ---------------------------------------------------------------------------------------
// Record and table locks

bool TDataTable::LockRecord(int32_t record) {
  if (table_locked_ || deferred_table_unlock_) return false;
  if (record <= 0 || record > Limits().max_records || locked_records_.contains(record)) Raise(CAIRN_RECLOCKFAILED);
  // A record whose unlock waits for the end of the transaction is still held.
  // Its entry moves back from the deferred set (a node moved, not freed and made again).
  bool changed = false;
  if (auto deferred = deferred_unlocks_.extract(record)) {
    locked_records_.insert(std::move(deferred));
  } else {
    changed = AcquireRecordLock(record, covered_ ? RecordByte::kCovered : RecordByte::kTake);
    locked_records_.insert(record);
  }
  CoverIfMany();
  return changed;
}

void TDataTable::UnlockRecord(int32_t record) {
  if (table_locked_ || deferred_table_unlock_) return;
  const bool held = locked_records_.contains(record) || deferred_unlocks_.contains(record);
  if (!held) Raise(CAIRN_UNLOCKFAILED);
  if (in_transaction_) {
    // A change of many rows unlocks each at once: the entry's node moves, nothing is allocated.
    if (auto held_here = locked_records_.extract(record)) deferred_unlocks_.insert(std::move(held_here));
    return;
  }
  if (!covered_ && !ReleaseRecordLock(record)) Raise(CAIRN_UNLOCKFAILED);
  locked_records_.erase(record);
  deferred_unlocks_.erase(record);
  UncoverIfNoneHeld();
}

void TDataTable::ReleaseLocks(HeldLocks which) {
  const bool deferredOnly = which == HeldLocks::kDeferred;
  std::unordered_set<int32_t>& records = deferredOnly ? deferred_unlocks_ : locked_records_;
  std::unordered_set<int32_t>& others = deferredOnly ? locked_records_ : deferred_unlocks_;
  std::vector<int32_t> released(records.begin(), records.end());
  if (!covered_) {
    // From the highest record down: record n's byte lies below record n - 1's, so the bytes ascend.
    // Under the cover the record bytes are not held one by one and need no order.
    std::sort(released.begin(), released.end(), std::greater<>());
    ReleaseRecordLocks(released);
  }
  // Emptied with its buckets: a transaction of many locks leaves no large table behind that every
  // later release would clear.
  records = {};
  for (const int32_t record : released) others.erase(record);
  UncoverIfNoneHeld();
  if (deferredOnly ? deferred_table_unlock_ : table_locked_) {
    ReleaseTableLock();
    table_locked_ = false;
    deferred_table_unlock_ = false;
  }
}

void TDataTable::ReleaseRecordLocks(std::span<const int32_t> records) {
  for (const int32_t record : records) ReleaseRecordLock(record);
}

void TDataTable::CoverIfMany() {
  if (covered_ || !in_transaction_) return;
  const size_t held = locked_records_.size() + deferred_unlocks_.size();
  if (held < next_cover_at_) return;
  std::vector<int32_t> records;
  records.reserve(held);
  records.insert(records.end(), locked_records_.begin(), locked_records_.end());
  records.insert(records.end(), deferred_unlocks_.begin(), deferred_unlocks_.end());
  std::sort(records.begin(), records.end());
  if (CoverRecordLocks(records)) {
    covered_ = true;
  } else {
    next_cover_at_ = held + kRecordLockEscalation;
  }
}

void TDataTable::UncoverIfNoneHeld() {
  if (!locked_records_.empty() || !deferred_unlocks_.empty()) return;
  next_cover_at_ = kRecordLockEscalation;
  if (!covered_) return;
  covered_ = false;
  UncoverRecordLocks();
}

bool TDataTable::LockTable() {
  if (table_locked_ || !locked_records_.empty() || !deferred_unlocks_.empty()) Raise(CAIRN_LOCKED);
  // A table lock whose unlock waits for the end of the transaction is still held.
  const bool changed = deferred_table_unlock_ ? false : AcquireTableLock();
  table_locked_ = true;
  deferred_table_unlock_ = false;
  return changed;
}

void TDataTable::UnlockTable() {
  if (!table_locked_ && !deferred_table_unlock_) Raise(CAIRN_UNLOCKFAILED);
  if (in_transaction_) {
    deferred_table_unlock_ = true;
    table_locked_ = false;
    return;
  }
  if (!ReleaseTableLock()) Raise(CAIRN_UNLOCKFAILED);
  table_locked_ = false;
  deferred_table_unlock_ = false;
}

}  // namespace cairn

// The walk over a data file's record slots.
#include "engine/core/formats/table_scan.h"

#include "engine/core/values/engine_error_codes.h"

namespace cairn {

TableScan::TableScan(TDataFile& data, Slots slots) : data_(data), slots_(slots) {}

bool TableScan::Deleted() const { return !image_.empty() && image_[record_layout::kStatus] == record_layout::kDeleted; }

bool TableScan::Next() {
  for (;;) {
    ++number_;
    if (!ReadSlot()) return false;
    if (slots_ == Slots::kAll || !Deleted()) return true;
  }
}

bool TableScan::ReadSlot() {
  image_.clear();
  if (number_ > data_.GetBufferCount()) {
    // Stays past the end: a later Next answers false again.
    number_ = data_.GetBufferCount() + 1;
    return false;
  }
  ReadAhead ahead;
  if (data_.FindCachedBuffer(number_) == nullptr) ahead = {data_.GetReadAheadLimit(), ReadDirection::kForward};
  Pinned<TRecord> record = data_.GetRecord(number_, ahead);
  if (!record) {
    // The headers were read again and the read lock is held now: the count and the second read
    // are the table as it stands.
    if (number_ > data_.GetBufferCount()) return false;
    record = data_.GetRecord(number_);
  }
  if (!record) data_.Table().RaiseError(CAIRN_READERR);
  image_.assign(record->Data(), record->Data() + record->Size());
  return true;
}

}  // namespace cairn

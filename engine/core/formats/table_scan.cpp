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
  Pinned<TRecord> record;
  if (!read_ahead_ || data_.FindCachedBuffer(number_) != nullptr) {
    record = data_.GetRecord(number_);
  } else {
    try {
      record = data_.GetRecord(number_, {data_.GetReadAheadLimit(), ReadDirection::kForward});
    } catch (...) {
      // A read that brings the next slots along fails for any of them (a damaged or short file):
      // the slot alone says whether it is the one, and the rest of the walk goes slot by slot.
      read_ahead_ = false;
      record = data_.GetRecord(number_);
    }
  }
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

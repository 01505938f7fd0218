// A walk over the record slots of a data file in physical order, from slot 1 to the last.
//
// Each step reads one slot (bringing the slots after it along in one read when it is not cached;
// once such a read fails, slot by slot) and keeps a copy of its image, so the caller may read or
// write other records of the file while it works on the one the scan stands on. The end is the slot
// count as it stands at each step: a table another process emptied or shortened ends the walk early
// instead of reading past its end. The scan takes no lock and opens no read bracket: the caller
// holds what its access needs (an exclusive table needs none; a shared one reads inside the
// cursor's read bracket).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/formats/data_file.h"

namespace cairn {

class TableScan {
 public:
  // Which slots a scan stands on: the records (deleted slots passed over) or every slot.
  enum class Slots : uint8_t { kRecords, kAll };

  explicit TableScan(TDataFile& data, Slots slots = Slots::kRecords);
  TableScan(const TableScan&) = delete;
  TableScan& operator=(const TableScan&) = delete;

  // Moves to the next slot the scan visits; false past the last. A read that finds the table
  // changed by another process (its headers read again) is tried once more; a second such answer
  // raises the read error. What reading the slot itself raises passes on with the scan standing on
  // that slot (a failure of the slots read along with it is not the slot's), so a caller that goes
  // on past a damaged slot calls Next again.
  bool Next();
  // The slot stood on (from 1; 0 before the first step).
  int32_t Number() const { return number_; }
  // Its image as read (the file's record size); the scan's own copy, valid until the next step.
  std::span<const uint8_t> Record() const { return image_; }
  bool Deleted() const;

 private:
  // Reads slot number_ into the image; false when the slot no longer exists.
  bool ReadSlot();

  TDataFile& data_;
  Slots slots_;
  int32_t number_ = 0;
  std::vector<uint8_t> image_;
  bool read_ahead_ = true;
};

}  // namespace cairn

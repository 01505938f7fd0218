// Datasets: the window of record buffers, navigation, bookmarks and searches.
#include <algorithm>

#include "platform/dataset/dataset.h"
#include "platform/locale/cp1252.h"

namespace platform {
namespace {

// Keeps a window of record buffers over a source that is read through one cursor, and builds
// navigation, bookmarks and searches on it. Rows 0 to record_count_ - 1 hold records and the
// buffer after them is a spare, into which each fetch reads before MoveBuffer rotates it into
// place. active_record_ is the user's row, while current_record_ is the row the source cursor
// stands on; SetCurrentRecord brings the cursor to a row before a fetch depends on it. Searches
// move only the cursor and the spare, and Resync then rebuilds the window around a match.
bool IsTextType(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob:
      return true;
    default:
      return false;
  }
}

// Whether a field (not null) holds a value (not null), compared in the field's kind.
bool SameValue(const TField& field, const Variant& value) {
  switch (field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
      // Compared as doubles, so that an integer field holding 3 does not match 3.5, as it could if
      // the value were first cut to an integer.
      if (value.Type() == VarType::kDouble || value.Type() == VarType::kCurrency) {
        return static_cast<double>(field.AsLargeInt()) == value.AsDouble();
      }
      return field.AsLargeInt() == value.AsInt64();
    case ftFloat:
    case ftCurrency:
      return field.AsFloat() == value.AsDouble();
    case ftBCD:
      return field.AsCurrency() == value.AsCurrency();
    case ftBoolean:
      return field.AsBoolean() == value.AsBoolean();
    case ftDate:
    case ftTime:
    case ftDateTime:
      return field.AsDateTime() == value.AsDateTime();
    default:
      return field.AsString() == value.AsString();
  }
}

}  // namespace

TRecordBuffer TDataSet::TempBuffer() const {
  // There is one more buffer than the window has rows, so this index stays valid even when the
  // window is full.
  return buffers_.empty() ? nullptr : buffers_[static_cast<size_t>(record_count_)];
}

TRecordBuffer TDataSet::WindowBuffer(int index) const {
  return index >= 0 && index < static_cast<int>(buffers_.size()) ? buffers_[static_cast<size_t>(index)] : nullptr;
}

void TDataSet::SetBufListSize(int size) {
  size = std::max(size, 0);
  while (static_cast<int>(buffers_.size()) > size) {
    TRecordBuffer buffer = buffers_.back();
    buffers_.pop_back();
    FreeRecordBuffer(buffer);
  }
  while (static_cast<int>(buffers_.size()) < size) buffers_.push_back(AllocRecordBuffer());
  // One buffer is kept back as the spare: a size of 4 leaves room for 3 records. Rows beyond that
  // are dropped, and the active row is pulled back to the last one left, or to 0 when there is
  // none.
  int most = std::max(size - 1, 0);
  if (record_count_ > most) record_count_ = most;
  if (active_record_ >= std::max(record_count_, 1)) active_record_ = std::max(record_count_ - 1, 0);
  CursorPosChanged();
}

void TDataSet::ClearBuffers() {
  record_count_ = 0;
  active_record_ = 0;
  // No row has index -1, so the next SetCurrentRecord positions the source cursor anew.
  current_record_ = -1;
  bof_ = true;
  eof_ = true;
}

void TDataSet::ActivateBuffers() {
  // Expects the record just fetched to be in buffers_[0] already, with the source cursor on it.
  record_count_ = 1;
  active_record_ = 0;
  current_record_ = 0;
  bof_ = false;
  eof_ = false;
}

void TDataSet::MoveBuffer(int from, int to) {
  // The buffers between the two places shift by one toward `from`.
  const auto at = [&](int index) { return buffers_.begin() + index; };
  if (from + 1 == to || to + 1 == from) {
    // A one-record window steps by swapping its record and the spare.
    std::iter_swap(at(from), at(to));
  } else if (from < to) {
    // With buffers A B C S, moving 0 to 3 gives B C S A, and moving 3 to 0 gives S A B C. Only the
    // pointers move, never the record contents.
    std::rotate(at(from), at(from + 1), at(to + 1));
  } else if (to < from) {
    std::rotate(at(to), at(from), at(from + 1));
  }
}

void TDataSet::SetCurrentRecord(int index) {
  // Saves a call to the source when the cursor is already there. This holds only while the index
  // and the buffers agree, so code that reorders rows or moves the cursor itself must update or
  // reset current_record_.
  if (current_record_ == index) return;
  TRecordBuffer buffer = buffers_[static_cast<size_t>(index)];
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(buffer);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  current_record_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (record_count_ > 0) SetCurrentRecord(active_record_);
}

bool TDataSet::GetNextRecord() {
  // gmNext reads on from the source cursor, so the cursor must first stand on the last row;
  // otherwise the fetched record would not follow the window.
  if (record_count_ > 0) SetCurrentRecord(record_count_ - 1);
  if (GetRecord(buffers_[static_cast<size_t>(record_count_)], gmNext, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (record_count_ == 0) {
    ActivateBuffers();
  } else if (record_count_ < buffer_count_) {
    ++record_count_;
  } else {
    // The window is full: the first record leaves it and every other moves up one buffer.
    MoveBuffer(0, record_count_);
    // Keeps the same record active after the shift: rows 1 2 3 become 2 3 4, and record 3 goes
    // from row 2 to row 1. If row 0 was active its record has left, and row 0 now shows the
    // following one.
    if (active_record_ > 0) --active_record_;
  }
  current_record_ = record_count_ - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  if (record_count_ > 0) SetCurrentRecord(0);
  if (GetRecord(buffers_[static_cast<size_t>(record_count_)], gmPrior, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (record_count_ == 0) {
    ActivateBuffers();
  } else {
    // The new record goes first; when the window is full its last record leaves it.
    MoveBuffer(record_count_, 0);
    if (record_count_ < buffer_count_) ++record_count_;
    // The active record moves down one row with the others. If it was in the last row of a full
    // window it has left, and the last row stays active with the record before it.
    active_record_ = std::min(active_record_ + 1, record_count_ - 1);
  }
  current_record_ = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int fetched = 0;
  while (record_count_ < buffer_count_ && GetNextRecord()) ++fetched;
  return fetched;
}

int TDataSet::GetPriorRecords() {
  int fetched = 0;
  while (record_count_ < buffer_count_ && GetPriorRecord()) ++fetched;
  return fetched;
}

void TDataSet::Resync(TResyncMode mode) {
  TRecordBuffer spare = buffers_[static_cast<size_t>(record_count_)];
  // rmExact insists on the record under the cursor. Without it the next record and then the
  // previous one will do, so after a delete the following record takes the place, or the one
  // before if the last was deleted.
  if (mode.Contains(rmExact)) {
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(messages::kRecordNotFound);
  } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange);
    return;
  }
  // The number of records wanted above the current one. Centred in a window of 3 this is (3 - 1) /
  // 2 = 1, so record 7 shows as 6 7 8; otherwise the record keeps its old row.
  int before = mode.Contains(rmCenter) ? (buffer_count_ - 1) / 2 : active_record_;
  MoveBuffer(record_count_, 0);
  ActivateBuffers();
  try {
    while (before > 0 && GetPriorRecord()) --before;
    GetNextRecords();
    // Near the end of the data too few records follow to fill the window, so the rest is taken
    // from above.
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange);
    throw;
  }
  DataEvent(deDataSetChange);
  // A link asked for another window size while the record was being edited.
  if (state_ == dsBrowse && wanted_buffer_count_ != buffer_count_) ApplyBufferCount(wanted_buffer_count_);
}

void TDataSet::First() { MoveToEnd(true); }

void TDataSet::Last() { MoveToEnd(false); }

void TDataSet::MoveToEnd(bool first) {
  CheckBrowseMode();
  DoBeforeScroll();
  // Sets both bof_ and eof_. The first fetched record clears them and the flag of the chosen end
  // is set again below, so an empty dataset is left with both true.
  ClearBuffers();
  try {
    if (first) {
      InternalFirst();
      GetNextRecord();
      GetNextRecords();
    } else {
      InternalLast();
      GetPriorRecord();
      GetPriorRecords();
    }
  } catch (...) {
    (first ? bof_ : eof_) = true;
    DataEvent(deDataSetChange);
    throw;
  }
  (first ? bof_ : eof_) = true;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  DoBeforeScroll();
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    // Reaching the last record does not set eof_; only a fetch that finds nothing beyond it does.
    // Hence a loop that runs until Eof still visits the last record.
    bof_ = false;
    eof_ = false;
    int old_count = record_count_;
    int scrolled = 0;  // how far the records moved toward buffer 0
    auto notify = [&] {
      // A window that grew needs a full redraw by its listeners; with an unchanged count, the
      // scroll distance is enough for them.
      if (record_count_ != old_count) {
        NotifySources(deDataSetChange);
      } else {
        NotifySources(deDataSetScroll, DataEventInfo{nullptr, scrolled});
      }
    };
    try {
      while (distance > 0) {
        if (active_record_ < record_count_ - 1) {
          ++active_record_;
        } else {
          // Read before the fetch, because GetNextRecord raises the count of a window that is not
          // full, and in that case no row has moved up.
          bool full = record_count_ == buffer_count_;
          if (!GetNextRecord()) {
            eof_ = true;
            break;
          }
          if (full) ++scrolled;
          active_record_ = record_count_ - 1;
        }
        --distance;
        ++moved;
      }
      while (distance < 0) {
        if (active_record_ > 0) {
          --active_record_;
        } else {
          if (!GetPriorRecord()) {
            bof_ = true;
            break;
          }
          --scrolled;
          active_record_ = 0;
        }
        ++distance;
        --moved;
      }
    } catch (...) {
      notify();
      throw;
    }
    notify();
    DoAfterScroll();
  }
  return moved;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  UpdateCursorPos();
  InternalRefresh();
  Resync({});
  DoAfterRefresh();
}

int TDataSet::RecordCount() { return GetRecordCount(); }

bool TDataSet::BookmarkAvailable() {
  bool state_ok = state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert || state_ == dsBlockRead;
  // A record being inserted is not flagged bfCurrent, so it has no bookmark, while an existing
  // record under edit has one.
  return state_ok && !IsEmpty() && GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
  TBookmark bookmark;
  if (BookmarkAvailable()) GetBookmarkData(ActiveBuffer(), bookmark);
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

bool TDataSet::FindRecord(bool restart, bool go_forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  found_ = false;
  UpdateCursorPos();
  // The loop below moves the cursor away from the active row, so the remembered row must not be
  // relied on afterwards. When nothing matches, the window stays untouched, since only the spare
  // was written.
  CursorPosChanged();
  if (restart) {
    if (go_forward) {
      InternalFirst();
    } else {
      InternalLast();
    }
  }
  TRecordBuffer buffer = TempBuffer();
  while (GetRecord(buffer, go_forward ? gmNext : gmPrior, true) == grOK) {
    if (RecordFilterAccepts(buffer)) {
      found_ = true;
      break;
    }
  }
  if (found_) {
    Resync({rmExact, rmCenter});
    DoAfterScroll();
  }
  return found_;
}

bool TDataSet::RecordFilterAccepts(TRecordBuffer buffer) { return RunFilterRecord(buffer); }

bool TDataSet::RunFilterRecord(TRecordBuffer buffer) {
  if (!on_filter_record_) return true;
  // A handler that fails does not stop the read: its error is passed on, and the record is judged
  // by what accept held at that moment, true if it was never set.
  bool accept = true;
  TRecordBuffer saved = filter_buffer_;
  {
    TempState temp(*this, dsFilter);
    filter_buffer_ = buffer;
    try {
      on_filter_record_(*this, accept);
    } catch (...) {
      InternalHandleException();
    }
  }
  filter_buffer_ = saved;
  return accept;
}

bool TDataSet::KeysMatch(const std::vector<TField*>& fields, const Variant& values, TLocateOptions options) const {
  for (size_t k = 0; k < fields.size(); ++k) {
    // Relies on the caller having checked that an array holds one value for each field; a single
    // value serves a single field.
    const Variant& want = values.IsArray() ? values.Items()[k] : values;
    const TField& field = *fields[k];
    bool field_null = field.IsNull();
    if (want.IsNullOrEmpty()) {
      if (!field_null) return false;
      continue;
    }
    if (field_null) return false;
    if (IsTextType(field.DataType())) {
      std::string have = field.AsString();
      std::string wanted = want.AsString();
      // Cutting the field to the key's length turns the comparison into a prefix test, for the
      // last key only: "smithers" is cut to "smi" and matches it. A field shorter than the key is
      // not cut and so cannot match.
      if (options.Contains(loPartialKey) && k + 1 == fields.size() && have.size() > wanted.size()) {
        have.resize(wanted.size());
      }
      bool same = options.Contains(loCaseInsensitive) ? Cp1252SameText(have, wanted) : have == wanted;
      if (!same) return false;
      continue;
    }
    if (!SameValue(field, want)) return false;
  }
  return true;
}

bool TDataSet::LocateRecord(std::string_view key_fields, const Variant& key_values, TLocateOptions options) {
  std::vector<TField*> fields;
  GetFieldList(fields, key_fields);
  if (fields.empty()) DatabaseError(messages::kNoLocateFields);
  size_t values = key_values.IsArray() ? key_values.Items().size() : 1;
  if (values != fields.size()) DatabaseErrorFmt(messages::kLocateValueCount, {key_fields});
  // From here on the source cursor leaves the window's rows. On success it is left on the match,
  // for Locate to resync around; on failure the window and its active row are as before.
  CursorPosChanged();
  TRecordBuffer buffer = TempBuffer();
  TRecordBuffer saved = filter_buffer_;
  bool found = false;
  {
    TempState temp(*this, dsFilter);
    filter_buffer_ = buffer;
    try {
      InternalFirst();
      while (GetRecord(buffer, gmNext, true) == grOK) {
        filter_buffer_ = buffer;
        if (KeysMatch(fields, key_values, options)) {
          found = true;
          break;
        }
      }
    } catch (...) {
      filter_buffer_ = saved;
      throw;
    }
  }
  filter_buffer_ = saved;
  return found;
}

bool TDataSet::Locate(std::string_view key_fields, const Variant& key_values, TLocateOptions options) {
  CheckBrowseMode();
  DoBeforeScroll();
  if (!LocateRecord(key_fields, key_values, options)) return false;
  Resync({rmExact, rmCenter});
  DoAfterScroll();
  return true;
}

Variant TDataSet::Lookup(std::string_view key_fields, const Variant& key_values, std::string_view result_fields) {
  CheckBrowseMode();
  Variant result = Variant::Null();
  if (!LocateRecord(key_fields, key_values, {})) return result;
  TRecordBuffer saved = calc_buffer_;
  TempState temp(*this, dsCalcFields);
  // Field reads are directed to the spare buffer, which holds the match, so the result is taken
  // without changing the window or the active row. The old buffer is put back on both ways out.
  calc_buffer_ = TempBuffer();
  try {
    result = FieldValues(result_fields);
  } catch (...) {
    calc_buffer_ = saved;
    throw;
  }
  calc_buffer_ = saved;
  return result;
}

}  // namespace platform

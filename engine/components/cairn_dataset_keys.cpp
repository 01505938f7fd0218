// The dataset's index: its description, the key buffers and key entry, index switching and ranges.
#include <algorithm>
#include <cstring>

#include "engine/components/cairn_dataset.h"
#include "engine/components/component_messages.h"
#include "platform/dataset/db_errors.h"

namespace cairn {

// ---- IndexInfo

IndexInfo IndexInfo::Of(const TDataCursor& cursor, bool or_primary) {
  IndexInfo info;
  const uint8_t number = cursor.IndexNumber();
  // A cursor in physical order has no index to describe, so the result stays empty unless
  // or_primary asks for index 0 in its place.
  if (number == kPhysicalOrder && !or_primary) return info;
  const IndexDescriptor descriptor = cursor.GetIndexDescriptor(number == kPhysicalOrder ? 0 : number);
  info.case_insensitive = descriptor.CaseInsensitive();
  // Fields past kMaxIndexFields are left out of the list, while key_length is still taken from the
  // descriptor as it stands.
  const int32_t count = std::min<int32_t>(descriptor.FieldCount(), kMaxIndexFields);
  for (int32_t k = 0; k < count; ++k) info.fields.push_back(descriptor.FieldNumber(k));
  info.key_length = descriptor.KeyLength();
  return info;
}

bool IndexInfo::Contains(int field_no) const {
  // The list can hold negative numbers (IndexFieldAt names -1 and -2), so the sign test keeps a
  // field number of zero or below from ever matching.
  return field_no > 0 && std::find(fields.begin(), fields.end(), field_no) != fields.end();
}

// ---- KeyBuffers

void KeyBuffers::Allocate(int record_size) {
  for (int n = 0; n < kCount; ++n) {
    // Each buffer has room for one record plus kHeaderSize bytes. The saved set gets the same
    // size, so Save and Restore can assign whole buffers.
    buffers_[n].assign(static_cast<size_t>(record_size + kHeaderSize), 0);
    saved_[n].assign(static_cast<size_t>(record_size + kHeaderSize), 0);
  }
}

void KeyBuffers::Free() {
  for (int n = 0; n < kCount; ++n) {
    buffers_[n].clear();
    saved_[n].clear();
  }
}

int32_t KeyBuffers::FieldCount(int n) const {
  int32_t count = 0;
  // The count sits in bytes 4 to 7 of the buffer. It is copied bytewise because that address need
  // not be aligned for an int32_t. The buffer must be allocated: after Free there are no bytes to
  // read.
  std::memcpy(&count, buffers_[static_cast<size_t>(n)].data() + 4, sizeof count);
  return count;
}

void KeyBuffers::SetFieldCount(int n, int32_t count) {
  std::memcpy(buffers_[static_cast<size_t>(n)].data() + 4, &count, sizeof count);
}

void KeyBuffers::Zero(int n) { std::ranges::fill(buffers_[static_cast<size_t>(n)], 0); }

bool KeyBuffers::RangeUnchanged() const {
  // Whole buffers are compared, header included, so a range whose values are the same but whose
  // field count differs counts as changed.
  return buffers_[kRangeStart] == buffers_[kSentStart] && buffers_[kRangeEnd] == buffers_[kSentEnd];
}

void KeyBuffers::Save() {
  for (int n = 0; n < kCount; ++n) {
    // The working buffers start again from zeros, field counts included, until Restore brings the
    // saved contents back.
    saved_[n] = buffers_[n];
    Zero(n);
  }
}

void KeyBuffers::Restore() {
  for (int n = 0; n < kCount; ++n) buffers_[n] = saved_[n];
  // The sent copies are not brought back but zeroed. A restored range that holds anything then
  // differs from them, and the next ApplyCursorRange sends it to the cursor again.
  Zero(kSentStart);
  Zero(kSentEnd);
}

// ---- The index

void TCairnDataSet::LoadIndexInfo() {
  // Both flags together leave the dataset without index fields; a cursor with just one of them is
  // described as usual.
  index_ = cursor_ != nullptr && !(cursor_->Flags().StatementResult && cursor_->Flags().SourceCursor)
               ? IndexInfo::Of(*cursor_, false)
               : IndexInfo{};
}

int TCairnDataSet::ActivateIndex(std::string_view index_name) {
  // The range is cancelled while the cursor is still on the old index, since its bounds are keys
  // of that index.
  CancelCursorRange();
  UpdateCursorPos();
  cursor_->SetIndexName(index_name);
  // Emptied before the layout is rebuilt, so no field list of the old index remains if that fails.
  index_ = {};
  // The bookmark size follows the index: every buffer is made again.
  try {
    SetBufListSize(0);
    TakeLayout();
    SetBufListSize(BufferCount() + 1);
  } catch (...) {
    // With the buffers gone or half made the dataset cannot stay open, so it goes inactive before
    // the error travels on.
    SetState(platform::dsInactive);
    CloseCursor();
    throw;
  }
  LoadIndexInfo();
  return index_.key_length;
}

platform::TField& TCairnDataSet::IndexFieldAt(int position) const {
  if (position < 0 || position >= static_cast<int>(index_.fields.size())) {
    platform::DatabaseError(component_messages::kFieldIndexOutOfRange);
  }
  const int16_t number = index_.fields[static_cast<size_t>(position)];
  // Positions count from 0, field numbers from 1. A number that is not positive has no field to
  // look up; -1 and -2 get a fixed name, used just for the error text below.
  if (platform::TField* field = number > 0 ? FieldByNumber(number) : nullptr; field != nullptr) return *field;
  std::string name = number == -1 ? "RecordID" : number == -2 ? "RecordHash" : std::string();
  if (name.empty()) {
    auto& defs = const_cast<TCairnDataSet*>(this)->FieldDefs();
    // The definitions count from 0, so field number 3 is described by defs[2]. A number past their
    // count is reported as its digits.
    name = number <= defs.Count() ? defs[number - 1].Name() : std::to_string(number);
  }
  platform::DatabaseErrorFmt(component_messages::kCannotAccessIndexField, {name});
}

void TCairnDataSet::AssignIndexField(int position, const platform::TField& source) {
  IndexFieldAt(position).SetValue(source.Value());
}

bool TCairnDataSet::GetIsIndexField(const platform::TField& field) const { return index_.Contains(field.FieldNo()); }

// ---- Key buffers and key entry

void TCairnDataSet::ClearKeyBuffer(int n) {
  // Zeroing comes first because it also resets the header; the cursor then prepares the record
  // part, which a later Zero would wipe out.
  keys_.Zero(n);
  cursor_->InitRecordBuffer(keys_.Record(n));
}

void TCairnDataSet::BeginKeyEdit(int n, bool clear) {
  CheckBrowseMode();
  current_key_ = n;
  // The copy is taken before any clearing, so that EndKeyEdit(false) can put the earlier key back.
  keys_.Copy(n, KeyBuffers::kEditCopy);
  if (clear) ClearKeyBuffer(n);
  SetState(platform::dsSetKey);
  // The dataset's modified flag stands for the key while it is edited: it is loaded from the
  // buffer here and stored back by EndKeyEdit on commit.
  SetModified(keys_.Modified(n));
  DataEvent(platform::deDataSetChange);
}

void TCairnDataSet::EndKeyEdit(bool commit) {
  // Sent before Modified() is read, so a change made by a listener in response still counts
  // towards the committed key.
  DataEvent(platform::deCheckBrowseMode);
  if (commit) {
    keys_.SetModified(current_key_, Modified());
  } else {
    keys_.Copy(KeyBuffers::kEditCopy, current_key_);
  }
  SetState(platform::dsBrowse);
  DataEvent(platform::deDataSetChange);
}

void TCairnDataSet::SetKeyValues(int n, const std::vector<platform::Variant>& values, int last) {
  if (index_.fields.empty()) platform::DatabaseError(component_messages::kNoIndexFields);
  const bool was_modified = Modified();
  const int saved_key = current_key_;
  {
    TempState key_entry(*this, platform::dsSetKey);
    ClearKeyBuffer(n);
    current_key_ = n;
    // Starts from false so that the flag afterwards speaks for this key alone. With last = -1
    // nothing is assigned, the key stays unmodified, and ApplyCursorRange passes that bound as
    // empty.
    SetModified(false);
    try {
      // last is a position, not a count: with last = 1 and three values, positions 0 and 1 are
      // filled, the third value is ignored and the field count becomes 2.
      for (int k = 0; k <= last && k < static_cast<int>(values.size()); ++k) IndexFieldAt(k).AssignValue(values[k]);
    } catch (...) {
      current_key_ = saved_key;
      SetModified(was_modified);
      throw;
    }
    keys_.SetFieldCount(n, last + 1);
    keys_.SetModified(n, Modified());
  }
  current_key_ = saved_key;
  SetModified(was_modified);
}

void TCairnDataSet::SetKeyFromFields(const std::vector<platform::TField*>& fields) {
  const bool was_modified = Modified();
  const int saved_key = current_key_;
  {
    TempState key_entry(*this, platform::dsSetKey);
    ClearKeyBuffer(KeyBuffers::kRangeStart);
    current_key_ = KeyBuffers::kRangeStart;
    // Set outright instead of being taken from Modified() as in SetKeyValues, so the bound is sent
    // whatever the assignments did to the dataset's flag.
    keys_.SetModified(KeyBuffers::kRangeStart, true);
    try {
      for (size_t k = 0; k < fields.size(); ++k) IndexFieldAt(static_cast<int>(k)).SetValue(fields[k]->Value());
    } catch (...) {
      current_key_ = saved_key;
      SetModified(was_modified);
      throw;
    }
    keys_.SetFieldCount(KeyBuffers::kRangeStart, static_cast<int32_t>(fields.size()));
  }
  // Both ends get the same key, which narrows the range to records whose leading index fields
  // equal the given values.
  keys_.Copy(KeyBuffers::kRangeStart, KeyBuffers::kRangeEnd);
  current_key_ = saved_key;
  SetModified(was_modified);
}

// ---- Ranges

bool TCairnDataSet::ApplyCursorRange() {
  if (cursor_ == nullptr || keys_.RangeUnchanged()) return false;
  const auto bound = [&](int n) -> RangeBound {
    // A bound nobody filled in goes out empty, without a record or a field count.
    if (!keys_.Modified(n)) return {};
    return {.record = keys_.Record(n), .field_count = keys_.FieldCount(n)};
  };
  cursor_->SetRange(bound(KeyBuffers::kRangeStart), bound(KeyBuffers::kRangeEnd));
  // Recorded after SetRange has returned: if it throws, the range still differs from the sent
  // copies and the next call tries again.
  keys_.Copy(KeyBuffers::kRangeStart, KeyBuffers::kSentStart);
  keys_.Copy(KeyBuffers::kRangeEnd, KeyBuffers::kSentEnd);
  return true;
}

bool TCairnDataSet::CancelCursorRange() {
  if (cursor_ == nullptr || !cursor_->RangeActive()) return false;
  cursor_->ResetRange();
  // Relies on the buffer numbers from kRangeStart to kSentEnd being consecutive. The range and its
  // sent copies are cleared alike, so no leftover bound is taken for a new range.
  for (int n = KeyBuffers::kRangeStart; n <= KeyBuffers::kSentEnd; ++n) ClearKeyBuffer(n);
  return true;
}

}  // namespace cairn

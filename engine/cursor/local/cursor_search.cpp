// The local cursor: keys, key searches, Locate and ranges.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/interface/record_values.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/view/locate_filter.h"

namespace cairn {

// Positions the cursor by key values and limits it to a span of keys. FindKey, and Locate when it
// has a usable index, both end in SearchKey, which seeks in the index tree and then settles on a
// record the view shows; otherwise Locate adds a temporary filter and takes its first record.
// SetRange and ResetRange change the tree's bounds and then bring counts and position up to date.
// They share the open order, which LocateByIndex may swap for the length of one search.
void LocalCursor::BuildKey(std::span<const uint8_t> record, uint8_t* key) const {
  if (const IndexOrder* index = open_->order->Index()) index->Key().BuildKey(record, key);
}

// ---------------------------------------------------------------------------------------------
// Key searches

bool LocalCursor::SearchKey(IndexOrder& index, std::span<uint8_t> key, int32_t field_count, int16_t partial_length,
                            bool nearest) {
  const IndexKey& definition = index.Key();
  TreeCursor& tree = index.Tree();
  int32_t prefix = 0;
  bool found = false;
  // A search counts as partial when only some key fields or leading characters are given, and also
  // for a non-unique index, where equal field values still leave several entries to choose from.
  // Other searches look up the key as it stands.
  const bool partial = (field_count > 0 && field_count < definition.KeyFieldCount()) || !definition.Unique() ||
                       (field_count == 0 && partial_length != 0);
  if (partial) {
    if (!definition.Unique() && field_count == 0 && partial_length == 0) field_count = definition.KeyFieldCount();
    // Whole fields count first, then the partial length plus one byte. With no whole field and a
    // partial length of 2 the prefix is PrefixLength(0) + 3 bytes; the cap below keeps a long
    // partial length from reaching past the key.
    prefix = definition.PrefixLength(field_count) + (partial_length != 0 ? partial_length + 1 : 0);
    prefix = std::min<int32_t>(prefix, definition.KeyLength());
    // The bytes after the prefix get their lowest value, so the nearest seek stops at the first
    // entry that shares the prefix, or at a later key if none does. The comparison over the prefix
    // tells the two apart.
    definition.FillKeyLow(key.data(), prefix);
    tree.SeekKey(key.data(), {.nearest = true});
    found = GetRecordCount() > 0 && tree.HasPosition() && !tree.Eof() &&
            definition.CompareKeys(tree.GetCurrentKey(), key.data(), prefix) == 0;
  } else {
    found = tree.SeekKey(key.data(), {.nearest = nearest});
  }
  ReadAndSettle();
  // Nothing visible lies ahead, so the search falls back to the last visible record: with amounts
  // up to 59, a nearest search for 62 ends on a 59.
  if (Eof()) {
    GoToEnd(true);
    ReadCurrentRecord();
    SettleOnVisible(Direction::kBackward);
  }
  if (found && !nearest) {
    // Settling may have moved on to another record.
    KeyBuffer current;  // BuildKey writes the key's whole length
    definition.BuildKey(CurrentRecord(), current.data());
    found = GetPhysicalRecordNumber() != 0 &&
            definition.CompareKeys(current.data(), key.data(), prefix != 0 ? prefix : definition.KeyLength()) == 0;
  }
  return found;
}

bool LocalCursor::FindKey(const KeySearch& search) {
  CheckPositioned();
  if (search.key.empty() && search.record.empty()) return false;
  return Reading(
      [&] {
        IndexOrder* index = open_->order->Index();
        if (index == nullptr) return false;
        const uint16_t length = index->Key().KeyLength();
        KeyBuffer key;
        std::fill_n(key.begin(), length, uint8_t{0});
        if (!search.key.empty()) {
          std::memcpy(key.data(), search.key.data(), std::min<size_t>(search.key.size(), length));
        } else {
          if (search.record.size() < static_cast<size_t>(GetRecordSize())) RaiseError(CAIRN_INVALIDFLDTYPE);
          BuildKey(search.record, key.data());
        }
        return SearchKey(*index, {key.data(), length}, search.field_count, search.partial_length, search.nearest);
      },
      ReadBracket::Entry::kOperation);
}

// An exact lookup, with the key built for record number 0. Unlike FindKey it does not settle on a
// visible record, and a record shorter than the table's gives false instead of an error.
bool LocalCursor::FindRecordByKey(std::span<const uint8_t> record) {
  CheckPositioned();
  IndexOrder* index = open_->order->Index();
  if (index == nullptr || record.size() < static_cast<size_t>(GetRecordSize())) return false;
  const std::vector<uint8_t> key = index->BookmarkOf(record, 0);
  if (!index->Tree().SeekExactKey(key.data())) return false;
  ReadCurrentRecord();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Locate

int32_t LocalCursor::FindIndexForFields(std::span<const int16_t> fields, TextCase text_case) const {
  return IndexForFields(*open_->table, open_->fields, fields, text_case == TextCase::kInsensitive);
}

bool LocalCursor::Locate(const LocateRequest& request) {
  CheckPositioned();
  if (request.values.empty()) return false;
  if (request.fields.empty() || request.fields.size() > static_cast<size_t>(kMaxIndexFields)) {
    RaiseError(CAIRN_OUTOFRANGE, std::to_string(request.fields.size()));
  }
  for (const int16_t number : request.fields) {
    if (FieldDescriptorAt(number) == nullptr) RaiseError(CAIRN_OUTOFRANGE, std::to_string(number));
  }
  if (request.values.size() < static_cast<size_t>(GetRecordSize())) RaiseError(CAIRN_INVALIDFLDTYPE);
  return Reading(
      [&] {
        const int32_t index = FindIndexForFields(
            request.fields, request.case_insensitive ? TextCase::kInsensitive : TextCase::kSensitive);
        // A range belongs to the index it was set on, and a search through another index would not
        // keep to it. With a range on amounts, a Locate on name and amount therefore filters, even
        // if an index covers both fields.
        if (index >= 0 && (!RangeActive() || index == IndexNumber())) {
          return LocateByIndex(static_cast<uint8_t>(index), request);
        }
        return LocateByFilter(request);
      },
      ReadBracket::Entry::kOperation);
}

bool LocalCursor::LocateByIndex(uint8_t index, const LocateRequest& request) {
  const auto field_count = static_cast<int32_t>(request.fields.size());
  const bool partial = request.partial_length != 0;
  // The partial length applies to the last field only: two fields with a partial length of 3
  // search on one whole field and three leading characters of the second.
  const int32_t complete = partial ? field_count - 1 : field_count;
  const auto search = [&] {
    // Looked up at each call, because the same search also runs after the order has been replaced.
    IndexOrder& order = *open_->order->Index();
    std::vector<uint8_t> key = order.BookmarkOf(request.values, 0);
    return SearchKey(order, key, complete, request.partial_length, partial);
  };
  if (index == IndexNumber()) return search();
  // The search runs in the other index, range and filters kept; the cursor's own order (with its
  // position and range) is set aside meanwhile, and finds the record again afterwards.
  std::unique_ptr<RecordOrder> own = ReplaceOrder(MakeOrder(index));
  bool found = false;
  int32_t found_record = 0;
  WithRelease(
      [&] {
        ViewChanged();
        found = search();
        found_record = GetPhysicalRecordNumber();
      },
      [&] {
        open_->order = std::move(own);
        ViewChanged();
      });
  if (!found) {
    // Where the cursor stood before.
    ReadCurrentRecord();
    return false;
  }
  // The buffer still holds the found record, so its bookmark in the cursor's own order can be made
  // from it. The last comparison makes sure that the seek landed on this very record and not on a
  // neighbour.
  const std::vector<uint8_t> wanted = open_->order->BookmarkOf(CurrentRecord(), found_record);
  open_->order->SeekBookmark(wanted);
  ReadCurrentRecord();
  return GetPhysicalRecordNumber() != 0 && open_->order->CompareBookmarks(CurrentBookmark(), wanted) == 0;
}

bool LocalCursor::LocateByFilter(const LocateRequest& request) {
  const std::vector<uint8_t> bookmark = CurrentBookmark();
  std::vector<const FieldDescriptor*> fields;
  for (const int16_t number : request.fields) fields.push_back(FieldDescriptorAt(number));
  TFilter& filter = open_->view.AddFilter(
      BuildLocateExpression(
          fields, request.values,
          {.case_insensitive = request.case_insensitive, .partial_length = request.partial_length, .source = this}),
      false);
  bool found = false;
  WithRelease(
      [&] {
        open_->view.ActivateFilter(&filter);
        ViewChanged();
        // With the filter active, the first record from the start of the order is the first match.
        // A range that is set still applies.
        if (open_->view.FilteredCount() > 0) {
          GoToEnd(false);
          SetBounds({});
          ReadAndSettle();
          found = open_->view.FilteredCount() > 0 && GetPhysicalRecordNumber() != 0;
        }
      },
      [&] {
        open_->view.DropFilter(&filter);
        ViewChanged();
      });
  if (!found) SeekBookmark(bookmark);
  return found;
}

// ---------------------------------------------------------------------------------------------
// Ranges

std::vector<uint8_t> LocalCursor::BoundKey(const IndexKey& definition, const RangeBound& bound, bool end) const {
  std::vector<uint8_t> key(definition.KeyLength(), 0);
  if (!bound.key.empty()) {
    std::memcpy(key.data(), bound.key.data(), std::min<size_t>(bound.key.size(), key.size()));
  } else if (!bound.record.empty()) {
    if (bound.record.size() < static_cast<size_t>(GetRecordSize())) RaiseError(CAIRN_INVALIDFLDTYPE);
    definition.BuildKey(bound.record, key.data());
  } else {
    // No bound: everything the index can hold on that side.
    if (end) {
      definition.BuildHighestKey(key.data());
    } else {
      definition.BuildLowestKey(key.data());
    }
    return key;
  }
  int32_t field_count = bound.field_count;
  // With one of two key fields bound, from B to Beta9, the end key gets the highest values after
  // Beta9, so that the amounts under that name are inside. A non-unique index needs the filling
  // for whole keys too, as several records can share the same fields.
  const bool fill = (field_count > 0 && field_count < definition.KeyFieldCount()) || !definition.Unique();
  if (fill) {
    if (field_count <= 0 || field_count > definition.KeyFieldCount()) field_count = definition.KeyFieldCount();
    const int32_t prefix = definition.PrefixLength(field_count);
    if (end) {
      definition.FillKeyHigh(key.data(), prefix);
    } else {
      definition.FillKeyLow(key.data(), prefix);
    }
  }
  return key;
}

void LocalCursor::SetRange(const RangeBound& start, const RangeBound& end) {
  CheckPositioned();
  Reading(
      [&] {
        IndexOrder* index = open_->order->Index();
        if (index == nullptr) return;
        // Both keys are built before the tree is touched, so a bound record that is too short
        // raises its error with the former range still in place.
        const std::vector<uint8_t> start_key = BoundKey(index->Key(), start, false);
        const std::vector<uint8_t> end_key = BoundKey(index->Key(), end, true);
        TreeCursor& tree = index->Tree();
        tree.SetRangeStartKey(start_key.data());
        tree.SetRangeEndKey(end_key.data());
        tree.ActivateRange();
        RecalcRange();
        Resync();
      },
      ReadBracket::Entry::kOperation);
}

void LocalCursor::ResetRange() {
  CheckPositioned();
  Reading(
      [&] {
        if (IndexOrder* index = open_->order->Index()) index->Tree().ClearRange();
        RecalcRange();
        Resync();
      },
      ReadBracket::Entry::kOperation);
}

}  // namespace cairn

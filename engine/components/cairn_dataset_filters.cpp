// The dataset's filters (Filter, FilterOptions and OnFilterRecord as cursor filters), searches
// (FindFirst ... FindLast, Locate, Lookup) and the saved filter state.
#include <algorithm>

#include "engine/components/cairn_dataset.h"
#include "engine/components/component_messages.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "platform/dataset/db_errors.h"

namespace cairn {

namespace {

// Turns the dataset's filter properties into filter objects held by the cursor, and positions the
// cursor for filtered searches and lookups by value. A property change while the dataset is open
// and filtered builds a new object, swaps it in through SetFilterObject and goes back to the first
// record; otherwise the property is just stored, and InstallFilters builds from it later. Locate
// and Lookup share LocateValues, which lays the wanted values out as a record and hands it to the
// cursor. SaveFilterState and RestoreFilterState park the filter handles and key buffers and bring
// them back, so they work as a pair.
constexpr size_t kMaxLocateFields = 128;

// Runs a resync that may find the record gone (8709): false then.
template <class F>
bool ResyncFinds(F&& resync) {
  try {
    resync();
  } catch (const ECairnEngineError& error) {
    // Just this one code means that the record has gone; other engine errors go on to the caller,
    // so that a real failure is not reported as not found.
    if (error.Code() != CAIRN_NOCURRREC) throw;
    return false;
  }
  return true;
}

}  // namespace

// ---- Filter objects

std::optional<FilterHandle> TCairnDataSet::NewExpressionFilter(const std::string& text,
                                                               platform::TFilterOptions options) {
  // No text gives no handle, which SetFilterObject takes as an order to drop the current
  // expression filter and put nothing in its place.
  if (text.empty()) return std::nullopt;
  return cursor_->AddFilter(text, {.no_partial_compare = options.Contains(platform::foNoPartialCompare),
                                   .case_insensitive = options.Contains(platform::foCaseInsensitive)});
}

std::optional<FilterHandle> TCairnDataSet::NewCallbackFilter() {
  if (!OnFilterRecord()) return std::nullopt;
  // The callback captures this dataset, so the filter must not be run by the cursor once the
  // dataset is gone.
  return cursor_->AddCallbackFilter([this](std::span<const uint8_t> record, int32_t) { return AcceptRecord(record); });
}

bool TCairnDataSet::AcceptRecord(std::span<const uint8_t> record) {
  // The handler reads (and may write) a copy: the cursor's own record stays as it is.
  std::fill(filter_record_.begin(), filter_record_.end(), 0);
  // The smaller of the two sizes bounds the copy. Bytes it does not reach keep the zeros from the
  // fill, so nothing of the record judged before shows through.
  std::copy_n(record.begin(), std::min(record.size(), filter_record_.size()), filter_record_.begin());
  return RunFilterRecord(filter_record_.data());
}

// Replaces one of the two filters and activates the new one if filtering is in effect. It reads
// Filtered and temp_filter_active_ to decide, so callers that switch filtering on must set the
// flag first. The handle held until now is dropped from the cursor, which is why a handle that has
// to survive must be taken out of the member beforehand, as SaveFilterState does.
void TCairnDataSet::SetFilterObject(FilterSlot slot, std::optional<FilterHandle> filter) {
  std::optional<FilterHandle>& held = slot == FilterSlot::kExpression ? expression_filter_ : callback_filter_;
  if (Filtered() || temp_filter_active_) CursorPosChanged();
  if (held) cursor_->DropFilter(*held);
  held = filter;
  if (filter && (Filtered() || temp_filter_active_)) cursor_->ActivateFilter(*filter);
}

void TCairnDataSet::InstallFilters() {
  if (cursor_ == nullptr) return;
  // Both filters are built anew from the current properties, which picks up changes that were
  // merely stored while filtering was off.
  SetFilterObject(FilterSlot::kExpression, NewExpressionFilter(Filter(), FilterOptions()));
  SetFilterObject(FilterSlot::kCallback, NewCallbackFilter());
}

void TCairnDataSet::DeactivateFilters() {
  if (cursor_ == nullptr) return;
  if (callback_filter_) cursor_->DeactivateFilter(*callback_filter_);
  if (expression_filter_) cursor_->DeactivateFilter(*expression_filter_);
}

void TCairnDataSet::SetTempFilterActive(bool active) {
  if (!Active()) return;
  CheckBrowseMode();
  if (active == temp_filter_active_) return;
  // Set before InstallFilters, since SetFilterObject activates a new filter on the strength of
  // this flag when Filtered is off.
  temp_filter_active_ = active;
  if (active) {
    InstallFilters();
  } else {
    DeactivateFilters();
  }
}

// ---- The filter properties

void TCairnDataSet::SetFiltered(bool value) {
  if (!Active()) {
    TDataSet::SetFiltered(value);
    return;
  }
  CheckBrowseMode();
  if (value != Filtered()) {
    // The property changes before the filters are installed; in the other order SetFilterObject
    // would still see Filtered as false and leave them inactive.
    TDataSet::SetFiltered(value);
    if (value) {
      // A search's temporary activation keeps the filters running when Filtered goes off;
      // SetTempFilterActive(false) then deactivates them.
      InstallFilters();
    } else if (!temp_filter_active_) {
      DeactivateFilters();
    }
  }
  First();
}

void TCairnDataSet::SetFilterText(const std::string& text) {
  const bool live = Active() && Filtered();
  if (live) {
    CheckBrowseMode();
    // The new filter is built from the argument, as the property still holds the old text. If
    // building it throws, neither the old filter nor the stored text has been touched.
    if (text != Filter()) SetFilterObject(FilterSlot::kExpression, NewExpressionFilter(text, FilterOptions()));
  }
  TDataSet::SetFilterText(text);
  if (live) First();
}

void TCairnDataSet::SetFilterOptions(platform::TFilterOptions options) {
  const bool live = Active() && Filtered();
  if (live) {
    CheckBrowseMode();
    if (!(options == FilterOptions())) SetFilterObject(FilterSlot::kExpression, NewExpressionFilter(Filter(), options));
  }
  TDataSet::SetFilterOptions(options);
  if (live) First();
}

void TCairnDataSet::SetOnFilterRecord(platform::TFilterRecordEvent handler) {
  if (!Active() || !Filtered()) {
    TDataSet::SetOnFilterRecord(std::move(handler));
    return;
  }
  CheckBrowseMode();
  // Here the property is stored first, unlike the text and options, because NewCallbackFilter
  // looks at OnFilterRecord itself to decide whether to make a filter.
  TDataSet::SetOnFilterRecord(std::move(handler));
  SetFilterObject(FilterSlot::kCallback, NewCallbackFilter());
  First();
}

// ---- Searches

bool TCairnDataSet::FindRecord(bool restart, bool go_forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  // The cursor is first brought to the dataset's current record, so that a search without restart
  // goes on from there.
  UpdateCursorPos();
  CursorPosChanged();
  // With Filtered on, the filters are already active and stay so. Otherwise they are activated for
  // this search, and both the normal and the failing path must switch them off again.
  const bool temporary = !Filtered();
  if (temporary) SetTempFilterActive(true);
  bool found = false;
  try {
    int32_t code = 0;
    if (go_forward) {
      // First and Last put the cursor at the end to start from, and the fetch that follows steps
      // onto the nearest record the filters accept. A nonzero code from it leaves found false.
      if (restart) cursor_->First();
      code = cursor_->GetNextRecord({});
    } else {
      if (restart) cursor_->Last();
      code = cursor_->GetPriorRecord({});
    }
    if (code == 0) found = ResyncFinds([&] { Resync({platform::rmExact, platform::rmCenter}); });
  } catch (...) {
    if (temporary) SetTempFilterActive(false);
    throw;
  }
  if (temporary) SetTempFilterActive(false);
  SetFound(found);
  if (found) DoAfterScroll();
  return found;
}

bool TCairnDataSet::LocateValues(std::string_view key_fields, const platform::Variant& key_values,
                                 platform::TLocateOptions options) {
  CheckBrowseMode();
  CursorPosChanged();
  std::vector<platform::TField*> fields;
  GetFieldList(fields, key_fields);
  if (fields.empty()) platform::DatabaseError(platform::messages::kNoLocateFields);
  if (fields.size() > kMaxLocateFields) platform::DatabaseError(component_messages::kTooManyLocateFields);
  for (const platform::TField* field : fields) {
    if (field->IsBlob()) platform::DatabaseErrorFmt(component_messages::kBlobInLocate, {field->DisplayName()});
  }
  LocateRequest request;
  for (const platform::TField* field : fields) {
    const FieldDescriptor* base = cursor_->Fields().BaseOf(field->FieldName());
    if (base == nullptr) platform::DatabaseErrorFmt(platform::messages::kFieldNotFound, {field->FieldName()});
    // The request names fields by the cursor's own numbers, looked up by field name, not by the
    // position of the dataset's field objects.
    request.fields.push_back(base->Number());
  }

  platform::TRecordBuffer buffer = TempBuffer();
  const platform::TRecordBuffer saved_filter_buffer = FilterBuffer();
  {
    // In filter state, field access goes to the filter buffer, so assigning to the field objects
    // fills the spare buffer and leaves the active record alone. The previous filter buffer is put
    // back on both paths out.
    TempState filter_state(*this, platform::dsFilter);
    SetFilterBuffer(buffer);
    try {
      cursor_->InitRecordBuffer(RecordOf(buffer));
      const auto assign = [](platform::TField& field, const platform::Variant& value) {
        if (value.IsNullOrEmpty()) {
          field.Clear();
        } else if (field.DataType() == platform::ftLargeint) {
          field.SetAsLargeInt(value.AsInt64());
        } else {
          field.SetValue(value);
        }
      };
      if (key_values.IsArray()) {
        const std::vector<platform::Variant>& items = key_values.Items();
        // Values pair with fields by position and the shorter list ends the loop: with three
        // fields and two values, the third field keeps what InitRecordBuffer gave it.
        for (size_t k = 0; k < fields.size() && k < items.size(); ++k) assign(*fields[k], items[k]);
      } else {
        assign(*fields[0], key_values);
      }
      const platform::TField& last = *fields.back();
      if (options.Contains(platform::loPartialKey) && last.DataType() == platform::ftString) {
        // A partial match applies to the last field alone, and its length is read back from the
        // field after assignment. For two fields with the values "Smith" and "Ber", partial_length
        // is 3 and the first field is compared whole.
        request.partial_length = static_cast<int16_t>(last.AsString().size());
      }
    } catch (...) {
      SetFilterBuffer(saved_filter_buffer);
      throw;
    }
    SetFilterBuffer(saved_filter_buffer);
  }
  request.values = RecordOf(buffer);
  request.case_insensitive = options.Contains(platform::loCaseInsensitive);
  return cursor_->Locate(request);
}

bool TCairnDataSet::Locate(std::string_view key_fields, const platform::Variant& key_values,
                           platform::TLocateOptions options) {
  DoBeforeScroll();
  if (!LocateValues(key_fields, key_values, options)) return false;
  // The cursor found a record, but it can vanish before the window is read again; that counts as
  // not found.
  if (!ResyncFinds([&] { Resync({platform::rmExact, platform::rmCenter}); })) return false;
  DoAfterScroll();
  return true;
}

platform::Variant TCairnDataSet::Lookup(std::string_view key_fields, const platform::Variant& key_values,
                                        std::string_view result_fields) {
  platform::Variant result = platform::Variant::Null();
  if (!LocateValues(key_fields, key_values, {})) return result;
  // The found record goes into the spare buffer, and the result is read from there with its
  // calculated fields; the window does not move.
  platform::TRecordBuffer buffer = TempBuffer();
  // This overwrites the key values LocateValues left in the same spare buffer, which is fine once
  // the search has returned.
  if (cursor_->GetCurrentRecord(RecordOf(buffer)) != 0) return result;
  GetCalcFields(buffer);
  const platform::TRecordBuffer saved_calc_buffer = CalcBuffer();
  TempState calc_state(*this, platform::dsCalcFields);
  // In calculation state fields read from this buffer, so FieldValues sees the found record
  // instead of the active one.
  SetCalcBuffer(buffer);
  try {
    result = FieldValues(result_fields);
  } catch (...) {
    SetCalcBuffer(saved_calc_buffer);
    throw;
  }
  SetCalcBuffer(saved_calc_buffer);
  return result;
}

// ---- The saved filter state

void TCairnDataSet::SaveFilterState() {
  saved_filter_state_ = {.saved = true,
                         .filtered = Filtered(),
                         .temp_active = temp_filter_active_,
                         .text = Filter(),
                         .options = FilterOptions(),
                         .on_filter_record = OnFilterRecord(),
                         .expression = expression_filter_,
                         .callback = callback_filter_};
  // The filters stay with the cursor, inactive, until they are restored.
  if (Filtered() || temp_filter_active_) {
    CursorPosChanged();
    DeactivateFilters();
  }
  // The saved state now holds the handles. Emptying the members keeps a later SetFilterObject from
  // dropping the parked filters.
  expression_filter_.reset();
  callback_filter_.reset();
  temp_filter_active_ = false;
  // The base class setters store the values without the fetching and filter changes of this
  // class's own versions.
  TDataSet::SetFiltered(false);
  TDataSet::SetFilterText({});
  TDataSet::SetFilterOptions({});
  if (keys_.Allocated()) keys_.Save();
}

bool TCairnDataSet::ClearFilterState() {
  // Going first, this makes the later setters store their values without rebuilding a filter each
  // time. The next call ends a search's activation, which SetFiltered(false) leaves running.
  SetFiltered(false);
  SetTempFilterActive(false);
  SetOnFilterRecord(nullptr);
  SetFilterText({});
  SetFilterOptions({});
  return CancelCursorRange();
}

bool TCairnDataSet::RestoreFilterState() {
  if (!saved_filter_state_.saved) return false;
  SavedFilterState saved = std::move(saved_filter_state_);
  // Emptied at once, so a second restore without a new save returns false.
  saved_filter_state_ = {};
  // Filters made since the state was saved give way to the saved ones.
  for (const std::optional<FilterHandle>& current : {expression_filter_, callback_filter_}) {
    if (current && cursor_ != nullptr) cursor_->DropFilter(*current);
  }
  expression_filter_ = saved.expression;
  callback_filter_ = saved.callback;
  temp_filter_active_ = saved.temp_active;
  TDataSet::SetFilterText(saved.text);
  TDataSet::SetFilterOptions(saved.options);
  TDataSet::SetOnFilterRecord(std::move(saved.on_filter_record));
  TDataSet::SetFiltered(saved.filtered);
  if (cursor_ != nullptr && (saved.filtered || saved.temp_active)) {
    CursorPosChanged();
    for (const std::optional<FilterHandle>& filter : {expression_filter_, callback_filter_}) {
      if (filter) cursor_->ActivateFilter(*filter);
    }
  }
  // Restore zeroes the record of the range last sent, so ApplyCursorRange finds a difference and
  // sends the saved range again.
  if (keys_.Allocated()) keys_.Restore();
  return ApplyCursorRange();
}

}  // namespace cairn

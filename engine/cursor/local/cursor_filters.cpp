// The cursor's filters: making them from text, trees or callbacks, activating, deactivating,
// dropping and updating them, and the sorted list of the visible records' keys.
#include <algorithm>
#include <chrono>

#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/interface/filter_text.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/view/filter_planner.h"
#include "engine/expr/expression_rewrite.h"

namespace cairn {

// Turns a filter given as text, tree or callback into a TFilter kept in open_->view and known to
// callers by a handle. Expression filters go through FinishFilter, which binds their columns and
// lets PlanFilter rate and reorder them; PlannerIndexes answers the planner's questions about
// indexes, key lengths and record counts from the cursor. Activating, deactivating, dropping and
// updating end in FiltersChanged, which rebuilds the sorted key list from the new set of visible
// records and then repositions the cursor. That list is optional: open_->order carries it when few
// enough records are visible.
struct LocalCursor::PlannerIndexes final : FilterIndexes {
  explicit PlannerIndexes(LocalCursor& cursor, TFilter* filter = nullptr) : cursor(cursor), filter(filter) {}
  int32_t SelectIndexForField(int16_t field, bool case_insensitive, bool any_case) override {
    return cursor.SelectIndexForField(field, case_insensitive, any_case);
  }
  bool InTextIndex(int16_t field) override {
    const std::vector<int16_t>& fields = cursor.TextIndexFields();
    return std::find(fields.begin(), fields.end(), field) != fields.end();
  }
  const FieldDescriptor* TableField(int16_t field) override { return cursor.FieldDescriptorAt(field); }
  int32_t TextLocale() override { return cursor.GetLocaleID(); }
  int64_t CountRecords(const TExpToken& node) override {
    TRecordsBitmap bitmap;
    bitmap.SetSize(cursor.RecordSlots());
    bitmap.SetAll();
    if (filter != nullptr) cursor.BuildNodeBitmap(*filter, node, bitmap, false);
    return bitmap.Count();
  }
  int32_t KeyLength(const TExpToken& node) override {
    const IndexedColumn target = IndexedColumnOf(node);
    if (target.text_search || target.column == nullptr) return kFullTextKeyLength;
    const int32_t number = cursor.SelectIndexForField(target.column->FieldNumber, target.case_insensitive, false);
    return number < 0 ? cursor.GetRecordSize() : cursor.Table().IndexDescriptorAt(number).KeyLength();
  }
  int64_t RecordSlots() override { return cursor.RecordSlots(); }
  int32_t RecordSize() override { return cursor.GetRecordSize(); }
  LocalCursor& cursor;
  TFilter* filter;
};

// Picks the index with the shortest key among those whose first field is the wanted one, or gives
// -1. On equal key lengths the lower index number wins, because a later index must be strictly
// shorter to replace it.
int32_t LocalCursor::SelectIndexForField(int16_t field, bool case_insensitive, bool any_case) const {
  const LocalTable& table = *open_->table;
  const FieldDescriptor* descriptor = FieldDescriptorAt(field);
  const bool text = descriptor != nullptr && descriptor->Type() == kFieldTypeString;
  int32_t best = -1;
  int32_t best_length = 0;
  // Index descriptors are numbered from 0 up to and including IndexCount(), hence the <=.
  for (int32_t n = 0; n <= table.IndexCount(); ++n) {
    const IndexDescriptor& index = table.IndexDescriptorAt(n);
    if (index.ListedFieldCount() < 1 || index.FieldNumber(0) != field) continue;
    // The case setting matters for text fields alone; an index on a number qualifies whatever its
    // flag says.
    if (!any_case && text && index.CaseInsensitive() != case_insensitive) continue;
    // A descending text field under a locale other than 0 would need key ranges that end at the
    // highest text, which its collation cannot name: such an index serves no filter.
    if (text && open_->locale_id != 0 && index.FieldDescending(0)) continue;
    if (best < 0 || index.KeyLength() < best_length) {
      best = n;
      best_length = index.KeyLength();
    }
  }
  return best;
}

ExpEvalContext LocalCursor::EvalContext() {
  ExpEvalContext context;
  context.Owner = this;
  context.Locale = open_->locale_id;
  custom_functions_.Install(context);
  return context;
}

// Rates a tree that belongs to no filter: without estimates it goes by level only, and nothing is
// reordered.
uint8_t LocalCursor::GetOptimizationLevel(TExpToken& tree) {
  PlannerIndexes indexes(*this);
  return RateFilterExpression(tree, indexes);
}

FilterHandle LocalCursor::AddFilter(std::string_view text, const FilterOptions& options) {
  CheckPositioned();
  // The limit is tested before compiling, so a full list is reported even when the text is also
  // invalid. FinishFilter tests it again for filters made from trees.
  if (open_->view.Filters().size() >= 64) RaiseFilterError(CAIRN_INTERNALLIMIT, {});
  std::unique_ptr<TExpToken> tree = CompileFilterText(*this, text, this, &custom_functions_);
  auto filter = std::make_unique<TFilter>();
  filter->text = std::string(text);
  filter->estimate = options.estimate;
  filter->no_partial_compare = options.no_partial_compare;
  filter->case_insensitive = options.case_insensitive;
  filter->after_others = options.after_others;
  filter->expression = PrepareExpression(*tree, EvalContext(), options.no_partial_compare, options.case_insensitive);
  // The compiled tree is kept beside the prepared one, so that UpdateFilter can prepare it anew
  // under the locale and custom functions of that moment.
  filter->source = std::move(tree);
  return FinishFilter(std::move(filter));
}

// The given tree becomes the expression as it stands, without PrepareExpression; that step is
// applied to the source copy when UpdateFilter runs.
FilterHandle LocalCursor::AddFilter(std::unique_ptr<TExpToken> tree, const FilterOptions& options) {
  CheckPositioned();
  if (!tree) RaiseFilterError(CAIRN_INVALIDFILTER, "invalid filter specified");
  auto filter = std::make_unique<TFilter>();
  filter->after_others = options.after_others;
  filter->estimate = options.estimate;
  filter->no_partial_compare = options.no_partial_compare;
  filter->case_insensitive = options.case_insensitive;
  // The copy has to be made before the move on the next line, which leaves tree null.
  filter->source = CopyExpression(*tree);
  filter->expression = std::move(tree);
  return FinishFilter(std::move(filter));
}

// A callback filter has no expression or source, so there is nothing to bind or plan and it skips
// FinishFilter.
FilterHandle LocalCursor::AddCallbackFilter(FilterCallback callback, const FilterOptions& options) {
  CheckPositioned();
  if (!callback) RaiseFilterError(CAIRN_INVALIDFILTER, "invalid filter specified");
  auto filter = std::make_unique<TFilter>();
  filter->callback = std::move(callback);
  filter->after_others = options.after_others;
  return HandOut(open_->view.InsertFilter(std::move(filter)));
}

// Handles come from a counter that only goes up here, so a dropped filter's number is not given to
// a later one. The table stores a plain pointer, which is valid as long as the filter stays in the
// view.
FilterHandle LocalCursor::HandOut(TFilter& filter) {
  const auto handle = static_cast<FilterHandle>(++last_filter_handle_);
  open_->filter_handles.emplace_back(handle, &filter);
  return handle;
}

// A null result means all filters, not a failed search; an unknown handle raises
// CAIRN_NOSUCHFILTER instead.
TFilter* LocalCursor::FilterOf(FilterHandle handle) const {
  if (handle == FilterHandle::kAllFilters) return nullptr;
  for (const auto& [held, filter] : open_->filter_handles) {
    if (held == handle) return filter;
  }
  RaiseFilterError(CAIRN_NOSUCHFILTER, {});
}

// For operations that need a single filter: kAllFilters is refused with the same error as an
// unknown handle.
TFilter& LocalCursor::OneFilter(FilterHandle handle) const {
  TFilter* filter = FilterOf(handle);
  if (filter == nullptr) RaiseFilterError(CAIRN_NOSUCHFILTER, {});
  return *filter;
}

FilterState LocalCursor::GetFilterState(FilterHandle handle) const {
  CheckPositioned();
  const TFilter& filter = OneFilter(handle);
  return {.active = filter.active, .optimisation_level = filter.optimisation_level, .reordered = filter.reordered};
}

// Gives the filter's own tree, not a copy, and null for a callback filter. Changes made to it
// reach the evaluated expression only through UpdateFilter.
TExpToken* LocalCursor::FilterSource(FilterHandle handle) {
  CheckPositioned();
  return OneFilter(handle).source.get();
}

// Everything that can refuse the filter comes before InsertFilter, so an error leaves the filter
// list and the handles as they were.
FilterHandle LocalCursor::FinishFilter(std::unique_ptr<TFilter> filter) {
  if (open_->view.Filters().size() >= 64) RaiseFilterError(CAIRN_INTERNALLIMIT, {});
  filter->columns = RecordColumns(this, this);
  if (!filter->columns.Bind(*filter->expression, [&](int16_t number) { return FieldDescriptorAt(number); })) {
    RaiseFilterError(CAIRN_INVALIDFILTER, "filter expression reads an unknown column");
  }
  filter->expression->Parent = nullptr;
  PlanFilter(*filter);
  return HandOut(open_->view.InsertFilter(std::move(filter)));
}

void LocalCursor::PlanFilter(TFilter& filter) {
  Reading([&] {
    PlannerIndexes indexes(*this, &filter);
    FilterEstimates estimates;
    TExpToken& root = *filter.expression;
    // Estimates order the sides of ANDs; a tree without one has nothing to order.
    const bool has_and = VisitTokens(&root, [](const TExpToken& token) { return IsAndNode(token); });
    // A null pointer here makes both rating and reordering work from the levels alone.
    FilterEstimates* wanted = filter.estimate && has_and ? &estimates : nullptr;
    filter.optimisation_level = RateFilterExpression(root, indexes, wanted);
    filter.reordered = ReorderAndOperands(root, wanted);
    // Rating with estimates evaluated parts of the tree before they moved.
    if (filter.reordered) {
      NoteTreeEdited(root);
      // A condition's rating can depend on what stands before it, so the level found for the old
      // order no longer holds.
      filter.optimisation_level = RateFilterExpression(root, indexes, wanted);
    }
  });
}

// The order counts: the key list is built from the view as it now is, and Resync comes last, when
// open_->order is the one the cursor goes on with.
void LocalCursor::FiltersChanged() {
  ViewChanged();
  BuildFilterKeyList();
  Resync();
}

void LocalCursor::ActivateFilter(FilterHandle handle) {
  CheckPositioned();
  TFilter* filter = FilterOf(handle);
  Reading(
      [&] {
        open_->order->CalcRange();
        const auto start = std::chrono::steady_clock::now();
        WithRelease([&] { open_->view.ActivateFilter(filter); }, [&] { ViewChanged(); });
        // Seconds spent building in the view, without the key list. When the build throws, this
        // line is not reached and the earlier figure stays.
        filter_statistics_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        FiltersChanged();
      },
      ReadBracket::Entry::kOperation);
}

void LocalCursor::DeactivateFilter(FilterHandle handle) {
  CheckPositioned();
  TFilter* filter = FilterOf(handle);
  Reading(
      [&] {
        open_->order->CalcRange();
        // The filter stays in the list and keeps its handle, so it can be activated again.
        open_->view.DeactivateFilter(filter);
        FiltersChanged();
      },
      ReadBracket::Entry::kOperation);
}

void LocalCursor::DropFilter(FilterHandle handle) {
  CheckPositioned();
  TFilter* filter = FilterOf(handle);
  Reading(
      [&] {
        open_->order->CalcRange();
        // After this call the pointer serves only for comparison with the held ones; it is not
        // followed again.
        open_->view.DropFilter(filter);
        // The handles go with their filters, so a stale one is refused rather than taken for another.
        std::erase_if(open_->filter_handles,
                      [&](const auto& held) { return filter == nullptr || held.second == filter; });
        FiltersChanged();
      },
      ReadBracket::Entry::kOperation);
}

// Prepares the filter again from its source and, if it is active, runs it again. A callback filter
// has no source and goes straight to the second part.
void LocalCursor::UpdateFilter(FilterHandle handle) {
  CheckPositioned();
  TFilter& filter = OneFilter(handle);
  Reading(
      [&] {
        if (filter.source) {
          std::unique_ptr<TExpToken> prepared =
              PrepareExpression(*filter.source, EvalContext(), filter.no_partial_compare, filter.case_insensitive);
          // The new tree and its columns are built aside, so a failed Bind leaves the filter with
          // its old expression.
          RecordColumns columns(this, this);
          if (!columns.Bind(*prepared, [&](int16_t number) { return FieldDescriptorAt(number); })) {
            RaiseFilterError(CAIRN_INVALIDFILTER, "filter expression reads an unknown column");
          }
          prepared->Parent = nullptr;
          // Moving the pointer leaves the tree's nodes where they are, so the columns bound to
          // them just before still fit.
          filter.expression = std::move(prepared);
          filter.columns = std::move(columns);
          PlanFilter(filter);
        }
        if (filter.active) {
          WithRelease([&] { open_->view.RerunFilter(filter); }, [&] { ViewChanged(); });
        }
        FiltersChanged();
      },
      ReadBracket::Entry::kOperation);
}

std::span<const uint8_t> LocalCursor::ScanRecord(int32_t n) {
  TDataFile& data = open_->table->DataFile();
  // A record not cached brings the records after it along in one read.
  ReadAhead ahead;
  if (data.FindCachedBuffer(n) == nullptr) ahead = {data.GetReadAheadLimit(), ReadDirection::kForward};
  return ReadRecordAhead(n, ahead);
}

// ---------------------------------------------------------------------------------------------
// The filtered-key list

void LocalCursor::BuildFilterKeyList() {
  IndexOrder* index = open_->order->Index();
  if (index == nullptr) return;
  // The keys must be collected while the index order is whole, since both branches below move out
  // of it.
  std::optional<std::vector<FilteredKey>> keys = VisibleKeys(*index);
  // The index order goes on with the new list, or without one.
  if (keys) {
    // The new order is complete before the assignment destroys the old one, which index points
    // into.
    open_->order = std::make_unique<FilteredKeyOrder>(std::move(*index), std::move(*keys));
  } else if (open_->order->FilteredKeys() != nullptr) {
    // Reached only when a list has to be taken away; an index order without one is left alone.
    open_->order = std::make_unique<IndexOrder>(std::move(*index));
  }
}

// Gives the visible records' bookmarks in index order, or nothing when no filter is active, a
// range is set, no record is visible or too many are.
std::optional<std::vector<FilteredKey>> LocalCursor::VisibleKeys(const IndexOrder& index) {
  if (!open_->view.FiltersActive() || index.RangeActive()) return std::nullopt;
  const int32_t slots = RecordSlots();
  const int32_t count = open_->view.FilteredCount();
  if (slots == 0 || count == 0) return std::nullopt;
  const int64_t threshold = database_.Engine().Settings().Values().TableFilterIndexThreshhold;
  // The threshold is a percentage of the record slots. With 400 slots and a threshold of 1, 4
  // records give 400 > 400 and get a list, while 5 give 500 > 400 and do not. The sums are done in
  // 64 bits so that large tables do not overflow them.
  if (static_cast<int64_t>(count) * 100 > threshold * slots) return std::nullopt;
  std::vector<FilteredKey> keys;
  int32_t n = 0;
  while (open_->view.VisibleRecords().NextSetBit(n)) keys.push_back({index.BookmarkOf(ReadRecord(n), n), n});
  // The bitmap yields records by number, so the keys still have to be put in index order.
  std::sort(keys.begin(), keys.end(),
            [&](const FilteredKey& a, const FilteredKey& b) { return index.CompareBookmarks(a.key, b.key) < 0; });
  return keys;
}

}  // namespace cairn

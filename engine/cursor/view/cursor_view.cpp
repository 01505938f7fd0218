// The records a cursor shows: range and filter bitmaps, and record-by-record filter evaluation.
#include "engine/cursor/view/cursor_view.h"

#include <algorithm>

#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/expr/expression_eval.h"
#include "engine/expr/operator_eval.h"

namespace cairn {

namespace {

constexpr size_t kMaxFilters = 64;

// The deleted-record chain is read record by record where a scan reads runs of them: it is walked
// where the deleted records are at most a sixteenth of the bitmap's and at most kChainWalkLimit,
// all read under one read lock (a scan of 409,600 records reads as many between two pauses).
constexpr int64_t kChainWalkShare = 16;
constexpr int64_t kChainWalkLimit = 4'096;

bool Deleted(std::span<const uint8_t> record) {
  return !record.empty() && record[record_layout::kStatus] == record_layout::kDeleted;
}

// Bit n of a bitmap sized to the slots.
void SetBitTo(TRecordsBitmap& bitmap, int32_t slots, int32_t n, bool value) {
  bitmap.SetSize(slots);
  if (value) {
    bitmap.SetBit(n);
  } else {
    bitmap.ClearBit(n);
  }
}

}  // namespace

void CursorView::UpdateFilteredFlag() {
  filters_active_ = source_.OrderWalksVisibleRecords() ||
                    std::any_of(filters_.begin(), filters_.end(), [](const auto& filter) { return filter->active; });
}

void CursorView::SetAllSlots(TRecordsBitmap& bitmap) {
  bitmap.SetSize(source_.RecordSlots());
  bitmap.SetAll();
}

void CursorView::BuildRangeBitmap() {
  range_.SetSize(source_.RecordSlots());
  source_.CollectRangeRecords(range_);
}

void CursorView::CountFilteredRecords() {
  if (!filters_active_) return;
  const int32_t slots = source_.RecordSlots();
  if (slots == 0) {
    deleted_unread_ = false;
    visible_.SetSize(0);
    visible_count_ = 0;
    filtered_count_ = 0;
    return;
  }
  bool restricted = false;
  if (source_.RangeActive()) {
    visible_.Assign(range_);
    visible_.SetSize(slots);
    restricted = true;
  } else {
    SetAllSlots(visible_);
  }
  for (const auto& filter : filters_) {
    if (!filter->active) continue;
    filter->bitmap.SetSize(slots);
    if (restricted) {
      visible_.AndBits(filter->bitmap);
    } else {
      visible_.Assign(filter->bitmap);
      restricted = true;
    }
  }
  // Every slot set would show deleted records too: the view shows only records that exist. Where
  // the header counts a record in every slot none is deleted, and nothing is read or counted:
  // opening a table that only grows then costs the same at any size. Where few are deleted, only
  // the deleted-record chain is read, and the header's count is the view's. Where many are, they
  // are read out when first needed (SettleDeleted, StepVisible), the header's count the view's
  // until then.
  deleted_unread_ = false;
  if (restricted) {
    visible_count_ = visible_.Count();
  } else if (const int32_t total = source_.TotalRecords(); total == slots) {
    visible_count_ = slots;
  } else if (ClearDeletedChain(visible_, slots)) {
    visible_count_ = total;
  } else {
    deleted_unread_ = true;
    visible_count_ = total;
  }
  filtered_count_ = std::min(visible_count_, source_.TotalRecords());
}

const TRecordsBitmap& CursorView::VisibleRecords() const {
  SettleDeleted();
  return visible_;
}

bool CursorView::StepVisible(int32_t& n, bool forward) const {
  while (forward ? visible_.NextSetBit(n) : visible_.PriorSetBit(n)) {
    if (!deleted_unread_ || !Deleted(source_.ScanRecord(n))) return true;
    visible_.ClearBit(n);
  }
  return false;
}

int32_t CursorView::NextVisibleRecords(int32_t n, std::span<int32_t> records) const {
  return deleted_unread_ ? 0 : visible_.NextSetBits(n, records);
}

void CursorView::SettleDeleted() const {
  if (!deleted_unread_) return;
  // A read that fails leaves the flag up: what it cleared was deleted, the rest is read again.
  ReadOutDeleted(visible_);
  deleted_unread_ = false;
  visible_count_ = visible_.Count();
  filtered_count_ = std::min(visible_count_, source_.TotalRecords());
}

void CursorView::SizeVisible(int32_t slots) {
  const bool shrinks = slots < visible_.GetSize();
  // A count of what is left needs the deleted records out first.
  if (shrinks) SettleDeleted();
  visible_.SetSize(slots);
  if (shrinks) visible_count_ = visible_.Count();
}

template <class Visit>
void CursorView::Scan(const TRecordsBitmap& bitmap, Mode mode, Visit visit) const {
  const int32_t total = mode == Mode::kCandidates ? bitmap.Count() : bitmap.GetSize();
  const int32_t batch = std::max(1, total / std::max(1, source_.ReadLockBatches()));
  int32_t visited = 0;
  const auto after_visit = [&] {
    if (++visited % batch == 0) source_.PauseReadLock();
  };
  if (mode == Mode::kCandidates) {
    int32_t n = 0;
    while (bitmap.NextSetBit(n)) {
      visit(n);
      after_visit();
    }
  } else {
    for (int32_t n = 1; n <= bitmap.GetSize(); ++n) {
      visit(n);
      after_visit();
    }
  }
}

bool CursorView::ClearDeletedChain(TRecordsBitmap& bitmap, int64_t set_bits) {
  const int32_t slots = source_.RecordSlots();
  const int32_t total = source_.TotalRecords();
  const int32_t head = source_.FirstDeletedRecord();
  const int64_t deleted = static_cast<int64_t>(slots) - total;
  if (deleted <= 0 || deleted > kChainWalkLimit) return false;
  if (deleted * kChainWalkShare > (set_bits >= 0 ? set_bits : bitmap.Count())) return false;
  std::vector<int32_t> chain;
  chain.reserve(static_cast<size_t>(deleted));
  int32_t n = head;
  while (static_cast<int64_t>(chain.size()) < deleted) {
    if (n < 1 || n > slots) return false;
    const std::span<const uint8_t> record = source_.ReadRecord(n);
    if (record.size() < record_layout::kLink + 4 || !Deleted(record)) return false;
    chain.push_back(n);
    n = bytes::GetI32(record, record_layout::kLink);
  }
  // The chain ends where the header's count says, and the headers did not move meanwhile (a read
  // that finds the table changed reads them again).
  if ((n >= 1 && n <= slots) || source_.RecordSlots() != slots || source_.TotalRecords() != total ||
      source_.FirstDeletedRecord() != head) {
    return false;
  }
  // Each deleted record once: a chain that runs in a circle names some twice and misses others.
  std::sort(chain.begin(), chain.end());
  if (std::adjacent_find(chain.begin(), chain.end()) != chain.end()) return false;
  for (const int32_t record : chain) bitmap.ClearBit(record);
  return true;
}

void CursorView::ClearDeletedRecords(TRecordsBitmap& bitmap) {
  if (!ClearDeletedChain(bitmap, -1)) ReadOutDeleted(bitmap);
}

void CursorView::ReadOutDeleted(TRecordsBitmap& bitmap) const {
  Scan(bitmap, Mode::kCandidates, [&](int32_t n) {
    if (Deleted(source_.ScanRecord(n))) bitmap.ClearBit(n);
  });
}

bool CursorView::EvaluateRecord(TFilter& filter, const TExpToken* node, std::span<const uint8_t> record, int32_t n) {
  try {
    if (filter.IsCallback()) return filter.callback(record, n);
    ExpEvalContext context = source_.EvalContext();
    context.Row = record.data();
    context.Reader = &filter.columns;
    // The whole filter runs compiled; a part of it (an index bitmap's condition) on the tree.
    if (node == nullptr) return EvaluateFilter(*filter.expression, filter.columns, context);
    filter.columns.Load(record.data());
    context.ColumnsLoaded = true;
    TExpToken& root = const_cast<TExpToken&>(*node);
    EvaluateExpression(root, context);
    return !root.IsNull && NormalizeBoolean(root.ReadValue<int16_t>()) == 1;
  } catch (const ECairnEngineError& error) {
    // Another user changed or deleted the record meanwhile: it is left out, the scan goes on.
    if (error.Code() != CAIRN_KEYORRECDELETED) throw;
    return false;
  }
}

void CursorView::EvaluateRecords(TFilter& filter, const TExpToken* node, TRecordsBitmap& bitmap, bool candidates) {
  const Mode mode = candidates ? Mode::kCandidates : Mode::kAllRecords;
  if (mode == Mode::kAllRecords) bitmap.SetAll();
  Scan(bitmap, mode, [&](int32_t n) {
    const std::span<const uint8_t> record = source_.ScanRecord(n);
    if (Deleted(record) || !EvaluateRecord(filter, node, record, n)) bitmap.ClearBit(n);
  });
}

void CursorView::RunFilter(TFilter& filter) {
  const int32_t slots = source_.RecordSlots();
  if (!filter.active || slots == 0) return;
  SizeVisible(slots);
  Mode mode = Mode::kAllRecords;
  if (source_.RangeActive()) {
    BuildRangeBitmap();
    filter.bitmap.Assign(range_);
    mode = Mode::kCandidates;
  } else {
    SetAllSlots(filter.bitmap);
  }
  if (filter.optimisation_level != 2 && filter.after_others) {
    bool seeded = source_.RangeActive();
    for (const auto& earlier : filters_) {
      if (earlier.get() == &filter) break;
      if (!earlier->active) continue;
      earlier->bitmap.SetSize(slots);
      if (seeded) {
        filter.bitmap.AndBits(earlier->bitmap);
      } else {
        filter.bitmap.Assign(earlier->bitmap);
        seeded = true;
      }
      mode = Mode::kCandidates;
    }
  }
  filter.bitmap.SetSize(slots);
  const bool candidates = mode == Mode::kCandidates;
  if (filter.IsCallback() || filter.optimisation_level == 0 ||
      !source_.BuildFilterBitmap(filter, filter.bitmap, candidates)) {
    EvaluateRecords(filter, nullptr, filter.bitmap, candidates);
  }
}

void CursorView::RunAllFilters() {
  for (const auto& filter : filters_) RunFilter(*filter);
}

bool CursorView::IsRecordVisible(int32_t n, std::span<const uint8_t> record) {
  if (source_.RecordSlots() == 0) return false;
  if (source_.OrderWalksVisibleRecords()) return true;
  return Retest(n, record);
}

void CursorView::TakeInRecord(int32_t n, std::span<const uint8_t> record) {
  if (!filters_active_) return;
  const int32_t slots = source_.RecordSlots();
  if (n < 1 || n > slots) return;
  const bool visible = Retest(n, record);
  // The bit's old answer counts only once the deleted records are out.
  SettleDeleted();
  SizeVisible(slots);
  if (visible != visible_.GetBit(n)) {
    SetBitTo(visible_, slots, n, visible);
    visible_count_ += visible ? 1 : -1;
  }
  filtered_count_ = std::min(visible_count_, source_.TotalRecords());
}

bool CursorView::Retest(int32_t n, std::span<const uint8_t> record) {
  const int32_t slots = source_.RecordSlots();
  const bool live = !Deleted(record);
  // Without active filters no bitmap is kept: only the answer counts.
  const bool keep_bits = filters_active_;
  bool visible = live;
  if (source_.RangeActive()) {
    const bool inside = live && source_.KeyInRange(record);
    if (keep_bits) SetBitTo(range_, slots, n, inside);
    visible = visible && inside;
  }
  // Every filter keeps its own answer: one that refuses the record must not decide the bits of
  // the others, which stand alone once it is dropped or deactivated.
  for (const auto& filter : filters_) {
    if (!filter->active) continue;
    const bool kept = live && EvaluateRecord(*filter, nullptr, record, n);
    SetBitTo(filter->bitmap, slots, n, kept);
    visible = visible && kept;
  }
  return visible;
}

TFilter& CursorView::AddFilter(std::unique_ptr<TExpToken> expression, bool after_others) {
  if (filters_.size() >= kMaxFilters) source_.RaiseFilterError(CAIRN_INTERNALLIMIT);
  auto filter = std::make_unique<TFilter>();
  filter->columns = RecordColumns(source_.Owner(), source_.BlobReader());
  if (!filter->columns.Bind(*expression, [&](int16_t number) { return source_.TableField(number); })) {
    source_.RaiseFilterError(CAIRN_INVALIDFILTER, "filter expression reads an unknown column");
  }
  filter->expression = std::move(expression);
  filter->after_others = after_others;
  return InsertFilter(std::move(filter));
}

TFilter& CursorView::InsertFilter(std::unique_ptr<TFilter> filter) {
  if (filters_.size() >= kMaxFilters) source_.RaiseFilterError(CAIRN_INTERNALLIMIT);
  TFilter& added = *filter;
  if (filter->after_others) {
    filters_.push_back(std::move(filter));
  } else {
    const auto first_after =
        std::find_if(filters_.begin(), filters_.end(), [](const auto& f) { return f->after_others; });
    filters_.insert(first_after, std::move(filter));
  }
  return added;
}

bool CursorView::HasActiveCallbackFilter() const {
  return std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->active && f->IsCallback(); });
}

void CursorView::CheckListed(const TFilter* filter) const {
  if (filter == nullptr) return;
  const bool listed = std::any_of(filters_.begin(), filters_.end(), [&](const auto& f) { return f.get() == filter; });
  if (!listed) source_.RaiseFilterError(CAIRN_NOSUCHFILTER);
}

void CursorView::ActivateFilter(TFilter* filter) {
  CheckListed(filter);
  std::vector<TFilter*> activated;
  for (const auto& f : filters_) {
    if ((filter == nullptr || f.get() == filter) && !f->active) {
      f->active = true;
      activated.push_back(f.get());
    }
  }
  UpdateFilteredFlag();
  try {
    if (filter == nullptr) {
      RunAllFilters();
    } else {
      RunFilter(*filter);
    }
  } catch (...) {
    // A half-built bitmap would show a wrong record set without an error: the filters this call
    // activated go back to inactive before the error passes on.
    for (TFilter* f : activated) f->active = false;
    UpdateFilteredFlag();
    throw;
  }
  CountFilteredRecords();
}

void CursorView::DeactivateFilter(TFilter* filter) {
  CheckListed(filter);
  for (const auto& f : filters_) {
    if (filter == nullptr || f.get() == filter) f->active = false;
  }
  UpdateFilteredFlag();
  CountFilteredRecords();
}

void CursorView::RerunFilter(TFilter& filter) {
  CheckListed(&filter);
  try {
    RunFilter(filter);
  } catch (...) {
    filter.active = false;
    UpdateFilteredFlag();
    throw;
  }
  CountFilteredRecords();
}

void CursorView::DropFilter(TFilter* filter) {
  CheckListed(filter);
  if (filter == nullptr) {
    filters_.clear();
  } else {
    filters_.erase(std::find_if(filters_.begin(), filters_.end(), [&](const auto& f) { return f.get() == filter; }));
  }
  UpdateFilteredFlag();
  CountFilteredRecords();
}

void CursorView::Reset() {
  filters_.clear();
  deleted_unread_ = false;
  visible_.SetSize(0);
  visible_count_ = 0;
  range_.SetSize(0);
  filtered_count_ = 0;
  filters_active_ = false;
}

}  // namespace cairn

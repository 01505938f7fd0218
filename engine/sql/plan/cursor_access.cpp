// What a holder puts on a cursor and takes off (cursor_access.h).
#include "engine/sql/plan/cursor_access.h"

#include <utility>

namespace cairn {

// Records what one holder changes on a cursor so that Clear, which the destructor also calls, can
// undo it. UseIndex, SetRange and AddFilter each note their change as they make it. Moving hands
// those notes over and empties the source, whose destructor then leaves the cursor alone.
CursorAccess::CursorAccess(CursorAccess&& other) noexcept
    : cursor_(other.cursor_),
      filters_(std::move(other.filters_)),
      range_(std::exchange(other.range_, false)),
      index_before_(std::exchange(other.index_before_, std::nullopt)) {
  other.filters_.clear();
}

void CursorAccess::UseIndex(uint8_t number) {
  if (cursor_->IndexNumber() == number) return;
  // Only the first switch is remembered: going from index 2 to 5 to 7 keeps 2 for Clear.
  if (!index_before_) index_before_ = cursor_->IndexNumber();
  cursor_->SetIndexByNumber(number);
}

void CursorAccess::SetRange(int32_t index, std::span<const uint8_t> start, std::span<const uint8_t> end,
                            int32_t field_count) {
  UseIndex(static_cast<uint8_t>(index));
  range_ = true;
  cursor_->SetRange({.record = start, .field_count = field_count}, {.record = end, .field_count = field_count});
}

FilterHandle CursorAccess::AddFilter(std::unique_ptr<TExpToken> tree, bool estimate, bool activate) {
  const FilterHandle filter = cursor_->AddFilter(std::move(tree), {.estimate = estimate});
  filters_.push_back(filter);
  if (activate) cursor_->ActivateFilter(filter);
  return filter;
}

void CursorAccess::Clear() noexcept {
  if (filters_.empty() && !range_ && !index_before_) return;
  try {
    if (cursor_->Active()) {
      // Filters and range go before the earlier index returns, undoing SetRange's order.
      for (auto it = filters_.rbegin(); it != filters_.rend(); ++it) cursor_->DropFilter(*it);
      if (range_) cursor_->ResetRange();
      if (index_before_) cursor_->SetIndexByNumber(*index_before_);
    }
  } catch (...) {
  }
  // Reached even after an exception, so a second Clear does nothing.
  filters_.clear();
  range_ = false;
  index_before_.reset();
}

}  // namespace cairn

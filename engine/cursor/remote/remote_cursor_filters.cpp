// The remote cursor's filters: each is the server's, made on the twin by request, under a handle
// of this cursor's own that names the server's. A text is parsed and checked here against the
// table's fields and sent as a serialised tree (720); a callback filter is judged here, record by
// record, when the server asks (730, kind 1).
#include <algorithm>
#include <memory>
#include <vector>

#include "engine/core/remote/message_items.h"
#include "engine/core/remote/request_versions.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/request_codes.h"
#include "engine/cursor/interface/filter_text.h"
#include "engine/cursor/remote/remote_cursor.h"
#include "engine/cursor/remote/remote_twin_call.h"
#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_serial.h"
#include "engine/expr/record_access.h"

namespace cairn {

bool RemoteCursor::Filtered() const {
  return std::any_of(filters_.begin(), filters_.end(),
                     [](const std::unique_ptr<RemoteFilter>& f) { return f->active; });
}

RemoteCursor::RemoteFilter& RemoteCursor::FilterOf(FilterHandle filter) const {
  for (const std::unique_ptr<RemoteFilter>& held : filters_) {
    if (held->handle == filter) return *held;
  }
  RaiseError(CAIRN_NOSUCHFILTER);
}

void RemoteCursor::SendFilter(RemoteFilter& filter) {
  if (filter.source) {
    std::vector<uint8_t> tree;
    size_t size = 0;
    if (database_.OwnerSession().ServerVersion() <= kOldTokenKindsVersion) {
      std::unique_ptr<TExpToken> old = CopyExpression(*filter.source);
      TokenKindsToOldFormat(old.get());
      size = WriteExpression(old.get(), tree);
    } else {
      size = WriteExpression(filter.source.get(), tree);
    }
    TwinCall call(*this, REQUEST_ADDEXPRFILTER);
    call.WriteInt32(static_cast<int32_t>(size));
    call.WriteItems([&] {
      std::vector<uint8_t> items;
      ItemWriter writer(items);
      writer.Write(tree);
      writer.WriteBool(true);  // the server's filter owns the tree it reads
      writer.WriteBool(filter.options.after_others);
      writer.WriteBool(filter.options.estimate);
      return items;
    }());
    call.Send();
    filter.server = call.ReadInt32();
    filter.level = call.ReadByte();
  } else {
    TwinCall call(*this, REQUEST_ADDCALLBACKFILTER);
    call.WriteBool(filter.options.after_others);
    call.WriteBool(filter.options.estimate);
    call.Send();
    filter.server = call.ReadInt32();
    filter.level = 0;
  }
  filter.active = false;
}

FilterHandle RemoteCursor::AddFilter(std::string_view text, const FilterOptions& options) {
  CheckPositioned();
  // The server takes a tree as it comes, so a text's compare options (a trailing * as a prefix,
  // letter case) are applied here, as a local cursor applies them to its text.
  std::unique_ptr<TExpToken> tree = CompileFilterText(*this, text, nullptr, nullptr);
  ExpEvalContext context;
  context.Locale = GetLocaleID();
  return AddFilter(PrepareExpression(*tree, context, options.no_partial_compare, options.case_insensitive), options);
}

FilterHandle RemoteCursor::AddFilter(std::unique_ptr<TExpToken> tree, const FilterOptions& options) {
  if (!tree) RaiseError(CAIRN_INVALIDFILTER, "invalid filter specified");
  return KeepFilter(RemoteFilter{.source = std::move(tree), .options = options});
}

FilterHandle RemoteCursor::AddCallbackFilter(FilterCallback callback, const FilterOptions& options) {
  if (!callback) RaiseError(CAIRN_INVALIDFILTER, "invalid filter specified");
  return KeepFilter(RemoteFilter{.callback = std::move(callback), .options = options});
}

FilterHandle RemoteCursor::KeepFilter(RemoteFilter made) {
  CheckPositioned();
  auto filter = std::make_unique<RemoteFilter>(std::move(made));
  SendFilter(*filter);
  filter->handle = static_cast<FilterHandle>(++last_filter_);
  return filters_.emplace_back(std::move(filter))->handle;
}

// The filter counts as switched while the request runs: the server asks the callbacks of the
// filters active on its side then, and its callback does not say which filter it calls for.
void RemoteCursor::SwitchFilter(RemoteFilter& filter, bool active) {
  const bool was_active = filter.active;
  filter.active = active;
  try {
    TwinCall call(*this, active ? REQUEST_ACTIVATEFILTER : REQUEST_DEACTIVATEFILTER);
    WritePosition(call);
    call.WriteInt32(filter.server);
    call.Send();
    if (active && database_.OwnerSession().ServerVersion() >= kFilterTimingVersion) call.ReadDouble();
    TakeState(call);
  } catch (...) {
    filter.active = was_active;
    throw;
  }
  ForgetCurrent();
}

void RemoteCursor::ActivateFilter(FilterHandle filter) {
  CheckPositioned();
  if (filter != FilterHandle::kAllFilters) return SwitchFilter(FilterOf(filter), true);
  for (const std::unique_ptr<RemoteFilter>& held : filters_) SwitchFilter(*held, true);
}

void RemoteCursor::DeactivateFilter(FilterHandle filter) {
  CheckPositioned();
  if (filter != FilterHandle::kAllFilters) return SwitchFilter(FilterOf(filter), false);
  for (const std::unique_ptr<RemoteFilter>& held : filters_) SwitchFilter(*held, false);
}

void RemoteCursor::DropFilter(FilterHandle filter) {
  CheckPositioned();
  if (filter != FilterHandle::kAllFilters) {
    RemoteFilter& held = FilterOf(filter);
    DropOnServer(held);
    std::erase_if(filters_, [&](const std::unique_ptr<RemoteFilter>& f) { return f.get() == &held; });
    return;
  }
  while (!filters_.empty()) {
    DropOnServer(*filters_.front());
    filters_.erase(filters_.begin());
  }
}

// Inactive while the request runs: the callbacks the server raises then are for the filters that stay.
void RemoteCursor::DropOnServer(RemoteFilter& filter) {
  const bool was_active = filter.active;
  filter.active = false;
  try {
    TwinCall call(*this, REQUEST_DROPFILTER);
    WritePosition(call);
    call.WriteInt32(filter.server);
    call.Send();
    TakeState(call);
  } catch (...) {
    filter.active = was_active;
    throw;
  }
  ForgetCurrent();
}

void RemoteCursor::DropServerFilters() noexcept {
  for (const std::unique_ptr<RemoteFilter>& held : filters_) {
    try {
      DropOnServer(*held);
    } catch (...) {
      // The server drops them with the cursor.
    }
    held->active = false;
  }
}

FilterState RemoteCursor::GetFilterState(FilterHandle filter) const {
  CheckActive();
  const RemoteFilter& held = FilterOf(filter);
  return {.active = held.active, .optimisation_level = held.level};
}

TExpToken* RemoteCursor::FilterSource(FilterHandle filter) {
  CheckActive();
  return FilterOf(filter).source.get();
}

// The server takes the tree anew: the filter is dropped there and made again from its source,
// active again when it was.
void RemoteCursor::UpdateFilter(FilterHandle filter) {
  CheckPositioned();
  RemoteFilter& held = FilterOf(filter);
  const bool active = held.active;
  DropOnServer(held);
  SendFilter(held);
  if (active) SwitchFilter(held, true);
}

// Rating a tree needs the table's index statistics, which stay on the server.
uint8_t RemoteCursor::GetOptimizationLevel(TExpToken&) { RaiseNotCarried(); }

}  // namespace cairn

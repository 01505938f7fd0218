/*
 * Takes a request through its handle lookup, rights checks and reply, as its table entry
 * prescribes. The dispatcher calls ReadTarget, AskFirstNeed, the handler and CheckItemsNeedAsked
 * in that order; the target found first supplies the database and table for the later checks.
 * Logic errors mark a mismatch between an entry and its handler, not a client's mistake.
 */
#include "engine/server/threads/request_table.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/core/values/engine_error.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/server/sessions/server_session.h"
#include "engine/server/threads/server_thread.h"

namespace cairn {

// Callers go on to use the value they have just tested, so this must not return.
void RaiseMalformedRequest() { RaiseEngineError(CAIRN_UNCOMPRESS, MakeErrorContext(CAIRN_UNCOMPRESS)); }

// The entry is held by reference and must outlive the scope.
RequestScope::RequestScope(TServerThread& thread, TServerSession& session, const RequestEntry& entry)
    : thread_(thread), session_(session), entry_(entry), marks_(session.Handles()) {}

SessionHandles& RequestScope::Handles() const { return session_.Handles(); }

ItemReader& RequestScope::Items() const { return thread_.Request(); }

// The flag lets a handler call this for each item while the reply is begun once.
ItemWriter& RequestScope::Reply() {
  if (!replying_) {
    thread_.BeginReply(0);
    replying_ = true;
  }
  return thread_.Reply();
}

void RequestScope::ReadTarget() {
  if (entry_.first == HandleKind::kNone) return;
  target_id_ = Items().ReadNumber<int32_t>();
  target_ = &marks_.Use(target_id_, entry_.first, entry_.on_busy_database);
}

void RequestScope::AskFirstNeed() {
  const RightsNeed need = entry_.need.First();
  if (need.Empty() || target_ == nullptr) return;
  session_.CheckRights(target_->Database(), need, TargetTable());
}

// The kind is tested before the cast, since only a cursor's object may be treated as a
// ServedCursor.
std::string RequestScope::TargetTable() const {
  if (target_ == nullptr || target_->Kind() != HandleKind::kCursor) return {};
  const TDataCursor* cursor = static_cast<const ServedCursor&>(*target_).CursorOrNull();
  return cursor != nullptr ? cursor->GetTableName() : std::string();
}

void RequestScope::AskItemsNeed(RequestNeed::Flags flags, NeedPlace place) {
  const RequestNeed::ByFlags by_flags = entry_.need.ItemsNeed();
  // The table and its handler are written together: asking what the entry does not state is ours.
  if (by_flags == nullptr) throw std::logic_error("The request table states no need of this request's items");
  items_need_asked_ = true;
  const RightsNeed need = by_flags(flags);
  // A named database is checked with the table exactly as given, even an empty one; the target's
  // table is not filled in.
  if (!place.database.empty()) {
    session_.CheckRights(place.database, need, place.table);
    return;
  }
  if (target_ == nullptr) throw std::logic_error("A request without a handle must name the database it asks on");
  const std::string table = place.table.empty() ? TargetTable() : std::string(place.table);
  session_.CheckRights(target_->Database(), need, table);
}

// Reached only when the handler returns normally; one call to AskItemsNeed satisfies it, however
// many places the request touches.
void RequestScope::CheckItemsNeedAsked() const {
  if (entry_.need.ItemsNeed() != nullptr && !items_need_asked_) {
    throw std::logic_error("The request's handler returned without asking what its items need");
  }
}

void RequestTable::Add(uint16_t code, RequestEntry entry) {
  // Refers into `entry`, so the checks must be done before the move below.
  const RequestNeed& need = entry.need;
  if (entry.first == HandleKind::kNone && !need.First().Empty()) {
    throw std::logic_error("Request " + std::to_string(code) + " needs rights before its items but names no handle");
  }
  // An entry with only an items need passes, even without a handle; its handler must then name the
  // database.
  const bool needs_nothing = need.First().Empty() && need.ItemsNeed() == nullptr;
  if (needs_nothing && (need.NothingBecause() == nullptr || *need.NothingBecause() == '\0')) {
    throw std::logic_error("Request " + std::to_string(code) + " needs nothing and does not say why");
  }
  entries_.insert_or_assign(code, std::move(entry));
}

ServedObject& RequestScope::TargetObject(HandleKind kind) const {
  // The table's entry and its handler are written together; a handler asking for another kind
  // than its entry reads is a fault of ours, not of the client.
  if (target_ == nullptr || kind != entry_.first) throw std::logic_error("The request's first item is no such handle");
  return *target_;
}

ServedObject& RequestScope::ReadHandleOf(HandleKind kind) {
  // Tested before the item is read. Unlike in ReadTarget, the entry's on_busy_database is not
  // passed on for these handles.
  if (std::find(entry_.later.begin(), entry_.later.end(), kind) == entry_.later.end()) {
    throw std::logic_error("The request table does not list this kind of handle for the request");
  }
  return marks_.Use(Items().ReadNumber<int32_t>(), kind);
}

}  // namespace cairn

#include "engine/server/threads/request_table.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/values/engine_error.h"
#include "engine/server/sessions/server_session.h"
#include "engine/server/threads/server_thread.h"

namespace cairn {

void RaiseMalformedRequest() { RaiseEngineError(CAIRN_UNCOMPRESS, MakeErrorContext(CAIRN_UNCOMPRESS)); }

RequestScope::RequestScope(TServerThread& thread, TServerSession& session, const RequestEntry& entry)
    : thread_(thread), session_(session), entry_(entry), marks_(session.Handles()) {}

SessionHandles& RequestScope::Handles() const { return session_.Handles(); }

ItemReader& RequestScope::Items() const { return thread_.Request(); }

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

ServedObject& RequestScope::TargetObject(HandleKind kind) const {
  // The table's entry and its handler are written together; a handler asking for another kind
  // than its entry reads is a fault of ours, not of the client.
  if (target_ == nullptr || kind != entry_.first) throw std::logic_error("The request's first item is no such handle");
  return *target_;
}

ServedObject& RequestScope::ReadHandleOf(HandleKind kind) {
  if (std::find(entry_.later.begin(), entry_.later.end(), kind) == entry_.later.end()) {
    throw std::logic_error("The request table does not list this kind of handle for the request");
  }
  return marks_.Use(Items().ReadNumber<int32_t>(), kind);
}

}  // namespace cairn

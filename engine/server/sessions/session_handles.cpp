#include "engine/server/sessions/session_handles.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>

#include "engine/core/values/engine_error.h"
#include "platform/os/system_info.h"

namespace cairn {
namespace {

constexpr uint32_t kLastId = std::numeric_limits<int32_t>::max();

// One counter for every session of the process, so no two sessions ever hold the same id. It starts
// below 2^30 at a point drawn from the system's random source, which leaves room for a thousand
// million handles and keeps a client from guessing the ids of a server that just started.
std::atomic<uint32_t>& NextId() {
  static std::atomic<uint32_t> next = [] {
    uint32_t drawn = 0;
    platform::FillRandom(&drawn, sizeof drawn);
    return (drawn & 0x3FFF'FFFF) + 1;
  }();
  return next;
}

[[noreturn]] void RaiseInvalidRequest() {
  RaiseEngineError(CAIRN_REMOTEINVREQUEST, MakeErrorContext(CAIRN_REMOTEINVREQUEST));
}

const char* KindName(HandleKind kind) {
  switch (kind) {
    case HandleKind::kDatabase:
      return "database";
    case HandleKind::kCursor:
      return "cursor";
    case HandleKind::kStatement:
      return "statement";
    case HandleKind::kBlob:
      return "BLOB";
    case HandleKind::kFilter:
      return "filter";
    case HandleKind::kNone:
      break;
  }
  return "object";
}

[[noreturn]] void RaiseBusy(HandleKind kind) {
  const std::string message =
      std::string("The ") + KindName(kind) + " is in use by the request that waits for the answer to a callback";
  RaiseEngineError(CAIRN_REMOTECALLBACKERR, MakeErrorContext(CAIRN_REMOTECALLBACKERR, {.message = message}));
}

}  // namespace

SessionHandles::SessionHandles(size_t limit) : limit_(limit) {}

// No request runs on a table that goes, so nothing in it is busy.
SessionHandles::~SessionHandles() { Clear(); }

SessionHandles::Marks::~Marks() {
  // A request's own marks go as it ends; what it freed meanwhile is no longer found.
  for (const int32_t id : marked_) {
    if (Entry* entry = handles_.Find(id)) entry->marked = kUnmarked;
  }
}

ServedObject& SessionHandles::Marks::Use(int32_t id, HandleKind kind, bool busyDatabase) {
  ServedObject& object = handles_.Get(id, kind);
  Entry& entry = *handles_.Find(id);
  if (!(busyDatabase && kind == HandleKind::kDatabase)) handles_.CheckNotBusy(entry);
  // A mark from below stays: it is the one that makes the object busy.
  if (entry.marked == kUnmarked) {
    entry.marked = handles_.level_;
    marked_.push_back(id);
  }
  return object;
}

void SessionHandles::CheckNotBusy(const Entry& entry) const {
  if (level_ == 0) return;
  // Up the owners: a busy owner makes what belongs to it busy.
  for (const Entry* up = &entry; up != nullptr; up = up->owner == 0 ? nullptr : Find(up->owner)) {
    if (MarkedBelow(*up)) RaiseBusy(entry.object->Kind());
  }
  // Down what belongs to it: an owner of a busy object is busy.
  for (const int32_t id : Family(entry.id)) {
    if (MarkedBelow(*Find(id))) RaiseBusy(entry.object->Kind());
  }
  // A database is one however many handles the client opened it under.
  if (entry.object->Kind() == HandleKind::kDatabase) CheckDatabaseNotBusy(entry.object->Database());
}

void SessionHandles::CheckDatabaseNotBusy(const TDataDirectory& database) const {
  if (level_ == 0) return;
  for (const Entry& entry : entries_) {
    if (MarkedBelow(entry) && &entry.object->Database() == &database) RaiseBusy(HandleKind::kDatabase);
  }
}

const SessionHandles::Entry* SessionHandles::Find(int32_t id) const {
  const auto found = std::lower_bound(entries_.begin(), entries_.end(), id,
                                      [](const Entry& entry, int32_t key) { return entry.id < key; });
  return found != entries_.end() && found->id == id ? &*found : nullptr;
}

int32_t SessionHandles::Add(std::unique_ptr<ServedObject> object, int32_t owner) {
  if (owner != 0 && Find(owner) == nullptr) RaiseInvalidRequest();
  if (entries_.size() >= limit_) RaiseEngineError(CAIRN_OSENOMEM, MakeErrorContext(CAIRN_OSENOMEM));
  const uint32_t next = NextId().fetch_add(1);
  if (next > kLastId) RaiseEngineError(CAIRN_OSENOMEM, MakeErrorContext(CAIRN_OSENOMEM));
  const auto id = static_cast<int32_t>(next);
  entries_.push_back({.id = id, .owner = owner, .object = std::move(object)});
  return id;
}

ServedObject& SessionHandles::Get(int32_t id, HandleKind kind) const {
  const Entry* entry = Find(id);
  if (entry == nullptr || entry->object->Kind() != kind) RaiseInvalidRequest();
  return *entry->object;
}

std::vector<ServedObject*> SessionHandles::ObjectsOf(HandleKind kind) const {
  std::vector<ServedObject*> objects;
  for (const Entry& entry : entries_) {
    if (entry.object->Kind() == kind) objects.push_back(entry.object.get());
  }
  return objects;
}

std::vector<int32_t> SessionHandles::IdsOf(HandleKind kind) const {
  std::vector<int32_t> ids;
  for (const Entry& entry : entries_) {
    if (entry.object->Kind() == kind) ids.push_back(entry.id);
  }
  return ids;
}

std::vector<int32_t> SessionHandles::Owned(int32_t owner) const {
  std::vector<int32_t> owned;
  for (const Entry& entry : entries_) {
    if (entry.owner == owner) owned.push_back(entry.id);
  }
  return owned;
}

int32_t SessionHandles::OwnerOf(int32_t id) const {
  const Entry* entry = Find(id);
  if (entry == nullptr) RaiseEngineError(CAIRN_REMOTEINVREQUEST, MakeErrorContext(CAIRN_REMOTEINVREQUEST));
  return entry->owner;
}

size_t SessionHandles::CountOf(HandleKind kind) const {
  return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(),
                                           [&](const Entry& entry) { return entry.object->Kind() == kind; }));
}

void SessionHandles::RemoveOwned(int32_t owner, HandleKind kind) {
  std::vector<int32_t> owned;
  for (const Entry& entry : entries_) {
    if (entry.owner == owner && entry.object->Kind() == kind) owned.push_back(entry.id);
  }
  for (const int32_t id : owned) CheckNotBusy(*Find(id));
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) Remove(*it);
}

std::vector<int32_t> SessionHandles::Family(int32_t id) const {
  // Owners are made before what they own, so one pass in the order made finds every depth.
  std::vector<int32_t> family{id};
  for (const Entry& entry : entries_) {
    if (entry.id > id && std::find(family.begin(), family.end(), entry.owner) != family.end()) {
      family.push_back(entry.id);
    }
  }
  return family;
}

void SessionHandles::Remove(int32_t id) {
  const Entry* removed = Find(id);
  if (removed == nullptr) return;
  CheckNotBusy(*removed);
  const std::vector<int32_t> family = Family(id);
  for (auto it = family.rbegin(); it != family.rend(); ++it) {
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == *it; });
    // Out of the table before it goes, so its going never finds itself still listed.
    std::unique_ptr<ServedObject> object = std::move(found->object);
    entries_.erase(found);
    object.reset();
  }
}

void SessionHandles::Clear() {
  for (const Entry& entry : entries_) {
    if (MarkedBelow(entry)) RaiseBusy(entry.object->Kind());
  }
  while (!entries_.empty()) {
    std::unique_ptr<ServedObject> object = std::move(entries_.back().object);
    entries_.pop_back();
    object.reset();
  }
}

}  // namespace cairn

namespace cairn {

TDataDirectory& ServedCursor::Database() const { return owned_ ? owned_.Database() : *database_; }

TDataCursor& ServedCursor::Cursor() const {
  if (cursor_ == nullptr) RaiseEngineError(CAIRN_REMOTEINVREQUEST, MakeErrorContext(CAIRN_REMOTEINVREQUEST));
  return *cursor_;
}

}  // namespace cairn

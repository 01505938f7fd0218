// What the engine object takes from the dataset components that own it: the kinds
// of record events, the session state the record events switch, and the areas of a
// server procedure call (custom functions: engine/core/values/custom_function.h).
//
// The components themselves come later; the engine sees them only through these
// types and through the hooks of engine_hooks.h.
#pragma once

#include <cstdint>
#include <vector>

namespace cairn {

// Kinds passed to the trigger hook.
enum class TriggerKind : int32_t {
  kBeforeInsert = 0,
  kAfterInsert = 1,
  kBeforeUpdate = 2,
  kAfterUpdate = 3,
  kBeforeDelete = 4,
  kAfterDelete = 5,
};

// Kinds passed to the record-error hook (2 is not used).
enum class RecordErrorKind : int32_t {
  kInsert = 0,
  kUpdate = 1,
  kDelete = 3,
};

// What the caller does after the record-error hook.
enum class RecordErrorAction : int32_t {
  kFail = 0,   // raise the exception again
  kAbort = 1,  // a silent abort
  kRetry = 2,  // repeat the operation
};

// The session state the record events and server procedures switch around their hook.
// The engine session derives from it.
class EngineSessionState {
 public:
  virtual ~EngineSessionState() = default;
  virtual bool ApplicationMode() const = 0;
  virtual void SetApplicationMode(bool on) = 0;
};

// Parameter and result areas of a server procedure call. The database server defines
// their layout; the engine passes them through unread.
struct ServerProcedureAreas {
  std::vector<uint8_t> Parameters;
  int32_t ResultCount = 0;
  int32_t ResultSize = 0;
  std::vector<uint8_t> Results;  // empty: no result area
};

}  // namespace cairn

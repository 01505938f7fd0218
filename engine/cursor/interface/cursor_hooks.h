// The hooks of one cursor: what a caller installs to hear how a long table operation goes (progress,
// steps, log lines), to answer when a change would lose records, and to decide about a record a
// stream load cannot write. A cursor gives out its one CursorHooks (TDataCursor::Hooks); the table
// operations fire through it, the components, the SQL engine and a server thread install through it.
//
// Each hook is a function and its user data; a hook not installed makes its firing do nothing (the
// record error then answers kFail). What the cursor's Close clears (Clear): the stepped-progress,
// log, progress and data-lost hooks, which belong to the caller's use of the open cursor. The
// record-error hook stays: a stream load's caller installs it for the length of the load.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>
#include <utility>

#include "engine/core/database/data_directory.h"
#include "engine/core/engine/component_interface.h"
#include "engine/core/engine/engine_hooks.h"

namespace cairn {

// Why a change would lose records (the data-lost hook).
enum class TDataLossCause : uint8_t {
  dlUnknown = 0,
  dlKeyViolation = 1,
  dlValidityCheckFail = 2,
  dlFieldDeletion = 3,
  dlFieldConversion = 4,
};

// The kind of write a record error of a stream load was raised by (its own numbering: 0 insert,
// 1 update, 2 delete, unlike the engine's RecordErrorKind).
enum class CursorRecordErrorKind : uint8_t { kInsert = 0, kUpdate = 1, kDelete = 2 };

using ProgressHook = Hook<void(int32_t percent)>;
// cause, context (an index or field name, or empty), stop asking (in/out), continue (in/out).
using DataLostHook = Hook<void(TDataLossCause cause, std::string_view context, bool& stop_asking, bool& go_on)>;
// record number, record size, action (in/out), retry, kind, the error, the second record image
// (the table's current record, or a copy of the record to write), the record to write.
using CursorRecordErrorHook = Hook<void(int32_t record_number, int32_t record_size, RecordErrorAction& action,
                                        bool retry, CursorRecordErrorKind kind, const std::exception_ptr& error,
                                        const uint8_t* second_image, const uint8_t* record)>;

class CursorHooks {
 public:
  // The database gives the progress step: its session's setting, read when asked.
  explicit CursorHooks(const TDataDirectory& directory) : directory_(directory) {}
  // One set per cursor: a copy would take installs the cursor never sees.
  CursorHooks(const CursorHooks&) = delete;
  CursorHooks& operator=(const CursorHooks&) = delete;

  // A hook with no procedure removes the one installed.
  void SetSteppedProgressHook(SteppedProgressHook hook) { stepped_progress_ = hook; }
  void SetLogHook(LogHook hook) { log_ = hook; }
  void SetProgressHook(ProgressHook hook) { progress_ = hook; }
  void SetDataLostHook(DataLostHook hook) { data_lost_ = hook; }
  void SetRecordErrorHook(CursorRecordErrorHook hook) { record_error_ = hook; }

  // Each calls its hook when one is installed and does nothing otherwise.
  void DoSteppedProgress(std::string_view text, int32_t percent) const;
  void DoLog(std::string_view text) const;
  void DoProgress(int32_t percent) const;
  void DoDataLost(TDataLossCause cause, std::string_view context, bool& stop_asking, bool& go_on) const;
  // Without a data-lost hook an operation that would lose records refuses instead of asking.
  bool HasDataLostHook() const { return data_lost_.Installed(); }
  // The action starts at kFail and stays there without a hook. record_size is the cursor's.
  RecordErrorAction DoRecordError(int32_t record_number, int32_t record_size, const uint8_t* record, bool retry,
                                  CursorRecordErrorKind kind, const std::exception_ptr& error,
                                  const uint8_t* second_image) const;

  // The percentage steps progress goes in (100 / the session's ProgressSteps).
  int32_t GetProgressStep() const { return directory_.GetProgressStep(); }

  // What Close clears: every hook but the record-error hook.
  void Clear();
  // Trades every hook with another cursor's set: a cursor that hands an operation to another lends
  // it its caller's hooks for the length of the operation, and trades back after it.
  void Exchange(CursorHooks& other) noexcept {
    std::swap(stepped_progress_, other.stepped_progress_);
    std::swap(log_, other.log_);
    std::swap(progress_, other.progress_);
    std::swap(data_lost_, other.data_lost_);
    std::swap(record_error_, other.record_error_);
  }
  // The installed log and stepped-progress hooks, for an operation whose inner close clears them
  // and that still reports after it.
  const LogHook& CurrentLogHook() const { return log_; }
  const SteppedProgressHook& CurrentSteppedProgressHook() const { return stepped_progress_; }

 private:
  const TDataDirectory& directory_;
  SteppedProgressHook stepped_progress_;
  LogHook log_;
  ProgressHook progress_;
  DataLostHook data_lost_;
  CursorRecordErrorHook record_error_;
};

}  // namespace cairn

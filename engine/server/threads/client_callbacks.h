// The server callbacks a long request raises while it runs, sent to the client the request's
// session is attached to at the moment each one fires.
//
// Every hook a handler installs on a cursor, a database or a statement has the session as its
// context, never a connection thread: threads serve one client after another and a session moves
// to a new connection on reconnect, so a hook left installed after its request (as the cursor's
// and statement's hooks are) reaches the client attached now, or none. With none attached, or when
// the client does not answer (its connection closed, the answer did not come, it was malformed),
// a callback takes its kind's default: a progress question aborts, a data-lost question stops, a
// record error fails, a filter rejects the record. So a client that goes away during a long
// statement ends it promptly.
//
//   kind  items after the kind                                  answer            default
//   1     the record; int32 its number                          flag keep         false
//   2     int16 percent                                         (none)
//   3     int16 percent; flag abort (current value)             flag abort        true
//   4     text step; int16 percent                              (none)
//   5     text line                                             (none)
//   6     byte cause; text context; flag continue; flag stop    flag continue; flag stop asking
//                                                                                 continue false
//   8     record read; record in the table; int32 record id;    byte 0 fail, 1 abort, 2 retry
//         byte operation; from 4.19 byte status; error fields                     0
#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <string_view>

#include "engine/core/remote/message_frame.h"
#include "engine/cursor/interface/cursor_hooks.h"
#include "engine/server/sessions/server_session.h"

namespace cairn {

class ClientCallbacks {
 public:
  static constexpr int16_t kFilter = frame::kCallbackFilter;
  static constexpr int16_t kProgress = frame::kCallbackProgress;
  static constexpr int16_t kQueryProgress = frame::kCallbackQueryProgress;
  static constexpr int16_t kStep = frame::kCallbackStep;
  static constexpr int16_t kLog = frame::kCallbackLog;
  static constexpr int16_t kDataLost = frame::kCallbackDataLost;
  static constexpr int16_t kRecordError = frame::kCallbackRecordError;

  explicit ClientCallbacks(TServerSession& session) : session_(session) {}

  void Progress(int32_t percent) const;
  // True to abort.
  bool QueryProgress(int32_t percent, bool abort) const;
  void Step(std::string_view text, int32_t percent) const;
  void Log(std::string_view text) const;
  void DataLost(TDataLossCause cause, std::string_view context, bool& go_on, bool& stop_asking) const;
  bool Filter(std::span<const uint8_t> record, int32_t number) const;
  // retry: the failed attempt was already a retry (told to clients that read it).
  RecordErrorAction RecordError(std::span<const uint8_t> record, std::span<const uint8_t> current, int32_t recordId,
                                CursorRecordErrorKind kind, bool retry, const std::exception_ptr& error) const;

  // Hooks with the session as their context.
  static ProgressHook ProgressHookOf(TServerSession& session);
  static SteppedProgressHook StepHookOf(TServerSession& session);
  static LogHook LogHookOf(TServerSession& session);
  static DataLostHook DataLostHookOf(TServerSession& session);
  static CursorRecordErrorHook RecordErrorHookOf(TServerSession& session);

 private:
  // Sends a callback and reads its answer; false when none came (the caller keeps its default).
  bool Ask(int16_t kind, const std::function<void(ItemWriter&)>& write,
           const std::function<void(ItemReader&)>& read) const;
  void Tell(int16_t kind, const std::function<void(ItemWriter&)>& write) const;

  TServerSession& session_;
};

}  // namespace cairn

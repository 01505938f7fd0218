/*
 * Puts the server's questions and notices to the client of a session and turns the answers into
 * what the engine's hooks expect. Notices go through Tell and wait for nothing; questions go
 * through Ask, which returns when the answer is in or the wait has ended, and each caller has a
 * default for when no usable answer comes. The connection is looked up in the session at each call
 * and not kept between calls. The hook makers at the end pair a session's address with a function,
 * so that engine code can call back without knowing of connections.
 */
#include "engine/server/threads/client_callbacks.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/remote/message_items.h"
#include "engine/core/values/engine_error.h"

namespace cairn {
namespace {

// Longer texts are cut, not refused: of 300 characters the first 255 go out.
constexpr size_t kCallbackMaxText = 255;

// Clamped before the narrowing, which could otherwise give a plausible wrong number: 70000 goes
// out as 100, where the cast alone would make it 4464.
int16_t CallbackPercent(int32_t percent) { return static_cast<int16_t>(std::clamp(percent, 0, 100)); }

// The pointer must have been stored as a TServerSession*, as the hook makers below do; the cast
// back from void* checks nothing.
ClientCallbacks CallbacksOf(void* session) { return ClientCallbacks(*static_cast<TServerSession*>(session)); }

}  // namespace

// True only when the callback was answered and read took the answer without failing. Without a
// connection it is false at once. After false, read may have run in part, so callers must not use
// what it set.
bool ClientCallbacks::Ask(int16_t kind, const std::function<void(ItemWriter&)>& write,
                          const std::function<void(ItemReader&)>& read) const {
  SessionConnection* connection = session_.Thread();
  if (connection == nullptr) return false;
  // An answer that is not what the kind expects counts as none: the default holds.
  bool answered = false;
  // A failure of write or of the sending ends here too, so the engine work that asked goes on with
  // its default.
  try {
    answered = connection->Callback(kind, write, [&](ItemReader& answer) {
      read(answer);
      answered = true;
    });
  } catch (...) {
    return false;
  }
  return answered;
}

void ClientCallbacks::Tell(int16_t kind, const std::function<void(ItemWriter&)>& write) const {
  if (SessionConnection* connection = session_.Thread()) connection->Notify(kind, write);
}

void ClientCallbacks::Progress(int32_t percent) const {
  Tell(kProgress, [&](ItemWriter& w) { w.WriteNumber(CallbackPercent(percent)); });
}

bool ClientCallbacks::QueryProgress(int32_t percent, bool abort) const {
  bool answer = true;
  if (!Ask(
          kQueryProgress,
          [&](ItemWriter& w) {
            w.WriteNumber(CallbackPercent(percent));
            w.WriteBool(abort);
          },
          [&](ItemReader& r) { answer = r.ReadBool(); })) {
    // Unanswered counts as true here, while Filter and DataLost fall back to false.
    return true;
  }
  return answer;
}

void ClientCallbacks::Step(std::string_view text, int32_t percent) const {
  Tell(kStep, [&](ItemWriter& w) {
    w.WriteText(text.substr(0, kCallbackMaxText));
    w.WriteNumber(CallbackPercent(percent));
  });
}

void ClientCallbacks::Log(std::string_view text) const {
  Tell(kLog, [&](ItemWriter& w) { w.WriteText(text.substr(0, kCallbackMaxText)); });
}

void ClientCallbacks::DataLost(TDataLossCause cause, std::string_view context, bool& go_on, bool& stop_asking) const {
  // The answer is read into copies, because the second flag may fail to read after the first has
  // been set; the caller's flags change only below.
  bool answer_go_on = go_on;
  bool answer_stop = stop_asking;
  const bool answered = Ask(
      kDataLost,
      [&](ItemWriter& w) {
        w.WriteByte(static_cast<uint8_t>(cause));
        w.WriteText(context.substr(0, kCallbackMaxText));
        w.WriteBool(go_on);
        w.WriteBool(stop_asking);
      },
      [&](ItemReader& r) {
        answer_go_on = r.ReadBool();
        answer_stop = r.ReadBool();
      });
  // Without an answer go_on becomes false even if it came in true, while stop_asking keeps the
  // value it came in with.
  go_on = answered && answer_go_on;
  stop_asking = answered ? answer_stop : stop_asking;
}

bool ClientCallbacks::Filter(std::span<const uint8_t> record, int32_t number) const {
  bool keep = false;
  if (!Ask(
          kFilter,
          [&](ItemWriter& w) {
            w.Write(record);
            w.WriteNumber(number);
          },
          [&](ItemReader& r) { keep = r.ReadBool(); })) {
    // Without an answer the record counts as not kept.
    return false;
  }
  return keep;
}

RecordErrorAction ClientCallbacks::RecordError(std::span<const uint8_t> record, std::span<const uint8_t> current,
                                               int32_t recordId, CursorRecordErrorKind kind, bool retry,
                                               const std::exception_ptr& error) const {
  SessionConnection* connection = session_.Thread();
  if (connection == nullptr) return RecordErrorAction::kFail;
  ErrorContext context;
  // Rethrowing is the way to reach what an exception_ptr holds. An engine error gives its whole
  // context, another standard exception just its message, and anything else, or no error at all,
  // leaves the context empty.
  try {
    if (error) std::rethrow_exception(error);
  } catch (const ECairnEngineError& failure) {
    context = failure.Context();
  } catch (const std::exception& failure) {
    context.Message = failure.what();
  } catch (...) {
  }
  const int64_t version = connection->ClientVersion();
  uint8_t action = 0;
  if (!Ask(
          kRecordError,
          [&](ItemWriter& w) {
            w.Write(record);
            w.Write(current);
            w.WriteNumber(recordId);
            w.WriteByte(static_cast<uint8_t>(kind));
            // An older client does not expect this flag and would read it as the start of the
            // error fields.
            if (version >= frame::kRecordErrorRetryVersion) w.WriteBool(retry);
            WriteErrorFields(w, context, version);
          },
          [&](ItemReader& r) { action = r.ReadByte(); })) {
    return RecordErrorAction::kFail;
  }
  // The byte is the client's, so it is checked before the cast: 0 to 2 are taken as actions, and 3
  // or more counts as kFail.
  return action <= 2 ? static_cast<RecordErrorAction>(action) : RecordErrorAction::kFail;
}

// The hook holds the session's bare address, so it must not be called after the session is gone;
// the same holds for the hooks below.
ProgressHook ClientCallbacks::ProgressHookOf(TServerSession& session) {
  return {&session, [](void* data, int32_t percent) { CallbacksOf(data).Progress(percent); }};
}

SteppedProgressHook ClientCallbacks::StepHookOf(TServerSession& session) {
  return {&session, [](void* data, std::string_view text, int32_t percent) { CallbacksOf(data).Step(text, percent); }};
}

LogHook ClientCallbacks::LogHookOf(TServerSession& session) {
  return {&session, [](void* data, std::string_view text) { CallbacksOf(data).Log(text); }};
}

DataLostHook ClientCallbacks::DataLostHookOf(TServerSession& session) {
  return {&session, [](void* data, TDataLossCause cause, std::string_view context, bool& stop_asking, bool& go_on) {
            // The hook has stop_asking before go_on and DataLost the other way round. Both are
            // bool references, so a mix-up would compile without complaint.
            CallbacksOf(data).DataLost(cause, context, go_on, stop_asking);
          }};
}

CursorRecordErrorHook ClientCallbacks::RecordErrorHookOf(TServerSession& session) {
  return {&session, [](void* data, int32_t recordNumber, int32_t recordSize, RecordErrorAction& action, bool retry,
                       CursorRecordErrorKind kind, const std::exception_ptr& error, const uint8_t* secondImage,
                       const uint8_t* record) {
            // A missing image goes as zeros: the client reads record size bytes either way.
            const std::vector<uint8_t> zeros(static_cast<size_t>(std::max(recordSize, 0)), 0);
            // An image that is present must have at least recordSize bytes behind its pointer. The
            // zeros outlive both spans' use, since RecordError returns only after the question is
            // over.
            const std::span<const uint8_t> read = record != nullptr ? std::span(record, zeros.size()) : zeros;
            const std::span<const uint8_t> current =
                secondImage != nullptr ? std::span(secondImage, zeros.size()) : zeros;
            action = CallbacksOf(data).RecordError(read, current, recordNumber, kind, retry, error);
          }};
}

}  // namespace cairn

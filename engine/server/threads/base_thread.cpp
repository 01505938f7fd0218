/*
 * Runs one client connection from its first message until its session is detached. Run receives
 * messages within the time Waits allows, and ProcessMessage decodes each one, hands it to the
 * derived class's ProcessRequest and sends the reply. While a request runs, its handler can
 * question the client through SendCallback; CallbackLoop then serves further requests until the
 * answer comes, and the outer reply is restored afterwards. Flags for a late answer, a waiting
 * logout and a pending close carry decisions from the inner levels out to ProcessMessage. Failures
 * become error replies or, if they escape, end the connection.
 */
#include "engine/server/threads/base_thread.h"

#include <chrono>
#include <utility>

#include "engine/core/remote/session_exchange.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/finally.h"
#include "engine/core/values/request_codes.h"
#include "platform/os/system_info.h"

namespace cairn {
namespace {

// A setting of 0 counts as 1 second, so that a receive or send is not given a wait of no length.
std::chrono::milliseconds Seconds(uint16_t seconds) { return std::chrono::seconds(std::max<uint16_t>(seconds, 1)); }

FrameLimits LimitsOf(const ServerSettings& settings) {
  return {.max_message = settings.Limits.MaxMessageSize, .max_payload = settings.Limits.MaxPayloadSize};
}

// Limits in force until Admit. The login limit can lower the general one but not raise it: 64 KB
// against a general 1 MB gives 64 KB, and 2 MB against 1 MB stays 1 MB.
FrameLimits LoginLimitsOf(const ServerSettings& settings) {
  const FrameLimits limits = LimitsOf(settings);
  const size_t login = settings.Limits.MaxLoginMessageSize;
  return {.max_message = std::min(limits.max_message, login), .max_payload = std::min(limits.max_payload, login)};
}

// Failures a client meets every day (a record changed or deleted, no current record, a record not
// found, a duplicate key): answered, not logged.
bool Everyday(uint16_t code) {
  return code == CAIRN_KEYORRECDELETED || code == CAIRN_NOCURRREC || code == CAIRN_RECNOTFOUND || code == CAIRN_KEYVIOL;
}

// Rethrows the failure to learn its type, since an exception_ptr cannot be read directly. The
// pointer must not be null.
std::string MessageOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace

// Both deadlines start at construction, not at the client's first request. With 10 s to connect
// and 60 s to log in, a client that connects after 9 s has 51 s left for its login.
TBaseThread::TBaseThread(ServerParts& server, platform::TcpConnection& socket, SessionList& sessions,
                         const AdmissionRules& rules)
    : server_(server),
      socket_(socket),
      sessions_(sessions),
      rules_(rules),
      exchange_(server.engine.Services(), server.engine.Settings(), LoginLimitsOf(server.settings), server.cipher),
      address_(socket.PeerAddress()),
      connect_deadline_(platform::DeadlineIn(std::chrono::milliseconds(server.settings.Limits.ConnectWaitMs))),
      login_deadline_(platform::DeadlineIn(std::chrono::milliseconds(server.settings.Limits.LoginWaitMs))) {}

void TBaseThread::Run() {
  // Taken here because the constructor may run on a different thread from the one that serves the
  // connection.
  thread_id_ = platform::ThreadID();
  // The system probes a quiet client, so that the watcher of the sessions' links has something to
  // judge by; a system that refuses leaves the connection to its waits.
  const ServerLimits& limits = server_.settings.Limits;
  socket_.WatchSilence({.idle = std::chrono::seconds(std::max(0, limits.KeepAliveIdleSeconds)),
                        .interval = std::chrono::seconds(std::max(1, limits.KeepAliveIntervalSeconds))});
  try {
    while (socket_.Connected()) {
      ReceiveOutcome outcome;
      try {
        waiting_ = Wait::kRequest;
        Finally serving{[&] { waiting_ = Wait::kNothing; }};
        outcome = exchange_.Receive(socket_, Waits());
      } catch (const std::exception& error) {
        server_.log.LogEvent(Entry(LogCategory::kError, ServerEvent::kInternalError,
                                   std::string("Internal error receiving request [") + error.what() + "]"));
        CloseConnection();
        break;
      }
      // Between requests, silence past the timeout ends the connection just as a broken link does;
      // CallbackLoop treats the two differently.
      if (outcome != ReceiveOutcome::kMessage) {
        CloseConnection();
        break;
      }
      try {
        ProcessMessage();
      } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // LogError passes over everyday failures, so the record after it is what explains the
        // closing in those cases. No reply is sent for a failure that gets this far.
        LogError(failure, {});
        server_.log.LogEvent(Entry(LogCategory::kError, ServerEvent::kInternalError,
                                   "Internal error processing request [" + MessageOf(failure) + "]"));
        CloseConnection();
        break;
      }
    }
  } catch (...) {
    server_.log.LogEvent(Entry(LogCategory::kError, ServerEvent::kInternalError,
                               "Internal error [" + MessageOf(std::current_exception()) + "]"));
  }
  // Cleared so that the disconnect record does not carry the code of a request that failed
  // halfway.
  current_request_ = 0;
  try {
    EndConnection();
  } catch (...) {
    server_.log.LogEvent(Entry(LogCategory::kError, ServerEvent::kInternalError,
                               "Internal error [" + MessageOf(std::current_exception()) + "]"));
  }
}

// Two waits work together: the connection timeout bounds silence, and a fixed deadline bounds the
// whole stage before a session or a login. Without the deadline, a client sending a little now and
// then could stay without logging in. After Admit just the timeout remains.
ReceiveWaits TBaseThread::Waits() const {
  ReceiveWaits waits;
  waits.first_byte = Seconds(server_.configuration.ConnectionTimeout());
  waits.rest = waits.first_byte;
  if (!has_had_session_) {
    waits.until = connect_deadline_;
  } else if (!admitted_) {
    waits.until = login_deadline_;
  }
  return waits;
}

void TBaseThread::Admit() {
  admitted_ = true;
  exchange_.SetLimits(LimitsOf(server_.settings));
}

// False means that the error reply is already written and ProcessMessage has only to send it. This
// covers an encrypted message that cannot be unpacked before the login; other failures are thrown
// on and end the connection in Run.
bool TBaseThread::DecodeRequest() {
  try {
    exchange_.Decode();
    return true;
  } catch (const ECairnEngineError& error) {
    if (error.Code() != CAIRN_UNCOMPRESS || !Encrypted() || admitted_) throw;
  }
  // The client cannot read this answer either, and so tells its user the same.
  WriteErrorReply(std::make_exception_ptr(UnreadableLogin(MakeErrorContext(CAIRN_UNCOMPRESS))), {});
  close_after_reply_ = true;
  return false;
}

void TBaseThread::ProcessMessage() {
  reply_begun_ = false;
  reply_finished_ = false;
  answer_late_ = false;
  if (DecodeRequest()) {
    current_request_ = exchange_.RequestCode();
    if (current_request_ == REQUEST_CALLBACKRESPONSE) {
      // An answer outside any wait: one that came after its question was given up. It has no reply,
      // so that the client reads next what it waits for.
      exchange_.EndFirstExchange();
      exchange_.Shrink();
      current_request_ = 0;
      return;
    }
    ProcessRequest(current_request_, false);
    // Has to follow ProcessRequest, because it overwrites whatever reply the handler left behind
    // after its question went unanswered.
    AnswerLateReply();
  }
  // Set by CallbackLoop when a logout arrived while a handler was waiting for an answer. It is
  // served here, once that handler has returned and no longer works with the session.
  if (std::exchange(logout_waits_, false)) {
    // The interrupted request's reply is dropped; the logout's takes its place.
    reply_begun_ = false;
    reply_finished_ = false;
    current_request_ = REQUEST_LOGOUT;
    ProcessRequest(current_request_, false);
  }
  // A ping gets no reply. For other requests the socket is tested first, since a handler such as
  // Logout may have closed it.
  if (current_request_ != REQUEST_PING) {
    const bool sent = socket_.Connected() && SendReplyNow();
    if (!sent || close_after_reply_) CloseConnection();
    ReplySent(sent);
  }
  exchange_.EndFirstExchange();
  exchange_.Shrink();
  current_request_ = 0;
}

void TBaseThread::ProcessRequest(uint16_t /*code*/, bool /*inCallback*/) { SendInvalidRequest(); }

void TBaseThread::EndConnection() {
  // Logged before the detach, while Entry can still name the session and its user. Detaching keeps
  // the session for a later reconnect, unless a logout has already removed it.
  server_.log.LogEvent(Entry(LogCategory::kInformation, ServerEvent::kDisconnect, rules_.closed));
  sessions_.DetachSession(*this);
}

// ---- Replies

void TBaseThread::BeginReply(uint16_t result) {
  exchange_.BeginReply(result);
  reply_begun_ = true;
  reply_finished_ = false;
}

void TBaseThread::FinishReplyNow() {
  // A handler that succeeded without writing anything is answered with result 0.
  if (!reply_begun_) BeginReply(0);
  exchange_.FinishReply();
  reply_finished_ = true;
}

void TBaseThread::ReplaceReply(const std::vector<uint8_t>& plainFrame) {
  // The frame is already complete, so both flags are set and SendReplyNow sends it without
  // finishing it a second time.
  exchange_.SetReplyFrame(plainFrame);
  reply_begun_ = true;
  reply_finished_ = true;
}

bool TBaseThread::SendReplyNow() {
  if (!reply_finished_) FinishReplyNow();
  return SendFrameWaiting();
}

bool TBaseThread::SendFrameWaiting() {
  // Each piece may wait the connection timeout for the client to read; meanwhile the watcher
  // tells a busy client (its system answers) from a silent one.
  waiting_ = Wait::kReply;
  Finally sent{[&] { waiting_ = Wait::kNothing; }};
  return exchange_.SendReply(socket_, Seconds(server_.configuration.ConnectionTimeout()));
}

void TBaseThread::AnswerLateReply() {
  // The flag is cleared even when a logout waits, and the logout's reply then takes precedence.
  if (!std::exchange(answer_late_, false) || logout_waits_) return;
  ErrorContext context;
  context.User = UserName();
  context.Message = AnswerLateText();
  BeginReply(CAIRN_REMOTECOMMLOST);
  WriteErrorFields(Reply(), context, ClientVersion());
}

std::string TBaseThread::AnswerLateText() const {
  // Whole seconds, rounded down but at least 1: 30'000 ms reads as 30 s, 2'900 ms as 2 s and 500
  // ms as 1 s.
  const int32_t seconds = std::max(1, server_.settings.Limits.CallbackAnswerMs / 1000);
  return "The answer to the server's question did not come within " + std::to_string(seconds) +
         " s: the request was ended";
}

void TBaseThread::SendInvalidRequest() {
  BeginReply(CAIRN_REMOTEINVREQUEST);
  WriteErrorFields(Reply(), {}, ClientVersion());
}

void TBaseThread::WriteErrorReply(const std::exception_ptr& failure, std::string_view additionalInfo) {
  // The failure is logged as it was thrown; the trimming of the table's path below works on a copy
  // of the context meant for the client. The additional info goes to the log alone.
  LogError(failure, additionalInfo);
  uint16_t code = CAIRN_REMOTEUNKNOWN;
  ErrorContext context;
  try {
    std::rethrow_exception(failure);
  } catch (const ECairnEngineError& error) {
    code = error.Code();
    context = error.Context();
    if (!context.Table.empty()) {
      // A reply names no folder of the server; a refusal of rights names the table it refuses,
      // other errors the table's file.
      const std::string& extension = server_.engine.Settings().Extension(EngineExtension::kTableData);
      context.Table = code == CAIRN_REMOTENOTAUTH ? ExtractFileName(context.Table)
                                                  : ForceFileExt(ExtractFileName(context.Table), extension, extension);
    }
  } catch (const std::exception& error) {
    context.Message = error.what();
  } catch (...) {
    context.Message = "Unknown error";
  }
  // Begun only now, so that whatever part of a reply the handler had written gives way to the
  // error.
  BeginReply(code);
  WriteErrorFields(Reply(), context, ClientVersion());
}

void TBaseThread::LogError(const std::exception_ptr& failure, std::string_view additionalInfo) {
  if (Everyday(ErrorCodeOf(failure))) return;
  std::string message = "Engine error [" + MessageOf(failure) + "]";
  if (!additionalInfo.empty()) message += " Additional info [" + std::string(additionalInfo) + "]";
  server_.log.LogEvent(Entry(LogCategory::kError, ServerEvent::kInternalError, std::move(message)));
}

// ---- Sessions

std::shared_ptr<TBaseSession> TBaseThread::CheckSession() {
  std::shared_ptr<TBaseSession> session = sessions_.SessionOf(*this);
  // On a null result the invalid-request reply is already written, and the caller must return
  // without writing another. CheckLogin follows the same rule with false.
  if (!session || !session->Valid()) {
    SendInvalidRequest();
    return nullptr;
  }
  return session;
}

bool TBaseThread::CheckLogin(const TBaseSession& session) {
  if (!sessions_.UserOf(session).empty()) return true;
  SendInvalidRequest();
  return false;
}

std::string TBaseThread::UserName() {
  const std::shared_ptr<TBaseSession> session = sessions_.SessionOf(*this);
  return session ? sessions_.UserOf(*session) : std::string();
}

LogEntry TBaseThread::Entry(LogCategory category, ServerEvent event, std::string message) {
  LogEntry entry(category, event, std::move(message));
  entry.client_version = ClientVersion();
  entry.address = address_;
  entry.encrypted = Encrypted();
  entry.request_code = current_request_;
  entry.thread_id = thread_id_;
  // Without an attached session the id and the user keep their defaults; Refuse fills them in
  // where it knows them.
  if (const std::shared_ptr<TBaseSession> session = sessions_.SessionOf(*this)) {
    entry.session_id = session->Id();
    entry.user = sessions_.UserOf(*session);
  }
  return entry;
}

// ---- Callbacks

bool TBaseThread::Callback(int16_t kind, const std::function<void(ItemWriter&)>& write,
                           const std::function<void(ItemReader&)>& read) {
  return SendCallback(kind, write, &read);
}

void TBaseThread::Notify(int16_t kind, const std::function<void(ItemWriter&)>& write) {
  SendCallback(kind, write, nullptr);
}

bool TBaseThread::SendCallback(int16_t kind, const std::function<void(ItemWriter&)>& write,
                               const std::function<void(ItemReader&)>* read) {
  // After a late answer or a waiting logout, the rest of the request asks nothing more, so the
  // handler runs to its end without further waits.
  if (!socket_.Connected() || logout_waits_ || answer_late_) return false;
  // A request served during a wait may ask a question of its own, which nests another wait on this
  // thread's stack; the bound stops that. Notices wait for nothing and are not counted.
  if (read != nullptr && callback_waits_ >= kMaxCallbackWaits) return false;
  exchange_.SaveReplyState();
  const bool begun = reply_begun_;
  const uint16_t outer = current_request_;
  // Puts the interrupted request's reply and code back on each way out, including a failure thrown
  // while waiting or reading.
  Finally restore{[&] {
    exchange_.RestoreReplyState();
    reply_begun_ = begun;
    reply_finished_ = false;
    current_request_ = outer;
  }};
  exchange_.BeginReply(frame::kCallbackResult);
  Reply().WriteNumber(kind);
  if (write) write(Reply());
  exchange_.FinishReply();
  const bool sent = SendFrameWaiting();
  if (read == nullptr) return sent;  // no answer awaited: a notice that did not go out is dropped
  if (!sent) {
    CloseConnection();
    return false;
  }
  ++callback_waits_;
  Finally waited{[&] { --callback_waits_; }};
  // Of CallbackLoop's results, 1 means that the answer has come; 0 and 2 both leave the question
  // unanswered.
  if (CallbackLoop() != 1) return false;
  // Runs before the outer state is restored, while the exchange still holds the answer, so the
  // reader must take what it needs now. An empty function means that the answer's content is
  // ignored.
  if (*read) (*read)(exchange_.Items());
  return true;
}

ReceiveWaits TBaseThread::AnswerWaits() const {
  ReceiveWaits waits;
  waits.rest = Seconds(server_.configuration.ConnectionTimeout());
  // The shorter wait wins: 30'000 ms against a 180 s timeout gives 30 s, and against a 10 s
  // timeout it gives 10 s.
  waits.first_byte =
      std::min(waits.rest, std::chrono::milliseconds(std::max(1, server_.settings.Limits.CallbackAnswerMs)));
  return waits;
}

// Returns 1 when the answer has arrived, 2 when the link broke, and 0 when the wait was given up.
// Other requests that arrive meanwhile are served and answered here, since the client may need
// them to find its answer.
int TBaseThread::CallbackLoop() {
  for (;;) {
    if (!socket_.Connected()) return 0;
    ReceiveOutcome outcome;
    {
      waiting_ = Wait::kAnswer;
      Finally serving{[&] { waiting_ = Wait::kNothing; }};
      outcome = exchange_.Receive(socket_, AnswerWaits());
    }
    if (outcome == ReceiveOutcome::kIdle) {
      // The connection stays open. An answer that arrives later is recognised by ProcessMessage
      // and dropped without a reply.
      answer_late_ = true;
      server_.log.LogEvent(Entry(LogCategory::kWarning, ServerEvent::kInternalError, AnswerLateText()));
      return 0;
    }
    if (outcome == ReceiveOutcome::kBroken) return 2;
    if (outcome != ReceiveOutcome::kMessage) return 0;
    exchange_.Decode();
    current_request_ = exchange_.RequestCode();
    if (current_request_ == REQUEST_CALLBACKRESPONSE) return 1;
    if (current_request_ == REQUEST_LOGOUT) {
      // Not served here, because the handlers further up the stack still use the session that a
      // logout removes.
      logout_waits_ = true;
      return 0;
    }
    reply_begun_ = false;
    reply_finished_ = false;
    // These would change the session or its user underneath the request that is waiting, so they
    // are refused.
    if (current_request_ == REQUEST_CONNECTPARAMS || current_request_ == REQUEST_RECONNECT ||
        current_request_ == REQUEST_LOGIN) {
      SendInvalidRequest();
    } else {
      ProcessRequest(current_request_, true);
    }
    // The request just served may have asked a question itself and met a late answer or a logout.
    // Its reply is then not sent, and each waiting level gives up in turn.
    if (logout_waits_ || answer_late_ || !socket_.Connected()) return 0;
    if (current_request_ != REQUEST_PING && !SendReplyNow()) {
      CloseConnection();
      return 0;
    }
  }
}

}  // namespace cairn

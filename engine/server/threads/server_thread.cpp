#include "engine/server/threads/server_thread.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "engine/core/remote/session_exchange.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/finally.h"
#include "engine/core/values/request_codes.h"
#include "platform/os/wipe.h"

namespace cairn {
namespace {

// Whether a request on a database whose transaction the server rolled back (the session had lost
// its connection) waits for the client's rollback. Letting go of handles and making a statement
// (with which a client may roll back in SQL) need no transaction; a statement's execution
// checks by its kind.
bool NeedsKeptTransaction(uint16_t code) {
  switch (code) {
    case REQUEST_CLOSEDATADIR:
    case REQUEST_CLOSECURSOR:
    case REQUEST_FREECURSOR:
    case REQUEST_CREATESTMT:
    case REQUEST_PREPARESTMT:
    case REQUEST_EXECUTESTMT:
    case REQUEST_FREESTMT:
      return false;
    default:
      return true;
  }
}

}  // namespace

TServerThread::TServerThread(ServerParts& server, platform::TcpConnection& socket)
    : TBaseThread(server, socket, server.sessions, AdmissionRules::Main()) {}

void TServerThread::ProcessRequest(uint16_t code, bool inCallback) {
  if (!inCallback && sent_kept_) sent_kept_->followed = true;  // the client had the reply before it
  switch (code) {
    case REQUEST_CONNECTPARAMS:
      return Connect();
    case REQUEST_PING:
      return;
    case REQUEST_RECONNECT:
      Reconnect();
      return NoteReattachedHolds();
    case REQUEST_LOGOUT:
      return Logout();
    default:
      break;
  }
  const std::shared_ptr<TBaseSession> base = CheckSession();
  if (!base) return;
  if (!inCallback) base->Lock();
  Finally unlock{[&] {
    if (!inCallback) base->Unlock();
  }};
  if (!base->Valid()) return SendInvalidRequest();  // removed while the lock was awaited
  TServerSession* const outer = session_;
  session_ = static_cast<TServerSession*>(base.get());
  Finally restore{[&] { session_ = outer; }};

  if (code == REQUEST_LOGIN) return Login(*session_);
  if (!CheckLogin(*session_)) return;
  if (inCallback) {
    // What the interrupted requests stand on is busy for this one (session_handles.h).
    const SessionHandles::Nested nested(session_->Handles());
    return Dispatch(code);
  }

  TBaseSession::KeptExchange& kept = session_->Kept();
  if (kept.armed) {
    kept.armed = false;
    if (!kept.delivered && kept.code == code && !kept.reply.empty() && kept.request == Exchange().RequestPayload()) {
      ReplaceReply(kept.reply);
      return Sending(kept);
    }
  }
  Dispatch(code);
  AnswerLateReply();
  NoteHolds(*session_);
  FinishReplyNow();
  ++kept.serial;
  kept.delivered = false;
  if (Exchange().ReplyFrame().size() <= Server().settings.Limits.MaxKeptReply) {
    kept.code = code;
    kept.request = Exchange().RequestPayload();
    kept.reply = Exchange().ReplyFrame();
    Sending(kept);
  } else {
    kept.code = 0;
    kept.request.clear();
    kept.reply.clear();
  }
}

void TServerThread::Sending(TBaseSession::KeptExchange& kept) {
  sent_kept_ =
      SentKept{.session = session_->weak_from_this(), .serial = kept.serial, .whole = false, .followed = false};
  sending_kept_ = true;
}

void TServerThread::ReplySent(bool whole) {
  if (sending_kept_ && sent_kept_) sent_kept_->whole = whole;
  sending_kept_ = false;
}

void TServerThread::EndConnection() {
  // Whether the last kept reply arrived is known now, before the session can go to another
  // connection (detaching it is the base's last step).
  if (sent_kept_) {
    if (const std::shared_ptr<TBaseSession> session = sent_kept_->session.lock()) {
      const bool delivered = sent_kept_->followed || (sent_kept_->whole && Socket().WrittenBytesAcknowledged());
      session->Lock();
      TBaseSession::KeptExchange& kept = session->Kept();
      if (kept.serial == sent_kept_->serial) kept.delivered = delivered;
      session->Unlock();
    }
    sent_kept_.reset();
  }
  TBaseThread::EndConnection();
}

void TServerThread::Dispatch(uint16_t code) {
  switch (code) {
    case REQUEST_SESSIONPARAMS:
      return Handle([&] { SetSessionParams(); });
    case REQUEST_DELALLMEMTABLES:
      return Handle([&] { DeleteAllMemoryTables(); });
    case kRequestChangeOwnPassword:
      return Handle([&] { ChangePassword(); });
    default:
      break;
  }
  const RequestEntry* entry = Server().requests.Find(code);
  if (entry == nullptr) return SendInvalidRequest();
  std::string note;
  try {
    RequestScope request(*this, *session_, *entry);
    request.log_note_ = &note;
    request.ReadTarget();
    if (entry->first != HandleKind::kNone && NeedsKeptTransaction(code)) {
      session_->CheckTransactionKept(request.TargetObject(entry->first).Database(), code == REQUEST_ROLLBACKTRANS);
    }
    if (entry->first == HandleKind::kCursor || entry->first == HandleKind::kStatement) {
      session_->CheckObjectKept(request.TargetObject(entry->first),
                                code == REQUEST_CLOSECURSOR || code == REQUEST_FREECURSOR || code == REQUEST_FREESTMT);
    }
    request.AskFirstNeed();
    entry->handler(request);
    request.CheckItemsNeedAsked();
  } catch (...) {
    WriteErrorReply(std::current_exception(), note);
  }
}

void TServerThread::NoteReattachedHolds() {
  const std::shared_ptr<TBaseSession> session = Sessions().SessionOf(*this);
  if (!session) return;
  session->Lock();
  Finally unlock{[&] { session->Unlock(); }};
  if (session->Valid()) NoteHolds(static_cast<TServerSession&>(*session));
}

void TServerThread::NoteHolds(TServerSession& session) { session.NoteHolds(session.HoldsOthersOut()); }

void TServerThread::SetSessionParams() {
  const SessionParams params = ReadSessionParams(Request());
  TDataSession& engine_session = session_->EngineSession();
  engine_session.ForceBufferFlush = params.force_buffer_flush;
  engine_session.StrictChangeDetection = params.strict_change_detection;
  engine_session.LockRetryCount = params.lock_retry_count;
  engine_session.LockWaitTime = params.lock_wait_time;
  engine_session.LockProtocol = params.lock_protocol;
  engine_session.ProgressSteps = params.progress_steps;
  BeginReply(0);
}

void TServerThread::DeleteAllMemoryTables() {
  // The client names a prefix; only this session's own folder is ever emptied, whatever it says.
  Request().ReadText();
  const std::string folder = session_->MemoryDirectory();
  FileRegistry& files = Server().engine.Files();
  const EngineSettings& settings = Server().engine.Settings();
  for (int which = static_cast<int>(EngineExtension::kTableData);
       which <= static_cast<int>(EngineExtension::kTableBlobTemp); ++which) {
    std::vector<std::string> names;
    files.GetTableFileNames(true, folder + "*" + settings.Extension(static_cast<EngineExtension>(which)), true, names);
    for (const std::string& name : names) files.DeleteFile(folder + name, true);  // each failure ignored
  }
  BeginReply(0);
}

void TServerThread::ChangePassword() {
  const std::string user = Request().ReadText();
  std::string password = Request().ReadText();
  Finally wipe{[&] { platform::WipeSecret(password); }};
  if (!SameName(user, Sessions().UserOf(*session_)))
    Server().engine.Errors().RaiseError(CAIRN_REMOTENOUSER, {.user = user});
  // A user deleted since the login changes no password, least of all a new user's of the name.
  if (!session_->UserKept()) {
    Server().engine.Errors().RaiseError(CAIRN_REMOTENOTAUTH,
                                        {.user = user, .message = "the user was deleted since the login"});
  }
  if (!Server().configuration.SetUserPassword(user, password)) {
    Server().engine.Errors().RaiseError(CAIRN_REMOTENOUSER, {.user = user});
  }
  BeginReply(0);
}

}  // namespace cairn

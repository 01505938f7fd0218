/*
 * Runs the client end of a remote session over one TCP socket. Connect opens the socket and
 * obtains a session id, Login follows with the user and password, and from then on requests are
 * collected item by item, framed, sent, and their replies decoded for reading. A dropped socket
 * does not end the session: the next use opens another and presents the same session id. One
 * recursive lock, held from BeginRemoteCall to EndRemoteCall, keeps the caller's messages apart
 * from those of the keep-alive thread, which shares the socket and buffers.
 */
#include "engine/core/remote/tcp_remote_connection.h"

#include <algorithm>
#include <utility>

#include "engine/core/database/data_session.h"
#include "engine/core/remote/frame_transport.h"
#include "engine/core/remote/session_exchange.h"
#include "engine/core/values/md5.h"
#include "engine/core/values/request_codes.h"
#include "platform/locale/date_calendar.h"
#include "platform/os/abort.h"
#include "platform/os/clock.h"
#include "platform/os/system_info.h"
#include "platform/os/wipe.h"

namespace cairn {
namespace {

// These two callbacks are answered inside WaitReply; other kinds go to the caller's handler.
constexpr int16_t kCallbackPassword = 0;
constexpr int16_t kCallbackProcedureProgress = 7;

// A timeout of 0 counts as one second.
std::chrono::milliseconds Seconds(uint16_t seconds) { return std::chrono::seconds(std::max<uint16_t>(seconds, 1)); }

std::vector<uint8_t> PayloadOf(const std::function<void(ItemWriter&)>& write) {
  std::vector<uint8_t> payload;
  ItemWriter writer(payload);
  write(writer);
  return payload;
}

}  // namespace

TcpRemoteConnection::TcpRemoteConnection(TDataEngine& engine, RemoteLinkSettings settings, RemoteLinkHooks hooks)
    : engine_(engine), settings_(std::move(settings)), hooks_(std::move(hooks)) {}

// The ping thread uses the socket and the settings, so it is joined before either is given up.
TcpRemoteConnection::~TcpRemoteConnection() {
  StopPing();
  Disconnect();
  platform::WipeSecret(settings_.RemotePassword);
  platform::WipeSecret(settings_.RemoteEncryptionPassword);
}

std::string TcpRemoteConnection::RemoteName() const {
  return settings_.RemoteHost.empty() ? settings_.RemoteAddress : settings_.RemoteHost;
}

// Ignored while connected: the server was told the choice in the connect request, and both ends
// must treat the frames alike.
void TcpRemoteConnection::SetRemoteEncryption(bool on) {
  if (!connected_) settings_.RemoteEncryption = on;
}

// Connect derives the cipher from this password, so a change takes effect there.
void TcpRemoteConnection::SetRemoteEncryptionPassword(std::string_view password) {
  if (!connected_) settings_.RemoteEncryptionPassword = std::string(password.substr(0, 255));
}

// Before login this only records the wish; Login starts the pings once it succeeds.
void TcpRemoteConnection::SetRemotePing(bool on) {
  settings_.RemotePing = on;
  if (on) {
    StartPing();
  } else {
    StopPing();
  }
}

void TcpRemoteConnection::SetRemotePingInterval(uint16_t seconds) {
  settings_.RemotePingInterval = seconds;
  // A running timer keeps the interval it was started with, so the pings are restarted to take the
  // new one.
  if (ping_thread_.joinable()) {
    StopPing();
    StartPing();
  }
}

// ---- Errors

void TcpRemoteConnection::RaiseLinkError(uint16_t code) { engine_.Errors().RaiseError(code, {.server = RemoteName()}); }

// Reads the fields from the last decoded reply, which Disconnect leaves in place, so callers may
// close the link first and raise afterwards. The server name comes from this end's settings.
void TcpRemoteConnection::RaiseReplyError() {
  const ErrorContext fields = ReadErrorFields(reply_.payload, server_version_);
  engine_.Errors().RaiseError(reply_.code, {.server = RemoteName(),
                                            .user = fields.User,
                                            .database = fields.Database,
                                            .table = fields.Table,
                                            .field = fields.Field,
                                            .index = fields.Index,
                                            .message = fields.Message,
                                            .procedure = fields.Procedure,
                                            .event = fields.Event,
                                            .line = fields.Line,
                                            .column = fields.Column});
}

// ---- Connecting

void TcpRemoteConnection::OpenSocket(RemoteTraceEvent event) {
  const uint32_t start = platform::TickCount();
  try {
    int port = settings_.RemotePort;
    // A service name that resolves to a port overrides RemotePort; one that does not leaves
    // RemotePort in use.
    if (!settings_.RemoteService.empty()) {
      const int service = platform::ServicePort(settings_.RemoteService);
      if (service > 0) port = service;
    }
    // Bytes left from an earlier connection would otherwise be read as the start of the first
    // reply on this one.
    receiver_.Clear();
    socket_ = platform::TcpConnection::Connect(RemoteName(), port,
                                               {.timeout = Seconds(settings_.RemoteTimeout), .local_address = {}});
  } catch (const platform::SocketError& error) {
    // The socket error is recorded before raising, since the engine error itself carries only the
    // link code and the server's name.
    SetPendingSocketError(error.Error());
    Disconnect();
    RaiseLinkError(CAIRN_REMOTECONNECT);
  }
  connected_ = true;
  RemoteTraceRecord record;
  record.Event = event;
  record.Duration = static_cast<int32_t>(platform::TicksBetween(start, platform::TickCount()));
  Trace(std::move(record));
}

// Starts a new server session, unlike the reconnects, which resume the one in session_id_. It
// therefore clears what an earlier session left behind: the id, the mark that it was lost and the
// user's wish not to be asked again. Logging in is a separate step.
void TcpRemoteConnection::Connect() {
  std::lock_guard<std::recursive_mutex> call(call_lock_);
  if (connected_) return;
  stop_asking_ = false;
  session_id_ = 0;
  session_lost_ = false;
  OpenSocket(RemoteTraceEvent::kConnect);
  try {
    // The digest gives a key of fixed length whatever the password's length. The cipher is made
    // even when the link is not encrypted, because the login block is enciphered in either case.
    const MD5Digest key = MD5DigestOfString(settings_.RemoteEncryptionPassword);
    cipher_ = engine_.Services().CryptoInit(key.data(), static_cast<int32_t>(key.size()));
  } catch (...) {
    Disconnect();
    // A cipher that cannot be made is reported as a failed connect, whatever was thrown.
    RaiseLinkError(CAIRN_REMOTECONNECT);
  }
  const std::vector<uint8_t> payload = PayloadOf([&](ItemWriter& writer) {
    WriteConnectRequest(
        writer,
        {.client_version = kEngineVersion, .encrypted = settings_.RemoteEncryption, .client = settings_.Client});
  });
  ExchangeOnce(REQUEST_CONNECTPARAMS, payload);
  if (reply_.code != 0) {
    Disconnect();
    RaiseReplyError();
  }
  const ConnectReply reply = ReadConnectReply(reader_);
  session_id_ = reply.session_id;
  server_version_ = reply.server_version;
  server_extra_ = reply.extra;
}

void TcpRemoteConnection::ReconnectWithHook(bool askHook) {
  // Set when the hook earlier declined and asked not to be consulted again: each later attempt
  // through here aborts at once, until Connect clears it.
  if (stop_asking_) platform::Abort();
  if (askHook && hooks_.OnRemoteReconnect) {
    bool go_on = true;
    bool stop_asking = stop_asking_;
    hooks_.OnRemoteReconnect(go_on, stop_asking);
    // Stored before the abort below so that the choice outlives it. When the hook agrees to go on,
    // the flag is cleared again, whatever the hook put in it.
    stop_asking_ = stop_asking;
    if (!go_on) platform::Abort();
    stop_asking_ = false;
  }
  ReconnectSocket();
}

// Opens a new socket and resumes the server session by its id and the client identity. It takes no
// login step, and it asks no hook, which is why the keep-alive uses it directly.
void TcpRemoteConnection::ReconnectSocket() {
  OpenSocket(RemoteTraceEvent::kReconnect);
  const std::vector<uint8_t> payload = PayloadOf([&](ItemWriter& writer) {
    WriteReconnectRequest(writer, {.client_version = kEngineVersion,
                                   .session_id = session_id_,
                                   .encrypted = settings_.RemoteEncryption,
                                   .client = settings_.Client});
  });
  ExchangeOnce(REQUEST_RECONNECT, payload);
  if (reply_.code != 0) {
    if (reply_.code == CAIRN_REMOTECONNECT) {
      // The server holds no session of this id for this client: the login went with it.
      session_lost_ = true;
      // From here EnsureConnected raises without trying the server, until Connect starts a new
      // session. Other refusals leave the session marked as held, so a later call may try again.
      logged_in_ = false;
    }
    Disconnect();
    RaiseReplyError();
  }
}

void TcpRemoteConnection::EnsureConnected(bool askHook) {
  if (connected_) return;
  // Tested before any socket is opened: a lost session cannot be resumed, and a new one would need
  // Connect and Login.
  if (session_lost_) RaiseLinkError(CAIRN_REMOTECOMMLOST);
  if (askHook) {
    ReconnectWithHook(true);
  } else {
    ReconnectSocket();
  }
}

// Tries the user and password from the settings first and asks the login hook when either is
// empty. A refusal empties both, so each further attempt goes through the hook; the third refusal
// closes the link and raises. Errors other than a refused login end the loop at once.
void TcpRemoteConnection::Login() {
  std::lock_guard<std::recursive_mutex> call(call_lock_);
  std::string user = settings_.RemoteUser;
  std::string password = settings_.RemotePassword;
  for (int attempt = 1;; ++attempt) {
    if (user.empty() || password.empty()) {
      // No hook counts as declining, so empty credentials without one end in the invalid login
      // error.
      const bool go_on = hooks_.OnRemoteLogin && hooks_.OnRemoteLogin(user, password);
      if (!go_on) {
        platform::WipeSecret(password);
        Disconnect();
        engine_.Errors().RaiseError(CAIRN_REMOTEINVLOGIN, {.server = RemoteName(), .user = user});
      }
    }
    std::vector<uint8_t> block = MakeLoginBlock(user, password);
    // Enciphered in place, even on a link without encryption; on an encrypted one the whole frame
    // is enciphered again in BuildFrame. MakeLoginBlock has already padded the length to a
    // multiple of 8.
    engine_.Services().EncryptBuffer(cipher_, block.data(), block.size());
    std::vector<uint8_t> payload = PayloadOf([&](ItemWriter& writer) {
      writer.WriteNumber(static_cast<int32_t>(block.size()));
      writer.Write(block);
    });
    platform::WipeSecret(block);
    // The server answers a login it cannot read with 15002; on an encrypted link its answer cannot
    // be read here either. Both mean the link's keys most likely differ.
    bool unreadable = false;
    try {
      ExchangeOnce(REQUEST_LOGIN, payload);
      unreadable = reply_.code == CAIRN_UNCOMPRESS;
    } catch (const ECairnEngineError& error) {
      if (error.Code() != CAIRN_UNCOMPRESS) throw;
      unreadable = true;
    }
    platform::WipeSecret(payload);
    if (unreadable) {
      platform::WipeSecret(password);
      Disconnect();
      throw UnreadableLogin(MakeErrorContext(CAIRN_UNCOMPRESS, {.server = RemoteName()}));
    }
    if (reply_.code == 0) {
      platform::WipeSecret(password);
      // Must precede StartPing, which does nothing while this is false.
      logged_in_ = true;
      StartPing();
      return;
    }
    if (reply_.code != CAIRN_REMOTEINVLOGIN) {
      platform::WipeSecret(password);
      Disconnect();
      RaiseReplyError();
    }
    // Kept for the error below, since the name is cleared to make the next round ask.
    const std::string refused = user;
    user.clear();
    platform::WipeSecret(password);
    // The refused pair is dropped from the settings too, so a later Login does not offer it again.
    settings_.RemoteUser.clear();
    platform::WipeSecret(settings_.RemotePassword);
    if (attempt >= 3) {
      Disconnect();
      engine_.Errors().RaiseError(CAIRN_REMOTEINVLOGIN, {.server = RemoteName(), .user = refused});
    }
  }
}

void TcpRemoteConnection::Logout() {
  if (!logged_in_) return;
  // Before the lock is taken: StopPing waits for the ping thread, and a ping under way may itself
  // be waiting for this lock.
  StopPing();
  std::lock_guard<std::recursive_mutex> call(call_lock_);
  try {
    EnsureConnected(true);
    const std::vector<uint8_t> message = BuildFrame(REQUEST_LOGOUT, {});
    try {
      // No reply is awaited. If the send fails, the link is reopened and the same frame is sent
      // once more.
      Transmit(message, REQUEST_LOGOUT, false);
    } catch (const ECairnEngineError&) {
      ReconnectWithHook(true);
      Transmit(message, REQUEST_LOGOUT, false);
    }
  } catch (...) {
    // A logout that cannot reach the server leaves the link closed and still logged in.
    return;
  }
  logged_in_ = false;
  Disconnect();
}

void TcpRemoteConnection::Disconnect() {
  std::lock_guard<std::recursive_mutex> call(call_lock_);
  // The exchange lets just one call see the change from connected to closed, so repeated calls
  // trace a single disconnect.
  if (connected_.exchange(false)) {
    socket_.reset();
    RemoteTraceRecord record;
    record.Event = RemoteTraceEvent::kDisconnect;
    Trace(std::move(record));
  }
  socket_.reset();
}

void TcpRemoteConnection::DropSocketForTest() {
  std::lock_guard<std::recursive_mutex> call(call_lock_);
  // The socket object and connected_ stay as they are, so the next message meets the failure as it
  // would a link cut from outside.
  if (socket_) socket_->Shutdown();
}

// ---- Messages

std::vector<uint8_t> TcpRemoteConnection::BuildFrame(uint16_t code, std::span<const uint8_t> payload) {
  // The payload is encoded first and the finished frame enciphered last; WaitReply undoes this in
  // reverse. Connect and reconnect travel plain, because the server learns from their payload
  // whether the link is encrypted.
  const uint8_t session_level = settings_.RemoteCompression;
  const CompressionLevels levels{PayloadLevel(session_level, payload.size(), server_version_), session_level};
  std::vector<uint8_t> message;
  EncodeFrame(engine_.Services(), engine_.Settings().SignatureDigest(), code, payload, levels, message);
  if (settings_.RemoteEncryption && !handshake_) EncipherFrame(engine_.Services(), cipher_, message);
  return message;
}

// Sends a finished frame and awaits nothing, which lets a caller send the same bytes again after a
// failure. Keep-alive frames report no progress.
void TcpRemoteConnection::Transmit(std::span<const uint8_t> message, uint16_t code, bool keepAlive) {
  if (!socket_) {
    Disconnect();
    RaiseLinkError(CAIRN_REMOTECOMMLOST);
  }
  const uint32_t start = platform::TickCount();
  int32_t reported = -1;
  std::function<void(size_t, size_t)> progress;
  if (!keepAlive) {
    Progress(true, 0, message.size(), reported);
    progress = [&](size_t done, size_t total) { Progress(true, done, total, reported); };
  }
  if (!SendFrame(*socket_, message, Seconds(settings_.RemoteTimeout), progress)) {
    // Read before Disconnect, which destroys the socket that holds the error.
    SetPendingSocketError(socket_->LastError());
    Disconnect();
    RaiseLinkError(CAIRN_REMOTECOMMLOST);
  }
  RemoteTraceRecord record;
  record.Event = RemoteTraceEvent::kRequestSent;
  record.Duration = static_cast<int32_t>(platform::TicksBetween(start, platform::TickCount()));
  record.RequestCode = static_cast<int16_t>(code);
  record.RequestName = std::string(RequestName(code));
  record.RequestSize = static_cast<int32_t>(message.size());
  Trace(std::move(record));
}

// Reads messages until one is not a callback, and leaves that one in reply_ and reader_. An error
// code in it is not raised here: the caller decides, through CheckReply or its own test. Each
// message read, callbacks included, gets a fresh deadline.
void TcpRemoteConnection::WaitReply(const std::function<void(int16_t kind)>& onCallback) {
  for (;;) {
    if (!socket_) {
      Disconnect();
      RaiseLinkError(CAIRN_REMOTECOMMLOST);
    }
    const uint32_t start = platform::TickCount();
    bool declined = false;
    int32_t reported = -1;
    // One deadline for the whole reply: a server that trickles it a byte at a time gets no more
    // time than one that says nothing. The timeout hook may grant another RemoteTimeout.
    ReceiveWaits waits;
    waits.first_byte = Seconds(settings_.RemoteTimeout);
    waits.rest = waits.first_byte;
    waits.until = platform::DeadlineIn(waits.first_byte);
    // Records whether the hook itself chose to give up. That choice ends in an abort, while a
    // timeout without a hook, or a broken socket, ends in the lost link error.
    waits.on_timeout = [&] {
      if (!hooks_.OnRemoteTimeout) return false;
      bool stay_connected = false;
      hooks_.OnRemoteTimeout(stay_connected);
      declined = !stay_connected;
      return stay_connected;
    };
    waits.progress = [&](size_t done, size_t total) { Progress(false, done, total, reported); };
    if (receiver_.Receive(*socket_, engine_.Settings(), settings_.Limits, waits, received_) !=
        ReceiveOutcome::kMessage) {
      SetPendingSocketError(socket_->LastError());
      Disconnect();
      if (declined) platform::Abort();
      RaiseLinkError(CAIRN_REMOTECOMMLOST);
    }
    if (settings_.RemoteEncryption && !handshake_) DecipherFrame(engine_.Services(), cipher_, received_);
    DecodeFrame(engine_.Services(), received_, settings_.Limits, reply_);
    // The reader must be set anew for each message, as its items come from the payload just
    // replaced.
    reader_ = ItemReader(reply_.payload);

    RemoteTraceRecord record;
    record.Event = RemoteTraceEvent::kReplyReceived;
    record.Duration = static_cast<int32_t>(platform::TicksBetween(start, platform::TickCount()));
    record.ReplyCode = static_cast<int16_t>(reply_.code);
    record.ReplyName = std::string(ErrorConstantName(reply_.code));
    record.ReplySize = static_cast<int32_t>(received_.size());
    Trace(std::move(record));

    if (reply_.code != frame::kCallbackResult) return;
    const int16_t kind = reader_.ReadNumber<int16_t>();
    if (kind == kCallbackPassword) {
      // The answer says only whether to try again. Without a session there is nobody to ask, so it
      // is no.
      const bool again = session_ != nullptr && session_->DoPassword();
      SendCallbackAnswer(PayloadOf([&](ItemWriter& writer) { writer.WriteBool(again); }));
    } else if (kind == kCallbackProcedureProgress) {
      const std::string status = reader_.ReadText();
      const int16_t percent = reader_.ReadNumber<int16_t>();
      // The server's own flag goes back unchanged when there is no hook to alter it.
      bool abort = reader_.ReadBool();
      if (hooks_.OnRemoteProcedureProgress) hooks_.OnRemoteProcedureProgress(status, percent, abort);
      SendCallbackAnswer(PayloadOf([&](ItemWriter& writer) { writer.WriteBool(abort); }));
    } else if (onCallback) {
      // The handler must send whatever answer the kind needs, by AnswerCallback. Without a handler
      // the callback is passed over and the next message awaited.
      onCallback(kind);
    }
  }
}

// One request and its reply, with no reconnect on failure. Connecting, reconnecting and logging in
// use it, since a retry through the reconnect path would lead back here.
void TcpRemoteConnection::ExchangeOnce(uint16_t code, const std::vector<uint8_t>& payload) {
  handshake_ = code == REQUEST_CONNECTPARAMS || code == REQUEST_RECONNECT;
  try {
    Transmit(BuildFrame(code, payload), code, false);
    WaitReply({});
  } catch (...) {
    // Cleared on failure as well; left set, it would send later frames plain on an encrypted link.
    handshake_ = false;
    throw;
  }
  handshake_ = false;
}

void TcpRemoteConnection::SendCallbackAnswer(const std::vector<uint8_t>& payload) {
  // Nothing is awaited here, because the WaitReply loop that received the callback goes on to read
  // what follows.
  Transmit(BuildFrame(REQUEST_CALLBACKRESPONSE, payload), REQUEST_CALLBACKRESPONSE, false);
}

void TcpRemoteConnection::AnswerCallback(const std::vector<std::vector<uint8_t>>& items) {
  SendCallbackAnswer(PayloadOf([&](ItemWriter& writer) {
    for (const std::vector<uint8_t>& item : items) writer.Write(item);
  }));
}

// ---- The request API

void TcpRemoteConnection::BeginRemoteCall() { call_lock_.lock(); }

void TcpRemoteConnection::BeginRequest(uint16_t code) {
  // The request gathers in members shared with other threads' calls, so the call lock must be held
  // from here until the reply has been read.
  request_code_ = code;
  request_payload_.clear();
}

void TcpRemoteConnection::WriteParam(std::span<const uint8_t> item) { ItemWriter(request_payload_).Write(item); }

void TcpRemoteConnection::SendAndWait(const std::function<void(int16_t kind)>& onCallback) {
  // Framed once, before the loop, so that a retry sends identical bytes.
  prepared_ = BuildFrame(request_code_, request_payload_);
  for (int attempt = 0;; ++attempt) {
    try {
      Transmit(prepared_, request_code_, false);
      WaitReply(onCallback);
      return;
    } catch (const platform::EAbort&) {
      // An abort, such as the timeout hook declining to wait, becomes a lost link for the caller
      // and is not retried, since this raise leaves the loop.
      RaiseLinkError(CAIRN_REMOTECOMMLOST);
    } catch (const ECairnEngineError& error) {
      // Only a lost link on the first attempt is retried; any other error, or a second loss, goes
      // to the caller.
      if (error.Code() != CAIRN_REMOTECOMMLOST || attempt > 0) throw;
    }
    // The same prepared request once more, on a new connection to the same server session. If
    // the server ran it and only the reply was lost, it answers with the reply it kept.
    ReconnectWithHook(true);
  }
}

void TcpRemoteConnection::CheckReply() {
  if (reply_.code != 0) RaiseReplyError();
}

std::vector<uint8_t> TcpRemoteConnection::ReadParam() {
  const std::span<const uint8_t> item = reader_.Next();
  return std::vector<uint8_t>(item.begin(), item.end());
}

// The view lies in the reply's own buffer, so it must be used before the next message is received
// and before EndRemoteCall lets another thread in. ReadParam gives a copy instead.
std::span<const uint8_t> TcpRemoteConnection::ViewParam() { return reader_.Next(); }

void TcpRemoteConnection::EndRemoteCall() {
  // Done while the lock is still held, because the buffers belong to whichever call holds it.
  ShrinkMessageBuffer(received_);
  ShrinkMessageBuffer(prepared_);
  ShrinkMessageBuffer(request_payload_);
  call_lock_.unlock();
}

// ---- Progress and trace

int32_t TcpRemoteConnection::ProgressStep() const { return session_ != nullptr ? session_->GetProgressStep() : 5; }

void TcpRemoteConnection::Progress(bool sending, size_t done, size_t total, int32_t& reported) {
  const auto& hook = sending ? hooks_.OnRemoteSendProgress : hooks_.OnRemoteReceiveProgress;
  // While a ping is pending the hooks stay silent.
  if (!hook || ping_pending_) return;
  const int32_t percent = total == 0 ? 100 : static_cast<int32_t>(done * 100 / total);
  // The first report passes because reported starts at -1; later ones need a full step. With a
  // step of 5 and 95 reported, 99 is skipped and 100 passes. After 98, 100 passes too, although
  // 103 would be due, so the end is shown once.
  if (reported >= 0 && percent < reported + ProgressStep() && !(percent == 100 && reported != 100)) return;
  reported = percent;
  hook(static_cast<int32_t>(done), percent);
}

void TcpRemoteConnection::Trace(RemoteTraceRecord record) {
  if (!settings_.RemoteTrace || !hooks_.OnRemoteTrace) return;
  record.Time = platform::Now();
  record.RemoteEncryption = settings_.RemoteEncryption;
  record.RemoteCompression = settings_.RemoteCompression;
  record.RemoteHost = settings_.RemoteHost;
  record.RemoteAddress = settings_.RemoteAddress;
  record.RemotePort = settings_.RemotePort;
  record.RemoteService = settings_.RemoteService;
  record.RemoteUser = settings_.RemoteUser;
  try {
    // What the hook throws is dropped, so tracing cannot fail the exchange it describes.
    hooks_.OnRemoteTrace(record);
  } catch (...) {
  }
}

// ---- Keep-alive

void TcpRemoteConnection::StartPing() {
  // Does nothing when a ping thread already exists, so it can be called again freely.
  if (!logged_in_ || !settings_.RemotePing || ping_thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(ping_mutex_);
    // Reset before the thread starts, or a restart after StopPing would end at its first wait.
    ping_stop_ = false;
  }
  ping_thread_ = std::thread([this] { PingLoop(); });
  ping_timer_.SetOnTimer([this](TThreadTimer*) {
    // A tick that finds the last ping unfinished is dropped, so pings do not pile up.
    if (ping_pending_.exchange(true)) return;
    // The flag was set outside the mutex; taking it before the notify keeps the wake from falling
    // between the thread's test of the flag and its sleep.
    std::lock_guard<std::mutex> guard(ping_mutex_);
    ping_wake_.notify_one();
  });
  // Seconds to milliseconds, with 0 taken as 1: an interval of 60 gives 60,000.
  ping_timer_.SetInterval(static_cast<int32_t>(std::max<uint16_t>(settings_.RemotePingInterval, 1)) * 1000);
  ping_timer_.SetEnabled(true);
}

// Must not be called while holding the call lock: the join waits for a ping under way, which needs
// that lock to finish.
void TcpRemoteConnection::StopPing() {
  ping_timer_.SetEnabled(false);
  {
    std::lock_guard<std::mutex> guard(ping_mutex_);
    ping_stop_ = true;
  }
  ping_wake_.notify_one();
  if (ping_thread_.joinable()) ping_thread_.join();
  // A tick left pending would make the next thread ping as soon as it starts.
  ping_pending_ = false;
}

void TcpRemoteConnection::PingLoop() {
  platform::LowerThreadPriority();
  std::unique_lock<std::mutex> lock(ping_mutex_);
  for (;;) {
    ping_wake_.wait(lock, [this] { return ping_stop_ || ping_pending_.load(); });
    if (ping_stop_) return;
    // Released during the send, so that the timer and StopPing need not wait for the network to
    // take the mutex.
    lock.unlock();
    SendPing();
    ping_pending_ = false;
    lock.lock();
  }
}

// Waits for any call in progress, then sends one frame and reads no reply. It reconnects without
// the hook, so the user is not asked from this background thread, and a failed send is tried once
// more on a new socket.
void TcpRemoteConnection::SendPing() {
  std::lock_guard<std::recursive_mutex> call(call_lock_);
  try {
    EnsureConnected(false);
    try {
      Transmit(BuildFrame(REQUEST_PING, {}), REQUEST_PING, true);
    } catch (const ECairnEngineError&) {
      ReconnectSocket();
      Transmit(BuildFrame(REQUEST_PING, {}), REQUEST_PING, true);
    }
  } catch (...) {
    // A keep-alive that fails is no one's error; the next call finds the link as it is.
  }
}

}  // namespace cairn

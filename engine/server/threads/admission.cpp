// Admission of connections and logins, the same steps on both ports with each port's texts and
// checks (AdmissionRules). The first check that fails decides; a refusal is a reply with its
// error code and no fields, and a log record of its own, except a wrong name or password after
// the first of its burst, which is counted for the log instead (login_guard.h).
#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "engine/core/remote/session_exchange.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/finally.h"
#include "engine/server/threads/base_thread.h"
#include "platform/os/wipe.h"

namespace cairn {
namespace {

using Refusal = AdmissionRules::Refusal;

// Compared with the client version divided by 10'000 in Connect: 40'512 gives 4 and passes, while
// 39'999 gives 3 and 50'000 gives 5, and both are refused.
constexpr int64_t kAcceptedMajorVersion = 4;

}  // namespace

// The table is built on the first call and lives until the program ends, so the returned reference
// stays good for the connection threads. On this port encryption is left to the
// ServerEncryptedOnly setting, and both the connection limit and DenyLogins apply.
const AdmissionRules& AdmissionRules::Main() {
  static const AdmissionRules rules{
      .count_connections = true,
      .always_encrypted = false,
      .deny_logins_apply = true,
      .administrators_only = false,
      .version = {CAIRN_REMOTEVERSION, ServerEvent::kClientVersion, "Connection rejected, incorrect client version"},
      .encryption = {CAIRN_REMOTEENCRYPTREQ, ServerEvent::kEncryptionRequired,
                     "Connection rejected, encrypted connection required"},
      .max_connections = {CAIRN_REMOTEMAXCONNECT, ServerEvent::kMaxConnections,
                          "Connection rejected, max connections reached"},
      .blocked = {CAIRN_REMOTEADDRESSBLOCK, ServerEvent::kAddressBlocked, "Connection rejected, address is blocked"},
      .accepted = "Connection accepted",
      .re_encryption = {CAIRN_REMOTEENCRYPTREQ, ServerEvent::kEncryptionRequired,
                        "Re-connection rejected, encrypted connection required"},
      .re_max_connections = {CAIRN_REMOTEMAXCONNECT, ServerEvent::kMaxConnections,
                             "Re-connection rejected, max connections reached"},
      .re_blocked = {CAIRN_REMOTEADDRESSBLOCK, ServerEvent::kAddressBlocked,
                     "Re-connection rejected, address is blocked"},
      .re_not_found = {CAIRN_REMOTECONNECT, ServerEvent::kSessionNotFound, "Re-connection rejected, session not found"},
      .max_user_connections = {CAIRN_REMOTEMAXCONNECT, ServerEvent::kMaxConnections,
                               "Connection rejected, max user connections reached"},
      .re_accepted = "Re-connection accepted",
      .denied = {CAIRN_REMOTENOLOGIN, ServerEvent::kLoginDenied, "Login denied"},
      .invalid_login = {CAIRN_REMOTEINVLOGIN, ServerEvent::kInvalidLogin, "Invalid login"},
      .not_administrator = {CAIRN_REMOTENOTADMIN, ServerEvent::kInvalidLogin, "Invalid login"},
      .login = "Login",
      .closed = "Connection closed",
  };
  return rules;
}

// Encryption is demanded here whatever ServerEncryptedOnly says. Neither the connection limit nor
// DenyLogins is applied, so an administrator can still log in when the main port is full or closed
// to logins.
const AdmissionRules& AdmissionRules::Admin() {
  static const AdmissionRules rules{
      .count_connections = false,
      .always_encrypted = true,
      .deny_logins_apply = false,
      .administrators_only = true,
      .version = {CAIRN_REMOTEVERSION, ServerEvent::kMaxConnections, "Connection rejected, incorrect client version"},
      .encryption = {CAIRN_REMOTEENCRYPTREQ, ServerEvent::kMaxConnections,
                     "Admin connection rejected, encrypted connection required"},
      .max_connections = {CAIRN_REMOTEMAXCONNECT, ServerEvent::kMaxConnections,
                          "Admin connection rejected, max connections reached"},
      .blocked = {CAIRN_REMOTEADDRESSBLOCK, ServerEvent::kAddressBlocked,
                  "Admin connection rejected, address is blocked"},
      .accepted = "Admin connection accepted",
      .re_encryption = {CAIRN_REMOTEENCRYPTREQ, ServerEvent::kMaxConnections,
                        "Admin re-connection rejected, encrypted connection required"},
      .re_max_connections = {CAIRN_REMOTEMAXCONNECT, ServerEvent::kMaxConnections,
                             "Admin re-connection rejected, max connections reached"},
      .re_blocked = {CAIRN_REMOTEADDRESSBLOCK, ServerEvent::kAddressBlocked,
                     "Admin re-connection rejected, address is blocked"},
      .re_not_found = {CAIRN_REMOTECONNECT, ServerEvent::kSessionNotFound,
                       "Admin re-connection rejected, session not found"},
      .max_user_connections = {CAIRN_REMOTEMAXCONNECT, ServerEvent::kMaxConnections,
                               "Connection rejected, max user connections reached"},
      .re_accepted = "Admin re-connection accepted",
      .denied = {CAIRN_REMOTENOLOGIN, ServerEvent::kLoginDenied, "Admin login denied"},
      .invalid_login = {CAIRN_REMOTEINVLOGIN, ServerEvent::kInvalidLogin, "Invalid admin login"},
      .not_administrator = {CAIRN_REMOTENOTADMIN, ServerEvent::kInvalidLogin, "Invalid admin login"},
      .login = "Admin login",
      .closed = "Admin connection closed",
  };
  return rules;
}

// Answers with the bare code of the refusal and, if asked, logs it. The close flag is raised here
// but not cleared, so passing false keeps a close that the caller has already decided.
void TBaseThread::Refuse(const Refusal& refusal, int32_t sessionId, std::string user, bool close, bool log) {
  BeginReply(refusal.code);
  if (log) {
    LogEntry entry = Entry(LogCategory::kWarning, refusal.event, refusal.message);
    // Entry takes the session and user from the attached session. A refused reconnect or login
    // often has neither yet, so the id and name the client asked for are put in instead.
    if (sessionId != 0) entry.session_id = sessionId;
    if (!user.empty()) entry.user = std::move(user);
    server_.log.LogEvent(entry);
  }
  // The socket must stay open here, or the refusal could not reach the client; ProcessMessage
  // closes it once the reply has been sent.
  if (close) close_after_reply_ = true;
}

// Returns either because the moment has come or because the connection is gone, without saying
// which. The caller has to test the socket afterwards, as Login does.
void TBaseThread::WaitUntil(platform::Deadline moment) {
  // In short steps, so that a shutdown of the connection (the server stopping) ends it at once.
  constexpr std::chrono::milliseconds kStep{50};
  while (socket_.Connected()) {
    const auto left = moment - platform::SteadyClock::now();
    if (left <= platform::SteadyClock::duration::zero()) return;
    // The last step is cut to the time left, so the wait does not overshoot by a full step: 120 ms
    // is slept as 50, 50 and 20.
    std::this_thread::sleep_for(std::min<platform::SteadyClock::duration>(left, kStep));
  }
}

void TBaseThread::Connect() {
  // One session per connection: a second connect (or a reconnect after a connect) is refused.
  close_after_reply_ = true;
  // The close flag is set before this test and cleared only once a session exists, so an early
  // return or a failure while reading the request also ends the connection.
  if (sessions_.SessionOf(*this)) return SendInvalidRequest();
  Handle([&] {
    const ConnectRequest request = ReadConnectRequest(Request());
    // What the client says of itself is stored before the first check, so that the log record of a
    // refusal already carries its version and encryption.
    client_ = request.client;
    exchange_.SetEncrypted(request.encrypted);
    exchange_.SetClientVersion(request.client_version);
    if (request.client_version / 10'000 != kAcceptedMajorVersion) return Refuse(rules_.version, 0, {}, true);
    if ((rules_.always_encrypted || server_.settings.ServerEncryptedOnly) && !request.encrypted) {
      return Refuse(rules_.encryption, 0, {}, true);
    }
    // The limit is the number of sessions allowed, not the last number refused: with a maximum of
    // 100, a connect that finds 99 passes and one that finds 100 is refused.
    if (rules_.count_connections && server_.connected_sessions() >= server_.configuration.MaxConnections()) {
      return Refuse(rules_.max_connections, 0, {}, true);
    }
    if (!server_.configuration.IsAddressAllowed(address_)) return Refuse(rules_.blocked, 0, {}, true);
    // The session is added after the last check, so a refused connect leaves none behind. From
    // here on Waits measures the connection against the login deadline instead of the connect
    // deadline.
    const std::shared_ptr<TBaseSession> session = sessions_.AddSession(*this);
    has_had_session_ = true;
    close_after_reply_ = false;
    BeginReply(0);
    WriteConnectReply(Reply(),
                      {.session_id = session->Id(),
                       .server_version = kEngineVersion,
                       .extra = kConnectExtraValue,
                       .server_kind = std::string(kServerKindText)},
                      request.client_version);
    server_.log.LogEvent(Entry(LogCategory::kInformation, ServerEvent::kConnect, rules_.accepted));
  });
}

// Attaches this connection to a session that outlived its earlier connection. The checks run in
// Connect's order, without the version check, and refusals carry the id the client asked for.
void TBaseThread::Reconnect() {
  close_after_reply_ = true;
  if (sessions_.SessionOf(*this)) return SendInvalidRequest();
  Handle([&] {
    const ReconnectRequest request = ReadReconnectRequest(Request());
    client_ = request.client;
    exchange_.SetEncrypted(request.encrypted);
    exchange_.SetClientVersion(request.client_version);
    const int32_t id = request.session_id;
    if ((rules_.always_encrypted || server_.settings.ServerEncryptedOnly) && !request.encrypted) {
      return Refuse(rules_.re_encryption, id, {}, true);
    }
    if (rules_.count_connections && server_.connected_sessions() >= server_.configuration.MaxConnections()) {
      return Refuse(rules_.re_max_connections, id, {}, true);
    }
    if (!server_.configuration.IsAddressAllowed(address_)) return Refuse(rules_.re_blocked, id, {}, true);
    if (!sessions_.ReattachSession(*this, id)) return Refuse(rules_.re_not_found, id, {}, true);
    has_had_session_ = true;
    // The session stays attached when its user is at the limit; closing the connection after
    // the reply detaches it again without releasing a count it never got.
    if (!sessions_.CountUserConnection(*this, UserName())) return Refuse(rules_.max_user_connections, id, {}, true);
    close_after_reply_ = false;
    // The session brings its user along, so no login follows: the login deadline and the smaller
    // login message limits are lifted here.
    Admit();
    BeginReply(0);
    server_.log.LogEvent(Entry(LogCategory::kInformation, ServerEvent::kReconnect, rules_.re_accepted));
  });
}

// Checks run in a fixed order: the guard's wait, DenyLogins, the password, the administrator's
// right, the user's connection limit. The session gets its user after the last of them, so a
// refused client may try again on the same connection until its refusals are used up.
void TBaseThread::Login(TBaseSession& session) {
  Handle([&] {
    // A session logs in once: a second login would count a second user on one connection.
    if (!sessions_.UserOf(session).empty()) return SendInvalidRequest();
    const int32_t length = Request().ReadNumber<int32_t>();
    const std::span<const uint8_t> item = Request().Next();
    // The stated length must match the item exactly: 24 with a 24-byte item passes, 24 with 32
    // bytes fails. The negative test comes first because -1 cast to size_t would become a huge
    // number.
    if (length < 0 || item.size() != static_cast<size_t>(length)) {
      RaiseEngineError(CAIRN_UNCOMPRESS, MakeErrorContext(CAIRN_UNCOMPRESS));
    }
    // Deciphering works in place and the request's item is read-only, so it needs a copy.
    std::vector<uint8_t> block(item.begin(), item.end());
    exchange_.DecipherBlock(block);
    LoginText text = ParseLoginBlock(block);
    std::fill(block.begin(), block.end(), 0);
    // Runs on each way out of the lambda, refusals and exceptions included. It is declared after
    // the text it wipes, so it runs while that text still exists.
    Finally wipe{[&] { platform::WipeSecret(text.password); }};

    const auto refuse = [&](const Refusal& refusal, bool log = true) {
      // Refusals of each kind count, not just wrong passwords. With a limit of 5, four refusals
      // leave the connection open and the fifth closes it after its reply.
      const bool last = ++refused_logins_ >= server_.settings.Limits.MaxRefusedLogins;
      Refuse(refusal, 0, text.user, last, log);
    };
    // A name with refusals from this address behind it waits before its password is even looked
    // at; one whose wait would pass the bound is refused unchecked.
    LoginGuard& guard = server_.logins;
    const std::optional<platform::Deadline> admitted = guard.Admit(text.user, address_);
    // Refused counts the attempt in the guard, and its result decides whether this refusal gets a
    // log record of its own.
    if (!admitted) return refuse(rules_.invalid_login, guard.Refused(text.user, address_));
    WaitUntil(*admitted);
    // The connection ended during the wait: the password is left unchecked, and ProcessMessage
    // sends nothing on a closed socket.
    if (!socket_.Connected()) return;

    TConfiguration& configuration = server_.configuration;
    if (rules_.deny_logins_apply && configuration.DenyLogins()) return refuse(rules_.denied);
    if (!configuration.CheckLogin(text.user, text.password)) {
      return refuse(rules_.invalid_login, guard.Refused(text.user, address_));
    }
    // Reported as soon as the password proves right. The two refusals below are then not counted
    // in the guard as wrong passwords.
    guard.Accepted(text.user, address_);
    if (rules_.administrators_only && !configuration.IsAdministrator(text.user)) {
      return refuse(rules_.not_administrator);
    }
    // The count is taken before the user is set. In the other order, a user refused at the limit
    // would leave a session that CheckLogin takes for logged in.
    if (!sessions_.CountUserConnection(*this, text.user)) return refuse(rules_.max_user_connections);
    sessions_.SetSessionUser(session, text.user);
    Admit();
    BeginReply(0);
    server_.log.LogEvent(Entry(LogCategory::kInformation, ServerEvent::kLogin, rules_.login));
  });
}

void TBaseThread::Logout() {
  // Logged before the session is removed, because Entry reads the session id and the user from it.
  server_.log.LogEvent(Entry(LogCategory::kInformation, ServerEvent::kLogout, "Logout"));
  // Removed, not just detached as when a connection ends, so a later reconnect no longer finds
  // this id.
  if (const std::shared_ptr<TBaseSession> session = sessions_.SessionOf(*this)) sessions_.RemoveSession(session->Id());
  CloseConnection();
}

}  // namespace cairn

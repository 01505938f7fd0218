// The thread of one connection, on either port: it reads requests, decodes them, hands each code
// to its port's dispatcher, and sends the reply; it serves nested requests while a handler waits
// for the client's answer to a server callback.
//
// The loop (Run), until the connection ends:
//   read a request (every wait bounded, below) -> decode -> ProcessRequest -> unless the request
//   was a ping, the connection ended or the thread is stopping: finish and send the reply, then
//   close when sending failed or a refused connect asked for it -> buffers back to 64 KiB.
// A request that does not arrive in time, a bad or incomplete message, and a failure that
// escapes a handler end the connection without a reply; a failure inside a handler is answered
// with a failure reply (WriteErrorReply) and the connection goes on.
//
// Waits. A connection has ConnectWaitMs from its accept to an accepted connect or reconnect, and
// LoginWaitMs from its accept to a login (or an accepted reconnect, which brings one): what it
// sends meanwhile, pings or requests answered as invalid, buys it no time. After that it has
// ConnectionTimeout seconds between requests, and a begun message must be whole within
// ConnectionTimeout seconds of its first byte. A shutdown from another thread (a session moving
// to a new connection, an administrator, the server stopping) wakes every wait at once.
//
// Memory. Until its login a connection's messages may be MaxLoginMessageSize long, whole and
// inflated (a connect or a login is far shorter), so the connections without a login hold at
// most that each, MaxSocketsPerPort of them per port; after it, the server's message limits
// hold. Either way a message's buffer grows with the bytes that arrive (frame_transport.h).
//
// Callbacks. A handler that needs the client's answer calls Callback: the reply under
// construction and the request's items are put aside, a reply with result 11284 and the kind's
// fields goes out, and the thread serves the client's requests (without taking the session's lock
// again) until the answer (REQUEST_CALLBACKRESPONSE) comes; then the handler's reply and items are
// put back, so it goes on replying and reading its items where it was. Each wait puts its own
// aside (a nested request's callbacks too), so the waiting request's reply comes whole after any
// nested request. What the waiting request stands on stays its own meanwhile (session_handles.h: a nested request that
// would free, close or move it is refused with 11285). During the wait:
// - a connect, reconnect or login is refused with 11308 and changes nothing (the session's lock is
//   the waiting request's, and a second session or user on the connection makes no sense);
// - a logout ends the wait first: the callback counts as unanswered, so it takes its kind's
//   default and every later callback of the request too, without being sent; the waiting request
//   (and any nested one between) returns and its reply is dropped; then the logout runs as it
//   would have on its own, and that is what the client hears;
// - a client that sends nothing for CallbackAnswerMs (a request or a begun message buys it another
//   span) leaves the question unanswered the same way: every wait ends, the waiting requests
//   return, the nested ones' replies are dropped, and the outermost request is answered with 11276
//   ("the answer did not come in time"); its answer, when it comes later, and any answer that comes
//   outside a wait, are dropped without a reply, so the client stays in step;
// - an administrator's disconnect or removal, a reconnect that takes the session over and the
//   server's stop end the connection, and with it the wait, at once;
// - a nested request may raise callbacks of its own, but at most kMaxCallbackWaits of them wait
//   at one time: a callback asked beyond that takes its kind's default without being sent, so a
//   client cannot nest requests without end (notices, which wait for nothing, still go out).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "engine/server/sessions/session_connection.h"
#include "engine/server/threads/server_parts.h"
#include "engine/server/wire/request_exchange.h"
#include "engine/server/wire/server_log.h"
#include "platform/os/socket.h"

namespace cairn {

// The texts and checks by which a port admits connections and logins.
struct AdmissionRules {
  struct Refusal {
    uint16_t code;
    ServerEvent event;
    const char* message;
  };
  bool count_connections;    // refuse beyond MaxConnections (main port)
  bool always_encrypted;     // refuse plain connections whatever the server's setting (admin port)
  bool deny_logins_apply;    // DenyLogins refuses logins (main port)
  bool administrators_only;  // only administrators log in (admin port)
  Refusal version, encryption, max_connections, blocked;
  const char* accepted;
  Refusal re_encryption, re_max_connections, re_blocked, re_not_found, max_user_connections;
  const char* re_accepted;
  Refusal denied, invalid_login, not_administrator;
  const char* login;
  const char* closed;

  static const AdmissionRules& Main();
  static const AdmissionRules& Admin();
};

class TBaseThread : public SessionConnection {
 public:
  TBaseThread(ServerParts& server, platform::TcpConnection& socket, SessionList& sessions, const AdmissionRules& rules);
  ~TBaseThread() override = default;

  // Serves the connection until it ends.
  void Run();

  // ---- SessionConnection.
  void CloseConnection() override { socket_.Shutdown(); }
  const std::string& RemoteAddress() const override { return address_; }
  const ClientIdentity& Client() const override { return client_; }
  bool Encrypted() const override { return exchange_.Encrypted(); }
  int64_t ClientVersion() const override { return exchange_.ClientVersion(); }
  int32_t ThreadId() const override { return thread_id_; }
  Wait Waiting() const override { return waiting_.load(); }
  platform::LinkHeard Heard() const override { return socket_.Heard(); }
  bool Callback(int16_t kind, const std::function<void(ItemWriter&)>& write,
                const std::function<void(ItemReader&)>& read) override;
  void Notify(int16_t kind, const std::function<void(ItemWriter&)>& write) override;

  // ---- For handlers.
  ServerParts& Server() const { return server_; }
  ItemReader& Request() { return exchange_.Items(); }
  void BeginReply(uint16_t result = 0);
  ItemWriter& Reply() { return exchange_.Reply(); }
  // The failure reply: the engine error's code and context (11279 and the message for any other
  // failure), logged unless it is one of the everyday codes.
  void WriteErrorReply(const std::exception_ptr& failure, std::string_view additionalInfo = {});
  // Result 11308 with empty error fields.
  void SendInvalidRequest();
  // The session this connection serves while it is valid; otherwise sends the invalid-request
  // reply and answers none.
  std::shared_ptr<TBaseSession> CheckSession();
  // True when the session has a user; otherwise sends the invalid-request reply.
  bool CheckLogin(const TBaseSession& session);
  std::string UserName();
  // A log record about this connection and its session.
  LogEntry Entry(LogCategory category, ServerEvent event, std::string message);

 protected:
  virtual void ProcessRequest(uint16_t code, bool inCallback);
  virtual void EndConnection();
  // Runs a handler, answering its failure with a failure reply.
  template <typename F>
  void Handle(F&& handler) {
    try {
      handler();
    } catch (...) {
      WriteErrorReply(std::current_exception());
    }
  }

  // ---- The session requests every port answers alike.
  void Connect();
  void Reconnect();
  // The login block, deciphered, checked by the port's rules; on success sets the user.
  void Login(TBaseSession& session);
  void Logout();

  // After the reply to a request that is not a ping went out whole, or did not (the connection
  // ended, or the send failed).
  virtual void ReplySent(bool /*whole*/) {}

  RequestExchange& Exchange() { return exchange_; }
  const platform::TcpConnection& Socket() const { return socket_; }
  platform::TcpConnection& Socket() { return socket_; }
  SessionList& Sessions() { return sessions_; }
  const AdmissionRules& Rules() const { return rules_; }
  uint16_t CurrentRequest() const { return current_request_; }
  bool ReplyFinished() const { return reply_finished_; }
  // The reply is framed now (so a session can keep it); the loop then only sends it.
  void FinishReplyNow();
  void ReplaceReply(const std::vector<uint8_t>& plainFrame);
  // After the outermost request: when one of its questions went unanswered for CallbackAnswerMs,
  // its reply becomes 11276.
  void AnswerLateReply();
  std::string AnswerLateText() const;

 private:
  void ProcessMessage();
  // Decodes the message received. Before a login, a message of an encrypted connection that does
  // not decode was most likely enciphered with another key: it is answered as a login that cannot
  // be read, the connection closes after the reply, and the answer is false.
  bool DecodeRequest();
  ReceiveWaits Waits() const;
  // A login or a reconnect was accepted: the connection's own waits and limits end.
  void Admit();
  void Refuse(const AdmissionRules::Refusal& refusal, int32_t sessionId, std::string user, bool close, bool log = true);
  // Sleeps until the moment, or until the connection is shut down.
  void WaitUntil(platform::Deadline moment);
  void LogError(const std::exception_ptr& failure, std::string_view additionalInfo);
  bool SendReplyNow();
  // Sends a callback and, with read, serves the client until its answer, which read takes.
  bool SendCallback(int16_t kind, const std::function<void(ItemWriter&)>& write,
                    const std::function<void(ItemReader&)>* read);
  // 0 ended, 1 the answer is in, 2 a bad message.
  int CallbackLoop();
  // The waits of a client's message inside a callback wait: CallbackAnswerMs for it to begin.
  ReceiveWaits AnswerWaits() const;
  // Sends the reply made, as the connection waits for its client to read it.
  bool SendFrameWaiting();

  // Callbacks that wait for an answer at one time: the request's own and those of requests nested
  // in their waits.
  static constexpr int kMaxCallbackWaits = 3;

  ServerParts& server_;
  platform::TcpConnection& socket_;
  SessionList& sessions_;
  const AdmissionRules& rules_;
  RequestExchange exchange_;
  std::string address_;
  platform::Deadline connect_deadline_;
  platform::Deadline login_deadline_;
  bool admitted_ = false;
  ClientIdentity client_;
  int32_t thread_id_ = 0;
  uint16_t current_request_ = 0;
  bool close_after_reply_ = false;
  bool reply_begun_ = false;
  bool reply_finished_ = false;
  bool has_had_session_ = false;
  int32_t refused_logins_ = 0;
  int callback_waits_ = 0;
  // A logout came during a callback wait: it runs once the interrupted request has returned.
  bool logout_waits_ = false;
  // A question of the request went unanswered for CallbackAnswerMs: every wait ends, and the
  // outermost request is answered with 11276.
  bool answer_late_ = false;
  std::atomic<Wait> waiting_{Wait::kNothing};
};

}  // namespace cairn

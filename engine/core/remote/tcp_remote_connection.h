// The TCP link of a remote session to a database server: the request API over one connection,
// with connect, reconnect, login, logout, keep-alive, server callbacks, progress and trace.
//
// Life of a link: disconnected -> Connect (connect exchange) -> Login -> calls -> Logout
// (keep-alive stopped, logout sent, disconnected). A lost connection leaves it logged in but not
// connected; the next call reconnects (reconnect exchange) and the server gives it back the same
// server session. A server that no longer holds that session (it restarted, or dropped it) refuses
// the reconnect with 11280: the link's session is lost then, it is logged in no more, and every
// later call fails with 11276 without dialing the server again.
//
// Calls. One call at a time per link: the remote-call lock is held from BeginRemoteCall to
// EndRemoteCall, across the send, the callbacks, a reconnect and the reading of the reply; the
// keep-alive takes the same lock, so a ping never falls inside a call. A call survives one lost
// connection: SendAndWait reconnects once and sends the same prepared request again. The server
// keeps each session's last request and reply and answers a repeat that follows a reconnect with
// the kept reply, so a request whose reply was lost is not run twice.
//
// Waits. A reply has one deadline, RemoteTimeout seconds from the moment the link starts waiting
// for it, however its bytes trickle in; when it runs out the timeout hook decides whether to wait
// another RemoteTimeout. Reads loop until the bytes are in, the server closes or the deadline
// passes, and a frame longer than the limits is refused before it is read (message_frame.h).
//
// Encryption. The connect and reconnect exchanges travel plain; on an encrypted link every later
// message is enciphered (message_frame.h). The login block is always enciphered with the link's
// key. A link whose key is the historical default hides the login from nobody who knows that
// text; RemoteLinkSettings says so beside it.
//
// Errors: 11280 when the socket cannot be opened, 11276 when the connection is lost (a failed
// send, a broken reply, a wait that ran out without a hook, a declined wait, a second failure in
// one call), 11287 after three refused logins, and any other code the server answers, raised
// with the server's error fields (an empty reply is an empty context) and the server's name.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine/data_engine.h"
#include "engine/core/files/thread_timer.h"
#include "engine/core/remote/frame_transport.h"
#include "engine/core/remote/message_frame.h"
#include "engine/core/remote/message_items.h"
#include "engine/core/remote/remote_connection.h"
#include "engine/core/remote/remote_link_settings.h"
#include "platform/os/socket.h"

namespace cairn {

class TcpRemoteConnection final : public RemoteConnection {
 public:
  TcpRemoteConnection(TDataEngine& engine, RemoteLinkSettings settings, RemoteLinkHooks hooks = {});
  ~TcpRemoteConnection() override;
  TcpRemoteConnection(const TcpRemoteConnection&) = delete;
  TcpRemoteConnection& operator=(const TcpRemoteConnection&) = delete;

  const RemoteLinkSettings& Settings() const { return settings_; }
  // Encryption, its key and the address are fixed while connected: changes then are ignored.
  void SetRemoteEncryption(bool on);
  void SetRemoteEncryptionPassword(std::string_view password);
  void SetRemoteCompression(uint8_t level) { settings_.RemoteCompression = level > 9 ? 9 : level; }
  void SetRemoteTimeout(uint16_t seconds) { settings_.RemoteTimeout = seconds; }
  void SetRemoteTrace(bool on) { settings_.RemoteTrace = on; }
  // On starts the keep-alive of a logged-in link, off stops it.
  void SetRemotePing(bool on);
  // Restarts a running keep-alive at the new interval.
  void SetRemotePingInterval(uint16_t seconds);

  // ---- The connection.
  // Opens the socket and runs the connect exchange; nothing when connected.
  void Connect();
  // Logs in with RemoteUser and RemotePassword, or what the login hook gives; starts the
  // keep-alive when RemotePing is on.
  void Login();
  // Sends the logout and disconnects; errors are swallowed.
  void Logout() override;
  void Disconnect();
  bool Connected() const { return connected_; }
  bool LoggedIn() const { return logged_in_; }
  bool ServerSessionLost() const override { return session_lost_; }
  int32_t SessionId() const { return session_id_; }
  // Cuts the socket as a network failure would, leaving the link logged in (tests of reconnect).
  void DropSocketForTest();

  // ---- RemoteConnection.
  int64_t ServerVersion() const override { return server_version_.load(); }
  std::string RemoteName() const override;
  void BeginRemoteCall() override;
  void EnsureConnected(bool askHook) override;
  void BeginRequest(uint16_t code) override;
  void WriteParam(std::span<const uint8_t> item) override;
  void SendAndWait(const std::function<void(int16_t kind)>& onCallback) override;
  void CheckReply() override;
  std::vector<uint8_t> ReadParam() override;
  std::span<const uint8_t> ViewParam() override;
  void EndRemoteCall() override;
  void AnswerCallback(const std::vector<std::vector<uint8_t>>& items) override;
  void BindSession(TDataSession& session) override { session_ = &session; }

  // The reply's code, for callers that read a refusal themselves.
  uint16_t ReplyCode() const { return reply_.code; }

 private:
  [[noreturn]] void RaiseLinkError(uint16_t code);
  [[noreturn]] void RaiseReplyError();
  void OpenSocket(RemoteTraceEvent event);
  void ReconnectWithHook(bool askHook);
  void ReconnectSocket();
  // A frame of code and payload, enciphered unless a handshake runs or the link is plain.
  std::vector<uint8_t> BuildFrame(uint16_t code, std::span<const uint8_t> payload);
  // Sends a built frame; on failure disconnects and raises 11276.
  void Transmit(std::span<const uint8_t> message, uint16_t code, bool keepAlive);
  // Receives the reply, serving callbacks until one that is not a callback arrives.
  void WaitReply(const std::function<void(int16_t kind)>& onCallback);
  // One request and its reply without a retry: the handshakes, the login.
  void ExchangeOnce(uint16_t code, const std::vector<uint8_t>& payload);
  void SendCallbackAnswer(const std::vector<uint8_t>& payload);
  void Trace(RemoteTraceRecord record);
  void Progress(bool sending, size_t done, size_t total, int32_t& reported);
  int32_t ProgressStep() const;
  void StartPing();
  void StopPing();
  void PingLoop();
  void SendPing();

  TDataEngine& engine_;
  RemoteLinkSettings settings_;
  RemoteLinkHooks hooks_;
  TDataSession* session_ = nullptr;

  std::recursive_mutex call_lock_;
  std::unique_ptr<platform::TcpConnection> socket_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> logged_in_{false};
  std::atomic<bool> session_lost_{false};
  bool handshake_ = false;
  bool stop_asking_ = false;
  std::vector<uint8_t> cipher_;
  int32_t session_id_ = 0;
  std::atomic<int64_t> server_version_{0};
  int32_t server_extra_ = 0;

  // The request being built and its prepared frame, kept for a resend.
  uint16_t request_code_ = 0;
  std::vector<uint8_t> request_payload_;
  std::vector<uint8_t> prepared_;
  // The last reply and the read position in it.
  FrameReceiver receiver_;
  std::vector<uint8_t> received_;
  Frame reply_;
  ItemReader reader_{{}};

  // Keep-alive: the timer marks a ping pending and wakes the thread, which sends it.
  TThreadTimer ping_timer_;
  std::thread ping_thread_;
  std::mutex ping_mutex_;
  std::condition_variable ping_wake_;
  bool ping_stop_ = false;
  std::atomic<bool> ping_pending_{false};
};

}  // namespace cairn

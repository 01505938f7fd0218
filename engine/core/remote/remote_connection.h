// The seam between a remote session and its connection to a database server.
//
// The connection implements the request API over TCP (framing, compression, encryption,
// connect, reconnect, login and keep-alive). The remote session, databases and tables build a
// request from items, send it and read the reply's items, always in this order (RemoteCall in
// remote_call.h keeps it):
//   BeginRemoteCall, EnsureConnected, BeginRequest(code), WriteParam..., SendAndWait
//   (serving server callbacks through the given handler), CheckReply, ReadParam...,
//   EndRemoteCall (also on failure).
// Items are an int32 length followed by that many bytes; texts carry no length byte.
//
// A server callback of a kind the connection does not serve itself (it serves the password
// request and a server procedure's progress) reaches the caller's handler, which reads the
// callback's items with ReadParam and, for kinds that wait for an answer, sends it with
// AnswerCallback before it returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace cairn {

class TDataSession;

class RemoteConnection {
 public:
  virtual ~RemoteConnection() = default;

  // The server's version from the connect reply (e.g. 42900), 0 before the first connect.
  virtual int64_t ServerVersion() const = 0;
  // The server's name for messages: the host when set, else the address.
  virtual std::string RemoteName() const = 0;

  virtual void BeginRemoteCall() = 0;
  virtual void EnsureConnected(bool askHook) = 0;
  virtual void BeginRequest(uint16_t code) = 0;
  virtual void WriteParam(std::span<const uint8_t> item) = 0;
  // Sends and waits for the reply; a callback of a kind the session does not serve itself is
  // handed to onCallback (kind, then the caller reads its items), and the wait goes on.
  virtual void SendAndWait(const std::function<void(int16_t kind)>& onCallback) = 0;
  // Raises the reply's error when its code is not 0.
  virtual void CheckReply() = 0;
  // The next item of the reply; 15002 past the last one.
  virtual std::vector<uint8_t> ReadParam() = 0;
  // The same item without a copy: valid until the next item is read or the call ends. A link that
  // keeps the reply whole hands out a view of it; the default keeps a copy of the item.
  virtual std::span<const uint8_t> ViewParam() {
    viewed_param_ = ReadParam();
    return viewed_param_;
  }
  virtual void EndRemoteCall() = 0;

  // Inside a callback handler: sends the answer items as a REQUEST_CALLBACKRESPONSE.
  virtual void AnswerCallback(const std::vector<std::vector<uint8_t>>& items) = 0;
  // The session the connection serves: it answers the password request and gives the progress
  // step. Called once by the session.
  virtual void BindSession(TDataSession& /*session*/) {}
  // Ends the server's session, when the connection is logged in; never raises.
  virtual void Logout() {}
  // The server refused to give the session back after a lost connection: it holds it no longer.
  virtual bool ServerSessionLost() const { return false; }

  // The requests begun on this connection so far (RemoteCall counts each). What a reply told its
  // caller of the server's data stays as the server holds it only while no later request of the
  // session has gone out: the count says whether one has.
  uint64_t RequestCount() const { return request_count_.load(); }

 private:
  friend class RemoteCall;
  std::vector<uint8_t> viewed_param_;
  std::atomic<uint64_t> request_count_{0};
};

}  // namespace cairn

// The seam between a session and its connection to a database server.
//
// A remote session implements this request API over TCP (framing, compression, encryption,
// connect, reconnect, login and keep-alive). Database objects and cursors only build a request
// from items, send it and read the reply's items, always in this order:
//   BeginRemoteCall, EnsureConnected, BeginRequest(code), WriteParam..., SendAndWait
//   (serving server callbacks through the given handler), CheckReply, ReadParam...,
//   EndRemoteCall (also on failure).
// Items are an int32 length followed by that many bytes; texts carry no length byte.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {

class TRemoteSessionInterface {
 public:
  virtual ~TRemoteSessionInterface() = default;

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
  virtual void EndRemoteCall() = 0;
};

}  // namespace cairn

namespace cairn {

// One remote call: begins it, builds the request item by item, sends it, reads the reply's items
// and ends the call when it goes out of scope (also on failure). Items of the wrong width, and
// texts longer than 255 characters, are refused with 15002 like a read past the last item.
class TRemoteCall {
 public:
  TRemoteCall(TRemoteSessionInterface& session, uint16_t code);
  ~TRemoteCall();
  TRemoteCall(const TRemoteCall&) = delete;
  TRemoteCall& operator=(const TRemoteCall&) = delete;

  void WriteByte(uint8_t value);
  void WriteInt16(int16_t value);
  void WriteInt32(int32_t value);
  void WriteText(std::string_view text);
  // Sends, serves callbacks through onCallback, and raises the reply's error.
  void Send(const std::function<void(int16_t kind)>& onCallback = {});

  uint8_t ReadByte();
  int16_t ReadInt16();
  int32_t ReadInt32();
  int64_t ReadInt64();
  double ReadDouble();
  std::string ReadText();

 private:
  std::vector<uint8_t> ReadItem(size_t width);
  TRemoteSessionInterface& session_;
};

}  // namespace cairn

// The messages of one connection as the server reads and writes them (frames and items:
// engine/core/remote/message_frame.h and message_items.h).
//
// A connection begins in its first exchange: until the first reply has gone out nothing is
// enciphered or deciphered, whatever the connect asked for. From then on an encrypted connection
// deciphers every request and enciphers every reply from offset 20. Replies are compressed as the
// client's session level asks, the level taken from the compression byte of each request; to
// clients from 4.11 on, replies of at most 16 bytes go plain and of at most 1,024 bytes at level 1.
//
// Each connection has its own copy of the server's cipher context; nothing here is shared.
// Buffers grow in 64 KiB steps and go back to one step after each message (Shrink).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/engine/engine_services.h"
#include "engine/core/engine/engine_settings.h"
#include "engine/core/remote/frame_transport.h"
#include "engine/core/remote/message_frame.h"
#include "engine/core/remote/message_items.h"
#include "platform/os/socket.h"

namespace cairn {

class RequestExchange {
 public:
  RequestExchange(EngineServices& services, const EngineSettings& settings, const FrameLimits& limits,
                  std::vector<uint8_t> cipher);
  RequestExchange(const RequestExchange&) = delete;
  RequestExchange& operator=(const RequestExchange&) = delete;

  // ---- The connection's state.
  bool FirstExchange() const { return first_exchange_; }
  void EndFirstExchange() { first_exchange_ = false; }
  bool Encrypted() const { return encrypted_; }
  void SetEncrypted(bool on) { encrypted_ = on; }
  int64_t ClientVersion() const { return client_version_; }
  void SetClientVersion(int64_t version) { client_version_ = version; }
  // The limits of the requests to come (a connection without a login has narrower ones).
  void SetLimits(const FrameLimits& limits) { limits_ = limits; }

  // Deciphers a block with the connection's key, whatever the connection's encryption (the login
  // block always travels enciphered).
  void DecipherBlock(std::span<uint8_t> block) { services_.DecryptBuffer(cipher_, block.data(), block.size()); }

  // ---- Requests.
  ReceiveOutcome Receive(platform::TcpConnection& connection, const ReceiveWaits& waits);
  // Deciphers and decodes the received request; 15002 when it does not decode.
  void Decode();
  uint16_t RequestCode() const { return request_.code; }
  // The request's items, read in order; 15002 past the end or against the destination.
  ItemReader& Items() { return reader_; }
  const std::vector<uint8_t>& RequestPayload() const { return request_.payload; }

  // ---- Replies.
  void BeginReply(uint16_t result);
  ItemWriter& Reply() { return writer_; }
  uint16_t ReplyCode() const { return reply_code_; }
  // Compresses and frames the reply; the frame stays plain until it is sent.
  void FinishReply();
  // The finished frame, plain (kept by a session for a lost reply), and its replacement by one
  // that was kept.
  const std::vector<uint8_t>& ReplyFrame() const { return reply_frame_; }
  void SetReplyFrame(const std::vector<uint8_t>& plain) { reply_frame_ = plain; }
  // Enciphers the finished frame when the connection asks for it and sends it within `wait`.
  bool SendReply(platform::TcpConnection& connection, std::chrono::milliseconds wait);

  // Around a server callback: the waiting handler's reply and request are put aside and back,
  // one pair per callback waiting at the time, so requests nested in the wait (and their own
  // callbacks) neither overwrite what the handler has replied so far nor take the items it has yet
  // to read. Both move (no copy), so what the handler holds of its request's bytes stays valid.
  void SaveReplyState();
  void RestoreReplyState();

  // Back to one buffer step each.
  void Shrink();

 private:
  EngineServices& services_;
  const EngineSettings& settings_;
  FrameLimits limits_;
  std::vector<uint8_t> cipher_;
  bool first_exchange_ = true;
  bool encrypted_ = false;
  int64_t client_version_ = 0;
  uint8_t session_level_ = 0;

  FrameReceiver receiver_;
  std::vector<uint8_t> received_;
  Frame request_;
  ItemReader reader_{{}};

  uint16_t reply_code_ = 0;
  std::vector<uint8_t> reply_payload_;
  ItemWriter writer_{reply_payload_};
  std::vector<uint8_t> reply_frame_;

  struct PutAside {
    uint16_t reply_code = 0;
    std::vector<uint8_t> reply_payload;
    Frame request;
    ItemReader reader{{}};
  };
  std::vector<PutAside> put_aside_;
};

}  // namespace cairn

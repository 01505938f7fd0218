/*
 * Carries one connection's messages between socket and handlers. Receive fills a buffer and Decode
 * turns it into a request with a reader over its payload; BeginReply, FinishReply and SendReply,
 * in that order, build, frame and send the answer. Callbacks nest through a stack of saved states.
 */
#include "engine/server/wire/request_exchange.h"

#include <utility>

namespace cairn {

RequestExchange::RequestExchange(EngineServices& services, const EngineSettings& settings, const FrameLimits& limits,
                                 std::vector<uint8_t> cipher)
    : services_(services), settings_(settings), limits_(limits), cipher_(std::move(cipher)) {}

ReceiveOutcome RequestExchange::Receive(platform::TcpConnection& connection, const ReceiveWaits& waits) {
  return receiver_.Receive(connection, settings_, limits_, waits, received_);
}

void RequestExchange::Decode() {
  if (encrypted_ && !first_exchange_) DecipherFrame(services_, cipher_, received_);
  DecodeFrame(services_, received_, limits_, request_);
  reader_ = ItemReader(request_.payload);
  session_level_ = request_.levels.session_level;
}

void RequestExchange::BeginReply(uint16_t result) {
  reply_code_ = result;
  reply_payload_.clear();
}

void RequestExchange::FinishReply() {
  const CompressionLevels levels{PayloadLevel(session_level_, reply_payload_.size(), client_version_), session_level_};
  EncodeFrame(services_, settings_.SignatureDigest(), reply_code_, reply_payload_, levels, reply_frame_);
}

bool RequestExchange::SendReply(platform::TcpConnection& connection, std::chrono::milliseconds wait) {
  // Enciphers in place, so a plain copy for a lost reply must be taken from ReplyFrame before this
  // call.
  if (encrypted_ && !first_exchange_) EncipherFrame(services_, cipher_, reply_frame_);
  return SendFrame(connection, reply_frame_, wait);
}

void RequestExchange::SaveReplyState() {
  PutAside& saved = put_aside_.emplace_back();
  saved.reply_code = reply_code_;
  saved.reply_payload = std::move(reply_payload_);
  saved.request = std::move(request_);
  // The reader still points at the right bytes, as a moved vector keeps its heap storage.
  saved.reader = reader_;
  reply_payload_.clear();
  request_ = {};
}

void RequestExchange::RestoreReplyState() {
  // Last saved, first restored; without a matching SaveReplyState the stack is empty and back() is
  // undefined.
  PutAside& saved = put_aside_.back();
  reply_code_ = saved.reply_code;
  reply_payload_ = std::move(saved.reply_payload);
  request_ = std::move(saved.request);
  reader_ = saved.reader;
  put_aside_.pop_back();
}

void RequestExchange::Shrink() {
  ShrinkMessageBuffer(received_);
  ShrinkMessageBuffer(reply_payload_);
  ShrinkMessageBuffer(reply_frame_);
  ShrinkMessageBuffer(request_.payload);
  // Shrinking may reallocate the payload, so the reader over it is dropped.
  reader_ = ItemReader({});
}

}  // namespace cairn

// The message frame of the client/server protocol, one codec for both ends.
//
// Requests and replies share one layout, little-endian:
//
//   offset  width  field
//   0       16     signature digest: the MD5 digest of the engine's signature text
//   16      4      total length (int32): 27 + payload length, rounded up to a multiple of 8
//   20      1      compression byte: L when L equals S, else L + 10 x S (below)
//   21      2      code (uint16): the request code, or in a reply the result (0 success, 11284 a
//                  server callback, any other value an engine error code)
//   23      4      payload length (int32) as carried, after compression
//   27      n      payload: items, each an int32 length followed by that many bytes
//   27 + n  0..7   padding up to the total length; written as zeros, never read
//
// Compression. S is the sender's session level (0 to 9), L the level this payload was compressed
// at. To a peer of version 4.11 or later a sender with S not 0 sends payloads of at most 16 bytes
// plain and payloads of at most 1,024 bytes at level 1; otherwise L = S. A reader takes L and S
// back from the byte (below 10: both equal the byte; else L = byte mod 10, S = byte div 10) and
// inflates the payload when L is not 0.
//
// Encryption. On an encrypted link every message after the connect or reconnect exchange is
// enciphered from offset 20 to its end with the link's cipher, in whole 8-byte blocks with the
// chain restarted per message. Since the total is a multiple of 8, the last 4 bytes stay plain;
// the digest and the total length always are.
//
// Limits. Every length comes from the peer: the total must be at least 32, a multiple of 8 and
// within FrameLimits::max_message before a byte of the body is read or any buffer grows for it;
// the payload length must fit inside the total; a payload inflates to at most
// FrameLimits::max_payload bytes. A frame that breaks any of these is refused whole (15002), so a
// reader never allocates more than the limits allow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/engine/engine_services.h"
#include "engine/core/values/md5.h"

namespace cairn {

namespace frame {
constexpr size_t kDigestOffset = 0;
constexpr size_t kTotalOffset = 16;
constexpr size_t kCompressionOffset = 20;
constexpr size_t kCodeOffset = 21;
constexpr size_t kPayloadLengthOffset = 23;
constexpr size_t kHeaderSize = 27;
constexpr size_t kPrefixSize = 20;  // digest and total length: what a reader takes before the rest
constexpr size_t kCipherOffset = 20;
constexpr size_t kAlignment = 8;
constexpr size_t kMinimumTotal = 32;
// Peers from this version on get small payloads plain or at level 1.
constexpr int64_t kSizedCompressionVersion = 41'100;
// Result code of a server callback in the middle of a request.
constexpr uint16_t kCallbackResult = 11'284;
// The kinds of server callbacks a cursor or statement serves (the first item of a callback message).
constexpr int16_t kCallbackFilter = 1;
constexpr int16_t kCallbackProgress = 2;
constexpr int16_t kCallbackQueryProgress = 3;
constexpr int16_t kCallbackStep = 4;
constexpr int16_t kCallbackLog = 5;
constexpr int16_t kCallbackDataLost = 6;
constexpr int16_t kCallbackRecordError = 8;
// Servers from this version on say in a record-error callback whether the write was a retry.
constexpr int64_t kRecordErrorRetryVersion = 41'900;
}  // namespace frame

struct FrameLimits {
  size_t max_message = 64u << 20;  // total length of one message
  size_t max_payload = 64u << 20;  // payload after inflating
};

// The total length of a frame with this payload length (27 + n rounded up to 8).
size_t FrameTotal(size_t payloadLength);

// The level a payload of this length travels at, given the sender's session level and the
// peer's version.
uint8_t PayloadLevel(uint8_t sessionLevel, size_t payloadLength, int64_t peerVersion);
uint8_t CompressionByte(uint8_t level, uint8_t sessionLevel);
struct CompressionLevels {
  uint8_t level = 0;
  uint8_t session_level = 0;
};
CompressionLevels SplitCompressionByte(uint8_t byte);

// A message as decoded: its code, levels and plain payload.
struct Frame {
  uint16_t code = 0;
  CompressionLevels levels;
  std::vector<uint8_t> payload;
};

// Builds the frame of a payload into `out` (replacing its contents): compressed at `level` when
// it is not 0, padded with zeros, not enciphered.
void EncodeFrame(EngineServices& services, const MD5Digest& digest, uint16_t code, std::span<const uint8_t> payload,
                 CompressionLevels levels, std::vector<uint8_t>& out);

// Enciphers or deciphers a whole frame in place from offset 20 to its end.
void EncipherFrame(EngineServices& services, std::vector<uint8_t>& context, std::span<uint8_t> message);
void DecipherFrame(EngineServices& services, std::vector<uint8_t>& context, std::span<uint8_t> message);

// The total length a received prefix (digest and total) announces, or 0 when it breaks the
// limits: below 32, not a multiple of 8, or above limits.max_message.
size_t AnnouncedTotal(std::span<const uint8_t> prefix, const FrameLimits& limits);

// Decodes a whole received, already deciphered frame (its signature checked by the receiver).
// Raises 15002 when the payload length does not fit the total or the payload does not inflate
// within limits.max_payload.
Frame DecodeFrame(EngineServices& services, std::span<const uint8_t> message, const FrameLimits& limits);
// The same into a frame whose payload buffer is used again.
void DecodeFrame(EngineServices& services, std::span<const uint8_t> message, const FrameLimits& limits, Frame& into);

}  // namespace cairn

/*
 * Builds, enciphers and reads back the message frames that both ends exchange. A sender encodes a
 * payload into a padded frame and then enciphers it in place. A receiver checks the announced
 * total on the plain prefix, deciphers the whole frame and only then decodes it, because the
 * compression byte, code and payload length lie in the enciphered part. The functions keep no
 * state between calls; the cipher context belongs to the caller.
 */
#include "engine/core/remote/message_frame.h"

#include <algorithm>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error.h"

namespace cairn {
namespace {

[[noreturn]] void RaiseBadFrame() { RaiseEngineError(CAIRN_UNCOMPRESS, MakeErrorContext(CAIRN_UNCOMPRESS)); }

}  // namespace

size_t FrameTotal(size_t payloadLength) {
  const size_t raw = frame::kHeaderSize + payloadLength;
  // Integer division rounds up: 10 payload bytes give 27 + 10 = 37, so 40, and an empty payload
  // gives 32, the smallest total a reader accepts.
  return (raw + frame::kAlignment - 1) / frame::kAlignment * frame::kAlignment;
}

uint8_t PayloadLevel(uint8_t sessionLevel, size_t payloadLength, int64_t peerVersion) {
  // Session level 0 must leave here first, or a 100-byte payload would be raised to level 1.
  if (sessionLevel == 0 || peerVersion < frame::kSizedCompressionVersion) return sessionLevel;
  if (payloadLength <= 16) return 0;
  if (payloadLength <= 1024) return 1;
  return sessionLevel;
}

uint8_t CompressionByte(uint8_t level, uint8_t sessionLevel) {
  // At session level 6, level 1 gives 61, level 0 gives 60 and level 6 stays 6. Both levels must
  // be below 10 for the split to recover them.
  return level == sessionLevel ? level : static_cast<uint8_t>(level + 10 * sessionLevel);
}

CompressionLevels SplitCompressionByte(uint8_t byte) {
  if (byte < 10) return {byte, byte};
  return {static_cast<uint8_t>(byte % 10), static_cast<uint8_t>(byte / 10)};
}

void EncodeFrame(EngineServices& services, const MD5Digest& digest, uint16_t code, std::span<const uint8_t> payload,
                 CompressionLevels levels, std::vector<uint8_t>& out) {
  // Declared outside the branch because `payload` views it until the final copy.
  std::vector<uint8_t> compressed;
  if (levels.level != 0) {
    compressed = services.CompressBuffer(payload, levels.level);
    payload = compressed;
  }
  const size_t total = FrameTotal(payload.size());
  // This overwrites `out` before the payload is copied, so a plain payload must not point into
  // `out`.
  out.assign(total, 0);
  std::copy(digest.begin(), digest.end(), out.begin() + frame::kDigestOffset);
  bytes::PutI32(out, frame::kTotalOffset, static_cast<int32_t>(total));
  bytes::PutU8(out, frame::kCompressionOffset, CompressionByte(levels.level, levels.session_level));
  bytes::PutU16(out, frame::kCodeOffset, code);
  bytes::PutI32(out, frame::kPayloadLengthOffset, static_cast<int32_t>(payload.size()));
  std::copy(payload.begin(), payload.end(), out.begin() + frame::kHeaderSize);
}

void EncipherFrame(EngineServices& services, std::vector<uint8_t>& context, std::span<uint8_t> message) {
  // Without this check the unsigned subtraction below would wrap on a short message.
  if (message.size() <= frame::kCipherOffset) return;
  services.EncryptBuffer(context, message.data() + frame::kCipherOffset, message.size() - frame::kCipherOffset);
}

void DecipherFrame(EngineServices& services, std::vector<uint8_t>& context, std::span<uint8_t> message) {
  if (message.size() <= frame::kCipherOffset) return;
  services.DecryptBuffer(context, message.data() + frame::kCipherOffset, message.size() - frame::kCipherOffset);
}

size_t AnnouncedTotal(std::span<const uint8_t> prefix, const FrameLimits& limits) {
  if (prefix.size() < frame::kPrefixSize) return 0;
  const int64_t total = bytes::GetI32(prefix, frame::kTotalOffset);
  // The signed comparison turns away negative totals before the cast to unsigned below. Since
  // accepted totals start at 32, 0 can only mean refusal.
  if (total < static_cast<int64_t>(frame::kMinimumTotal) || total % frame::kAlignment != 0) return 0;
  if (static_cast<uint64_t>(total) > limits.max_message) return 0;
  return static_cast<size_t>(total);
}

void DecodeFrame(EngineServices& services, std::span<const uint8_t> message, const FrameLimits& limits, Frame& into) {
  if (message.size() < frame::kHeaderSize) RaiseBadFrame();
  const int64_t carried = bytes::GetI32(message, frame::kPayloadLengthOffset);
  // The size check above keeps this subtraction from wrapping.
  if (carried < 0 || static_cast<uint64_t>(carried) > message.size() - frame::kHeaderSize) RaiseBadFrame();
  into.code = bytes::GetU16(message, frame::kCodeOffset);
  into.levels = SplitCompressionByte(bytes::GetU8(message, frame::kCompressionOffset));
  const std::span<const uint8_t> payload = message.subspan(frame::kHeaderSize, static_cast<size_t>(carried));
  if (into.levels.level != 0) {
    // If this raises, `into` already has the new code and levels but not the new payload.
    into.payload = services.DecompressBuffer(payload, limits.max_payload);
  } else {
    into.payload.assign(payload.begin(), payload.end());
  }
}

Frame DecodeFrame(EngineServices& services, std::span<const uint8_t> message, const FrameLimits& limits) {
  Frame decoded;
  DecodeFrame(services, message, limits, decoded);
  return decoded;
}

}  // namespace cairn

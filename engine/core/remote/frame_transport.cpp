#include "engine/core/remote/frame_transport.h"

#include <algorithm>

namespace cairn {
namespace {

using platform::SocketStatus;

constexpr size_t kBufferStep = 65'536;

void Reserve(std::vector<uint8_t>& buffer, size_t size) {
  if (buffer.capacity() < size) buffer.reserve((size + kBufferStep - 1) / kBufferStep * kBufferStep);
}

MD5Digest DigestOf(const std::vector<uint8_t>& buffer) {
  MD5Digest digest;
  std::copy_n(buffer.begin() + frame::kDigestOffset, digest.size(), digest.begin());
  return digest;
}

// Reads buffer[from, to) within the waits; the outcome of a begun message.
ReceiveOutcome Fill(platform::TcpConnection& connection, const ReceiveWaits& waits, std::vector<uint8_t>& buffer,
                    size_t from, size_t to, platform::Deadline& deadline) {
  while (from < to) {
    size_t got = 0;
    const SocketStatus status = connection.ReadSome(buffer.data() + from, to - from, deadline, got);
    if (status == SocketStatus::kTimeout) {
      if (waits.on_timeout && waits.on_timeout()) {
        deadline = platform::DeadlineIn(waits.rest);
        continue;
      }
      return ReceiveOutcome::kBroken;
    }
    if (status != SocketStatus::kDone) return ReceiveOutcome::kBroken;
    from += got;
    if (waits.progress_extends) deadline = platform::DeadlineIn(waits.rest);
    if (waits.progress && to > frame::kPrefixSize) waits.progress(from, to);
  }
  return ReceiveOutcome::kMessage;
}

}  // namespace

ReceiveOutcome ReceiveFrame(platform::TcpConnection& connection, const EngineSettings& settings,
                            const FrameLimits& limits, const ReceiveWaits& waits, std::vector<uint8_t>& buffer) {
  Reserve(buffer, kBufferStep);
  buffer.resize(frame::kPrefixSize);
  platform::Deadline deadline = platform::DeadlineIn(waits.first_byte);
  size_t first = 0;
  for (;;) {
    const SocketStatus status = connection.ReadSome(buffer.data(), frame::kPrefixSize, deadline, first);
    if (status == SocketStatus::kDone) break;
    // The peer's orderly close between two messages, or a quiet peer: no message began.
    if (status != SocketStatus::kTimeout) return ReceiveOutcome::kClosed;
    if (!waits.on_timeout || !waits.on_timeout()) return ReceiveOutcome::kIdle;
    deadline = platform::DeadlineIn(waits.first_byte);
  }
  deadline = platform::DeadlineIn(waits.rest);
  if (Fill(connection, waits, buffer, first, frame::kPrefixSize, deadline) != ReceiveOutcome::kMessage) {
    return ReceiveOutcome::kBroken;
  }
  if (!settings.AcceptsSignatureDigest(DigestOf(buffer))) return ReceiveOutcome::kBroken;
  const size_t total = AnnouncedTotal(buffer, limits);
  if (total == 0) return ReceiveOutcome::kBroken;

  Reserve(buffer, total);
  buffer.resize(total);
  if (waits.progress) waits.progress(frame::kPrefixSize, total);
  return Fill(connection, waits, buffer, frame::kPrefixSize, total, deadline);
}

bool SendFrame(platform::TcpConnection& connection, std::span<const uint8_t> message, std::chrono::milliseconds wait,
               const std::function<void(size_t done, size_t total)>& progress) {
  size_t sent = 0;
  while (sent < message.size()) {
    const size_t piece = std::min(message.size() - sent, platform::kSocketPiece);
    if (connection.WriteAll(message.data() + sent, piece, platform::DeadlineIn(wait)) != SocketStatus::kDone) {
      return false;
    }
    sent += piece;
    if (progress) progress(sent, message.size());
  }
  return true;
}

void ShrinkMessageBuffer(std::vector<uint8_t>& buffer) {
  if (buffer.capacity() <= kBufferStep) return;
  std::vector<uint8_t> smaller;
  smaller.reserve(kBufferStep);
  buffer.swap(smaller);
}

}  // namespace cairn

#include "engine/core/remote/frame_transport.h"

#include <algorithm>

namespace cairn {
namespace {

using platform::SocketStatus;

constexpr size_t kBufferStep = 65'536;
// The first read of a message takes up to this much: a whole small message in one call, without
// clearing a large buffer for it.
constexpr size_t kFirstRead = 4'096;

MD5Digest DigestOf(const std::vector<uint8_t>& buffer) {
  MD5Digest digest;
  std::copy_n(buffer.begin() + frame::kDigestOffset, digest.size(), digest.begin());
  return digest;
}

// Reads buffer[from, to) within the waits. The buffer grows a step ahead of the bytes that came,
// so memory follows what the peer sent, not what it announced.
ReceiveOutcome Fill(platform::TcpConnection& connection, const ReceiveWaits& waits, std::vector<uint8_t>& buffer,
                    size_t from, size_t to, platform::Deadline& deadline) {
  while (from < to) {
    if (buffer.size() == from) buffer.resize(std::min(to, from + kBufferStep));
    size_t got = 0;
    const SocketStatus status = connection.ReadSome(buffer.data() + from, buffer.size() - from, deadline, got);
    if (status == SocketStatus::kTimeout) {
      if (waits.on_timeout && waits.on_timeout()) {
        deadline = platform::DeadlineIn(waits.rest);
        continue;
      }
      return ReceiveOutcome::kBroken;
    }
    if (status != SocketStatus::kDone) return ReceiveOutcome::kBroken;
    from += got;
    if (waits.progress && to > frame::kPrefixSize) waits.progress(from, to);
  }
  return ReceiveOutcome::kMessage;
}

}  // namespace

ReceiveOutcome FrameReceiver::Receive(platform::TcpConnection& connection, const EngineSettings& settings,
                                      const FrameLimits& limits, const ReceiveWaits& waits,
                                      std::vector<uint8_t>& message) {
  platform::Deadline limit = waits.until.value_or(platform::Deadline::max());
  // Nothing is reserved before bytes arrive: a quiet connection holds no buffer.
  message.assign(ahead_.begin(), ahead_.end());
  ahead_.clear();
  if (message.empty()) {
    message.resize(kFirstRead);
    platform::Deadline deadline = std::min(platform::DeadlineIn(waits.first_byte), limit);
    size_t got = 0;
    for (;;) {
      const SocketStatus status = connection.ReadSome(message.data(), message.size(), deadline, got);
      if (status == SocketStatus::kDone) break;
      // The peer's orderly close between two messages, or a quiet peer: no message began.
      message.clear();
      if (status != SocketStatus::kTimeout) return ReceiveOutcome::kClosed;
      if (!waits.on_timeout || !waits.on_timeout()) return ReceiveOutcome::kIdle;
      message.resize(kFirstRead);
      deadline = limit = platform::DeadlineIn(waits.first_byte);
    }
    message.resize(got);
  }
  platform::Deadline deadline = std::min(platform::DeadlineIn(waits.rest), limit);
  if (message.size() < frame::kPrefixSize) {
    const size_t have = message.size();
    if (Fill(connection, waits, message, have, frame::kPrefixSize, deadline) != ReceiveOutcome::kMessage) {
      return ReceiveOutcome::kBroken;
    }
  }
  if (!settings.AcceptsSignatureDigest(DigestOf(message))) return ReceiveOutcome::kBroken;
  const size_t total = AnnouncedTotal(message, limits);
  if (total == 0) return ReceiveOutcome::kBroken;
  if (message.size() >= total) {
    ahead_.assign(message.begin() + static_cast<ptrdiff_t>(total), message.end());
    message.resize(total);
    if (waits.progress) waits.progress(total, total);
    return ReceiveOutcome::kMessage;
  }
  const size_t have = message.size();
  if (waits.progress) waits.progress(have, total);
  return Fill(connection, waits, message, have, total, deadline);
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

// Moving whole frames over a connection, for both ends: every wait bounded, the announced length
// checked before the body is read, pieces of at most 64 KiB.
//
// Receiving takes the 16-byte digest and the 4-byte total, refuses a digest that is neither the
// configured nor the built-in signature's and a total that breaks the limits (message_frame.h),
// then reads the rest. The first read of a message takes whatever has arrived (up to 4 KiB), so
// a small message usually comes in one call; bytes past its end belong to the next message and
// wait in the receiver for it. After the first read, a message is read exactly to its end. The
// buffer grows with the bytes that arrive, a step at a time, never to the length the peer
// announced: a peer that announces much and sends little costs what it sent. The waits:
//   - for a message to begin: `first_byte`; nothing by then is kIdle (a quiet peer, not a fault);
//   - for the rest of it: `rest`, measured from the first byte;
//   - no wait runs past `until` when it is set: one deadline for a whole reply, or for
//     everything a connection may send before it is admitted;
//   - when a wait runs out and `on_timeout` is set, it decides: true waits another span (and
//     moves `until` with it), false gives up. Without it a begun message that stalls is kBroken.
// Short reads are ordinary: a read loops until the bytes are in, the peer closes or a wait ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/core/engine/engine_settings.h"
#include "engine/core/remote/message_frame.h"
#include "platform/os/socket.h"

namespace cairn {

enum class ReceiveOutcome {
  kMessage,  // a whole frame is in the buffer
  kIdle,     // nothing began to arrive within the first wait
  kBroken,   // a bad digest or length, a stall, or the peer closed in the middle
  kClosed,   // the peer closed (or the link was shut down) before a message began
};

struct ReceiveWaits {
  std::chrono::milliseconds first_byte{300'000};
  std::chrono::milliseconds rest{300'000};
  std::optional<platform::Deadline> until;
  std::function<bool()> on_timeout;
  // Bytes so far and the total, after each piece.
  std::function<void(size_t done, size_t total)> progress;
};

// The receiving side of one connection.
class FrameReceiver {
 public:
  // Receives one frame into `message` (resized to its total; capacity grows in 64 KiB steps).
  ReceiveOutcome Receive(platform::TcpConnection& connection, const EngineSettings& settings, const FrameLimits& limits,
                         const ReceiveWaits& waits, std::vector<uint8_t>& message);
  // Forgets bytes read ahead (the connection was replaced).
  void Clear() { ahead_.clear(); }

 private:
  std::vector<uint8_t> ahead_;
};

// Sends a frame in pieces within `wait` (measured from the last piece that went out). True only
// when every byte went out.
bool SendFrame(platform::TcpConnection& connection, std::span<const uint8_t> message, std::chrono::milliseconds wait,
               const std::function<void(size_t done, size_t total)>& progress = {});

// Gives a buffer's memory back down to one 64 KiB step.
void ShrinkMessageBuffer(std::vector<uint8_t>& buffer);

}  // namespace cairn

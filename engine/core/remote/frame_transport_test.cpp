// Frames over a real loopback connection: messages that arrive together or in pieces, the waits
// and what ends them, and the refusals of a bad digest or length before the body is read.
#include "engine/core/remote/frame_transport.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/core/engine/data_engine.h"
#include "engine/core/remote/message_items.h"
#include "engine/core/values/buffer_bytes.h"

namespace cairn {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

ReceiveWaits Short() {
  ReceiveWaits waits;
  waits.first_byte = 200ms;
  waits.rest = 200ms;
  return waits;
}

// A connected pair on the loopback interface, and the receiving side's receiver.
struct Link {
  explicit Link(TDataEngine& engine)
      : engine(engine),
        listener(platform::TcpListener::Open("127.0.0.1", 0)),
        sender(platform::TcpConnection::Connect("127.0.0.1", listener->Port())),
        receiving(listener->Accept(platform::DeadlineIn(5s))) {}
  ReceiveOutcome Receive(Bytes& message, ReceiveWaits waits = Short()) {
    return receiver.Receive(*receiving, engine.Settings(), {}, waits, message);
  }

  TDataEngine& engine;
  std::unique_ptr<platform::TcpListener> listener;
  std::unique_ptr<platform::TcpConnection> sender;
  std::unique_ptr<platform::TcpConnection> receiving;
  FrameReceiver receiver;
};

class FrameTransportTest : public ::testing::Test {
 protected:
  Bytes Message(uint16_t code, size_t payloadBytes) {
    Bytes payload;
    ItemWriter(payload).Write(Bytes(payloadBytes, 'p'));
    Bytes message;
    EncodeFrame(engine.Services(), engine.Settings().SignatureDigest(), code, payload, {}, message);
    return message;
  }
  ReceiveOutcome Receive(Bytes& message, ReceiveWaits waits = Short()) { return link.Receive(message, waits); }

  TDataEngine engine;
  Link link{engine};
  std::unique_ptr<platform::TcpConnection>& sender = link.sender;
};

TEST_F(FrameTransportTest, MessagesThatArriveTogetherOrInPiecesComeOutWhole) {
  Bytes both = Message(40, 10);
  const Bytes second = Message(50, 9'000);
  both.insert(both.end(), second.begin(), second.end());
  ASSERT_EQ(sender->WriteAll(both.data(), both.size(), platform::DeadlineIn(5s)), platform::SocketStatus::kDone);
  Bytes message;
  ASSERT_EQ(Receive(message), ReceiveOutcome::kMessage);
  EXPECT_EQ(message, Message(40, 10));
  ASSERT_EQ(Receive(message), ReceiveOutcome::kMessage);  // read ahead in part, the rest read now
  EXPECT_EQ(message, second);

  // In pieces, with pauses shorter than the wait between them.
  const Bytes third = Message(60, 100);
  std::thread writer([&] {
    for (size_t at = 0; at < third.size(); at += 30) {
      sender->WriteAll(third.data() + at, std::min<size_t>(30, third.size() - at), platform::DeadlineIn(5s));
      std::this_thread::sleep_for(20ms);
    }
  });
  EXPECT_EQ(Receive(message), ReceiveOutcome::kMessage);
  writer.join();
  EXPECT_EQ(message, third);
}

TEST_F(FrameTransportTest, WaitsEndAsTheyShould) {
  Bytes message;
  EXPECT_EQ(Receive(message), ReceiveOutcome::kIdle);  // nothing came

  // A begun message that stalls is broken, unless the hook asks for more time.
  const Bytes whole = Message(40, 10);
  int asked = 0;
  ReceiveWaits patient = Short();
  patient.on_timeout = [&] { return ++asked < 3; };
  sender->WriteAll(whole.data(), 10, platform::DeadlineIn(5s));
  std::thread rest([&] {
    std::this_thread::sleep_for(300ms);
    sender->WriteAll(whole.data() + 10, whole.size() - 10, platform::DeadlineIn(5s));
  });
  EXPECT_EQ(Receive(message, patient), ReceiveOutcome::kMessage);
  rest.join();
  EXPECT_GE(asked, 1);
  sender->WriteAll(whole.data(), 10, platform::DeadlineIn(5s));
  EXPECT_EQ(Receive(message), ReceiveOutcome::kBroken);

  // The peer's close before a message is an end, not damage.
  Link other(engine);
  other.sender.reset();
  EXPECT_EQ(other.Receive(message), ReceiveOutcome::kClosed);
}

TEST_F(FrameTransportTest, ABadDigestOrLengthIsRefusedBeforeTheBody) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
  } cases[] = {
      {"a foreign digest", [](Bytes& m) { m[0] ^= 1; }},
      {"a total of 0x7FFFFFF8", [](Bytes& m) { bytes::PutU32(m, frame::kTotalOffset, 0x7FFFFFF8u); }},
      {"a total of 24", [](Bytes& m) { bytes::PutU32(m, frame::kTotalOffset, 24); }},
  };
  for (const Case& c : cases) {
    Link fresh(engine);
    Bytes message = Message(40, 10);
    c.spoil(message);
    fresh.sender->WriteAll(message.data(), message.size(), platform::DeadlineIn(5s));
    Bytes received;
    EXPECT_EQ(fresh.Receive(received), ReceiveOutcome::kBroken) << c.what;
    EXPECT_LT(received.capacity(), 1u << 20) << c.what;  // nothing grew for the announced length
  }
}

// A frame that announces far more than it sends holds memory for what arrived, not for what it
// announced.
TEST_F(FrameTransportTest, AnAnnouncedLengthCostsOnlyWhatArrives) {
  constexpr size_t kAnnounced = 64u << 20;
  constexpr size_t kSent = 100'000;
  Bytes start = Message(40, 10);
  bytes::PutU32(start, frame::kTotalOffset, static_cast<uint32_t>(kAnnounced));
  start.resize(kSent, 'b');
  ASSERT_EQ(sender->WriteAll(start.data(), start.size(), platform::DeadlineIn(5s)), platform::SocketStatus::kDone);
  Bytes message;
  EXPECT_EQ(Receive(message), ReceiveOutcome::kBroken);  // then silence
  EXPECT_LT(message.capacity(), 4 * kSent);
}

}  // namespace
}  // namespace cairn

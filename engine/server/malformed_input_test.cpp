// What a hostile or broken peer sends: short headers, absurd lengths, bombs, stalls, wrong
// digests and crowds of idle sockets. None crashes the server, none makes it allocate beyond its
// limits or hold a thread past its waits, and a logged-in client is served throughout.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/compression.h"
#include "engine/core/values/engine_error.h"
#include "engine/server/server_test_support.h"

namespace cairn {
namespace {

using namespace server_testing;

// The process's peak resident memory in bytes, and its reset to what is resident now.
int64_t PeakMemory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

class MalformedInputTest : public ::testing::Test {
 protected:
  MalformedInputTest()
      : fixture([](ServerSettings& s) {
          s.Limits.MaxPayloadSize = 1u << 20;
          s.Limits.ConnectWaitMs = 1'000;
          s.Limits.MaxSocketsPerPort = 64;
        }) {
    fixture.Start();
    fixture.AddUser("bob", "secret");
    served = std::make_unique<RawClient>(fixture.engine, fixture.MainPort());
    EXPECT_NE(served->Open("bob", "secret"), 0);
  }
  // A frame whose 4-byte total is replaced.
  Bytes WithTotal(Bytes message, uint32_t total) {
    bytes::PutU32(message, frame::kTotalOffset, total);
    return message;
  }

  ServerFixture fixture;
  std::unique_ptr<RawClient> served;  // a logged-in client that must be served throughout
};

TEST_F(MalformedInputTest, BadMessagesCloseTheConnectionWithoutAReply) {
  const Bytes connect = [&] {
    RawClient builder(fixture.engine, fixture.MainPort());
    return builder.Frame(REQUEST_CONNECTPARAMS, Payload([](ItemWriter& w) {
                           WriteConnectRequest(
                               w, {.client_version = 42'900, .encrypted = false, .client = RawClient::Identity()});
                         }));
  }();
  const Bytes bomb = [&] {
    const Bytes zeros(8u << 20, 0);
    const Bytes packed = CompressBuffer(zeros, 9);
    Bytes message(FrameTotal(packed.size()), 0);
    const Bytes header = WithTotal(connect, static_cast<uint32_t>(message.size()));
    std::copy(header.begin(), header.begin() + frame::kHeaderSize, message.begin());
    bytes::PutU8(message, frame::kCompressionOffset, 9);
    bytes::PutI32(message, frame::kPayloadLengthOffset, static_cast<int32_t>(packed.size()));
    std::copy(packed.begin(), packed.end(), message.begin() + frame::kHeaderSize);
    return message;
  }();
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"a header cut short", Bytes(connect.begin(), connect.begin() + 10)},
      {"a total of 0x7FFFFFF8", WithTotal(connect, 0x7FFFFFF8u)},
      {"a total below a header", WithTotal(connect, 16)},
      {"a total that is no multiple of 8", WithTotal(connect, 65)},
      {"a wrong digest",
       [&] {
         Bytes bad = connect;
         bad[0] ^= 0xFF;
         return bad;
       }()},
      {"a payload that inflates past the limit", bomb},
      {"a payload length past the total",
       [&] {
         Bytes bad = connect;
         bytes::PutI32(bad, frame::kPayloadLengthOffset, 1'000);
         return bad;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient client(fixture.engine, fixture.MainPort());
    ASSERT_TRUE(client.SendBytes(c.bytes));
    EXPECT_TRUE(client.Receive(3s).code == 0xFFFF);  // no reply, ever
    EXPECT_TRUE(client.Closed());
    EXPECT_EQ(served->SessionParams().code, 0);
  }
  EXPECT_EQ(fixture.server->Sessions().SessionCount(), 1);
}

// Sockets that announce the largest message and then say nothing: before a login the
// announcement alone closes the connection, after one it costs only the bytes that came.
TEST_F(MalformedInputTest, AnnouncedLengthsCostOnlyWhatArrives) {
  const Bytes prefix = WithTotal(served->Frame(REQUEST_SESSIONPARAMS, {}), 64u << 20);
  std::vector<std::unique_ptr<RawClient>> logged_in;
  std::vector<std::unique_ptr<RawClient>> strangers;
  ResetPeakMemory();
  const int64_t before = PeakMemory();
  for (int i = 0; i < 4; ++i) {
    logged_in.push_back(std::make_unique<RawClient>(fixture.engine, fixture.MainPort()));
    ASSERT_NE(logged_in.back()->Open("bob", "secret"), 0);
    ASSERT_TRUE(logged_in.back()->SendBytes(Bytes(prefix.begin(), prefix.begin() + frame::kHeaderSize)));
  }
  for (int i = 0; i < 8; ++i) {
    strangers.push_back(std::make_unique<RawClient>(fixture.engine, fixture.MainPort()));
    ASSERT_TRUE(strangers.back()->SendBytes(Bytes(prefix.begin(), prefix.begin() + frame::kHeaderSize)));
  }
  for (auto& stranger : strangers) EXPECT_TRUE(stranger->Closed());
  std::this_thread::sleep_for(500ms);  // time for the logged-in ones' reads to begin
  EXPECT_EQ(served->SessionParams().code, 0);
  EXPECT_LT(PeakMemory() - before, 64 << 20);  // twelve announcements of 64 MiB each
}

TEST_F(MalformedInputTest, ItemLengthsAreCheckedAgainstWhatRemains) {
  Bytes payload;
  ItemWriter(payload).WriteByte(1);
  bytes::PutU32(payload, 0, 0xFFFFFFF0u);  // an item of almost four gigabytes, one byte long
  const Frame reply = served->Call(REQUEST_SESSIONPARAMS, payload);
  EXPECT_EQ(reply.code, CAIRN_UNCOMPRESS);  // answered; the connection goes on
  EXPECT_EQ(served->SessionParams().code, 0);

  // A login block that says it is longer than it is.
  RawClient client(fixture.engine, fixture.MainPort());
  ASSERT_EQ(client.Connect().code, 0);
  const Frame login = client.Call(REQUEST_LOGIN, Payload([](ItemWriter& w) {
                                    w.WriteNumber<int32_t>(1'000'000);
                                    w.Write(Bytes(16, 0));
                                  }));
  EXPECT_EQ(login.code, CAIRN_UNCOMPRESS);
}

TEST_F(MalformedInputTest, AMessageThatStallsMidwayIsDropped) {
  fixture.ChangeServerConfig([](ServerConfig& c) { c.connection_timeout = 1; });
  RawClient client(fixture.engine, fixture.MainPort());
  ASSERT_NE(client.Open("bob", "secret"), 0);
  const Bytes request = client.Frame(REQUEST_SESSIONPARAMS, Payload([](ItemWriter& w) { WriteSessionParams(w, {}); }));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.SendBytes(Bytes(request.begin(), request.begin() + 30)));
  EXPECT_TRUE(client.Closed());  // ConnectionTimeout is 1 second here
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  RawClient next(fixture.engine, fixture.MainPort());
  EXPECT_NE(next.Open("bob", "secret"), 0);
}

TEST_F(MalformedInputTest, IdleSocketsAreCappedAndClosedWhileSessionsAreServed) {
  std::vector<std::unique_ptr<platform::TcpConnection>> idle;
  for (int i = 0; i < 500; ++i) {
    idle.push_back(platform::TcpConnection::Connect("127.0.0.1", fixture.MainPort()));
    if (i % 50 == 0) {
      EXPECT_EQ(served->SessionParams().code, 0);
    }
  }
  EXPECT_LE(fixture.server->Sessions().ConnectedCount(), 1);
  // The cap holds the open connections to 64, the logged-in one among them.
  ASSERT_TRUE(Eventually([&] {
    int open = 0;
    for (auto& socket : idle) {
      uint8_t byte;
      size_t read = 0;
      if (socket->ReadSome(&byte, 1, platform::DeadlineIn(0ms), read) == platform::SocketStatus::kTimeout) ++open;
    }
    return open == 0;  // every idle one closed: beyond the cap at once, the rest after their wait
  }));
  EXPECT_EQ(served->SessionParams().code, 0);
  RawClient late(fixture.engine, fixture.MainPort());
  EXPECT_NE(late.Open("bob", "secret"), 0);
}

}  // namespace
}  // namespace cairn

// Sockets on the loopback interface: every wait ends by its deadline, a shutdown from another
// thread wakes a waiting reader and a closed listener wakes its accept, writes to a peer that
// went away fail instead of killing the process, and peers are named by their address text.
#include "platform/os/socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;

// Both ends of one connection, with the listener kept alive beside them.
struct Pair {
  std::unique_ptr<TcpListener> listener;
  std::unique_ptr<TcpConnection> client;
  std::unique_ptr<TcpConnection> server;
};

Pair Connected(const std::string& address = "127.0.0.1", const ConnectOptions& options = {}) {
  Pair pair;
  // Port 0 lets the system pick a free one, so tests running side by side do not collide.
  pair.listener = TcpListener::Open(address, 0);
  // Connecting before accepting works on one thread, because the system completes the handshake
  // and queues the connection in the listener's backlog.
  pair.client = TcpConnection::Connect(address, pair.listener->Port(), options);
  pair.server = pair.listener->Accept(DeadlineIn(5s));
  return pair;
}

TEST(SocketTest, BytesTravelBothWaysInPiecesAndThePeerIsNamed) {
  Pair pair = Connected();
  ASSERT_NE(pair.server, nullptr);
  EXPECT_GT(pair.listener->Port(), 0);
  EXPECT_EQ(pair.server->PeerAddress(), "127.0.0.1");
  // What the server sees as the peer's port is the port the system gave the client's own end.
  EXPECT_EQ(pair.server->PeerPort(), pair.client->LocalPort());

  // More than one piece each way, written while the other side reads.
  std::vector<uint8_t> sent(3 * kSocketPiece + 17);
  // The values count up and wrap at 256 over 196,625 bytes, so that lost or reordered data shows.
  std::iota(sent.begin(), sent.end(), uint8_t{0});
  // Written from a second thread, since so much may not fit the socket buffers and WriteAll would
  // then wait for a reader.
  std::thread writer(
      [&] { EXPECT_EQ(pair.client->WriteAll(sent.data(), sent.size(), DeadlineIn(5s)), SocketStatus::kDone); });
  std::vector<uint8_t> received(sent.size());
  size_t read = 0;
  EXPECT_EQ(pair.server->ReadAll(received.data(), received.size(), DeadlineIn(5s), read), SocketStatus::kDone);
  writer.join();
  EXPECT_EQ(read, sent.size());
  EXPECT_EQ(received, sent);

  // One read never moves more than a piece.
  std::thread back([&] { pair.server->WriteAll(sent.data(), sent.size(), DeadlineIn(5s)); });
  size_t got = 0;
  EXPECT_EQ(pair.client->ReadSome(received.data(), received.size(), DeadlineIn(5s), got), SocketStatus::kDone);
  EXPECT_LE(got, kSocketPiece);
  // Picks up where the single read stopped, which also lets the writer finish before it is joined.
  EXPECT_EQ(pair.client->ReadAll(received.data() + got, received.size() - got, DeadlineIn(5s), read),
            SocketStatus::kDone);
  back.join();
  EXPECT_EQ(received, sent);
}

TEST(SocketTest, WaitsEndAtTheirDeadline) {
  Pair pair = Connected();
  const auto start = SteadyClock::now();
  uint8_t byte = 0;
  size_t read = 0;
  EXPECT_EQ(pair.server->ReadSome(&byte, 1, DeadlineIn(50ms), read), SocketStatus::kTimeout);
  EXPECT_EQ(pair.server->WaitReadable(DeadlineIn(20ms)), SocketStatus::kTimeout);
  EXPECT_EQ(pair.listener->Accept(DeadlineIn(20ms)), nullptr);
  // The three waits add up to 90 ms; the wide limit allows for a slow machine and still catches a
  // wait that ignores its deadline.
  EXPECT_LT(SteadyClock::now() - start, 5s);
  // A timeout is no failure, so the connection can go on being used.
  EXPECT_TRUE(pair.server->Connected());

  // Half a message stays half: the rest never comes, the read ends by its deadline.
  pair.client->WriteAll("ab", 2, DeadlineIn(1s));
  uint8_t four[4];
  EXPECT_EQ(pair.server->ReadAll(four, 4, DeadlineIn(50ms), read), SocketStatus::kTimeout);
  // The two bytes that did arrive are counted although the read as a whole timed out.
  EXPECT_EQ(read, 2u);
}

TEST(SocketTest, AShutdownFromAnotherThreadWakesTheReader) {
  Pair pair = Connected();
  const auto start = SteadyClock::now();
  std::thread closer([&] {
    // Gives the reader time to settle into its poll(). Should the shutdown come first after all,
    // the outcome is the same.
    std::this_thread::sleep_for(30ms);
    pair.server->Shutdown();
  });
  uint8_t byte = 0;
  size_t read = 0;
  EXPECT_EQ(pair.server->ReadSome(&byte, 1, DeadlineIn(30s), read), SocketStatus::kClosed);
  closer.join();
  // Far below the reader's 30 s deadline, so passing shows that the shutdown ended the wait.
  EXPECT_LT(SteadyClock::now() - start, 5s);
  EXPECT_FALSE(pair.server->Connected());
  // The cleared flag ends the write before send is tried.
  EXPECT_EQ(pair.server->WriteAll("x", 1, DeadlineIn(1s)), SocketStatus::kClosed);
  // The peer sees the end.
  EXPECT_EQ(pair.client->ReadSome(&byte, 1, DeadlineIn(5s), read), SocketStatus::kClosed);
}

TEST(SocketTest, WritingToAPeerThatWentAwayFailsWithoutASignal) {
  Pair pair = Connected();
  pair.client.reset();
  std::vector<uint8_t> block(kSocketPiece, 7);
  SocketStatus status = SocketStatus::kDone;
  // The first writes may still succeed, since they only fill the local buffer until the peer's
  // refusal comes back. Up to 100 blocks are tried, 6,553,600 bytes in all.
  for (int i = 0; i < 100 && status == SocketStatus::kDone; ++i) {
    status = pair.server->WriteAll(block.data(), block.size(), DeadlineIn(1s));
  }
  EXPECT_TRUE(status == SocketStatus::kFailed || status == SocketStatus::kClosed);
  EXPECT_FALSE(pair.server->Connected());
}

// What reached the peer's system is acknowledged; what was written after the peer closed never is.
TEST(SocketTest, WrittenBytesAreAcknowledgedOnlyByAPeerThatTookThem) {
  Pair pair = Connected();
  EXPECT_TRUE(pair.server->WrittenBytesAcknowledged());  // nothing written yet
  const std::vector<uint8_t> bytes(100, 7);
  ASSERT_EQ(pair.server->WriteAll(bytes.data(), bytes.size(), DeadlineIn(5s)), SocketStatus::kDone);
  bool acknowledged = false;
  // The acknowledgement arrives in its own time, so it is asked for up to 500 times, 10 ms apart,
  // about 5 s in all.
  for (int i = 0; i < 500 && !acknowledged; ++i) {
    acknowledged = pair.server->WrittenBytesAcknowledged();
    if (!acknowledged) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(acknowledged);

  std::vector<uint8_t> received(bytes.size());
  size_t read = 0;
  // Emptying the client's buffer first matters: closing with unread data would send a reset
  // instead of an orderly end.
  ASSERT_EQ(pair.client->ReadAll(received.data(), received.size(), DeadlineIn(5s), read), SocketStatus::kDone);
  pair.client.reset();
  ASSERT_EQ(pair.server->WaitReadable(DeadlineIn(5s)), SocketStatus::kDone);  // the peer's close is in
  // Succeeds because the local system takes the bytes; that the peer refuses them shows only
  // afterwards.
  ASSERT_EQ(pair.server->WriteAll(bytes.data(), bytes.size(), DeadlineIn(5s)), SocketStatus::kDone);
  uint8_t byte;
  pair.server->ReadSome(&byte, 1, DeadlineIn(5s), read);
  // By now 200 bytes are written, of which the peer acknowledged only the first 100.
  EXPECT_FALSE(pair.server->WrittenBytesAcknowledged());
}

TEST(SocketTest, ClosingTheListenerWakesItsAccept) {
  std::unique_ptr<TcpListener> listener = TcpListener::Open("127.0.0.1", 0);
  const auto start = SteadyClock::now();
  std::thread closer([&] {
    std::this_thread::sleep_for(30ms);
    listener->Close();
  });
  EXPECT_EQ(listener->Accept(DeadlineIn(30s)), nullptr);
  closer.join();
  EXPECT_LT(SteadyClock::now() - start, 5s);
  EXPECT_TRUE(listener->Closed());
  // A closed listener answers from its flag without waiting.
  EXPECT_EQ(listener->Accept(DeadlineIn(1s)), nullptr);
}

TEST(SocketTest, FailuresToBindAndConnectSayWhy) {
  std::unique_ptr<TcpListener> listener = TcpListener::Open("127.0.0.1", 0);
  try {
    // SO_REUSEADDR does not help here, because the first listener is still listening on the port.
    TcpListener::Open("127.0.0.1", listener->Port());
    FAIL() << "a second bind of the port succeeded";
  } catch (const SocketError& error) {
    EXPECT_NE(std::string(error.what()).find("Cannot bind"), std::string::npos) << error.what();
    EXPECT_NE(error.Error(), 0);
  }
  // Remembered before the listener goes, to have a port on which nothing listens any more.
  const int port = listener->Port();
  listener.reset();
  EXPECT_THROW(TcpConnection::Connect("127.0.0.1", port, {.timeout = 2s, .local_address = {}}), SocketError);
  // The .invalid domain is reserved never to exist, so this fails in Resolve, before a socket is
  // made.
  EXPECT_THROW(TcpConnection::Connect("no-such-host.invalid", 1, {.timeout = 2s, .local_address = {}}), SocketError);
}

TEST(SocketTest, AClientBoundToAnotherLoopbackAddressIsSeenByIt) {
  Pair pair = Connected("127.0.0.1", {.timeout = 10s, .local_address = "127.0.0.2"});
  ASSERT_NE(pair.server, nullptr);
  EXPECT_EQ(pair.server->PeerAddress(), "127.0.0.2");
}

TEST(SocketTest, IPv6PeersAreNamedInTheirOwnForm) {
  std::unique_ptr<TcpListener> listener;
  try {
    // Opening is the check for IPv6: without a loopback address for it the bind or the socket
    // fails, and the test is skipped.
    listener = TcpListener::Open("::1", 0);
  } catch (const SocketError&) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  std::unique_ptr<TcpConnection> client = TcpConnection::Connect("::1", listener->Port());
  std::unique_ptr<TcpConnection> server = listener->Accept(DeadlineIn(5s));
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->PeerAddress(), "::1");
}

}  // namespace
}  // namespace platform

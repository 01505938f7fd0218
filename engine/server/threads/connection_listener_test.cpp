// A listening port: connections are served on cached threads, the ones beyond the cap are closed
// at once, and closing the port ends every connection and thread before it returns.
#include "engine/server/threads/connection_listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace cairn {
namespace {

using namespace std::chrono_literals;

// Polls the condition every 10 ms for at least 10 seconds, so the tests can wait for the
// listener's and workers' threads without fixed delays. The condition runs once more for the
// result, so it must have no side effects and must stay true once it holds.
bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 1'000 && !condition(); ++i) std::this_thread::sleep_for(10ms);
  return condition();
}

// Serves by reading until the peer closes, noting the thread of each connection.
struct Recorder {
  // Runs on the listener's worker threads, several at once. The thread id is stored before serving
  // rises, so a test that sees the count also finds the id.
  void Serve(platform::TcpConnection& connection) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      threads.push_back(std::this_thread::get_id());
    }
    ++serving;
    uint8_t byte;
    size_t read = 0;
    // Ends on anything but a byte read: the peer closing, the listener's Shutdown, or 30 seconds
    // of silence.
    while (connection.ReadSome(&byte, 1, platform::DeadlineIn(30s), read) == platform::SocketStatus::kDone) {
    }
    --serving;
  }
  std::mutex mutex;
  std::vector<std::thread::id> threads;
  std::atomic<int> serving{0};
};

TEST(ConnectionListenerTest, AFinishedThreadServesTheNextConnection) {
  // Declared before the listener so that it outlives it: the listener's destructor joins the
  // workers that still use it.
  Recorder recorder;
  ConnectionListener listener({.address = "127.0.0.1", .port = 0, .thread_cache_size = 1, .max_connections = 8},
                              [&](platform::TcpConnection& c) { recorder.Serve(c); });
  listener.Open();
  for (int i = 0; i < 3; ++i) {
    auto client = platform::TcpConnection::Connect("127.0.0.1", listener.Port());
    ASSERT_TRUE(Eventually([&] { return recorder.serving == 1; }));
    client.reset();
    // Waiting for serving to fall to 0 would be too early, as the worker is not idle yet and the
    // next connection could start a second thread. The worker drops its connection and counts
    // itself idle under one lock, so 0 here means it can be reused.
    ASSERT_TRUE(Eventually([&] { return listener.OpenConnections() == 0; }));
  }
  ASSERT_EQ(recorder.threads.size(), 3u);
  EXPECT_EQ(recorder.threads[0], recorder.threads[1]);
  EXPECT_EQ(recorder.threads[1], recorder.threads[2]);
}

TEST(ConnectionListenerTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
  Recorder recorder;
  ConnectionListener listener({.address = "127.0.0.1", .port = 0, .thread_cache_size = 1, .max_connections = 2},
                              [&](platform::TcpConnection& c) { recorder.Serve(c); });
  listener.Open();
  auto first = platform::TcpConnection::Connect("127.0.0.1", listener.Port());
  auto second = platform::TcpConnection::Connect("127.0.0.1", listener.Port());
  ASSERT_TRUE(Eventually([&] { return recorder.serving == 2; }));
  // Connecting succeeds even beyond the cap, because the listener accepts first and then closes;
  // the refusal shows only in the read.
  auto third = platform::TcpConnection::Connect("127.0.0.1", listener.Port());
  uint8_t byte;
  size_t read = 0;
  EXPECT_EQ(third->ReadSome(&byte, 1, platform::DeadlineIn(5s), read), platform::SocketStatus::kClosed);
  EXPECT_EQ(listener.OpenConnections(), 2);
  first.reset();
  // The place must be free before the next connect: with 2 still open the fourth would be turned
  // away like the third.
  ASSERT_TRUE(Eventually([&] { return listener.OpenConnections() == 1; }));
  auto fourth = platform::TcpConnection::Connect("127.0.0.1", listener.Port());
  EXPECT_TRUE(Eventually([&] { return recorder.serving == 2; }));
}

// A thread that cannot be started (the system's task limit) refuses its connection, reports it,
// and leaves the port serving.
TEST(ConnectionListenerTest, AThreadThatCannotStartRefusesOnlyItsConnection) {
  Recorder recorder;
  std::atomic<int> started{0};
  std::mutex mutex;
  std::vector<std::string> refused;
  ListenerHooks hooks;
  hooks.start_thread = [&](std::function<void()> work) {
    const int n = ++started;
    // The first connection gets its thread, the next two fail, and the fourth start works again.
    if (n == 2 || n == 3) throw std::system_error(EAGAIN, std::generic_category(), "thread");
    return std::thread(std::move(work));
  };
  hooks.on_refused = [&](const std::string& reason) {
    std::lock_guard<std::mutex> guard(mutex);
    refused.push_back(reason);
  };
  ConnectionListener listener(
      {.address = "127.0.0.1", .port = 0, .thread_cache_size = 0, .max_connections = 8},
      [&](platform::TcpConnection& c) { recorder.Serve(c); }, hooks);
  listener.Open();
  auto first = platform::TcpConnection::Connect("127.0.0.1", listener.Port());
  ASSERT_TRUE(Eventually([&] { return recorder.serving == 1; }));
  for (int i = 0; i < 2; ++i) {
    auto turned_away = platform::TcpConnection::Connect("127.0.0.1", listener.Port());
    uint8_t byte;
    size_t read = 0;
    EXPECT_EQ(turned_away->ReadSome(&byte, 1, platform::DeadlineIn(5s), read), platform::SocketStatus::kClosed);
  }
  auto fourth = platform::TcpConnection::Connect("127.0.0.1", listener.Port());
  // A refused connection is closed before it is reported, so the reads above do not prove the
  // reports arrived. The accepting thread does both in turn, so once the fourth is served both
  // reports are in.
  ASSERT_TRUE(Eventually([&] { return recorder.serving == 2; }));
  EXPECT_EQ(listener.OpenConnections(), 2);
  std::lock_guard<std::mutex> guard(mutex);
  ASSERT_EQ(refused.size(), 2u);
  // The what() of a system_error includes its code's message, which the listener passes on as the
  // reason.
  EXPECT_NE(refused[0].find(std::generic_category().message(EAGAIN)), std::string::npos) << refused[0];
}

TEST(ConnectionListenerTest, ClosingEndsEveryConnectionAndThread) {
  Recorder recorder;
  ConnectionListener listener({.address = "127.0.0.1", .port = 0, .thread_cache_size = 1, .max_connections = 8},
                              [&](platform::TcpConnection& c) { recorder.Serve(c); });
  listener.Open();
  std::vector<std::unique_ptr<platform::TcpConnection>> clients;
  for (int i = 0; i < 4; ++i) clients.push_back(platform::TcpConnection::Connect("127.0.0.1", listener.Port()));
  ASSERT_TRUE(Eventually([&] { return recorder.serving == 4; }));
  const auto start = std::chrono::steady_clock::now();
  listener.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // the 30-second reads were woken
  // No polling needed: Close has joined the workers, so each has left Serve.
  EXPECT_EQ(recorder.serving, 0);
  EXPECT_FALSE(listener.IsOpen());
  for (auto& client : clients) {
    uint8_t byte;
    size_t read = 0;
    EXPECT_EQ(client->ReadSome(&byte, 1, platform::DeadlineIn(5s), read), platform::SocketStatus::kClosed);
  }
  listener.Open();  // and it opens again
  // The port is asked for again, since port 0 lets the system pick another one at each Open.
  auto again = platform::TcpConnection::Connect("127.0.0.1", listener.Port());
  EXPECT_TRUE(Eventually([&] { return recorder.serving == 1; }));
}

}  // namespace
}  // namespace cairn

// What the server's protocol adds to a request that does no work: the session parameters (40)
// sent by a remote session through its link, read, decoded and dispatched by the server's
// connection thread under the session's lock, answered and read back, against a bare loopback
// echo of the same bytes (the 64-byte request in, the 32-byte reply out) between two threads on
// the same kind of socket. Both sides run in one process on 127.0.0.1 and are timed in turn over
// the same number of round trips. speed_ratio = echo time / ours (the target is at least 1/1.3).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "bench_size.h"
#include "engine/core/database/local_session.h"
#include "engine/core/remote/remote_session.h"
#include "engine/core/remote/tcp_remote_connection.h"
#include "engine/server/data_server.h"
#include "loopback_server.h"
#include "platform/os/directory.h"
#include "platform/os/socket.h"
#include "platform/os/system_info.h"
#include "side_by_side.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRoundTrips = 200;
constexpr size_t kRequestBytes = 64;
constexpr size_t kReplyBytes = 32;

// Reads each request whole and writes the reply, until the peer closes.
class EchoServer {
 public:
  EchoServer() : listener_(platform::TcpListener::Open("127.0.0.1", 0)) {
    thread_ = std::thread([this] {
      std::unique_ptr<platform::TcpConnection> peer = listener_->Accept(platform::DeadlineIn(10s));
      if (!peer) return;
      uint8_t request[kRequestBytes];
      const uint8_t reply[kReplyBytes] = {};
      size_t read = 0;
      while (peer->ReadAll(request, sizeof(request), platform::DeadlineIn(60s), read) ==
             platform::SocketStatus::kDone) {
        peer->WriteAll(reply, sizeof(reply), platform::DeadlineIn(60s));
      }
    });
  }
  ~EchoServer() {
    listener_->Close();
    thread_.join();
  }
  int Port() const { return listener_->Port(); }

 private:
  std::unique_ptr<platform::TcpListener> listener_;
  std::thread thread_;
};

void BM_SessionParamsAgainstEcho(benchmark::State& state) {
  const std::string folder = platform::MakePrivateTempDir(platform::TempDirectory(), "server_bench");
  cairn::LocalSession::RegisterWithEngine();
  cairn::TDataEngine engine;
  cairn::TDataServer& server = bench_support::StartLoopbackServer(engine, folder + "/cairnsrv.scf");

  cairn::RemoteLinkSettings link;
  link.RemotePort = server.MainPort();
  link.RemoteUser = "Admin";
  link.RemotePassword = "quorbix";
  auto made = std::make_unique<cairn::TcpRemoteConnection>(engine, link);
  cairn::TcpRemoteConnection& connection = *made;
  cairn::RemoteSession session(engine, std::move(made));
  connection.Connect();
  connection.Login();

  EchoServer echo;
  std::unique_ptr<platform::TcpConnection> client = platform::TcpConnection::Connect("127.0.0.1", echo.Port());
  const uint8_t request[kRequestBytes] = {};
  uint8_t reply[kReplyBytes];

  side_by_side::Totals totals;
  for (auto _ : state) {
    side_by_side::TimeBoth(
        state, totals, kRoundTrips,
        [&] {
          for (int i = 0; i < kRoundTrips; ++i) session.SendSessionParams();
          return kRoundTrips;
        },
        [&] {
          size_t read = 0;
          for (int i = 0; i < kRoundTrips; ++i) {
            client->WriteAll(request, sizeof(request), platform::DeadlineIn(60s));
            client->ReadAll(reply, sizeof(reply), platform::DeadlineIn(60s), read);
          }
          return kRoundTrips;
        });
  }
  side_by_side::Report(state, totals, "echo");
  state.counters["ours_over_echo"] = totals.ours / totals.reference;

  client.reset();
  connection.Logout();
  engine.Stop();
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_SessionParamsAgainstEcho)->Unit(benchmark::kMillisecond)->MinTime(bench_support::Sized(2.0, 0.01));

}  // namespace

BENCHMARK_MAIN();

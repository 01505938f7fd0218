// A server for tests, started and stopped by the test on 127.0.0.1 with ports the system picks,
// its configuration in a scratch folder and its waits short; and two clients: a raw one that
// writes and reads frames byte for byte, and the engine's own TCP link with a remote session.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/database/local_session.h"
#include "engine/core/formats/data_file_header.h"
#include "engine/core/remote/frame_transport.h"
#include "engine/core/remote/message_frame.h"
#include "engine/core/remote/message_items.h"
#include "engine/core/remote/remote_session.h"
#include "engine/core/remote/session_exchange.h"
#include "engine/core/remote/tcp_remote_connection.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/md5.h"
#include "engine/core/values/request_codes.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/data_server.h"
#include "engine/server/sessions/server_session.h"
#include "engine/server/threads/server_thread.h"
#include "engine/server/wire/server_log_test_support.h"
#include "platform/os/socket.h"
#include "testing/temp_dir.h"

namespace cairn::server_testing {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// A payload made by a writer function.
inline Bytes Payload(const std::function<void(ItemWriter&)>& write) {
  Bytes payload;
  ItemWriter writer(payload);
  if (write) write(writer);
  return payload;
}

// The error's code and names of a request the test writes whole; code 0 when it succeeds.
inline ErrorContext ContextOf(const std::function<void()>& request) {
  try {
    request();
  } catch (const ECairnEngineError& error) {
    ErrorContext context = error.Context();
    context.Code = error.Code();
    return context;
  }
  return {};
}

// Polls a condition for up to `within`, by default ten seconds (a loaded machine is slow, a quick
// one returns early).
inline bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds within = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// Short waits, so a test of a timeout takes a second, not minutes.
inline ServerSettings TestSettings(const std::string& folder) {
  ServerSettings settings;
  settings.ServerMainAddress = "127.0.0.1";
  settings.ServerMainPort = 0;
  settings.ServerAdminAddress = "127.0.0.1";
  settings.ServerAdminPort = 0;
  settings.ServerConfigFileName = folder + "/cairnsrv.scf";
  settings.Limits.ConnectWaitMs = 2'000;
  settings.Limits.MinConnectionTimeout = 1;
  settings.Limits.SessionBusyPauseMs = 20;
  settings.Limits.RefusedLoginDelayMs = 1;
  settings.Limits.RefusedLoginDelayCapMs = 10;
  return settings;
}

class ServerFixture {
 public:
  explicit ServerFixture(const std::function<void(ServerSettings&)>& adjust = {}) : capture(engine) {
    LocalSession::RegisterWithEngine();
    settings = TestSettings(dir.path());
    if (adjust) adjust(settings);
  }
  ~ServerFixture() { Stop(); }

  // Starts the engine, which creates the server (loading its configuration), and opens both ports.
  TDataServer& Start() {
    TDataServer::RegisterWithEngine();
    engine.Start("cairn.lck", settings);
    server = dynamic_cast<TDataServer*>(engine.Server());
    // A session keeps its private files (its lock file among them) in the server's temporary
    // folder, by default the system's: the test's own folder is removed with it.
    ChangeServerConfig([this](ServerConfig& config) { config.temporary_directory = dir.path(); });
    engine.StartAdminServer();
    engine.StartMainServer();
    return *server;
  }
  // Stopping the engine frees the server.
  void Stop() {
    if (engine.Active()) engine.Stop();
    server = nullptr;
  }
  int MainPort() const { return server->MainPort(); }
  // Serves the code with a handler of the test's own, in place of the server's.
  void Serve(uint16_t code, std::function<void(TServerThread& thread)> handler) {
    server->Requests().Add(
        code, {.handler = [handler = std::move(handler)](RequestScope& request) { handler(request.Thread()); },
               .need = RequestNeed::Nothing("a test's own handler")});
  }
  int AdminPort() const { return server->AdminPort(); }
  TConfiguration& Configuration() { return server->Configuration(); }
  // A user with a password and, optionally, a limit of connections.
  void AddUser(const std::string& name, const std::string& password, uint16_t connections = 100,
               bool administrator = false) {
    ConfigUser user;
    user.password = password;
    user.max_user_connections = connections;
    user.administrator = administrator;
    Configuration().AddUser(name, user);
  }
  void ChangeServerConfig(const std::function<void(ServerConfig&)>& change) {
    ServerConfig config = Configuration().GetServerConfig();
    change(config);
    Configuration().SetServerConfig(config);
  }

  testing_support::TempDir dir;
  TDataEngine engine;
  LogCapture capture;
  ServerSettings settings;
  TDataServer* server = nullptr;
};

// A client that speaks frames itself: what it sends is exactly what a test says.
class RawClient {
 public:
  RawClient(TDataEngine& engine, int port, const std::string& localAddress = {})
      : engine_(engine),
        socket_(platform::TcpConnection::Connect("127.0.0.1", port, {.timeout = 5s, .local_address = localAddress})) {
    const MD5Digest key = MD5DigestOfString(ServerSettings{}.ServerEncryptionPassword);
    cipher_ = engine_.Services().CryptoInit(key.data(), 16);
  }

  platform::TcpConnection& Socket() { return *socket_; }
  // After the connect exchange, messages are enciphered when the connect asked for it.
  void SetEncrypted(bool on) { encrypted_ = on; }
  void SetSessionLevel(uint8_t level) { session_level_ = level; }
  void SetServerVersion(int64_t version) { server_version_ = version; }

  // A frame of code and payload as this client sends it.
  Bytes Frame(uint16_t code, const Bytes& payload) {
    Bytes message;
    const CompressionLevels levels{PayloadLevel(session_level_, payload.size(), server_version_), session_level_};
    EncodeFrame(engine_.Services(), engine_.Settings().SignatureDigest(), code, payload, levels, message);
    if (encrypted_ && exchanged_) EncipherFrame(engine_.Services(), cipher_, message);
    return message;
  }
  bool SendBytes(const Bytes& bytes) {
    return socket_->WriteAll(bytes.data(), bytes.size(), platform::DeadlineIn(5s)) == platform::SocketStatus::kDone;
  }
  bool Send(uint16_t code, const Bytes& payload = {}) { return SendBytes(Frame(code, payload)); }

  // The next message whole, as it came (still enciphered); empty when none came in time.
  Bytes ReceiveRaw(std::chrono::milliseconds wait = 5s) {
    ReceiveWaits waits;
    waits.first_byte = wait;
    waits.rest = wait;
    Bytes message;
    if (receiver_.Receive(*socket_, engine_.Settings(), {}, waits, message) != ReceiveOutcome::kMessage) return {};
    exchanged_ = true;
    return message;
  }
  // The next reply decoded; code 0xFFFF when none came.
  cairn::Frame Receive(std::chrono::milliseconds wait = 5s) {
    const bool first = !exchanged_;
    Bytes message = ReceiveRaw(wait);
    if (message.empty()) return {.code = 0xFFFF, .levels = {}, .payload = {}};
    if (encrypted_ && !first) DecipherFrame(engine_.Services(), cipher_, message);
    return DecodeFrame(engine_.Services(), message, {});
  }
  cairn::Frame Call(uint16_t code, const Bytes& payload = {}) {
    Send(code, payload);
    return Receive();
  }
  // True when the server closed the connection (within a few seconds).
  bool Closed() {
    uint8_t byte = 0;
    size_t read = 0;
    return socket_->ReadSome(&byte, 1, platform::DeadlineIn(5s), read) == platform::SocketStatus::kClosed;
  }

  // The session requests.
  cairn::Frame Connect(int64_t version = kEngineVersion, bool encrypted = false, ClientIdentity client = Identity()) {
    encrypted_ = encrypted;
    return Call(REQUEST_CONNECTPARAMS, Payload([&](ItemWriter& w) {
                  WriteConnectRequest(w, {.client_version = version, .encrypted = encrypted, .client = client});
                }));
  }
  cairn::Frame Reconnect(int32_t id, bool encrypted = false, ClientIdentity client = Identity()) {
    encrypted_ = encrypted;
    return Call(REQUEST_RECONNECT, Payload([&](ItemWriter& w) {
                  WriteReconnectRequest(
                      w,
                      {.client_version = kEngineVersion, .session_id = id, .encrypted = encrypted, .client = client});
                }));
  }
  // Sends a login and does not wait for its answer.
  bool SendLogin(const std::string& user, const std::string& password) {
    Bytes block = MakeLoginBlock(user, password);
    engine_.Services().EncryptBuffer(cipher_, block.data(), block.size());
    return Send(REQUEST_LOGIN, Payload([&](ItemWriter& w) {
                  w.WriteNumber(static_cast<int32_t>(block.size()));
                  w.Write(block);
                }));
  }
  // A login and its answer, code 0xFFFF when none came within the wait.
  cairn::Frame Login(const std::string& user, const std::string& password, std::chrono::milliseconds wait = 5s) {
    SendLogin(user, password);
    return Receive(wait);
  }
  // Connects and logs in; the session id.
  int32_t Open(const std::string& user, const std::string& password, ClientIdentity client = Identity()) {
    cairn::Frame connected = Connect(kEngineVersion, false, client);
    if (connected.code != 0) return 0;
    ItemReader reader(connected.payload);
    const int32_t id = ReadConnectReply(reader).session_id;
    return Login(user, password).code == 0 ? id : 0;
  }
  cairn::Frame SessionParams() {
    return Call(REQUEST_SESSIONPARAMS, Payload([](ItemWriter& w) { WriteSessionParams(w, {}); }));
  }

  static ClientIdentity Identity() { return {.identity = "TESTHOST1234", .tag = 0x2468ACE0}; }

 private:
  TDataEngine& engine_;
  std::unique_ptr<platform::TcpConnection> socket_;
  FrameReceiver receiver_;
  std::vector<uint8_t> cipher_;
  bool encrypted_ = false;
  bool exchanged_ = false;
  uint8_t session_level_ = 0;
  int64_t server_version_ = kEngineVersion;
};

// An administrator's client of the administration port: an enciphered connect and a login.
class AdminClient {
 public:
  AdminClient(TDataEngine& engine, int port, const std::string& user = "Admin", const std::string& password = "quorbix")
      : raw_(engine, port) {
    connected_ = raw_.Connect(kEngineVersion, true).code == 0;
    logged_in_ = connected_ && raw_.Login(user, password).code == 0;
  }
  bool LoggedIn() const { return logged_in_; }
  RawClient& Raw() { return raw_; }
  // One request and its reply.
  cairn::Frame Ask(uint16_t code, const std::function<void(ItemWriter&)>& write = {}) {
    return raw_.Call(code, Payload(write));
  }

 private:
  RawClient raw_;
  bool connected_ = false;
  bool logged_in_ = false;
};

// The engine's own link and a remote session over it.
struct LinkClient {
  LinkClient(TDataEngine& engine, int port, const std::string& user, const std::string& password,
             const std::function<void(RemoteLinkSettings&, RemoteLinkHooks&)>& adjust = {}) {
    RemoteLinkSettings settings;
    settings.RemotePort = port;
    settings.RemoteUser = user;
    settings.RemotePassword = password;
    settings.RemoteTimeout = 5;
    RemoteLinkHooks hooks;
    if (adjust) adjust(settings, hooks);
    auto made = std::make_unique<TcpRemoteConnection>(engine, settings, hooks);
    link = made.get();
    session = std::make_unique<RemoteSession>(engine, std::move(made));
  }
  void Open() {
    link->Connect();
    link->Login();
    session->SendSessionParams();
  }

  TcpRemoteConnection* link = nullptr;
  std::unique_ptr<RemoteSession> session;
};

// A relay between clients and a server on 127.0.0.1, as a port forward or a tunnel is: each client's
// connection is passed on to the server over a connection of its own, whose receive buffer is small.
// The test may make it go quiet: it then moves no byte either way and reads nothing, while its own
// system goes on acknowledging what it can hold (and answering probes), as a relay whose far end
// sleeps does; the server's bytes then pile up until the link's window shuts. Resumed, it passes
// everything on.
class Relay {
 public:
  explicit Relay(int serverPort) : server_port_(serverPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~Relay() {
    stop_ = true;
    acceptor_.join();
    std::lock_guard<std::mutex> guard(mutex_);
    for (std::thread& pump : pumps_) pump.join();
    ::close(listener_);
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  int Port() const { return port_; }
  // Goes quiet as soon as the server has something to say (so the request on its way still passes).
  void QuietAtServerBytes() { armed_ = true; }
  void Quiet() { quiet_ = true; }
  bool IsQuiet() const { return quiet_; }
  void Resume() {
    armed_ = false;
    quiet_ = false;
  }
  // Ends every relayed connection, both ways, as a relay that is stopped does.
  void Cut() { cut_ = true; }

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }
  void Accept() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 20) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const int small = 8'192;
      ::setsockopt(server, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      sockaddr_in address = Loopback(server_port_);
      if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(server);
        ::close(client);
        continue;
      }
      std::lock_guard<std::mutex> guard(mutex_);
      pumps_.emplace_back([this, client, server] { Pump(client, server); });
    }
  }
  // Moves bytes both ways until either side ends, the relay is cut or stopped.
  void Pump(int client, int server) {
    std::vector<uint8_t> buffer(65'536);
    const auto pass = [&](int from, int to) {
      const ssize_t got = ::recv(from, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
      for (ssize_t sent = 0; sent < got && !stop_;) {
        const ssize_t wrote = ::send(to, buffer.data() + sent, static_cast<size_t>(got - sent), MSG_NOSIGNAL);
        if (wrote < 0) return false;
        sent += wrote;
      }
      return true;
    };
    while (!stop_ && !cut_) {
      pollfd sides[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(sides, 2, 10) <= 0) continue;
      if (armed_ && (sides[1].revents & (POLLIN | POLLHUP)) != 0) {
        armed_ = false;
        quiet_ = true;
      }
      if (quiet_) {
        std::this_thread::sleep_for(10ms);
        continue;
      }
      if ((sides[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !pass(client, server)) break;
      if ((sides[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !pass(server, client)) break;
    }
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
    ::close(client);
    ::close(server);
  }

  const int server_port_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_{false};
  std::atomic<bool> armed_{false};
  std::atomic<bool> quiet_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::list<std::thread> pumps_;
};

// A user's client with one database open, as the request tests drive it by hand.
struct CompanyClient {
  std::unique_ptr<LinkClient> link;
  RemoteDatabaseHandle company;
  RemoteConnection& Link() { return *link->link; }
};
// Logs `user` (password "secret") in on the main port (or the port given, a relay's) and opens
// `database`; its link set up by `link`, when given.
inline CompanyClient ConnectCompany(ServerFixture& server, const std::string& user,
                                    const std::string& database = "Company", int port = 0,
                                    const std::function<void(RemoteLinkSettings&, RemoteLinkHooks&)>& link = {}) {
  CompanyClient client{
      std::make_unique<LinkClient>(server.engine, port != 0 ? port : server.MainPort(), user, "secret", link), {}};
  client.link->Open();
  client.company = client.link->session->OpenRemoteDatabase(database);
  return client;
}

// A new statement in the database of this server handle; its handle.
inline int32_t MakeStatement(RemoteConnection& link, int32_t database) {
  RemoteCall call(link, REQUEST_CREATESTMT);
  call.WriteInt32(database);
  call.Send();
  return call.ReadInt32();
}
// A new statement in the client's open database; its handle.
inline int32_t MakeStatement(CompanyClient& client) {
  return MakeStatement(client.Link(), client.company->ServerHandle());
}
// The items of a prepare request: the statement, its SQL text, whether a live result is asked
// for, no row limit, and the text's start at line 1, column 1.
inline void WritePrepare(RemoteCall& call, int32_t statement, const std::string& sql, bool live) {
  call.WriteInt32(statement);
  call.WriteInt32(static_cast<int32_t>(sql.size()));
  call.WriteItems(
      Payload([&](ItemWriter& w) { w.Write(std::span(reinterpret_cast<const uint8_t*>(sql.data()), sql.size())); }));
  call.WriteBool(live);
  call.WriteInt32(-1);
  call.WriteInt32(1);
  call.WriteInt32(1);
}
// Opens the cursor of this handle on the table (request 150), shared and writable.
inline void OpenCursorOn(CompanyClient& client, int32_t cursor, const std::string& table) {
  RemoteCall call(client.Link(), REQUEST_OPENCURSOR);
  call.WriteInt32(cursor);
  call.WriteText(table);
  call.WriteBool(false);
  call.WriteBool(false);
  call.Send();
}
// Executes a prepared statement of this kind without parameters; the rows affected, or for a
// SELECT (kind 1) its record count.
inline int32_t ExecuteStatement(RemoteConnection& link, int32_t statement, uint8_t kind) {
  RemoteCall call(link, REQUEST_EXECUTESTMT);
  call.WriteInt32(statement);
  call.WriteItems(Payload([](ItemWriter& w) { w.WriteNumber<uint16_t>(0); }));
  for (int flag = 0; flag < 4; ++flag) call.WriteBool(false);
  call.Send();
  call.ReadDouble();
  const int32_t rows = call.ReadInt32();
  if (kind != 1) return rows;
  call.ReadInt32();
  call.ReadInt32();
  return call.ReadInt32();
}
inline int32_t ExecuteStatement(CompanyClient& client, int32_t statement, uint8_t kind) {
  return ExecuteStatement(client.Link(), statement, kind);
}

// The header items of a create-table request after its kind byte, the same for every plain table
// the request tests make (described "Made by request").
inline void WriteNewTableHeader(RemoteCall& call) {
  call.WriteInt32(0);
  call.WriteItems(Payload([](ItemWriter& w) {
    w.WriteNumber<uint16_t>(1);
    w.WriteNumber<uint16_t>(0);
  }));
  call.WriteBool(false);
  call.WriteText("");
  call.WriteText("Made by request");
  call.WriteInt32(1'024);
  call.WriteInt32(512);
  call.WriteInt32(0);
  call.WriteInt32(-1);
  call.WriteText("");
  call.WriteText("");
}

// Serves the folder "Company" of the server's scratch folder to each user (password "secret") with
// the rights given.
inline void ServeCompanyTo(ServerFixture& server, std::initializer_list<std::pair<const char*, int32_t>> users) {
  const std::string folder = server.dir.File("Company");
  std::filesystem::create_directories(folder);
  server.Configuration().AddDatabase("Company", "", folder);
  for (const auto& [user, rights] : users) {
    server.AddUser(user, "secret");
    server.Configuration().AddDatabaseUser("Company", user, rights);
  }
}

// Reads a cursor state block (cursor_requests.h); the record count it gives.
inline int32_t ReadCursorState(RemoteCall& call, size_t keySize) {
  call.ReadInt32();
  call.ReadInt32();
  const int32_t count = call.ReadInt32();
  call.ReadInt32();
  call.ReadInt32();
  call.ReadDouble();
  call.ReadInt32();
  Bytes bookmark(keySize);
  call.ReadBytes(bookmark);
  call.ReadBool();
  call.ReadBool();
  return count;
}

// Reads a record read's reply (250, 260, 230): its status, returned, the cursor's state, whose
// bookmark it keeps, and the record.
inline int16_t ReadRecordReply(RemoteCall& call, Bytes& bookmark, Bytes& record) {
  const int16_t status = call.ReadInt16();
  for (int i = 0; i < 5; ++i) call.ReadInt32();
  call.ReadDouble();
  call.ReadInt32();
  call.ReadBytes(bookmark);
  call.ReadBool();
  call.ReadBool();
  call.ReadBytes(record);
  return status;
}

// A backup (131) of `tables` of the database into `file`, described as `description`, without
// progress or log; whether the server made it.
inline bool BackUp(RemoteConnection& link, int32_t database, const std::string& file, const std::string& description,
                   const std::vector<std::string>& tables) {
  RemoteCall backup(link, REQUEST_BACKUP);
  backup.WriteInt32(database);
  backup.WriteText(file);
  backup.WriteText(description);
  backup.WriteByte(0);
  backup.WriteTexts(tables);
  backup.WriteBool(false);
  backup.WriteBool(false);
  backup.Send();
  return backup.ReadBool();
}

// The items of an import or export after its position block: the file, a comma between values,
// the fields, ISO dates and times, a point for decimals, whether a line of field names comes
// first, and no progress.
inline void WriteTextTransfer(RemoteCall& call, const std::string& file, const std::vector<FieldDescriptor>& fields,
                              bool headers = false) {
  call.WriteText(file);
  call.WriteByte(',');
  call.WriteItems(Payload([&](ItemWriter& w) {
    w.WriteNumber(static_cast<uint16_t>(fields.size()));
    for (const FieldDescriptor& field : fields) w.Write(field.Bytes());
  }));
  call.WriteText("yyyy-mm-dd");
  call.WriteText("hh:nn:ss");
  call.WriteByte('.');
  call.WriteBool(headers);
  call.WriteBool(false);
}

// Edits an exact table stream (saved in mode 1: each record with its place, RecordID and hash) into
// changes to apply (loaded in mode 2): the int32 field `field` (counted from 0) of the first record
// becomes `value`, and the second record is deleted. False when the stream holds fewer than two
// records; fields of other types than int32 may precede the field, BLOBs may not.
inline bool EditExactStreamIntoChanges(Bytes& stream, size_t field, int32_t value) {
  size_t at = 16 + 8;
  if (stream.size() < at + 2) return false;
  uint16_t count = 0;
  std::memcpy(&count, stream.data() + at, 2);
  at += 2;
  std::vector<uint16_t> sizes;
  for (uint16_t i = 0; i < count; ++i) {
    if (stream.size() < at + 5) return false;
    uint16_t size = 0;
    std::memcpy(&size, stream.data() + at + 1, 2);
    sizes.push_back(size);
    at += 1 + 2 + 1;
    at += 1 + stream[at];
  }
  constexpr size_t kRecordHeader = 4 + 4 + 16 + 1;  // link, RecordID, hash, status
  size_t record = kRecordHeader;
  for (const uint16_t size : sizes) record += 1 + size;
  if (field >= sizes.size() || sizes[field] != 4 || stream.size() < at + 2 * record) return false;
  size_t offset = at + kRecordHeader;
  for (size_t i = 0; i < field; ++i) offset += 1 + sizes[i];
  stream[offset] = 1;
  std::memcpy(stream.data() + offset + 1, &value, sizeof value);
  stream[at + record + kRecordHeader - 1] = 1;
  return true;
}

// Whether the session has a transaction open on one of its databases.
inline bool InTransaction(TBaseSession& base) {
  auto& session = static_cast<TServerSession&>(base);
  session.Lock();
  bool in_transaction = false;
  for (ServedObject* object : session.Handles().ObjectsOf(HandleKind::kDatabase)) {
    in_transaction = in_transaction || object->Database().InTransaction();
  }
  session.Unlock();
  return in_transaction;
}

// Whether the session has no connection any more, holds nothing that keeps other users out (a
// transaction, a record or table lock, an exclusive open, a semaphore) and has no cursor open.
inline bool GaveBack(TBaseSession& base) {
  auto& session = static_cast<TServerSession&>(base);
  session.Lock();
  bool given_back = session.Thread() == nullptr && !session.HoldsOthersOut();
  for (ServedObject* object : session.Handles().ObjectsOf(HandleKind::kCursor)) {
    const TDataCursor* cursor = static_cast<ServedCursor&>(*object).CursorOrNull();
    if (cursor != nullptr && cursor->Active()) given_back = false;
  }
  session.Unlock();
  return given_back;
}

// Serves the folder "Company" of the server's scratch folder (filled by `fill` before it is
// served, when given) to user "ann" with every right, and returns her client, logged in (its link
// set up by `link`, when given).
inline std::unique_ptr<LinkClient> ServeCompany(
    ServerFixture& server, const std::function<void(const std::string& folder)>& fill = {},
    const std::function<void(RemoteLinkSettings&, RemoteLinkHooks&)>& link = {}) {
  const std::string folder = server.dir.File("Company");
  std::filesystem::create_directories(folder);
  if (fill) fill(folder);
  server.Configuration().AddDatabase("Company", "", folder);
  server.AddUser("ann", "secret");
  server.Configuration().AddDatabaseUser("Company", "ann", kAllRights);
  auto client = std::make_unique<LinkClient>(server.engine, server.MainPort(), "ann", "secret", link);
  client->Open();
  return client;
}

}  // namespace cairn::server_testing

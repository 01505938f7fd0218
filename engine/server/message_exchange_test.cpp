// The message exchange as a client sees it on the wire, byte for byte: the connect reply, the
// invalid-request replies for old and new clients, compression and encryption of replies, pings,
// logout, failure replies and their log records, and server callbacks with nested requests.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/core/values/engine_error.h"
#include "engine/server/server_test_support.h"
#include "engine/server/threads/server_thread.h"
#include "testing/hex_text.h"

namespace cairn {
namespace {

using namespace server_testing;

using ::testing_support::Hex;

// GoogleTest builds a new fixture object for each test, so handlers, sessions and captured log
// records do not carry over from one test to the next.
class MessageExchangeTest : public ::testing::Test {
 protected:
  MessageExchangeTest() {
    fixture.Start();
    fixture.AddUser("bob", "secret");
  }
  // EXPECT is used because a fatal ASSERT cannot return from a function with a result; after a
  // failed login the test goes on with an unusable client.
  RawClient LoggedIn(int64_t version = kEngineVersion) {
    RawClient client(fixture.engine, fixture.MainPort());
    EXPECT_EQ(client.Connect(version).code, 0);
    EXPECT_EQ(client.Login("bob", "secret").code, 0);
    return client;
  }
  // A stand-in data request that answers with `size` bytes in one item.
  void AnswerWith(uint16_t code, size_t size) {
    // The size is captured by value because the handler runs after AnswerWith has returned. The
    // item carries a 4-byte length in front, so a size of 4 makes a payload of 8 bytes.
    fixture.Serve(code, [size](TServerThread& thread) {
      thread.BeginReply(0);
      thread.Reply().Write(Bytes(size, 'x'));
    });
  }

  ServerFixture fixture;
};

TEST_F(MessageExchangeTest, TheConnectReplyIsFixed) {
  RawClient client(fixture.engine, fixture.MainPort());
  client.Send(REQUEST_CONNECTPARAMS, Payload([](ItemWriter& w) {
                WriteConnectRequest(w, {.client_version = 42'900, .encrypted = false, .client = RawClient::Identity()});
              }));
  // The raw bytes are kept so that the header and padding can be compared as well as the decoded
  // items.
  const Bytes message = client.ReceiveRaw();
  ASSERT_EQ(message.size(), 80u);  // 27 + 46 bytes of items, rounded up to 8
  const Frame reply = DecodeFrame(fixture.engine.Services(), message, {});
  EXPECT_EQ(reply.code, 0);
  ItemReader reader(reply.payload);
  const int32_t id = reader.ReadNumber<int32_t>();
  // The id's value is not fixed, so only its sign is checked, and the byte comparisons below step
  // around it.
  EXPECT_GT(id, 0);
  // After the session id: the server version, the int32 4 of 4.23 clients and the server's kind.
  EXPECT_EQ(Hex(std::span(message).subspan(20, 7)),
            "00"
            "0000"
            "2e000000");
  // Offset 35 is the 27-byte header plus the id's item, 4 bytes of length and 4 of value. The
  // closing seven zero bytes pad 73 up to 80.
  EXPECT_EQ(Hex(std::span(message).subspan(35)),
            "08000000"
            "94a7000000000000"
            "04000000"
            "04000000"
            "0e000000"
            "436169726e204461746162617365"
            "00000000000000");
  EXPECT_TRUE(fixture.capture.Saw("Connection accepted"));

  RawClient old(fixture.engine, fixture.MainPort());
  const Frame old_reply = old.Connect(42'200);
  // An int32 item takes 4 bytes of length and 4 of value, which is the difference of 8.
  EXPECT_EQ(old_reply.payload.size(), reply.payload.size() - 8);  // no int32 4 before 4.23
}

TEST_F(MessageExchangeTest, InvalidRequestsAreAnsweredAsOldAndNewClientsRead) {
  // These 64 hex digits are 32 zero bytes, the lengths of eight empty items. The newer client's
  // reply adds two int32 items of value 0, making 48 bytes against 32.
  const std::string empty_texts(64, '0');
  struct Case {
    int64_t version;
    std::string payload;
  } cases[] = {{42'900, empty_texts + "04000000000000000400000000000000"}, {40'800, empty_texts}};
  for (const Case& c : cases) {
    RawClient client(fixture.engine, fixture.MainPort());
    // The same connection is refused, then logs in, then is refused again, so an invalid request
    // must leave the connection usable.
    ASSERT_EQ(client.Connect(c.version).code, 0);
    // Before a login every data request is invalid.
    Frame reply = client.SessionParams();
    EXPECT_EQ(reply.code, CAIRN_REMOTEINVREQUEST);
    EXPECT_EQ(Hex(reply.payload), c.payload) << c.version;
    // After it, a code without a handler is.
    ASSERT_EQ(client.Login("bob", "secret").code, 0);
    reply = client.Call(REQUEST_OPENCURSOR, Payload([](ItemWriter& w) { w.WriteNumber<int32_t>(1); }));
    EXPECT_EQ(reply.code, CAIRN_REMOTEINVREQUEST);
    EXPECT_EQ(Hex(reply.payload), c.payload);
  }
  // A connection without any session gets the same answer.
  RawClient stranger(fixture.engine, fixture.MainPort());
  EXPECT_EQ(stranger.Call(REQUEST_LOGIN).code, CAIRN_REMOTEINVREQUEST);
}

TEST_F(MessageExchangeTest, RepliesAreCompressedAsTheClientsLevelAndVersionSay) {
  AnswerWith(REQUEST_GETDBNAMES, 4);     // an 8-byte payload
  AnswerWith(REQUEST_TABLEEXISTS, 496);  // 500 bytes
  struct Case {
    int64_t version;
    uint8_t level;
    uint16_t code;
    uint8_t byte;
    // Zero means the size is not checked, since a compressed length depends on the compressor. The
    // 40 is 27 + 8 = 35 rounded up to a multiple of 8, so the small reply at level 6 is as long as
    // the one at level 0.
    size_t total;
  } cases[] = {{42'900, 6, REQUEST_GETDBNAMES, 60, 40},
               {42'900, 6, REQUEST_TABLEEXISTS, 61, 0},
               {41'000, 3, REQUEST_GETDBNAMES, 3, 0},
               {42'900, 0, REQUEST_GETDBNAMES, 0, 40}};
  for (const Case& c : cases) {
    RawClient client = LoggedIn(c.version);
    client.SetSessionLevel(c.level);
    client.SetServerVersion(42'900);
    client.Send(c.code);
    const Bytes message = client.ReceiveRaw();
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(message[frame::kCompressionOffset], c.byte) << c.version << " " << int(c.level);
    if (c.total != 0) {
      EXPECT_EQ(message.size(), c.total);
    }
    const Frame reply = DecodeFrame(fixture.engine.Services(), message, {});
    ItemReader reader(reply.payload);
    // Whatever the compression byte says, decoding must give back an item of the size the handler
    // wrote.
    EXPECT_EQ(reader.Next().size(), c.code == REQUEST_GETDBNAMES ? 4u : 496u);
  }
}

TEST_F(MessageExchangeTest, AnEncryptedConnectionEnciphersEverythingAfterTheConnect) {
  AnswerWith(REQUEST_GETDBNAMES, 13);
  RawClient client(fixture.engine, fixture.MainPort());
  client.Send(REQUEST_CONNECTPARAMS, Payload([](ItemWriter& w) {
                WriteConnectRequest(w, {.client_version = 42'900, .encrypted = true, .client = RawClient::Identity()});
              }));
  const Bytes connect = client.ReceiveRaw();
  EXPECT_EQ(DecodeFrame(fixture.engine.Services(), connect, {}).code, 0);  // plain
  // The switch comes after the connect reply, which travels in plain, and before the login, the
  // first exchange to be enciphered.
  client.SetEncrypted(true);
  ASSERT_EQ(client.Login("bob", "secret").code, 0);

  client.Send(REQUEST_GETDBNAMES);
  const Bytes sealed = client.ReceiveRaw();
  // The 13 bytes and their 4-byte length make the 17; 44 rounds up to 48, which leaves the four
  // padding bytes examined below.
  ASSERT_EQ(sealed.size(), 48u);  // 27 + 17, rounded up
  // Deciphering works in place, so a copy keeps the sealed bytes for comparison.
  Bytes plain = sealed;
  // The key is the digest of the default password, so this holds only while the fixture's server
  // runs with that default.
  const MD5Digest key = MD5DigestOfString(ServerSettings{}.ServerEncryptionPassword);
  // A newly made cipher must open this frame although the login reply came before it, so no cipher
  // state may carry over between frames.
  std::vector<uint8_t> cipher = fixture.engine.Services().CryptoInit(key.data(), 16);
  DecipherFrame(fixture.engine.Services(), cipher, plain);
  EXPECT_NE(Hex(std::span(sealed).subspan(20, 24)), Hex(std::span(plain).subspan(20, 24)));
  EXPECT_EQ(Hex(std::span(sealed).last(4)), Hex(std::span(plain).last(4)));  // the last 4 bytes stay plain
  EXPECT_EQ(Hex(std::span(plain).last(4)), "00000000");                      // and are padding, zeroed
  EXPECT_EQ(DecodeFrame(fixture.engine.Services(), plain, {}).code, 0);
}

TEST_F(MessageExchangeTest, APingGetsNoReplyAndTheNextRequestIsServed) {
  RawClient client = LoggedIn();
  client.Send(REQUEST_PING);
  // A reply to the ping would arrive first and be taken for this one; the short wait below catches
  // one that comes late.
  const Frame reply = client.SessionParams();
  EXPECT_EQ(reply.code, 0);
  EXPECT_TRUE(reply.payload.empty());
  EXPECT_TRUE(client.Receive(100ms).code == 0xFFFF);  // nothing else came
}

TEST_F(MessageExchangeTest, LogoutClosesTheConnectionAndEndsTheSession) {
  RawClient client(fixture.engine, fixture.MainPort());
  const Frame connected = client.Connect();
  ItemReader reader(connected.payload);
  // The session id is the first item of the connect reply; it is kept to try a reconnect once the
  // session has ended.
  const int32_t id = reader.ReadNumber<int32_t>();
  ASSERT_EQ(client.Login("bob", "secret").code, 0);
  EXPECT_EQ(fixture.server->Sessions().SessionCount(), 1);
  client.Send(REQUEST_LOGOUT);
  EXPECT_TRUE(client.Closed());
  // The client can see its socket close before the server has dropped the session, so the count is
  // polled.
  EXPECT_TRUE(Eventually([&] { return fixture.server->Sessions().SessionCount() == 0; }));
  EXPECT_TRUE(fixture.capture.Saw("Logout"));

  RawClient again(fixture.engine, fixture.MainPort());
  // A logged-out session cannot be resumed: the reconnect is answered with an error code, and only
  // then is the connection closed.
  EXPECT_EQ(again.Reconnect(id).code, CAIRN_REMOTECONNECT);
  EXPECT_TRUE(again.Closed());
}

TEST_F(MessageExchangeTest, HandlerFailuresAreAnsweredAndLoggedUnlessEveryday) {
  // One handler gives two failures: with an empty payload the read itself fails, and with a number
  // present it gets as far as the key violation.
  fixture.Serve(REQUEST_APPENDRECORD, [](TServerThread& thread) {
    thread.Request().ReadNumber<int32_t>();
    thread.Server().engine.Errors().RaiseError(CAIRN_KEYVIOL, {.table = "/data/Customer.dat", .index = "Primary"});
  });
  fixture.Serve(REQUEST_MODIFYRECORD, [](TServerThread&) { throw std::runtime_error("the disk is on fire"); });
  RawClient client = LoggedIn();

  // Reading past the last item: 15002, answered, and the connection goes on.
  Frame reply = client.Call(REQUEST_APPENDRECORD);
  EXPECT_EQ(reply.code, CAIRN_UNCOMPRESS);
  EXPECT_TRUE(fixture.capture.Saw("Engine error [Cairn Engine Error # 15002"));

  // The failure above left a log record, which would spoil the check that a duplicate key adds
  // none.
  fixture.capture.Clear();
  reply = client.Call(REQUEST_APPENDRECORD, Payload([](ItemWriter& w) { w.WriteNumber<int32_t>(1); }));
  EXPECT_EQ(reply.code, CAIRN_KEYVIOL);
  const ErrorContext context = ReadErrorFields(reply.payload, 42'900);
  EXPECT_EQ(context.Table, "Customer.dat");  // the file name without its folder
  EXPECT_EQ(context.Index, "Primary");
  EXPECT_TRUE(fixture.capture.Of(ServerEvent::kInternalError).empty());  // a duplicate key is no news

  reply = client.Call(REQUEST_MODIFYRECORD);
  // An exception that is not an engine error gets the general code, with its own text as the
  // message.
  EXPECT_EQ(reply.code, CAIRN_REMOTEUNKNOWN);
  EXPECT_EQ(ReadErrorFields(reply.payload, 42'900).Message, "the disk is on fire");
  // ASSERT ends the test here if the record is missing, since back() on an empty list is
  // undefined.
  ASSERT_TRUE(fixture.capture.Saw("Engine error [the disk is on fire]"));
  const LogEntry logged = fixture.capture.Of(ServerEvent::kInternalError).back();
  EXPECT_EQ(logged.category, LogCategory::kError);
  EXPECT_EQ(logged.user, "bob");
  EXPECT_EQ(logged.request_code, REQUEST_MODIFYRECORD);
  EXPECT_EQ(logged.address, "127.0.0.1");
  EXPECT_NE(logged.thread_id, 0);
  EXPECT_NE(logged.session_id, 0);
  // The same client has now had three failed requests and must still be served.
  EXPECT_EQ(client.SessionParams().code, 0);
}

// The handler stays blocked inside Callback while the connection's other requests are answered.
// Its half-written reply must survive those nested replies: "before" is written ahead of the
// callback and still has to come first in the final reply.
TEST_F(MessageExchangeTest, ACallbackServesNestedRequestsUntilTheAnswerComes) {
  fixture.Serve(REQUEST_BACKUP, [](TServerThread& thread) {
    thread.BeginReply(0);
    thread.Reply().WriteText("before");
    std::string answer;
    // The lambda may fill the local answer by reference because Callback returns only once the
    // response has been read or the wait has failed.
    const bool answered = thread.Callback(
        5, [](ItemWriter& w) { w.WriteText("a log line"); }, [&](ItemReader& r) { answer = r.ReadText(); });
    thread.Reply().WriteBool(answered);
    thread.Reply().WriteText(answer);
  });
  RawClient client = LoggedIn();
  // Send is used without waiting for a reply, because the next frame to arrive is the callback and
  // not the answer to this request.
  client.Send(REQUEST_BACKUP);
  Frame callback = client.Receive();
  ASSERT_EQ(callback.code, frame::kCallbackResult);
  ItemReader fields(callback.payload);
  // The callback's number comes first as an int16, followed by whatever the handler's writer
  // added.
  EXPECT_EQ(fields.ReadNumber<int16_t>(), 5);
  EXPECT_EQ(fields.ReadText(), "a log line");

  // While the server waits, the client's other requests are served (a ping without a reply).
  client.Send(REQUEST_PING);
  EXPECT_EQ(client.SessionParams().code, 0);
  // This payload is what the handler's reader lambda receives; it releases the handler, which then
  // finishes the original reply.
  client.Send(REQUEST_CALLBACKRESPONSE, Payload([](ItemWriter& w) { w.WriteText("ok"); }));
  const Frame reply = client.Receive();
  ASSERT_EQ(reply.code, 0);
  ItemReader items(reply.payload);
  EXPECT_EQ(items.ReadText(), "before");
  EXPECT_TRUE(items.ReadBool());
  EXPECT_EQ(items.ReadText(), "ok");
}

}  // namespace
}  // namespace cairn

// The frame and item codec that both ends share, pinned byte for byte: frame sizes, the
// compression table, the cipher range against a reference block, the connect and login
// payloads, failure replies for old and new clients; and the refusals of lengths from outside.
#include "engine/core/remote/message_frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/engine/data_engine.h"
#include "engine/core/remote/message_items.h"
#include "engine/core/remote/session_exchange.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/compression.h"
#include "engine/core/values/request_codes.h"
#include "testing/hex_text.h"

namespace cairn {
namespace {

using Bytes = std::vector<uint8_t>;

using ::testing_support::Hex;

uint16_t CodeOf(const std::function<void()>& work) {
  try {
    work();
  } catch (const ECairnEngineError& error) {
    return error.Code();
  }
  return 0;
}

class MessageFrameTest : public ::testing::Test {
 protected:
  EngineServices& Services() { return engine.Services(); }
  const MD5Digest& Digest() { return engine.Settings().SignatureDigest(); }
  Bytes Encode(uint16_t code, const Bytes& payload, CompressionLevels levels = {}) {
    Bytes out;
    EncodeFrame(Services(), Digest(), code, payload, levels, out);
    return out;
  }
  TDataEngine engine;
};

TEST_F(MessageFrameTest, TotalsAreTheHeaderAndPayloadRoundedUpToEight) {
  EXPECT_EQ(FrameTotal(0), 32u);
  EXPECT_EQ(FrameTotal(5), 32u);
  EXPECT_EQ(FrameTotal(6), 40u);
  EXPECT_EQ(FrameTotal(8), 40u);  // an 8-byte reply: 35 rounded up

  // A ping: the header alone, padding zero.
  const Bytes ping = Encode(REQUEST_PING, {});
  EXPECT_EQ(Hex(ping), Hex(Digest()) +
                           "20000000"
                           "00"
                           "0100"
                           "00000000"
                           "0000000000");
}

TEST_F(MessageFrameTest, TheCompressionByteFollowsTheTable) {
  struct Case {
    uint8_t session_level;
    size_t payload;
    int64_t peer;
    uint8_t byte;
  } cases[] = {
      {6, 16, 42'900, 60},   {6, 17, 42'900, 61},   {6, 1'024, 42'900, 61}, {6, 1'025, 42'900, 6}, {6, 16, 41'000, 6},
      {6, 5'000, 41'000, 6}, {0, 5'000, 42'900, 0}, {3, 500, 41'000, 3},    {6, 500, 41'100, 61},  {1, 8, 42'900, 10},
  };
  for (const Case& c : cases) {
    const uint8_t level = PayloadLevel(c.session_level, c.payload, c.peer);
    EXPECT_EQ(CompressionByte(level, c.session_level), c.byte)
        << int(c.session_level) << " " << c.payload << " " << c.peer;
    const CompressionLevels split = SplitCompressionByte(c.byte);
    EXPECT_EQ(split.level, level);
    EXPECT_EQ(split.session_level, c.session_level);
  }
}

TEST_F(MessageFrameTest, APayloadTravelsCompressedAndComesBackWhole) {
  Bytes payload;
  ItemWriter writer(payload);
  writer.WriteText(std::string(200, 'x'));
  writer.WriteNumber<int32_t>(7);
  const Bytes message = Encode(250, payload, {.level = 6, .session_level = 6});
  EXPECT_EQ(message[frame::kCompressionOffset], 6);
  EXPECT_LT(message.size(), FrameTotal(payload.size()));
  const Frame decoded = DecodeFrame(Services(), message, {});
  EXPECT_EQ(decoded.code, 250);
  EXPECT_EQ(decoded.levels.level, 6);
  EXPECT_EQ(decoded.payload, payload);
}

TEST_F(MessageFrameTest, EncipheringCoversByteTwentyToTheLastFour) {
  const MD5Digest key = MD5DigestOfString("mornquistel");
  std::vector<uint8_t> context = Services().CryptoInit(key.data(), 16);
  Bytes payload;
  ItemWriter(payload).WriteText("reference");  // 13 bytes: total 40
  const Bytes plain = Encode(REQUEST_GETDBNAMES, payload);
  Bytes sealed = plain;
  EncipherFrame(Services(), context, sealed);
  ASSERT_EQ(sealed.size(), 40u);
  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 20, sealed.begin()));  // digest and total plain
  EXPECT_TRUE(std::equal(plain.end() - 4, plain.end(), sealed.end() - 4));     // the last 4 bytes plain
  EXPECT_EQ(Hex(std::span(sealed).subspan(20, 16)), "3c7087ff10614b41ff19aed5fa60176a");
  DecipherFrame(Services(), context, sealed);
  EXPECT_EQ(sealed, plain);
}

TEST_F(MessageFrameTest, TheSessionPayloadsAreFixedByteForByte) {
  Bytes connect;
  ItemWriter writer(connect);
  WriteConnectRequest(writer, {.client_version = 42'900, .encrypted = false, .client = {"HOST1234", 0x01020304}});
  EXPECT_EQ(Hex(connect),
            "08000000"
            "94a7000000000000"
            "01000000"
            "00"
            "08000000"
            "484f535431323334"
            "04000000"
            "04030201");
  ItemReader reader(connect);
  const ConnectRequest read = ReadConnectRequest(reader);
  EXPECT_EQ(read.client.identity, "HOST1234");
  EXPECT_EQ(read.client.tag, 0x01020304);

  // The reply: a 4.22 client gets no extra int32, a 4.23 client does.
  Bytes old_reply, new_reply;
  const ConnectReply reply{.session_id = 9, .server_version = 42'900, .extra = 4, .server_kind = "Cairn Database"};
  ItemWriter old_writer(old_reply), new_writer(new_reply);
  WriteConnectReply(old_writer, reply, 42'200);
  WriteConnectReply(new_writer, reply, 42'300);
  EXPECT_EQ(new_reply.size(), old_reply.size() + 8);
  ItemReader reply_reader(new_reply);
  const ConnectReply back = ReadConnectReply(reply_reader);
  EXPECT_EQ(back.session_id, 9);
  EXPECT_EQ(back.extra, 4);
  EXPECT_EQ(back.server_kind.size(), 14u);

  // The login block: lengths and characters, zeros up to eight.
  const Bytes block = MakeLoginBlock("Admin", "quorbix");
  EXPECT_EQ(Hex(block), "0541646d696e0771756f726269780000");
  const MD5Digest key = MD5DigestOfString("mornquistel");
  std::vector<uint8_t> context = Services().CryptoInit(key.data(), 16);
  Bytes sealed = block;
  Services().EncryptBuffer(context, sealed.data(), sealed.size());
  EXPECT_EQ(Hex(sealed), "55e32091be580c6b22d6cb7fbef7d19a");
  Services().DecryptBuffer(context, sealed.data(), sealed.size());
  const LoginText text = ParseLoginBlock(sealed);
  EXPECT_EQ(text.user, "Admin");
  EXPECT_EQ(text.password, "quorbix");
  EXPECT_EQ(CodeOf([] { ParseLoginBlock(Bytes{3, 'a', 'b'}); }), CAIRN_UNCOMPRESS);
  EXPECT_EQ(CodeOf([] { ParseLoginBlock(Bytes{1, 'a', 9, 'x', 0, 0, 0, 0}); }), CAIRN_UNCOMPRESS);
}

TEST_F(MessageFrameTest, FailureRepliesCarryEightTextsAndFromFourNineTheirPosition) {
  ErrorContext context;
  context.Message = "boom";
  context.Line = 3;
  context.Column = 4;
  Bytes new_client, old_client;
  ItemWriter new_writer(new_client), old_writer(old_client);
  WriteErrorFields(new_writer, {}, 42'900);
  WriteErrorFields(old_writer, {}, 40'800);
  EXPECT_EQ(Hex(old_client), std::string(64, '0'));                                       // eight empty texts
  EXPECT_EQ(Hex(new_client), std::string(64, '0') + "04000000000000000400000000000000");  // and two zeros

  Bytes full;
  ItemWriter full_writer(full);
  WriteErrorFields(full_writer, context, 42'900);
  const ErrorContext back = ReadErrorFields(full, 42'900);
  EXPECT_EQ(back.Message, "boom");
  EXPECT_EQ(back.Line, 3);
  EXPECT_EQ(back.Column, 4);
  // A refusal carries no fields at all: an empty context, not a reading error.
  EXPECT_EQ(ReadErrorFields({}, 42'900), ErrorContext{});
}

TEST_F(MessageFrameTest, LengthsFromOutsideAreRefusedBeforeUse) {
  // Announced totals: too small, not a multiple of 8, past the limit.
  const auto announced = [&](int64_t total) {
    Bytes prefix(20, 0);
    bytes::PutI32(prefix, frame::kTotalOffset, static_cast<int32_t>(total));
    return AnnouncedTotal(prefix, {});
  };
  EXPECT_EQ(announced(32), 32u);
  EXPECT_EQ(announced(64u << 20), 64u << 20);
  for (int64_t bad : {0LL, 24LL, 31LL, 33LL, 0x7FFFFFF8LL, (64LL << 20) + 8, -8LL}) {
    EXPECT_EQ(announced(bad), 0u) << bad;
  }

  // A payload length that does not fit the total, or is negative.
  Bytes message = Encode(40, Bytes(12, 0));
  bytes::PutI32(message, frame::kPayloadLengthOffset, 100);
  EXPECT_EQ(CodeOf([&] { DecodeFrame(Services(), message, {}); }), CAIRN_UNCOMPRESS);
  bytes::PutI32(message, frame::kPayloadLengthOffset, -1);
  EXPECT_EQ(CodeOf([&] { DecodeFrame(Services(), message, {}); }), CAIRN_UNCOMPRESS);

  // A zlib bomb: a few kilobytes that would inflate past the payload limit (1 MiB here; the
  // default is 64 MiB, too slow to fill in a unit test).
  const FrameLimits small{.max_message = 1u << 20, .max_payload = 1u << 20};
  const Bytes zeros(8u << 20, 0);
  const Bytes bomb = CompressBuffer(zeros, 9);
  ASSERT_LT(bomb.size(), 20'000u);
  Bytes bomb_message;
  EncodeFrame(Services(), Digest(), 40, {}, {}, bomb_message);
  bomb_message.resize(FrameTotal(bomb.size()));
  std::copy(bomb.begin(), bomb.end(), bomb_message.begin() + frame::kHeaderSize);
  bytes::PutI32(bomb_message, frame::kPayloadLengthOffset, static_cast<int32_t>(bomb.size()));
  bytes::PutU8(bomb_message, frame::kCompressionOffset, 9);
  EXPECT_EQ(CodeOf([&] { DecodeFrame(Services(), bomb_message, small); }), CAIRN_UNCOMPRESS);

  // Items: a count past the end, a huge count, the wrong width, a long text, a lying list count.
  struct Case {
    const char* what;
    Bytes payload;
    std::function<void(ItemReader&)> read;
  } cases[] = {
      {"count past the end", {9, 0, 0, 0, 1, 2}, [](ItemReader& r) { r.Next(); }},
      {"length 0xFFFFFFF0", {0xF0, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}, [](ItemReader& r) { r.Next(); }},
      {"half a count", {4, 0}, [](ItemReader& r) { r.Next(); }},
      {"nothing left", {}, [](ItemReader& r) { r.Next(); }},
      {"a 2-byte int32", {2, 0, 0, 0, 1, 2}, [](ItemReader& r) { r.ReadNumber<int32_t>(); }},
      {"a list of a million texts", {4, 0, 0, 0, 0x40, 0x42, 0x0F, 0}, [](ItemReader& r) { r.ReadTexts(); }},
  };
  for (const Case& c : cases) {
    ItemReader reader(c.payload);
    EXPECT_EQ(CodeOf([&] { c.read(reader); }), CAIRN_UNCOMPRESS) << c.what;
  }
  Bytes long_text;
  ItemWriter(long_text).Write(Bytes(256, 'a'));
  ItemReader long_reader(long_text);
  EXPECT_EQ(CodeOf([&] { long_reader.ReadText(); }), CAIRN_UNCOMPRESS);
}

}  // namespace
}  // namespace cairn

// The configuration file's bytes: the body pinned byte for byte, every older layout read, the
// scrambled files before 4.00, and damaged files refused with a reason instead of half read.
#include "engine/server/configuration/configuration_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "engine/core/engine/data_engine.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/md5.h"
#include "testing/hex_text.h"

namespace cairn {
namespace {

using Bytes = std::vector<uint8_t>;

using ::testing_support::Hex;

// A little-endian byte builder for hand-made bodies of older versions.
class Body {
 public:
  Body& Byte(uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  Body& U16(uint16_t value) { return Byte(value & 0xFF).Byte(value >> 8); }
  Body& I32(int32_t value) {
    // The shift runs on the unsigned value and emits the low byte first: 1000 becomes E8 03 00 00.
    for (int i = 0; i < 4; ++i) Byte(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
    return *this;
  }
  Body& Double(double value) {
    Bytes eight(8);
    bytes::PutDouble(eight, 0, value);
    bytes_.insert(bytes_.end(), eight.begin(), eight.end());
    return *this;
  }
  // The text is taken by value because scrambling changes it in place. The length before it stays
  // plain, as BodyReader expects, and nothing caps it here, so a test can build a text that is too
  // long.
  Body& Text(std::string text, bool scrambled = false) {
    I32(static_cast<int32_t>(text.size()));
    if (scrambled) ScrambleBuffer({reinterpret_cast<uint8_t*>(text.data()), text.size()}, kOldConfigurationKey);
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  // Items 1 to 9.
  Body& Settings(bool scrambled = false) {
    I32(1).Text("*", scrambled).I32(1).Text("10.*", scrambled);
    // In order: deny_logins, max_connections 7, connection_timeout 120, dead_session_interval 0,
    // dead_session_expires 5, max_dead_sessions 3. All differ from the struct defaults, so a
    // matching value must have come from the body.
    Byte(1).U16(7).U16(120).U16(0).U16(5).U16(3);
    return Text("/srv/tmp", scrambled);
  }
  Bytes Take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

class ConfigurationFileTest : public ::testing::Test {
 protected:
  ConfigurationFileTest() {
    // The 16 digest bytes are the cipher's key. The tests encode and decode with this one cipher,
    // except where a damage case builds another.
    const MD5Digest key = MD5DigestOfString("mornquistel");
    cipher = engine.Services().CryptoInit(key.data(), 16);
  }
  // Leaves the other server settings at their struct defaults, so the pinned bytes fix those as
  // well. The first two weekdays differ, which lets their repeat in the event's slot show a
  // swapped pair.
  static ConfigurationData Sample() {
    ConfigurationData data;
    data.server.allowed_addresses = {"*"};
    data.server.blocked_addresses = {"10.*"};
    data.server.deny_logins = true;
    data.server.temporary_directory = "/srv/tmp";
    ConfigUser admin;
    admin.full_name = "A";
    admin.password = "pw";
    admin.administrator = true;
    admin.max_user_connections = 3;
    data.users.emplace("Admin", admin);
    data.databases.emplace("Company", ConfigDatabase{.description = "D", .directory = "/d", .users = {{"*", 1}}});
    data.procedures.emplace("P", ConfigProcedure{.description = "", .users = {{"bob", 1}}});
    ConfigEvent event;
    event.run_type = 2;
    event.interval = 3;
    event.weekdays = {true, false, true, false, false, false, false};
    event.months[0] = true;
    event.last_run = 45000.5;
    data.events.emplace("E", event);
    return data;
  }

  TDataEngine engine;
  std::vector<uint8_t> cipher;
};

TEST_F(ConfigurationFileTest, TheBodyAndTheFileHeaderAreFixed) {
  const Bytes body = WriteConfigurationBody(Sample());
  // The body is pinned byte for byte, while the packed part of the file is checked by the round
  // trip further down. The 64 zeros are the 32 bytes of the four unset doubles, and 45000.5 ends
  // the body as 0000000010f9e540.
  EXPECT_EQ(Hex(body),
            // allowed, blocked
            "01000000"
            "01000000"
            "2a"
            "01000000"
            "04000000"
            "31302e2a"
            // DenyLogins, MaxConnections 100, ConnectionTimeout 300, interval 30, expires 43200, 64
            "01"
            "6400"
            "2c01"
            "1e00"
            "c0a8"
            "4000"
            // TemporaryDirectory
            "08000000"
            "2f7372762f746d70"
            // one user: name, full name, password, description, administrator, 3 connections
            "01000000"
            "05000000"
            "41646d696e"
            "01000000"
            "41"
            "02000000"
            "7077"
            "00000000"
            "01"
            "0300"
            // one database: name, description, directory, one user "*" with rights 1
            "01000000"
            "07000000"
            "436f6d70616e79"
            "01000000"
            "44"
            "02000000"
            "2f64"
            "01000000"
            "01000000"
            "2a"
            "01000000"
            // one procedure with user "bob"
            "01000000"
            "01000000"
            "50"
            "00000000"
            "01000000"
            "03000000"
            "626f62"
            "01000000"
            // one event: name, description, RunType 2, four dates, interval 3 with the first two
            // weekdays repeated, weekdays, day of month, weekday, months, last run
            "01000000"
            "01000000"
            "45"
            "00000000"
            "02" +
                std::string(64, '0') +
                "0300"
                "0100"
                "01000100000000"
                "00"
                "00"
                "010000000000000000000000"
                "0000000010f9e540");

  const Bytes file = EncodeConfigurationFile(Sample(), engine.Services(), cipher);
  // 42900 is 0xA794, stored low byte first in the 8 plain bytes.
  EXPECT_EQ(Hex(std::span(file).first(8)), "94a7000000000000");
  const ConfigurationData back = DecodeConfigurationFile(file, engine.Services(), cipher);
  // ConfigurationData defines no comparison, so the decoded data is written again and the bytes
  // are compared, which covers the stored fields at once.
  EXPECT_EQ(WriteConfigurationBody(back), body);
  EXPECT_EQ(back.events.at("E").interval, 3);
  EXPECT_EQ(back.users.at("admin").max_user_connections, 3);  // found without regard to case
}

TEST_F(ConfigurationFileTest, EveryOlderLayoutIsRead) {
  struct Case {
    int64_t version;
    bool connections, database_description, procedures, procedure_description;
  } cases[] = {
      {40'000, false, false, false, false}, {40'400, false, false, false, false}, {40'500, false, false, true, false},
      {40'900, true, false, true, false},   {42'200, true, true, true, false},    {42'300, true, true, true, true},
  };
  // Each body is built with just the fields its version has. 40400 and 40500 lie on the two sides
  // of the procedures bound; 40900, 42200 and 42300 sit exactly on the bounds that add a field.
  for (const Case& c : cases) {
    Body body;
    body.Settings();
    body.I32(1).Text("bob").Text("Bob").Text("pw").Text("d").Byte(0);
    if (c.connections) body.U16(9);
    body.I32(1).Text("Company");
    if (c.database_description) body.Text("desc");
    body.Text("/data").I32(1).Text("b*").I32(3);
    if (c.procedures) {
      body.I32(1).Text("Proc");
      if (c.procedure_description) body.Text("p");
      // A missing version check would shift the reading. At 42200, taking this user count for an
      // empty description would make the event count the user count, and the events would then run
      // out of bytes.
      body.I32(0);
    }
    body.I32(0);  // events
    const ConfigurationData data = ReadConfigurationBody(body.Take(), c.version);
    SCOPED_TRACE(c.version);
    EXPECT_EQ(data.server.connection_timeout, 120);
    // The names are looked up in another case than they were written in. A body without the field
    // must leave the default of 100.
    EXPECT_EQ(data.users.at("BOB").max_user_connections, c.connections ? 9 : 100);
    EXPECT_EQ(data.databases.at("company").description, c.database_description ? "desc" : "");
    EXPECT_EQ(data.databases.at("company").users.at("B*"), 3);
    EXPECT_EQ(data.procedures.size(), c.procedures ? 1u : 0u);
  }
}

TEST_F(ConfigurationFileTest, FilesBeforeFourAreUnscrambled) {
  Body body;
  // 0x7530 is 30000, below 40000, so decoding takes the scrambled path and leaves the cipher
  // unused.
  body.Byte(0x30).Byte(0x75).Byte(0).Byte(0).I32(0);  // version 30000 as an int64
  body.Settings(true);
  body.I32(1).Text("bob", true).Text("Bob", true).Text("secret", true).Byte(1);
  // The rights are one byte in this layout, and the body ends here, without counts of procedures
  // or events.
  body.I32(1).Text("Company", true).Text("/data", true).I32(1).Text("*", true).Byte(5);
  const ConfigurationData data = DecodeConfigurationFile(body.Take(), engine.Services(), cipher);
  EXPECT_EQ(data.server.allowed_addresses, std::vector<std::string>{"*"});
  EXPECT_EQ(data.server.temporary_directory, "/srv/tmp");
  EXPECT_EQ(data.users.at("bob").password, "secret");
  EXPECT_TRUE(data.users.at("bob").administrator);
  EXPECT_EQ(data.databases.at("Company").directory, "/data");
  EXPECT_EQ(data.databases.at("Company").users.at("*"), 5);
}

TEST_F(ConfigurationFileTest, DamageIsRefusedWithAReason) {
  const Bytes good = EncodeConfigurationFile(Sample(), engine.Services(), cipher);
  const Bytes body = WriteConfigurationBody(Sample());
  struct Case {
    const char* what;
    std::function<Bytes()> file;
  } cases[] = {
      {"empty", [] { return Bytes{}; }},
      {"the version alone cut short",
       [] {
         return Bytes{0x94, 0xa7, 0, 0};
       }},
      {"cut in the middle",
       [&] { return Bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(good.size() / 2)); }},
      {"one byte changed",
       [&] {
         Bytes changed = good;
         changed[good.size() / 2] ^= 0x5A;
         return changed;
       }},
      {"another password",
       [&] {
         const MD5Digest other = MD5DigestOfString("another");
         std::vector<uint8_t> other_cipher = engine.Services().CryptoInit(other.data(), 16);
         // The file is sound in itself but is decoded with the fixture's cipher, so the error must
         // come from deciphered noise.
         return EncodeConfigurationFile(Sample(), engine.Services(), other_cipher);
       }},
      {"an old file whose text runs past the end",
       [] {
         Body old;
         // The two low bytes, the four zeros of I32 and two more zeros make up the 8-byte version
         // 30000; the items follow at once.
         old.Byte(0x30).Byte(0x75).I32(0).Byte(0).Byte(0).I32(1).I32(1000).Byte('x');
         return old.Take();
       }},
      {"an old file with a text of 300 characters",
       [] {
         Body old;
         // All 300 characters are present, so it is the limit of 255 that refuses the text, before
         // any unscrambling.
         old.Byte(0x30).Byte(0x75).I32(0).Byte(0).Byte(0).I32(1).Text(std::string(300, 'x'));
         return old.Take();
       }},
      {"a count of two billion",
       [] {
         Body old;
         // No bytes are left behind the count, so Count(4) allows 0 entries and throws before a
         // vector of that size is allocated.
         old.Byte(0x30).Byte(0x75).I32(0).Byte(0).Byte(0).I32(2'000'000'000);
         return old.Take();
       }},
  };
  for (const Case& c : cases) {
    const Bytes file = c.file();
    // The type matters: an engine error from decompression that was not translated would fail the
    // test.
    EXPECT_THROW(DecodeConfigurationFile(file, engine.Services(), cipher), ConfigurationFileError) << c.what;
  }
  // A body cut anywhere is refused, never half read.
  for (size_t cut = 0; cut < body.size(); cut += 7) {
    // Reads the body directly, since a cut packed file would already fail in decompression. Each
    // cut is shorter than the body, so at the latest the last event's final double runs out of
    // bytes.
    EXPECT_THROW(ReadConfigurationBody(std::span(body).first(cut), kConfigurationVersion), ConfigurationFileError)
        << cut;
  }
}

}  // namespace
}  // namespace cairn

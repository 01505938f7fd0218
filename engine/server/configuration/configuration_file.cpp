/*
 * Turns a ConfigurationData into file bytes and back. Encoding goes from the data to a plain body,
 * then through compression and encryption, with the version put in front unenciphered. Decoding
 * reads that version first and uses it to choose between the scrambled old layout and the
 * enciphered one. Both ways end in ReadBody, which walks the body strictly in order through one
 * BodyReader that holds the position. Writer and reader must therefore name the same fields in the
 * same order.
 */
#include "engine/server/configuration/configuration_file.h"

#include <algorithm>
#include <string>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error.h"

namespace cairn {
namespace {

constexpr int64_t kFirstCompressedVersion = 40'000;
// ReadBody tests this bound with >, unlike the inclusive bounds below: a 40400 file has no
// procedures list, a 40500 file has one.
constexpr int64_t kProceduresAfterVersion = 40'400;
constexpr int64_t kUserConnectionsVersion = 40'900;
constexpr int64_t kDatabaseDescriptionVersion = 42'200;
constexpr int64_t kProcedureDescriptionVersion = 42'300;
constexpr size_t kVersionSize = 8;
constexpr size_t kMaxFileText = 255;
// A body inflates to at most this much: far above any real configuration, far below harm.
constexpr size_t kMaxBody = 64u << 20;

class BodyWriter {
 public:
  void Byte(uint8_t value) { bytes_.push_back(value); }
  void Bool(bool value) { Byte(value ? 1 : 0); }
  void U16(uint16_t value) {
    Put(2, [&](size_t at) { bytes::PutU16(bytes_, at, value); });
  }
  void I32(int32_t value) {
    Put(4, [&](size_t at) { bytes::PutI32(bytes_, at, value); });
  }
  void Double(double value) {
    Put(8, [&](size_t at) { bytes::PutDouble(bytes_, at, value); });
  }
  void Count(size_t count) { I32(static_cast<int32_t>(count)); }
  void Text(std::string_view text) {
    // BodyReader refuses a text over 255 bytes, so a longer one is cut here to keep the file
    // readable: 300 characters are stored as length 255 and the first 255.
    text = text.substr(0, kMaxFileText);
    Count(text.size());
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }
  void Texts(const std::vector<std::string>& texts) {
    Count(texts.size());
    for (const std::string& text : texts) Text(text);
  }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  template <typename F>
  void Put(size_t width, F put) {
    // The room is made first because the setters write at an offset into existing storage; the
    // field starts at the new size minus its width.
    bytes_.resize(bytes_.size() + width);
    put(bytes_.size() - width);
  }
  std::vector<uint8_t> bytes_;
};

class BodyReader {
 public:
  BodyReader(std::span<const uint8_t> body, bool scrambled) : body_(body), scrambled_(scrambled) {}

  uint8_t Byte() { return bytes::GetU8(body_, Take(1)); }
  bool Bool() { return Byte() != 0; }
  uint16_t U16() { return bytes::GetU16(body_, Take(2)); }
  int32_t I32() { return bytes::GetI32(body_, Take(4)); }
  double Double() { return bytes::GetDouble(body_, Take(8)); }
  // A count of entries that each take at least `entrySize` bytes.
  size_t Count(size_t entrySize) {
    const int32_t count = I32();
    // Dividing what is left avoids an overflowing product and bounds later allocations. With 10
    // bytes left and entries of 4, a count of 2 passes and 3 fails. The entry size must be the
    // smallest possible, with all texts empty, or valid files would be refused.
    if (count < 0 || static_cast<size_t>(count) > Left() / entrySize) Fail("a count runs past the end");
    return static_cast<size_t>(count);
  }
  std::string Text() {
    const int32_t length = I32();
    if (length < 0 || length > static_cast<int32_t>(kMaxFileText)) Fail("a text is longer than 255 characters");
    const size_t at = Take(static_cast<size_t>(length));
    std::string text(body_.begin() + static_cast<ptrdiff_t>(at), body_.begin() + static_cast<ptrdiff_t>(at) + length);
    // Only the characters are scrambled, not the length, and the key starts afresh for each text.
    if (scrambled_) ScrambleBuffer({reinterpret_cast<uint8_t*>(text.data()), text.size()}, kOldConfigurationKey);
    return text;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts(Count(4));
    for (std::string& text : texts) text = Text();
    return texts;
  }
  size_t Left() const { return body_.size() - position_; }
  [[noreturn]] static void Fail(const std::string& why) { throw ConfigurationFileError("the file is damaged: " + why); }

 private:
  size_t Take(size_t width) {
    // Checking before moving keeps position_ within the body, so Left() cannot wrap below zero and
    // the returned offset has width readable bytes behind it.
    if (width > Left()) Fail("it ends too soon");
    position_ += width;
    return position_ - width;
  }
  std::span<const uint8_t> body_;
  bool scrambled_;
  size_t position_ = 0;
};

void WriteEvent(BodyWriter& out, const std::string& name, const ConfigEvent& event) {
  out.Text(name);
  out.Text(event.description);
  out.Byte(event.run_type);
  out.Double(event.start_date);
  out.Double(event.end_date);
  out.Double(event.start_time);
  out.Double(event.end_time);
  out.U16(event.interval);
  // These two flags fill the second half of the 4-byte slot begun by the interval; the full seven
  // follow, and ReadEvent skips this pair.
  out.Bool(event.weekdays[0]);
  out.Bool(event.weekdays[1]);
  for (bool day : event.weekdays) out.Bool(day);
  out.Byte(event.day_of_month);
  out.Byte(event.weekday);
  for (bool month : event.months) out.Bool(month);
  out.Double(event.last_run);
}

void ReadEvent(BodyReader& in, ConfigurationData& data) {
  const std::string name = in.Text();
  ConfigEvent event;
  event.description = in.Text();
  event.run_type = in.Byte();
  event.start_date = in.Double();
  event.end_date = in.Double();
  event.start_time = in.Double();
  event.end_time = in.Double();
  event.interval = in.U16();
  in.U16();  // the repeat of the first two weekday flags
  for (bool& day : event.weekdays) day = in.Bool();
  event.day_of_month = in.Byte();
  event.weekday = in.Byte();
  for (bool& month : event.months) month = in.Bool();
  event.last_run = in.Double();
  // If a name occurs twice, even in another case, emplace keeps the first event and drops the
  // later one.
  data.events.emplace(name, std::move(event));
}

NameMap<int32_t> ReadUserRights(BodyReader& in, bool oneByte) {
  NameMap<int32_t> users;
  const size_t count = in.Count(oneByte ? 5 : 8);
  for (size_t i = 0; i < count; ++i) {
    std::string pattern = in.Text();
    const int32_t rights = oneByte ? in.Byte() : in.I32();
    users.emplace(std::move(pattern), rights);
  }
  return users;
}

// Items 1 to 9, the same in every version.
void ReadServerSettings(BodyReader& in, ServerConfig& server) {
  server.allowed_addresses = in.Texts();
  server.blocked_addresses = in.Texts();
  server.deny_logins = in.Bool();
  server.max_connections = in.U16();
  server.connection_timeout = in.U16();
  server.dead_session_interval = in.U16();
  server.dead_session_expires = in.U16();
  server.max_dead_sessions = in.U16();
  server.temporary_directory = in.Text();
}

// Reads values one statement at a time, since each read moves the position. A field that the
// version lacks is not read and keeps its struct default, for example max_user_connections 100
// before 40900.
ConfigurationData ReadBody(BodyReader& in, int64_t version) {
  const bool old = version < kFirstCompressedVersion;
  ConfigurationData data;
  ReadServerSettings(in, data.server);

  // Three empty texts and a flag make 13 bytes, a fourth text makes 17. The 2 bytes of
  // max_user_connections are not counted, because versions from 40000 up to 40900 lack them.
  const size_t users = in.Count(old ? 13 : 17);
  for (size_t i = 0; i < users; ++i) {
    std::string name = in.Text();
    ConfigUser user;
    user.full_name = in.Text();
    user.password = in.Text();
    if (!old) user.description = in.Text();
    user.administrator = in.Bool();
    if (version >= kUserConnectionsVersion) user.max_user_connections = in.U16();
    data.users.emplace(std::move(name), std::move(user));
  }

  const size_t databases = in.Count(12);
  for (size_t i = 0; i < databases; ++i) {
    std::string name = in.Text();
    ConfigDatabase database;
    if (version >= kDatabaseDescriptionVersion) database.description = in.Text();
    database.directory = in.Text();
    database.users = ReadUserRights(in, old);
    data.databases.emplace(std::move(name), std::move(database));
  }
  // An old body ends with the databases, so reading another count here would fail.
  if (old) return data;

  if (version > kProceduresAfterVersion) {
    const size_t procedures = in.Count(8);
    for (size_t i = 0; i < procedures; ++i) {
      std::string name = in.Text();
      ConfigProcedure procedure;
      if (version >= kProcedureDescriptionVersion) procedure.description = in.Text();
      procedure.users = ReadUserRights(in, false);
      data.procedures.emplace(std::move(name), std::move(procedure));
    }
  }

  // 74 is 8 for two empty texts, 1 for the run type, 32 for four doubles, 4 for the interval slot,
  // 7 weekdays, 2 day bytes, 12 months and 8 for the last run.
  const size_t events = in.Count(74);
  for (size_t i = 0; i < events; ++i) ReadEvent(in, data);
  return data;
}

}  // namespace

// XORs each byte with the high byte of a 16-bit running state. The state depends on the key and
// the position but not on the data, so a second pass with the same key restores the bytes. From
// 0x5A17 the first state is 0xEDBC, so "*" (0x2A) becomes 0xC7.
void ScrambleBuffer(std::span<uint8_t> buffer, uint16_t key) {
  uint32_t state = key;
  for (uint8_t& byte : buffer) {
    state = (state * 0x6255u + 0x3619u) & 0xFFFFu;
    byte = static_cast<uint8_t>(byte ^ (state >> 8));
  }
}

std::vector<uint8_t> WriteConfigurationBody(const ConfigurationData& data) {
  BodyWriter out;
  const ServerConfig& server = data.server;
  out.Texts(server.allowed_addresses);
  out.Texts(server.blocked_addresses);
  out.Bool(server.deny_logins);
  out.U16(server.max_connections);
  out.U16(server.connection_timeout);
  out.U16(server.dead_session_interval);
  out.U16(server.dead_session_expires);
  out.U16(server.max_dead_sessions);
  out.Text(server.temporary_directory);

  out.Count(data.users.size());
  for (const auto& [name, user] : data.users) {
    out.Text(name);
    out.Text(user.full_name);
    out.Text(user.password);
    out.Text(user.description);
    out.Bool(user.administrator);
    out.U16(user.max_user_connections);
  }
  out.Count(data.databases.size());
  for (const auto& [name, database] : data.databases) {
    out.Text(name);
    out.Text(database.description);
    out.Text(database.directory);
    out.Count(database.users.size());
    for (const auto& [pattern, rights] : database.users) {
      out.Text(pattern);
      out.I32(rights);
    }
  }
  out.Count(data.procedures.size());
  for (const auto& [name, procedure] : data.procedures) {
    out.Text(name);
    out.Text(procedure.description);
    out.Count(procedure.users.size());
    for (const auto& [pattern, rights] : procedure.users) {
      out.Text(pattern);
      out.I32(rights);
    }
  }
  out.Count(data.events.size());
  for (const auto& [name, event] : data.events) WriteEvent(out, name, event);
  // Bytes() returns a reference to the member, so without the move the whole body would be copied.
  return std::move(out.Bytes());
}

ConfigurationData ReadConfigurationBody(std::span<const uint8_t> body, int64_t version) {
  BodyReader in(body, false);
  return ReadBody(in, version);
}

std::vector<uint8_t> EncodeConfigurationFile(const ConfigurationData& data, EngineServices& services,
                                             std::vector<uint8_t>& cipher) {
  const std::vector<uint8_t> body = WriteConfigurationBody(data);
  std::vector<uint8_t> packed = services.CompressBuffer(body, 9);
  // Compression must come before encryption, since enciphered bytes hardly compress. The packed
  // bytes are enciphered in place, and the plain version is put in front afterwards.
  services.EncryptBuffer(cipher, packed.data(), packed.size());
  std::vector<uint8_t> file(kVersionSize + packed.size());
  bytes::PutU64(file, 0, static_cast<uint64_t>(kConfigurationVersion));
  std::copy(packed.begin(), packed.end(), file.begin() + kVersionSize);
  return file;
}

ConfigurationData DecodeConfigurationFile(std::span<const uint8_t> file, EngineServices& services,
                                          std::vector<uint8_t>& cipher) {
  if (file.size() < kVersionSize) throw ConfigurationFileError("the file is shorter than its version");
  const int64_t version = static_cast<int64_t>(bytes::GetU64(file, 0));
  const std::span<const uint8_t> rest = file.subspan(kVersionSize);
  // Old files do not need the cipher: the bytes behind the version are the body itself, with
  // scrambled texts.
  if (version < kFirstCompressedVersion) {
    BodyReader in(rest, true);
    return ReadBody(in, version);
  }
  std::vector<uint8_t> packed(rest.begin(), rest.end());
  services.DecryptBuffer(cipher, packed.data(), packed.size());
  std::vector<uint8_t> body;
  try {
    // A wrong password deciphers to noise, which normally shows up here as a decompression error;
    // it is turned into the exception type that damaged files raise elsewhere.
    body = services.DecompressBuffer(packed, kMaxBody);
  } catch (const ECairnEngineError&) {
    throw ConfigurationFileError("the file does not decipher and uncompress (a wrong configuration password?)");
  }
  return ReadConfigurationBody(body, version);
}

}  // namespace cairn

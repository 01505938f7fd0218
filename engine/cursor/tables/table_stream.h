// Table streams: a table's records with a description of their fields in one memory buffer, as
// SaveToStream writes it and LoadFromStream reads it. Integers are little-endian.
//
//   signature       16  MD5 digest of the engine signature (configured or built-in on reading)
//   version          8  int64, written as kStreamVersion
//   field count n    2  uint16, at most kMaxStreamFields
//   n definitions       type (1), size (2; 1 below version 40200), physical decimals (1), name
//                       (a length byte, at most 60, then that many characters)
//   records             until the end of the stream
//
// A record: in modes 1 and 2 a header first, link (int32), RecordID (int32), RecordHash (16;
// only from version 41800) and status (1); then per field, in definition order, a flag byte and
// a value. Flag 1: a BLOB as an int32 length L and L bytes, any other field as exactly its
// stream size in its record form. Any other flag: NULL, followed by the field's stream size in
// zero bytes, for BLOB fields too, so that every record of a stream without BLOB values has
// one length and a reader never has to guess what follows a NULL.
//
// The mode is not stored; a stream loads in the mode it was saved in:
//   0  records only, in the cursor's current order;
//   1  records with link (the physical record number), RecordID and hash: an exact copy;
//   2  the data file's slots whose status is not 0, in physical order, with the link they hold:
//      changes to apply to another copy of the table (link 0: insert; status 1: delete).
//
// Reading checks every length against what remains before it is used (StreamReader): a cut or
// damaged stream raises the load error with its message and never reads past the end.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/interface/cursor_transfer.h"

namespace cairn {

constexpr int64_t kStreamVersion = 42900;
// Below this version a field size is one byte.
constexpr int64_t kStreamWideSizeVersion = 40200;
// From this version records of modes 1 and 2 carry their hash.
constexpr int64_t kStreamHashVersion = 41800;
constexpr uint16_t kMaxStreamFields = 1024;
constexpr size_t kStreamNameLength = 60;
// The staging buffer of saving.
constexpr size_t kStreamStageSize = 65'536;

namespace stream_record {
constexpr size_t kLink = 0;
constexpr size_t kRecordID = 4;
constexpr size_t kHash = 8;
constexpr size_t kHashSize = 16;
}  // namespace stream_record

// One field definition of a stream.
struct StreamField {
  uint8_t type = 0;
  uint16_t size = 0;
  uint8_t decimals = 0;
  std::string name;
};

// Appends items to an output through a staging buffer of kStreamStageSize bytes: the output
// grows only when the buffer is flushed, and large values go straight into the grown output.
class StreamWriter {
 public:
  explicit StreamWriter(std::vector<uint8_t>& output);
  void Bytes(std::span<const uint8_t> data);
  void Zeros(size_t count);
  void U8(uint8_t value) { Bytes({&value, 1}); }
  void U16(uint16_t value);
  void I32(int32_t value);
  void I64(int64_t value);
  // Flushes the stage and grows the output by count bytes; returns them to be filled.
  std::span<uint8_t> Reserve(size_t count);
  void Flush();

 private:
  std::vector<uint8_t>& output_;
  std::vector<uint8_t> stage_;
};

// Reads items from a stream; every read first checks that its bytes remain and calls fail with
// the message it was given otherwise (fail must not return).
class StreamReader {
 public:
  using FailHandler = std::function<void(std::string_view message)>;
  StreamReader(std::span<const uint8_t> data, FailHandler fail) : data_(data), fail_(std::move(fail)) {}

  // Calls fail; a fail that returns is a programming error.
  [[noreturn]] void Fail(std::string_view message) const {
    fail_(message);
    std::abort();
  }
  size_t Position() const { return position_; }
  size_t Remaining() const { return data_.size() - position_; }
  bool AtEnd() const { return position_ >= data_.size(); }
  // The next count bytes, or fail(message).
  std::span<const uint8_t> Take(size_t count, std::string_view message);
  uint8_t U8(std::string_view message) { return Take(1, message)[0]; }
  uint16_t U16(std::string_view message);
  int32_t I32(std::string_view message);
  int64_t I64(std::string_view message);

 private:
  std::span<const uint8_t> data_;
  FailHandler fail_;
  size_t position_ = 0;
};

// The header of a stream: signature, version and field definitions. The signature must be one
// of the two digests accepted.
struct StreamHeader {
  int64_t version = kStreamVersion;
  std::vector<StreamField> fields;
};
void WriteStreamHeader(StreamWriter& out, std::span<const uint8_t> signature, const StreamHeader& header);
StreamHeader ReadStreamHeader(StreamReader& in, const std::function<bool(std::span<const uint8_t>)>& signature_ok);

// The messages of the load error.
namespace stream_message {
constexpr std::string_view kSignature = "Invalid signature in stream data";
constexpr std::string_view kVersion = "Invalid engine version number in stream data";
constexpr std::string_view kFieldCount = "Invalid field count in stream data";
constexpr std::string_view kFieldDefinitions = "Invalid field definitions in stream data";
constexpr std::string_view kNullByte = "Invalid NULL byte in stream data";
constexpr std::string_view kDataValue = "Invalid data value in stream data";
constexpr std::string_view kBlobSize = "Invalid BLOB field size in stream data";
constexpr std::string_view kBlobValue = "Invalid BLOB data value in stream data";
}  // namespace stream_message

}  // namespace cairn

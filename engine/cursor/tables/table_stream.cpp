// Items of table streams: the staging writer, the bounds-checked reader and the header.
#include "engine/cursor/tables/table_stream.h"

#include <algorithm>
#include <cstring>

namespace cairn {

StreamWriter::StreamWriter(std::vector<uint8_t>& output) : output_(output) { stage_.reserve(kStreamStageSize); }

void StreamWriter::Bytes(std::span<const uint8_t> data) {
  // Staged bytes go out before a value that does not fit beside them, which keeps the items in
  // order and the stage within its reserved capacity. With 65,530 bytes staged, a 10-byte value
  // flushes them and then stands alone in the stage.
  if (stage_.size() + data.size() > kStreamStageSize) Flush();
  if (data.size() > kStreamStageSize) {
    output_.insert(output_.end(), data.begin(), data.end());
    return;
  }
  stage_.insert(stage_.end(), data.begin(), data.end());
}

void StreamWriter::Zeros(size_t count) {
  if (stage_.size() + count > kStreamStageSize) Flush();
  if (count > kStreamStageSize) {
    output_.resize(output_.size() + count, 0);
    return;
  }
  stage_.resize(stage_.size() + count, 0);
}

void StreamWriter::U16(uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  Bytes(bytes);
}

void StreamWriter::I32(int32_t value) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  Bytes(bytes);
}

void StreamWriter::I64(int64_t value) {
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
  Bytes(bytes);
}

std::span<uint8_t> StreamWriter::Reserve(size_t count) {
  // The staged bytes were written earlier, so they must precede the reserved range. The span
  // points into the output's own storage and must be filled before anything makes the output grow
  // again.
  Flush();
  const size_t at = output_.size();
  output_.resize(at + count, 0);
  return std::span<uint8_t>(output_).subspan(at, count);
}

// No destructor does this, so the caller must flush after the last item, or the staged bytes never
// reach the output.
void StreamWriter::Flush() {
  output_.insert(output_.end(), stage_.begin(), stage_.end());
  stage_.clear();
}

std::span<const uint8_t> StreamReader::Take(size_t count, std::string_view message) {
  // Comparing with what remains, instead of adding count to the position, cannot overflow. The
  // position never passes the end, so Remaining does not wrap either.
  if (count > Remaining()) Fail(message);
  const std::span<const uint8_t> taken = data_.subspan(position_, count);
  position_ += count;
  return taken;
}

uint16_t StreamReader::U16(std::string_view message) {
  const std::span<const uint8_t> b = Take(2, message);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

int32_t StreamReader::I32(std::string_view message) {
  const std::span<const uint8_t> b = Take(4, message);
  uint32_t value = 0;
  // Goes from the highest byte down: 2C 01 00 00 gives 0, 0, 1 and then 256 + 44 = 300.
  for (int i = 3; i >= 0; --i) value = (value << 8) | b[static_cast<size_t>(i)];
  return static_cast<int32_t>(value);
}

int64_t StreamReader::I64(std::string_view message) {
  const std::span<const uint8_t> b = Take(8, message);
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | b[static_cast<size_t>(i)];
  return static_cast<int64_t>(value);
}

void WriteStreamHeader(StreamWriter& out, std::span<const uint8_t> signature, const StreamHeader& header) {
  out.Bytes(signature);
  out.I64(header.version);
  out.U16(static_cast<uint16_t>(header.fields.size()));
  for (const StreamField& field : header.fields) {
    out.U8(field.type);
    // ReadStreamHeader makes the same version test. If the two differed, every byte after the
    // first size would be read one place off.
    if (header.version < kStreamWideSizeVersion) {
      out.U8(static_cast<uint8_t>(field.size));
    } else {
      out.U16(field.size);
    }
    out.U8(field.decimals);
    // The reader refuses a name length above 60, so the cut keeps the header loadable. The length
    // byte and the characters must both use the cut length.
    const size_t length = std::min(field.name.size(), kStreamNameLength);
    out.U8(static_cast<uint8_t>(length));
    out.Bytes({reinterpret_cast<const uint8_t*>(field.name.data()), length});
  }
}

StreamHeader ReadStreamHeader(StreamReader& in, const std::function<bool(std::span<const uint8_t>)>& signature_ok) {
  using namespace stream_message;
  StreamHeader header;
  if (!signature_ok(in.Take(16, kSignature))) in.Fail(kSignature);
  header.version = in.I64(kVersion);
  const uint16_t count = in.U16(kFieldCount);
  // Checked before the resize, so a damaged count cannot allocate more than 1024 definitions. A
  // count of 0 passes and leaves the list empty.
  if (count > kMaxStreamFields) in.Fail(kFieldCount);
  header.fields.resize(count);
  for (StreamField& field : header.fields) {
    field.type = in.U8(kFieldDefinitions);
    field.size = header.version < kStreamWideSizeVersion ? in.U8(kFieldDefinitions) : in.U16(kFieldDefinitions);
    field.decimals = in.U8(kFieldDefinitions);
    const uint8_t length = in.U8(kFieldDefinitions);
    if (length > kStreamNameLength) in.Fail(kFieldDefinitions);
    const std::span<const uint8_t> name = in.Take(length, kFieldDefinitions);
    field.name.assign(name.begin(), name.end());
  }
  return header;
}

}  // namespace cairn

// Building and reading journal images (layout in journal_format.h).
#include "engine/core/journal/journal_format.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/core/values/buffer_bytes.h"

namespace cairn {

namespace layout = journal_layout;

namespace {

uint32_t Crc(uint32_t seed, std::span<const uint8_t> bytes) {
  uLong crc = seed;
  // zlib takes lengths in uInt: feed long spans in pieces.
  while (!bytes.empty()) {
    const size_t piece = std::min<size_t>(bytes.size(), 1u << 30);
    crc = crc32(crc, bytes.data(), static_cast<uInt>(piece));
    bytes = bytes.subspan(piece);
  }
  return static_cast<uint32_t>(crc);
}

bool KnownKind(uint8_t kind) { return kind >= 1 && kind <= 3; }

bool KnownType(uint8_t type) {
  return (type >= static_cast<uint8_t>(JournalEntryType::kImage) &&
          type <= static_cast<uint8_t>(JournalEntryType::kChild)) ||
         type == static_cast<uint8_t>(JournalEntryType::kClose);
}

// Reads a short text at offset of payload; false when it runs past the end or is not a bare name.
bool ReadName(std::span<const uint8_t> payload, size_t& offset, std::string& name) {
  if (offset >= payload.size()) return false;
  const size_t length = payload[offset];
  if (length > payload.size() - offset - 1) return false;
  name.assign(reinterpret_cast<const char*>(payload.data() + offset + 1), length);
  offset += 1 + length;
  return IsBareFileName(name);
}

}  // namespace

bool IsBareFileName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// ---------------------------------------------------------------------------------------------
// JournalBuilder

JournalBuilder::JournalBuilder(JournalKind kind, uint64_t salt, std::string_view master) {
  if (!master.empty() && !IsBareFileName(master)) throw std::invalid_argument("journal master is not a bare name");
  const size_t header_length = layout::kFixedHeaderSize + 1 + master.size();
  bytes_.assign(header_length, 0);
  std::memcpy(bytes_.data() + layout::kMagic, layout::kMagicText, sizeof layout::kMagicText);
  bytes::PutU16(bytes_, layout::kVersion, layout::kFormatVersion);
  bytes_[layout::kKind] = static_cast<uint8_t>(kind);
  bytes::PutU32(bytes_, layout::kHeaderLength, static_cast<uint32_t>(header_length));
  bytes::PutU64(bytes_, layout::kSalt, salt);
  bytes_[layout::kMaster] = static_cast<uint8_t>(master.size());
  if (!master.empty()) std::memcpy(bytes_.data() + layout::kMaster + 1, master.data(), master.size());
  crc_ = Crc(0, bytes_);
  bytes::PutU32(bytes_, layout::kHeaderCrc, crc_);
}

void JournalBuilder::Add(JournalEntryType type, FileKind file, int64_t value, std::span<const uint8_t> payload) {
  if (closed_) throw std::logic_error("journal already closed");
  const size_t start = bytes_.size();
  bytes_.resize(start + layout::kEntryHeaderSize + payload.size(), 0);
  std::span<uint8_t> entry(bytes_.data() + start, layout::kEntryHeaderSize + payload.size());
  entry[layout::kEntryType] = static_cast<uint8_t>(type);
  entry[layout::kEntryFile] = static_cast<uint8_t>(file);
  bytes::PutU32(entry, layout::kEntryPayloadLength, static_cast<uint32_t>(payload.size()));
  bytes::PutU64(entry, layout::kEntryValue, static_cast<uint64_t>(value));
  if (!payload.empty()) std::memcpy(entry.data() + layout::kEntryHeaderSize, payload.data(), payload.size());
  crc_ = Crc(Crc(crc_, entry.first(layout::kEntryCrc)), entry.subspan(layout::kEntryHeaderSize));
  bytes::PutU32(entry, layout::kEntryCrc, crc_);
  if (type != JournalEntryType::kClose) ++entries_;
}

void JournalBuilder::AppendName(std::vector<uint8_t>& payload, std::string_view name) {
  if (!IsBareFileName(name)) throw std::invalid_argument("journal entry name is not a bare name");
  payload.push_back(static_cast<uint8_t>(name.size()));
  payload.insert(payload.end(), name.begin(), name.end());
}

void JournalBuilder::AddImage(FileKind file, int64_t offset, std::span<const uint8_t> bytes) {
  do {
    const size_t piece = std::min(bytes.size(), layout::kMaxImageEntry);
    Add(JournalEntryType::kImage, file, offset, bytes.first(piece));
    offset += static_cast<int64_t>(piece);
    bytes = bytes.subspan(piece);
  } while (!bytes.empty());
}

void JournalBuilder::AddLength(FileKind file, int64_t length) { Add(JournalEntryType::kLength, file, length, {}); }

void JournalBuilder::AddChangeCount(uint32_t count) { Add(JournalEntryType::kChangeCount, FileKind::kData, count, {}); }

void JournalBuilder::AddRename(std::string_view from, std::string_view to) {
  std::vector<uint8_t> payload;
  AppendName(payload, from);
  AppendName(payload, to);
  Add(JournalEntryType::kRename, FileKind::kData, 0, payload);
}

void JournalBuilder::AddDelete(std::string_view name) {
  std::vector<uint8_t> payload;
  AppendName(payload, name);
  Add(JournalEntryType::kDelete, FileKind::kData, 0, payload);
}

void JournalBuilder::AddCopy(FileKind file, std::string_view from, std::string_view to) {
  std::vector<uint8_t> payload;
  AppendName(payload, from);
  AppendName(payload, to);
  Add(JournalEntryType::kCopy, file, 0, payload);
}

void JournalBuilder::AddChild(std::string_view name) {
  std::vector<uint8_t> payload;
  AppendName(payload, name);
  Add(JournalEntryType::kChild, FileKind::kData, 0, payload);
}

void JournalBuilder::Close() {
  Add(JournalEntryType::kClose, FileKind::kData, static_cast<int64_t>(entries_), {});
  closed_ = true;
}

// ---------------------------------------------------------------------------------------------
// Reading

ParsedJournal ParseJournal(std::span<const uint8_t> bytes) {
  ParsedJournal journal;
  if (bytes.size() < layout::kFixedHeaderSize + 1 ||
      std::memcmp(bytes.data() + layout::kMagic, layout::kMagicText, sizeof layout::kMagicText) != 0 ||
      bytes::GetU16(bytes, layout::kVersion) != layout::kFormatVersion || !KnownKind(bytes[layout::kKind])) {
    return journal;
  }
  const size_t header_length = bytes::GetU32(bytes, layout::kHeaderLength);
  const size_t master_length = bytes[layout::kMaster];
  if (header_length != layout::kFixedHeaderSize + 1 + master_length || header_length > bytes.size()) return journal;
  std::vector<uint8_t> header(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(header_length));
  const uint32_t stored_crc = bytes::GetU32(header, layout::kHeaderCrc);
  bytes::PutU32(header, layout::kHeaderCrc, 0);
  if (Crc(0, header) != stored_crc) return journal;
  journal.master.assign(reinterpret_cast<const char*>(bytes.data() + layout::kMaster + 1), master_length);
  if (!journal.master.empty() && !IsBareFileName(journal.master)) return journal;
  journal.valid_header = true;
  journal.kind = static_cast<JournalKind>(bytes[layout::kKind]);
  journal.salt = bytes::GetU64(bytes, layout::kSalt);

  uint32_t crc = stored_crc;
  size_t offset = header_length;
  while (bytes.size() - offset >= layout::kEntryHeaderSize) {
    std::span<const uint8_t> head = bytes.subspan(offset, layout::kEntryHeaderSize);
    const size_t payload_length = bytes::GetU32(head, layout::kEntryPayloadLength);
    if (payload_length > bytes.size() - offset - layout::kEntryHeaderSize) break;
    std::span<const uint8_t> payload = bytes.subspan(offset + layout::kEntryHeaderSize, payload_length);
    const uint32_t next = Crc(Crc(crc, head.first(layout::kEntryCrc)), payload);
    if (next != bytes::GetU32(head, layout::kEntryCrc) || !KnownType(head[layout::kEntryType]) ||
        head[layout::kEntryFile] > static_cast<uint8_t>(FileKind::kBlob)) {
      break;
    }
    crc = next;
    offset += layout::kEntryHeaderSize + payload_length;

    JournalEntry entry;
    entry.type = static_cast<JournalEntryType>(head[layout::kEntryType]);
    entry.file = static_cast<FileKind>(head[layout::kEntryFile]);
    entry.value = static_cast<int64_t>(bytes::GetU64(head, layout::kEntryValue));
    if (entry.type == JournalEntryType::kClose) {
      journal.complete = entry.value == static_cast<int64_t>(journal.entries.size()) && offset == bytes.size();
      break;
    }
    size_t at = 0;
    bool whole = true;
    switch (entry.type) {
      case JournalEntryType::kImage:
        whole = entry.value >= 0;
        entry.bytes.assign(payload.begin(), payload.end());
        break;
      case JournalEntryType::kLength:
        whole = entry.value >= 0;
        break;
      case JournalEntryType::kRename:
      case JournalEntryType::kCopy:
        whole = ReadName(payload, at, entry.name) && ReadName(payload, at, entry.target) && at == payload.size();
        break;
      case JournalEntryType::kDelete:
      case JournalEntryType::kChild:
        whole = ReadName(payload, at, entry.name) && at == payload.size();
        break;
      default:
        break;
    }
    if (!whole) break;
    journal.entries.push_back(std::move(entry));
  }
  if (!journal.complete) journal.entries.clear();
  return journal;
}

}  // namespace cairn

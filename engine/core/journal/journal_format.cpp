// Building and reading journal images (layout in journal_format.h).
#include "engine/core/journal/journal_format.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/core/values/buffer_bytes.h"

namespace cairn {

namespace layout = journal_layout;

namespace {

// The seed is the CRC of the bytes before these. Crc32c inverts the register on entry and on exit,
// and the two inversions cancel between calls, so Crc(Crc(s, A), B) equals Crc(s, A followed by
// B). The entry chain in Add, FlushImages and ParseJournal rests on this.
uint32_t Crc(uint32_t seed, std::span<const uint8_t> bytes) { return Crc32c(seed, bytes); }

bool KnownKind(uint8_t kind) { return kind >= 1 && kind <= 3; }

// kImage to kChild is taken as one unbroken range with kClose apart from it, so a new type outside
// that range has to be named here or ParseJournal stops at its first entry.
bool KnownType(uint8_t type) {
  return (type >= static_cast<uint8_t>(JournalEntryType::kImage) &&
          type <= static_cast<uint8_t>(JournalEntryType::kChild)) ||
         type == static_cast<uint8_t>(JournalEntryType::kClose);
}

// Reads a short text at offset of payload; false when it runs past the end or is not a bare name.
bool ReadName(std::span<const uint8_t> payload, size_t& offset, std::string& name) {
  // The limits are written as subtractions so that a large length cannot wrap. For the payload 3
  // 'a' 'b' 'c' at offset 0, the length 3 is compared with 4 - 0 - 1 = 3 and fits; offset then
  // becomes 4, where a second name would start.
  if (offset >= payload.size()) return false;
  const size_t length = payload[offset];
  if (length > payload.size() - offset - 1) return false;
  name.assign(reinterpret_cast<const char*>(payload.data() + offset + 1), length);
  offset += 1 + length;
  return IsBareFileName(name);
}

// CRC-32C, one byte at a time from a table (reflected polynomial 0x82F63B78).
constexpr uint32_t kCrc32cPolynomial = 0x82F63B78u;

// Entry i is the register after the byte i has been shifted out through eight single-bit steps, so
// the byte loop does one lookup in place of eight steps.
struct Crc32cTable {
  uint32_t entries[256];
  constexpr Crc32cTable() : entries() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? (c >> 1) ^ kCrc32cPolynomial : c >> 1;
      entries[i] = c;
    }
  }
};
constexpr Crc32cTable kCrc32cTable;

// Works on the bare register: the inversions before and after belong to the callers, as with
// Crc32cHardware, so the two can stand in for each other.
uint32_t Crc32cBytes(uint32_t c, const uint8_t* p, size_t n) {
  while (n-- > 0) c = kCrc32cTable.entries[(c ^ *p++) & 0xFF] ^ (c >> 8);
  return c;
}

#if defined(__x86_64__)
// The CRC register is a polynomial (bit 31 the coefficient of x^0) and running it over bytes is
// linear: over A then B from register r it ends at r x^(8|B|) + crc(B from 0), all modulo the
// polynomial. So three stretches can run side by side, each from 0 but the first, and be joined
// after: the instruction takes three cycles but starts one every cycle, and one stream would wait.

// a times b modulo the polynomial.
constexpr uint32_t MultiplyModP(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  // Walks the coefficients of a from x^0 (bit 31) upward while b is multiplied by x each round. In
  // this bit order that is a shift right, and a bit falling out at the low end is x^32, which is
  // brought back by the polynomial.
  for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
    if ((a & m) != 0) product ^= b;
    b = (b & 1) != 0 ? (b >> 1) ^ kCrc32cPolynomial : b >> 1;
  }
  return product;
}

// x^n modulo the polynomial.
constexpr uint32_t XPowerModP(uint64_t n) {
  uint32_t result = 1u << 31;  // x^0
  uint32_t square = 1u << 30;  // x^1
  // Square and multiply: in round k, square holds x^(2^k). For n = 8192 = 2^13 the first thirteen
  // rounds only square, and the fourteenth multiplies the result once.
  for (; n != 0; n >>= 1) {
    if ((n & 1) != 0) result = MultiplyModP(square, result);
    square = MultiplyModP(square, square);
  }
  return result;
}

// Bytes per stream in one step of the three.
constexpr size_t kStreamBytes = 1'024;

// The product with a fixed factor, by the bytes of the other.
struct MultiplyTable {
  // Multiplication is linear over XOR, so the product with a 32-bit value is the XOR of the
  // products with its four bytes, each looked up at its own position.
  uint32_t entries[4][256];
  constexpr explicit MultiplyTable(uint32_t factor) : entries() {
    for (uint32_t byte = 0; byte < 4; ++byte) {
      for (uint32_t v = 0; v < 256; ++v) entries[byte][v] = MultiplyModP(factor, v << (8 * byte));
    }
  }
  uint32_t Times(uint32_t r) const {
    return entries[0][r & 0xFF] ^ entries[1][(r >> 8) & 0xFF] ^ entries[2][(r >> 16) & 0xFF] ^ entries[3][r >> 24];
  }
};
// Running a register over n further zero bytes multiplies it by x^(8n): this table carries it past
// one stream, 1,024 bytes, and the next one past two.
constexpr MultiplyTable kShiftOne(XPowerModP(8 * kStreamBytes));
constexpr MultiplyTable kShiftTwo(XPowerModP(16 * kStreamBytes));

// The processor's CRC-32C instruction, eight bytes a step, three streams at a time where the
// bytes are many.
__attribute__((target("sse4.2"))) uint32_t Crc32cHardware(uint32_t c, const uint8_t* p, size_t n) {
  uint64_t wide = c;
  // Whole steps of 3,072 bytes only. Of 7,003 bytes, two steps take 6,144; the remaining 859 go as
  // 107 words of eight and then 3 single bytes.
  for (; n >= 3 * kStreamBytes; p += 3 * kStreamBytes, n -= 3 * kStreamBytes) {
    uint64_t second = 0;
    uint64_t third = 0;
    for (size_t at = 0; at < kStreamBytes; at += 8) {
      uint64_t words[3];
      // Copied instead of read through a cast pointer, because p may have any alignment.
      std::memcpy(&words[0], p + at, 8);
      std::memcpy(&words[1], p + kStreamBytes + at, 8);
      std::memcpy(&words[2], p + 2 * kStreamBytes + at, 8);
      wide = __builtin_ia32_crc32di(wide, words[0]);
      second = __builtin_ia32_crc32di(second, words[1]);
      third = __builtin_ia32_crc32di(third, words[2]);
    }
    // Two streams of bytes follow the first stretch, one follows the second and none the third,
    // hence the two shifts and the plain third value. The joined register carries on into the next
    // step as if one stream had read all 3,072 bytes.
    wide = kShiftTwo.Times(static_cast<uint32_t>(wide)) ^ kShiftOne.Times(static_cast<uint32_t>(second)) ^
           static_cast<uint32_t>(third);
  }
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    wide = __builtin_ia32_crc32di(wide, word);
  }
  c = static_cast<uint32_t>(wide);
  for (; n > 0; --n) c = __builtin_ia32_crc32qi(c, *p++);
  return c;
}
#endif

}  // namespace

uint32_t Crc32c(uint32_t crc, std::span<const uint8_t> bytes) {
  const uint32_t c = ~crc;
#if defined(__x86_64__)
  // Asked once per process. The hardware function is compiled for SSE4.2 and must not run on a
  // processor without it; both paths give the same CRC, so a journal written by one is read by the
  // other.
  static const bool hardware = __builtin_cpu_supports("sse4.2");
  if (hardware) return ~Crc32cHardware(c, bytes.data(), bytes.size());
#endif
  return ~Crc32cBytes(c, bytes.data(), bytes.size());
}

// The table path whatever the processor offers; its result must equal that of Crc32c for the same
// input.
uint32_t Crc32cPortable(uint32_t crc, std::span<const uint8_t> bytes) {
  return ~Crc32cBytes(~crc, bytes.data(), bytes.size());
}

bool IsBareFileName(std::string_view name) {
  // 255 is the most that the single length byte in front of a stored name can say.
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  // The explicit length 3 keeps the NUL in the set; without it the literal would end before the
  // NUL.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// ---------------------------------------------------------------------------------------------
// JournalBuilder

JournalBuilder::JournalBuilder(JournalKind kind, uint64_t salt, std::string_view master) {
  if (!master.empty() && !IsBareFileName(master)) throw std::invalid_argument("journal master is not a bare name");
  // The extra byte is the master's length, present even when there is no master, so the shortest
  // header is kFixedHeaderSize + 1 bytes.
  const size_t header_length = layout::kFixedHeaderSize + 1 + master.size();
  bytes_.assign(header_length, 0);
  std::memcpy(bytes_.data() + layout::kMagic, layout::kMagicText, sizeof layout::kMagicText);
  bytes::PutU16(bytes_, layout::kVersion, layout::kFormatVersion);
  bytes_[layout::kKind] = static_cast<uint8_t>(kind);
  bytes::PutU32(bytes_, layout::kHeaderLength, static_cast<uint32_t>(header_length));
  bytes::PutU64(bytes_, layout::kSalt, salt);
  bytes_[layout::kMaster] = static_cast<uint8_t>(master.size());
  if (!master.empty()) std::memcpy(bytes_.data() + layout::kMaster + 1, master.data(), master.size());
  // Taken while the CRC field is still zero; ParseJournal zeroes the field in a copy to get the
  // same value. It is also the seed of the entry chain, which ties each entry to this header and
  // its salt.
  crc_ = Crc(0, bytes_);
  bytes::PutU32(bytes_, layout::kHeaderCrc, crc_);
}

void JournalBuilder::Add(JournalEntryType type, FileKind file, int64_t value, std::span<const uint8_t> payload) {
  if (closed_) throw std::logic_error("journal already closed");
  // An open image entry has to be finished first: its CRC comes earlier in the chain, and its span
  // in FlushImages runs to the end of bytes_, so nothing else may be appended behind it.
  if (type != JournalEntryType::kImage) FlushImages();
  const size_t start = bytes_.size();
  bytes_.resize(start + layout::kEntryHeaderSize + payload.size(), 0);
  // Taken after the resize, which may move the buffer.
  std::span<uint8_t> entry(bytes_.data() + start, layout::kEntryHeaderSize + payload.size());
  entry[layout::kEntryType] = static_cast<uint8_t>(type);
  entry[layout::kEntryFile] = static_cast<uint8_t>(file);
  bytes::PutU32(entry, layout::kEntryPayloadLength, static_cast<uint32_t>(payload.size()));
  bytes::PutU64(entry, layout::kEntryValue, static_cast<uint64_t>(value));
  if (!payload.empty()) std::memcpy(entry.data() + layout::kEntryHeaderSize, payload.data(), payload.size());
  // Covers the header up to the CRC field and then the payload, continuing from the entry before.
  // The field itself is left out because it receives the result.
  crc_ = Crc(Crc(crc_, entry.first(layout::kEntryCrc)), entry.subspan(layout::kEntryHeaderSize));
  bytes::PutU32(entry, layout::kEntryCrc, crc_);
  // The closing entry carries the number of entries before it, so it does not count itself.
  if (type != JournalEntryType::kClose) ++entries_;
}

void JournalBuilder::FlushImages() {
  if (image_count_ == 0) return;
  // The open entry's images are in place already: its header gets their count and length, and
  // the chain its CRC, over its own bytes and the images it refers to, in their order.
  std::span<uint8_t> entry(bytes_.data() + images_entry_, bytes_.size() - images_entry_);
  // This length includes the referred images, which are not in bytes_, so it can exceed what the
  // entry occupies in the buffer.
  bytes::PutU32(entry, layout::kEntryPayloadLength, static_cast<uint32_t>(images_payload_));
  bytes::PutU64(entry, layout::kEntryValue, static_cast<uint64_t>(image_count_));
  uint32_t crc = Crc(crc_, entry.first(layout::kEntryCrc));
  size_t own = images_entry_ + layout::kEntryHeaderSize;
  // Each reference marks the place in bytes_ where its image belongs. The CRC takes the builder's
  // own bytes up to that place, then the image, and goes on from there, which is the order Pieces
  // hands out for writing.
  for (size_t r = images_first_referred_; r < referred_.size(); ++r) {
    crc = Crc(crc, std::span<const uint8_t>(bytes_.data() + own, referred_[r].at - own));
    crc = Crc(crc, referred_[r].bytes);
    own = referred_[r].at;
  }
  crc_ = Crc(crc, std::span<const uint8_t>(bytes_.data() + own, bytes_.size() - own));
  bytes::PutU32(entry, layout::kEntryCrc, crc_);
  ++entries_;
  // A count of zero is what marks that no entry is open.
  image_count_ = 0;
  images_payload_ = 0;
}

void JournalBuilder::AppendName(std::vector<uint8_t>& payload, std::string_view name) {
  if (!IsBareFileName(name)) throw std::invalid_argument("journal entry name is not a bare name");
  payload.push_back(static_cast<uint8_t>(name.size()));
  payload.insert(payload.end(), name.begin(), name.end());
}

// Writes the head of one image. The caller must put exactly length bytes behind it at once, copied
// or referred to, or the payload length and the CRC will not match.
void JournalBuilder::AddImageHead(FileKind file, int64_t offset, size_t length) {
  // An entry holds images of one file only. The size is looked at before the image is added, so an
  // entry may pass kMaxImageEntry by up to one piece and its head.
  if (image_count_ > 0 && (file != images_file_ || images_payload_ >= layout::kMaxImageEntry)) FlushImages();
  if (image_count_ == 0) {
    // Open an entry; its header is finished by FlushImages.
    images_entry_ = bytes_.size();
    images_file_ = file;
    images_first_referred_ = referred_.size();
    bytes_.resize(images_entry_ + layout::kEntryHeaderSize, 0);
    bytes_[images_entry_ + layout::kEntryType] = static_cast<uint8_t>(JournalEntryType::kImage);
    bytes_[images_entry_ + layout::kEntryFile] = static_cast<uint8_t>(file);
  }
  const size_t at = bytes_.size();
  bytes_.resize(at + layout::kImageHeaderSize);
  bytes::PutU64(bytes_, at, static_cast<uint64_t>(offset));
  bytes::PutU32(bytes_, at + 8, static_cast<uint32_t>(length));
  images_payload_ += layout::kImageHeaderSize + length;
  ++image_count_;
}

size_t JournalBuilder::AddImage(FileKind file, int64_t offset, std::span<const uint8_t> bytes) {
  if (closed_) throw std::logic_error("journal already closed");
  size_t first = 0;
  // The body runs at least once, so an empty image still leaves a head of length 0. With M =
  // kMaxImageEntry, an image of 2M + 5 bytes becomes pieces of M, M and 5, each with its own file
  // offset.
  do {
    const size_t piece = std::min(bytes.size(), layout::kMaxImageEntry);
    AddImageHead(file, offset, piece);
    const size_t at = bytes_.size();
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(piece));
    // Zero can mean "not set yet" because the journal header always lies before any image. The
    // result is an index, as later additions may move the buffer, and from it the image is
    // contiguous only up to kMaxImageEntry bytes.
    if (first == 0) first = at;
    offset += static_cast<int64_t>(piece);
    bytes = bytes.subspan(piece);
  } while (!bytes.empty());
  return first;
}

void JournalBuilder::AddImageRef(FileKind file, int64_t offset, std::span<const uint8_t> bytes) {
  if (closed_) throw std::logic_error("journal already closed");
  do {
    const size_t piece = std::min(bytes.size(), layout::kMaxImageEntry);
    AddImageHead(file, offset, piece);
    // Only a view is kept: the caller's memory must stay in place and unchanged until the pieces
    // are written, since the CRC is taken over it later. The position is read after the head was
    // added, so the image follows its head.
    referred_.push_back({bytes_.size(), bytes.first(piece)});
    referred_bytes_ += piece;
    offset += static_cast<int64_t>(piece);
    bytes = bytes.subspan(piece);
  } while (!bytes.empty());
}

// Call it after Close, when the entry headers are filled in; a later addition may move bytes_ and
// leave these spans dangling. With 300 own bytes and references at 120 and 200 the result is own
// 0-120, first image, own 120-200, second image, own 200-300: five pieces, the 2 * 2 + 1 reserved.
std::vector<std::span<const uint8_t>> JournalBuilder::Pieces() const {
  std::vector<std::span<const uint8_t>> pieces;
  pieces.reserve(2 * referred_.size() + 1);
  size_t own = 0;
  for (const Referred& referred : referred_) {
    if (referred.at > own) pieces.emplace_back(bytes_.data() + own, referred.at - own);
    pieces.push_back(referred.bytes);
    own = referred.at;
  }
  if (bytes_.size() > own) pieces.emplace_back(bytes_.data() + own, bytes_.size() - own);
  return pieces;
}

void JournalBuilder::AddLength(FileKind file, int64_t length) { Add(JournalEntryType::kLength, file, length, {}); }

// The count travels in the value field. The file means nothing here, but ParseJournal refuses an
// entry whose file is out of range.
void JournalBuilder::AddChangeCount(uint32_t count) { Add(JournalEntryType::kChangeCount, FileKind::kData, count, {}); }

void JournalBuilder::AddRename(std::string_view from, std::string_view to) {
  // Built apart from the journal, so a name that AppendName refuses leaves no half entry behind.
  // The order from, then to is the one ParseJournal reads back into name and target.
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
  FlushImages();  // counted before the closing record names the count
  // The count is passed as an argument, before Add could flush anything itself. Three images in
  // one entry and one rename give 2, not 4.
  Add(JournalEntryType::kClose, FileKind::kData, static_cast<int64_t>(entries_), {});
  closed_ = true;
}

// ---------------------------------------------------------------------------------------------
// Reading

ParsedJournal ParseJournal(std::span<const uint8_t> bytes) {
  ParsedJournal journal;
  // The size comes first, as the reads after it rely on the fixed header and the master's length
  // byte being there.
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
  // Set only once the CRC and the master name have passed; an early return above leaves it unset
  // by this function.
  journal.valid_header = true;
  journal.kind = static_cast<JournalKind>(bytes[layout::kKind]);
  journal.salt = bytes::GetU64(bytes, layout::kSalt);

  uint32_t crc = stored_crc;
  int64_t entry_count = 0;  // as written: an entry of images counts once
  std::vector<JournalEntry> images;
  size_t offset = header_length;
  // offset never exceeds the size, as each payload is checked before it is stepped over, so the
  // subtraction cannot wrap.
  while (bytes.size() - offset >= layout::kEntryHeaderSize) {
    std::span<const uint8_t> head = bytes.subspan(offset, layout::kEntryHeaderSize);
    const size_t payload_length = bytes::GetU32(head, layout::kEntryPayloadLength);
    if (payload_length > bytes.size() - offset - layout::kEntryHeaderSize) break;
    std::span<const uint8_t> payload = bytes.subspan(offset + layout::kEntryHeaderSize, payload_length);
    // The same chain as in Add and FlushImages. An entry that was cut, moved or left over from a
    // journal with another salt does not continue it and, but for a chance match, ends the
    // reading.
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
      // Bytes behind the closing entry are not looked at: a kept file may be longer than the
      // journal last written into it.
      journal.complete = entry.value == entry_count;
      break;
    }
    size_t at = 0;
    bool whole = true;
    switch (entry.type) {
      case JournalEntryType::kImage: {
        // One entry per image, value its offset.
        for (int64_t n = 0; n < entry.value && whole; ++n) {
          whole = payload.size() - at >= layout::kImageHeaderSize;
          if (!whole) break;
          const auto image_offset = static_cast<int64_t>(bytes::GetU64(payload, at));
          const size_t length = bytes::GetU32(payload, at + 8);
          at += layout::kImageHeaderSize;
          whole = image_offset >= 0 && length <= payload.size() - at;
          if (!whole) break;
          JournalEntry image;
          image.type = JournalEntryType::kImage;
          image.file = entry.file;
          image.value = image_offset;
          image.bytes.assign(payload.begin() + static_cast<std::ptrdiff_t>(at),
                             payload.begin() + static_cast<std::ptrdiff_t>(at + length));
          at += length;
          images.push_back(std::move(image));
        }
        // The images must use up the payload exactly. Until then they wait in a list of their own,
        // so a bad entry adds none of them.
        whole = whole && entry.value >= 0 && at == payload.size();
        if (!whole) break;
        for (JournalEntry& image : images) journal.entries.push_back(std::move(image));
        images.clear();
        ++entry_count;
        // Goes to the next entry in the file, past the common code below, which would add the
        // container entry itself and count it again.
        continue;
      }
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
    // Leaves the loop without a closing entry having been seen, so complete stays unset.
    if (!whole) break;
    journal.entries.push_back(std::move(entry));
    ++entry_count;
  }
  // All or nothing: the caller gets no entries from a cut journal, while the header's kind, salt
  // and master remain available.
  if (!journal.complete) journal.entries.clear();
  return journal;
}

}  // namespace cairn

// The journal: what makes a change of several pages, files or tables all-or-nothing when the
// process is killed or the machine loses power in the middle of it. Its own small format, kept
// apart from the table formats, which do not change.
//
// Three kinds of journal file, each in the database folder:
//   undo    the previous images of every range a flush is about to overwrite in one table's files,
//           and each file's previous length. Written whole before the first table page is
//           overwritten; played back, it puts the table exactly as it was before the flush.
//   redo    what a multi-file change of one table (empty, create, rename, delete, restore) is about
//           to do: new header images and lengths, renames of prepared files, deletes, copies.
//           Written whole before anything of the table changes; played back, it finishes the
//           change. Every step is one that may run twice.
//   master  the names of the undo or redo journals ("children") of one change that spans several
//           tables. For undo children, a valid master means the change is still in flight; for
//           redo children, it means the change is decided. Invalidating the master is the one step
//           that commits (undo) or ends (redo) the change for all tables at once.
//
// Layout (all integers little-endian):
//   header, H bytes
//     0   8  magic "CAIRNJNL"
//     8   2  format version (1)
//     10  1  kind: 1 undo, 2 redo, 3 master
//     11  1  reserved, 0
//     12  4  header length H = 32 + 1 + m
//     16  8  salt: a random number of this journal
//     24  4  reserved, 0
//     28  4  CRC-32C of the H header bytes, taken with these four bytes zero
//     32  1+m master: length byte and bare file name of the master journal; m = 0 without one
//   entries, one after another from H; each is 20 bytes and a payload of P bytes:
//     0   1  type (JournalEntryType)
//     1   1  file of the table: 0 data, 1 index, 2 BLOB (0 where the entry names no file)
//     2   2  reserved, 0
//     4   4  payload length P
//     8   8  value: a count of images, a length, a change count, an entry count
//     16  4  CRC-32C of bytes 0..15 and the payload, seeded with the CRC of the entry before it
//            (the first entry with the header's CRC)
//     20  P  payload: images, each an offset (int64), a length L (uint32) and L bytes; or names,
//            each a length byte and up to 255 characters
//   closing record: an entry of type 0xFF without payload whose value is the number of entries
//   before it. Bytes after it are not the journal's: a table's journal file is kept and written
//   again from offset 0, so a shorter journal leaves the tail of a longer one behind it.
//
// The first eight bytes say what the file holds now:
//   the magic        a journal, live while it is whole (a torn one never guarded a change);
//   zeros            an ended journal: the file is kept for the next one and means nothing.
//                    Ending zeroes the whole fixed header (salt and checksum with it), so no
//                    torn write of the next journal can make the old entries pass again;
//   "CAIRNRMV"       a file whose name went (or was going): whoever still reads it through a
//                    descriptor kept from before looks the name up again.
//
// Why a cut or stale journal is never taken for a whole one: each CRC chains over everything
// before it and, through the header, over the salt, so the closing record is valid only when every
// byte from the header on is the one its writer wrote. A journal without a valid closing record is
// torn: its writer died before finishing it, and by the write order of every user of the journal
// nothing it covers had been changed yet. Bytes of an earlier journal of the same name carry
// another salt and so never pass.
//
// Names in entries are bare file names (no folder part, never "..", no "/"): the reader refuses any
// other as damage, so a journal cannot direct a change outside its own folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/formats/table_file.h"

namespace cairn {

namespace journal_layout {
constexpr size_t kMagic = 0;  // 8 bytes
constexpr size_t kVersion = 8;
constexpr size_t kKind = 10;
constexpr size_t kHeaderLength = 12;
constexpr size_t kSalt = 16;
constexpr size_t kHeaderCrc = 28;
constexpr size_t kMaster = 32;
constexpr size_t kFixedHeaderSize = 32;

constexpr size_t kEntryType = 0;
constexpr size_t kEntryFile = 1;
constexpr size_t kEntryPayloadLength = 4;
constexpr size_t kEntryValue = 8;
constexpr size_t kEntryCrc = 16;
constexpr size_t kEntryHeaderSize = 20;

constexpr char kMagicText[8] = {'C', 'A', 'I', 'R', 'N', 'J', 'N', 'L'};
constexpr char kRemovedText[8] = {'C', 'A', 'I', 'R', 'N', 'R', 'M', 'V'};
constexpr uint16_t kFormatVersion = 1;
// The most image bytes one entry carries: images are packed into entries of about this size (one
// checksum each), and a longer range is split over several.
constexpr size_t kMaxImageEntry = 1 << 20;
constexpr size_t kImageHeaderSize = 12;  // offset (int64), length (uint32)
}  // namespace journal_layout

enum class JournalKind : uint8_t { kUndo = 1, kRedo = 2, kMaster = 3 };

enum class JournalEntryType : uint8_t {
  kImage = 1,        // file, value = number of images, payload = the images (offset, length, bytes);
                     // read back as one entry per image, value = its offset
  kLength = 2,       // file, value = the length to cut (or extend) the file to
  kChangeCount = 3,  // value = the change count to put into the data header (bytes 0..3)
  kRename = 4,       // payload = from, to: rename from over to, when from exists
  kDelete = 5,       // payload = name: delete it, when it exists
  kCopy = 6,         // file, payload = from, to: copy the whole file over the table's file (made as
                     // to when it is missing), cut to it
  kChild = 7,        // payload = name of a child journal (masters only)
  kClose = 0xFF,
};

struct JournalEntry {
  JournalEntryType type = JournalEntryType::kClose;
  FileKind file = FileKind::kData;
  int64_t value = 0;
  std::vector<uint8_t> bytes;  // kImage
  std::string name;            // kRename (from), kDelete, kCopy (from), kChild
  std::string target;          // kRename (to), kCopy (to)
};

// CRC-32C (Castagnoli) of bytes, continuing from crc (0 to start): chaining two calls gives the
// CRC of the joined bytes.
uint32_t Crc32c(uint32_t crc, std::span<const uint8_t> bytes);
// The same from a table, as a processor without the CRC-32C instruction computes it.
uint32_t Crc32cPortable(uint32_t crc, std::span<const uint8_t> bytes);

// True for a name an entry may carry: 1..255 characters, no "/", no "\", no NUL, not "." or "..".
bool IsBareFileName(std::string_view name);

// Builds one journal in memory, entry by entry. Refuses names that are not bare file names
// (std::invalid_argument): the journal only ever names files of its own folder.
class JournalBuilder {
 public:
  JournalBuilder(JournalKind kind, uint64_t salt, std::string_view master = {});

  // Consecutive images of one file share entries. Returns where the image's bytes begin in Bytes();
  // an image of at most kMaxImageEntry bytes lies there whole (a longer one is split, each piece
  // behind its own offset and length).
  size_t AddImage(FileKind file, int64_t offset, std::span<const uint8_t> bytes);
  // The same without a copy: the journal refers to the bytes, which must stay as they are until
  // it is written (Pieces). Such a journal has no Bytes of its own to hand over.
  void AddImageRef(FileKind file, int64_t offset, std::span<const uint8_t> bytes);
  // Room for bytes more of the journal (a caller that knows its size).
  void Reserve(size_t bytes) { bytes_.reserve(bytes_.size() + bytes); }
  void AddLength(FileKind file, int64_t length);
  void AddChangeCount(uint32_t count);
  void AddRename(std::string_view from, std::string_view to);
  void AddDelete(std::string_view name);
  void AddCopy(FileKind file, std::string_view from, std::string_view to);
  void AddChild(std::string_view name);
  // Appends the closing record; nothing may be added afterwards.
  void Close();

  // The journal of a builder without images added by reference.
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  // Hands the journal over without a copy; Bytes() is empty afterwards.
  std::vector<uint8_t> TakeBytes() { return std::move(bytes_); }
  // The journal as the pieces that written one after the other make it: its own bytes between the
  // images it refers to.
  std::vector<std::span<const uint8_t>> Pieces() const;
  // Its length, the referred images included.
  size_t Size() const { return bytes_.size() + referred_bytes_; }
  size_t EntryCount() const { return entries_; }

 private:
  void Add(JournalEntryType type, FileKind file, int64_t value, std::span<const uint8_t> payload);
  // Writes the images gathered so far as one entry.
  void FlushImages();
  // Starts an entry of images of the file unless one is open for it with room for more, and
  // appends the head of one image (offset, length) to it.
  void AddImageHead(FileKind file, int64_t offset, size_t length);
  static void AppendName(std::vector<uint8_t>& payload, std::string_view name);

  std::vector<uint8_t> bytes_;
  uint32_t crc_ = 0;
  size_t entries_ = 0;
  bool closed_ = false;
  // The entry of images still open (its header is finished when it is closed).
  size_t images_entry_ = 0;
  FileKind images_file_ = FileKind::kData;
  int64_t image_count_ = 0;
  size_t images_payload_ = 0;  // bytes of the open entry's payload, referred images included
  // Images added by reference, each placed before the own byte at `at`, in order.
  struct Referred {
    size_t at;
    std::span<const uint8_t> bytes;
  };
  std::vector<Referred> referred_;
  size_t referred_bytes_ = 0;
  size_t images_first_referred_ = 0;  // the open entry's first referred image
};

// A journal read back.
struct ParsedJournal {
  bool valid_header = false;  // magic, version, kind, length and CRC of the header
  JournalKind kind = JournalKind::kUndo;
  std::string master;
  uint64_t salt = 0;
  bool complete = false;              // a valid closing record ends it
  std::vector<JournalEntry> entries;  // every entry of a complete journal; none of a torn one
};

// Reads a journal image. Never raises for damage: what cannot be read ends the entries, and the
// journal is then not complete.
ParsedJournal ParseJournal(std::span<const uint8_t> bytes);

}  // namespace cairn

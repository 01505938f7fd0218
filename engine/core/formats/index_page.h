// Index pages: the 13-byte page header, the unpacked entries kept in memory, and the four ways a
// leaf page stores its entries on disk.
//
// Page on disk (P bytes, enciphered as one buffer with the table):
//   0 type (0 root branch, 1 branch, 2 leaf, 3 root leaf, 4 parameter page)
//   1 uint16 entry count; 3 int32 prior page; 7 int32 next page; 11 uint16 encoded size
//   13 entries packed one after the other (P - 13 bytes at most)
// In memory every entry takes K + 10 bytes: key (K), int32 reference, int32 record count, byte d,
// byte t. d = leading key bytes shared with the previous entry, t = zero bytes dropped at the end
// of the key (before the 4-byte RecordID suffix in a non-unique index). Stored entry forms:
//   branch       key, child, [record count unless NoKeyStatistics]           K + 8 or K + 4
//   leaf, none   key, record number                                          K + 4
//   duplicate    d, key[d..K-1], record number                               K - d + 5
//   trailing     t, key without its t zeros (suffix kept), record number     K - t + 5
//   full         d, t, key between, record number                            K - d - t + 6
// Unpacking checks every count and offset against the page, so a damaged page raises the index
// corruption error instead of reading or writing outside it.
// A free page keeps the type it had in its tree, has no entries and is chained through its next
// link. No page of a tree is ever empty (the last key's removal frees the page), and parameter
// pages are never freed, so a page with entries or of the parameter type is in use.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/cache/buffer.h"
#include "engine/core/formats/index_file_header.h"

namespace cairn {

class TIndexFile;

namespace page_header {
constexpr size_t kSize = 13;
constexpr size_t kType = 0;
constexpr size_t kEntryCount = 1;
constexpr size_t kPriorPage = 3;
constexpr size_t kNextPage = 7;
constexpr size_t kEncodedSize = 11;
}  // namespace page_header

enum PageType : uint8_t {
  kRootBranchPage = 0,
  kBranchPage = 1,
  kLeafPage = 2,
  kRootLeafPage = 3,
  kParameterPage = 4,
};

// The page kind (GetPage, Clear) of a page read for no index: its header alone, no entries.
constexpr uint8_t kNoIndex = 255;

// Whether a page's image (at least its header) is that of a free page: no entries, not a
// parameter page.
bool PageImageIsFree(std::span<const uint8_t> image);

// The items of a page's index that decide its entry format.
struct PageFormat {
  int32_t page_size = 0;    // P
  uint16_t key_length = 0;  // K
  bool unique = false;
  TIndexCompression compression = TIndexCompression::icNone;
  bool no_key_statistics = false;

  int32_t EntrySlot() const { return key_length + 10; }
  int32_t Usable() const { return page_size - static_cast<int32_t>(page_header::kSize); }
};

// Longest shared prefix and dropped zeros are stored in one byte.
constexpr int32_t kMaxCompressionCount = 254;

// Packs entries (in K + 10 slots) into the entry area of a disk page; returns the bytes they
// take. Writes nothing past the area: a result larger than the area is an overfull page, of which
// the area holds only a part. Raises nothing: the caller checks the result.
size_t PackPageEntries(const PageFormat& format, uint8_t type, int32_t count, const uint8_t* slots,
                       std::span<uint8_t> area);
// Unpacks count entries from the entry area into K + 10 slots. False when the image is damaged:
// a count or offset that does not fit the page or the key.
bool UnpackPageEntries(const PageFormat& format, uint8_t type, int32_t count, std::span<const uint8_t> area,
                       uint8_t* slots);
// The fewest bytes one stored entry of this page type can take; a count whose entries cannot fit
// the page is refused before anything is sized for it.
int32_t MinEntryLength(const PageFormat& format, uint8_t type);
// Stored length of a leaf entry with these counts under the compression.
int32_t EncodedEntryLength(const PageFormat& format, uint8_t d, uint8_t t);
// The d and t of a key against its predecessor (nullptr for the first entry).
void ComputeCompressionCounts(const PageFormat& format, const uint8_t* key, const uint8_t* previous, uint8_t& d,
                              uint8_t& t);

class TPage : public TBuffer {
 public:
  explicit TPage(TIndexFile& file);
  // With storage for its entries while they fit there (the cache's slots).
  TPage(TIndexFile& file, std::span<uint8_t> storage);

  // A page takes the other's size, header, entry format and encoded size besides its entries.
  void Assign(const TBuffer& other) override;
  // Clears for index number kind (128 or kNoIndex: no index); the entry format follows the index.
  void Clear(uint8_t kind) override;
  void LoadImage(std::span<uint8_t> disk_image) override;
  void SaveImage(std::span<uint8_t> disk_image) override;

  uint8_t GetPageType() const { return header_[page_header::kType]; }
  void SetPageType(uint8_t type);
  int32_t GetKeyCount() const { return bytes::GetU16(header_, page_header::kEntryCount); }
  void SetKeyCount(int32_t count);
  int32_t GetPriorPage() const { return bytes::GetI32(header_, page_header::kPriorPage); }
  void SetPriorPage(int32_t page);
  int32_t GetNextPage() const { return bytes::GetI32(header_, page_header::kNextPage); }
  void SetNextPage(int32_t page);
  int32_t GetEncodedSize() const { return encoded_size_; }
  // In use by no tree and no parameter chain (PageImageIsFree).
  bool IsFree() const { return PageImageIsFree(header_); }
  // Sizes the data to the whole usable area (parameter pages).
  void SetRawSize();

  // Entry accessors, 1-based. Out-of-range numbers raise the index corruption error.
  const uint8_t* GetEntryKey(int32_t n) const;
  void SetEntryKey(int32_t n, const uint8_t* key);
  int32_t GetEntryRef(int32_t n) const;
  void SetEntryRef(int32_t n, int32_t value);
  int32_t GetEntryRecordCount(int32_t n) const;
  void SetEntryRecordCount(int32_t n, int32_t count);
  void IncEntryRecordCount(int32_t n);
  void DecEntryRecordCount(int32_t n);
  uint8_t GetEntryD(int32_t n) const;
  uint8_t GetEntryT(int32_t n) const;
  int32_t GetRecordCount() const;
  int32_t CountRecordsBefore(int32_t n) const;
  // Inserts key after position (0..count) and returns its number, position + 1.
  int32_t InsertEntry(const uint8_t* key, int32_t position);
  // Makes room for count whole entry slots after entry after (0..count: 0 in front), the entries
  // behind moving up, and returns the first; the caller writes every byte of the room. Raises the
  // index corruption error for a place outside the entries or a count past the 16-bit field.
  uint8_t* OpenSlots(int32_t after, int32_t count);
  // Removes entry n; n is lowered to the new count when it exceeds it.
  void DeleteEntry(int32_t& n);
  void AdjustCompression(int32_t n, bool inserted);
  void CalcEncodedSize();
  int32_t GetMaxKeyCount() const;
  bool IsOverfull() const;

  bool IsLeaf() const { return GetPageType() == kLeafPage || GetPageType() == kRootLeafPage; }
  bool IsBranch() const { return GetPageType() == kRootBranchPage || GetPageType() == kBranchPage; }
  const PageFormat& Format() const { return format_; }

 private:
  // Inline: every entry accessor of a tree walk and a key insertion comes by here.
  uint8_t* Slot(int32_t n) { return Data() + static_cast<size_t>(n - 1) * format_.EntrySlot(); }
  const uint8_t* Slot(int32_t n) const { return Data() + static_cast<size_t>(n - 1) * format_.EntrySlot(); }
  void CheckEntry(int32_t n) const {
    if (n < 1 || n > GetKeyCount() || static_cast<int64_t>(n) * format_.EntrySlot() > Size()) [[unlikely]]
      RaiseEntryDamaged();
  }
  [[noreturn]] void RaiseEntryDamaged() const;
  bool Compressed() const;
  void SetEncodedSize(int32_t size);
  void ComputeEntryCounts(int32_t n);
  int32_t EntryLength(int32_t n) const;

  TIndexFile& file_;
  std::array<uint8_t, page_header::kSize> header_{};
  PageFormat format_;
  // Kept apart from the 16-bit header field so that an overfull page in memory is measured right.
  int32_t encoded_size_ = 0;
};

}  // namespace cairn

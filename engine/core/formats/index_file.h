// The index file of a table: header, the 32 index descriptors and the page cache (TPage).
// The page size, the encrypted flag and the field types come from the table's data file; the
// header bookkeeping is TableFile's.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/cache/buffer.h"
#include "engine/core/formats/index_file_header.h"
#include "engine/core/formats/index_page.h"
#include "engine/core/formats/table_file.h"

namespace cairn {

class TDataFile;

// How soon a page read is likely to be used again (TIndexFile::GetPage).
enum class PageUse : uint8_t { kAgain, kOnce };

class TIndexFile : public TableFile<IndexHeader> {
 public:
  TIndexFile(BufferedTable& table, TDataFile& data_file);
  ~TIndexFile() override;

  // Descriptors zeroed, then the buffered-file close.
  void Close() override;

  // A pinned page read for index number index (its entry format follows that index); an empty
  // guard when the table was changed by another process (nothing was read).
  // kOnce: read for a walk whose pages are seldom used again soon (a deletion's, to a random key):
  // a page read enters the cache's old part (buffer.h) instead of its most recent end.
  [[nodiscard]] Pinned<TPage> GetPage(int32_t number, uint8_t index, PageUse use = PageUse::kAgain) {
    ReadAhead read;
    read.enters_old = use == PageUse::kOnce;
    return PinnedAs<TPage>(GetBuffer(number, read, index));
  }
  // GetPage of a page of index index that, where it is not cached, brings in with it the pages
  // of the same index named in following that the cache lacks, in one batch of reads (a walk's
  // next leaves, named by the branches above them).
  [[nodiscard]] Pinned<TPage> GetPages(int32_t number, uint8_t index, std::span<const int32_t> following) {
    return PinnedAs<TPage>(GetBuffer(number, ReadAhead::Following(following), index));
  }

  std::unique_ptr<TBuffer> NewBuffer() override;
  TBuffer* MakeBufferAt(void* object, std::span<uint8_t> storage) override;
  size_t BufferObjectSize() const override;
  // Pages unpack their entries into more bytes than the page (K + 10 for each entry stored in
  // K + 4 or more): a slot holds twice the page, what a full page takes for keys of two bytes or
  // more, so that a page filled by inserts (each split leaves a full one) needs no heap memory of
  // its own besides. Compressed leaves can unpack into more; their data then grows apart.
  size_t SlotDataSize() const override { return 2 * static_cast<size_t>(GetMemoryBufferSize()); }
  [[noreturn]] void RaiseBuffersCorrupt() const override;
  int32_t GetMaxBufferCount() const override;
  // A batch of named pages (GetPages) is at most a quarter of the pages the cache holds; a page
  // is otherwise read alone.
  int32_t GetReadAheadLimit() const override { return std::max(GetMaxBufferCount() / 4, 1); }
  int32_t GetDiskBufferSize() const override;
  int32_t GetMemoryBufferSize() const override { return std::max(GetDiskBufferSize() - 13, 0); }
  int64_t GetHeaderSize() const override { return kIndexFileHeaderSize; }
  int32_t GetMRUScanDepth() const override { return 2; }
  int32_t GetGrowthStep() const override { return 4; }
  // Resets every root and data root page as well; descriptors stay.
  void ResetToEmpty() override;
  // Free page (a page of the file that is free), secondary count (the last slot holding a
  // descriptor), roots, names, fields and key sizes of every index and the full-text slot; and the
  // file holds no page at or past the next page number (8961).
  void ValidateHeader() override;
  bool VerifyRepairHeader(const HeaderLog& log, bool verify_only) override;

  // --- descriptors ---
  void ReadDescriptors();
  void WriteDescriptors(bool force = false);
  int32_t GetRootPage(int32_t index) const;
  void SetRootPage(int32_t index, int32_t page);
  int32_t GetDataRootPage(int32_t index) const;
  void SetDataRootPage(int32_t index, int32_t page);
  // The first free page when there is one, else the next page number.
  int32_t GetNextFreePage() const { return NextFree(); }
  void SetFreePageHead(int32_t page) { SetFreeHead(page); }
  int32_t GetIndexCount() const { return header_.IndexCount(); }
  // The descriptors past the count are cleared with it.
  void SetIndexCount(int32_t count);
  const IndexDescriptor& GetIndexDescriptor(int32_t index) const;
  bool IsDefaultPrimaryIndex() const;
  void SetIndexDescriptor(int32_t index, const IndexDescriptor& definition);
  void UpdateIndexDescriptor(int32_t index, const IndexDescriptor& source);
  void SetPrimaryIndex(const IndexDescriptor& definition);
  void AddIndexDescriptor(const IndexDescriptor& definition);
  void DeleteIndexDescriptor(int32_t index, bool remove);
  bool IndexExists(std::string_view name) const;

  // --- pages ---
  // A page for the index: the head of the free-page list when there is one (8965, and nothing
  // changed, when that page is not free: it has entries or is a parameter page), else a new page
  // at the end; cleared for the index, pinned and dirty.
  Pinned<TPage> AllocatePage(uint8_t index);
  // Puts the page at the head of the free-page list (no entries, no prior link; a parameter page
  // becomes a leaf page).
  void FreePage(TPage& page);

  // A header and descriptors that did not come from this file's disk (a server sends them with
  // an open reply); the file stays closed. The header's index count is checked (8961).
  void LoadHeader(std::span<const uint8_t> image);
  // Descriptor number 0..30 or the full-text slot 31 (8961 for another number).
  void LoadDescriptor(int32_t number, std::span<const uint8_t> image);

  // Where a page unpacks a disk image before taking it over (TPage::LoadImage), kept between loads
  // so that a load allocates nothing. Its contents mean nothing outside one load.
  std::vector<uint8_t>& UnpackArea() { return unpack_area_; }

 private:
  bool TableEncrypted() const override;
  // Secondary count and page size (8961), then the descriptors. Opened for a repair, a count past
  // the slots follows the descriptors instead (noted for the header check).
  void OpenContents() override;
  // Opened for a repair: the page count and free page (MendFreeListNumbers).
  void MendHeaderBeforeChecks() override;
  // The default primary index in slot 0 and an empty full-text descriptor in slot 31, dirty.
  void StartContents() override;
  ByteRange DescriptorArea() const override {
    return {static_cast<int64_t>(index_header::kSize), static_cast<int64_t>(kIndexDescriptorsSize)};
  }
  void CheckIndexNumber(int32_t index) const;
  // The highest secondary slot whose descriptor is not all zeros; 0 when none is.
  int32_t LastUsedSecondarySlot() const;
  // The sum of the fields' key sizes (+1 each), 0 when a field is unknown.
  int32_t FieldKeySum(const IndexDescriptor& descriptor) const;

  static constexpr const char* kPageCountLine = "Physical index page count not correct";

  TDataFile& data_file_;
  std::array<IndexDescriptor, kIndexSlotCount> descriptors_;
  std::vector<uint8_t> unpack_area_;
};

}  // namespace cairn

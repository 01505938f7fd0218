// The index file of a table: header, the 32 index descriptors and the page cache (TPage).
// The page size, the encrypted flag and the field types come from the table's data file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/cache/buffer.h"
#include "engine/core/cache/buffer_remote_reply.h"
#include "engine/core/formats/index_file_header.h"
#include "engine/core/formats/index_page.h"

namespace cairn {

class TDataFile;

class TIndexFile : public TBufferedFile {
 public:
  TIndexFile(TBufferedTable& table, TDataFile& data_file);
  ~TIndexFile() override;

  // Opens and checks: version (12035 for 0..5, else 12036), signature (12036), page size and
  // secondary count (8961); reads the descriptors.
  void Open(std::unique_ptr<TBlockFile> file) override;
  void Close() override;
  // A fresh header and descriptors: version 6, signature, next page 1, the default primary index
  // in slot 0 and an empty full-text descriptor in slot 31; header and descriptors dirty.
  void CreateFile(std::unique_ptr<TBlockFile> file) override;

  std::unique_ptr<TBuffer> NewBuffer() override;
  [[noreturn]] void RaiseBuffersCorrupt() const override;
  void CheckCanGrow() override;
  void IncBufferCount() override;
  int32_t GetMaxBufferCount() const override;
  int32_t GetReadAheadLimit() const override { return 1; }
  int32_t GetDiskBufferSize() const override;
  int32_t GetMemoryBufferSize() const override { return std::max(GetDiskBufferSize() - 13, 0); }
  int64_t GetHeaderSize() const override { return kIndexFileHeaderSize; }
  int32_t GetBufferCount() const override { return header_.NextPage() - 1; }
  uint32_t GetChangeCount() const override { return header_.ChangeCount(); }
  int32_t GetMRUScanDepth() const override { return 2; }
  int32_t GetGrowthStep() const override { return 4; }
  void ReadHeader() override;
  bool WriteHeader(bool force) override;
  void MarkHeaderDirty() override;
  void EmptyFile() override;
  void ValidateHeader() override;
  bool VerifyRepairHeader(const THeaderLog& log, bool verify_only) override;
  bool HeaderChanged() override;

  // The table cipher when the table is encrypted, else nothing (10498 when its key is unknown).
  const TBufferCipher* TableCipher() const;

  // --- descriptors ---
  void ReadDescriptors();
  void WriteDescriptors(bool force = false);
  bool DescriptorsDirty() const { return descriptors_dirty_; }
  int32_t GetRootPage(int32_t index) const;
  void SetRootPage(int32_t index, int32_t page);
  int32_t GetDataRootPage(int32_t index) const;
  void SetDataRootPage(int32_t index, int32_t page);
  // The first free page when there is one, else the next page number.
  int32_t GetNextFreePage() const;
  void SetFreePageHead(int32_t page);
  int32_t GetIndexCount() const { return header_.IndexCount(); }
  void SetIndexCount(int32_t count);
  const TIndexDescriptor& GetIndexDescriptor(int32_t index) const;
  bool IsDefaultPrimaryIndex() const;
  void SetIndexDescriptor(int32_t index, const TIndexDescriptor& definition);
  void UpdateIndexDescriptor(int32_t index, const TIndexDescriptor& source);
  void SetPrimaryIndex(const TIndexDescriptor& definition);
  void AddIndexDescriptor(const TIndexDescriptor& definition);
  void DeleteIndexDescriptor(int32_t index, bool remove);
  bool IndexExists(std::string_view name) const;

  // --- pages ---
  // A page for the index: the head of the free-page list when there is one, else a new page at
  // the end; cleared for the index, pinned and dirty.
  TPage* AllocatePage(TDataCursor* cursor, uint8_t index);
  // Puts the page at the head of the free-page list (entry count 0).
  void FreePage(TPage& page);

  // Remote session: the 512-byte header, descriptors 0..secondary count and descriptor 31.
  void ReadRemoteHeader(TRemoteReply& reply);

  TIndexHeader::Image HeaderCopy() const { return header_.Bytes(); }
  const TIndexHeader& Header() const { return header_; }

 private:
  void CheckIndexNumber(int32_t index) const;
  // The sum of the fields' key sizes (+1 each), 0 when a field is unknown.
  int32_t FieldKeySum(const TIndexDescriptor& descriptor) const;
  bool ValidPagePointer(int32_t page) const;

  TDataFile& data_file_;
  TIndexHeader header_;
  std::array<TIndexDescriptor, kIndexSlotCount> descriptors_;
  bool descriptors_dirty_ = false;
};

}  // namespace cairn

// The BLOB file of a table: a 512-byte header and blocks of S bytes (S from the data header) that
// hold BLOB contents as chains.
//
// Header (enciphered as one buffer when the table is encrypted; the shared items in
// table_header.h): 0 uint32 change count, 8 version, 9 signature digest, 25 int32 first free
// block, 29 int32 next block number, 33 header-dirty byte. The header bookkeeping is TableFile's.
// Block (enciphered as one buffer): 0 int32 prior block, 4 int32 next block (0 = last), 8 uint16
// bytes used, 10 int32 BLOB id (first block only), 14 int32 total BLOB size (first block only),
// 18 data (S - 18 bytes). Loading checks the links and the used count against the file, so a
// damaged block raises the BLOB corruption error instead of reading outside it.
//
// Free blocks: the header's first free block heads a list linked through the blocks' next links.
// Blocks never go back to it (a BLOB's chain stays with its record field), so only an upgraded
// table brings one along. Every block of a chain has a BLOB id (its first block) or a prior link
// (the others), so a free block has neither: the open refuses a head that has one (8961, which
// the repair mends), and allocation refuses to take such a block (8963), before anything changes.
// A chain's block whose prior link (or first block's BLOB id) was lost looks free by itself, but
// the block its next link names still points back at it, which no free block's successor does:
// allocation refuses that block as well (ChainFollows), for the price of a look at the block the
// list hands out next (in the cache, or else straight from the file).
//
// Every block of a chain also holds bytes: allocation clears a block, and a chain takes a block
// only to write at least one byte into it (a value of no bytes takes none). So a block in the free
// form, no BLOB id, no prior link, no bytes used and no total size, is part of no chain, whoever
// took blocks from the list since and whatever damage made a chain's block lose its id or prior
// link; the upgrade's repair lays the blocks of its list in that form. Allocation takes such a
// block at once. A free block that still holds bytes (a list an earlier upgrade left, or a chain's
// block that lost its id or prior link, a last block among them, which has no successor to point
// back) is taken only when the chains of every record (deleted ones keep theirs for the record
// that reuses the slot), walked then and there, do not hold it (ChainHolds): nothing a walk found
// stays true once the list hands the block out to this process or to another, so no walk is
// remembered. Without a free list (every table but an upgraded one) allocation takes no look and
// no walk.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/cache/buffer.h"
#include "engine/core/engine/engine_hooks.h"
#include "engine/core/formats/table_file.h"
#include "engine/core/values/buffer_bytes.h"

namespace cairn {

class TDataFile;
class TBlobFile;

namespace blob_header {
constexpr size_t kSize = table_header::kSize;
constexpr size_t kFirstFreeBlock = table_header::kFirstFree;  // head of the free-block list
constexpr size_t kNextBlock = table_header::kNextNumber;      // blocks + 1
constexpr size_t kHeaderDirty = 33;
}  // namespace blob_header

// The 512-byte BLOB header image: the shared items only.
class BlobHeader : public TableHeader {
 public:
  BlobHeader() : TableHeader(blob_header::kHeaderDirty) {}
};

namespace block_header {
constexpr size_t kSize = 18;
constexpr size_t kPriorBlock = 0;
constexpr size_t kNextBlock = 4;
constexpr size_t kUsed = 8;
constexpr size_t kBlobID = 10;
constexpr size_t kBlobSize = 14;
}  // namespace block_header

// Whether a block's image (at least its header) is that of a free block: no BLOB id, no prior
// link.
bool BlockImageIsFree(std::span<const uint8_t> image);
// Whether it is in the free form besides: no bytes used, no total size (see the file comment).
bool BlockImageInFreeForm(std::span<const uint8_t> image);

class TBlock : public TBuffer {
 public:
  explicit TBlock(TBlobFile& file, std::span<uint8_t> storage = {});

  void Assign(const TBuffer& other) override;
  void Clear(uint8_t kind) override;
  void LoadImage(std::span<uint8_t> disk_image) override;
  void SaveImage(std::span<uint8_t> disk_image) override;

  int32_t GetDataSize() const { return bytes::GetU16(header_, block_header::kUsed); }
  // Used bytes; raises 10029 beyond the block's data area.
  void SetDataSize(int32_t size);
  int32_t GetBlobSize() const { return bytes::GetI32(header_, block_header::kBlobSize); }
  void SetBlobSize(int32_t size);
  int32_t GetBlobID() const { return bytes::GetI32(header_, block_header::kBlobID); }
  void SetBlobID(int32_t id);
  int32_t GetPriorBlock() const { return bytes::GetI32(header_, block_header::kPriorBlock); }
  void SetPriorBlock(int32_t block);
  int32_t GetNextBlock() const { return bytes::GetI32(header_, block_header::kNextBlock); }
  void SetNextBlock(int32_t block);
  // Part of no chain (BlockImageIsFree).
  bool IsFree() const { return BlockImageIsFree(header_); }
  // Part of no chain, and holds nothing (BlockImageInFreeForm).
  bool InFreeForm() const { return BlockImageInFreeForm(header_); }
  // Puts a free block in the free form: no bytes used, no total size.
  void LayFree();
  // Copies up to count used bytes from offset; returns the bytes copied. 10029 for a count above
  // the data area or an offset outside it.
  int32_t ReadData(int32_t offset, int32_t count, uint8_t* destination) const;
  // Copies count bytes to offset; the used size becomes offset + count. 10029 beyond the area.
  int32_t WriteData(int32_t offset, int32_t count, const uint8_t* source);

 private:
  TBlobFile& file_;
  std::array<uint8_t, block_header::kSize> header_{};
};

class TBlobFile : public TableFile<BlobHeader> {
 public:
  TBlobFile(BufferedTable& table, TDataFile& data_file);
  ~TBlobFile() override;

  // A pinned block; an empty guard when the table was changed by another process (nothing was
  // read).
  [[nodiscard]] Pinned<TBlock> GetBlock(int32_t number) { return PinnedAs<TBlock>(GetBuffer(number)); }

  std::unique_ptr<TBuffer> NewBuffer() override;
  TBuffer* MakeBufferAt(void* object, std::span<uint8_t> storage) override;
  size_t BufferObjectSize() const override;
  [[noreturn]] void RaiseBuffersCorrupt() const override;
  int32_t GetMaxBufferCount() const override;
  int32_t GetReadAheadLimit() const override { return 1; }
  int32_t GetDiskBufferSize() const override;
  int32_t GetMemoryBufferSize() const override { return std::max(GetDiskBufferSize() - 18, 0); }
  int64_t GetHeaderSize() const override { return static_cast<int64_t>(blob_header::kSize); }
  int32_t GetMRUScanDepth() const override { return 4; }
  int32_t GetGrowthStep() const override { return 32; }
  // The free block (a block of the file that is free), and the file holds exactly the blocks
  // before the next block number (8961).
  void ValidateHeader() override;
  bool VerifyRepairHeader(const HeaderLog& log, bool verify_only) override;

  // The first free block when there is one, else the next block number.
  int32_t GetNextFreeBlock() const { return NextFree(); }
  void SetFreeBlockHead(int32_t block) { SetFreeHead(block); }
  // A block from the head of the free-block list, or a new one at the end; cleared, pinned, dirty.
  // A head that is not free, that a chain follows (ChainFollows) or, unless it is in the free form,
  // that a record's chain holds (ChainHolds) raises 8963 and changes nothing.
  Pinned<TBlock> AllocateBlock();
  // Whether the block that `block`'s next link names points back at it as its prior block: then
  // `block` is part of a chain, whatever it looks like. False for a next link of 0 or of no other
  // block of the file. The block looked at is taken from the cache when it is there and else read
  // straight from the file (ImageInFile), so `block` may stay pinned: no read is refused and
  // nothing leaves the cache. Asked by allocation, under the table's write lock, and by the repair
  // of an exclusive table, where the file holds what the cache does not.
  bool ChainFollows(const TBlock& block);
  // Whether block `from`'s next link names block `to`, as ChainFollows looks at a block: the cached
  // block, or else the file's bytes read straight. False for a number of no block of the file.
  bool LinksTo(int32_t from, int32_t to);
  // Whether the chain of some record (live or deleted) holds the block: the chains are walked from
  // the records' BLOB fields through the next links, as this process sees records and blocks
  // (cached, or else the files' bytes read straight: nothing is cached or refused), at each call.
  // Asked by allocation, under the table's write lock.
  bool ChainHolds(int32_t number);
  // How many times ChainHolds has walked the chains (for tests).
  int32_t ChainWalkCount() const { return chain_walks_; }

  // A header that did not come from this file's disk (a server sends it with an open reply); the
  // file stays closed.
  void LoadHeader(std::span<const uint8_t> image) { LoadHeaderImage(image); }

 private:
  bool TableEncrypted() const override;
  // The block size must leave room for the block header (9498).
  void OpenContents() override;
  // Opened for a repair: the block count and free block (MendFreeListNumbers).
  void MendHeaderBeforeChecks() override;
  void StartContents() override {}
  // Every block's next link (index: block number; 0 unused), as ChainHolds sees the blocks.
  std::vector<int32_t> NextLinks();

  TDataFile& data_file_;
  int32_t chain_walks_ = 0;
};

// The in-memory image of one open BLOB (its cursor owns it).
class TBlobBuffer {
 public:
  // Resizes keeping the bytes; modified when the size changes.
  void SetSize(int32_t size);
  int32_t Size() const { return static_cast<int32_t>(data_.size()); }
  uint8_t* Data() { return data_.data(); }
  const uint8_t* Data() const { return data_.data(); }
  void IncOpenCount() { ++open_count_; }
  void DecOpenCount() {
    if (open_count_ > 0) --open_count_;
  }
  uint16_t OpenCount() const { return open_count_; }
  void SaveOriginal() { saved_ = data_; }
  const std::vector<uint8_t>& SavedCopy() const { return saved_; }
  // Replace the data by its compressed (or expanded) form when the field asks for compression
  // (descriptor byte 479 above 0) and there are data. Damaged compressed data raise the engine's
  // decompression error.
  void Compress(const EngineHooks& hooks);
  void Decompress(const EngineHooks& hooks);

  bool modified = false;
  int32_t blob_id = 0;
  int32_t field_number = 0;
  uint8_t compression_level = 0;  // the field's descriptor byte 479
  int32_t first_block = 0;
  int32_t record_number = 0;
  uint8_t open_mode = 0;
  bool free_on_release = false;
  int32_t remote_handle = 0;

 private:
  std::vector<uint8_t> data_;
  std::vector<uint8_t> saved_;
  uint16_t open_count_ = 0;
};

}  // namespace cairn

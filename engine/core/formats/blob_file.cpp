// The BLOB file: header, blocks with checked loading, block allocation and the open-BLOB image.
#include "engine/core/formats/blob_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "engine/core/engine/compression_services.h"
#include "engine/core/formats/data_file.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/field_types.h"

namespace cairn {

namespace {
// The bytes a walk past the cache reads in one go (ChainHolds).
constexpr int32_t kWalkRunBytes = 256 * 1024;
}  // namespace

// An image shorter than the 18-byte block header counts as not free, which also keeps the reads at
// offsets 10 and 0 inside the span.
bool BlockImageIsFree(std::span<const uint8_t> image) {
  return image.size() >= block_header::kSize && bytes::GetI32(image, block_header::kBlobID) == 0 &&
         bytes::GetI32(image, block_header::kPriorBlock) == 0;
}

bool BlockImageInFreeForm(std::span<const uint8_t> image) {
  return BlockImageIsFree(image) && bytes::GetU16(image, block_header::kUsed) == 0 &&
         bytes::GetI32(image, block_header::kBlobSize) == 0;
}

// ---------------------------------------------------------------------------------------------
// TBlock

TBlock::TBlock(TBlobFile& file, std::span<uint8_t> storage) : TBuffer(file, storage), file_(file) {}

// The block header lives in header_, beside the base class's data, so it needs a copy of its own.
// A buffer of another type has no such header, and this block then keeps the one it had.
void TBlock::Assign(const TBuffer& other) {
  TBuffer::Assign(other);
  if (const auto* block = dynamic_cast<const TBlock*>(&other)) header_ = block->header_;
}

void TBlock::Clear(uint8_t kind) {
  SetSize(file_.GetMemoryBufferSize());
  TBuffer::Clear(kind);
  // An all-zero header has no id, no links, no bytes used and no total size, so a cleared block is
  // in the free form until a chain claims it.
  header_.fill(0);
}

// Deciphers in the caller's buffer, which holds plain bytes afterwards. The checks run on a local
// copy of the header, so an image that is refused leaves this block's header and data as they
// were.
void TBlock::LoadImage(std::span<uint8_t> disk_image) {
  const int32_t block_size = file_.GetDiskBufferSize();
  if (block_size <= static_cast<int32_t>(block_header::kSize) || disk_image.size() < static_cast<size_t>(block_size)) {
    file_.RaiseBuffersCorrupt();
  }
  if (const BufferCipher* cipher = file_.TableCipher())
    cipher->Decipher(disk_image.data(), static_cast<size_t>(block_size));
  std::array<uint8_t, block_header::kSize> header;
  std::memcpy(header.data(), disk_image.data(), header.size());
  const int32_t capacity = block_size - static_cast<int32_t>(block_header::kSize);
  const int32_t blocks = file_.GetBufferCount();
  // A link of 0 means none. In a file of 10 blocks 0 to 10 pass, while 11 and -1 are damage.
  auto valid_link = [&](int32_t link) { return link >= 0 && link <= blocks; };
  // The used count is held against the data area, so later reads can rely on it: with blocks of
  // 512 bytes the area is 494, and a used count of 495 is refused.
  if (bytes::GetU16(header, block_header::kUsed) > capacity ||
      !valid_link(bytes::GetI32(header, block_header::kPriorBlock)) ||
      !valid_link(bytes::GetI32(header, block_header::kNextBlock)) ||
      bytes::GetI32(header, block_header::kBlobSize) < 0) {
    file_.RaiseBuffersCorrupt();
  }
  header_ = header;
  SetSize(capacity);
  std::memcpy(Data(), disk_image.data() + block_header::kSize, static_cast<size_t>(capacity));
  SetDirty(false);
}

void TBlock::SaveImage(std::span<uint8_t> disk_image) {
  const int32_t block_size = file_.GetDiskBufferSize();
  if (disk_image.size() < static_cast<size_t>(block_size)) file_.RaiseBuffersCorrupt();
  // Zeroes first, so that bytes the block does not fill go out as zeros and not as what the
  // caller's buffer held before.
  std::fill(disk_image.begin(), disk_image.begin() + block_size, 0);
  std::memcpy(disk_image.data(), header_.data(), header_.size());
  const size_t capacity = static_cast<size_t>(block_size) - block_header::kSize;
  std::memcpy(disk_image.data() + block_header::kSize, Data(), std::min<size_t>(capacity, static_cast<size_t>(Size())));
  // Enciphers the finished image as one buffer, header included, as LoadImage expects it. The
  // block's own memory stays plain and usable.
  if (const BufferCipher* cipher = file_.TableCipher())
    cipher->Encipher(disk_image.data(), static_cast<size_t>(block_size));
  SetDirty(false);
}

// Leaves the id and the links alone: the block must already be free, and its next link still
// carries the free list.
void TBlock::LayFree() {
  SetDataSize(0);
  SetBlobSize(0);
}

void TBlock::SetDataSize(int32_t size) {
  if (size < 0 || size > file_.GetMemoryBufferSize()) file_.Table().RaiseError(CAIRN_INVALIDBLOBLEN);
  // Setting the value a block already has does not mark it dirty, so it causes no write. The other
  // header setters do the same.
  if (GetDataSize() == size) return;
  bytes::PutU16(header_, block_header::kUsed, static_cast<uint16_t>(size));
  SetDirty(true);
}

void TBlock::SetBlobSize(int32_t size) {
  if (GetBlobSize() == size) return;
  bytes::PutI32(header_, block_header::kBlobSize, size);
  SetDirty(true);
}

void TBlock::SetBlobID(int32_t id) {
  if (GetBlobID() == id) return;
  bytes::PutI32(header_, block_header::kBlobID, id);
  SetDirty(true);
}

void TBlock::SetPriorBlock(int32_t block) {
  if (GetPriorBlock() == block) return;
  bytes::PutI32(header_, block_header::kPriorBlock, block);
  SetDirty(true);
}

void TBlock::SetNextBlock(int32_t block) {
  if (GetNextBlock() == block) return;
  bytes::PutI32(header_, block_header::kNextBlock, block);
  SetDirty(true);
}

// An offset equal to the data area passes and yields 0 bytes. With 100 bytes used, asking for 50
// at offset 90 copies 10, and asking at offset 120 copies none, because the negative remainder is
// raised to 0.
int32_t TBlock::ReadData(int32_t offset, int32_t count, uint8_t* destination) const {
  const int32_t capacity = file_.GetMemoryBufferSize();
  if (count < 0 || count > capacity || offset < 0 || offset > capacity) file_.Table().RaiseError(CAIRN_INVALIDBLOBLEN);
  const int32_t used = std::min(GetDataSize(), Size());
  count = std::min(count, std::max(used - offset, 0));
  if (count > 0) std::memcpy(destination, Data() + offset, static_cast<size_t>(count));
  return count;
}

int32_t TBlock::WriteData(int32_t offset, int32_t count, const uint8_t* source) {
  const int32_t capacity = file_.GetMemoryBufferSize();
  // Compares with capacity - count because offset + count could overflow; count is already known
  // to lie between 0 and capacity here.
  if (count < 0 || count > capacity || offset < 0 || offset > capacity - count) {
    file_.Table().RaiseError(CAIRN_INVALIDBLOBLEN);
  }
  SetSize(capacity);
  // The used size is set and not merely raised, so a write also cuts what lay behind it: a block
  // with 200 bytes used that gets 10 bytes at offset 20 ends with 30 used. Blocks must therefore
  // be filled from front to back.
  bytes::PutU16(header_, block_header::kUsed, static_cast<uint16_t>(offset + count));
  if (count > 0) std::memcpy(Data() + offset, source, static_cast<size_t>(count));
  SetDirty(true);
  return count;
}

// ---------------------------------------------------------------------------------------------
// TBlobFile

TBlobFile::TBlobFile(BufferedTable& table, TDataFile& data_file)
    : TableFile(table, HeaderCipher::kTable), data_file_(data_file) {}

TBlobFile::~TBlobFile() = default;

bool TBlobFile::TableEncrypted() const { return data_file_.IsEncrypted(); }

// The BLOB header does not record the block size, so the data file must know its own before a
// block here can be located or loaded.
int32_t TBlobFile::GetDiskBufferSize() const { return data_file_.GetBlobBlockSize(); }

void TBlobFile::MendHeaderBeforeChecks() {
  mended_.clear();
  const int64_t block_size = GetDiskBufferSize();
  if (!data_file_.OpenedForRepair() || block_size <= static_cast<int64_t>(block_header::kSize)) return;
  // Whole blocks only: the header check cuts a torn one off.
  const int64_t blocks = std::max<int64_t>(File().Size() - GetHeaderSize(), 0) / block_size;
  // The whole division drops a torn tail: a file of 2148 bytes with blocks of 512 has 1636 bytes
  // after the header, which makes 3 blocks.
  MendFreeListNumbers(blocks, "Physical BLOB block count not correct", "Invalid free BLOB block pointer in header");
}

void TBlobFile::OpenContents() {
  if (GetDiskBufferSize() <= static_cast<int32_t>(block_header::kSize)) table_.RaiseError(CAIRN_BLOBLIMIT);
}

std::unique_ptr<TBuffer> TBlobFile::NewBuffer() { return std::make_unique<TBlock>(*this); }

// Builds the block in memory the caller provides, which must be aligned for a TBlock and hold at
// least BufferObjectSize() bytes.
TBuffer* TBlobFile::MakeBufferAt(void* object, std::span<uint8_t> storage) {
  return new (object) TBlock(*this, storage);
}

size_t TBlobFile::BufferObjectSize() const { return sizeof(TBlock); }

void TBlobFile::RaiseBuffersCorrupt() const { table_.RaiseError(CAIRN_MEMOCORRUPT); }

int32_t TBlobFile::GetMaxBufferCount() const {
  const BufferLimits& limits = table_.Limits();
  return MaxCachedBuffers(limits.max_blob_buffer_size, limits.max_blob_buffer_count, GetMemoryBufferSize(),
                          sizeof(TBlock));
}

void TBlobFile::ValidateHeader() {
  if (!ValidLink(header_.FirstFree())) table_.RaiseError(CAIRN_HEADERCORRUPT);
  CheckFileWithinNextNumber();
  // Blocks are never given back, so the file holds every block the header counts; a count past
  // them is damage (verification says so too), not a table that is full.
  if (BuffersInFile() != GetBufferCount()) table_.RaiseError(CAIRN_HEADERCORRUPT);
  // Asks for a free block and not for the free form, since a list left by an earlier upgrade may
  // have blocks that still hold bytes. AllocateBlock decides about those.
  CheckFreeHead(BlockImageIsFree);
}

// With verify_only set, problems are logged and nothing is changed. The result is false when a
// problem was found, even if it was mended. The steps build on one another: the tail is cut first,
// then the block count is taken from the new size.
bool TBlobFile::VerifyRepairHeader(const HeaderLog& log, bool verify_only) {
  bool clean = true;
  const std::string fixed = verify_only ? "" : ", error fixed";
  auto note = [&](const std::string& text) {
    clean = false;
    if (log) log(text);
  };
  // What the open mended to get at the blocks comes first.
  ReportMended(note, verify_only);
  const int64_t block_size = GetDiskBufferSize();
  int64_t file_size = File().Size();
  const int64_t header_size = GetHeaderSize();
  if (block_size > 0 && file_size > header_size && (file_size - header_size) % block_size != 0) {
    note("BLOB blocks not aligned on even block size boundaries" + fixed);
    if (!verify_only) {
      // With blocks of 512 bytes, a file of 2148 is cut to 512 + 3 * 512 = 2048, losing the 100
      // bytes of the torn block.
      file_size = header_size + (file_size - header_size) / block_size * block_size;
      File().Truncate(file_size);
      if (table_.ForceBufferFlush()) File().Sync();
      table_.SetHeaderWritten();
    }
  }
  const int64_t blocks = block_size > 0 ? std::max<int64_t>(file_size - header_size, 0) / block_size : 0;
  // The next number is one past the last block, so 3 blocks need a 4 here.
  if (blocks + 1 != header_.NextNumber()) {
    note("Physical BLOB block count not correct" + fixed);
    if (!verify_only) header_.SetNextNumber(static_cast<int32_t>(blocks + 1));
  }
  if (!ValidLink(header_.FirstFree())) {
    note("Invalid free BLOB block pointer in header" + fixed);
    // An empty list makes allocation extend the file; it gives up the listed blocks rather than
    // follow a bad link.
    if (!verify_only) header_.SetFirstFree(0);
  }
  // A repair that found nothing leaves the file as it is.
  if (!verify_only && (!clean || header_.Version() != kTableFormatVersion)) {
    header_.SetVersion(kTableFormatVersion);
    MarkHeaderDirty();
  }
  return clean;
}

Pinned<TBlock> TBlobFile::AllocateBlock() {
  // The callback returns the block's next link, which becomes the new head of the list, or -1 to
  // refuse the block. The tests run from cheap to costly: the block's own header, then a look at
  // one neighbour, and the walk over all records just for a block that is not in the free form.
  return AllocateBuffer<TBlock>(0, [this](const TBlock& block) {
    return block.IsFree() && !ChainFollows(block) && (block.InFreeForm() || !ChainHolds(block.BufferNumber()))
               ? block.GetNextBlock()
               : -1;
  });
}

bool TBlobFile::LinksTo(int32_t from, int32_t to) {
  if (from < 1 || from > GetBufferCount()) return false;
  // The cached block comes first because it may hold a link that has not reached the file yet.
  if (Pinned<TBlock> cached = PinnedAs<TBlock>(GetCachedBuffer(from))) return cached->GetNextBlock() == to;
  const std::optional<std::vector<uint8_t>> image = ImageInFile(from);
  return image && bytes::GetI32(*image, block_header::kNextBlock) == to;
}

// Takes all next links into memory first, then follows the chain of each BLOB field of each record
// through them. The marks in chained are shared by all records, so a block is passed at most once
// and the walk ends even when damaged links form a loop.
bool TBlobFile::ChainHolds(int32_t number) {
  if (number < 1) return false;
  ++chain_walks_;
  const std::vector<int32_t> next = NextLinks();
  const int32_t blocks = static_cast<int32_t>(next.size()) - 1;
  if (number > blocks) return false;
  std::vector<bool> chained(next.size(), false);
  std::vector<size_t> references;
  for (const FieldDescriptor& field : data_file_.FieldDescriptors()) {
    // The number of a chain's first block is stored one byte past the field's offset.
    if (field.Type() == kFieldTypeBlob) references.push_back(static_cast<size_t>(field.Offset()) + 1);
  }
  const int32_t records = data_file_.GetBufferCount();
  const int32_t record_size = std::max(data_file_.GetRecordSize(), 1);
  // With records of 1000 bytes one run takes 262 of them; a record larger than the run size is
  // still read, one at a time.
  const int32_t per_run = std::max(kWalkRunBytes / record_size, 1);
  std::vector<uint8_t> run;
  for (int32_t first = 1; !references.empty() && first <= records; first += per_run) {
    data_file_.ReadRecordRunAsSeen(first, per_run, run);
    for (size_t at = 0; at + static_cast<size_t>(record_size) <= run.size(); at += static_cast<size_t>(record_size)) {
      const std::span<const uint8_t> record(run.data() + at, static_cast<size_t>(record_size));
      for (const size_t reference : references) {
        if (reference + 4 > record.size()) continue;
        // A block met before ends the walk: a loop, or a chain walked already.
        for (int32_t block = bytes::GetI32(record, reference);
             block >= 1 && block <= blocks && !chained[static_cast<size_t>(block)];
             block = next[static_cast<size_t>(block)]) {
          if (block == number) return true;
          chained[static_cast<size_t>(block)] = true;
        }
      }
    }
  }
  return false;
}

std::vector<int32_t> TBlobFile::NextLinks() {
  const int32_t blocks = GetBufferCount();
  const int32_t block_size = GetDiskBufferSize();
  // Blocks count from 1, so slot 0 is spare. A link that cannot be read stays 0, which ends a
  // chain there.
  std::vector<int32_t> next(static_cast<size_t>(std::max(blocks, 0)) + 1, 0);
  if (block_size <= static_cast<int32_t>(block_header::kSize)) return next;
  const BufferCipher* cipher = TableCipher();
  const int32_t per_run = std::max(kWalkRunBytes / block_size, 1);
  std::vector<uint8_t> run;
  for (int32_t first = 1; first <= blocks; first += per_run) {
    const int32_t count = std::min(per_run, blocks - first + 1);
    const int64_t at = GetHeaderSize() + static_cast<int64_t>(first - 1) * block_size;
    run.assign(static_cast<size_t>(count) * static_cast<size_t>(block_size), 0);
    // The file may be shorter than the block count says, so the read covers just the part that
    // exists.
    const int64_t held = std::clamp<int64_t>(File().Size() - at, 0, static_cast<int64_t>(run.size()));
    if (held > 0) ReadExact(at, run.data(), static_cast<size_t>(held));
    for (int32_t i = 0; i < count; ++i) {
      const int32_t number = first + i;
      // A cached block may be newer than its bytes in the run, so its link wins and those bytes
      // are not deciphered.
      if (const TBuffer* cached = FindCachedBuffer(number)) {
        next[static_cast<size_t>(number)] = static_cast<const TBlock*>(cached)->GetNextBlock();
        continue;
      }
      const size_t offset = static_cast<size_t>(i) * static_cast<size_t>(block_size);
      // A block that is cut off cannot be deciphered, as the cipher works on the whole block.
      if (static_cast<int64_t>(offset) + block_size > held) continue;
      uint8_t* image = run.data() + offset;
      if (cipher != nullptr) cipher->Decipher(image, static_cast<size_t>(block_size));
      next[static_cast<size_t>(number)] =
          bytes::GetI32(std::span<const uint8_t>(image, block_header::kSize), block_header::kNextBlock);
    }
  }
  return next;
}

// If block 4 lost its BLOB id but links to 7, and 7 names 4 as its prior block, 4 belongs to a
// chain. On a real free list 7 has a prior link of 0, and the answer is false.
bool TBlobFile::ChainFollows(const TBlock& block) {
  const int32_t number = block.BufferNumber();
  const int32_t next = block.GetNextBlock();
  if (next == 0 || next == number || !ValidLink(next)) return false;
  if (Pinned<TBlock> cached = PinnedAs<TBlock>(GetCachedBuffer(next))) return cached->GetPriorBlock() == number;
  const std::optional<std::vector<uint8_t>> image = ImageInFile(next);
  return image && bytes::GetI32(*image, block_header::kPriorBlock) == number;
}

// ---------------------------------------------------------------------------------------------
// TBlobBuffer

void TBlobBuffer::SetSize(int32_t size) {
  // A negative size counts as 0. Bytes gained by growing are zero, and a call that keeps the size
  // leaves modified alone.
  if (size < 0) size = 0;
  if (static_cast<size_t>(size) == data_.size()) return;
  modified = true;
  data_.resize(static_cast<size_t>(size), 0);
}

// Nothing in the buffer records which form the data are in, so calls must alternate with
// Decompress; a second call would compress the compressed bytes. Size() gives the compressed
// length afterwards, and modified is not touched.
void TBlobBuffer::Compress(const EngineHooks& hooks) {
  if (compression_level == 0 || data_.empty()) return;
  data_ = HookedCompressBuffer(hooks, data_, compression_level);
}

void TBlobBuffer::Decompress(const EngineHooks& hooks) {
  if (compression_level == 0 || data_.empty()) return;
  // A BLOB never holds more than an int32 counts; damaged data cannot make it larger.
  data_ = HookedDecompressBuffer(hooks, data_, static_cast<size_t>(INT32_MAX));
}

}  // namespace cairn

// The BLOB file: byte layout, block data access and its limits, damaged blocks, encryption, the
// header checks and the open-BLOB image.
#include "engine/core/formats/blob_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/cache/buffer_test_file.h"
#include "engine/core/cache/standalone_table.h"
#include "engine/core/formats/data_file.h"
#include "engine/core/formats/free_list_test_support.h"
#include "engine/core/values/md5.h"

namespace cairn {
namespace {

using testing_files::CodeOf;
using testing_files::ExpectFreeListChecks;
using testing_files::FileImage;
using testing_files::FreeHeadCase;
using testing_files::HookedChangeTable;
using testing_files::OpenImage;
using testing_files::XorCipher;

constexpr int32_t kBlockSize = 128;
// Each block starts with an 18-byte header, which leaves 110 bytes for data: a text of 150 bytes
// fills the first block and puts 40 into the second.
constexpr int32_t kDataArea = kBlockSize - 18;

// Gives each test a table and a data file, since a TBlobFile is built on both: the signature and
// the cipher come from the table, the block size and the encrypted flag from the data file's
// header. Most tests build an image with CreateChain, then open, damage or extend it.
class BlobFileTest : public ::testing::Test {
 protected:
  BlobFileTest() {
    table_.signature_digest = MD5DigestOfString("configured signature");
    data_.CreateFile(OpenImage(std::make_shared<FileImage>()));
    SetEncrypted(false);
  }

  // SetHeaderInfo overwrites every item it takes, so both sizes are given again along with the
  // flag. A test that wants encryption also sets table_.cipher, and does both before it creates a
  // file.
  void SetEncrypted(bool encrypted) {
    TableHeaderInfo info;
    info.index_page_size = 1024;
    info.blob_block_size = kBlockSize;
    info.encrypted = encrypted;
    data_.SetHeaderInfo(info);
  }

  // A file with a chain of two blocks holding `text` (BLOB id 7), written and closed.
  std::shared_ptr<FileImage> CreateChain(const std::string& text) {
    auto image = std::make_shared<FileImage>();
    TBlobFile file(table_, data_);
    file.CreateFile(OpenImage(image));
    Pinned<TBlock> first = file.AllocateBlock();
    Pinned<TBlock> second = file.AllocateBlock();
    // A short text such as "abc" gives a head of 3 and a second block written with zero bytes, yet
    // that block is still linked, so the file holds two blocks either way.
    const int32_t head = std::min<int32_t>(static_cast<int32_t>(text.size()), kDataArea);
    first->WriteData(0, head, reinterpret_cast<const uint8_t*>(text.data()));
    first->SetBlobID(7);
    first->SetBlobSize(static_cast<int32_t>(text.size()));
    first->SetNextBlock(second->BufferNumber());
    second->SetPriorBlock(first->BufferNumber());
    second->WriteData(0, static_cast<int32_t>(text.size()) - head,
                      reinterpret_cast<const uint8_t*>(text.data()) + head);
    first.Release();
    second.Release();
    file.FlushDirtyBuffers(false);
    file.WriteHeader(false);
    return image;
  }

  // Declared ahead of data_, which is constructed from it and keeps using it: members are built in
  // this order and destroyed in reverse.
  StandaloneTable table_;
  TDataFile data_{table_};
};

TEST_F(BlobFileTest, ANewFileAndItsBlocksHaveTheDocumentedLayout) {
  const std::string text(150, 'z');
  auto image = CreateChain(text);
  const auto& bytes = image->contents;
  ASSERT_EQ(bytes.size(), 512u + 2 * kBlockSize);
  EXPECT_EQ(bytes[8], 6);
  EXPECT_EQ(0, std::memcmp(bytes.data() + 9, table_.signature_digest.data(), 16));
  EXPECT_EQ(bytes::GetI32(bytes, 25), 0);
  EXPECT_EQ(bytes::GetI32(bytes, 29), 3);
  const size_t first = 512;
  const size_t second = 512 + kBlockSize;
  EXPECT_EQ(bytes::GetI32(bytes, first + 0), 0);
  EXPECT_EQ(bytes::GetI32(bytes, first + 4), 2);
  EXPECT_EQ(bytes::GetU16(bytes, first + 8), static_cast<uint16_t>(kDataArea));
  EXPECT_EQ(bytes::GetI32(bytes, first + 10), 7);
  EXPECT_EQ(bytes::GetI32(bytes, first + 14), 150);
  EXPECT_EQ(bytes[first + 18], 'z');
  EXPECT_EQ(bytes::GetI32(bytes, second + 0), 1);
  EXPECT_EQ(bytes::GetI32(bytes, second + 4), 0);
  EXPECT_EQ(bytes::GetU16(bytes, second + 8), 150u - kDataArea);
  EXPECT_EQ(bytes::GetI32(bytes, second + 10), 0);

  TBlobFile file(table_, data_);
  file.Open(OpenImage(image));
  EXPECT_NO_THROW(file.ValidateHeader());
  EXPECT_TRUE(file.VerifyRepairHeader(nullptr, true));
}

TEST_F(BlobFileTest, BlockDataAccessStaysInsideTheUsedBytes) {
  auto image = CreateChain(std::string(150, 'q'));
  TBlobFile file(table_, data_);
  file.Open(OpenImage(image));
  // Block 2 holds the 40 bytes left over from 150, so a read is cut at byte 40, while the limits
  // that raise an error lie at the data area's 110.
  Pinned<TBlock> block = file.GetBlock(2);
  ASSERT_TRUE(block);
  std::vector<uint8_t> out(kDataArea, 0);
  EXPECT_EQ(block->ReadData(0, kDataArea, out.data()), 150 - kDataArea);  // only the used bytes
  EXPECT_EQ(block->ReadData(30, 20, out.data()), 10);
  EXPECT_EQ(block->ReadData(kDataArea, 1, out.data()), 0);
  EXPECT_EQ(CodeOf([&] { block->ReadData(0, kDataArea + 1, out.data()); }), CAIRN_INVALIDBLOBLEN);
  EXPECT_EQ(CodeOf([&] { block->ReadData(kDataArea + 1, 1, out.data()); }), CAIRN_INVALIDBLOBLEN);
  EXPECT_EQ(CodeOf([&] { block->ReadData(-1, 1, out.data()); }), CAIRN_INVALIDBLOBLEN);
  EXPECT_EQ(CodeOf([&] { block->WriteData(0, kDataArea + 1, out.data()); }), CAIRN_INVALIDBLOBLEN);
  EXPECT_EQ(CodeOf([&] { block->WriteData(100, 20, out.data()); }), CAIRN_INVALIDBLOBLEN);
  EXPECT_EQ(CodeOf([&] { block->SetDataSize(kDataArea + 1); }), CAIRN_INVALIDBLOBLEN);
  // 90 + 20 ends exactly at 110, so the write is accepted and raises the used size from 40 to 110.
  EXPECT_EQ(block->WriteData(90, 20, out.data()), 20);
  EXPECT_EQ(block->GetDataSize(), kDataArea);
  block.Release();
}

TEST_F(BlobFileTest, DamagedBlocksRaiseTheBlobErrorAndNeverReadOutside) {
  const auto good = CreateChain(std::string(150, 'd'))->contents;
  // The offset counts from the start of block 1 and the bytes are little-endian: FF 00 is 255 used
  // bytes against 110, 3 is a block number in a file of two, and 00 00 00 80 is -2^31.
  struct Case {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"used bytes above the data area", 8, {0xFF, 0x00}},
      {"next block past the end", 4, {3, 0, 0, 0}},
      {"negative prior block", 0, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"negative BLOB size", 14, {0, 0, 0, 0x80}},
  };
  for (const Case& c : cases) {
    auto image = std::make_shared<FileImage>();
    image->contents = good;
    std::copy(c.bytes.begin(), c.bytes.end(), image->contents.begin() + static_cast<ptrdiff_t>(512 + c.offset));
    TBlobFile file(table_, data_);
    file.Open(OpenImage(image));
    EXPECT_EQ(CodeOf([&] { (void)file.GetBlock(1); }), CAIRN_MEMOCORRUPT) << c.what;
    // A refused block must not stay in the cache, where a later lookup would find it without the
    // checks made on loading.
    EXPECT_EQ(file.FindCachedBuffer(1), nullptr) << c.what;
  }
  // Any single flipped byte of the block header either loads or raises 8963.
  for (size_t offset = 0; offset < 18; ++offset) {
    auto image = std::make_shared<FileImage>();
    image->contents = good;
    // Flips all eight bits of one byte: at offset 8 the 110 used bytes (0x6E) become 145 (0x91),
    // more than the data area holds.
    image->contents[512 + offset] ^= 0xFF;
    TBlobFile file(table_, data_);
    file.Open(OpenImage(image));
    Pinned<TBlock> block;
    const uint16_t code = CodeOf([&] { block = file.GetBlock(1); });
    EXPECT_TRUE(code == 0 || code == CAIRN_MEMOCORRUPT) << offset;
    if (code == 0) {
      std::vector<uint8_t> out(kDataArea);
      EXPECT_LE(block->ReadData(0, kDataArea, out.data()), kDataArea);
    }
  }
}

TEST_F(BlobFileTest, OpenChecksAndHeaderRepair) {
  const auto good = CreateChain("abc")->contents;
  {
    auto image = std::make_shared<FileImage>();
    image->contents = good;
    image->contents[8] = 4;
    TBlobFile file(table_, data_);
    EXPECT_EQ(CodeOf([&] { file.Open(OpenImage(image)); }), CAIRN_OLDVERSION);
    // The version is put right again so that the open gets as far as the signature. Byte 10 lies
    // within the digest stored from byte 9 on, and one changed bit there is enough for a refusal.
    // The same object is opened twice, so a failed open must leave it usable.
    image->contents[8] = 6;
    image->contents[10] ^= 1;
    EXPECT_EQ(CodeOf([&] { file.Open(OpenImage(image)); }), CAIRN_BADSIGNATURE);
  }
  auto image = std::make_shared<FileImage>();
  image->contents = good;
  image->contents.resize(good.size() + kBlockSize + 5, 0);  // one whole block and a torn one
  TBlobFile file(table_, data_);
  file.Open(OpenImage(image));
  std::vector<std::string> lines;
  // The image is 512 + 3 * 128 + 5 bytes long, while the header's next number, 3, stands for two
  // blocks. The repair cuts the torn 5 bytes and counts the whole block in, so three blocks and
  // 896 bytes remain.
  EXPECT_FALSE(file.VerifyRepairHeader([&](const std::string& line) { lines.push_back(line); }, false));
  const std::vector<std::string> expected = {"BLOB blocks not aligned on even block size boundaries, error fixed",
                                             "Physical BLOB block count not correct, error fixed"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(file.GetBufferCount(), 3);
  EXPECT_EQ(image->contents.size(), good.size() + kBlockSize);
  EXPECT_TRUE(file.VerifyRepairHeader(nullptr, true));
}

TEST_F(BlobFileTest, ValidationRefusesANextBlockBelowTheBlocksTheFileHolds) {
  const auto good = CreateChain("abc")->contents;  // two blocks
  // With two blocks in the file, 3 is the next number that fits: 2 or 1 would let an allocation
  // hand out a block the file already holds. The last case has a fitting number but 5 bytes beyond
  // the last whole block. Code 0 means that nothing was raised.
  const struct {
    int32_t next_block;
    size_t extra_bytes;
    uint16_t code;
  } cases[] = {{3, 0, 0}, {2, 0, CAIRN_HEADERCORRUPT}, {1, 0, CAIRN_HEADERCORRUPT}, {3, 5, CAIRN_HEADERCORRUPT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.next_block << " " << c.extra_bytes);
    auto image = std::make_shared<FileImage>();
    image->contents = good;
    image->contents.resize(good.size() + c.extra_bytes, 0);
    bytes::PutI32(image->contents, blob_header::kNextBlock, c.next_block);
    TBlobFile file(table_, data_);
    file.Open(OpenImage(image));
    EXPECT_EQ(CodeOf([&] { file.ValidateHeader(); }), c.code);
  }
}

TEST_F(BlobFileTest, AllocationAfterARefusedReadTakesTheFreeListAsItIsNow) {
  // Blocks 1..3 on disk; block 2 heads the free list, block 3 follows it.
  auto image = CreateChain("abc");
  {
    TBlobFile file(table_, data_);
    file.Open(OpenImage(image));
    Pinned<TBlock> third = file.AllocateBlock();
    ASSERT_EQ(third->BufferNumber(), 3);
    third.Release();
    // Block 2 leaves the chain: a free block is part of none.
    Pinned<TBlock> first = file.GetBlock(1);
    first->SetNextBlock(0);
    first.Release();
    Pinned<TBlock> second = file.GetBlock(2);
    second->SetPriorBlock(0);
    second->SetNextBlock(3);
    second.Release();
    file.SetFreeBlockHead(2);
    file.FlushDirtyBuffers(false);
    file.WriteHeader(false);
  }
  // Stands for this process's table, while table_ serves the other one; both files work on the
  // same image. The open compares digests, so the signature has to be the same.
  HookedChangeTable mine;
  mine.signature_digest = table_.signature_digest;
  TBlobFile file(mine, data_);
  file.Open(OpenImage(image));
  ASSERT_EQ(file.GetNextFreeBlock(), 2);
  // Meanwhile another process takes block 2 for a BLOB of its own, which leaves block 3 at the
  // head. This process learns of it at its next disk read, which is refused.
  mine.on_check = [&] {
    // The first check lets the other process act and reports a change, the second reports none.
    // Without this exit each check would make a further allocation and refuse the read again.
    if (mine.checks > 1) return false;
    TBlobFile theirs(table_, data_);
    theirs.Open(OpenImage(image));
    Pinned<TBlock> taken = theirs.AllocateBlock();
    EXPECT_EQ(taken->BufferNumber(), 2);
    taken->WriteData(0, 5, reinterpret_cast<const uint8_t*>("their"));
    taken->SetBlobID(9);
    taken.Release();
    theirs.FlushDirtyBuffers(false);
    theirs.WriteHeader(false);
    // The stale free-list head and the cached blocks are dropped before the change is reported, so
    // the retry starts from block 3.
    file.ReadHeader();
    file.ClearBuffers();
    return true;
  };
  Pinned<TBlock> block;
  ASSERT_EQ(CodeOf([&] { block = file.AllocateBlock(); }), 0);
  EXPECT_EQ(mine.checks, 2);  // refused once, then read
  // Taking the head remembered from before the refusal would give out block 2, which now belongs
  // to BLOB 9. Block 3 ends the list, so the next free block is then 4, past the end of the file.
  EXPECT_EQ(block->BufferNumber(), 3);
  EXPECT_EQ(file.GetNextFreeBlock(), 4);
}

// Every block of a chain carries its BLOB id (the first) or a prior link (the others), so none is
// free: the open refuses a free-list head in a chain, in a plain and an encrypted table, and
// allocation refuses such a block further down the list, changing nothing.
TEST_F(BlobFileTest, AFreeListRunningIntoAChainIsRefusedAtTheOpenAndByAllocation) {
  XorCipher cipher(0x5A);
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    table_.cipher = encrypted ? &cipher : nullptr;
    SetEncrypted(encrypted);
    // Blocks 1 and 2 hold a chain (BLOB id 7); block 3 is free, its next link given.
    const auto list = [&](int32_t head, int32_t after_three) {
      auto image = CreateChain(std::string(150, 'c'));
      TBlobFile file(table_, data_);
      file.Open(OpenImage(image));
      Pinned<TBlock> spare = file.AllocateBlock();
      EXPECT_EQ(spare->BufferNumber(), 3);
      spare->SetNextBlock(after_three);
      spare.Release();
      file.SetFreeBlockHead(head);
      file.FlushDirtyBuffers(false);
      file.WriteHeader(false);
      return image;
    };
    // Block 1 is given away by its id 7, block 2 by its prior link to 1; block 3 has neither and
    // is accepted.
    const FreeHeadCase heads[] = {{"the first block of a chain", 1, CAIRN_HEADERCORRUPT},
                                  {"a later block of a chain", 2, CAIRN_HEADERCORRUPT},
                                  {"a free block", 3, 0}};
    ExpectFreeListChecks(
        list,
        [&](const std::shared_ptr<FileImage>& image) {
          auto opened = std::make_unique<TBlobFile>(table_, data_);
          opened->Open(OpenImage(image));
          return opened;
        },
        [](TBlobFile& file) { return file.AllocateBlock()->BufferNumber(); }, heads, 2, CAIRN_MEMOCORRUPT);
  }
  // The cipher is local to this test while the fixture's table outlives it, so the pointer is
  // cleared.
  table_.cipher = nullptr;
}

TEST_F(BlobFileTest, AnEncryptedTableHidesTheBlobHeaderAndBlocks) {
  XorCipher cipher(0x77);
  table_.cipher = &cipher;
  SetEncrypted(true);
  auto image = CreateChain(std::string(150, 'S'));
  EXPECT_NE(image->contents[8], 6);
  EXPECT_NE(image->contents[512 + 18], 'S');
  {
    TBlobFile file(table_, data_);
    file.Open(OpenImage(image));
    Pinned<TBlock> block = file.GetBlock(1);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->GetBlobID(), 7);
    EXPECT_EQ(block->Data()[0], 'S');
  }
  // The data file's header still says encrypted, but the table no longer has a cipher: the open
  // reports missing rights instead of taking the unreadable header for damage. This also drops the
  // pointer to the local cipher.
  table_.cipher = nullptr;
  TBlobFile file(table_, data_);
  EXPECT_EQ(CodeOf([&] { file.Open(OpenImage(image)); }), CAIRN_NOTSUFFTABLERIGHTS);
}

TEST(BlobBufferTest, CompressionFollowsTheFieldLevelAndRoundTrips) {
  EngineHooks hooks;
  TBlobBuffer blob;
  EXPECT_FALSE(blob.modified);
  blob.SetSize(4000);
  EXPECT_TRUE(blob.modified);
  // Six repeating letters compress well, which the limit of 200 bytes further down relies on.
  for (int32_t i = 0; i < blob.Size(); ++i) blob.Data()[i] = static_cast<uint8_t>("ledger"[i % 6]);
  blob.SaveOriginal();
  blob.Compress(hooks);  // level 0: unchanged
  EXPECT_EQ(blob.Size(), 4000);
  blob.compression_level = 6;
  blob.Compress(hooks);
  EXPECT_LT(blob.Size(), 200);
  blob.Decompress(hooks);
  ASSERT_EQ(blob.Size(), 4000);
  EXPECT_EQ(0, std::memcmp(blob.Data(), blob.SavedCopy().data(), 4000));

  blob.SetSize(10);
  // Ten FF bytes are no valid compressed data, so Decompress has to raise an error.
  std::memset(blob.Data(), 0xFF, 10);
  EXPECT_EQ(CodeOf([&] { blob.Decompress(hooks); }), 15002);
  blob.IncOpenCount();
  blob.DecOpenCount();
  // One more close than opens: the count goes from 1 to 0 and stays there rather than turning
  // negative.
  blob.DecOpenCount();
  EXPECT_EQ(blob.OpenCount(), 0);
}

}  // namespace
}  // namespace cairn

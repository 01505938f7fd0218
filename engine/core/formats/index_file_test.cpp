// The index file: byte layout of a new file, open checks, descriptor operations and their
// errors, header checks, free pages and encryption.
#include "engine/core/formats/index_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/cache/buffer_test_file.h"
#include "engine/core/cache/standalone_table.h"
#include "engine/core/formats/data_file.h"
#include "engine/core/formats/free_list_test_support.h"
#include "engine/core/values/field_types.h"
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

// The key length is taken as given and not worked out from the fields, so a test can pass a wrong
// one. A right one for a secondary index is the fields' key sizes plus 4: 12 + 4 = 16 for field 1,
// 5 + 4 = 9 for field 3.
IndexDescriptor Secondary(const std::string& name, std::vector<int16_t> fields, uint16_t key_length,
                          bool unique = false) {
  IndexDescriptor descriptor;
  // The name goes in unchecked: empty, badly formed and duplicate names are for AddIndexDescriptor
  // to refuse.
  descriptor.SetName(name);
  descriptor.SetFieldCount(static_cast<uint8_t>(fields.size()));
  for (size_t i = 0; i < fields.size(); ++i) descriptor.SetFieldNumber(static_cast<int32_t>(i), fields[i]);
  descriptor.SetUnique(unique);
  descriptor.SetKeyLength(key_length);
  descriptor.SetCompression(TIndexCompression::icFull);
  return descriptor;
}

// Tests share one table and one data file, which supply what an index file does not hold itself:
// signature, cipher, page size and field types. The index files live in FileImage objects in
// memory, so a test can edit their bytes between a close and an open.
class IndexFileTest : public ::testing::Test {
 protected:
  IndexFileTest() {
    // New headers carry this digest from byte 9 on, and an open compares it, so it is set before a
    // file is created.
    table_.signature_digest = MD5DigestOfString("configured signature");
    // Fields: 1 Code string(10) key 12, 2 Notes memo BLOB, 3 Qty integer key 5.
    std::vector<FieldDescriptor> fields(3);
    // Offsets leave one byte between neighbouring fields: 25 + 11 + 1 = 37 and 37 + 8 + 1 = 46. A
    // field's key size is its size plus one: 11 + 1 = 12 for Code, 4 + 1 = 5 for Qty.
    const struct {
      const char* name;
      uint8_t type, subtype;
      uint16_t length, size, offset;
    } items[] = {{"Code", kFieldTypeString, 0, 10, 11, 25},
                 {"Notes", kFieldTypeBlob, kSubtypeMemo, 0, 8, 37},
                 {"Qty", kFieldTypeInteger, 0, 0, 4, 46}};
    for (size_t i = 0; i < 3; ++i) {
      // Field numbers start at 1 because 0 ends the field list of an index descriptor.
      fields[i].SetNumber(static_cast<int16_t>(i + 1));
      fields[i].SetName(items[i].name);
      fields[i].SetType(items[i].type);
      fields[i].SetSubtype(items[i].subtype);
      fields[i].SetLength(items[i].length);
      fields[i].SetFieldSize(items[i].size);
      fields[i].SetOffset(items[i].offset);
    }
    data_.CreateFile(OpenImage(std::make_shared<FileImage>()));
    TableHeaderInfo info;
    // One index page is 1024 bytes on disk; tests that lengthen a file by a whole page rely on
    // this size.
    info.index_page_size = 1024;
    info.blob_block_size = 512;
    data_.SetHeaderInfo(info);
    data_.SetFieldDescriptors(fields);
  }

  // A new index file written to disk and closed.
  std::shared_ptr<FileImage> Create() {
    // The image is shared, so the bytes outlive the TIndexFile that wrote them. No page is
    // allocated, so there are no buffers to flush and the file ends right after the descriptors.
    auto image = std::make_shared<FileImage>();
    TIndexFile file(table_, data_);
    file.CreateFile(OpenImage(image));
    file.WriteDescriptors();
    file.WriteHeader(false);
    return image;
  }

  // The table must stay declared before the data file, which is constructed with a reference to it
  // and destroyed first.
  StandaloneTable table_;
  TDataFile data_{table_};
};

TEST_F(IndexFileTest, ANewFileHasTheDocumentedLayout) {
  auto image = Create();
  const auto& bytes = image->contents;
  // 512 header bytes + 32 x 768 descriptor bytes = 25088 = 0x6200: a new file has no pages.
  ASSERT_EQ(bytes.size(), 0x6200u);
  // Byte 8 is the format version, followed by the 16 digest bytes (9..24).
  EXPECT_EQ(bytes[8], 6);
  EXPECT_EQ(0, std::memcmp(bytes.data() + 9, table_.signature_digest.data(), 16));
  EXPECT_EQ(bytes::GetI32(bytes, 25), 0);  // no free page
  EXPECT_EQ(bytes::GetI32(bytes, 29), 1);  // next page
  EXPECT_EQ(bytes[33], 0);                 // no secondary index
  // The range spans both root arrays: 34 + 32 x 4 = 162 starts the data roots, and 162 + 128 = 290
  // ends them. A root of 0 means the index has no tree.
  for (size_t offset = 34; offset < 290; ++offset) ASSERT_EQ(bytes[offset], 0) << offset;

  // Slot 0: the default primary index on RecordID.
  const size_t primary = 512;
  EXPECT_EQ(bytes[primary], 0);  // empty name
  EXPECT_EQ(bytes::GetU16(bytes, primary + 61), 5u);
  EXPECT_EQ(bytes[primary + 128], 1);  // unique
  EXPECT_EQ(bytes[primary + 129], 0);  // no compression
  EXPECT_EQ(bytes[primary + 130], 1);
  // Field number -1 stands for RecordID.
  EXPECT_EQ(bytes::GetI16(bytes, primary + 259), -1);

  // Slot 31: the full-text descriptor at 512 + 31 x 768.
  const size_t full_text = 512 + 31 * 768;
  EXPECT_EQ(bytes::GetShortText(bytes, full_text, 60), "Sys Text");
  EXPECT_EQ(bytes::GetU16(bytes, full_text + 61), 68u);
  EXPECT_EQ(bytes[full_text + 128], 0);
  // Compression 3 is icFull; slot 31 has it even while no field is word-indexed.
  EXPECT_EQ(bytes[full_text + 129], 3);
  EXPECT_EQ(bytes[full_text + 130], 0);
  EXPECT_EQ(bytes[full_text + 515], 1);
  // Unused slots are zero.
  for (size_t offset = 512 + 768; offset < full_text; ++offset) ASSERT_EQ(bytes[offset], 0) << offset;

  // A second object sees just the bytes written, so this shows that they are enough to open and
  // validate the file.
  TIndexFile file(table_, data_);
  file.Open(OpenImage(image));
  EXPECT_TRUE(file.IsDefaultPrimaryIndex());
  EXPECT_NO_THROW(file.ValidateHeader());
}

TEST_F(IndexFileTest, OpenRefusesDamagedOrForeignHeaders) {
  const auto good = Create()->contents;
  struct Case {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
    uint16_t code;
  } cases[] = {
      {"older format", 8, {3}, CAIRN_OLDVERSION},
      {"newer format", 8, {7}, CAIRN_BADSIGNATURE},
      {"signature", 20, {0x00}, CAIRN_BADSIGNATURE},
      {"31 secondary indexes", 33, {31}, CAIRN_HEADERCORRUPT},
      {"free page past the end", 25, {1, 0, 0, 0}, CAIRN_HEADERCORRUPT},
      {"truncated descriptors", 0, {}, CAIRN_READERR},
  };
  // Each case starts from a fresh copy of the good bytes, so damage does not carry over. An empty
  // byte list marks the truncation case.
  for (const Case& c : cases) {
    auto image = std::make_shared<FileImage>();
    image->contents = good;
    if (c.bytes.empty()) {
      // 4000 bytes leave the header whole but hold just four full descriptors (512 + 4 x 768 =
      // 3584), so the failure comes from reading the descriptor area.
      image->contents.resize(4000);
    } else {
      // Offset 20 falls inside the digest (9..24). Free page 1 is out of range because a file
      // without pages has 1 as its next page number.
      std::copy(c.bytes.begin(), c.bytes.end(), image->contents.begin() + static_cast<ptrdiff_t>(c.offset));
    }
    TIndexFile file(table_, data_);
    EXPECT_EQ(CodeOf([&] { file.Open(OpenImage(image)); }), c.code) << c.what;
  }
}

TEST_F(IndexFileTest, DescriptorOperationsRefuseWhatTheFormatCannotHold) {
  TIndexFile file(table_, data_);
  file.CreateFile(OpenImage(std::make_shared<FileImage>()));
  // The refused calls must leave the count alone, or the limit further down would be reached too
  // early.
  EXPECT_EQ(CodeOf([&] { file.AddIndexDescriptor(Secondary("", {1}, 16)); }), CAIRN_INDEXNAMEREQUIRED);
  EXPECT_EQ(CodeOf([&] { file.AddIndexDescriptor(Secondary("9Code", {1}, 16)); }), CAIRN_INVALIDINDEXNAME);
  // Field 2 is a BLOB, which cannot be a key field; the length 13 (8 + 1 + 4) is not the reason
  // for the refusal.
  EXPECT_EQ(CodeOf([&] { file.AddIndexDescriptor(Secondary("ByNotes", {2}, 13)); }), CAIRN_SEARCHCOLREQD);
  // CodeOf gives 0 when nothing is thrown.
  ASSERT_EQ(CodeOf([&] { file.AddIndexDescriptor(Secondary("ByCode", {1}, 16)); }), 0);
  // Neither letter case nor the trailing space makes a name different from ByCode.
  EXPECT_EQ(CodeOf([&] { file.AddIndexDescriptor(Secondary("BYCODE ", {1}, 16)); }), CAIRN_INDEXEXISTS);
  // ByCode and I2..I30 make 1 + 29 = 30 indexes, the last count the format can hold, so the next
  // one added must fail.
  for (int i = 2; i <= 30; ++i) file.AddIndexDescriptor(Secondary("I" + std::to_string(i), {3}, 9));
  EXPECT_EQ(file.GetIndexCount(), 30);
  EXPECT_EQ(CodeOf([&] { file.AddIndexDescriptor(Secondary("I31", {3}, 9)); }), CAIRN_INDEXLIMIT);
  EXPECT_TRUE(file.IndexExists("i30"));

  EXPECT_EQ(CodeOf([&] { file.SetPrimaryIndex(Secondary("", {2}, 9, true)); }), CAIRN_SEARCHCOLREQD);
  // A primary key's length is the plain sum of its fields' key sizes, without the 4 of a secondary
  // index: 12 + 5 = 17. The primary index has no name, so the given one is dropped.
  ASSERT_EQ(CodeOf([&] { file.SetPrimaryIndex(Secondary("ignored", {1, 3}, 17, true)); }), 0);
  EXPECT_EQ(file.GetIndexDescriptor(0).Name(), "");
  EXPECT_FALSE(file.IsDefaultPrimaryIndex());
  // A user primary key is not replaced by another one; it has to be deleted first.
  EXPECT_EQ(CodeOf([&] { file.SetPrimaryIndex(Secondary("", {3}, 5, true)); }), CAIRN_PRIMARYKEYREDEFINE);
  // Slot 0 is never left empty: deleting the user's key puts the RecordID default back.
  file.DeleteIndexDescriptor(0, true);
  EXPECT_TRUE(file.IsDefaultPrimaryIndex());
}

TEST_F(IndexFileTest, DeletingASecondaryIndexMovesTheLaterOnesDown) {
  TIndexFile file(table_, data_);
  file.CreateFile(OpenImage(std::make_shared<FileImage>()));
  for (int i = 1; i <= 7; ++i) {
    file.AddIndexDescriptor(Secondary("I" + std::to_string(i), {3}, 9));
    // Roots of 100 + i and data roots of 200 + i show which index an entry belonged to before the
    // move.
    file.SetRootPage(i, 100 + i);
    file.SetDataRootPage(i, 200 + i);
  }
  file.DeleteIndexDescriptor(5, true);
  EXPECT_EQ(file.GetIndexCount(), 6);
  EXPECT_EQ(file.GetIndexDescriptor(5).Name(), "I6");
  EXPECT_EQ(file.GetIndexDescriptor(6).Name(), "I7");
  // Both roots must move with their descriptor, or an index would be read through another one's
  // tree. Index 6 brings root 106 into slot 5, and index 7 brings data root 207 into slot 6.
  EXPECT_EQ(file.GetRootPage(5), 106);
  EXPECT_EQ(file.GetDataRootPage(6), 207);
  // The slot left over at the end is cleared, descriptor and roots alike.
  EXPECT_EQ(file.GetIndexDescriptor(7).Name(), "");
  EXPECT_EQ(file.GetRootPage(7), 0);
  // The full-text index has a fixed slot and takes no part in the move.
  EXPECT_EQ(file.GetIndexDescriptor(kFullTextIndex).Name(), "Sys Text");

  // Without remove a secondary keeps its definition and loses its tree.
  file.DeleteIndexDescriptor(2, false);
  EXPECT_EQ(file.GetIndexDescriptor(2).Name(), "I2");
  EXPECT_EQ(file.GetRootPage(2), 0);
}

TEST_F(IndexFileTest, ValidateHeaderAndRepairOfDescriptors) {
  TIndexFile file(table_, data_);
  file.CreateFile(OpenImage(std::make_shared<FileImage>()));
  file.AddIndexDescriptor(Secondary("ByCode", {1}, 16));
  // Adding an index does not compare the stored key length with its fields; that is left to
  // ValidateHeader.
  file.AddIndexDescriptor(Secondary("ByQty", {3}, 7));  // stored key length wrong (9 expected)
  EXPECT_EQ(CodeOf([&] { file.ValidateHeader(); }), CAIRN_HEADERCORRUPT);
  std::vector<std::string> lines;
  // The result is false when something was found, even if it has been mended in the same call.
  EXPECT_FALSE(file.VerifyRepairHeader([&](const std::string& line) { lines.push_back(line); }, false));
  EXPECT_EQ(lines, std::vector<std::string>{"Invalid key size of 7 for index ByQty, error fixed"});
  EXPECT_EQ(file.GetIndexDescriptor(2).KeyLength(), 9);
  EXPECT_NO_THROW(file.ValidateHeader());

  // The file has no pages, so its next page number is 1 and a root of 5 is out of range.
  file.SetRootPage(1, 5);  // a page the file does not have
  EXPECT_EQ(CodeOf([&] { file.ValidateHeader(); }), CAIRN_HEADERCORRUPT);
  file.SetRootPage(1, 0);
  IndexDescriptor full_text = file.GetIndexDescriptor(kFullTextIndex);
  full_text.SetFieldCount(1);
  full_text.SetFieldNumber(0, 3);  // an integer field cannot be word-indexed
  // SetIndexDescriptor stores the descriptor without checking its fields, so the refusal comes
  // from the header check.
  file.SetIndexDescriptor(kFullTextIndex, full_text);
  EXPECT_EQ(CodeOf([&] { file.ValidateHeader(); }), CAIRN_HEADERCORRUPT);
  full_text.SetFieldNumber(0, 2);  // a memo can
  file.SetIndexDescriptor(kFullTextIndex, full_text);
  EXPECT_NO_THROW(file.ValidateHeader());
}

// Whatever validation refuses, verification finds, and after the repair validation passes.
TEST_F(IndexFileTest, VerificationFindsWhatValidationRefusesAndTheRepairMendsIt) {
  // Slot 1, at 512 + 768 = 1280, is ByCode's descriptor.
  const size_t by_code = index_header::kSize + index_descriptor::kSize;
  const struct {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
    size_t extra_bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"compression above 3",
       by_code + index_descriptor::kCompression,
       {4},
       0,
       {"Invalid key compression of 4 for index ByCode"}},
      {"a field number after the list's end",
       by_code + index_descriptor::kFieldNumbers + 4,
       {3, 0},
       0,
       {"Invalid field number 3 in index ByCode"}},
      {"a page past the next page number", 0, {}, 1'024, {"Physical index page count not correct"}},
      {"a root page past the file",
       index_header::kRootPages + 4,
       {1},
       0,
       {"Invalid root page pointer for index ByCode"}},
  };
  // The stray field number is 4 bytes into the list, at position 2. ByCode lists one field and
  // position 1 holds the 0 that ends the list. The 1,024 extra bytes are a whole page 1 in a file
  // whose next page number is 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto image = std::make_shared<FileImage>();
    {
      TIndexFile file(table_, data_);
      file.CreateFile(OpenImage(image));
      file.AddIndexDescriptor(Secondary("ByCode", {1}, 16));
      file.WriteDescriptors();
      file.WriteHeader(false);
    }
    std::copy(c.bytes.begin(), c.bytes.end(), image->contents.begin() + static_cast<ptrdiff_t>(c.offset));
    image->contents.resize(image->contents.size() + c.extra_bytes, 0);
    TIndexFile file(table_, data_);
    // The open lets this damage through; it is ValidateHeader that refuses it.
    file.Open(OpenImage(image));
    EXPECT_EQ(CodeOf([&] { file.ValidateHeader(); }), CAIRN_HEADERCORRUPT);
    std::vector<std::string> lines;
    // With verify_only the findings are logged but nothing is changed, so the repair call below
    // still finds the same damage.
    EXPECT_FALSE(file.VerifyRepairHeader([&](const std::string& line) { lines.push_back(line); }, true));
    EXPECT_EQ(lines, c.lines);
    // A null log is allowed; the findings then go unreported.
    EXPECT_FALSE(file.VerifyRepairHeader(nullptr, false));
    // The root and free pages are left to the rebuild, which empties the file.
    file.EmptyFile();
    EXPECT_NO_THROW(file.ValidateHeader());
    // True means that nothing was found.
    EXPECT_TRUE(file.VerifyRepairHeader(nullptr, true));
  }
}

TEST_F(IndexFileTest, FreedPagesAreReusedFirst) {
  auto image = std::make_shared<FileImage>();
  TIndexFile file(table_, data_);
  file.CreateFile(OpenImage(image));
  file.AddIndexDescriptor(Secondary("ByCode", {1}, 16));
  Pinned<TPage> first = file.AllocatePage(1);
  Pinned<TPage> second = file.AllocatePage(1);
  EXPECT_EQ(first->BufferNumber(), 1);
  EXPECT_EQ(second->BufferNumber(), 2);
  // Pages go on the head of the list, so the last one freed is the first one reused: after 1 and
  // then 2 the list runs 2, 1.
  file.FreePage(*first);
  file.FreePage(*second);
  first.Release();
  second.Release();
  EXPECT_EQ(file.GetNextFreePage(), 2);
  // The link from page 2 to page 1 is in the page itself, so the pages must be written as well as
  // the header for the list to survive the reopening.
  file.FlushDirtyBuffers(false);
  file.WriteDescriptors();
  file.WriteHeader(false);
  file.Close();

  file.Open(OpenImage(image));
  Pinned<TPage> again = file.AllocatePage(1);
  EXPECT_EQ(again->BufferNumber(), 2);
  // Taking page 2 moves the head on to the page it linked to.
  EXPECT_EQ(file.GetNextFreePage(), 1);
  EXPECT_EQ(again->Format().key_length, 16);
  again.Release();

  // A free-list head whose page still has entries is damage.
  Pinned<TPage> page = file.GetPage(1, 1);
  ASSERT_TRUE(page);
  std::vector<uint8_t> key(16, 1);
  page->SetPageType(kLeafPage);
  page->InsertEntry(key.data(), 0);
  page.Release();
  EXPECT_EQ(CodeOf([&] { (void)file.AllocatePage(1); }), CAIRN_INDEXCORRUPT);
}

// A page in use is never free: the open refuses a free-list head that has entries or is a
// parameter page, and allocation refuses such a page further down the list, changing nothing. A
// parameter page freed (by a repair) becomes a free page of a tree's type.
TEST_F(IndexFileTest, AFreeListRunningIntoAPageInUseIsRefusedAtTheOpenAndByAllocation) {
  // Page 1 holds the full-text parameters, page 2 is ByCode's root with a key, page 3 is free.
  const auto list = [&](int32_t head, int32_t after_three) {
    auto image = std::make_shared<FileImage>();
    TIndexFile file(table_, data_);
    file.CreateFile(OpenImage(image));
    file.AddIndexDescriptor(Secondary("ByCode", {1}, 16));
    // The order of the three allocations fixes the page numbers 1, 2 and 3 that the heads and
    // links below refer to.
    Pinned<TPage> parameters = file.AllocatePage(kFullTextIndex);
    parameters->SetPageType(kParameterPage);
    parameters->SetRawSize();
    file.SetDataRootPage(kFullTextIndex, parameters->BufferNumber());
    Pinned<TPage> root = file.AllocatePage(1);
    root->SetPageType(kRootLeafPage);
    const std::vector<uint8_t> key(16, 3);
    root->InsertEntry(key.data(), 0);
    file.SetRootPage(1, root->BufferNumber());
    Pinned<TPage> spare = file.AllocatePage(1);
    file.FreePage(*spare);
    // FreePage has just set this link and the head itself, so both are overwritten after it. The
    // caller's head and after_three then decide which pages the list runs through.
    spare->SetNextPage(after_three);
    file.SetFreePageHead(head);
    parameters.Release();
    root.Release();
    spare.Release();
    file.FlushDirtyBuffers(false);
    file.WriteDescriptors();
    file.WriteHeader(false);
    return image;
  };
  const FreeHeadCase heads[] = {{"a parameter page", 1, CAIRN_HEADERCORRUPT},
                                {"a page with entries", 2, CAIRN_HEADERCORRUPT},
                                {"a free page", 3, 0}};
  auto file = ExpectFreeListChecks(
      list,
      [&](const std::shared_ptr<FileImage>& image) {
        // The opened file refers to the fixture's table and data file, so it must not outlive the
        // test.
        auto opened = std::make_unique<TIndexFile>(table_, data_);
        opened->Open(OpenImage(image));
        return opened;
      },
      [](TIndexFile& file) { return file.AllocatePage(1)->BufferNumber(); }, heads, 1, CAIRN_INDEXCORRUPT);

  Pinned<TPage> parameters = file->GetPage(1, kNoIndex);
  ASSERT_TRUE(parameters);
  EXPECT_FALSE(parameters->IsFree());
  // The head is cleared first so that the freed page becomes the whole list and does not link to
  // what the list held before.
  file->SetFreePageHead(0);
  file->FreePage(*parameters);
  EXPECT_TRUE(parameters->IsFree());
  EXPECT_EQ(parameters->GetPageType(), kLeafPage);
  parameters.Release();
  // The old parameter page comes back through a normal allocation, which would refuse it had it
  // kept its type.
  EXPECT_EQ(file->AllocatePage(1)->BufferNumber(), 1);
}

TEST_F(IndexFileTest, AllocationAfterARefusedReadTakesTheFreeListAsItIsNow) {
  // Pages 1..3 on disk, page 2 free.
  auto image = std::make_shared<FileImage>();
  {
    TIndexFile file(table_, data_);
    file.CreateFile(OpenImage(image));
    file.AddIndexDescriptor(Secondary("ByCode", {1}, 16));
    // The guards are dropped at once, but the pages stay in the cache, dirty, until the flush.
    // They leave the next page number at 4.
    for (int i = 0; i < 3; ++i) (void)file.AllocatePage(1);
    Pinned<TPage> page = file.GetPage(2, 1);
    file.FreePage(*page);
    page.Release();
    file.FlushDirtyBuffers(false);
    file.WriteDescriptors();
    file.WriteHeader(false);
  }
  HookedChangeTable mine;
  // Both tables need the same digest, or this one could not open the image.
  mine.signature_digest = table_.signature_digest;
  TIndexFile file(mine, data_);
  file.Open(OpenImage(image));
  ASSERT_EQ(file.GetNextFreePage(), 2);
  // Meanwhile another process takes page 2 for its keys and frees page 3. This process learns of
  // it at its next disk read, which is refused, and re-reads the header as the table does.
  mine.on_check = [&] {
    // The other process acts at the first check only; later checks report no change, so the
    // repeated read can succeed. Its file is opened on table_, not on mine, so its own reads do
    // not come back into this hook.
    if (mine.checks > 1) return false;
    TIndexFile theirs(table_, data_);
    theirs.Open(OpenImage(image));
    Pinned<TPage> taken = theirs.AllocatePage(1);
    EXPECT_EQ(taken->BufferNumber(), 2);
    std::vector<uint8_t> key(16, 7);
    taken->SetPageType(kRootLeafPage);
    taken->InsertEntry(key.data(), 0);
    taken.Release();
    Pinned<TPage> freed = theirs.GetPage(3, 1);
    theirs.FreePage(*freed);
    freed.Release();
    // The pages are written before the header that names page 3 as the free head.
    theirs.FlushDirtyBuffers(false);
    theirs.WriteHeader(false);
    // The header and the cached pages are both out of date once the other process has written, so
    // both are renewed before the change is reported.
    file.ReadHeader();
    file.ClearBuffers();
    return true;
  };
  Pinned<TPage> page;
  ASSERT_EQ(CodeOf([&] { page = file.AllocatePage(1); }), 0);
  EXPECT_EQ(mine.checks, 2);  // refused once, then read
  // The head must be taken again after the refusal. Going on with page 2 would hand out a page
  // that now holds the other process's keys.
  EXPECT_EQ(page->BufferNumber(), 3);
  // Page 3 was the whole list, so the number given is the next page number, still 4.
  EXPECT_EQ(file.GetNextFreePage(), 4);
}

TEST_F(IndexFileTest, ValidationRefusesANextPageBelowThePagesTheFileHolds) {
  auto image = std::make_shared<FileImage>();
  {
    TIndexFile file(table_, data_);
    file.CreateFile(OpenImage(image));
    // Two pages make 3 the right next page number.
    for (int i = 0; i < 2; ++i) (void)file.AllocatePage(0);
    file.FlushDirtyBuffers(false);
    file.WriteDescriptors();
    file.WriteHeader(false);
  }
  const auto good = image->contents;
  // The next allocation would take a page the file already holds (a torn one included).
  const struct {
    int32_t next_page;
    size_t extra_bytes;
    uint16_t code;
  } cases[] = {{3, 0, 0}, {2, 0, CAIRN_HEADERCORRUPT}, {1, 0, CAIRN_HEADERCORRUPT}, {3, 10, CAIRN_HEADERCORRUPT}};
  // With next page 2, page 2 lies at or past it; with 1, both pages do. Ten extra bytes are the
  // start of a page 3 and count as a page held.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.next_page << " " << c.extra_bytes);
    image->contents = good;
    image->contents.resize(good.size() + c.extra_bytes, 0);
    bytes::PutI32(image->contents, index_header::kNextPage, c.next_page);
    TIndexFile file(table_, data_);
    file.Open(OpenImage(image));
    EXPECT_EQ(CodeOf([&] { file.ValidateHeader(); }), c.code);
  }
}

TEST_F(IndexFileTest, EmptyFileKeepsDescriptorsAndMovesTheChangeCountOn) {
  auto image = std::make_shared<FileImage>();
  TIndexFile file(table_, data_);
  file.CreateFile(OpenImage(image));
  file.AddIndexDescriptor(Secondary("ByCode", {1}, 16));
  Pinned<TPage> page = file.AllocatePage(1);
  file.SetRootPage(1, page->BufferNumber());
  // The pin is given up before EmptyFile, which drops the buffers.
  page.Release();
  file.FlushDirtyBuffers(false);
  file.WriteHeader(false);
  // The count is read after the header write, so the rise below is EmptyFile's own.
  const uint32_t before = file.GetChangeCount();
  file.EmptyFile();
  EXPECT_EQ(image->contents.size(), 0x6200u);
  EXPECT_EQ(file.GetBufferCount(), 0);
  EXPECT_EQ(file.GetRootPage(1), 0);
  EXPECT_EQ(file.GetIndexDescriptor(1).Name(), "ByCode");
  EXPECT_GT(file.GetChangeCount(), before);
}

TEST_F(IndexFileTest, AnEncryptedTableEnciphersHeaderDescriptorsAndPages) {
  XorCipher cipher(0x21);
  table_.cipher = &cipher;
  // SetHeaderInfo is given a whole new TableHeaderInfo, so both sizes are repeated along with the
  // flag.
  TableHeaderInfo info;
  info.index_page_size = 1024;
  info.blob_block_size = 512;
  info.encrypted = true;
  data_.SetHeaderInfo(info);
  auto image = Create();
  EXPECT_NE(image->contents[8], 6);
  // The header and the descriptors are enciphered as separate buffers, so each gets its own check.
  EXPECT_NE(bytes::GetShortText(image->contents, 512 + 31 * 768, 60), "Sys Text");
  TIndexFile file(table_, data_);
  file.Open(OpenImage(image));
  EXPECT_EQ(file.GetIndexDescriptor(kFullTextIndex).Name(), "Sys Text");
  file.Close();
  // The cipher is taken away only after the close. This also keeps the table from pointing at a
  // local object once the test returns.
  table_.cipher = nullptr;
  EXPECT_EQ(CodeOf([&] { file.Open(OpenImage(image)); }), CAIRN_NOTSUFFTABLERIGHTS);
}

TEST_F(IndexFileTest, AfterACrashAHeaderAheadOfItsPagesIsReportedNotRead) {
  auto image = std::make_shared<FileImage>();
  {
    TIndexFile file(table_, data_);
    file.CreateFile(OpenImage(image));
    file.AddIndexDescriptor(Secondary("ByCode", {1}, 16));
    file.WriteDescriptors();
    file.WriteHeader(false);
    // What is synced here, the header and descriptors without any page, is what a crash falls back
    // to.
    file.File().Sync();
    Pinned<TPage> page = file.AllocatePage(1);
    page->SetPageType(kRootLeafPage);
    file.SetRootPage(1, page->BufferNumber());
    page.Release();
    file.FlushDirtyBuffers(false);  // the page is written but never synced
    file.WriteHeader(false);
    // Only the header reaches the disk.
    std::vector<uint8_t> header(image->contents.begin(), image->contents.begin() + 512);
    // The newer header is laid over the older synced bytes: root 1 of ByCode names page 1, but the
    // file still ends at 0x6200.
    image->Crash();
    std::copy(header.begin(), header.end(), image->synced.begin());
    image->contents = image->synced;
  }
  TIndexFile file(table_, data_);
  file.Open(OpenImage(image));
  EXPECT_EQ(file.GetRootPage(1), 1);
  // Root 1 is below the next page number 2. A file holding fewer pages than the header counts is
  // not refused here; that shows when the page is read.
  EXPECT_NO_THROW(file.ValidateHeader());  // the header is consistent in itself
  Pinned<TPage> page;
  EXPECT_EQ(CodeOf([&] { page = file.GetPage(1, 1); }), CAIRN_READERR);
  // With the table exclusive and its header written, the same missing page is reported as index
  // damage instead of a read error.
  table_.exclusive = true;
  table_.header_written = true;
  EXPECT_EQ(CodeOf([&] { page = file.GetPage(1, 1); }), CAIRN_INDEXCORRUPT);
  // The guard stays empty, because GetPage throws before anything is assigned to it.
  EXPECT_FALSE(page);
}

}  // namespace
}  // namespace cairn

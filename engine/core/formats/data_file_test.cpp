// The data file: byte layout of new files, open checks, descriptors and record size limits,
// encryption, header counters and what survives a crash.
#include "engine/core/formats/data_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/core/cache/buffer_test_file.h"
#include "engine/core/cache/standalone_table.h"
#include "engine/core/formats/field_layout_test_support.h"
#include "engine/core/values/field_types.h"
#include "engine/core/values/md5.h"

namespace cairn {
namespace {

using testing_files::CodeOf;
using testing_files::Field;
using testing_files::FileImage;
using testing_files::LayOut;
using testing_files::OpenImage;
using testing_files::XorCipher;

std::vector<FieldDescriptor> TwoFields() {
  return LayOut({Field("Name", kFieldTypeString, 10), Field("Amount", kFieldTypeInteger)});
}

class ClockTable : public StandaloneTable {
 public:
  double Now() const override { return now; }
  double now = 46000.25;  // 2025-12-09 06:00
};

class DataFileTest : public ::testing::Test {
 protected:
  DataFileTest() {
    table_.table_name = "Orders";
    table_.signature_digest = MD5DigestOfString("configured signature");
    table_.default_signature_digest = MD5DigestOfString("built-in signature");
  }

  // Creates a table file with the fields and writes header and descriptors, then closes it.
  std::shared_ptr<FileImage> Create(const std::vector<FieldDescriptor>& fields, bool encrypted = false) {
    auto image = std::make_shared<FileImage>();
    TDataFile file(table_);
    file.CreateFile(OpenImage(image));
    TableHeaderInfo info;
    info.index_page_size = 1024;
    info.blob_block_size = 512;
    info.description = "Sales orders";
    info.encrypted = encrypted;
    info.password_check.fill(0x3C);
    file.SetHeaderInfo(info);
    file.SetFieldDescriptors(fields);
    file.WriteDescriptors();
    file.WriteHeader(false);
    file.Close();
    return image;
  }

  void AppendRecord(TDataFile& file, int32_t id, const char* name, int32_t amount) {
    Pinned<TRecord> record = file.GetRecord(file.GetBufferCount() + 1);
    ASSERT_TRUE(record);
    record->SetRecordID(id);
    record->Data()[25] = 1;
    std::strncpy(reinterpret_cast<char*>(record->Data() + 26), name, 10);
    record->Data()[37] = 1;
    std::memcpy(record->Data() + 38, &amount, 4);
    record->SetDirty(true);
    record.Release();
    file.IncRecordCount();
  }

  ClockTable table_;
};

TEST_F(DataFileTest, ANewFileHasTheDocumentedLayout) {
  auto image = Create(TwoFields());
  const auto& bytes = image->contents;
  ASSERT_EQ(bytes.size(), 512u + 2 * 768u);
  EXPECT_EQ(bytes[data_header::kVersion], 6);
  EXPECT_EQ(0, std::memcmp(bytes.data() + 9, table_.signature_digest.data(), 16));
  EXPECT_EQ(bytes::GetI32(bytes, 25), 0);    // first free record
  EXPECT_EQ(bytes::GetI32(bytes, 29), 1);    // next record number
  EXPECT_EQ(bytes::GetI32(bytes, 41), 0);    // record count
  EXPECT_EQ(bytes::GetU16(bytes, 45), 48u);  // 25 + (11 + 1) + (4 + 1) = 42, rounded to 48
  EXPECT_EQ(bytes::GetU16(bytes, 47), 2u);
  EXPECT_EQ(bytes::GetU16(bytes, 49), 0u);
  EXPECT_EQ(bytes::GetI32(bytes, 51), 512);
  EXPECT_EQ(bytes::GetI32(bytes, 59), 1024);
  EXPECT_EQ(bytes::GetShortText(bytes, 71, 100), "Sales orders");
  EXPECT_EQ(bytes[172], 0);
  EXPECT_EQ(bytes[173], 0x3C);
  EXPECT_EQ(bytes::GetI32(bytes, 189), 0);
  for (size_t i = 198; i < 512; ++i) ASSERT_EQ(bytes[i], 0) << i;

  // Descriptors at 512 + 768 x (n - 1).
  EXPECT_EQ(bytes::GetU16(bytes, 512 + 0), 1u);
  EXPECT_EQ(bytes::GetShortText(bytes, 512 + 2, 60), "Name");
  EXPECT_EQ(bytes[512 + 164], kFieldTypeString);
  EXPECT_EQ(bytes::GetU16(bytes, 512 + 166), 10u);
  EXPECT_EQ(bytes::GetU16(bytes, 512 + 169), 11u);
  EXPECT_EQ(bytes::GetU16(bytes, 512 + 172), 25u);
  EXPECT_EQ(bytes::GetU16(bytes, 1280 + 0), 2u);
  EXPECT_EQ(bytes::GetShortText(bytes, 1280 + 2, 60), "Amount");
  EXPECT_EQ(bytes[1280 + 164], kFieldTypeInteger);
  EXPECT_EQ(bytes::GetU16(bytes, 1280 + 172), 37u);

  // Records follow the descriptors.
  TDataFile file(table_);
  file.Open(OpenImage(image));
  AppendRecord(file, file.NextRecordID(), "Alpha", 7);
  AppendRecord(file, file.NextRecordID(), "Beta", 9);
  file.FlushDirtyBuffers(false);
  file.WriteHeader(false);
  ASSERT_EQ(image->contents.size(), 2048u + 2 * 48u);
  const uint8_t* second = image->contents.data() + 2048 + 48;
  EXPECT_EQ(second[0], 0);                                      // live
  EXPECT_EQ(bytes::GetI32(image->contents, 2048 + 48 + 5), 2);  // RecordID
  EXPECT_EQ(second[25], 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(second + 26), "Beta");
  EXPECT_EQ(bytes::GetI32(image->contents, 29), 3);
  EXPECT_EQ(bytes::GetI32(image->contents, 33), 2);
  EXPECT_EQ(bytes::GetI32(image->contents, 41), 2);
}

TEST_F(DataFileTest, OpenRefusesDamagedOrForeignHeaders) {
  const auto good = Create(TwoFields())->contents;
  struct Case {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
    uint16_t code;
  } cases[] = {
      {"older format", 8, {5}, CAIRN_OLDVERSION},
      {"format 0", 8, {0}, CAIRN_OLDVERSION},
      {"newer format", 8, {7}, CAIRN_BADSIGNATURE},
      {"signature", 12, {0xFF}, CAIRN_BADSIGNATURE},
      {"field count above 1024", 47, {0x01, 0x04}, CAIRN_HEADERCORRUPT},
      {"record size not a multiple of 8", 45, {47, 0}, CAIRN_HEADERCORRUPT},
      {"record size too small for the fields", 45, {40, 0}, CAIRN_HEADERCORRUPT},
      {"record size below the fixed part", 45, {8, 0}, CAIRN_HEADERCORRUPT},
      {"BLOB field count without BLOB fields", 49, {1, 0}, CAIRN_HEADERCORRUPT},
      {"BLOB field count above the field count", 49, {3, 0}, CAIRN_HEADERCORRUPT},
      {"free record past the end", 25, {9, 0, 0, 0}, CAIRN_HEADERCORRUPT},
      {"index page size near 2^31", 59, {0xFF, 0xFF, 0xFF, 0x7F}, CAIRN_HEADERCORRUPT},
      {"BLOB block size near 2^31", 51, {0xFF, 0xFF, 0xFF, 0x7F}, CAIRN_HEADERCORRUPT},
      {"index page size 0", 59, {0, 0, 0, 0}, CAIRN_HEADERCORRUPT},
      {"BLOB block size below a block header", 51, {8, 0, 0, 0}, CAIRN_HEADERCORRUPT},
      {"BLOB block size not a multiple of 8", 51, {0x04, 0x02, 0, 0}, CAIRN_HEADERCORRUPT},
      {"field offset outside the record", 512 + 768 + 172, {0xF0, 0}, CAIRN_HEADERCORRUPT},
      {"encrypted without a known password", 172, {1}, CAIRN_NOTSUFFTABLERIGHTS},
  };
  for (const Case& c : cases) {
    auto image = std::make_shared<FileImage>();
    image->contents = good;
    std::copy(c.bytes.begin(), c.bytes.end(), image->contents.begin() + static_cast<ptrdiff_t>(c.offset));
    TDataFile file(table_);
    EXPECT_EQ(CodeOf([&] { file.Open(OpenImage(image)); }), c.code) << c.what;
    EXPECT_FALSE(file.IsOpen()) << c.what;
  }
  // The built-in signature is accepted besides the configured one.
  auto image = std::make_shared<FileImage>();
  image->contents = good;
  std::memcpy(image->contents.data() + 9, table_.default_signature_digest.data(), 16);
  TDataFile file(table_);
  EXPECT_EQ(CodeOf([&] { file.Open(OpenImage(image)); }), 0);
}

TEST_F(DataFileTest, TheLargestFieldCountOpens) {
  std::vector<FieldDescriptor> fields;
  for (int i = 1; i <= 1024; ++i) fields.push_back(Field("F" + std::to_string(i), kFieldTypeBoolean));
  auto image = Create(LayOut(fields));
  TDataFile file(table_);
  file.Open(OpenImage(image));
  EXPECT_EQ(file.GetFieldCount(), 1024);
  EXPECT_EQ(file.GetRecordSize(), 3104);  // 25 + 1024 x 3 = 3097, rounded up
  EXPECT_EQ(file.FieldNumberByName("f1024"), 1024);
  EXPECT_EQ(file.FieldNumberByName("RECORDHASH"), -2);
  EXPECT_EQ(file.FieldNumberByName("missing"), 0);
  EXPECT_NO_THROW(file.ValidateHeader());
}

TEST_F(DataFileTest, FieldDescriptorLimits) {
  TDataFile file(table_);
  file.CreateFile(OpenImage(std::make_shared<FileImage>()));
  std::vector<FieldDescriptor> blobs;
  for (int i = 1; i <= 128; ++i) blobs.push_back(Field("B" + std::to_string(i), kFieldTypeBlob, 0, kSubtypeMemo));
  EXPECT_EQ(CodeOf([&] { file.SetFieldDescriptors(LayOut(blobs)); }), 0);
  EXPECT_EQ(file.GetBlobFieldCount(), 128);
  blobs.push_back(Field("B129", kFieldTypeBlob, 0, kSubtypeMemo));
  EXPECT_EQ(CodeOf([&] { file.SetFieldDescriptors(LayOut(blobs)); }), CAIRN_BLOBLIMIT);

  // 127 strings of 512 (514 bytes each with the null byte) + 25 = 65303; bytes of 224 make 65528.
  std::vector<FieldDescriptor> wide;
  for (int i = 1; i <= 127; ++i) wide.push_back(Field("S" + std::to_string(i), kFieldTypeString, 512));
  wide.push_back(Field("Tail", kFieldTypeBytes, 224));
  EXPECT_EQ(CodeOf([&] { file.SetFieldDescriptors(LayOut(wide)); }), 0);
  EXPECT_EQ(file.GetRecordSize(), 65528);
  wide.back().SetLength(225);
  EXPECT_EQ(CodeOf([&] { file.SetFieldDescriptors(LayOut(wide)); }), CAIRN_RECTOOBIG);
  EXPECT_EQ(file.GetRecordSize(), 65528);  // a refused layout changes nothing
}

TEST_F(DataFileTest, PageAndBlockSizesAreRoundedUpToWholeCipherBlocksAndKeptWithinTheirLimits) {
  TDataFile file(table_);
  file.CreateFile(OpenImage(std::make_shared<FileImage>()));
  struct Case {
    int32_t page_size, block_size;
    uint16_t code;
    int32_t stored_page, stored_block;
  } cases[] = {
      {1024, 512, 0, 1024, 512},
      {1017, 60, 0, 1024, 64},  // rounded up to multiples of 8
      {1020, 57, 0, 1024, 64},
      {16384, 65536, 0, 16384, 65536},
      {16385, 512, CAIRN_INDEXLIMIT, 0, 0},  // 16392
      {1016, 512, CAIRN_INDEXLIMIT, 0, 0},
      {0, 512, CAIRN_INDEXLIMIT, 0, 0},
      {-8, 512, CAIRN_INDEXLIMIT, 0, 0},
      {0x7FFFFFFF, 512, CAIRN_INDEXLIMIT, 0, 0},
      {1024, 1, CAIRN_BLOBLIMIT, 0, 0},  // 8: no room for the block header
      {1024, 8, CAIRN_BLOBLIMIT, 0, 0},
      {1024, 0, CAIRN_BLOBLIMIT, 0, 0},
      {1024, -8, CAIRN_BLOBLIMIT, 0, 0},
      {1024, 56, CAIRN_BLOBLIMIT, 0, 0},
      {1024, 65537, CAIRN_BLOBLIMIT, 0, 0},
      {1024, 0x7FFFFFFF, CAIRN_BLOBLIMIT, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.page_size << " " << c.block_size);
    const auto before = file.HeaderCopy();
    TableHeaderInfo info;
    info.index_page_size = c.page_size;
    info.blob_block_size = c.block_size;
    info.description = "changed";
    EXPECT_EQ(CodeOf([&] { file.SetHeaderInfo(info); }), c.code);
    if (c.code != 0) {
      EXPECT_EQ(file.HeaderCopy(), before);  // a refused call changes nothing
      continue;
    }
    EXPECT_EQ(file.GetIndexPageSize(), c.stored_page);
    EXPECT_EQ(file.GetBlobBlockSize(), c.stored_block);
  }
}

TEST_F(DataFileTest, AnEncryptedTableKeepsItsHeaderPlainAndNeedsItsKey) {
  XorCipher cipher(0x5D);
  table_.cipher = &cipher;
  auto image = Create(TwoFields(), true);
  {
    TDataFile file(table_);
    file.Open(OpenImage(image));
    AppendRecord(file, file.NextRecordID(), "Secret", 1);
    file.FlushDirtyBuffers(false);
    file.WriteHeader(false);
  }
  const auto& bytes = image->contents;
  EXPECT_EQ(bytes[8], 6);  // the header stays readable
  EXPECT_EQ(bytes[172], 1);
  EXPECT_EQ(bytes[173], 0x3C);  // the check value is stored as given
  EXPECT_NE(bytes::GetShortText(bytes, 512 + 2, 60), "Name");
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), std::begin("Secret"), std::end("Secret") - 1), bytes.end());

  {
    TDataFile file(table_);
    file.Open(OpenImage(image));
    EXPECT_EQ(file.GetFieldDescriptor(1)->Name(), "Name");
    Pinned<TRecord> record = file.GetRecord(1);
    ASSERT_TRUE(record);
    EXPECT_STREQ(reinterpret_cast<const char*>(record->Data() + 26), "Secret");
  }
  table_.cipher = nullptr;
  TDataFile file(table_);
  EXPECT_EQ(CodeOf([&] { file.Open(OpenImage(image)); }), CAIRN_NOTSUFFTABLERIGHTS);
}

TEST_F(DataFileTest, ReadersGetEachRecordAsItsOwnBufferWouldHoldItThroughPagesPlainOrEnciphered) {
  // Records of 48 bytes: 85 to a page. A reader's copy must equal the record's own buffer before
  // and after writes, appends and flushes, however the pages were filled.
  XorCipher cipher(0x5D);
  for (const bool encrypted : {false, true}) {
    table_.cipher = encrypted ? &cipher : nullptr;
    auto image = Create(TwoFields(), encrypted);
    TDataFile file(table_);
    file.Open(OpenImage(image));
    for (int32_t n = 1; n <= 300; ++n) AppendRecord(file, n, "Item", n);
    file.FlushDirtyBuffers(false);
    file.WriteHeader(false);
    file.ClearBuffers();
    std::vector<uint8_t> copy(static_cast<size_t>(file.GetRecordSize()));
    const auto amount_read = [&](int32_t n, const ReadAhead& ahead = {}) {
      EXPECT_TRUE(file.ReadRecordImage(n, copy, ahead));
      int32_t amount = 0;
      std::memcpy(&amount, copy.data() + 38, 4);
      return amount;
    };
    // A batch a walk names: the pages that hold enough of its records come whole, without a buffer
    // per record; records scattered over pages come as buffers of their own, in one read per run
    // of near neighbours, as a page each would take the cache's room for the eighty records around
    // each that nobody asked for. Every record of the batch is then served without another read.
    const auto run = [](int32_t from, int32_t to) {
      std::vector<int32_t> numbers;
      for (int32_t n = from; from <= to ? n <= to : n >= to; n += from <= to ? 1 : -1) numbers.push_back(n);
      return numbers;
    };
    const auto joined = [](std::vector<int32_t> numbers, std::initializer_list<int32_t> more) {
      numbers.insert(numbers.end(), more);
      return numbers;
    };
    // Reads of more than one piece go to the file as one batch each (ReadPiecesAt).
    struct Batch {
      const char* what;
      int32_t first;
      std::vector<int32_t> named;
      size_t reads;
      int32_t record_buffers;
      int32_t pages;
      int batches;
    };
    std::vector<int32_t> far_pages = run(2, 30);
    for (const int32_t n : run(256, 285)) far_pages.push_back(n);
    const Batch batches[] = {
        {"1, 3, 100 and 290: records, one read for 1 and 3", 1, {290, 100, 3}, 3, 4, 0, 1},
        {"86 on, in order: page 2", 86, run(87, 149), 1, 0, 1, 0},
        {"170 back: page 2", 170, run(169, 110), 1, 0, 1, 0},
        {"60 to 120: pages 1 and 2 in one read", 60, run(61, 120), 1, 0, 2, 1},
        {"1 to 30 and 200 and 290: page 1 and two records", 1, joined(run(2, 30), {200, 290}), 3, 2, 1, 1},
        {"1 to 30 and 256 to 285: pages 1 and 4 in one batch", 1, far_pages, 2, 0, 2, 1},
    };
    ASSERT_GE(file.GetReadAheadLimit(), 64);
    for (const Batch& batch : batches) {
      SCOPED_TRACE(batch.what);
      file.ClearBuffers();
      image->ResetCounts();
      EXPECT_EQ(amount_read(batch.first, ReadAhead::Following(batch.named)), batch.first) << encrypted;
      for (const int32_t n : batch.named) EXPECT_EQ(amount_read(n), n) << encrypted;
      EXPECT_EQ(image->reads.size(), batch.reads) << encrypted;
      EXPECT_EQ(file.CachedBufferCount(), batch.record_buffers) << encrypted;
      EXPECT_EQ(file.RecordPages().CachedBufferCount(), batch.pages) << encrypted;
      EXPECT_EQ(image->batches, batch.batches) << encrypted;
    }
    EXPECT_EQ(file.RecordPages().PerPage(), 85);

    // A write is seen at once (the record's buffer), and after its buffer has left the cache (the
    // page took its image when it left).
    {
      Pinned<TRecord> record = file.GetRecord(100);
      std::memcpy(record->Data() + 38, "\x07\x00\x00\x00", 4);
      record->SetDirty(true);
    }
    EXPECT_EQ(amount_read(100), 7) << encrypted;
    file.FlushDirtyBuffers(false);
    file.TrimBuffers();
    file.ClearBuffers();
    EXPECT_EQ(amount_read(100), 7) << encrypted;
    {
      Pinned<TRecord> record = file.GetRecord(101);
      std::memcpy(record->Data() + 38, "\x09\x00\x00\x00", 4);
      record->SetDirty(true);
    }
    file.FlushDirtyBuffers(false);
    // Many records read through their own buffers push record 101's buffer out of the cache.
    for (int32_t n = 200; n <= 300; ++n) ASSERT_TRUE(file.GetRecord(n));
    EXPECT_EQ(amount_read(101), 9) << encrypted;

    // An append after its page was read: the page does not hold it, its buffer does.
    AppendRecord(file, 301, "Item", 301);
    EXPECT_EQ(amount_read(301), 301) << encrypted;
    file.FlushDirtyBuffers(false);
    file.ClearBuffers();
    EXPECT_EQ(amount_read(290), 290) << encrypted;
    EXPECT_EQ(amount_read(301), 301) << encrypted;
    EXPECT_STREQ(reinterpret_cast<const char*>(copy.data() + 26), "Item");
  }
  table_.cipher = nullptr;
}

TEST_F(DataFileTest, AppendsHeldApartInATransactionAreReadAndWrittenAsTheirBuffersPlainOrEnciphered) {
  // A transaction appends far more records than the cache holds: the least recent ones keep only
  // their images, apart from the buffers. A writer's GetRecord and a reader's copy get each one as
  // written, a change to one held apart stays, and the commit's flush writes each as its buffer
  // would have, enciphered where the table is; the trim after it keeps nothing apart.
  XorCipher cipher(0x5D);
  table_.limits.max_data_buffer_count = 8;
  for (const bool encrypted : {false, true}) {
    table_.cipher = encrypted ? &cipher : nullptr;
    auto image = Create(TwoFields(), encrypted);
    TDataFile file(table_);
    file.Open(OpenImage(image));
    std::vector<uint8_t> copy(static_cast<size_t>(file.GetRecordSize()));
    const auto amount_of = [](const uint8_t* record) {
      int32_t amount = 0;
      std::memcpy(&amount, record + 38, 4);
      return amount;
    };
    const auto amount_read = [&](int32_t n) {
      EXPECT_TRUE(file.ReadRecordImage(n, copy, {}));
      return amount_of(copy.data());
    };
    table_.in_transaction = true;
    image->ResetCounts();
    for (int32_t n = 1; n <= 300; ++n) AppendRecord(file, n, "Item", n);
    EXPECT_FALSE(file.Spilled().Empty()) << encrypted;
    EXPECT_TRUE(image->writes.empty()) << "nothing reaches the file before the commit";
    for (int32_t n = 1; n <= 300; ++n) ASSERT_EQ(amount_read(n), n) << encrypted;
    for (const int32_t n : {1, 150, 299}) {
      Pinned<TRecord> record = file.GetRecord(n);
      ASSERT_EQ(amount_of(record->Data()), n) << encrypted;
      const int32_t changed = n + 1000;
      std::memcpy(record->Data() + 38, &changed, 4);
      record->SetDirty(true);
    }
    // More appends push the changed ones apart again.
    for (int32_t n = 301; n <= 400; ++n) AppendRecord(file, n, "Item", n);
    const auto expected = [](int32_t n) { return n == 1 || n == 150 || n == 299 ? n + 1000 : n; };
    for (int32_t n = 1; n <= 400; ++n) ASSERT_EQ(amount_read(n), expected(n)) << encrypted;

    table_.in_transaction = false;
    file.FlushDirtyBuffers(false);
    file.WriteHeader(false);
    EXPECT_FALSE(file.HasDirty()) << encrypted;
    file.TrimBuffers();
    EXPECT_TRUE(file.Spilled().Empty()) << encrypted;
    file.ClearBuffers();
    for (int32_t n = 1; n <= 400; ++n) ASSERT_EQ(amount_read(n), expected(n)) << encrypted;
    EXPECT_STREQ(reinterpret_cast<const char*>(copy.data() + 26), "Item");
  }
  table_.cipher = nullptr;
  table_.limits = {};
}

TEST_F(DataFileTest, TheLastUpdateIsStoredAsTheDateTimeMinus693594) {
  auto image = Create(TwoFields());
  TDataFile file(table_);
  file.Open(OpenImage(image));
  table_.now = 46000.25;
  file.WriteHeader(true);
  EXPECT_DOUBLE_EQ(bytes::GetDouble(image->contents, 63), 46000.25 - 693594.0);
  EXPECT_DOUBLE_EQ(bytes::GetDouble(image->contents, 63), -647593.75);
  EXPECT_DOUBLE_EQ(file.GetLastUpdate(), 46000.25);
}

TEST_F(DataFileTest, TheChangeCountNeverReturnsToAnEarlierValue) {
  auto image = Create(TwoFields());
  TDataFile file(table_);
  file.Open(OpenImage(image));
  AppendRecord(file, file.NextRecordID(), "One", 1);
  file.FlushDirtyBuffers(false);
  file.WriteHeader(false);
  const uint32_t before = file.GetChangeCount();
  file.EmptyFile();
  EXPECT_GT(file.GetChangeCount(), before);
  EXPECT_EQ(file.GetBufferCount(), 0);
  EXPECT_EQ(file.GetRecordCount(), 0);
  EXPECT_EQ(file.GetFieldCount(), 2);  // descriptors stay
  file.WriteHeader(false);
  EXPECT_EQ(image->contents.size(), 2048u);
  EXPECT_GT(bytes::GetU32(image->contents, 0), before);

  // Past the top it goes on at 1, never 0.
  file.Close();
  bytes::PutU32(image->contents, 0, 0xFFFFFFFFu);
  file.Open(OpenImage(image));
  file.MarkHeaderDirty();
  EXPECT_EQ(file.GetChangeCount(), 1u);
}

TEST_F(DataFileTest, HeaderChangedSeesAnotherWritersCount) {
  auto image = Create(TwoFields());
  TDataFile mine(table_);
  TDataFile theirs(table_);
  mine.Open(OpenImage(image));
  theirs.Open(OpenImage(image));
  EXPECT_FALSE(mine.HeaderChanged());
  theirs.WriteHeader(true);
  EXPECT_TRUE(mine.HeaderChanged());
  EXPECT_FALSE(mine.HeaderChanged());
}

TEST_F(DataFileTest, IdsAreNeverHandedOutTwice) {
  auto image = Create(TwoFields());
  bytes::PutI32(image->contents, 33, 0x7FFFFFFD);
  bytes::PutI32(image->contents, 55, 0x7FFFFFFE);
  TDataFile file(table_);
  file.Open(OpenImage(image));
  // RecordIDs stop one short of the top: a counter there would read as damage to verification.
  EXPECT_EQ(file.NextRecordID(), 0x7FFFFFFE);
  EXPECT_EQ(CodeOf([&] { file.NextRecordID(); }), CAIRN_TABLEFULL);
  EXPECT_EQ(file.GetLastRecordID(), 0x7FFFFFFE);
  EXPECT_EQ(file.NextBlobID(), 0x7FFFFFFF);
  EXPECT_EQ(CodeOf([&] { file.NextBlobID(); }), CAIRN_TABLEFULL);
}

TEST_F(DataFileTest, TheTableIsFullAtTheRecordLimit) {
  table_.limits.max_records = 2;
  auto image = Create(TwoFields());
  TDataFile file(table_);
  file.Open(OpenImage(image));
  AppendRecord(file, 1, "a", 1);
  AppendRecord(file, 2, "b", 2);
  EXPECT_EQ(CodeOf([&] { (void)file.GetRecord(3); }), CAIRN_TABLEFULL);
}

TEST_F(DataFileTest, RecordHashCoversOnlyPlainVisibleFieldsWhenAskedOrWithBlobs) {
  auto fields = LayOut({Field("Name", kFieldTypeString, 10), Field("Notes", kFieldTypeBlob, 0, kSubtypeMemo),
                        Field("Amount", kFieldTypeInteger)});
  fields[2].SetHidden(true);
  auto image = Create(fields);
  TDataFile file(table_);
  file.Open(OpenImage(image));
  std::vector<uint8_t> record(static_cast<size_t>(file.GetRecordSize()), 0xEE);
  const auto input = file.RecordHashInput(record, false);
  ASSERT_EQ(input.size(), record.size() - 25);
  // Name (null byte and 11 bytes) is kept; the BLOB reference is zeroed.
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(input[i], 0xEE) << i;
  for (size_t i = 12; i < 21; ++i) EXPECT_EQ(input[i], 0) << i;
  // Amount is a hidden column: left out as well.
  EXPECT_EQ(input[21], 0);

  // Without BLOB fields the plain record bytes count, unless a statement result asks otherwise.
  auto plain = LayOut({Field("Name", kFieldTypeString, 10), Field("Amount", kFieldTypeInteger)});
  plain[1].SetHidden(true);
  TDataFile other(table_);
  other.Open(OpenImage(Create(plain)));
  std::vector<uint8_t> row(static_cast<size_t>(other.GetRecordSize()), 0xEE);
  EXPECT_EQ(other.RecordHashInput(row, false), std::vector<uint8_t>(row.size() - 25, 0xEE));
  const auto result = other.RecordHashInput(row, true);
  EXPECT_EQ(result[0], 0xEE);
  EXPECT_EQ(result[12], 0);
  EXPECT_EQ(other.ComputeRecordHash(row, false), MD5DigestOfBuffer(row.data() + 25, row.size() - 25));
  EXPECT_NE(other.ComputeRecordHash(row, true), other.ComputeRecordHash(row, false));
}

TEST_F(DataFileTest, ValidateHeaderFindsLayoutAndSizeFaultsAndRepairFixesThem) {
  auto image = Create(TwoFields());
  {
    TDataFile file(table_);
    file.Open(OpenImage(image));
    AppendRecord(file, file.NextRecordID(), "One", 1);
    AppendRecord(file, file.NextRecordID(), "Two", 2);
    file.FlushDirtyBuffers(false);
    file.WriteHeader(false);
    file.File().Sync();
    EXPECT_NO_THROW(file.ValidateHeader());
  }
  {
    // A negative record count is damage.
    auto negative = std::make_shared<FileImage>(*image);
    bytes::PutI32(negative->contents, data_header::kRecordCount, -1);
    TDataFile file(table_);
    file.Open(OpenImage(negative));
    EXPECT_EQ(CodeOf([&] { file.ValidateHeader(); }), CAIRN_HEADERCORRUPT);
  }
  // A third record reached the disk, the header that counts it did not.
  image->contents.resize(image->contents.size() + 48, 0);
  TDataFile file(table_);
  file.Open(OpenImage(image));
  EXPECT_EQ(CodeOf([&] { file.ValidateHeader(); }), CAIRN_HEADERCORRUPT);
  std::vector<std::string> lines;
  EXPECT_FALSE(file.VerifyRepairHeader([&](const std::string& line) { lines.push_back(line); }, true));
  EXPECT_EQ(lines, std::vector<std::string>{"Physical record count not correct"});
  lines.clear();
  EXPECT_FALSE(file.VerifyRepairHeader([&](const std::string& line) { lines.push_back(line); }, false));
  EXPECT_EQ(lines, std::vector<std::string>{"Physical record count not correct, error fixed"});
  EXPECT_EQ(file.GetBufferCount(), 3);
  EXPECT_NO_THROW(file.ValidateHeader());
}

TEST_F(DataFileTest, VerifyReportsEachDescriptorFaultByName) {
  auto fields = TwoFields();
  fields[0].SetName("1Name");
  fields[1].SetDecimals(2);
  fields[1].SetOffset(40);
  auto image = Create(fields);
  TDataFile file(table_);
  file.Open(OpenImage(image));
  EXPECT_EQ(CodeOf([&] { file.ValidateHeader(); }), CAIRN_HEADERCORRUPT);
  std::vector<std::string> lines;
  file.VerifyRepairHeader([&](const std::string& line) { lines.push_back(line); }, false);
  const std::vector<std::string> expected = {
      "Invalid field name (first character) for field 1Name in table header, error fixed",
      "Invalid field decimals for field Amount in table header, error fixed",
      "Invalid field offset for field Amount in table header, error fixed",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(file.GetFieldDescriptor(1)->Name(), "_1Name");
  EXPECT_EQ(file.GetFieldDescriptor(2)->Offset(), 37);
  EXPECT_NO_THROW(file.ValidateHeader());
}

TEST_F(DataFileTest, ACrashBeforeTheHeaderWriteLosesOnlyWhatWasNotSynced) {
  auto image = Create(TwoFields());
  image->synced = image->contents;
  {
    TDataFile file(table_);
    file.Open(OpenImage(image));
    AppendRecord(file, file.NextRecordID(), "Lost", 1);
    file.FlushDirtyBuffers(false);  // written, never synced
  }
  image->Crash();
  TDataFile file(table_);
  file.Open(OpenImage(image));
  EXPECT_EQ(file.GetBufferCount(), 0);
  EXPECT_NO_THROW(file.ValidateHeader());

  // Records synced but the header not: the file is longer than the header says. Open works, the
  // check names the damage and repair takes the records back.
  AppendRecord(file, file.NextRecordID(), "Kept", 2);
  file.FlushDirtyBuffers(false);
  file.File().Sync();
  file.Close();
  image->Crash();
  file.Open(OpenImage(image));
  EXPECT_EQ(CodeOf([&] { file.ValidateHeader(); }), CAIRN_HEADERCORRUPT);
  EXPECT_FALSE(file.VerifyRepairHeader(nullptr, false));
  EXPECT_EQ(file.GetBufferCount(), 1);

  // A torn record at the end is cut off by the repair.
  file.WriteHeader(false);
  file.Close();
  image->contents.resize(image->contents.size() + 20, 0xAB);
  file.Open(OpenImage(image));
  EXPECT_EQ(CodeOf([&] { file.ValidateHeader(); }), CAIRN_HEADERCORRUPT);
  std::vector<std::string> lines;
  file.VerifyRepairHeader([&](const std::string& line) { lines.push_back(line); }, false);
  EXPECT_EQ(lines,
            std::vector<std::string>{"Physical records not aligned on even record size boundaries, error fixed"});
  EXPECT_EQ(image->contents.size(), 2048u + 48u);
  EXPECT_NO_THROW(file.ValidateHeader());
}

// The journal learns what a flush overwrites before it writes: the header, the descriptors when
// dirty and the record runs, each the exact range the writes then cover.
TEST_F(DataFileTest, AFlushNamesItsHeaderDescriptorAndRecordRangesBeforeWriting) {
  auto image = Create(TwoFields());
  TDataFile file(table_);
  file.Open(OpenImage(image));
  for (int i = 0; i < 3; ++i) AppendRecord(file, file.NextRecordID(), "R", i);
  file.UpdateFieldDescriptor(2, *file.GetFieldDescriptor(2));
  const FlushPlan plan = file.CollectFlush();
  const std::vector<ByteRange>& ranges = plan.ranges;
  const int64_t header = file.GetHeaderSize();
  const int64_t record = file.GetRecordSize();
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[0].offset, 0);
  EXPECT_EQ(ranges[0].length, 512);
  EXPECT_EQ(ranges[1].offset, 512);
  EXPECT_EQ(ranges[1].length, 2 * 768);
  EXPECT_EQ(ranges[2].offset, header);
  EXPECT_EQ(ranges[2].length, 3 * record);

  const DirtyState dirty = file.SaveDirtyState();
  EXPECT_EQ(plan.dirty.buffers, dirty.buffers);
  EXPECT_TRUE(dirty.header);
  EXPECT_TRUE(dirty.descriptors);
  EXPECT_EQ(dirty.buffers.size(), 3u);
  image->ResetCounts();
  file.FlushDirtyBuffers(false);
  file.WriteHeader(false);
  file.WriteDescriptors();
  ASSERT_EQ(image->writes.size(), 3u);
  for (const auto& write : image->writes) {
    const bool named = std::any_of(ranges.begin(), ranges.end(), [&](const ByteRange& r) {
      return r.offset == write.offset && r.length == static_cast<int64_t>(write.count);
    });
    EXPECT_TRUE(named) << write.offset;
  }
  EXPECT_TRUE(file.SaveDirtyState().Empty());

  // Writes that were put back leave the cache with changes the file lacks: all dirty again.
  file.RestoreDirtyState(dirty);
  EXPECT_EQ(file.CollectFlush().ranges.size(), 3u);
  EXPECT_TRUE(file.Header().Dirty());
  EXPECT_TRUE(file.DescriptorsDirty());
}

TEST_F(DataFileTest, TheKeptHeaderImageIsWhatTheFileHoldsOrNothing) {
  class KeepingTable : public ClockTable {
   public:
    bool KeepsDiskImages() const override { return true; }
  };
  KeepingTable keeping;
  keeping.table_name = table_.table_name;
  keeping.signature_digest = table_.signature_digest;
  keeping.default_signature_digest = table_.default_signature_digest;
  auto image = Create(TwoFields());
  auto held = [&] { return std::vector<uint8_t>(image->contents.begin(), image->contents.begin() + 512); };
  TDataFile file(keeping);
  file.Open(OpenImage(image));
  auto kept = [&] { return file.CollectFlush().kept_header; };

  file.ReadHeader();
  ASSERT_NE(kept(), nullptr);
  EXPECT_EQ(*kept(), held());
  // Changed in memory only: the file still holds the image read.
  const std::vector<uint8_t> before = held();
  AppendRecord(file, file.NextRecordID(), "R", 1);
  file.MarkHeaderDirty();
  ASSERT_NE(kept(), nullptr);
  EXPECT_EQ(*kept(), before);
  file.FlushDirtyBuffers(false);
  file.WriteHeader(false);
  ASSERT_NE(held(), before);
  ASSERT_NE(kept(), nullptr);
  EXPECT_EQ(*kept(), held());

  // Whatever may write the header behind the cache, or put another one into it, drops the image.
  (void)file.TakeHeaderImage();
  EXPECT_EQ(kept(), nullptr);
  file.ReadHeader();
  file.ForgetDiskImages();
  EXPECT_EQ(kept(), nullptr);
  file.ReadHeader();
  file.LoadHeader(held());
  EXPECT_EQ(kept(), nullptr);

  // A table that keeps no images keeps none of its header either.
  TDataFile plain(table_);
  plain.Open(OpenImage(Create(TwoFields())));
  plain.ReadHeader();
  EXPECT_EQ(plain.CollectFlush().kept_header, nullptr);
}

TEST_F(DataFileTest, RecordTableAndSemaphoreLocksLieBelowTheDataFileTop) {
  auto image = Create(TwoFields());
  TDataFile mine(table_);
  TDataFile theirs(table_);
  mine.Open(OpenImage(image));
  theirs.Open(OpenImage(image));
  ASSERT_TRUE(mine.LockRecord(1));
  using Range = std::pair<int64_t, int64_t>;
  EXPECT_EQ(image->locks.back(), Range(0xFFFFFFFE, 1));
  EXPECT_FALSE(theirs.LockRecord(1));
  EXPECT_TRUE(theirs.LockRecord(2));
  EXPECT_FALSE(theirs.LockTable());  // the table lock covers every record byte
  ASSERT_TRUE(mine.UnlockRecord(1));
  ASSERT_TRUE(theirs.UnlockRecord(2));
  ASSERT_TRUE(theirs.LockTable());
  EXPECT_EQ(image->locks.back(), Range(0xF4143DFF, 200'000'000));
  EXPECT_FALSE(mine.LockRecord(7));
  ASSERT_TRUE(mine.LockSemaphore(1));  // semaphores lie below the table lock
  EXPECT_EQ(image->locks.back(), Range(0xF4143DFE, 1));
  EXPECT_FALSE(theirs.LockSemaphore(1));
  EXPECT_TRUE(mine.UnlockSemaphore(1));
  EXPECT_TRUE(theirs.UnlockTable());
  EXPECT_FALSE(theirs.UnlockTable());  // nothing held any more
  EXPECT_TRUE(image->locks.empty());
}

TEST_F(DataFileTest, AHeaderFromElsewhereIsCheckedLikeOneFromDisk) {
  const auto image = Create(TwoFields());
  auto descriptors = [&](const std::vector<uint8_t>& bytes) {
    std::vector<FieldDescriptor> fields(2);
    for (size_t i = 0; i < 2; ++i) {
      std::memcpy(fields[i].Bytes().data(), bytes.data() + 512 + i * 768, 768);
    }
    return fields;
  };
  TDataFile file(table_);
  file.LoadHeader(std::span<const uint8_t>(image->contents.data(), 512));
  file.LoadFieldDescriptors(descriptors(image->contents));
  EXPECT_EQ(file.GetFieldDescriptor(2)->Name(), "Amount");
  EXPECT_EQ(file.GetRecordSize(), 48);
  EXPECT_FALSE(file.IsOpen());  // a header from elsewhere never touches a disk file

  file.LoadCounters(41, 9, 46001.5, 40);
  EXPECT_EQ(file.GetBufferCount(), 41);
  EXPECT_EQ(file.GetLastAutoInc(), 9);
  EXPECT_DOUBLE_EQ(file.GetLastUpdate(), 46001.5);
  EXPECT_EQ(file.GetRecordCount(), 40);
  EXPECT_EQ(CodeOf([&] { file.LoadCounters(-1, 0, 0, 0); }), CAIRN_HEADERCORRUPT);
  EXPECT_EQ(CodeOf([&] { file.LoadCounters(INT32_MAX, 0, 0, 0); }), CAIRN_HEADERCORRUPT);

  auto damaged = image->contents;
  bytes::PutU16(damaged, 45, 16);
  EXPECT_EQ(CodeOf([&] { file.LoadHeader(std::span<const uint8_t>(damaged.data(), 512)); }), CAIRN_HEADERCORRUPT);
  EXPECT_EQ(CodeOf([&] { file.LoadHeader(std::span<const uint8_t>(image->contents.data(), 100)); }),
            CAIRN_HEADERCORRUPT);
  file.LoadHeader(std::span<const uint8_t>(image->contents.data(), 512));
  EXPECT_EQ(CodeOf([&] { file.LoadFieldDescriptors({}); }), CAIRN_HEADERCORRUPT);  // the header counts two
}

}  // namespace
}  // namespace cairn

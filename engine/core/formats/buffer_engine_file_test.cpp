// The buffer cache over real engine files (on disk and in memory): a data file written, closed
// and read back with read-ahead through the engine's shared file objects.
#include "engine/core/cache/buffer_engine_file.h"

#include <gtest/gtest.h>

#include "engine/core/cache/buffer_engine_table.h"
#include "engine/core/cache/buffer_test_file.h"
#include "engine/core/engine/data_engine.h"
#include "engine/core/formats/data_file.h"
#include "engine/core/values/field_types.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using testing_files::CodeOf;

// The engine's share of the seam, with a table of fixed names that is never in a transaction.
class OrdersTable : public EngineBufferedTable {
 public:
  using EngineBufferedTable::EngineBufferedTable;
  std::string ErrorTableName() const override { return "orders"; }
  std::string ErrorDatabaseName() const override { return "Shop"; }
  bool InTransaction() const override { return false; }
  bool OpenedExclusive() const override { return false; }
  bool StrictChangeDetection() const override { return true; }
  bool ForceBufferFlush() const override { return false; }
  bool HeaderWritten() const override { return header_written_; }
  void SetHeaderWritten() override { header_written_ = true; }
  // The table is plain: the open asks AcceptPassword only for an encrypted header, so the refusal
  // below is not reached.
  const BufferCipher* Cipher() const override { return nullptr; }
  bool AcceptPassword(const MD5Digest& /*check_value*/) override { return false; }
  bool ReadLockTableCheck() override { return false; }

 private:
  bool header_written_ = false;
};

// The parameter chooses an in-memory file (true) or one on disk (false); both run through the same
// engine and cache code.
class EngineBlockFileTest : public ::testing::TestWithParam<bool> {
 protected:
  EngineBlockFileTest() {
    engine_.Start("cairn.lck");
    table_ = std::make_unique<OrdersTable>(engine_);
  }

  // Makes a new TEngineFile on each call under the same name, so a later call with create false
  // finds what an earlier one created. The wrapper takes over the file object.
  std::unique_ptr<BlockFile> File(bool create) {
    auto file = std::make_unique<TEngineFile>(&engine_);
    file->InMemory = GetParam();
    file->FileName = GetParam() ? std::string("Memory/orders.dat") : dir_.File("orders.dat");
    if (create) {
      file->CreateFile();
    } else {
      file->Open();
    }
    return std::make_unique<EngineBlockFile>(std::move(file));
  }

  testing_support::TempDir dir_;
  TDataEngine engine_;
  // Held by pointer because the table is made only once the engine has been started. It is
  // declared after engine_ and so destroyed before it.
  std::unique_ptr<OrdersTable> table_;
};

TEST_P(EngineBlockFileTest, RecordsWrittenThroughTheCacheReadBackAfterReopening) {
  FieldDescriptor field;
  field.SetNumber(1);
  field.SetName("Amount");
  field.SetType(kFieldTypeInteger);
  field.SetFieldSize(4);
  // A field takes one byte more than its size, and the value follows that byte, so it starts at
  // 26. 25 + 4 + 1 = 30 bytes round up to the 32-byte record used below.
  field.SetOffset(25);
  constexpr int32_t kRecords = 300;
  {
    TDataFile file(*table_);
    file.CreateFile(File(true));
    TableHeaderInfo info;
    info.index_page_size = 4096;
    info.blob_block_size = 512;
    file.SetHeaderInfo(info);
    // Comes before the first record is touched, as it sets the record size that the cache is sized
    // by.
    file.SetFieldDescriptors(std::vector<FieldDescriptor>{field});
    for (int32_t i = 1; i <= kRecords; ++i) {
      Pinned<TRecord> record = file.GetRecord(i);
      ASSERT_TRUE(record);
      // Ids count up from 1 in a new file, so record i gets id i, which the reading loop checks.
      record->SetRecordID(file.NextRecordID());
      bytes::PutI32({record->Data(), 32}, 26, i * 3);
      record.Release();
    }
    file.FlushDirtyBuffers(false);
    file.WriteDescriptors();
    file.WriteHeader(false);
    file.Close();
  }
  TDataFile file(*table_);
  file.Open(File(false));
  ASSERT_EQ(file.GetBufferCount(), kRecords);
  EXPECT_NO_THROW(file.ValidateHeader());
  for (int32_t i = 1; i <= kRecords; ++i) {
    Pinned<TRecord> record = file.GetRecord(i, {file.GetReadAheadLimit(), ReadDirection::kForward});
    ASSERT_TRUE(record);
    ASSERT_EQ(record->GetRecordID(), i);
    ASSERT_EQ(bytes::GetI32({record->Data(), 32}, 26), i * 3);
    record.Release();
  }
  file.EmptyFile();
  // The 512-byte header and one descriptor of 768 bytes remain: emptying removes the records and
  // keeps the table's layout.
  EXPECT_EQ(file.File().Size(), 512 + 768);
  file.Close();

  // Errors carry the table's names through the engine's raise path.
  {
    auto raw = File(false);
    const uint8_t version = 9;
    // Byte 8 holds the format version. The scope ends the use of this file before the table opens
    // it again.
    raw->WriteAt(8, &version, 1);
  }
  try {
    file.Open(File(false));
    ADD_FAILURE() << "opened a file of an unknown format";
  } catch (const ECairnEngineError& error) {
    EXPECT_EQ(error.Code(), CAIRN_BADSIGNATURE);
    EXPECT_EQ(error.Table(), "orders");
    EXPECT_EQ(error.Database(), "Shop");
  }
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, EngineBlockFileTest, ::testing::Values(false, true));

}  // namespace
}  // namespace cairn

// Transfers through the table component (delimited text import and export, table streams) and
// BLOB streams of its fields, over the real engine.
#include <gtest/gtest.h>

#include "engine/components/cairn_blob_stream.h"
#include "engine/components/cairn_table.h"
#include "engine/components/table_test_support.h"
#include "engine/core/database/data_table_test_support.h"
#include "engine/core/engine/server_interface.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "platform/dataset/field_classes.h"
#include "platform/dataset/streams.h"

namespace cairn {
namespace {

using components_testing::MessageOf;
using components_testing::TableSessionsTest;
using table_testing::CodeOf;
using table_testing::FileBytes;
using namespace platform;  // the dataset names

// Moves the records of a five-record table into an empty one of the same structure, by delimited
// text and by stream, and edits a BLOB field through streams. The constructor opens and fills
// `items`, creates the table "Copy" through a temporary component and leaves `copy` closed, so
// each test chooses whether an import meets a closed or an open dataset. Round trips are judged by
// comparing the strings that Rows builds. TextFile gives the name handed to the component,
// TextFilePath the place where the test reads the bytes; the two differ when Remote() is true.
class TransferTest : public TableSessionsTest {
 protected:
  TransferTest() : items(Items()) {
    items->Open();
    Fill(*items, 5);
    TCairnTable maker;
    maker.SetDatabaseName("Company");
    maker.SetTableName("Copy");
    DefineItems(maker);
    maker.CreateTable();
    copy = Items();
    copy->SetTableName("Copy");
  }

  // The table must be open, and the walk leaves it at its end. Notes is not part of a row, so
  // equal rows say nothing about the BLOB field.
  std::vector<std::string> Rows(TCairnTable& table) {
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) {
      rows.push_back(table.FieldByName("ID").AsString() + "|" + table.FieldByName("Name").AsString() + "|" +
                     table.FieldByName("Amount").AsString());
    }
    return rows;
  }

  std::string File(const std::string& name) const { return folder() + "/" + name; }
  // A delimited text file as the table names it: a path here, or a bare name that the server
  // finds in its database's transfer folder (it refuses a path).
  std::string TextFile(const std::string& name) const { return Remote() ? name : File(name); }
  // Where that file is.
  std::string TextFilePath(const std::string& name) const {
    // The folder name comes from default-constructed settings, so the path holds only while the
    // test server keeps that default.
    return Remote() ? CompanyFolder() + "/" + ServerSettings{}.ServerTransferFolder + "/" + name : File(name);
  }

  std::unique_ptr<TCairnTable> items;
  std::unique_ptr<TCairnTable> copy;
};

TEST_P(TransferTest, ExportAndImportRoundTripThroughTheDataset) {
  std::vector<uint16_t> progress;
  items->OnExportProgress = [&](TDataSet&, uint16_t percent) { progress.push_back(percent); };
  // Leaves the first record on purpose: an export that moved the dataset's own position would show
  // in the ID check below.
  items->Last();
  items->ExportTable({.file_name = TextFile("items.txt"), .headers = true});
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 5) << "the dataset stays on its record";
  EXPECT_FALSE(progress.empty());
  const std::string text = FileBytes(TextFilePath("items.txt"));
  // Lines end in CR LF. The cut is made at the line feed, so the carriage return stays in the
  // compared text.
  EXPECT_EQ(text.substr(0, text.find('\n')), "ID,Name,Amount,Notes\r") << "every field in order";

  // Into the closed copy, the fields named by the header line.
  copy->ImportTable({.file_name = TextFile("items.txt"), .headers = true, .field_names = {{"Nothing"}}});
  copy->Open();
  EXPECT_EQ(Rows(*copy), Rows(*items));
}

TEST_P(TransferTest, AFieldListPicksTheColumnsAndAnOpenTableResyncs) {
  items->ExportTable({.file_name = TextFile("two.txt"), .delimiter = ';', .field_names = {{"ID", "Amount"}}});
  // Without headers the file starts with the first record: ID 1, the semicolon, Amount 10 and CR
  // LF make six characters.
  EXPECT_EQ(FileBytes(TextFilePath("two.txt")).substr(0, 6), "1;10\r\n");
  EXPECT_EQ(CodeOf([&] { items->ExportTable({.file_name = TextFile("bad.txt"), .field_names = {{"Nothing"}}}); }),
            CAIRN_OUTOFRANGE);

  copy->Open();
  // Without headers the list names the file's columns by position. The second name matches no
  // field of the table, which drops that column without an error.
  copy->ImportTable({.file_name = TextFile("two.txt"), .delimiter = ';', .field_names = {{"ID", "Skipped"}}});
  EXPECT_EQ(copy->RecordCount(), 5);
  EXPECT_FALSE(copy->IsEmpty()) << "the open dataset shows the imported records";
  copy->First();
  EXPECT_EQ(copy->FieldByName("ID").AsInteger(), 1);
  EXPECT_TRUE(copy->FieldByName("Amount").IsNull()) << "the second column was skipped";
}

TEST_P(TransferTest, StreamsSaveAndLoadTheTable) {
  TMemoryStream stream;
  std::vector<uint16_t> progress;
  items->OnSaveToStreamProgress = [&](TDataSet&, uint16_t percent) { progress.push_back(percent); };
  items->SaveToStream(stream);
  EXPECT_GT(stream.Size(), 0);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  copy->Open();
  // The stream is passed on as the save left it, with no rewind by the caller.
  copy->LoadFromStream(stream);
  EXPECT_EQ(Rows(*copy), Rows(*items));

  // An empty table's image replaces a longer stream's contents.
  TMemoryStream empty;
  // Far longer than the image of an empty table, so the size check below fails if saving only
  // overwrites the start of the old contents.
  const std::string junk(100'000, 'j');
  empty.Write(junk.data(), static_cast<int64_t>(junk.size()));
  TCairnTable none;
  none.SetDatabaseName("Company");
  none.SetTableName("None");
  DefineItems(none);
  none.CreateTable();
  none.SaveToStream(empty);
  EXPECT_LT(empty.Size(), 10'000);
  none.LoadFromStream(empty);
  none.Open();
  EXPECT_TRUE(none.IsEmpty());

  TMemoryStream damaged;
  damaged.Write(junk.data(), 64);
  // A failed load must also leave the open dataset usable, hence the check of its state
  // afterwards.
  EXPECT_EQ(CodeOf([&] { copy->LoadFromStream(damaged); }), CAIRN_LOADSTREAMERROR);
  EXPECT_EQ(copy->State(), dsBrowse);
}

TEST_P(TransferTest, BlobStreamsSeekWriteTruncateAndCancel) {
  items->First();
  TField& notes = items->FieldByName("Notes");
  // The state is checked when the stream is created, before a byte is written.
  EXPECT_EQ(MessageOf([&] { items->CreateBlobStream(notes, bmWrite); }), "Table is not in edit or insert mode");
  items->Edit();
  {
    std::unique_ptr<TStream> blob = items->CreateBlobStream(notes, bmWrite);
    blob->Write("hello", 5);
    // Five bytes are written so far; five more at position 10 make the size 15, with bytes 5 to 9
    // as the gap.
    EXPECT_EQ(blob->Seek(10, soBeginning), 10) << "past the end";
    blob->Write("world", 5);
    EXPECT_EQ(blob->Size(), 15);
    blob->Seek(0, soBeginning);
    char read[15] = {};
    EXPECT_EQ(blob->Read(read, 15), 15);
    EXPECT_EQ(std::string(read, 5), "hello");
    EXPECT_EQ(std::string(read + 10, 5), "world");
  }
  {
    // A second stream in the same edit continues the first's changes.
    auto blob = std::unique_ptr<TCairnBlobStream>(
        static_cast<TCairnBlobStream*>(items->CreateBlobStream(notes, bmReadWrite).release()));
    EXPECT_EQ(blob->GetBlobSize(), 15);
    blob->Seek(3, soBeginning);
    // Truncate cuts at the current position, so `hel` remains; SetSize(6) then adds three zero
    // bytes.
    blob->Truncate();
    EXPECT_EQ(blob->Size(), 3);
    blob->SetSize(6);
    EXPECT_EQ(blob->Size(), 6);
  }
  items->Post();
  // The explicit length 6 is needed because a string built from the literal alone would end at its
  // first zero byte.
  EXPECT_EQ(notes.AsString(), std::string("hel\0\0\0", 6));

  items->Edit();
  notes.SetAsString("changed");
  EXPECT_EQ(notes.AsString(), "changed");
  items->Cancel();
  EXPECT_EQ(notes.AsString(), std::string("hel\0\0\0", 6)) << "a cancelled edit keeps the stored BLOB";

  notes.SetReadOnly(true);
  items->Edit();
  // The dataset is in edit mode this time, so the refusal comes from the field's read-only flag.
  EXPECT_EQ(MessageOf([&] { items->CreateBlobStream(notes, bmWrite); }), "Field 'Notes' cannot be modified");
  items->Cancel();
  notes.SetReadOnly(false);

  // No record lies in the range 99 to 99. A read stream can still be created on the empty dataset,
  // and it yields no bytes.
  items->SetRange({Variant(99)}, {Variant(99)});
  ASSERT_TRUE(items->IsEmpty());
  std::unique_ptr<TStream> nothing = items->CreateBlobStream(notes, bmRead);
  char byte = 0;
  EXPECT_EQ(nothing->Read(&byte, 1), 0);
  EXPECT_EQ(nothing->Size(), 0);
}

KESTAL_TABLE_SUITE_BOTH_WAYS(TransferTest);

}  // namespace
}  // namespace cairn

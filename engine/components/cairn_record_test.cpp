// Triggers and record errors of the engine component over the real engine: the trigger record
// before and after writes, the errors handlers raise, and record-error answers.
#include "engine/components/cairn_record.h"

#include <gtest/gtest.h>

#include "engine/components/table_test_support.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "platform/os/abort.h"

namespace cairn {
namespace {

using components_testing::TableTest;
using namespace platform;  // the dataset names

// Runs each test against an open Items table while handlers are set on the component that engine()
// returns. The handlers capture locals of the test body by reference, so the destructor clears
// them; its body runs before items is destroyed, and closing the table then meets no handler whose
// captures are gone.
class RecordEventsTest : public TableTest {
 protected:
  RecordEventsTest() : items(Items()) { items->Open(); }
  ~RecordEventsTest() override {
    engine().SetBeforeInsertTrigger({});
    engine().SetBeforeUpdateTrigger({});
    engine().SetAfterUpdateTrigger({});
    engine().SetBeforeDeleteTrigger({});
    engine().SetOnInsertError({});
  }

  std::unique_ptr<TCairnTable> items;
};

// The trigger's edits must show up both in the posting dataset and in the table. Amount is left
// unset, so the trigger finds it null and puts 99 there, and "First" becomes "First!".
TEST_F(RecordEventsTest, ABeforeInsertTriggerChangesTheStoredRecord) {
  std::string table_seen;
  TCairnSession* session_seen = nullptr;
  TCairnDatabase* database_seen = nullptr;
  engine().SetBeforeInsertTrigger(
      [&](TCairnEngine&, TCairnSession& session, TCairnDatabase& db, const std::string& table, TCairnRecord& record) {
        table_seen = table;
        session_seen = &session;
        database_seen = &db;
        EXPECT_TRUE(record.IsEditing());
        if (record.FieldByName("Amount").IsNull()) record.FieldByName("Amount").SetAsInteger(99);
        record.FieldByName("Name").SetAsString(record.FieldByName("Name").AsString() + "!");
      });
  items->Append();
  items->FieldByName("ID").SetAsInteger(1);
  items->FieldByName("Name").SetAsString("First");
  items->Post();
  EXPECT_EQ(table_seen, "Items");
  EXPECT_EQ(session_seen, &default_session());
  EXPECT_EQ(database_seen, &database);
  EXPECT_EQ(items->FieldByName("Amount").AsInteger(), 99);
  EXPECT_EQ(items->FieldByName("Name").AsString(), "First!");
  // Reopening makes the second check read the row from the table again instead of from the
  // dataset's own buffer.
  items->Close();
  items->Open();
  EXPECT_EQ(items->FieldByName("Name").AsString(), "First!") << "stored so";
}

// After the write the record can be read but not changed. The trigger notes the new name, the old
// name, and the name once more after an attempted write, which gives "Renamed", "Item 2",
// "Renamed".
TEST_F(RecordEventsTest, AnAfterUpdateTriggerSeesTheNewAndTheOldValues) {
  Fill(*items, 2);
  std::vector<std::string> seen;
  engine().SetAfterUpdateTrigger(
      [&](TCairnEngine&, TCairnSession&, TCairnDatabase&, const std::string&, TCairnRecord& record) {
        EXPECT_FALSE(record.IsEditing());
        seen.push_back(record.FieldByName("Name").AsString());
        seen.push_back(record.FieldByName("Name").OldValue().AsString());
        record.FieldByName("Name").SetAsString("ignored");  // outside edit state: nothing
        seen.push_back(record.FieldByName("Name").AsString());
        TCairnRecordDataSet& dataset = record.RecordDataSet();
        EXPECT_EQ(dataset.RecordCount(), 1);
        // With one record, a single Next is enough to reach the end and a single Prior to reach
        // the beginning.
        dataset.Next();
        EXPECT_TRUE(dataset.Eof());
        dataset.Prior();
        EXPECT_TRUE(dataset.Bof());
      });
  ASSERT_TRUE(items->Locate("ID", Variant(2), {}));
  items->Edit();
  items->FieldByName("Name").SetAsString("Renamed");
  items->Post();
  EXPECT_EQ(seen, (std::vector<std::string>{"Renamed", "Item 2", "Renamed"}));
}

// A foreign exception is wrapped in an engine error that carries the table name and the original
// text, whereas an engine error keeps its own code. In both cases the row has to survive the
// failed delete.
TEST_F(RecordEventsTest, ANonEngineExceptionOfATriggerBecomes11314AndNothingIsWritten) {
  Fill(*items, 1);
  engine().SetBeforeDeleteTrigger([](TCairnEngine&, TCairnSession&, TCairnDatabase&, const std::string&,
                                     TCairnRecord&) { throw std::runtime_error("not today"); });
  try {
    items->Delete();
    FAIL() << "the delete went through";
  } catch (const ECairnEngineError& error) {
    EXPECT_EQ(error.Code(), CAIRN_TRIGGERERROR);
    EXPECT_EQ(error.Table(), "Items");
    EXPECT_EQ(error.ErrorMessage(), "not today");
    EXPECT_NE(std::string(error.what()).find("An error occurred during a trigger on the table 'Items' - not today"),
              std::string::npos);
  }
  // The before-delete trigger threw, so the one row must still be counted.
  EXPECT_EQ(items->RecordCount(), 1);

  // An engine error passes unchanged.
  engine().SetBeforeDeleteTrigger([&](TCairnEngine& component, TCairnSession&, TCairnDatabase&, const std::string&,
                                      TCairnRecord&) { component.DataEngine().Errors().RaiseError(CAIRN_KEYVIOL); });
  try {
    items->Delete();
    FAIL() << "the delete went through";
  } catch (const ECairnEngineError& error) {
    EXPECT_EQ(error.Code(), CAIRN_KEYVIOL);
  }
  engine().SetBeforeDeleteTrigger({});
  // With the trigger gone the same delete succeeds, which shows that the two failures left the row
  // in a deletable state.
  items->Delete();
  EXPECT_TRUE(items->IsEmpty());
}

// A memo of 3000 characters is read from inside an update and a delete trigger. The second update
// touches Amount alone, so both triggers must see the same text.
TEST_F(RecordEventsTest, TriggersReadTheMemoOfTheRecordAndTheTableStaysSound) {
  Fill(*items, 2);
  ASSERT_TRUE(items->Locate("ID", Variant(1), {}));
  items->Edit();
  items->FieldByName("Notes").SetAsString(std::string(3000, 'n'));
  items->Post();
  std::vector<std::string> memos;
  const auto read_memo = [&](TCairnEngine&, TCairnSession&, TCairnDatabase&, const std::string&, TCairnRecord& record) {
    memos.push_back(record.FieldByName("Notes").AsString());
  };
  engine().SetBeforeUpdateTrigger(read_memo);
  engine().SetBeforeDeleteTrigger(read_memo);
  items->Edit();
  items->FieldByName("Amount").SetAsInteger(5);
  items->Post();
  items->Delete();
  EXPECT_EQ(memos, (std::vector<std::string>{std::string(3000, 'n'), std::string(3000, 'n')}));
  // Row 1 was the one deleted, so ID 2 alone remains.
  EXPECT_EQ(AllIds(*items), (std::vector<int>{2}));
  items->Close();
  EXPECT_TRUE(items->RepairTable()) << "nothing damaged";
}

// Covers the answers to a failed insert and, at the end, an update for which no error handler is
// set.
TEST_F(RecordEventsTest, ARecordErrorHandlerAnswersRetryAndAbort) {
  Fill(*items, 3);
  int calls = 0;
  engine().SetOnInsertError([&](TCairnEngine&, TCairnSession&, TCairnDatabase&, const std::string& table,
                                TCairnRecord& record, const std::exception& error, TDataAction& action) {
    ++calls;
    EXPECT_EQ(table, "Items");
    EXPECT_EQ(ErrorCodeOf(error), CAIRN_KEYVIOL);
    EXPECT_TRUE(record.IsEditing());
    // A free key, and a retry with it.
    record.FieldByName("ID").SetAsInteger(record.FieldByName("ID").AsInteger() + 10);
    action = daRetry;
  });
  items->Append();
  // Key 2 is taken, so the handler runs once, turns it into 2 + 10 = 12 and asks for a retry. That
  // key is free, and the handler is not called again.
  items->FieldByName("ID").SetAsInteger(2);
  items->Post();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(AllIds(*items), (std::vector<int>{1, 2, 3, 12}));

  engine().SetOnInsertError([&](TCairnEngine&, TCairnSession&, TCairnDatabase&, const std::string&, TCairnRecord&,
                                const std::exception&, TDataAction& action) { action = daAbort; });
  items->Append();
  items->FieldByName("ID").SetAsInteger(3);
  EXPECT_THROW(items->Post(), EAbort);
  // The aborted Post leaves the dataset in insert state, and Cancel drops the pending row. The
  // count stays at 4: the three filled rows and the retried 12.
  items->Cancel();
  EXPECT_EQ(items->RecordCount(), 4);

  // Without a handler for updates the error goes on as it was.
  ASSERT_TRUE(items->Locate("ID", Variant(12), {}));
  items->Edit();
  // Key 1 belongs to another row. The handler still installed is for inserts, so this update
  // raises the plain key violation instead of EAbort.
  items->FieldByName("ID").SetAsInteger(1);
  try {
    items->Post();
    FAIL() << "a duplicate key was written";
  } catch (const ECairnEngineError& error) {
    EXPECT_EQ(error.Code(), CAIRN_KEYVIOL);
  }
  items->Cancel();
}

// The insert goes straight through an engine cursor, yet the trigger must receive a session and a
// database component standing for the engine objects in use.
TEST_F(RecordEventsTest, AWriteOfAnEngineSessionWithoutComponentsGetsComponentsFrontingIt) {
  // An engine session made outside the components, as the database server makes them.
  auto* served = dynamic_cast<TDataSession*>(engine().DataEngine().Sessions().CreateSession());
  ASSERT_NE(served, nullptr);
  served->SessionName = "Served";
  DatabaseHandle served_database = served->OpenDatabase("Served", database.Directory());
  std::vector<std::string> seen;
  engine().SetBeforeInsertTrigger(
      [&](TCairnEngine&, TCairnSession& session, TCairnDatabase& db, const std::string& table, TCairnRecord& record) {
        seen.push_back(session.SessionName());
        seen.push_back(db.Directory());
        seen.push_back(table);
        seen.push_back(record.FieldByName("Name").AsString());
        EXPECT_EQ(db.EngineDatabase(), served_database.get());
      });
  CursorHandle cursor = served_database->OpenCursor({.table_name = "Items"});
  std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()));
  cursor->InitRecord(record);
  // The record is built by hand: field 1 takes the raw bytes of a 32-bit integer, and field 2
  // takes a zero-terminated string that the trigger reads back as Name.
  const int32_t id = 5;
  cursor->SetFieldData(1, record, reinterpret_cast<const uint8_t*>(&id));
  cursor->SetFieldData(2, record, reinterpret_cast<const uint8_t*>("Served"));
  cursor->AppendRecord(record);
  EXPECT_EQ(seen, (std::vector<std::string>{"Served", database.Directory(), "Items", "Served"}));
  TCairnSession* fronting = engine().FindSession("Served");
  ASSERT_NE(fronting, nullptr);
  // The component found under the engine session's name must front that very session, not a new
  // one that happens to share the name.
  EXPECT_EQ(fronting->EngineSession(), served);
}

}  // namespace
}  // namespace cairn

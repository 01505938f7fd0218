// Altering tables: a change of names only rewrites the descriptors; a change of storage writes the
// table anew, converting values, with a data-lost hook script answering for the values and records
// that cannot be kept; without a hook, or when it answers stop, the table stays exactly as it was.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::Definition;
using cursor_testing::EveryIndexVerifies;
using cursor_testing::Field;
using cursor_testing::Fixture;
using cursor_testing::Index;
using cursor_testing::kAmount;
using cursor_testing::kName;
using cursor_testing::kPrice;
using cursor_testing::MakeTable;
using cursor_testing::Records;
using cursor_testing::Row;

// One question of the data-lost hook and the answer the script gives.
struct Answer {
  TDataLossCause cause;
  std::string context;
};

// A hook script: answers Continue with go_on (and stop_asking), recording every question.
struct Script {
  bool go_on = true;
  bool stop_asking = false;
  std::vector<Answer> asked;
};

DataLostHook HookOf(Script& script) {
  return {&script, [](void* data, TDataLossCause cause, std::string_view context, bool& stop_asking, bool& go_on) {
            Script& s = *static_cast<Script*>(data);
            s.asked.push_back({cause, std::string(context)});
            go_on = s.go_on;
            stop_asking = s.stop_asking;
          }};
}

class TableRebuildTest : public ::testing::Test {
 protected:
  TableRebuildTest() : fixture(dir.path()) {
    // Names that are numbers, and two that are not.
    for (int32_t i = 0; i < 20; ++i) rows.push_back({std::to_string(i * 10), i % 5, i * 2.0});
    rows[3].name = "three";
    rows[7].name = "seven";
    rows[9].name.reset();
    MakeTable(*fixture.database, "Parts", Definition({{.name = "ByAmount", .fields = {kAmount}}}), rows);
    // A deleted record: the slot a rewrite drops and a descriptor change keeps.
    auto cursor = Open();
    cursor->SetIndexName("");
    std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()));
    cursor->SetRecordNumber(20);
    cursor->GetCurrentRecord(record);
    cursor->DeleteRecord(record);
    before = Images(*cursor);
  }

  std::unique_ptr<LocalCursor> Open() { return cursor_testing::OpenCursor(*fixture.database, "Parts"); }
  static std::vector<std::vector<uint8_t>> Images(LocalCursor& cursor) { return Records(cursor); }

  // The table's definition as the alter request takes it: fields by their numbers.
  AlterTableRequest Request() {
    AlterTableRequest request;
    request.definition = Definition({{.name = "ByAmount", .fields = {kAmount}}});
    return request;
  }
  bool Alter(AlterTableRequest request, Script* script = nullptr) {
    LocalCursor alterer(*fixture.database);
    alterer.SetTableName("Parts");
    alterer.SetOpenOptions({.exclusive = true});
    if (script != nullptr) alterer.Hooks().SetDataLostHook(HookOf(*script));
    return alterer.AlterTable(std::move(request));
  }
  void ExpectUnchanged() {
    auto cursor = Open();
    EXPECT_EQ(Images(*cursor), before);
    EXPECT_EQ(cursor->Fields().Get(kName).Type(), kFieldTypeString);
    EXPECT_EQ(cursor->Table().RecordSlots(), 20);
  }

  testing_support::TempDir dir;
  Fixture fixture;
  std::vector<Row> rows;
  std::vector<std::vector<uint8_t>> before;
};

TEST_F(TableRebuildTest, RenamingAFieldRewritesOnlyTheDescriptors) {
  AlterTableRequest request = Request();
  request.definition.Fields[0].SetName("Label");
  request.definition.Secondaries[0].SetName("AmountOrder");
  request.definition.Header.description = "renamed";
  ASSERT_TRUE(Alter(std::move(request)));
  auto cursor = Open();
  EXPECT_EQ(cursor->Fields().Get(kName).Name(), "Label");
  EXPECT_EQ(cursor->Table().IndexDescriptorAt(1).Name(), "AmountOrder");
  EXPECT_EQ(cursor->Table().DataFile().GetDescription(), "renamed");
  // The deleted slot is still there: the records were not written again.
  EXPECT_EQ(cursor->Table().RecordSlots(), 20);
  EXPECT_EQ(Images(*cursor), before);
}

TEST_F(TableRebuildTest, TextToIntegerConvertsWhatParsesAndAsksForTheRest) {
  const auto to_integer = [&] {
    AlterTableRequest request = Request();
    request.definition.Fields[0] = Field(kName, "Name", kFieldTypeInteger);
    return request;
  };
  // No hook: the first value that would be lost stops it all.
  EXPECT_FALSE(Alter(to_integer()));
  ExpectUnchanged();
  // A hook that says stop.
  Script stop{.go_on = false, .asked = {}};
  EXPECT_FALSE(Alter(to_integer(), &stop));
  ASSERT_EQ(stop.asked.size(), 1u);
  EXPECT_EQ(stop.asked[0].cause, TDataLossCause::dlFieldConversion);
  EXPECT_EQ(stop.asked[0].context, "Name");
  ExpectUnchanged();
  // A hook that lets the values go: asked for each, the table written anew.
  Script let_go;
  ASSERT_TRUE(Alter(to_integer(), &let_go));
  EXPECT_EQ(let_go.asked.size(), 2u);
  auto cursor = Open();
  EXPECT_EQ(cursor->Fields().Get(kName).Type(), kFieldTypeInteger);
  EXPECT_EQ(cursor->Table().RecordSlots(), 19);
  EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
  std::vector<std::optional<int32_t>> names;
  std::vector<int32_t> ids;
  cursor->SetIndexName("");
  for (const auto& record : Records(*cursor)) {
    int32_t value = 0;
    const bool null = cursor->GetFieldData(kName, record, std::span(reinterpret_cast<uint8_t*>(&value), 4));
    names.push_back(null ? std::nullopt : std::optional<int32_t>(value));
    ids.push_back(bytes::GetI32(record, record_layout::kRecordID));
  }
  ASSERT_EQ(names.size(), 19u);
  EXPECT_EQ(names[0], 0);
  EXPECT_EQ(names[1], 10);
  EXPECT_EQ(names[3], std::nullopt);  // "three"
  EXPECT_EQ(names[7], std::nullopt);  // "seven"
  EXPECT_EQ(names[9], std::nullopt);  // NULL stays NULL without a question
  EXPECT_EQ(names[18], 180);
  // RecordIDs are kept.
  for (int32_t i = 0; i < 19; ++i) EXPECT_EQ(ids[static_cast<size_t>(i)], i + 1);
}

TEST_F(TableRebuildTest, DeletingAFieldAsksOnceWhenTheHookStopsAsking) {
  AlterTableRequest request = Request();
  request.definition.Fields.erase(request.definition.Fields.begin() + 2);  // Price
  Script script{.stop_asking = true, .asked = {}};
  ASSERT_TRUE(Alter(std::move(request), &script));
  ASSERT_EQ(script.asked.size(), 1u);
  EXPECT_EQ(script.asked[0].cause, TDataLossCause::dlFieldDeletion);
  EXPECT_EQ(script.asked[0].context, "Price");
  auto cursor = Open();
  EXPECT_EQ(cursor->Fields().Count(), 2);
  EXPECT_EQ(cursor->GetRecordCount(), 19);
}

TEST_F(TableRebuildTest, ANewUniqueIndexAsksForEachRecordItWouldRefuse) {
  AlterTableRequest request = Request();
  request.definition.Secondaries.push_back(Index({.name = "OneOfEach", .fields = {kAmount}, .unique = true}));
  // A new field (a number no field has) comes in as NULL.
  request.definition.Fields.push_back(Field(9, "Extra", kFieldTypeInteger));
  Script script;
  ASSERT_TRUE(Alter(std::move(request), &script));
  // Amounts 0..4, 19 records: 14 are refused by the unique index and left out.
  EXPECT_EQ(script.asked.size(), 14u);
  for (const Answer& answer : script.asked) {
    EXPECT_EQ(answer.cause, TDataLossCause::dlKeyViolation);
    EXPECT_EQ(answer.context, "OneOfEach");
  }
  auto cursor = Open();
  EXPECT_EQ(cursor->GetRecordCount(), 5);
  EXPECT_EQ(cursor->Fields().Count(), 4);
  EXPECT_EQ(cursor->Table().IndexCount(), 2);
  EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
}

}  // namespace
}  // namespace cairn

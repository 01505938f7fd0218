// Adding and deleting indexes of an open table: a unique index over duplicates is refused and
// changes nothing unless drop_duplicates or the data-lost hook lets the duplicates go; the
// duplicates then go after the build and every index stays sound; deleting a user primary index
// rebuilds the default one; the definition errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::Amounts;
using cursor_testing::Definition;
using cursor_testing::EveryIndexVerifies;
using cursor_testing::Fixture;
using cursor_testing::Index;
using cursor_testing::kAmount;
using cursor_testing::kName;
using cursor_testing::kPrice;
using cursor_testing::MakeTable;
using cursor_testing::NameOf;
using cursor_testing::Records;
using cursor_testing::Row;
using table_testing::CodeOf;

constexpr int32_t kIndexedRows = 120;

// The data-lost hook calling a callable.
template <class Callable>
DataLostHook HookOf(Callable& callable) {
  return {&callable, [](void* data, TDataLossCause cause, std::string_view context, bool& stop_asking, bool& go_on) {
            (*static_cast<Callable*>(data))(cause, context, stop_asking, go_on);
          }};
}

class TableIndexesTest : public ::testing::Test {
 protected:
  TableIndexesTest() : fixture(dir.path()) {
    // Amounts 0..39 three times over; names unique.
    for (int32_t i = 0; i < kIndexedRows; ++i) rows.push_back({"n" + std::to_string(i), i % 40, i * 1.0});
    MakeTable(*fixture.database, "Stock", Definition({{.name = "ByPrice", .fields = {kPrice}}}), rows);
    cursor = std::make_unique<LocalCursor>(*fixture.database);
    cursor->SetTableName("Stock");
    cursor->SetOpenOptions({.exclusive = true});
    cursor->Open();
  }

  int32_t RecordCount() { return cursor->Table().RecordCount(); }
  int32_t IndexCount() { return cursor->Table().IndexCount(); }
  bool BackupLeft() const { return std::filesystem::exists(dir.path() + "/Stock.ibk"); }
  // The table is as it was made: every record, one secondary index, sound trees, no backup left.
  void ExpectUnchanged() {
    EXPECT_EQ(RecordCount(), kIndexedRows);
    EXPECT_EQ(IndexCount(), 1);
    EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
    EXPECT_FALSE(BackupLeft());
    EXPECT_EQ(static_cast<int32_t>(Records(*cursor).size()), kIndexedRows);
  }

  testing_support::TempDir dir;
  Fixture fixture;
  std::vector<Row> rows;
  std::unique_ptr<LocalCursor> cursor;
};

TEST_F(TableIndexesTest, AUniqueIndexOverDuplicatesIsRefusedUnlessTheDuplicatesMayGo) {
  const IndexDescriptor unique_amount = Index({.name = "ByAmount", .fields = {kAmount}, .unique = true});
  // No drop-duplicates and no hook: nobody agreed to lose a record.
  EXPECT_EQ(CodeOf([&] { cursor->AddSecondaryIndex(unique_amount); }), CAIRN_KEYVIOL);
  ExpectUnchanged();
  // A hook that stops at the first duplicate.
  int32_t asked = 0;
  auto stop = [&](TDataLossCause cause, std::string_view context, bool&, bool& go_on) {
    ++asked;
    EXPECT_EQ(cause, TDataLossCause::dlKeyViolation);
    EXPECT_EQ(context, "ByAmount");
    go_on = false;
  };
  cursor->Hooks().SetDataLostHook(HookOf(stop));
  EXPECT_EQ(CodeOf([&] { cursor->AddSecondaryIndex(unique_amount); }), CAIRN_KEYVIOL);
  EXPECT_EQ(asked, 1);
  ExpectUnchanged();
  // A hook that lets them go and stops asking: asked once, every later duplicate goes too.
  asked = 0;
  auto let_go = [&](TDataLossCause, std::string_view, bool& stop_asking, bool& go_on) {
    ++asked;
    stop_asking = true;
    go_on = true;
  };
  cursor->Hooks().SetDataLostHook(HookOf(let_go));
  cursor->AddSecondaryIndex(unique_amount);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(RecordCount(), 40);
  EXPECT_EQ(IndexCount(), 2);
  EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
  EXPECT_FALSE(BackupLeft());
  // The first record of each amount stays.
  for (const auto& record : Records(*cursor)) {
    const std::optional<std::string> name = NameOf(cursor->Table().DataFile(), record);
    ASSERT_TRUE(name);
    EXPECT_LT(std::stoi(name->substr(1)), 40) << *name;
  }
}

TEST_F(TableIndexesTest, DropDuplicatesDeletesTheLaterDuplicatesAfterTheBuild) {
  cursor->AddSecondaryIndex(Index({.name = "ByAmount", .fields = {kAmount}, .unique = true}),
                            {.drop_duplicates = true});
  EXPECT_EQ(RecordCount(), 40);
  EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
  cursor->SetIndexName("ByAmount");
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < 40; ++i) expected.push_back(i);
  EXPECT_EQ(Amounts(*cursor), expected);
  // The slots of the deleted records are taken again by new records.
  const int32_t slots = cursor->Table().RecordSlots();
  cursor_testing::Append(*cursor, {std::string("new"), 1000, 0.0});
  EXPECT_EQ(cursor->Table().RecordSlots(), slots);
  EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
}

TEST_F(TableIndexesTest, ANonUniqueIndexTakesEveryRecordAndOrdersThem) {
  std::vector<int32_t> progress;
  cursor->Hooks().SetProgressHook(
      {&progress, [](void* data, int32_t p) { static_cast<std::vector<int32_t>*>(data)->push_back(p); }});
  cursor->AddSecondaryIndex(Index({.name = "ByAmount", .fields = {kAmount}}));
  // Every step of the session's progress step over the records, and 100 at the end.
  std::vector<int32_t> steps;
  for (int32_t p = cursor->Hooks().GetProgressStep(); p < 100; p += cursor->Hooks().GetProgressStep())
    steps.push_back(p);
  steps.push_back(100);
  EXPECT_EQ(progress, steps);
  EXPECT_EQ(RecordCount(), kIndexedRows);
  EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
  cursor->SetIndexName("ByAmount");
  const std::vector<int32_t> amounts = Amounts(*cursor);
  ASSERT_EQ(static_cast<int32_t>(amounts.size()), kIndexedRows);
  EXPECT_TRUE(std::is_sorted(amounts.begin(), amounts.end()));
  // A filter of the cursor follows the new index.
  FilterHandle filter = cursor->AddFilter("Amount = 7");
  cursor->ActivateFilter(filter);
  EXPECT_EQ(cursor->GetFilterState(filter).optimisation_level, 2);
  EXPECT_EQ(cursor->GetRecordCount(), 3);
}

TEST_F(TableIndexesTest, APrimaryIndexIsAddedOnceAndDeletingItRebuildsTheDefault) {
  cursor->AddPrimaryIndex(Index({.name = "", .fields = {kName}}));
  EXPECT_FALSE(cursor->Table().IsDefaultPrimaryIndex());
  EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
  EXPECT_EQ(CodeOf([&] { cursor->AddPrimaryIndex(Index({.name = "", .fields = {kAmount}})); }),
            CAIRN_PRIMARYKEYREDEFINE);
  EXPECT_FALSE(BackupLeft());
  cursor->DeleteIndex("");
  EXPECT_TRUE(cursor->Table().IsDefaultPrimaryIndex());
  EXPECT_EQ(RecordCount(), kIndexedRows);
  EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
  cursor->DeleteIndex(" byprice ");
  EXPECT_EQ(IndexCount(), 0);
  EXPECT_EQ(CodeOf([&] { cursor->DeleteIndex("ByPrice"); }), CAIRN_INVALIDINDEXNAME);
  EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
  EXPECT_EQ(static_cast<int32_t>(Records(*cursor).size()), kIndexedRows);
}

TEST_F(TableIndexesTest, AnActiveFilterOutlivesTheIndexItWasAnsweredFrom) {
  cursor->AddSecondaryIndex(Index({.name = "ByAmount", .fields = {kAmount}}));
  FilterHandle filter = cursor->AddFilter("Amount = 7");
  EXPECT_EQ(cursor->GetFilterState(filter).optimisation_level, 2);
  cursor->ActivateFilter(filter);
  EXPECT_EQ(cursor->GetRecordCount(), 3);
  cursor->DeleteIndex("ByAmount");
  EXPECT_EQ(cursor->GetRecordCount(), 3);
  EXPECT_EQ(Amounts(*cursor), (std::vector<int32_t>{7, 7, 7}));
}

TEST_F(TableIndexesTest, DeletingAllIndexesKeepsTheDefaultPrimary) {
  cursor->AddSecondaryIndex(Index({.name = "ByAmount", .fields = {kAmount}}));
  cursor->AddPrimaryIndex(Index({.name = "", .fields = {kName}}));
  cursor->DeleteAllIndexes();
  EXPECT_EQ(IndexCount(), 0);
  EXPECT_TRUE(cursor->Table().IsDefaultPrimaryIndex());
  EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
  EXPECT_EQ(RecordCount(), kIndexedRows);
}

TEST_F(TableIndexesTest, DefinitionErrorsChangeNothing) {
  struct Case {
    const char* what;
    IndexDescriptor definition;
    uint16_t code;
  };
  IndexDescriptor unknown_field = Index({.name = "ByNothing", .fields = {9}});
  IndexDescriptor bad_name = Index({.name = "1st", .fields = {kAmount}});
  IndexDescriptor taken_name = Index({.name = "byprice", .fields = {kAmount}});
  const Case cases[] = {
      {"an unknown field", unknown_field, CAIRN_INVALIDIDXDESC},
      {"a name starting with a digit", bad_name, CAIRN_INVALIDINDEXNAME},
      {"a name another index has", taken_name, CAIRN_INDEXEXISTS},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodeOf([&] { cursor->AddSecondaryIndex(c.definition); }), c.code) << c.what;
    ExpectUnchanged();
  }
  LocalCursor shared(*fixture.database);
  shared.SetTableName("Other");
  EXPECT_EQ(CodeOf([&] { shared.AddSecondaryIndex(Index({.name = "X", .fields = {kAmount}})); }), CAIRN_NEEDEXCLACCESS);
}

}  // namespace
}  // namespace cairn

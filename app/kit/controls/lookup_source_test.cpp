// The parts that let a window end without unhooking by hand: a look-up source over its own
// read-only table, a record test added to a table's events, and the hooks on controls.
#include "app/kit/controls/lookup_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/kit/controls/control_hooks.h"
#include "app/kit/core/dataset_events.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/registry/kit_test_support.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"

namespace kestal::kit_testing {
namespace {

// Gives the tests a Book table whose key order (Sales, Bank, Cash) differs from its name order
// (Bank, Cash, Sales), so a listing shows which index it was read on.
class OwnedPartsTest : public KitTest {
 protected:
  OwnedPartsTest() {
    CreateTable("Book", [](cairn::TCairnTable& table) {
      table.TableFieldDefs().Add("BookID", platform::ftInteger, {.required = true});
      table.TableFieldDefs().Add("BookName", platform::ftString, {.size = 20});
      table.IndexDefs().Add("", "BookID", {platform::ixPrimary, platform::ixUnique});
      table.IndexDefs().Add("ByName", "BookName", {platform::ixCaseInsensitive});
    });
    for (const auto& [id, name] : std::vector<std::pair<int, const char*>>{{1, "Sales"}, {2, "Bank"}, {3, "Cash"}}) {
      AddRow("Book", {{"BookID", platform::Variant(id)}, {"BookName", platform::Variant(name)}});
    }
  }

  // Reads column 0, the first of the list fields, row by row in the order the list holds them; the
  // list must have been dropped down first.
  std::vector<std::string> Listed(const platform::DBLookupComboBox& list) const {
    std::vector<std::string> names;
    for (int row = 0; row < list.ListCount(); ++row) names.push_back(list.ListText(row, 0));
    return names;
  }
};

TEST_F(OwnedPartsTest, ALookupSourceListsItsOwnReadOnlyCopyAndLetsGoOfItsControlsWhenItEnds) {
  // Both controls are made outside the inner block so that they are still alive when the part in
  // it ends.
  auto list = std::make_unique<platform::DBLookupComboBox>();
  auto grid = std::make_unique<platform::DBGrid>();
  {
    LookupSource books(*context_, "Book", "ByName");
    books.Bind(*list, "BookID", "BookName");
    books.Show(*grid);
    EXPECT_TRUE(books.Table().ReadOnly());
    list->DropDown();
    // Name order, not the order the rows were added in, proves that the ByName index was used.
    EXPECT_EQ(Listed(*list), (std::vector<std::string>{"Bank", "Cash", "Sales"}));
    list->CloseUp(false);
  }
  // The controls outlive the part, as a window's children outlive its members.
  list->DropDown();
  EXPECT_EQ(list->ListCount(), 0) << "no list without a source";
  list->CloseUp(false);

  // A control gone before the part is skipped when the part ends.
  LookupSource books(*context_, "Book");
  auto early = std::make_unique<platform::DBLookupComboBox>();
  books.Bind(*early, "BookID", "BookName");
  // The same grid is bound again, now to a second part, after the first part let go of it.
  books.Show(*grid);
  // Both controls die while books still lists them, so its destructor meets two null QPointers at
  // the end of the test.
  early.reset();
  grid.reset();
}

TEST_F(OwnedPartsTest, ALookupSourceOverASharedReadTableLeavesItOpen) {
  ReadTables read(*context_);
  cairn::TCairnTable& shared = read.Get("Book", "ByName");
  auto list = std::make_unique<platform::DBLookupComboBox>();
  { LookupSource(shared).Bind(*list, "BookID", "BookName"); }
  // The temporary part has already ended. It had no table of its own to close, so the lent one
  // must still be open with its three rows.
  EXPECT_TRUE(shared.Active());
  EXPECT_EQ(shared.RecordCount(), 3);
}

TEST_F(OwnedPartsTest, RecordTestsShowOnlyTheRecordsEveryTestPassesAndEndWithTheirEvents) {
  auto books = context_->NewTable("Book");
  std::vector<std::string> shown;
  {
    DataSetEvents events(*books);
    // The two tests each drop a different row: BookID 1 is Sales, and the second refuses Cash.
    // Bank alone passes both, so the result shows that the tests add up and the later one does not
    // replace the earlier.
    events.AddRecordTest([](platform::TDataSet& book) { return book.FieldByName("BookID").AsInteger() != 1; });
    events.AddRecordTest([](platform::TDataSet& book) { return book.FieldByName("BookName").AsString() != "Cash"; });
    books->SetFiltered(true);
    books->Open();
    for (books->First(); !books->Eof(); books->Next()) shown.push_back(books->FieldByName("BookName").AsString());
    books->Close();
  }
  EXPECT_EQ(shown, std::vector<std::string>{"Bank"});
  EXPECT_FALSE(static_cast<bool>(books->OnFilterRecord())) << "the slot is given back";
  // Filtered was switched on above and is not switched off, so a count of 3 shows that no record
  // test is left to drop rows.
  books->Open();
  EXPECT_EQ(books->RecordCount(), 3);
}

TEST_F(OwnedPartsTest, ControlHooksEmptyTheEventsTheySetWhenTheyEnd) {
  auto grid = std::make_unique<platform::DBGrid>();
  auto gone = std::make_unique<platform::DBGrid>();
  int exits = 0;
  {
    ControlHooks hooks;
    hooks.On(grid.get(), &platform::DBGrid::OnExit, [&exits] { ++exits; });
    // This grid is destroyed while hooks is still alive, so ending the hooks has to pass over a
    // control that is gone.
    hooks.On(gone.get(), &platform::DBGrid::OnExit, [&exits] { ++exits; });
    grid->OnExit();
    gone.reset();
  }
  // The one exit counted is the direct call on grid; gone's handler was set but not called.
  EXPECT_EQ(exits, 1);
  EXPECT_FALSE(static_cast<bool>(grid->OnExit));
}

}  // namespace
}  // namespace kestal::kit_testing

// The one build of index trees from a table's records: which records go in, what a key already
// present does, and how a failing record is passed on or passed over.
#include "engine/cursor/tree/index_tree.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/tree/tree_test_support.h"

namespace cairn {
namespace {

using testing_files::CodeOf;
using tree_testing::kName;
using tree_testing::Row;
using tree_testing::TreeTable;

const tree_testing::IndexSpec kUniqueName{.fields = {kName}, .descending = {}, .unique = true};

// The records the tree holds, in its order.
std::vector<int32_t> RecordsInOrder(TreeCursor& tree) {
  std::vector<int32_t> records;
  // An empty tree has no first entry and gives an empty list; otherwise the seek already stands on
  // the first entry, which the loop reads before it steps.
  if (!tree.SeekRangeFirst()) return records;
  do {
    records.push_back(tree.GetCurrentRecord());
  } while (tree.StepNext());
  return records;
}

// Four records by name: "d" (1), "b" (2, deleted), "a" (3), "c" (4).
void Fill(TreeTable& table) {
  for (const char* name : {"d", "b", "a", "c"}) table.Append(Row{.name = name, .amount = 1, .price = {}});
  Pinned<TRecord> deleted = table.Data().GetRecord(2);
  // Only the status changes: the slot stays in the file, so the table still counts four slots
  // while the scan yields three records.
  deleted->SetStatus(record_layout::kDeleted);
  deleted->SetDirty(true);
}

TEST(IndexTreeBuildTest, WhichRecordsGoInAndInWhatOrder) {
  struct Case {
    const char* name;
    IndexBuild build;
    int32_t added;
    std::vector<int32_t> in_order;
  };
  // The live names sort a, c, d, which are records 3, 4 and 1; leaving out record 4 gives 3, 1.
  const Case cases[] = {
      {"every live record", {}, 3, {3, 4, 1}},
      {"one left out", {.admit = [](int32_t n, std::span<const uint8_t>) { return n != 4; }}, 2, {3, 1}},
      {"all left out", {.admit = [](int32_t, std::span<const uint8_t>) { return false; }}, 0, {}},
  };
  for (const Case& c : cases) {
    TreeTable table(20, 1'024, 0, kUniqueName);
    Fill(table);
    TreeCursor* const trees[] = {&table.Tree()};
    std::vector<int32_t> visited;
    // Copied because the cases are const and the hook captures this turn's list.
    IndexBuild build = c.build;
    build.visited = [&](int32_t n, int32_t slots) {
      EXPECT_EQ(slots, 4) << c.name;
      visited.push_back(n);
    };
    EXPECT_EQ(BuildIndexTrees(table.Data(), trees, build), c.added) << c.name;
    // Records that admit turns away are visited too, so the list is the same even where nothing
    // goes in.
    EXPECT_EQ(visited, (std::vector<int32_t>{1, 3, 4})) << c.name << ": the deleted slot is passed over";
    EXPECT_EQ(RecordsInOrder(table.Tree()), c.in_order) << c.name;
    EXPECT_TRUE(table.Tree().VerifyTree()) << c.name;
  }
}

TEST(IndexTreeBuildTest, AKeyAlreadyPresentIsRefusedOnlyWhenAsked) {
  TreeTable table(20, 1'024, 0, kUniqueName);
  Fill(table);
  TreeCursor* const trees[] = {&table.Tree()};
  // Only record 1 goes in. The second build has neither an admit nor a failed hook, so it meets
  // record 1 first and the violation ends it.
  BuildIndexTrees(table.Data(), trees, {.admit = [](int32_t n, std::span<const uint8_t>) { return n == 1; }});
  // Record 1's key is in the tree: a second build over the same records meets it.
  EXPECT_EQ(CodeOf([&] { BuildIndexTrees(table.Data(), trees, {.refuse_present_keys = true}); }), CAIRN_KEYVIOL);
}

TEST(IndexTreeBuildTest, AFailingRecordIsHandedOverAndTheBuildGoesOnOrTheFailurePassesOn) {
  // Throws before record 3 has a key in the tree, with record 1 already in and record 4 still to
  // come.
  const auto failing = [](int32_t n, std::span<const uint8_t>) {
    if (n == 3) throw std::runtime_error("unreadable");
    return true;
  };
  {
    TreeTable table(20, 1'024, 0, kUniqueName);
    Fill(table);
    TreeCursor* const trees[] = {&table.Tree()};
    std::vector<int32_t> failed;
    const int32_t added = BuildIndexTrees(
        table.Data(), trees, {.admit = failing, .failed = [&](int32_t n, std::exception_ptr) { failed.push_back(n); }});
    // Records 1 and 4 count; their names d and c put 4 before 1 in the tree.
    EXPECT_EQ(added, 2);
    EXPECT_EQ(failed, std::vector<int32_t>{3});
    EXPECT_EQ(RecordsInOrder(table.Tree()), (std::vector<int32_t>{4, 1}));
  }
  {
    TreeTable table(20, 1'024, 0, kUniqueName);
    Fill(table);
    TreeCursor* const trees[] = {&table.Tree()};
    // With no failed hook the same exception passes on, its type kept, before record 4 is reached.
    EXPECT_THROW(BuildIndexTrees(table.Data(), trees, {.admit = failing}), std::runtime_error);
  }
}

}  // namespace
}  // namespace cairn

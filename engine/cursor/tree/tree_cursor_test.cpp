// The index B+-tree against a model: random inserts (half of them on the walk of their key check)
// and deletes on small pages with long keys, so that the tree splits and merges deeply, with the
// tree verified and counted after every change (also with caches of a few pages and a commit every
// few changes, so pages are read back from the file all the time); then seeks, steps, logical
// positions and ranges against the same model; free-page reuse and the shape of small trees.
//
// CAIRN_TREE_OPS (environment) raises the number of operations per case for a longer run.
#include "engine/cursor/tree/tree_cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>

#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/tree/tree_test_support.h"
#include "testing/deadline.h"

namespace cairn {
namespace {

using testing_files::CodeOf;
using tree_testing::IndexSpec;
using tree_testing::kAmount;
using tree_testing::KeyLess;
using tree_testing::kName;
using tree_testing::kPrice;
using tree_testing::Model;
using tree_testing::Row;
using tree_testing::TreeTable;

int32_t OperationCount(int32_t fallback) {
  const char* text = std::getenv("CAIRN_TREE_OPS");
  return text ? std::max(1, std::atoi(text)) : fallback;
}

struct PropertyCase {
  const char* what;
  uint16_t name_length;
  int32_t page_size;
  int32_t locale_id;
  IndexSpec spec;
  int32_t operations;
  int32_t min_depth;        // the case must grow a tree at least this deep
  int32_t cache_pages = 0;  // buffers each cache holds (0: the whole tree)
  // Operations per transaction (0: none); a commit writes them and shrinks the caches, so the
  // next transaction reads back pages that left the cache.
  int32_t commit_every = 0;
};

class Property : public ::testing::TestWithParam<PropertyCase> {};

Row RandomRow(std::mt19937& random) {
  static const char* const kWords[] = {"alpha", "Beta", "beta", "gamma", "delta", "Zulu", "echo", "eCho", "x", ""};
  Row row;
  if (random() % 8 != 0) {
    std::string name = kWords[random() % 10];
    name += std::to_string(random() % 40);
    row.name = name;
  }
  if (random() % 10 != 0) row.amount = static_cast<int32_t>(random() % 200) - 100;
  if (random() % 10 != 0) row.price = (static_cast<double>(random() % 100) - 50) / 4.0;
  return row;
}

// The tree's ordinal of a key: 1 + the keys of the model below it.
int32_t Rank(const Model& model, const std::vector<uint8_t>& key) {
  return static_cast<int32_t>(std::distance(model.begin(), model.lower_bound(key))) + 1;
}

TEST_P(Property, RandomInsertsAndDeletesKeepTheTreeEqualToTheModel) {
  const PropertyCase& c = GetParam();
  TreeTable table(c.name_length, c.page_size, c.locale_id, c.spec, c.cache_pages);
  TreeCursor& tree = table.Tree();
  Model model(KeyLess{&table.Key()});
  std::mt19937 random(20260101u + c.name_length + static_cast<uint32_t>(c.cache_pages));
  const int32_t operations = OperationCount(c.operations);
  int32_t deepest = 0;

  for (int32_t step = 0; step < operations; ++step) {
    if (c.commit_every > 0 && step % c.commit_every == 0) {
      if (table.InTransaction()) table.Commit();
      table.StartTransaction();
    }
    // Grow for the first half, shrink for the second, so merges follow the splits.
    const bool grow = step < operations / 2 ? random() % 10 < 7 : random() % 10 < 3;
    if (grow || model.empty()) {
      const int32_t record = table.Append(RandomRow(random));
      std::vector<uint8_t> key = table.KeyOf(record);
      // Every other insertion takes over the walk of its check, as a record write does.
      const bool placed = step % 2 == 0;
      const auto exists = [&] { return placed ? tree.PlaceKey(key.data()) : tree.KeyExists(key.data()); };
      if (model.count(key)) {
        ASSERT_TRUE(exists()) << step;
        EXPECT_EQ(CodeOf([&] { tree.InsertKey(key.data(), record); }), CAIRN_KEYVIOL);
        continue;
      }
      ASSERT_FALSE(exists()) << step;
      tree.InsertKey(key.data(), record);
      model.emplace(key, record);
      table.Data().IncRecordCount();
    } else {
      auto it = model.begin();
      std::advance(it, static_cast<long>(random() % model.size()));
      tree.DeleteKey(it->first.data());
      model.erase(it);
      table.Data().DecRecordCount();
    }
    const int32_t root = table.Index().GetRootPage(1);
    ASSERT_EQ(root == 0, model.empty()) << step;
    ASSERT_TRUE(tree.VerifyTree()) << c.what << " step " << step;
    ASSERT_TRUE(tree.VerifySubtree(root == 0 ? 1 : root, nullptr, static_cast<int32_t>(model.size())) || model.empty())
        << step;
    ASSERT_EQ(tree.CountLeafEntries(), static_cast<int32_t>(model.size())) << step;
    if (!model.empty()) {
      // A sampled key leads to its record, and a seek on it reports its logical position.
      auto it = model.begin();
      std::advance(it, static_cast<long>(random() % model.size()));
      ASSERT_TRUE(tree.VerifyKeyEntry(it->first.data(), it->second)) << step;
      ASSERT_TRUE(tree.SeekKey(it->first.data())) << step;
      ASSERT_EQ(tree.GetCurrentRecord(), it->second);
      ASSERT_EQ(tree.GetRecordNumber(), Rank(model, it->first)) << step;
    }
    int32_t depth = 0;
    for (int32_t page = root; page != 0; ++depth) {
      Pinned<TPage> p = table.Index().GetPage(page, 1);
      page = p->IsBranch() ? p->GetEntryRef(1) : 0;
    }
    deepest = std::max(deepest, depth);
  }
  if (table.InTransaction()) table.Commit();
  EXPECT_GE(deepest, c.min_depth) << "the case should grow a deep tree";
  if (c.cache_pages > 0) {
    EXPECT_GT(table.Index().GetBufferCount(), c.cache_pages * 4) << "the case should outgrow its cache";
    // What the files hold, read back through an empty cache, is the same tree.
    table.Index().ClearBuffers();
    table.Data().ClearBuffers();
    ASSERT_TRUE(tree.VerifyTree());
    ASSERT_EQ(tree.CountLeafEntries(), static_cast<int32_t>(model.size()));
  }

  // Walks both ways give the model's order; every key's ordinal is its rank.
  if (!model.empty()) {
    ASSERT_TRUE(tree.SeekRangeFirst());
    int32_t ordinal = 1;
    for (const auto& [key, record] : model) {
      ASSERT_EQ(tree.GetCurrentRecord(), record) << ordinal;
      ASSERT_EQ(tree.GetRecordNumber(), ordinal);
      const bool more = tree.StepNext();
      ASSERT_EQ(more, ordinal < static_cast<int32_t>(model.size()));
      ++ordinal;
    }
    for (auto it = model.rbegin(); it != model.rend(); ++it) {
      ASSERT_EQ(tree.GetCurrentRecord(), it->second);
      tree.StepPrior();
    }
  }
}

IndexSpec Spec(std::vector<int16_t> fields, std::vector<bool> descending, bool unique,
               TIndexCompression compression = TIndexCompression::icNone, bool no_statistics = false,
               bool case_insensitive = false) {
  IndexSpec spec;
  spec.fields = std::move(fields);
  spec.descending = std::move(descending);
  spec.unique = unique;
  spec.compression = compression;
  spec.no_key_statistics = no_statistics;
  spec.case_insensitive = case_insensitive;
  return spec;
}

INSTANTIATE_TEST_SUITE_P(
    Trees, Property,
    ::testing::Values(
        PropertyCase{"unique integer and float", 20, 1024, 0, Spec({kAmount, kPrice}, {}, true), 3000, 2},
        PropertyCase{"non-unique long text", 300, 1024, 0, Spec({kName}, {}, false), 1500, 4},
        PropertyCase{"text descending, integer, compressed", 200, 1024, 0,
                     Spec({kName, kAmount}, {true, false}, false, TIndexCompression::icFull), 1500, 3},
        PropertyCase{"float descending, trailing compression", 150, 1024, 0,
                     Spec({kPrice, kName}, {true}, false, TIndexCompression::icTrailingByte), 1500, 3},
        PropertyCase{"no key statistics", 250, 1024, 0,
                     Spec({kName, kPrice}, {}, false, TIndexCompression::icNone, true), 800, 3},
        PropertyCase{"locale text, case-insensitive unique", 250, 1024, 0x0409,
                     Spec({kName, kAmount}, {false, true}, true, TIndexCompression::icDuplicateByte, false, true), 1200,
                     3},
        // Caches of a few pages: pages leave the cache and are read back all the time,
        // written on eviction outside transactions and only at commits inside them.
        PropertyCase{"non-unique text, few pages, small transactions", 30, 1024, 0, Spec({kName}, {}, false), 3000, 3,
                     4, 3},
        PropertyCase{"non-unique text, few pages, evictions write", 30, 1024, 0, Spec({kName}, {}, false), 2000, 3, 4},
        PropertyCase{"compressed text and integer, few pages, small transactions", 60, 1024, 0,
                     Spec({kName, kAmount}, {}, false, TIndexCompression::icFull), 3000, 3, 4, 4},
        PropertyCase{"no key statistics, few pages, small transactions", 60, 1024, 0,
                     Spec({kName}, {}, false, TIndexCompression::icNone, true), 2000, 3, 3, 2}),
    [](const ::testing::TestParamInfo<PropertyCase>& info) {
      std::string name = info.param.what;
      std::replace_if(
          name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
      return name;
    });

// ---------------------------------------------------------------------------------------------
// Ranges and seeks against the model

// Ascending insertions go behind the last key of the rightmost leaf without a walk from the root
// while the kept path still is the tree's right edge; every other change in between must send the
// next insertion back to the walk: a key below the last, the last key again, a deletion of the last
// key, and another cursor's insertions that split the leaf under the first one's kept path.
struct AppendCase {
  const char* what;
  IndexSpec spec;
  int32_t cache_pages = 0;
  int32_t commit_every = 0;
};

class Appends : public ::testing::TestWithParam<AppendCase> {};

TEST_P(Appends, AscendingRunsMixedWithOtherChangesKeepTheTreeEqualToTheModel) {
  const AppendCase& c = GetParam();
  TreeTable table(120, 1024, 0, c.spec, c.cache_pages);
  TreeCursor& tree = table.Tree();
  TreeCursor other(table.Index(), table.Data());
  other.SetIndex(table.Key());
  Model model(KeyLess{&table.Key()});
  std::mt19937 random(20261213u);
  int32_t next = 0;  // ascending keys take the even numbers, keys below them the odd ones
  auto name_of = [](int32_t number) {
    char text[16];
    std::snprintf(text, sizeof(text), "n%07d", number);
    return std::string(text);
  };
  auto add = [&](TreeCursor& cursor, const std::string& name, bool placed) {
    Row row;
    row.name = name;
    const int32_t record = table.Append(row);
    std::vector<uint8_t> key = table.KeyOf(record);
    const bool present = placed ? cursor.PlaceKey(key.data()) : cursor.KeyExists(key.data());
    ASSERT_EQ(present, model.count(key) != 0) << name;
    if (present) {
      EXPECT_EQ(CodeOf([&] { cursor.InsertKey(key.data(), record); }), CAIRN_KEYVIOL) << name;
      return;
    }
    cursor.InsertKey(key.data(), record);
    model.emplace(key, record);
    table.Data().IncRecordCount();
  };
  for (int32_t step = 0; step < 1500; ++step) {
    if (c.commit_every > 0 && step % c.commit_every == 0) {
      if (table.InTransaction()) table.Commit();
      table.StartTransaction();
    }
    if (step % 37 == 36 && next > 2) {
      add(tree, name_of(static_cast<int32_t>(random() % static_cast<uint32_t>(next / 2)) * 2 + 1), step % 2 == 0);
    } else if (step % 53 == 52 && next > 0) {
      add(tree, name_of(next), true);  // the last key again: a violation, or a later key when not unique
    } else if (step % 41 == 40 && !model.empty()) {
      tree.DeleteKey(std::prev(model.end())->first.data());
      model.erase(std::prev(model.end()));
      table.Data().DecRecordCount();
    } else if (step % 29 < 3) {
      next += 2;
      add(other, name_of(next), true);
    } else {
      next += 2;
      add(tree, name_of(next), step % 3 != 0);
    }
    if (HasFatalFailure()) return;
    ASSERT_TRUE(tree.VerifyTree()) << c.what << " step " << step;
    ASSERT_EQ(tree.CountLeafEntries(), static_cast<int32_t>(model.size())) << step;
    if (!model.empty()) {
      ASSERT_TRUE(tree.VerifyKeyEntry(std::prev(model.end())->first.data(), std::prev(model.end())->second)) << step;
    }
  }
  if (table.InTransaction()) table.Commit();
  ASSERT_TRUE(tree.VerifyTree(static_cast<int32_t>(model.size())));
  int32_t ordinal = 0;
  for (const auto& [key, record] : model) {
    ASSERT_TRUE(tree.VerifyKeyEntry(key.data(), record));
    ASSERT_TRUE(tree.SeekKey(key.data()));
    ASSERT_EQ(tree.GetRecordNumber(), ++ordinal);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, Appends,
    ::testing::Values(AppendCase{"unique text", Spec({kName}, {}, true)},
                      AppendCase{"non-unique compressed text", Spec({kName}, {}, false, TIndexCompression::icFull)},
                      AppendCase{"unique text, few pages, small transactions", Spec({kName}, {}, true), 4, 5},
                      AppendCase{"non-unique text, few pages, evictions write", Spec({kName}, {}, false), 4}),
    [](const ::testing::TestParamInfo<AppendCase>& info) {
      std::string name = info.param.what;
      std::replace_if(
          name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
      return name;
    });

// Keys arriving in key order fill every page but the last of each level (a page at the end of its
// level splits behind its last entry, not in halves); deletions, insertions between the keys (which
// split those full pages in halves) and random changes after that keep the tree equal to the model.
struct AscendingCase {
  const char* what;
  IndexSpec spec;
  uint16_t name_length;
  Row (*row)(int32_t i);  // rows in ascending key order as i grows
  int32_t keys;
  int32_t cache_pages = 0;
  int32_t commit_every = 0;
};

class Ascending : public ::testing::TestWithParam<AscendingCase> {};

Row NameRow(int32_t i) {
  char text[16];
  std::snprintf(text, sizeof(text), "n%07d", i);
  Row row;
  row.name = text;
  return row;
}
Row FallingAmountRow(int32_t i) {
  Row row;
  row.amount = -i;
  return row;
}

// Every page of a level but its last can take no further entry: an uncompressed page holds its
// maximum, a compressed leaf lacks room for one more entry of the longest stored form.
::testing::AssertionResult PagesBeforeEachLevelEndAreFull(TreeTable& table) {
  const int32_t longest = table.Key().KeyLength() + 6;
  int32_t first = table.Index().GetRootPage(1);
  for (int32_t level = 1; first != 0; ++level) {
    int32_t below = 0;
    for (int32_t number = first; number != 0;) {
      Pinned<TPage> page = table.Index().GetPage(number, 1);
      if (below == 0 && page->IsBranch()) below = page->GetEntryRef(1);
      const int32_t next = page->GetNextPage();
      const bool compressed = page->IsLeaf() && page->Format().compression != TIndexCompression::icNone;
      const bool full = compressed ? page->GetEncodedSize() > page->Format().Usable() - longest
                                   : page->GetKeyCount() == page->GetMaxKeyCount();
      if (next != 0 && !full) {
        return ::testing::AssertionFailure()
               << "page " << number << " at level " << level << " holds " << page->GetKeyCount() << " of "
               << page->GetMaxKeyCount() << " entries (" << page->GetEncodedSize() << " bytes encoded)";
      }
      number = next;
    }
    first = below;
  }
  return ::testing::AssertionSuccess();
}

TEST_P(Ascending, AscendingKeysFillTheirPagesAndLaterChangesKeepTheTreeEqualToTheModel) {
  const AscendingCase& c = GetParam();
  TreeTable table(c.name_length, 1024, 0, c.spec, c.cache_pages);
  TreeCursor& tree = table.Tree();
  Model model(KeyLess{&table.Key()});
  std::mt19937 random(20261216u);
  int32_t step = 0;
  auto begin_step = [&] {
    if (c.commit_every > 0 && step % c.commit_every == 0) {
      if (table.InTransaction()) table.Commit();
      table.StartTransaction();
    }
    ++step;
  };
  auto add = [&](const Row& row) {
    begin_step();
    const int32_t record = table.Append(row);
    std::vector<uint8_t> key = table.KeyOf(record);
    // Every other insertion takes over the walk of its check, as a record write does.
    const bool present = step % 2 == 0 ? tree.PlaceKey(key.data()) : tree.KeyExists(key.data());
    ASSERT_EQ(present, model.count(key) != 0) << step;
    if (present) return;
    tree.InsertKey(key.data(), record);
    model.emplace(key, record);
    table.Data().IncRecordCount();
  };
  auto remove = [&](Model::iterator it) {
    begin_step();
    tree.DeleteKey(it->first.data());
    table.Data().DecRecordCount();
    return model.erase(it);
  };
  // The tree verifies, holds the model's keys and reads them back in order with their ordinals.
  auto check = [&](const char* phase) {
    if (table.InTransaction()) table.Commit();
    SCOPED_TRACE(phase);
    ASSERT_TRUE(tree.VerifyTree(static_cast<int32_t>(model.size())));
    ASSERT_EQ(tree.CountLeafEntries(), static_cast<int32_t>(model.size()));
    ASSERT_TRUE(tree.SeekRangeFirst());
    int32_t ordinal = 0;
    for (const auto& [key, record] : model) {
      ASSERT_EQ(tree.GetCurrentRecord(), record) << ordinal;
      ASSERT_EQ(tree.GetRecordNumber(), ++ordinal);
      ASSERT_EQ(tree.StepNext(), ordinal < static_cast<int32_t>(model.size()));
    }
  };

  // Keys 0, 2, 4, ... in order, leaving room between them for the insertions below.
  for (int32_t i = 0; i < c.keys; ++i) {
    add(c.row(2 * i));
    if (HasFatalFailure()) return;
  }
  check("ascending");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(PagesBeforeEachLevelEndAreFull(table));
  int32_t depth = 0;
  for (int32_t page = table.Index().GetRootPage(1); page != 0; ++depth) {
    Pinned<TPage> p = table.Index().GetPage(page, 1);
    page = p->IsBranch() ? p->GetEntryRef(1) : 0;
  }
  EXPECT_GE(depth, 3) << "the case should fill more than one branch level";

  // Every third key, and the last ones, go.
  int32_t n = 0;
  for (auto it = model.begin(); it != model.end();) it = n++ % 3 == 0 ? remove(it) : std::next(it);
  for (int32_t i = 0; i < c.keys / 10; ++i) remove(std::prev(model.end()));
  check("deletions");
  if (HasFatalFailure()) return;

  // Keys between the remaining ones split the full pages in the middle.
  for (int32_t i = 0; i < c.keys; i += 2) {
    add(c.row(2 * i + 1));
    if (HasFatalFailure()) return;
  }
  check("insertions between");
  if (HasFatalFailure()) return;

  // Random insertions and deletions over the whole range, and ascending runs again at the end.
  for (int32_t i = 0; i < c.keys; ++i) {
    if (random() % 2 == 0 && !model.empty()) {
      auto it = model.begin();
      std::advance(it, static_cast<long>(random() % model.size()));
      remove(it);
    } else {
      add(c.row(static_cast<int32_t>(random() % static_cast<uint32_t>(4 * c.keys))));
    }
    if (i % 5 == 0) add(c.row(4 * c.keys + i));
    if (HasFatalFailure()) return;
  }
  check("random");
  if (HasFatalFailure()) return;
  if (c.cache_pages > 0) {
    // What the files hold, read back through an empty cache, is the same tree.
    table.Index().ClearBuffers();
    table.Data().ClearBuffers();
    check("read back");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, Ascending,
    ::testing::Values(
        AscendingCase{"unique text", Spec({kName}, {}, true), 120, NameRow, 700},
        AscendingCase{"non-unique compressed text", Spec({kName}, {}, false, TIndexCompression::icFull), 120, NameRow,
                      900},
        AscendingCase{"descending integer, trailing compression",
                      Spec({kAmount}, {true}, false, TIndexCompression::icTrailingByte), 0, FallingAmountRow, 5000},
        AscendingCase{"text and integer, no key statistics",
                      Spec({kName, kAmount}, {}, false, TIndexCompression::icNone, true), 120, NameRow, 700},
        AscendingCase{"unique text, few pages, small transactions", Spec({kName}, {}, true), 60, NameRow, 1000, 4, 5}),
    [](const ::testing::TestParamInfo<AscendingCase>& info) {
      std::string name = info.param.what;
      std::replace_if(
          name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
      return name;
    });

// New records of a few values arrive at the end of their value's run of equal keys (the RecordID
// suffix orders each run oldest first), at inner points of inner leaves: the leaves split where a
// run ends, so that no leaf keeps a run's older part half full where no later key of the run comes.
// Every pattern keeps the tree equal to the model, also after deletions and more of the same
// insertions; the runs' patterns leave their leaves well filled (halves would leave them near half).
struct SplitCase {
  const char* what;
  IndexSpec spec;
  uint16_t name_length;
  Row (*row)(std::mt19937& random, int32_t i);
  int32_t keys;
  double least_fill = 0;  // the mean leaf fill the insertions leave at least (0: no check)
  int32_t cache_pages = 0;
  int32_t commit_every = 0;
};

class Splits : public ::testing::TestWithParam<SplitCase> {};

Row SevenAmounts(std::mt19937& random, int32_t) {
  Row row;
  row.amount = static_cast<int32_t>(random() % 7);
  return row;
}
Row FiveLongNames(std::mt19937& random, int32_t) {
  Row row;
  row.name = "account " + std::to_string(random() % 5) + std::string(100, 'x');
  return row;
}
Row TwentyNames(std::mt19937& random, int32_t) {
  Row row;
  row.name = "4" + std::to_string(1'000 + random() % 20);
  return row;
}
// Runs over two fields: three names with two amounts each.
Row NamesAndAmounts(std::mt19937& random, int32_t) {
  Row row;
  row.name = "name " + std::to_string(random() % 3);
  row.amount = static_cast<int32_t>(random() % 2);
  return row;
}
// Few values, mostly one: a long run beside short ones.
Row SkewedAmounts(std::mt19937& random, int32_t) {
  Row row;
  row.amount = random() % 4 == 0 ? static_cast<int32_t>(random() % 50) : 7;
  return row;
}
Row RisingNames(std::mt19937&, int32_t i) { return NameRow(i); }
Row FallingAmounts(std::mt19937&, int32_t i) { return FallingAmountRow(i); }
Row RandomAmounts(std::mt19937& random, int32_t) {
  Row row;
  row.amount = static_cast<int32_t>(random() % 1'000'000);
  return row;
}

// The mean share of a leaf its entries take: of its maximum entries, or of its bytes when compressed.
double MeanLeafFill(TreeTable& table) {
  int32_t number = table.Index().GetRootPage(1);
  for (;;) {
    Pinned<TPage> page = table.Index().GetPage(number, 1);
    if (page->IsLeaf()) break;
    number = page->GetEntryRef(1);
  }
  double sum = 0;
  int32_t leaves = 0;
  for (; number != 0; ++leaves) {
    Pinned<TPage> page = table.Index().GetPage(number, 1);
    const bool compressed = page->Format().compression != TIndexCompression::icNone;
    sum += compressed ? static_cast<double>(page->GetEncodedSize()) / page->Format().Usable()
                      : static_cast<double>(page->GetKeyCount()) / page->GetMaxKeyCount();
    number = page->GetNextPage();
  }
  return sum / leaves;
}

TEST_P(Splits, RunEndsFillTheirLeavesAndEveryPatternKeepsTheTreeEqualToTheModel) {
  const SplitCase& c = GetParam();
  TreeTable table(c.name_length, 1024, 0, c.spec, c.cache_pages);
  TreeCursor& tree = table.Tree();
  Model model(KeyLess{&table.Key()});
  std::mt19937 random(20261216u);
  int32_t step = 0;
  auto begin_step = [&] {
    if (c.commit_every > 0 && step % c.commit_every == 0) {
      if (table.InTransaction()) table.Commit();
      table.StartTransaction();
    }
    ++step;
  };
  auto add = [&](int32_t i) {
    begin_step();
    const int32_t record = table.Append(c.row(random, i));
    std::vector<uint8_t> key = table.KeyOf(record);
    ASSERT_EQ(tree.PlaceKey(key.data()), model.count(key) != 0) << i;
    if (model.count(key) != 0) return;
    tree.InsertKey(key.data(), record);
    model.emplace(key, record);
    table.Data().IncRecordCount();
  };
  auto check = [&](const char* phase) {
    if (table.InTransaction()) table.Commit();
    SCOPED_TRACE(phase);
    ASSERT_TRUE(tree.VerifyTree(static_cast<int32_t>(model.size())));
    ASSERT_EQ(tree.CountLeafEntries(), static_cast<int32_t>(model.size()));
    ASSERT_TRUE(tree.SeekRangeFirst());
    int32_t ordinal = 0;
    for (const auto& [key, record] : model) {
      ASSERT_EQ(tree.GetCurrentRecord(), record) << ordinal;
      ASSERT_EQ(tree.StepNext(), ++ordinal < static_cast<int32_t>(model.size()));
    }
  };

  for (int32_t i = 0; i < c.keys; ++i) {
    add(i);
    if (HasFatalFailure()) return;
  }
  check("insertions");
  if (HasFatalFailure()) return;
  if (c.least_fill > 0) {
    EXPECT_GE(MeanLeafFill(table), c.least_fill);
  }

  // A random third goes, and the pattern goes on into the pages the deletions thinned.
  for (auto it = model.begin(); it != model.end();) {
    if (random() % 3 != 0) {
      ++it;
      continue;
    }
    begin_step();
    tree.DeleteKey(it->first.data());
    table.Data().DecRecordCount();
    it = model.erase(it);
  }
  for (int32_t i = c.keys; i < c.keys + c.keys / 2; ++i) {
    add(i);
    if (HasFatalFailure()) return;
  }
  check("deletions and more insertions");
  if (HasFatalFailure()) return;
  if (c.cache_pages > 0) {
    table.Index().ClearBuffers();
    table.Data().ClearBuffers();
    check("read back");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, Splits,
    ::testing::Values(
        SplitCase{"runs of seven integers", Spec({kAmount}, {}, false), 0, SevenAmounts, 4000, 0.8},
        SplitCase{"runs of seven integers descending", Spec({kAmount}, {true}, false), 0, SevenAmounts, 4000, 0.8},
        SplitCase{"runs of twenty names", Spec({kName}, {}, false), 10, TwentyNames, 4000, 0.75},
        SplitCase{"runs of two fields", Spec({kName, kAmount}, {}, false), 20, NamesAndAmounts, 3000, 0.75},
        SplitCase{"runs of long names", Spec({kName}, {}, false), 120, FiveLongNames, 600, 0.75},
        SplitCase{"runs of names, compressed", Spec({kName}, {}, false, TIndexCompression::icFull), 10, TwentyNames,
                  5000, 0.75},
        SplitCase{"runs of long names, trailing compression",
                  Spec({kName}, {}, false, TIndexCompression::icTrailingByte), 120, FiveLongNames, 600, 0.75},
        SplitCase{"one long run beside short ones", Spec({kAmount}, {}, false), 0, SkewedAmounts, 4000, 0.75},
        SplitCase{"runs of names, few pages, small transactions", Spec({kName}, {}, false), 10, TwentyNames, 3000, 0.75,
                  4, 5},
        SplitCase{"ascending names", Spec({kName}, {}, false), 20, RisingNames, 3000},
        SplitCase{"descending integers", Spec({kAmount}, {}, false), 0, FallingAmounts, 3000},
        SplitCase{"random integers", Spec({kAmount}, {}, false), 0, RandomAmounts, 3000},
        SplitCase{"random integers, unique", Spec({kAmount}, {}, true), 0, RandomAmounts, 3000}),
    [](const ::testing::TestParamInfo<SplitCase>& info) {
      std::string name = info.param.what;
      std::replace_if(
          name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
      return name;
    });

// Rows of random amounts and names, inserted into the tree and the model.
struct FillSpec {
  int32_t rows;
  int32_t amounts;  // amounts 0 .. amounts - 1
  const char* prefix;
  int32_t names;  // names prefix + 0 .. names - 1
};
void Fill(TreeTable& table, Model& model, std::mt19937& random, const FillSpec& spec) {
  for (int32_t i = 0; i < spec.rows; ++i) {
    Row row;
    row.amount = static_cast<int32_t>(random() % static_cast<uint32_t>(spec.amounts));
    row.name = spec.prefix + std::to_string(random() % static_cast<uint32_t>(spec.names));
    const int32_t record = table.Append(row);
    auto key = table.KeyOf(record);
    table.Tree().InsertKey(key.data(), record);
    model.emplace(key, record);
    table.Data().IncRecordCount();
  }
}

TEST(TreeCursorRanges, RangePositionsCountsAndSeeksFollowTheModel) {
  for (const bool statistics : {true, false}) {
    TreeTable table(40, 1024, 0, Spec({kAmount, kName}, {}, false, TIndexCompression::icNone, !statistics));
    TreeCursor& tree = table.Tree();
    Model model(KeyLess{&table.Key()});
    std::mt19937 random(7);
    Fill(table, model, random, {.rows = 400, .amounts = 60, .prefix = "n", .names = 5});
    const IndexKey& key = table.Key();
    for (int32_t trial = 0; trial < 60; ++trial) {
      // A range on the amount only: the rest of each bound filled low and high.
      int32_t low = static_cast<int32_t>(random() % 70) - 5;
      int32_t high = static_cast<int32_t>(random() % 70) - 5;
      Row low_row;
      low_row.amount = low;
      Row high_row;
      high_row.amount = high;
      std::vector<uint8_t> start = table.KeyOf(table.Append(low_row));
      std::vector<uint8_t> end = table.KeyOf(table.Append(high_row));
      key.FillKeyLow(start.data(), key.PrefixLength(1));
      key.FillKeyHigh(end.data(), key.PrefixLength(1));
      tree.SetRangeStartKey(start.data());
      tree.SetRangeEndKey(end.data());
      tree.ActivateRange();
      tree.CalcRangePositions();
      const auto first = model.lower_bound(start);
      const auto past = model.upper_bound(end);
      const int32_t expected = low > high ? 0 : static_cast<int32_t>(std::distance(first, past));
      ASSERT_EQ(tree.GetRecordCount(), expected) << low << ".." << high << " statistics " << statistics;
      if (expected > 0) {
        EXPECT_EQ(tree.RangeFirst(), Rank(model, start));
        ASSERT_TRUE(tree.SeekRangeFirst());
        EXPECT_EQ(tree.GetCurrentRecord(), first->second);
        EXPECT_EQ(tree.GetRecordNumber(), 1);
        ASSERT_TRUE(tree.SeekRangeLast());
        EXPECT_EQ(tree.GetCurrentRecord(), std::prev(past)->second);
        EXPECT_EQ(tree.GetRecordNumber(), expected);
        // Record numbers inside the range, and both ends outside it.
        const int32_t n = 1 + static_cast<int32_t>(random() % expected);
        tree.SeekRecordNumber(n);
        EXPECT_EQ(tree.GetCurrentRecord(), std::next(first, n - 1)->second);
        EXPECT_EQ(tree.GetRecordNumber(), n);
        tree.SeekRecordNumber(expected + 1);
        EXPECT_TRUE(tree.Eof());
        EXPECT_EQ(tree.GetCurrentRecord(), std::prev(past)->second);
        // Stepping stays inside the range.
        ASSERT_TRUE(tree.SeekRangeLast());
        EXPECT_FALSE(tree.StepNextInRange());
        EXPECT_EQ(tree.GetCurrentRecord(), std::prev(past)->second);
        // A key inside the range seeks to its nearest entry; one below lands on the first.
        EXPECT_FALSE(tree.SeekKey(start.data(), {.nearest = true}));
        EXPECT_EQ(tree.GetCurrentRecord(), first->second);
      }
      // Collected records are exactly those of the range.
      TRecordsBitmap bitmap;
      bitmap.SetSize(table.Data().GetBufferCount());
      tree.CollectKeyRange(start.data(), end.data(), bitmap);
      EXPECT_EQ(bitmap.Count(), expected);
      if (expected > 0) {
        EXPECT_TRUE(bitmap.GetBit(first->second));
      }
      tree.ClearRange();
    }
  }
}

// Another process's change, found by the check before a disk read, drops the whole cache: every read
// operation starts over and still answers as the model does, and none holds a page across the drop
// (the sanitizer would see the freed page).
TEST(TreeCursorChanges, ReadsStartOverWhenAnotherProcessChangedTheTable) {
  for (const bool statistics : {true, false}) {
    TreeTable table(120, 1024, 0, Spec({kName, kAmount}, {}, false, TIndexCompression::icNone, !statistics));
    TreeCursor& tree = table.Tree();
    Model model(KeyLess{&table.Key()});
    std::mt19937 random(11);
    Fill(table, model, random, {.rows = 500, .amounts = 100, .prefix = "w", .names = 50});
    table.Data().FlushDirtyBuffers(false);
    table.Index().FlushDirtyBuffers(false);
    table.Index().ClearBuffers();
    table.Data().ClearBuffers();
    // Another process writes now and then: a few times per trial, never twice within a few reads.
    int32_t changes = 0;
    int32_t quiet = 0;
    int32_t budget = 0;
    table.Changes().on_check = [&] {
      if (++quiet < 4 || budget == 0 || random() % 3 != 0) return false;
      quiet = 0;
      --budget;
      ++changes;
      table.Index().ClearBuffers();
      table.Data().ClearBuffers();
      return true;
    };
    const IndexKey& key = table.Key();
    for (int32_t trial = 0; trial < 40; ++trial) {
      budget = 3;
      auto it = std::next(model.begin(), static_cast<long>(random() % model.size()));
      ASSERT_TRUE(tree.SeekKey(it->first.data()));
      ASSERT_EQ(tree.GetCurrentRecord(), it->second);
      ASSERT_EQ(tree.GetRecordNumber(), Rank(model, it->first));
      if (tree.StepNext()) {
        ASSERT_EQ(tree.GetCurrentRecord(), std::next(it)->second);
      }
      // A range over one name.
      std::vector<uint8_t> start = it->first;
      std::vector<uint8_t> end = it->first;
      key.FillKeyLow(start.data(), key.PrefixLength(1));
      key.FillKeyHigh(end.data(), key.PrefixLength(1));
      tree.SetRangeStartKey(start.data());
      tree.SetRangeEndKey(end.data());
      tree.ActivateRange();
      tree.CalcRangePositions();
      const auto expected = std::distance(model.lower_bound(start), model.upper_bound(end));
      ASSERT_EQ(tree.GetRecordCount(), expected);
      tree.SeekRecordNumber(static_cast<int32_t>(expected));
      ASSERT_EQ(tree.GetCurrentRecord(), std::prev(model.upper_bound(end))->second);
      TRecordsBitmap bitmap;
      bitmap.SetSize(table.Data().GetBufferCount());
      tree.CollectKeyRange(start.data(), end.data(), bitmap);
      ASSERT_EQ(bitmap.Count(), expected);
      tree.ClearRange();
      ASSERT_TRUE(tree.VerifyKeyEntry(it->first.data(), it->second));
    }
    // The walks over every leaf, once the other process has stopped.
    table.Changes().on_check = nullptr;
    EXPECT_EQ(tree.CountLeafEntries(), static_cast<int32_t>(model.size()));
    EXPECT_TRUE(tree.VerifyTree());
    EXPECT_GE(changes, 5) << "the case should see changes";
  }
}

TEST(TreeCursorRanges, NearestSeeksAtBothEndsAndVisibleSteps) {
  TreeTable table(10, 1024, 0, Spec({kAmount}, {}, true));
  TreeCursor& tree = table.Tree();
  std::vector<int32_t> records;
  for (int32_t amount = 10; amount <= 1000; amount += 10) {
    Row row;
    row.amount = amount;
    const int32_t record = table.Append(row);
    tree.InsertKey(table.KeyOf(record).data(), record);
    table.Data().IncRecordCount();
    records.push_back(record);
  }
  auto key_for = [&](int32_t amount) {
    Row row;
    row.amount = amount;
    return table.KeyOf(table.Append(row));
  };
  // Below every key: the first entry, not EOF.
  EXPECT_FALSE(tree.SeekKey(key_for(-5).data(), {.nearest = true}));
  EXPECT_EQ(tree.GetCurrentRecord(), records.front());
  EXPECT_FALSE(tree.Eof());
  EXPECT_EQ(tree.GetRecordNumber(), 1);
  // Above every key: the last entry with EOF set.
  EXPECT_FALSE(tree.SeekKey(key_for(5000).data(), {.nearest = true}));
  EXPECT_EQ(tree.GetCurrentRecord(), records.back());
  EXPECT_TRUE(tree.Eof());
  EXPECT_EQ(tree.GetRecordNumber(), 100);
  // Between two keys: the next one. Without nearest: not found.
  EXPECT_FALSE(tree.SeekKey(key_for(455).data(), {.nearest = true}));
  EXPECT_EQ(tree.GetCurrentRecord(), records[45]);
  EXPECT_FALSE(tree.SeekKey(key_for(455).data()));

  // Only every third record visible: steps and seeks skip the others.
  TRecordsBitmap visible;
  visible.SetSize(table.Data().GetBufferCount());
  for (size_t i = 0; i < records.size(); i += 3) visible.SetBit(records[i]);
  tree.SetVisibleRecords(&visible);
  EXPECT_FALSE(tree.SeekKey(key_for(20).data()));  // invisible match
  EXPECT_FALSE(tree.SeekKey(key_for(20).data(), {.nearest = true}));
  EXPECT_EQ(tree.GetCurrentRecord(), records[3]);
  EXPECT_TRUE(tree.StepNextVisible());
  EXPECT_EQ(tree.GetCurrentRecord(), records[6]);
  EXPECT_TRUE(tree.StepPriorVisible());
  EXPECT_EQ(tree.GetCurrentRecord(), records[3]);
  EXPECT_FALSE(tree.SeekKey(key_for(995).data(), {.nearest = true}));
  EXPECT_EQ(tree.GetCurrentRecord(), records[99]);
  EXPECT_FALSE(tree.Eof());
  EXPECT_FALSE(tree.SeekKey(key_for(5000).data(), {.nearest = true}));
  EXPECT_EQ(tree.GetCurrentRecord(), records[99]);
  EXPECT_TRUE(tree.Eof());
  EXPECT_FALSE(tree.SeekKey(key_for(985).data(), {.nearest = true}));
  EXPECT_EQ(tree.GetCurrentRecord(), records[99]);
  tree.SetVisibleRecords(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Shape and pages

TEST(TreeCursorShape, SmallTreesRootSplitsAndFreePageReuse) {
  TreeTable table(200, 1024, 0, Spec({kName}, {}, true));
  TreeCursor& tree = table.Tree();
  TIndexFile& index = table.Index();
  auto add = [&](const std::string& name) {
    Row row;
    row.name = name;
    const int32_t record = table.Append(row);
    tree.InsertKey(table.KeyOf(record).data(), record);
    table.Data().IncRecordCount();
    return record;
  };
  // One key: a single root leaf.
  add("m");
  const int32_t root = index.GetRootPage(1);
  ASSERT_NE(root, 0);
  EXPECT_EQ(index.GetPage(root, 1)->GetPageType(), kRootLeafPage);
  // Fill until the root splits: a new type-0 root with exactly two entries.
  const int32_t leaf_capacity = index.GetPage(root, 1)->GetMaxKeyCount();
  for (int32_t i = 0; i < leaf_capacity; ++i) add("k" + std::to_string(i));
  const int32_t new_root = index.GetRootPage(1);
  ASSERT_NE(new_root, root);
  {
    Pinned<TPage> page = index.GetPage(new_root, 1);
    EXPECT_EQ(page->GetPageType(), kRootBranchPage);
    EXPECT_EQ(page->GetKeyCount(), 2);
    EXPECT_EQ(page->GetEntryRecordCount(1) + page->GetEntryRecordCount(2), leaf_capacity + 1);
  }
  // A key below every key goes to the front, and the separators above change with it.
  const int32_t lowest = add("A");
  ASSERT_TRUE(tree.VerifyTree());
  EXPECT_TRUE(tree.VerifyKeyEntry(table.KeyOf(lowest).data(), lowest));

  // Deleting everything frees every page; inserting again reuses them before the file grows.
  std::vector<std::vector<uint8_t>> keys;
  for (int32_t record = 1; record <= table.Data().GetBufferCount(); ++record) keys.push_back(table.KeyOf(record));
  for (const auto& key : keys) {
    tree.DeleteKey(key.data());
    table.Data().DecRecordCount();
    ASSERT_TRUE(tree.VerifyTree());
  }
  EXPECT_EQ(index.GetRootPage(1), 0);
  const int32_t pages = index.GetBufferCount();
  EXPECT_NE(index.GetNextFreePage(), pages + 1) << "freed pages head the free list";
  for (int32_t i = 0; i < leaf_capacity + 2; ++i) add("again" + std::to_string(i));
  EXPECT_EQ(index.GetBufferCount(), pages);
  EXPECT_TRUE(tree.VerifyTree());

  // Deleting a key that is not there is damage; so is dropping a tree and reading on.
  Row missing;
  missing.name = "not there";
  EXPECT_EQ(CodeOf([&] { tree.DeleteKey(table.KeyOf(table.Append(missing)).data()); }), CAIRN_INDEXCORRUPT);
  tree.DropTree();
  EXPECT_EQ(index.GetRootPage(1), 0);
  EXPECT_EQ(tree.CountLeafEntries(), 0);
}

TEST(TreeCursorShape, VerificationFindsDamage) {
  TreeTable table(100, 1024, 0, Spec({kName}, {}, false));
  TreeCursor& tree = table.Tree();
  for (int32_t i = 0; i < 60; ++i) {
    Row row;
    row.name = "v" + std::to_string(i);
    const int32_t record = table.Append(row);
    tree.InsertKey(table.KeyOf(record).data(), record);
    table.Data().IncRecordCount();
  }
  ASSERT_TRUE(tree.VerifyTree());
  const int32_t root = table.Index().GetRootPage(1);
  struct Damage {
    const char* what;
    std::function<void(TPage& root_page, TPage& child)> apply;
  };
  const std::vector<Damage> damages = {
      {"branch count off by one", [](TPage& r, TPage&) { r.SetEntryRecordCount(1, r.GetEntryRecordCount(1) + 1); }},
      {"separator differs from the child's first key",
       [](TPage& r, TPage&) {
         std::vector<uint8_t> key(r.GetEntryKey(1), r.GetEntryKey(1) + r.Format().key_length);
         key[3] ^= 1;
         r.SetEntryKey(1, key.data());
       }},
      {"reference past the data file", [](TPage&, TPage& c) { c.SetEntryRef(1, 100000); }},
      {"broken prior link", [](TPage&, TPage& c) { c.SetPriorPage(c.GetPriorPage() + 1); }},
  };
  for (const Damage& damage : damages) {
    Pinned<TPage> root_page = table.Index().GetPage(root, 1);
    Pinned<TPage> child = table.Index().GetPage(root_page->GetEntryRef(2), 1);
    std::vector<uint8_t> saved_root(root_page->Data(), root_page->Data() + root_page->Size());
    std::vector<uint8_t> saved_child(child->Data(), child->Data() + child->Size());
    const int32_t saved_prior = child->GetPriorPage();
    damage.apply(*root_page, *child);
    EXPECT_FALSE(tree.VerifyTree()) << damage.what;
    std::memcpy(root_page->Data(), saved_root.data(), saved_root.size());
    std::memcpy(child->Data(), saved_child.data(), saved_child.size());
    child->SetPriorPage(saved_prior);
    ASSERT_TRUE(tree.VerifyTree()) << damage.what;
  }
}

// ---------------------------------------------------------------------------------------------
// Damaged trees: every walk ends

// Name keys over leaves of a few entries each; returns the leaves in chain order.
std::vector<int32_t> FillLeaves(TreeTable& table, int32_t rows) {
  for (int32_t i = 0; i < rows; ++i) {
    Row row;
    row.name = "w" + std::to_string(1000 + i);
    const int32_t record = table.Append(row);
    table.Tree().InsertKey(table.KeyOf(record).data(), record);
    table.Data().IncRecordCount();
  }
  std::vector<int32_t> leaves;
  int32_t page = table.Index().GetRootPage(1);
  while (table.Index().GetPage(page, 1)->IsBranch()) page = table.Index().GetPage(page, 1)->GetEntryRef(1);
  for (; page != 0; page = table.Index().GetPage(page, 1)->GetNextPage()) leaves.push_back(page);
  return leaves;
}

// Links and pages changed as a damaged file has them: every read walk (steps both ways, seeks by
// number, range counts, key-range collection, leaf counting) either ends with at most the tree's
// entries or raises the index corruption error, and the damage is noticed by one of them.
TEST(TreeCursorDamage, EveryWalkOfADamagedTreeEndsWithTheCorruptionError) {
  constexpr int32_t kRows = 90;
  struct Damage {
    const char* what;
    std::function<void(TIndexFile& index, const std::vector<int32_t>& leaves)> apply;
  };
  const auto page = [](TIndexFile& index, int32_t number) { return index.GetPage(number, 1); };
  const std::vector<Damage> damages = {
      {"a next link past the end of the file",
       [&](TIndexFile& index, const std::vector<int32_t>& leaves) {
         page(index, leaves[2])->SetNextPage(index.GetBufferCount() + 7);
       }},
      {"a prior link past the end of the file",
       [&](TIndexFile& index, const std::vector<int32_t>& leaves) {
         page(index, leaves[3])->SetPriorPage(index.GetBufferCount() + 7);
       }},
      {"a leaf without entries",
       [&](TIndexFile& index, const std::vector<int32_t>& leaves) { page(index, leaves[2])->SetKeyCount(0); }},
      {"a lost page (all zeros)",
       [&](TIndexFile& index, const std::vector<int32_t>& leaves) {
         Pinned<TPage> lost = page(index, leaves[3]);
         lost->SetKeyCount(0);
         lost->SetPageType(kRootBranchPage);
         lost->SetPriorPage(0);
         lost->SetNextPage(0);
       }},
      {"next links in a circle",
       [&](TIndexFile& index, const std::vector<int32_t>& leaves) {
         page(index, leaves.back())->SetNextPage(leaves.front());
       }},
      {"prior links in a circle",
       [&](TIndexFile& index, const std::vector<int32_t>& leaves) {
         page(index, leaves.front())->SetPriorPage(leaves.back());
       }},
      {"a next link back to the page before, agreed by its prior link",
       [&](TIndexFile& index, const std::vector<int32_t>& leaves) {
         page(index, leaves[3])->SetNextPage(leaves[2]);
         page(index, leaves[2])->SetPriorPage(leaves[3]);
       }},
      {"keys out of order within a leaf",
       [&](TIndexFile& index, const std::vector<int32_t>& leaves) {
         Pinned<TPage> leaf = page(index, leaves[1]);
         std::vector<uint8_t> first(leaf->GetEntryKey(1), leaf->GetEntryKey(1) + leaf->Format().key_length);
         leaf->SetEntryKey(1, leaf->GetEntryKey(2));
         leaf->SetEntryKey(2, first.data());
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    TreeTable table(100, 1024, 0, Spec({kName}, {}, false));
    TreeCursor& tree = table.Tree();
    const std::vector<int32_t> leaves = FillLeaves(table, kRows);
    ASSERT_GE(leaves.size(), 6u);
    damage.apply(table.Index(), leaves);
    for (int32_t n = 1; n <= table.Index().GetBufferCount(); ++n) table.Index().GetPage(n, 1)->SetDirty(true);
    table.Index().FlushDirtyBuffers(false);
    table.Index().ClearBuffers();

    int32_t noticed = 0;
    // Runs one walk: it ends with the corruption error, or having met at most the tree's entries.
    const auto walk = [&](const char* name, const std::function<int32_t()>& operation) {
      int32_t met = 0;
      const uint16_t code = CodeOf([&] { met = operation(); });
      if (code != 0) {
        EXPECT_EQ(code, CAIRN_INDEXCORRUPT) << name;
        ++noticed;
      } else {
        EXPECT_LE(met, kRows) << name;
      }
    };
    const auto steps = [&](bool forward) {
      int32_t entries = 0;
      if (forward ? tree.SeekRangeFirst() : tree.SeekRangeLast()) {
        for (entries = 1; entries <= kRows && (forward ? tree.StepNext() : tree.StepPrior());) ++entries;
      }
      return entries;
    };
    const std::vector<uint8_t> low(table.Key().KeyLength(), 0);
    const std::vector<uint8_t> high(table.Key().KeyLength(), 0xFF);
    testing_support::RunWithin(std::chrono::seconds(120), [&] {
      walk("steps forward", [&] { return steps(true); });
      walk("steps back", [&] { return steps(false); });
      walk("seeks by number", [&] {
        for (int32_t n = 1; n <= kRows; n += 7) tree.SeekRecordNumber(n);
        return 0;
      });
      walk("range count", [&] {
        tree.SetRangeStartKey(low.data());
        tree.SetRangeEndKey(high.data());
        tree.ActivateRange();
        tree.CalcRangePositions();
        const int32_t count = tree.GetRecordCount();
        tree.ClearRange();
        return count;
      });
      walk("key-range collection", [&] {
        TRecordsBitmap bitmap;
        bitmap.SetSize(table.Data().GetBufferCount());
        tree.CollectKeyRange(low.data(), high.data(), bitmap);
        return bitmap.Count();
      });
      walk("leaf count", [&] { return tree.CountLeafEntries(); });
      // A filter that hides the middle: steps and seeks from hidden entries cross the damage, and
      // a step that starts over through a seek must not start over again inside it.
      TRecordsBitmap shown;
      shown.SetSize(table.Data().GetBufferCount());
      for (const int32_t n : {1, 2, kRows - 1, kRows}) shown.SetBit(n);
      tree.SetVisibleRecords(&shown);
      walk("filtered steps forward", [&] { return steps(true); });
      walk("filtered steps back", [&] { return steps(false); });
      walk("filtered seeks", [&] {
        for (int32_t n = 3; n < kRows - 1; n += 4) tree.SeekKey(table.KeyOf(n).data(), {.nearest = true});
        return 0;
      });
      tree.SetVisibleRecords(nullptr);
      EXPECT_FALSE(tree.VerifyTree());
    });
    EXPECT_GE(noticed, 1) << "a walk should notice the damage";
  }
}

// Links that a walk cannot tell from sound ones: only the whole-tree check, which holds each
// level's chain to the order of the subtrees, finds them.
TEST(TreeCursorDamage, VerificationHoldsEveryLevelChainToTheSubtreeOrder) {
  struct Damage {
    const char* what;
    std::function<void(TIndexFile& index, const std::vector<int32_t>& leaves)> apply;
  };
  const std::vector<Damage> damages = {
      {"a leaf left out of the chain, its neighbours linked past it both ways",
       [](TIndexFile& index, const std::vector<int32_t>& leaves) {
         index.GetPage(leaves[2], 1)->SetNextPage(leaves[4]);
         index.GetPage(leaves[4], 1)->SetPriorPage(leaves[2]);
       }},
      {"the last leaf linked on to a page",
       [](TIndexFile& index, const std::vector<int32_t>& leaves) {
         index.GetPage(leaves.back(), 1)->SetNextPage(leaves.front());
       }},
      {"two leaves swapped in the chain",
       [](TIndexFile& index, const std::vector<int32_t>& leaves) {
         // 1 -> 3 -> 2 -> 4, consistently both ways.
         index.GetPage(leaves[1], 1)->SetNextPage(leaves[3]);
         index.GetPage(leaves[3], 1)->SetPriorPage(leaves[1]);
         index.GetPage(leaves[3], 1)->SetNextPage(leaves[2]);
         index.GetPage(leaves[2], 1)->SetPriorPage(leaves[3]);
         index.GetPage(leaves[2], 1)->SetNextPage(leaves[4]);
         index.GetPage(leaves[4], 1)->SetPriorPage(leaves[2]);
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    TreeTable table(100, 1024, 0, Spec({kName}, {}, false));
    const std::vector<int32_t> leaves = FillLeaves(table, 90);
    ASSERT_GE(leaves.size(), 6u);
    ASSERT_TRUE(table.Tree().VerifyTree());
    damage.apply(table.Index(), leaves);
    EXPECT_TRUE(table.Tree().VerifySubtree(table.Index().GetRootPage(1), nullptr, 90)) << "the subtrees are whole";
    EXPECT_FALSE(table.Tree().VerifyTree());
  }
}

}  // namespace
}  // namespace cairn

// The B+-tree of one index: the consistency checks that verification and the tests run. They
// answer false for damage of any kind, an unreadable page included; they never raise.
#include <array>
#include <unordered_set>
#include <vector>

#include "engine/core/formats/data_file.h"
#include "engine/core/values/engine_error.h"
#include "engine/cursor/tree/tree_cursor.h"

namespace cairn {

namespace {

// Runs a check; damage that the page reads raise counts as a failed check.
template <class Check>
bool Checked(Check check) {
  try {
    return check();
  } catch (const ECairnEngineError&) {
    return false;
  }
}

}  // namespace

Pinned<TPage> TreeCursor::ReadForCheck(int32_t number) {
  Pinned<TPage> page = index_file_.GetPage(number, static_cast<uint8_t>(IndexNumber()));
  // Another process changed the table: the check starts over (Retry), it found no damage.
  if (!page) throw TreeChanged{};
  return page;
}

// What one check has met so far: the depth of the leaves, every page (a page reached twice is
// damage, and would multiply the walk), and, when the level chains are checked, the page met last
// at each depth, which the next page met at that depth must follow.
struct TreeCursor::TreeWalk {
  struct LevelTail {
    int32_t page = 0;
    int32_t next = 0;
    std::vector<uint8_t> last_key;
  };
  bool check_links = false;
  int32_t leaf_depth = 0;
  std::unordered_set<int32_t> pages;
  std::array<LevelTail, kMaxTreeDepth + 1> tails{};
};

bool TreeCursor::VerifyNode(int32_t number, const uint8_t* expected_key, int32_t depth, TreeWalk& walk,
                            int32_t& count) {
  if (depth > kMaxTreeDepth || number <= 0 || number > index_file_.GetBufferCount()) return false;
  if (!walk.pages.insert(number).second) return false;
  Pinned<TPage> page = ReadForCheck(number);
  const int32_t entries = page->GetKeyCount();
  if (entries == 0 || page->IsOverfull()) return false;
  const uint8_t type = page->GetPageType();
  if (depth == 1 ? type != kRootBranchPage && type != kRootLeafPage : type != kBranchPage && type != kLeafPage)
    return false;
  const uint16_t length = key_->KeyLength();
  if (expected_key && key_->CompareKeys(page->GetEntryKey(1), expected_key, length) != 0) return false;
  for (int32_t n = 2; n <= entries; ++n) {
    if (key_->CompareKeys(page->GetEntryKey(n - 1), page->GetEntryKey(n), length) >= 0) return false;
  }
  if (walk.check_links) {
    // The subtree walk meets the pages of one depth in key order: each must be linked both ways
    // to the one met before it, with its keys above that one's.
    TreeWalk::LevelTail& tail = walk.tails[static_cast<size_t>(depth)];
    if (page->GetPriorPage() != tail.page) return false;
    if (tail.page != 0 &&
        (tail.next != number || key_->CompareKeys(tail.last_key.data(), page->GetEntryKey(1), length) >= 0)) {
      return false;
    }
    const uint8_t* last = page->GetEntryKey(entries);
    tail = {number, page->GetNextPage(), std::vector<uint8_t>(last, last + length)};
  }
  if (page->IsLeaf()) {
    if (walk.leaf_depth == 0) walk.leaf_depth = depth;
    if (walk.leaf_depth != depth) return false;
    const int32_t records = data_file_.GetBufferCount();
    for (int32_t n = 1; n <= entries; ++n) {
      const int32_t reference = page->GetEntryRef(n);
      if (reference < 1 || reference > records) return false;
    }
    count = entries;
    return true;
  }
  // The entries are copied and the page released before the children are read (see ReadChild).
  struct Child {
    int32_t page;
    int32_t count;
    std::vector<uint8_t> key;
  };
  std::vector<Child> children;
  for (int32_t n = 1; n <= entries; ++n) {
    const uint8_t* key = page->GetEntryKey(n);
    children.push_back({page->GetEntryRef(n), page->GetEntryRecordCount(n), std::vector<uint8_t>(key, key + length)});
  }
  page.Release();
  int32_t total = 0;
  for (const Child& child : children) {
    int32_t below = 0;
    if (!VerifyNode(child.page, child.key.data(), depth + 1, walk, below)) return false;
    if (!key_->NoKeyStatistics() && child.count != below) return false;
    total += below;
  }
  count = total;
  return true;
}

bool TreeCursor::VerifySubtree(int32_t page, const uint8_t* expected_key, int32_t expected_count) {
  return Checked([&] {
    return Retry([&] {
      const int32_t depth = page == index_file_.GetRootPage(IndexNumber()) ? 1 : 2;
      TreeWalk walk;
      int32_t count = 0;
      if (!VerifyNode(page, expected_key, depth, walk, count)) return false;
      return expected_count < 0 || count == expected_count;
    });
  });
}

bool TreeCursor::VerifyTree(int32_t expected_count, std::vector<int32_t>* pages_met) {
  return Checked([&] {
    return Retry([&] {
      const int32_t root = index_file_.GetRootPage(IndexNumber());
      if (root == 0) return expected_count <= 0;
      TreeWalk walk;
      walk.check_links = true;
      int32_t count = 0;
      if (!VerifyNode(root, nullptr, 1, walk, count)) return false;
      // The last page met at each depth ends its chain.
      for (const TreeWalk::LevelTail& tail : walk.tails) {
        if (tail.page != 0 && tail.next != 0) return false;
      }
      if (expected_count >= 0 && count != expected_count) return false;
      if (pages_met) pages_met->insert(pages_met->end(), walk.pages.begin(), walk.pages.end());
      return true;
    });
  });
}

bool TreeCursor::VerifyKeyEntry(const uint8_t* key, int32_t record) {
  return Checked([&] {
    return Retry([&] {
      const int32_t root = index_file_.GetRootPage(IndexNumber());
      if (root == 0) return false;
      const uint16_t length = key_->KeyLength();
      Pinned<TPage> page = ReadForCheck(root);
      for (int32_t depth = 1; depth <= kMaxTreeDepth; ++depth) {
        if (page->GetKeyCount() == 0) return false;
        bool equal = false;
        int32_t n = FindInPage(*page, key, length, equal);
        if (page->IsLeaf()) return equal && page->GetEntryRef(n) == record;
        if (!equal) n = n > 1 ? n - 1 : 1;
        const uint8_t* separator = page->GetEntryKey(n);
        const std::vector<uint8_t> expected(separator, separator + length);
        const int32_t child = page->GetEntryRef(n);
        page.Release();
        page = ReadForCheck(child);
        if (page->GetKeyCount() == 0) return false;
        if (key_->CompareKeys(expected.data(), page->GetEntryKey(1), length) != 0) return false;
      }
      return false;
    });
  });
}

}  // namespace cairn

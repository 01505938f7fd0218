// A cursor on the B+-tree of one index in a table's index file: its position, range and view in the
// tree, and the tree's reads and writes that run through it.
//
// Shape (page layout and entry forms: engine/core/formats/index_page.h):
//  - The index header names each tree's root page; 0 means the tree is empty. A tree of one page
//    has a root leaf (type 3); a taller tree a root branch (type 0) above branches (1) and leaves (2).
//  - Branch entries are (key, child page, record count); the key is a copy of the child's first key,
//    the count the number of leaf entries below the child (left 0 by an index without key
//    statistics). Leaf entries are (key, physical record number).
//
// What must stay true (VerifyTree checks it; the property test checks it after every change):
//  1. Keys are strictly increasing within a page and along the leaf chain; all keys are distinct.
//  2. A branch entry's key equals its child's first key; with key statistics its count equals the
//     leaf entries below the child.
//  3. The pages of one level are doubly linked in key order; 0 ends the chain at either side.
//  4. No page of the tree is empty; only an empty tree has no root. Every leaf lies at one depth.
//  5. A branch page other than the root keeps at least half its maximum entries after a deletion
//     unless it has no sibling under its parent; a root branch keeps at least two entries.
//  Leaves are never merged or rebalanced: a leaf leaves the tree only when it is empty, which keeps
//  deletions cheap at the price of sparse leaves.
//  A full page splits in halves, except the last page of a level taking an entry behind all of its
//  own (ascending keys, and the branches above their splits): it stays full and the new page
//  starts with that entry, so an index filled in key order has full pages. Likewise a leaf of a
//  non-unique index taking an entry at the end of a run of keys equal but for their RecordID
//  suffix (new records of one value, as an account's entries arrive) splits where a run ends, so
//  no page is left holding a run's older part half full, where no later key of the run comes.
//
// Logical positions: the 1-based ordinal of an entry in the whole tree, found in one descent by
// adding the counts of the entries passed. For an index without key statistics (the full-text
// index, or one created so) the counts are not stored, and the tree counts the leaf entries below
// a branch entry by walking its subtree instead: slower, but record numbers and range counts stay
// right.
//
// Concurrency: reads run inside the cursor's read bracket; a page read that reports a change made
// by another process (an empty guard) makes the operation start over from the root. Such a read
// has dropped the whole cache, so a read operation never holds one page while it reads another
// (ReadChild); it copies what it still needs first. Insertions and deletions run under the table
// write lock, where no change can be reported; one reported anyway is damage (8965). Pages already
// changed by an insertion or deletion that raises stay as they are; repair rebuilds a damaged index.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/formats/index_file.h"
#include "engine/core/values/records_bitmap.h"
#include "engine/cursor/tree/index_key.h"

namespace cairn {

class TDataFile;
class WriteUndo;

// The deepest a tree may grow.
constexpr int32_t kMaxTreeDepth = 64;

// How a tree cursor seeks a key (TreeCursor::SeekKey).
struct KeySeek {
  // Not found: stand on the first key at or above the key instead.
  bool nearest = false;
  // BOF and EOF stay as they were where they still hold (re-finding a record after a change).
  bool keep_bounds = false;
};

class TreeCursor {
 public:
  TreeCursor(TIndexFile& index_file, TDataFile& data_file);
  ~TreeCursor();
  TreeCursor(const TreeCursor&) = delete;
  TreeCursor& operator=(const TreeCursor&) = delete;

  // Works on the index the key describes from now on (it must outlive its use); the position
  // and the range are cleared.
  void SetIndex(const IndexKey& key);
  const IndexKey& Key() const { return *key_; }
  int32_t IndexNumber() const { return key_->IndexNumber(); }

  // Records outside the bitmap are skipped by the visible steps and seeks; nullptr: no filter.
  void SetVisibleRecords(const TRecordsBitmap* visible) { visible_ = visible; }
  bool Filtered() const { return visible_ != nullptr; }

  // --- position ---
  bool HasPosition() const { return entry_ > 0; }
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  void SetBof(bool value) { bof_ = value; }
  void SetEof(bool value) { eof_ = value; }
  // The key and physical record number of the current entry (the position must exist).
  const uint8_t* GetCurrentKey() const;
  int32_t GetCurrentRecord() const;
  // Leaves the cursor without a position: BOF and EOF set, everything 0.
  void ClearPosition();
  // The current entry lies inside the range and its record is visible.
  bool CurrentEntryQualifies() const { return HasPosition() && EntryVisible() && InsideRange(GetCurrentKey()); }

  // --- searches (Part of every read; restart on a change by another process) ---
  // Within the range and the visible records. True when an entry equal to the key was found.
  bool SeekKey(const uint8_t* key, const KeySeek& seek = {});
  // An entry equal to the key over the key length (less the RecordID suffix of a non-unique
  // index); positions on it without computing the logical position.
  bool SeekExactKey(const uint8_t* key);
  // True when a leaf holds the key (whole key length); the position does not move.
  bool SearchKey(const uint8_t* key);
  bool KeyExists(const uint8_t* key) { return SearchKey(key); }

  // --- steps: one visible entry forward or back; false (the position unchanged) at the end ---
  bool StepNext();
  bool StepPrior();
  bool StepNextInRange();
  bool StepPriorInRange();
  bool StepNextVisible();
  bool StepPriorVisible();
  bool StepNextVisibleInRange();
  bool StepPriorVisibleInRange();

  // --- range ---
  void SetRangeStartKey(const uint8_t* key);
  void SetRangeEndKey(const uint8_t* key);
  void ActivateRange() { range_active_ = true; }
  // Zero range keys, RangeFirst 1, RangeLast the table's record count, no range.
  void ClearRange();
  bool RangeActive() const { return range_active_; }
  const uint8_t* RangeStartKey() const { return range_start_.data(); }
  const uint8_t* RangeEndKey() const { return range_end_.data(); }
  // RangeFirst and RangeLast: the logical positions of the first and last key inside the range
  // (1 and the record count without a range; RangeFirst 0 when no key falls inside).
  void CalcRangePositions();
  int32_t RangeFirst() const { return range_first_; }
  int32_t RangeLast() const { return range_active_ ? range_last_ : GetRecordCount(); }
  // Unfiltered: RangeLast - RangeFirst + 1, or 0 when either is 0 or less.
  int32_t GetRecordCount() const;
  // Range-relative: RecordNumber - RangeFirst + 1; 0 without a position or records. Under a
  // filter (visible records set), whose records lie within the range, the position in the whole
  // index; SeekRecordNumber takes the numbers the same way.
  int32_t GetRecordNumber() const;
  // Positions on the first (last) visible record of the range; false when there is none (no
  // position then).
  bool SeekRangeFirst();
  bool SeekRangeLast();
  // Positions on record n (1-based, range relative); below 1 the first record with BOF, above the
  // count the last record with EOF. An invisible record gives way to the nearest visible one.
  void SeekRecordNumber(int32_t n);

  // Sets the bit of every record whose key lies from start to end (bitmap cleared first; sized by
  // the caller).
  void CollectKeyRange(const uint8_t* start, const uint8_t* end, TRecordsBitmap& bitmap);
  // How many entries from the current one on carry physical numbers that rise (forward) or fall by
  // exactly 1 each, at most limit, within the current leaf.
  int32_t CountConsecutiveRecords(int32_t limit, bool forward) const;
  // The records of the entries a walk from the current one reaches next (forward or back), in the
  // order it reaches them, at most limit, into records (cleared first): those that lie inside the
  // range and, while filtered, are visible, along the leaf chain. Reads the neighbouring leaves it
  // needs (at most a quarter of what the index cache holds), in batches named by the branches
  // above them (PrefetchLeaves); a read that finds the table changed, or a link that does not
  // hold, ends the list where it stands. The position does not move.
  void UpcomingRecords(int32_t limit, bool forward, std::vector<int32_t>& records);
  // The record of the entry distance places on from the current one (forward or back) in the
  // current leaf; 0 past the leaf's edge or without a position. A hint for prefetching only: it
  // looks at neither the range nor the visible records.
  int32_t NeighbourRecord(bool forward, int32_t distance) const;

  // --- changes (under the table write lock) ---
  // Adds the entry; splits pages up to a new root as needed. A key already in the tree raises the
  // key violation before anything changes.
  void InsertKey(const uint8_t* key, int32_t record);
  // Whether the key is in the tree (whole key length), found by the walk from the root that its
  // insertion takes (or, for a key above every key, by AppendLeaf's one compare). A record write checks its unique keys
  // before it changes anything and inserts them afterwards: the walk of a key found absent is kept for the next
  // InsertKey of that key, which then does not walk again, its pages pinned so that the insertion finds them without
  // asking the cache again. Nothing may change the tree between the two, so both belong to one write under the table
  // write lock, which drops what it did not use (ForgetPlace) before anything that lets the cached pages go (a flush,
  // putting the caches back after a failure).
  bool PlaceKey(const uint8_t* key);
  void ForgetPlace() { DropPlace(); }
  // Removes the entry; 8965 when the key is not in the tree. Merges or rebalances branch pages.
  void DeleteKey(const uint8_t* key);
  // DeleteKey of the old key, then InsertKey of the new one.
  void ReplaceKey(const uint8_t* old_key, const uint8_t* new_key, int32_t record);
  // 9729 for this index ("Primary" for the primary index).
  [[noreturn]] void RaiseKeyViolation() const;
  // Frees every page of the tree (children before parents); the tree is empty afterwards.
  void DropTree();

  // Pages are reported to the undo record of a record write before they change (nullptr: none).
  void SetWriteUndo(WriteUndo* undo) { undo_ = undo; }

  // --- page allocation ---
  Pinned<TPage> AllocIndexPage();
  void FreeIndexPage(TPage& page);

  // --- verification (no exceptions: damage answers false) ---
  // The subtree at page is consistent: readable pages with entries, each reached once, keys
  // increasing, each branch key equal to its child's first key, leaf references within the data
  // file, leaves at one depth and the record counts adding up. expected_key nullptr: no first key
  // expected; expected_count -1: no count expected.
  bool VerifySubtree(int32_t page, const uint8_t* expected_key, int32_t expected_count);
  // The whole tree: the subtree checks from a root of the right type, and at every depth the pages
  // linked both ways in the order the subtrees give them, keys rising from page to page and 0 at
  // both ends, so that walks along the links meet every entry once. expected_count as above; an
  // empty tree expects none. A sound tree adds the numbers of its pages to pages_met when given.
  bool VerifyTree(int32_t expected_count = -1, std::vector<int32_t>* pages_met = nullptr);
  // The key leads to that record and every separator on the way equals its child's first key.
  bool VerifyKeyEntry(const uint8_t* key, int32_t record);
  // Leaf entries of the whole tree, counted by walking the leaves.
  int32_t CountLeafEntries();

 private:
  struct Descent;
  enum class LeafChoice : uint8_t { kLastBelowOrEqual, kFirstAboveOrEqual };

  // Thrown inside read operations when a page read reports a change by another process; caught by
  // the operation's own retry loop.
  struct TreeChanged {};
  // Brings into the index cache the leaves after (before) the current one, at most leaves of them
  // and none past the range, in batches of reads: the branch above the leaves lists them in key
  // order and the pages of a level are linked, so their numbers are known before any is read, and
  // a walk along the leaf chain then finds them cached instead of reading one leaf per read. A read
  // that finds the table changed, or a tree that does not hold what the current leaf says, ends it.
  void PrefetchLeaves(bool forward, int32_t leaves);
  // PrefetchLeaves' leaves, kept for their capacity.
  std::vector<int32_t> prefetch_;

  // A page of the current index for reading: TreeChanged when another process changed the table.
  Pinned<TPage> ReadPage(int32_t number);
  // A page for changing: a reported change is damage (8965). WritePage reports it to the undo
  // record first; PathPage does not (a page on the way down, or one whose caller reports its
  // change itself). use: how soon a page read is likely to be used again (TIndexFile::GetPage).
  Pinned<TPage> WritePage(int32_t number);
  Pinned<TPage> PathPage(int32_t number, PageUse use = PageUse::kAgain);
  // Moves the record count of the path's branch entry at depth by delta (+1 or -1).
  void ChangeEntryCount(int32_t depth, int32_t delta);
  Pinned<TPage> ReadRoot();
  template <class Operation>
  auto Retry(Operation operation) -> decltype(operation());

  // The child page, with the parent released first: a read that finds the table changed by another
  // process drops the whole cache, so read operations never hold a page across a read.
  Pinned<TPage> ReadChild(Pinned<TPage>& parent, int32_t number);

  // First entry whose key is not below the key over length (1..count + 1); equal set when it equals.
  int32_t FindInPage(const TPage& page, const uint8_t* key, int32_t length, bool& equal) const;
  static std::vector<int32_t> ChildPages(const TPage& page, int32_t first, int32_t last);
  // Leaf entries below entries 1..last of the page at depth: stored counts, or (an index without
  // key statistics) counted by walking the subtrees, which releases the page.
  std::vector<int32_t> EntryCounts(Pinned<TPage>& page, int32_t last, int32_t depth);
  // Leaf entries below the page; pages counts the pages read (more than the file holds: damage).
  int32_t SubtreeCount(int32_t page, int32_t depth, int32_t& pages);
  // For a walk along one level's links that has passed pages pages and goes on: more than the file
  // holds is a circle of links, the index corruption error.
  void CheckChainLength(int32_t pages) const;
  Descent Descend(const uint8_t* key, int32_t length, LeafChoice leaf_choice, bool with_ordinal);
  // Positions on the leaf entry of the descent.
  void TakePosition(const TPage& leaf, int32_t entry, int32_t ordinal);
  // The ordinal of the first key at or above (last key at or below) the key; 0 when none.
  int32_t LowerBound(const uint8_t* key);
  int32_t UpperBound(const uint8_t* key);
  bool SeekOrdinal(int32_t ordinal);
  // The first (last) entry of the whole tree.
  bool SeekEdge(bool last);
  bool SeekKeyOnce(const uint8_t* key, bool nearest);
  // One entry forward or back through the leaf chain; false at the end (position unchanged).
  bool StepOnce(bool forward);
  // A step through the leaf entries, and what the entry it stops on must be.
  struct StepRule {
    bool forward = true;
    bool in_range = false;  // inside the active range: a step that would leave it fails
    bool visible = false;   // a visible record: the others are passed over
  };
  // False (position unchanged) when no entry in the direction qualifies.
  bool Step(const StepRule& rule);
  bool EntryVisible() const;
  bool InsideRange(const uint8_t* key) const;

  // Walks from the root to the key's leaf for a change, recording the path; entry is the first
  // entry not below the key (equal when it equals it). keep: the branch pages of the walk stay
  // pinned in place_pages_ (PlaceKey). use: as PathPage's, for the pages the walk reads.
  Pinned<TPage> DescendForChange(const uint8_t* key, int32_t& entry, bool& equal, bool keep = false,
                                 PageUse use = PageUse::kAgain);
  // The rightmost leaf with entry set behind its last key, when the kept path of the last change
  // still is the tree's rightmost edge and the key lies above every key of the tree (ascending
  // insertions); an empty pin otherwise, the path unchanged. keep: as DescendForChange's.
  Pinned<TPage> AppendLeaf(const uint8_t* key, int32_t& entry, bool keep = false);
  // The page of depth of the kept walk stays pinned; DropPlace lets go of them all and forgets the walk.
  void KeepPlacePage(int32_t depth, Pinned<TPage> page);
  void DropPlace();
  // The leaf an insertion of the key goes into: the kept walk of PlaceKey for that key, the
  // rightmost leaf of AppendLeaf, or a new walk.
  Pinned<TPage> LeafForInsert(const uint8_t* key, int32_t& entry, bool& equal);
  // How an overfull page divides. In halves leaves room on both sides for keys that land anywhere.
  // Keys arriving in ascending order only ever land behind the last page of a level, so halves
  // would leave every page they pass half empty for good: a page at the end of its level that took
  // an entry behind all of its own keeps its entries (it held them before, so they fit) and a new
  // page starts with that entry alone.
  // A leaf of a non-unique index whose new entry ends a run of keys equal but for their RecordID
  // suffix (kRunEnd) takes the run's later entries at that point: halves would leave the run's
  // older part half empty for good. It splits where a run ends nearest its middle, keeping at least
  // a quarter of its entries on either side, so each page ends at a run's end, where that run's
  // later keys arrive and fill it. With no such place the new entry's run takes most of the page:
  // it keeps its entries up to the new one (all but the new one when that is its last), or splits
  // in halves when the new entry lies in its first half.
  enum class PageSplit { kHalves, kBehindLast, kRunEnd };
  // Insertion and deletion at the current path depth. An insertion may split its page behind the
  // last entry (kBehindLast) only when the entry went behind every entry of the level's last page
  // and, above a leaf, when the child split for that reason too.
  void InsertPageEntry(TPage& page, const uint8_t* key, int32_t count, int32_t reference, PageSplit split);
  void PropagateFirstKey(TPage& page);
  // Splits an overfull page at the current depth, up to a new root.
  void SplitIfOverfull(TPage& page, PageSplit split);
  // Whether leaf entry n (1-based) ends a run of keys equal but for the RecordID suffix: its
  // predecessor in the page is of the run and its successor, if any, is not.
  bool EndsEqualRun(const TPage& page, int32_t n) const;
  // The entries an overfull page keeps when it splits as split says; the rest go to the new page.
  int32_t SplitPoint(const TPage& page, PageSplit split) const;
  void SplitPage(TPage& page, TPage& right, int32_t keep);
  void RemovePageEntry(TPage& page);
  void RebalanceBranch(TPage& page);
  int32_t PageRecordCount(const TPage& page);

  // A page for a check: TreeChanged when another process changed the table.
  Pinned<TPage> ReadForCheck(int32_t number);
  struct TreeWalk;
  bool VerifyNode(int32_t page, const uint8_t* expected_key, int32_t depth, TreeWalk& walk, int32_t& count);

  TIndexFile& index_file_;
  TDataFile& data_file_;
  const IndexKey* key_ = nullptr;
  const TRecordsBitmap* visible_ = nullptr;
  // The logical number that record number 1 stands for.
  int32_t NumberingStart() const;
  // Steps under way: a step inside the re-seek of another is nested.
  int32_t step_depth_ = 0;
  WriteUndo* undo_ = nullptr;

  // Position: a copy of the current leaf, the entry in it (from 1; 0 = none) and its ordinal.
  std::unique_ptr<TPage> current_;
  int32_t current_page_ = 0;
  int32_t entry_ = 0;
  int32_t record_number_ = 0;
  bool bof_ = true;
  bool eof_ = true;

  bool range_active_ = false;
  KeyBuffer range_start_{};
  KeyBuffer range_end_{};
  int32_t range_first_ = 1;
  int32_t range_last_ = 0;

  // The path of the last insertion or deletion: per depth (1 = root) the page and the entry taken.
  int32_t depth_ = 0;
  std::array<int32_t, kMaxTreeDepth + 2> path_page_{};
  std::array<int32_t, kMaxTreeDepth + 2> path_entry_{};
  // The walk of PlaceKey, kept while placed_: the key and its leaf entry (the leaf is the path's
  // last page), and the pages of the path pinned by depth until InsertKey takes them.
  bool placed_ = false;
  int32_t place_entry_ = 0;
  KeyBuffer place_key_{};
  std::array<Pinned<TPage>, kMaxTreeDepth + 2> place_pages_;
  int32_t place_depth_ = 0;  // the deepest page of place_pages_ that may hold a pin
};

// Restarts of one read before a tree that keeps reading inconsistently counts as damaged.
constexpr int32_t kMaxTreeRestarts = 10'000;

template <class Operation>
auto TreeCursor::Retry(Operation operation) -> decltype(operation()) {
  for (int32_t attempt = 0;; ++attempt) {
    try {
      return operation();
    } catch (const TreeChanged&) {
      // Another process changed the table and the cache has been dropped: start over from the
      // root. A tree that never reads consistently is damaged.
      if (attempt >= kMaxTreeRestarts) index_file_.RaiseBuffersCorrupt();
    }
  }
}

}  // namespace cairn

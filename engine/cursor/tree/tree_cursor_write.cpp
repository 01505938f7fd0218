// The B+-tree of one index: insertion with page splits and new roots, deletion with branch merges
// and rebalancing, and dropping a whole tree.
//
// Both walk down from the root (an insertion above every key may reuse the kept rightmost path,
// AppendLeaf) recording the path (page and entry per depth) and then work back up
// it: a split inserts the new right page into the parent, a merge removes the merged page's entry
// from the parent, and a changed first key is copied into every ancestor whose first entry leads
// to it. Record counts of the branch entries on the path change by one on the way down, after the
// leaf has shown that the change will happen. An insertion takes over the walk of the unique-key
// check of the same write (PlaceKey) instead of walking again: nothing changed the tree between.
#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "engine/core/formats/data_file.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/finally.h"
#include "engine/cursor/tree/tree_cursor.h"
#include "engine/cursor/tree/write_undo.h"

namespace cairn {

namespace {

bool CompressedLeaf(const TPage& page) {
  return page.IsLeaf() && page.Format().compression != TIndexCompression::icNone;
}

// Moves count entries starting at first (1-based) out of from, into to after position after
// (0 = in front). Whole in-memory slots move, so references, counts and key bytes go together;
// the compression counts of both pages are settled anew.
void MoveEntries(TPage& from, int32_t first, int32_t count, TPage& to, int32_t after) {
  if (count <= 0) return;
  const size_t slot = static_cast<size_t>(from.Format().EntrySlot());
  uint8_t* target = to.OpenSlots(after, count);
  std::memcpy(target, from.Data() + static_cast<size_t>(first - 1) * slot, static_cast<size_t>(count) * slot);
  const int32_t from_count = from.GetKeyCount();
  uint8_t* source = from.Data() + static_cast<size_t>(first - 1) * slot;
  std::memmove(source, source + static_cast<size_t>(count) * slot,
               static_cast<size_t>(from_count - first + 1 - count) * slot);
  from.SetKeyCount(from_count - count);
  from.CalcEncodedSize();
  to.CalcEncodedSize();
}

}  // namespace

int32_t TreeCursor::PageRecordCount(const TPage& page) { return page.GetRecordCount(); }

void TreeCursor::RaiseKeyViolation() const { index_file_.Table().RaiseError(CAIRN_KEYVIOL, key_->IndexName()); }

// ---------------------------------------------------------------------------------------------
// Insertion

Pinned<TPage> TreeCursor::DescendForChange(const uint8_t* key, int32_t& entry, bool& equal, bool keep, PageUse use) {
  DropPlace();
  const int32_t root = index_file_.GetRootPage(IndexNumber());
  if (root == 0) index_file_.RaiseBuffersCorrupt();
  path_page_.fill(0);
  path_entry_.fill(0);
  depth_ = 1;
  int32_t number = root;
  for (;;) {
    if (depth_ > kMaxTreeDepth) index_file_.RaiseBuffersCorrupt();
    Pinned<TPage> page = PathPage(number, use);
    path_page_[depth_] = number;
    int32_t n = FindInPage(*page, key, key_->KeyLength(), equal);
    if (page->IsBranch()) {
      if (!equal) n = std::max(n - 1, 1);
      path_entry_[depth_] = n;
      number = page->GetEntryRef(n);
      if (keep) KeepPlacePage(depth_, std::move(page));
      ++depth_;
      continue;
    }
    if (!page->IsLeaf()) index_file_.RaiseBuffersCorrupt();
    entry = n;
    return page;
  }
}

Pinned<TPage> TreeCursor::AppendLeaf(const uint8_t* key, int32_t& entry, bool keep) {
  // The path of the last change is kept only if it still is the tree's rightmost edge: it starts at
  // the current root and takes each branch's last entry down to a leaf that ends the leaf chain.
  // Any change since (a split, a new root, a deletion, another cursor's insertion) breaks one of
  // these links, and the caller walks from the root instead.
  if (depth_ < 1 || depth_ > kMaxTreeDepth || path_page_[1] != index_file_.GetRootPage(IndexNumber())) return {};
  const int32_t pages = index_file_.GetBufferCount();
  for (int32_t d = 1; d < depth_; ++d) {
    if (path_page_[d] <= 0 || path_page_[d] > pages) return {};
    Pinned<TPage> branch = PathPage(path_page_[d]);
    const int32_t count = branch->GetKeyCount();
    if (!branch->IsBranch() || count <= 0 || path_entry_[d] != count ||
        branch->GetEntryRef(count) != path_page_[d + 1]) {
      return {};
    }
    if (keep) KeepPlacePage(d, std::move(branch));
  }
  if (path_page_[depth_] <= 0 || path_page_[depth_] > pages) return {};
  Pinned<TPage> leaf = PathPage(path_page_[depth_]);
  const int32_t count = leaf->GetKeyCount();
  if (!leaf->IsLeaf() || leaf->GetNextPage() != 0 || count <= 0 ||
      static_cast<int64_t>(count) * leaf->Format().EntrySlot() > leaf->Size()) {
    return {};
  }
  // Above the last key of the rightmost leaf is above every key of the tree: the walk from the root
  // would take each branch's last entry and stop behind the leaf's last entry, as kept here.
  const uint8_t* last = leaf->Data() + static_cast<size_t>(count - 1) * static_cast<size_t>(leaf->Format().EntrySlot());
  if (key_->CompareKeys(last, key, key_->KeyLength()) >= 0) return {};
  entry = count + 1;
  return leaf;
}

bool TreeCursor::PlaceKey(const uint8_t* key) {
  DropPlace();
  if (index_file_.GetRootPage(IndexNumber()) == 0) return false;
  // A walk that fails part-way, or finds the key, keeps no page pinned.
  Finally drop{[this] { DropPlace(); }};
  int32_t n = 0;
  bool equal = false;
  Pinned<TPage> leaf = AppendLeaf(key, n, true);
  if (!leaf) leaf = DescendForChange(key, n, equal, true);
  if (equal) return true;
  std::memcpy(place_key_.data(), key, static_cast<size_t>(key_->KeyLength()));
  place_entry_ = n;
  KeepPlacePage(depth_, std::move(leaf));
  placed_ = true;
  drop.armed = false;
  return false;
}

void TreeCursor::KeepPlacePage(int32_t depth, Pinned<TPage> page) {
  place_pages_[static_cast<size_t>(depth)] = std::move(page);
  place_depth_ = std::max(place_depth_, depth);
}

void TreeCursor::DropPlace() {
  placed_ = false;
  for (int32_t d = 1; d <= place_depth_; ++d) place_pages_[static_cast<size_t>(d)].Release();
  place_depth_ = 0;
}

Pinned<TPage> TreeCursor::LeafForInsert(const uint8_t* key, int32_t& entry, bool& equal) {
  if (!placed_ || std::memcmp(place_key_.data(), key, static_cast<size_t>(key_->KeyLength())) != 0) {
    DropPlace();
    equal = false;
    if (Pinned<TPage> leaf = AppendLeaf(key, entry)) return leaf;
    return DescendForChange(key, entry, equal);
  }
  // The branches of the walk stay pinned for the counts the insertion moves (ChangeEntryCount).
  placed_ = false;
  entry = place_entry_;
  equal = false;
  return std::move(place_pages_[static_cast<size_t>(depth_)]);
}

void TreeCursor::InsertKey(const uint8_t* key, int32_t record) {
  const auto index = static_cast<uint8_t>(IndexNumber());
  if (index_file_.GetRootPage(index) == 0) {
    DropPlace();
    Pinned<TPage> page = AllocIndexPage();
    page->SetPageType(kRootLeafPage);
    const int32_t n = page->InsertEntry(key, 0);
    page->SetEntryRef(n, record);
    page->AdjustCompression(n, true);
    index_file_.SetRootPage(index, page->BufferNumber());
    return;
  }
  int32_t n = 0;
  bool equal = false;
  Pinned<TPage> page = LeafForInsert(key, n, equal);
  {
    // The kept walk's branches serve the counts below and no longer.
    Finally drop{[this] { DropPlace(); }};
    if (equal) RaiseKeyViolation();
    if (undo_) undo_->RememberInsertedEntry(index_file_, *page, static_cast<uint8_t>(IndexNumber()), n);
    // The leaf takes the key: count it in every branch entry on the way down.
    for (int32_t d = 1; d < depth_; ++d) ChangeEntryCount(d, 1);
  }
  path_entry_[depth_] = n - 1;
  InsertPageEntry(*page, key, 0, record, PageSplit::kBehindLast);
}

void TreeCursor::ChangeEntryCount(int32_t depth, int32_t delta) {
  Pinned<TPage>& kept = place_pages_[static_cast<size_t>(depth)];
  Pinned<TPage> branch = kept ? std::move(kept) : PathPage(path_page_[depth]);
  if (undo_) {
    undo_->RememberCountChange(index_file_, path_page_[depth], static_cast<uint8_t>(IndexNumber()), path_entry_[depth],
                               delta);
  }
  if (delta > 0) {
    branch->IncEntryRecordCount(path_entry_[depth]);
  } else {
    branch->DecEntryRecordCount(path_entry_[depth]);
  }
}

void TreeCursor::InsertPageEntry(TPage& page, const uint8_t* key, int32_t count, int32_t reference, PageSplit split) {
  const int32_t n = page.InsertEntry(key, path_entry_[depth_]);
  path_entry_[depth_] = n;
  page.SetEntryRef(n, reference);
  if (page.IsBranch()) page.SetEntryRecordCount(n, count);
  if (page.IsLeaf()) page.AdjustCompression(n, true);
  PropagateFirstKey(page);
  if (!page.IsOverfull()) return;
  const bool behind_last = n == page.GetKeyCount() && page.GetNextPage() == 0;
  if (split != PageSplit::kBehindLast || !behind_last) {
    split = page.IsLeaf() && EndsEqualRun(page, n) ? PageSplit::kRunEnd : PageSplit::kHalves;
  }
  SplitIfOverfull(page, split);
}

void TreeCursor::SplitIfOverfull(TPage& page, PageSplit split) {
  if (!page.IsOverfull()) return;
  // A leaf's undo may hold only the entry this write put in or took out: the split changes more.
  if (undo_) undo_->RememberPage(index_file_, page.BufferNumber(), static_cast<uint8_t>(IndexNumber()));

  const bool was_root = page.GetPageType() == kRootBranchPage || page.GetPageType() == kRootLeafPage;
  Pinned<TPage> right = AllocIndexPage();
  SplitPage(page, *right, SplitPoint(page, split));
  if (was_root) {
    if (depth_ != 1) index_file_.Table().RaiseError(CAIRN_TABLEFULL);
    Pinned<TPage> root = AllocIndexPage();
    root->SetPageType(kRootBranchPage);
    const int32_t left_entry = root->InsertEntry(page.GetEntryKey(1), 0);
    root->SetEntryRef(left_entry, page.BufferNumber());
    root->SetEntryRecordCount(left_entry, PageRecordCount(page));
    const int32_t right_entry = root->InsertEntry(right->GetEntryKey(1), 1);
    root->SetEntryRef(right_entry, right->BufferNumber());
    root->SetEntryRecordCount(right_entry, PageRecordCount(*right));
    index_file_.SetRootPage(IndexNumber(), root->BufferNumber());
    return;
  }
  if (depth_ <= 1 || path_page_[depth_ - 1] == 0) index_file_.RaiseBuffersCorrupt();
  // The entry went behind the last into the new page, which is now the level's last: the path
  // follows it there (the parent's entry for it is the last the parent takes below), so the next
  // ascending insertion finds the right edge kept (AppendLeaf) instead of walking from the root.
  if (split == PageSplit::kBehindLast) {
    path_page_[depth_] = right->BufferNumber();
    path_entry_[depth_] = right->GetKeyCount();
  }
  Pinned<TPage> parent = WritePage(path_page_[depth_ - 1]);
  --depth_;
  parent->SetEntryRecordCount(path_entry_[depth_], PageRecordCount(page));
  InsertPageEntry(*parent, right->GetEntryKey(1), PageRecordCount(*right), right->BufferNumber(), split);
  ++depth_;
}

void TreeCursor::PropagateFirstKey(TPage& page) {
  const TPage* child = &page;
  Pinned<TPage> holder;
  for (int32_t d = depth_; d > 1 && path_entry_[d] == 1; --d) {
    Pinned<TPage> parent = WritePage(path_page_[d - 1]);
    parent->SetEntryKey(std::max(path_entry_[d - 1], 1), child->GetEntryKey(1));
    holder = std::move(parent);
    child = holder.Get();
  }
}

bool TreeCursor::EndsEqualRun(const TPage& page, int32_t n) const {
  // Only a non-unique index has the RecordID suffix that orders the records of one value, newest
  // last; the full-text index's keys are laid out otherwise.
  if (key_->Unique() || key_->FullText()) return false;
  const int32_t run = key_->PrefixLength(key_->KeyFieldCount());
  if (run <= 0 || run >= key_->KeyLength() || n < 2) return false;
  if (key_->CompareKeys(page.GetEntryKey(n - 1), page.GetEntryKey(n), run) != 0) return false;
  return n == page.GetKeyCount() || key_->CompareKeys(page.GetEntryKey(n), page.GetEntryKey(n + 1), run) != 0;
}

int32_t TreeCursor::SplitPoint(const TPage& page, PageSplit split) const {
  const int32_t count = page.GetKeyCount();
  // Behind the last entry the page keeps what it held before it took that entry, so it fits again
  // as it did (a leaf's earlier entries pack as before: only an entry's predecessor shapes it).
  if (split == PageSplit::kBehindLast && count > 1) return count - 1;
  const int32_t halves = count - count / 2;
  if (split != PageSplit::kRunEnd || count < 2) return halves;
  // The run's later keys come to the place where it ends: split where some run ends, nearest the
  // middle, so each side ends at a run's end (the left) or holds the old page's end (the right).
  // A quarter at least stays on either side, or a run that gets no further key could leave a
  // page of a few entries behind.
  const int32_t run = key_->PrefixLength(key_->KeyFieldCount());
  const int32_t least = std::max(1, count / 4);
  auto run_ends_at = [&](int32_t keep) {
    return key_->CompareKeys(page.GetEntryKey(keep), page.GetEntryKey(keep + 1), run) != 0;
  };
  for (int32_t step = 0; halves - step >= least || halves + step <= count - least; ++step) {
    if (halves - step >= least && run_ends_at(halves - step)) return halves - step;
    if (step > 0 && halves + step <= count - least && run_ends_at(halves + step)) return halves + step;
  }
  // No run ends near the middle, so the new entry's run takes most of the page. The page keeps
  // the run up to the new entry, where the run's next keys come; behind all others it keeps the
  // run's older entries, full, and the new page takes the newest.
  const int32_t n = path_entry_[depth_];
  if (n == count) return count - 1;
  return n > halves ? n : halves;
}

void TreeCursor::SplitPage(TPage& page, TPage& right, int32_t keep) {
  const int32_t count = page.GetKeyCount();
  const int32_t moved = count - keep;
  const bool branch = page.IsBranch();
  // Types first: whether a page's entries are stored compressed follows its type.
  page.SetPageType(branch ? kBranchPage : kLeafPage);
  right.SetPageType(branch ? kBranchPage : kLeafPage);
  MoveEntries(page, count - moved + 1, moved, right, 0);

  const int32_t next = page.GetNextPage();
  right.SetNextPage(next);
  if (next != 0) WritePage(next)->SetPriorPage(right.BufferNumber());
  page.SetNextPage(right.BufferNumber());
  right.SetPriorPage(page.BufferNumber());

  if (CompressedLeaf(page)) {
    // Halves by count need not halve the encoded bytes: shift entries until both fit.
    const int32_t usable = page.Format().Usable();
    while (page.GetEncodedSize() > usable && page.GetKeyCount() > 1) {
      MoveEntries(page, page.GetKeyCount(), 1, right, 0);
      if (right.GetEncodedSize() > usable) index_file_.RaiseBuffersCorrupt();
    }
    while (right.GetEncodedSize() > usable && right.GetKeyCount() > 1) {
      MoveEntries(right, 1, 1, page, page.GetKeyCount());
      if (page.GetEncodedSize() > usable) index_file_.RaiseBuffersCorrupt();
    }
  }
  if (page.IsOverfull() || right.IsOverfull() || page.GetKeyCount() == 0 || right.GetKeyCount() == 0)
    index_file_.RaiseBuffersCorrupt();
  page.SetDirty(true);
  right.SetDirty(true);
}

// ---------------------------------------------------------------------------------------------
// Deletion

void TreeCursor::DeleteKey(const uint8_t* key) {
  // The descent itself finds whether the key is there: nothing changes before it has. A deletion
  // goes to a key of its own, whose leaf few other changes or reads come back to soon: the pages
  // it reads leave the cache before those used again.
  int32_t n = 0;
  bool equal = false;
  Pinned<TPage> page = DescendForChange(key, n, equal, false, PageUse::kOnce);
  if (!equal) index_file_.RaiseBuffersCorrupt();
  // The counts above first: each may read its branch again, and a read can fail. The undo record
  // may say the entry is out only once nothing can fail before it is, or putting it back would
  // put in a second copy.
  for (int32_t d = 1; d < depth_; ++d) ChangeEntryCount(d, -1);
  if (undo_) undo_->RememberRemovedEntry(index_file_, *page, static_cast<uint8_t>(IndexNumber()), n);
  path_entry_[depth_] = n;
  RemovePageEntry(*page);
}

void TreeCursor::RemovePageEntry(TPage& page) {
  int32_t n = path_entry_[depth_];
  if (page.IsLeaf()) page.AdjustCompression(n, false);
  page.DeleteEntry(n);
  path_entry_[depth_] = std::max(n, 1);
  if (page.GetKeyCount() > 0) {
    PropagateFirstKey(page);
    // Taking an entry out of a compressed leaf can lengthen its successor (it shares fewer leading
    // bytes with its new predecessor), so a full leaf can overflow on a deletion: split it as an
    // insertion would.
    if (page.IsLeaf()) {
      SplitIfOverfull(page, PageSplit::kHalves);
      return;
    }
    if (page.IsBranch() && page.GetKeyCount() < page.GetMaxKeyCount() / 2)
      RebalanceBranch(page);
    else if (page.IsBranch() && depth_ == 1 && page.GetKeyCount() == 1)
      RebalanceBranch(page);
    return;
  }
  // An empty page leaves the tree: out of its level's chain, onto the free list, and out of its
  // parent (or the tree becomes empty).
  if (undo_) undo_->RememberPage(index_file_, page.BufferNumber(), static_cast<uint8_t>(IndexNumber()));
  const int32_t prior = page.GetPriorPage();
  const int32_t next = page.GetNextPage();
  if (prior != 0) WritePage(prior)->SetNextPage(next);
  if (next != 0) WritePage(next)->SetPriorPage(prior);
  page.SetNextPage(0);
  FreeIndexPage(page);
  if (depth_ == 1) {
    index_file_.SetRootPage(IndexNumber(), 0);
    return;
  }
  Pinned<TPage> parent = WritePage(path_page_[depth_ - 1]);
  --depth_;
  RemovePageEntry(*parent);
  ++depth_;
}

void TreeCursor::RebalanceBranch(TPage& page) {
  if (depth_ == 1) {
    // A root branch left with one entry gives way to its only child.
    if (page.GetKeyCount() != 1) return;
    Pinned<TPage> child = WritePage(page.GetEntryRef(1));
    child->SetPageType(child->IsLeaf() ? kRootLeafPage : kRootBranchPage);
    child->SetPriorPage(0);
    child->SetNextPage(0);
    index_file_.SetRootPage(IndexNumber(), child->BufferNumber());
    FreeIndexPage(page);
    return;
  }
  Pinned<TPage> parent = WritePage(path_page_[depth_ - 1]);
  const int32_t parent_depth = depth_ - 1;
  const int32_t p = path_entry_[parent_depth];
  const int32_t siblings = parent->GetKeyCount();
  // Without a sibling under the same parent there is nothing to merge with.
  if (siblings < 2) return;
  const int32_t maximum = page.GetMaxKeyCount();
  const int32_t own = page.GetKeyCount();

  if (p > 1) {
    Pinned<TPage> prior = WritePage(parent->GetEntryRef(p - 1));
    const int32_t theirs = prior->GetKeyCount();
    if (own + theirs < maximum) {
      MoveEntries(page, 1, own, *prior, theirs);
      const int32_t next = page.GetNextPage();
      prior->SetNextPage(next);
      if (next != 0) WritePage(next)->SetPriorPage(prior->BufferNumber());
      page.SetNextPage(0);
      FreeIndexPage(page);
      parent->SetEntryRecordCount(p - 1, PageRecordCount(*prior));
      depth_ = parent_depth;
      path_entry_[depth_] = p;
      RemovePageEntry(*parent);
      depth_ = parent_depth + 1;
      return;
    }
    const int32_t total = own + theirs;
    const int32_t keep = total - total / 2;
    MoveEntries(*prior, keep + 1, theirs - keep, page, 0);
    parent->SetEntryKey(p, page.GetEntryKey(1));
    parent->SetEntryRecordCount(p, PageRecordCount(page));
    parent->SetEntryRecordCount(p - 1, PageRecordCount(*prior));
    return;
  }

  Pinned<TPage> next = WritePage(parent->GetEntryRef(p + 1));
  const int32_t theirs = next->GetKeyCount();
  if (own + theirs < maximum) {
    MoveEntries(page, 1, own, *next, 0);
    const int32_t prior = page.GetPriorPage();
    next->SetPriorPage(prior);
    if (prior != 0) WritePage(prior)->SetNextPage(next->BufferNumber());
    page.SetNextPage(0);
    FreeIndexPage(page);
    parent->SetEntryKey(p + 1, next->GetEntryKey(1));
    parent->SetEntryRecordCount(p + 1, PageRecordCount(*next));
    depth_ = parent_depth;
    path_entry_[depth_] = p;
    RemovePageEntry(*parent);
    depth_ = parent_depth + 1;
    return;
  }
  const int32_t total = own + theirs;
  MoveEntries(*next, 1, total / 2 - own, page, own);
  parent->SetEntryRecordCount(p, PageRecordCount(page));
  parent->SetEntryKey(p + 1, next->GetEntryKey(1));
  parent->SetEntryRecordCount(p + 1, PageRecordCount(*next));
}

void TreeCursor::ReplaceKey(const uint8_t* old_key, const uint8_t* new_key, int32_t record) {
  DeleteKey(old_key);
  InsertKey(new_key, record);
}

// ---------------------------------------------------------------------------------------------
// Dropping a tree

void TreeCursor::DropTree() {
  const auto index = static_cast<uint8_t>(IndexNumber());
  DropPlace();
  const int32_t root = index_file_.GetRootPage(index);
  if (root == 0) return;
  // Children before their parents, so a failure part-way leaves no freed page referenced from a
  // page that is still reachable from below.
  std::vector<std::pair<int32_t, int32_t>> pending{{root, 1}};
  std::vector<int32_t> order;
  std::unordered_set<int32_t> seen;
  while (!pending.empty()) {
    const auto [number, depth] = pending.back();
    pending.pop_back();
    // A page reached twice would be freed twice, and a branch leading back up would never end.
    if (depth > kMaxTreeDepth || !seen.insert(number).second) index_file_.RaiseBuffersCorrupt();
    order.push_back(number);
    Pinned<TPage> page = WritePage(number);
    if (page->IsBranch()) {
      for (int32_t n = 1; n <= page->GetKeyCount(); ++n) pending.push_back({page->GetEntryRef(n), depth + 1});
    }
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    Pinned<TPage> page = WritePage(*it);
    page->SetNextPage(0);
    FreeIndexPage(*page);
  }
  index_file_.SetRootPage(index, 0);
  ClearPosition();
}

}  // namespace cairn

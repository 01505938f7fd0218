// The B+-tree of one index: descents, seeks, steps, logical positions and ranges.
#include "engine/cursor/tree/tree_cursor.h"

#include <algorithm>
#include <cstring>

#include "engine/core/formats/data_file.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/tree/write_undo.h"

namespace cairn {

struct TreeCursor::Descent {
  Pinned<TPage> leaf;
  int32_t entry = 0;    // chosen leaf entry (1..count)
  int32_t before = 0;   // leaf entries of the tree before this leaf
  bool equal = false;   // the entry equals the key over the compared length
  bool beyond = false;  // every entry of the leaf is below the key (kFirstAboveOrEqual)
};

TreeCursor::TreeCursor(TIndexFile& index_file, TDataFile& data_file)
    : index_file_(index_file), data_file_(data_file), current_(std::make_unique<TPage>(index_file)) {}

TreeCursor::~TreeCursor() = default;

void TreeCursor::SetIndex(const IndexKey& key) {
  key_ = &key;
  DropPlace();
  ClearPosition();
  ClearRange();
}

// ---------------------------------------------------------------------------------------------
// Pages

Pinned<TPage> TreeCursor::ReadPage(int32_t number) {
  if (number <= 0 || number > index_file_.GetBufferCount()) throw TreeChanged{};
  Pinned<TPage> page = index_file_.GetPage(number, static_cast<uint8_t>(IndexNumber()));
  // An empty page inside the tree is what a reader sees when another process changed the tree
  // under it; the retry bound turns lasting emptiness into the damage it is.
  if (!page || page->GetKeyCount() == 0) throw TreeChanged{};
  return page;
}

Pinned<TPage> TreeCursor::PathPage(int32_t number, PageUse use) {
  if (number <= 0 || number > index_file_.GetBufferCount()) index_file_.RaiseBuffersCorrupt();
  Pinned<TPage> page = index_file_.GetPage(number, static_cast<uint8_t>(IndexNumber()), use);
  if (!page) index_file_.RaiseBuffersCorrupt();
  return page;
}

Pinned<TPage> TreeCursor::WritePage(int32_t number) {
  if (undo_ && number > 0 && number <= index_file_.GetBufferCount()) {
    undo_->RememberPage(index_file_, number, static_cast<uint8_t>(IndexNumber()));
  }
  return PathPage(number);
}

Pinned<TPage> TreeCursor::ReadRoot() {
  const int32_t root = index_file_.GetRootPage(IndexNumber());
  if (root == 0) return {};
  Pinned<TPage> page = ReadPage(root);
  const uint8_t type = page->GetPageType();
  if (type != kRootBranchPage && type != kRootLeafPage) index_file_.RaiseBuffersCorrupt();
  return page;
}

Pinned<TPage> TreeCursor::ReadChild(Pinned<TPage>& parent, int32_t number) {
  // A read may find the table changed by another process and drop the whole cache, so no page
  // stays pinned across it.
  parent.Release();
  return ReadPage(number);
}

Pinned<TPage> TreeCursor::AllocIndexPage() {
  if (undo_) undo_->RememberPage(index_file_, index_file_.GetNextFreePage(), static_cast<uint8_t>(IndexNumber()));
  return index_file_.AllocatePage(static_cast<uint8_t>(IndexNumber()));
}

void TreeCursor::FreeIndexPage(TPage& page) {
  page.SetPriorPage(0);
  index_file_.FreePage(page);
}

// ---------------------------------------------------------------------------------------------
// In-page search and counts

int32_t TreeCursor::FindInPage(const TPage& page, const uint8_t* key, int32_t length, bool& equal) const {
  const int32_t count = page.GetKeyCount();
  if (count == 0 || static_cast<int64_t>(count) * page.Format().EntrySlot() > page.Size())
    index_file_.RaiseBuffersCorrupt();
  const uint8_t* base = page.Data();
  const size_t slot = static_cast<size_t>(page.Format().EntrySlot());
  int32_t lo = 1;
  int32_t hi = count;
  equal = false;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const int c = key_->CompareKeys(base + static_cast<size_t>(mid - 1) * slot, key, length);
    if (c == 0) {
      equal = true;
      return mid;
    }
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

void TreeCursor::CheckChainLength(int32_t pages) const {
  // One read sees the tree as it stands (a change by another process starts it over), so a walk
  // that has passed as many pages as the file holds is going round a circle of links.
  if (pages >= index_file_.GetBufferCount()) index_file_.RaiseBuffersCorrupt();
}

int32_t TreeCursor::SubtreeCount(int32_t number, int32_t depth, int32_t& pages) {
  if (depth > kMaxTreeDepth) index_file_.RaiseBuffersCorrupt();
  // Children that lead back up or to shared pages would multiply the walk beyond any depth bound.
  if (++pages > index_file_.GetBufferCount()) index_file_.RaiseBuffersCorrupt();
  Pinned<TPage> page = ReadPage(number);
  if (page->IsLeaf()) return page->GetKeyCount();
  if (!key_->NoKeyStatistics()) return page->GetRecordCount();
  const std::vector<int32_t> children = ChildPages(*page, 1, page->GetKeyCount());
  page.Release();
  int32_t total = 0;
  for (const int32_t child : children) total += SubtreeCount(child, depth + 1, pages);
  return total;
}

std::vector<int32_t> TreeCursor::ChildPages(const TPage& page, int32_t first, int32_t last) {
  std::vector<int32_t> children;
  for (int32_t n = first; n <= last; ++n) children.push_back(page.GetEntryRef(n));
  return children;
}

std::vector<int32_t> TreeCursor::EntryCounts(Pinned<TPage>& page, int32_t last, int32_t depth) {
  std::vector<int32_t> counts;
  if (page->IsLeaf()) {
    counts.assign(static_cast<size_t>(last), 1);
    return counts;
  }
  if (!key_->NoKeyStatistics()) {
    for (int32_t n = 1; n <= last; ++n) counts.push_back(page->GetEntryRecordCount(n));
    return counts;
  }
  // Counted below each entry by walking; the page is released first (see ReadChild).
  const std::vector<int32_t> children = ChildPages(*page, 1, last);
  page.Release();
  int32_t pages = 0;
  for (const int32_t child : children) counts.push_back(SubtreeCount(child, depth + 1, pages));
  return counts;
}

TreeCursor::Descent TreeCursor::Descend(const uint8_t* key, int32_t length, LeafChoice leaf_choice, bool with_ordinal) {
  Descent descent;
  Pinned<TPage> page = ReadRoot();
  if (!page) return descent;
  for (int32_t depth = 1;; ++depth) {
    if (depth > kMaxTreeDepth) index_file_.RaiseBuffersCorrupt();
    bool equal = false;
    int32_t n = FindInPage(*page, key, length, equal);
    const int32_t count = page->GetKeyCount();
    if (page->IsBranch()) {
      // The last entry whose key is not above the key, or the first when all are above.
      if (!equal) n = std::max(n - 1, 1);
      const int32_t child = page->GetEntryRef(n);
      if (with_ordinal) {
        if (!key_->NoKeyStatistics()) {
          descent.before += page->CountRecordsBefore(n);
        } else {
          for (const int32_t below : EntryCounts(page, n - 1, depth)) descent.before += below;
        }
      }
      page = ReadChild(page, child);
      continue;
    }
    if (!page->IsLeaf()) index_file_.RaiseBuffersCorrupt();
    descent.equal = equal;
    if (!equal) {
      if (leaf_choice == LeafChoice::kLastBelowOrEqual) {
        n = std::max(n - 1, 1);
      } else if (n > count) {
        n = count;
        descent.beyond = true;
      }
    }
    descent.entry = n;
    descent.leaf = std::move(page);
    return descent;
  }
}

void TreeCursor::TakePosition(const TPage& leaf, int32_t entry, int32_t ordinal) {
  current_->Assign(leaf);
  current_page_ = leaf.BufferNumber();
  entry_ = entry;
  record_number_ = ordinal;
  bof_ = false;
  eof_ = false;
}

void TreeCursor::ClearPosition() {
  current_->Clear(static_cast<uint8_t>(key_ ? IndexNumber() : 0));
  current_page_ = 0;
  entry_ = 0;
  record_number_ = 0;
  bof_ = true;
  eof_ = true;
}

const uint8_t* TreeCursor::GetCurrentKey() const { return current_->GetEntryKey(entry_); }

int32_t TreeCursor::GetCurrentRecord() const { return current_->GetEntryRef(entry_); }

bool TreeCursor::EntryVisible() const { return visible_ == nullptr || visible_->GetBit(current_->GetEntryRef(entry_)); }

bool TreeCursor::InsideRange(const uint8_t* key) const {
  if (!range_active_) return true;
  return key_->CompareKeys(key, range_start_.data()) >= 0 && key_->CompareKeys(key, range_end_.data()) <= 0;
}

// ---------------------------------------------------------------------------------------------
// Searches

bool TreeCursor::SearchKey(const uint8_t* key) {
  return Retry([&] {
    Descent descent = Descend(key, key_->KeyLength(), LeafChoice::kLastBelowOrEqual, false);
    return descent.leaf && descent.equal;
  });
}

bool TreeCursor::SeekExactKey(const uint8_t* key) {
  const int32_t length = key_->KeyLength() - (key_->Unique() ? 0 : 4);
  return Retry([&] {
    Descent descent = Descend(key, length, LeafChoice::kLastBelowOrEqual, false);
    if (!descent.leaf || !descent.equal) return false;
    TakePosition(*descent.leaf, descent.entry, record_number_);
    return true;
  });
}

bool TreeCursor::SeekKeyOnce(const uint8_t* key, bool nearest) {
  if (GetRecordCount() == 0) {
    ClearPosition();
    return false;
  }
  if (range_active_) {
    if (range_first_ <= 0 || key_->CompareKeys(key, range_start_.data()) < 0) {
      SeekRangeFirst();
      return false;
    }
    if (key_->CompareKeys(key, range_end_.data()) > 0) {
      SeekRangeLast();
      return false;
    }
  }
  Descent descent = Descend(key, key_->KeyLength(), LeafChoice::kFirstAboveOrEqual, true);
  if (!descent.leaf) {
    ClearPosition();
    return false;
  }
  if (descent.equal) {
    const int32_t reference = descent.leaf->GetEntryRef(descent.entry);
    if (visible_ == nullptr || visible_->GetBit(reference)) {
      TakePosition(*descent.leaf, descent.entry, descent.before + descent.entry);
      return true;
    }
  }
  if (!nearest) return false;

  TakePosition(*descent.leaf, descent.entry, descent.before + descent.entry);
  descent.leaf.Release();
  const bool filtered = Filtered();
  if (!descent.beyond && EntryVisible() && InsideRange(GetCurrentKey())) return false;
  const bool moved = Step({.forward = true, .in_range = range_active_, .visible = filtered});
  if (moved) return false;
  // Nothing at or above the key: the last visible record, with EOF set.
  if (!(EntryVisible() && InsideRange(GetCurrentKey())) &&
      !Step({.forward = false, .in_range = range_active_, .visible = filtered})) {
    ClearPosition();
    return false;
  }
  eof_ = true;
  return false;
}

bool TreeCursor::SeekKey(const uint8_t* key, const KeySeek& seek) {
  const bool nearest = seek.nearest;
  const bool keep_bounds = seek.keep_bounds;
  const bool was_bof = bof_;
  const bool was_eof = eof_;
  const bool found = Retry([&] { return SeekKeyOnce(key, nearest); });
  if (keep_bounds && HasPosition()) {
    // A cursor that stood at BOF (EOF) stays there while no visible record lies before (after) it.
    if (was_bof) {
      bof_ = !Step({.forward = false, .in_range = range_active_, .visible = Filtered()});
      if (!bof_) Step({.forward = true, .in_range = range_active_, .visible = Filtered()});
    } else {
      bof_ = false;
    }
    if (was_eof) {
      const bool at_eof = eof_;
      eof_ = at_eof || !Step({.forward = true, .in_range = range_active_, .visible = Filtered()});
      if (!eof_) Step({.forward = false, .in_range = range_active_, .visible = Filtered()});
    } else {
      eof_ = false;
    }
  }
  return found;
}

// ---------------------------------------------------------------------------------------------
// Steps

bool TreeCursor::StepOnce(bool forward) {
  const int32_t delta = forward ? 1 : -1;
  if (forward ? entry_ < current_->GetKeyCount() : entry_ > 1) {
    entry_ += delta;
    record_number_ += delta;
    // Keys rise within a page, and the copy of the leaf cannot change under the step: keys out of
    // order are damage, which would otherwise walk in a circle.
    const int32_t lower = forward ? entry_ - 1 : entry_;
    if (key_->CompareKeys(current_->GetEntryKey(lower), current_->GetEntryKey(lower + 1)) >= 0)
      index_file_.RaiseBuffersCorrupt();
    return true;
  }
  const int32_t link = forward ? current_->GetNextPage() : current_->GetPriorPage();
  if (link == 0) return false;
  KeyBuffer from;
  std::memcpy(from.data(), GetCurrentKey(), key_->KeyLength());
  Pinned<TPage> page = ReadPage(link);
  // The neighbour is a leaf that links back to this one and whose keys lie beyond the key stepped
  // from. Anything else is a link gone stale under another process's change (the step starts
  // over) or damage (then the restarts run out): a walk never returns to a key it has passed.
  const int32_t back = forward ? page->GetPriorPage() : page->GetNextPage();
  const int32_t entry = forward ? 1 : page->GetKeyCount();
  if (page->GetPageType() != kLeafPage || back != current_page_) throw TreeChanged{};
  const int order = key_->CompareKeys(page->GetEntryKey(entry), from.data());
  if (forward ? order <= 0 : order >= 0) throw TreeChanged{};
  current_->Assign(*page);
  current_page_ = link;
  entry_ = entry;
  record_number_ += delta;
  return true;
}

bool TreeCursor::Step(const StepRule& rule) {
  const bool forward = rule.forward;
  if (!HasPosition()) return false;
  const int32_t start_page = current_page_;
  const int32_t start_entry = entry_;
  const int32_t start_number = record_number_;
  KeyBuffer start_key;
  std::memcpy(start_key.data(), GetCurrentKey(), key_->KeyLength());
  const auto restore = [&] {
    if (current_page_ != start_page) {
      Pinned<TPage> page = ReadPage(start_page);
      current_->Assign(*page);
      current_page_ = start_page;
    }
    entry_ = start_entry;
    record_number_ = start_number;
  };
  // A step nested in the re-seek of another (the seek steps to a visible entry) leaves a restart
  // to the outer one: restarting there would seek, step and restart again, without end on a
  // damaged chain. The outer step counts every restart of the walk.
  const bool nested = step_depth_ > 0;
  ++step_depth_;
  struct Leave {
    int32_t& depth;
    ~Leave() { --depth; }
  } leave{step_depth_};
  bool reseek = false;
  bool bof = false;
  bool eof = false;
  for (int32_t restarts = 0;; ++restarts) {
    try {
      if (reseek) {
        // Find the entry the step started from again, then step anew.
        reseek = false;
        if (!SeekKeyOnce(start_key.data(), true) && !HasPosition()) return false;
        bof_ = bof;
        eof_ = eof;
        // Gone from the tree: the seek stands on the next key, which a forward step has reached
        // already; a backward step goes on from there.
        const int order = key_->CompareKeys(GetCurrentKey(), start_key.data());
        if (order != 0 && (forward || order < 0)) return true;
      }
      for (;;) {
        if (!StepOnce(forward)) {
          restore();
          return false;
        }
        if (rule.in_range && range_active_) {
          const uint8_t* key = GetCurrentKey();
          const bool outside =
              forward ? key_->CompareKeys(key, range_end_.data()) > 0 : key_->CompareKeys(key, range_start_.data()) < 0;
          if (outside) {
            restore();
            return false;
          }
        }
        if (rule.visible && !EntryVisible()) continue;
        // A walk never returns to a key it has passed, restarts or not.
        const int order = key_->CompareKeys(GetCurrentKey(), start_key.data());
        if (forward ? order <= 0 : order >= 0) continue;
        return true;
      }
    } catch (const TreeChanged&) {
      if (nested) throw;
      // The seek finds the start every time on a damaged chain, so the restarts are bounded as the
      // reads' own retries are; a seek that meets a change counts as one more.
      if (restarts >= kMaxTreeRestarts) index_file_.RaiseBuffersCorrupt();
      if (restarts == 0) {
        bof = bof_;
        eof = eof_;
      }
      reseek = true;
    }
  }
}

bool TreeCursor::StepNext() { return Step({.forward = true}); }
bool TreeCursor::StepPrior() { return Step({.forward = false}); }
bool TreeCursor::StepNextInRange() { return Step({.forward = true, .in_range = true}); }
bool TreeCursor::StepPriorInRange() { return Step({.forward = false, .in_range = true}); }
bool TreeCursor::StepNextVisible() { return Step({.forward = true, .visible = true}); }
bool TreeCursor::StepPriorVisible() { return Step({.forward = false, .visible = true}); }
bool TreeCursor::StepNextVisibleInRange() { return Step({.forward = true, .in_range = true, .visible = true}); }
bool TreeCursor::StepPriorVisibleInRange() { return Step({.forward = false, .in_range = true, .visible = true}); }

int32_t TreeCursor::CountConsecutiveRecords(int32_t limit, bool forward) const {
  if (!HasPosition() || limit <= 0) return 0;
  int32_t count = 1;
  int32_t entry = entry_;
  const int32_t step = forward ? 1 : -1;
  while (count < limit) {
    const int32_t next = entry + step;
    if (next < 1 || next > current_->GetKeyCount()) break;
    if (current_->GetEntryRef(next) != current_->GetEntryRef(entry) + step) break;
    entry = next;
    ++count;
  }
  return count;
}

void TreeCursor::UpcomingRecords(int32_t limit, bool forward, std::vector<int32_t>& records) {
  records.clear();
  if (!HasPosition() || limit <= 0) return;
  const int32_t step = forward ? 1 : -1;
  // A filter that hides most entries would otherwise read leaf after leaf for a few records; and
  // the leaves read ahead stay in the index cache for the steps, so no more than it holds well.
  int32_t entries_left = 4 * limit;
  int32_t leaves_left = std::max(1, index_file_.GetMaxBufferCount() / 4);
  bool prefetched = false;
  Pinned<TPage> neighbour;
  const TPage* leaf = current_.get();
  int32_t page = current_page_;
  int32_t entry = entry_ + step;
  KeyBuffer last{};
  for (;;) {
    const int32_t keys = leaf->GetKeyCount();
    for (; entry >= 1 && entry <= keys; entry += step) {
      if (static_cast<int32_t>(records.size()) >= limit || --entries_left < 0) return;
      // Keys rise along the leaves: the first one past the range's end ends the walk.
      if (range_active_) {
        const uint8_t* key = leaf->GetEntryKey(entry);
        if (forward ? key_->CompareKeys(key, range_end_.data()) > 0 : key_->CompareKeys(key, range_start_.data()) < 0)
          return;
      }
      const int32_t record = leaf->GetEntryRef(entry);
      if (visible_ == nullptr || visible_->GetBit(record)) records.push_back(record);
    }
    const int32_t link = forward ? leaf->GetNextPage() : leaf->GetPriorPage();
    if (link == 0 || --leaves_left < 0 || link > index_file_.GetBufferCount()) return;
    if (!prefetched) {
      // Leaving the current leaf: the leaves the rest of the walk passes, about as many as the
      // records still wanted fill at the current leaf's count (all entries, where a filter hides
      // some), come in batches first.
      prefetched = true;
      const int32_t wanted = visible_ == nullptr ? limit - static_cast<int32_t>(records.size()) : entries_left;
      PrefetchLeaves(forward, std::min(leaves_left + 1, wanted / std::max(keys, 1) + 1));
    }
    std::memcpy(last.data(), leaf->GetEntryKey(forward ? keys : 1), key_->KeyLength());
    // No page stays pinned across a read (see ReadChild). A read that finds the table changed, or
    // a neighbour that is not the leaf the links promise, ends the look: it names records only, and
    // the steps find their own way.
    neighbour.Release();
    neighbour = index_file_.GetPage(link, static_cast<uint8_t>(IndexNumber()));
    if (!neighbour || neighbour->GetKeyCount() == 0 || neighbour->GetPageType() != kLeafPage) return;
    if ((forward ? neighbour->GetPriorPage() : neighbour->GetNextPage()) != page) return;
    entry = forward ? 1 : neighbour->GetKeyCount();
    const int order = key_->CompareKeys(neighbour->GetEntryKey(entry), last.data());
    if (forward ? order <= 0 : order >= 0) return;
    leaf = neighbour.Get();
    page = link;
  }
}

void TreeCursor::PrefetchLeaves(bool forward, int32_t leaves) {
  if (!HasPosition() || leaves <= 0 || current_->GetKeyCount() == 0) return;
  const int32_t length = key_->KeyLength();
  KeyBuffer first{};
  std::memcpy(first.data(), current_->GetEntryKey(1), static_cast<size_t>(length));
  std::vector<int32_t>& pages = prefetch_;
  pages.clear();
  const int32_t page_count = index_file_.GetBufferCount();
  try {
    // The parent of the current leaf: a descent by the leaf's first key, which its parent's entry
    // for it holds, that stops where the child is the current leaf.
    Pinned<TPage> parent = ReadRoot();
    if (!parent || !parent->IsBranch()) return;
    int32_t entry = 0;
    for (int32_t depth = 1; entry == 0; ++depth) {
      if (depth > kMaxTreeDepth) return;
      bool equal = false;
      const int32_t n = FindInPage(*parent, first.data(), length, equal);
      const int32_t chosen = equal ? n : std::max(n - 1, 1);
      const int32_t child = parent->GetEntryRef(chosen);
      if (child == current_page_) {
        entry = chosen;
      } else {
        parent = ReadChild(parent, child);
        if (!parent->IsBranch()) return;
      }
    }
    // Its children after (before) the current leaf, then those of the branches along its level's
    // links, up to the first child that starts past the range's end (forward) or the first that
    // starts below the range's start (backward, itself included).
    for (int32_t branches = 0;;) {
      const int32_t count = parent->GetKeyCount();
      for (int32_t n = forward ? entry + 1 : entry - 1; n >= 1 && n <= count; n += forward ? 1 : -1) {
        if (static_cast<int32_t>(pages.size()) >= leaves) break;
        const uint8_t* key = parent->GetEntryKey(n);
        if (range_active_ && forward && key_->CompareKeys(key, range_end_.data()) > 0) {
          leaves = 0;
          break;
        }
        pages.push_back(parent->GetEntryRef(n));
        if (range_active_ && !forward && key_->CompareKeys(key, range_start_.data()) < 0) leaves = 0;
      }
      const int32_t link = forward ? parent->GetNextPage() : parent->GetPriorPage();
      if (static_cast<int32_t>(pages.size()) >= leaves || link <= 0 || link > page_count || ++branches > leaves) break;
      parent = ReadChild(parent, link);
      if (!parent->IsBranch()) break;
      entry = forward ? 0 : parent->GetKeyCount() + 1;
    }
  } catch (const TreeChanged&) {
    return;
  }
  // What the cache lacks, a batch at a time: each read brings in the first leaf missing and those
  // named after it, as many as one batch holds.
  const std::span<const int32_t> named(pages);
  for (size_t i = 0; i < named.size(); ++i) {
    if (named[i] <= 0 || named[i] > page_count) return;
    if (index_file_.FindCachedBuffer(named[i]) != nullptr) continue;
    if (!index_file_.GetPages(named[i], static_cast<uint8_t>(IndexNumber()), named.subspan(i + 1))) return;
  }
}

int32_t TreeCursor::NeighbourRecord(bool forward, int32_t distance) const {
  if (!HasPosition() || !current_) return 0;
  const int32_t entry = entry_ + (forward ? distance : -distance);
  if (entry < 1 || entry > current_->GetKeyCount()) return 0;
  return current_->GetEntryRef(entry);
}

// ---------------------------------------------------------------------------------------------
// Ranges and logical positions

void TreeCursor::SetRangeStartKey(const uint8_t* key) {
  range_start_.fill(0);
  std::memcpy(range_start_.data(), key, key_->KeyLength());
}

void TreeCursor::SetRangeEndKey(const uint8_t* key) {
  range_end_.fill(0);
  std::memcpy(range_end_.data(), key, key_->KeyLength());
}

void TreeCursor::ClearRange() {
  range_start_.fill(0);
  range_end_.fill(0);
  range_first_ = 1;
  range_last_ = data_file_.GetRecordCount();
  range_active_ = false;
}

int32_t TreeCursor::LowerBound(const uint8_t* key) {
  Descent descent = Descend(key, key_->KeyLength(), LeafChoice::kFirstAboveOrEqual, true);
  if (!descent.leaf) return 0;
  if (!descent.beyond) return descent.before + descent.entry;
  // Every key of this leaf is below: the first key of the next leaf, when there is one, is not.
  return descent.leaf->GetNextPage() != 0 ? descent.before + descent.leaf->GetKeyCount() + 1 : 0;
}

int32_t TreeCursor::UpperBound(const uint8_t* key) {
  Descent descent = Descend(key, key_->KeyLength(), LeafChoice::kLastBelowOrEqual, true);
  if (!descent.leaf) return 0;
  if (key_->CompareKeys(descent.leaf->GetEntryKey(descent.entry), key) <= 0) return descent.before + descent.entry;
  // Every key of this leaf is above: the last key of the prior leaf, when there is one, is not.
  return descent.before;
}

void TreeCursor::CalcRangePositions() {
  if (!range_active_) {
    range_first_ = 1;
    range_last_ = data_file_.GetRecordCount();
    return;
  }
  Retry([&] {
    if (key_->CompareKeys(range_start_.data(), range_end_.data()) > 0) {
      range_first_ = 0;
      range_last_ = 0;
      return 0;
    }
    range_first_ = LowerBound(range_start_.data());
    range_last_ = UpperBound(range_end_.data());
    return 0;
  });
}

int32_t TreeCursor::GetRecordCount() const {
  if (!range_active_) return data_file_.GetRecordCount();
  if (range_first_ <= 0 || range_last_ <= 0) return 0;
  return std::max(range_last_ - range_first_ + 1, 0);
}

int32_t TreeCursor::GetRecordNumber() const {
  if (GetRecordCount() == 0 || record_number_ == 0) return 0;
  return record_number_ - NumberingStart() + 1;
}

int32_t TreeCursor::NumberingStart() const {
  // Under a filter the visible records hold the range already: numbers count in the whole index.
  return range_active_ && !Filtered() ? range_first_ : 1;
}

bool TreeCursor::SeekOrdinal(int32_t ordinal) {
  return Retry([&] {
    Pinned<TPage> page = ReadRoot();
    if (!page || ordinal < 1) return false;
    int32_t passed = 0;
    for (int32_t depth = 1;; ++depth) {
      if (depth > kMaxTreeDepth) index_file_.RaiseBuffersCorrupt();
      const int32_t count = page->GetKeyCount();
      if (page->IsLeaf()) {
        const int32_t entry = ordinal - passed;
        if (entry < 1 || entry > count) return false;
        TakePosition(*page, entry, ordinal);
        return true;
      }
      int32_t n = 1;
      if (!key_->NoKeyStatistics()) {
        for (; n < count; ++n) {
          const int32_t below = page->GetEntryRecordCount(n);
          if (passed + below >= ordinal) break;
          passed += below;
        }
        page = ReadChild(page, page->GetEntryRef(n));
        continue;
      }
      const std::vector<int32_t> children = ChildPages(*page, 1, count);
      const std::vector<int32_t> counts = EntryCounts(page, count - 1, depth);
      for (; n < count; ++n) {
        const int32_t below = counts[static_cast<size_t>(n - 1)];
        if (passed + below >= ordinal) break;
        passed += below;
      }
      page = ReadChild(page, children[static_cast<size_t>(n - 1)]);
    }
  });
}

bool TreeCursor::SeekEdge(bool last) {
  return Retry([&] {
    Pinned<TPage> page = ReadRoot();
    if (!page) return false;
    for (int32_t depth = 1; page->IsBranch(); ++depth) {
      if (depth > kMaxTreeDepth) index_file_.RaiseBuffersCorrupt();
      page = ReadChild(page, page->GetEntryRef(last ? page->GetKeyCount() : 1));
    }
    TakePosition(*page, last ? page->GetKeyCount() : 1, last ? data_file_.GetRecordCount() : 1);
    return true;
  });
}

bool TreeCursor::SeekRangeFirst() {
  const bool positioned =
      range_active_ ? range_first_ > 0 && GetRecordCount() > 0 && SeekOrdinal(range_first_) : SeekEdge(false);
  if (!positioned || (!EntryVisible() && !Step({.forward = true, .in_range = true, .visible = true}))) {
    ClearPosition();
    return false;
  }
  return true;
}

bool TreeCursor::SeekRangeLast() {
  const bool positioned =
      range_active_ ? range_last_ > 0 && GetRecordCount() > 0 && SeekOrdinal(range_last_) : SeekEdge(true);
  if (!positioned || (!EntryVisible() && !Step({.forward = false, .in_range = true, .visible = true}))) {
    ClearPosition();
    return false;
  }
  return true;
}

void TreeCursor::SeekRecordNumber(int32_t n) {
  const int32_t count = Filtered() ? data_file_.GetRecordCount() : GetRecordCount();
  if (n < 1) {
    SeekRangeFirst();
    bof_ = true;
    return;
  }
  if (n > count) {
    SeekRangeLast();
    eof_ = true;
    return;
  }
  if (!SeekOrdinal(NumberingStart() + n - 1)) {
    ClearPosition();
    return;
  }
  if (EntryVisible()) return;
  if (Step({.forward = true, .in_range = true, .visible = true})) return;
  if (Step({.forward = false, .in_range = true, .visible = true})) {
    eof_ = true;
    return;
  }
  ClearPosition();
}

void TreeCursor::CollectKeyRange(const uint8_t* start, const uint8_t* end, TRecordsBitmap& bitmap) {
  Retry([&] {
    bitmap.ClearAll();
    if (key_->CompareKeys(start, end) > 0) return 0;
    Descent descent = Descend(start, key_->KeyLength(), LeafChoice::kFirstAboveOrEqual, false);
    if (!descent.leaf) return 0;
    Pinned<TPage> page = std::move(descent.leaf);
    int32_t entry = descent.entry;
    if (descent.beyond) entry = page->GetKeyCount() + 1;
    for (int32_t pages = 1;; ++pages) {
      for (; entry <= page->GetKeyCount(); ++entry) {
        if (key_->CompareKeys(page->GetEntryKey(entry), end) > 0) return 0;
        bitmap.SetBit(page->GetEntryRef(entry));
      }
      const int32_t next = page->GetNextPage();
      if (next == 0) return 0;
      CheckChainLength(pages);
      page = ReadChild(page, next);
      entry = 1;
    }
  });
}

int32_t TreeCursor::CountLeafEntries() {
  return Retry([&] {
    Pinned<TPage> page = ReadRoot();
    if (!page) return 0;
    for (int32_t depth = 1; page->IsBranch(); ++depth) {
      if (depth > kMaxTreeDepth) index_file_.RaiseBuffersCorrupt();
      page = ReadChild(page, page->GetEntryRef(1));
    }
    int32_t total = 0;
    for (int32_t pages = 1;; ++pages) {
      total += page->GetKeyCount();
      const int32_t next = page->GetNextPage();
      if (next == 0) return total;
      CheckChainLength(pages);
      page = ReadChild(page, next);
    }
  });
}

}  // namespace cairn

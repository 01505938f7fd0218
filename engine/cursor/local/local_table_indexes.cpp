/*
 * Adds and drops indexes of an open table, keeping the index file, the records and the cursor's
 * view of them in step. Adding goes through AddIndex, which settles the duplicates before the
 * first change, builds the tree behind a backup of the index file and deletes the duplicates last.
 * Dropping goes through DropIndexes, which wraps one or more DropIndex calls in a read bracket and
 * flushes them together. Both paths end by telling the cursor its indexes changed, saving its
 * change counters, recalculating its range and moving it.
 */
#include "engine/cursor/local/local_table_indexes.h"

#include <algorithm>
#include <set>

#include "engine/core/formats/data_file_record.h"
#include "engine/core/formats/table_scan.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/finally.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/tables/step_progress.h"
#include "engine/cursor/tables/table_copy_target.h"
#include "engine/cursor/tables/table_definition_check.h"
#include "engine/cursor/tables/table_operation.h"

namespace cairn {

void LocalTableIndexes::AddPrimary(IndexDescriptor definition, const AddIndexOptions& options) {
  AddIndex(std::move(definition), true, options);
}

void LocalTableIndexes::AddSecondary(IndexDescriptor definition, const AddIndexOptions& options) {
  AddIndex(std::move(definition), false, options);
}

// Scans the records once, keeping each distinct key in a set; a record whose key is already there
// is a duplicate. Keys 5, 7, 5 in records 1, 2, 3 give {3}, so the first record met stays. A
// non-unique index returns an empty list without a scan.
std::vector<int32_t> LocalTableIndexes::FindDuplicates(const IndexKey& key, const AddIndexOptions& options) {
  std::vector<int32_t> duplicates;
  if (!key.Unique()) return duplicates;
  // The set orders by the index's own comparison, so two keys count as equal exactly when
  // CompareKeys returns 0, even if their bytes differ.
  const auto less = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return key.CompareKeys(a.data(), b.data()) < 0;
  };
  std::set<std::vector<uint8_t>, decltype(less)> keys(less);
  // Both flags live across the loop: once the hook sets stop_asking, its last go_on answers for
  // the remaining duplicates.
  bool stop_asking = false;
  bool go_on = true;
  for (TableScan scan(cursor_.Table().DataFile()); scan.Next();) {
    std::vector<uint8_t> built(key.KeyLength());
    key.BuildKey(scan.Record(), built.data());
    if (keys.insert(std::move(built)).second) continue;
    if (!options.drop_duplicates) {
      // Without a hook nobody agreed to lose the record.
      if (!cursor_.Hooks().HasDataLostHook()) cursor_.RaiseError(CAIRN_KEYVIOL, {}, key.IndexName());
      if (!stop_asking) {
        go_on = true;
        cursor_.Hooks().DoDataLost(TDataLossCause::dlKeyViolation, key.IndexName(), stop_asking, go_on);
      }
      if (!go_on) cursor_.RaiseError(CAIRN_KEYVIOL, {}, key.IndexName());
    }
    duplicates.push_back(scan.Number());
  }
  return duplicates;
}

void LocalTableIndexes::AddIndex(IndexDescriptor definition, bool primary, const AddIndexOptions& options) {
  CommitFirst(cursor_);
  RequireOpenExclusive(cursor_.Database(), cursor_);
  LocalTable& table = cursor_.Table();
  TIndexFile& index_file = table.IndexFile();
  TDataFile& data_file = table.DataFile();
  if (primary) {
    if (!index_file.IsDefaultPrimaryIndex()) cursor_.RaiseError(CAIRN_PRIMARYKEYREDEFINE);
    definition.SetName("");
    definition.SetUnique(true);
  }
  const std::string name = primary ? std::string("Primary") : std::string(TrimName(definition.Name()));
  CheckIndexFields(definition, name, data_file.GetIndexPageSize(), CursorFields(cursor_),
                   {.engine = cursor_.Database().Engine(),
                    .database = cursor_.Database().GetName(),
                    .table = cursor_.GetTableName()});
  const CharOrder& order = cursor_.Database().Engine().Locales().GetLocaleCharOrder(cursor_.GetLocaleID());
  // Read before anything changes, because both the failure and the success path hand it back to
  // IndexesChanged.
  const uint8_t previous = cursor_.IndexNumber();
  cursor_.Reading([&] {
    // The primary is number 0 and secondaries count from 1, so with one secondary present the new
    // one becomes 2. This must be worked out before the descriptor is added.
    const int32_t number = primary ? 0 : index_file.GetIndexCount() + 1;
    // A refusal raised here leaves nothing to undo, since neither the backup nor the descriptor
    // exists yet.
    const std::vector<int32_t> duplicates =
        FindDuplicates(IndexKeyForTable(number, definition, data_file, order), options);
    try {
      table.BackupIndexFile(cursor_.Database());
    } catch (...) {
      // A backup that failed part way is of no use; the index file itself was not touched.
      DiscardIndexBackup();
      throw;
    }
    try {
      if (primary) {
        index_file.SetPrimaryIndex(definition);
      } else {
        index_file.AddIndexDescriptor(definition);
      }
      IndexTree tree(table, number, definition, order);
      StepProgress progress(cursor_.Hooks().GetProgressStep(),
                            [&](int32_t percent) { cursor_.Hooks().DoProgress(percent); });
      TreeCursor* const trees[] = {&tree.Tree()};
      BuildIndexTrees(data_file, trees,
                      {.admit =
                           [&](int32_t n, std::span<const uint8_t>) {
                             // The binary search needs the record numbers in ascending order,
                             // which is the order FindDuplicates collected them in.
                             return !std::binary_search(duplicates.begin(), duplicates.end(), n);
                           },
                       .visited = [&](int32_t n, int32_t slots) { progress.Update(n, slots); }});
      progress.Finish();
      table.FlushBuffers({.headers = {.data = true, .index = true}});
      // The deletes wait until the built tree is flushed. The new index's number goes along
      // because its tree never received these keys.
      DeleteDuplicates(duplicates, number);
    } catch (...) {
      // With succeeded false the backup is copied back over the index file; only then does the
      // cursor take up its indexes again.
      table.FinishIndexBackup(cursor_.Database(), {.succeeded = false, .discard = true});
      cursor_.IndexesChanged(previous);
      cursor_.SaveChangeCounters();
      throw;
    }
    // The new index and the deletes are on disk: a backup that cannot be deleted now changes
    // nothing of that, and the call succeeded.
    DiscardIndexBackup();
    cursor_.IndexesChanged(previous);
    cursor_.SaveChangeCounters();
    cursor_.RecalcRange();
    cursor_.MoveToEnd(false);
  });
}

void LocalTableIndexes::DiscardIndexBackup() noexcept {
  try {
    // Passing succeeded as true, even after a failed backup, makes this a plain delete: a partial
    // backup must not be copied over the untouched index file.
    cursor_.Table().FinishIndexBackup(cursor_.Database(), {.succeeded = true, .discard = true});
  } catch (const std::exception&) {
    // A backup left behind is overwritten by the next one.
  }
}

void LocalTableIndexes::DeleteDuplicates(const std::vector<int32_t>& duplicates, int32_t new_index) {
  if (duplicates.empty()) return;
  RecordWriter& writer = cursor_.Writer();
  writer.Undoable([&] {
    bool blob_changed = false;
    for (const int32_t n : duplicates) {
      const std::span<const uint8_t> slot = cursor_.ReadRecord(n);
      // The slot is a read-only view, so the link is set in a copy of it.
      std::vector<uint8_t> deleted(slot.begin(), slot.end());
      // A record read carries its own number in its link (BLOBs opened in a copy find it there).
      bytes::PutI32(deleted, record_layout::kLink, n);
      // RemoveRecord has to stand left of the ||. The other way round, the first record that
      // changed a BLOB would short-circuit the test and the remaining records would not be
      // removed.
      blob_changed = writer.RemoveRecord(n, deleted, new_index) || blob_changed;
    }
    writer.Flush(blob_changed);
  });
  cursor_.SaveChangeCounters();
}

// The tree is dropped while its descriptor is still in the index file, then the descriptor goes.
// For number 0 the tree is dropped only if the primary is a user's own, and the default one is
// built after that descriptor has been removed.
void LocalTableIndexes::DropIndex(int32_t n) {
  LocalTable& table = cursor_.Table();
  TIndexFile& index_file = table.IndexFile();
  const bool user_primary = n == 0 && !index_file.IsDefaultPrimaryIndex();
  if (n > 0 || user_primary) {
    const CharOrder& order = cursor_.Database().Engine().Locales().GetLocaleCharOrder(cursor_.GetLocaleID());
    IndexTree(table, n, order).Tree().DropTree();
  }
  index_file.DeleteIndexDescriptor(n, true);
  if (user_primary) cursor_.Writer().BuildDefaultPrimary();
}

template <class Drop>
void LocalTableIndexes::DropIndexes(Drop drop) {
  cursor_.Reading([&] {
    WithRelease(
        [&] {
          drop();
          cursor_.Table().FlushBuffers({.headers = {.data = true, .index = true}});
        },
        [&] { cursor_.IndexesChanged(0); });
    cursor_.SaveChangeCounters();
    cursor_.RecalcRange();
    cursor_.MoveToEnd(false);
  });
}

void LocalTableIndexes::Delete(std::string_view name) {
  RequireOpenExclusive(cursor_.Database(), cursor_);
  TIndexFile& index_file = cursor_.Table().IndexFile();
  // Both sides are trimmed and upper-cased, so " byprice " finds ByPrice. An empty name matches
  // number 0, as AddIndex stores a user primary under "".
  const std::string wanted = UpperCaseName(TrimName(name));
  int32_t found = -1;
  for (int32_t n = 0; n <= index_file.GetIndexCount() && found < 0; ++n) {
    if (UpperCaseName(TrimName(index_file.GetIndexDescriptor(n).Name())) == wanted) found = n;
  }
  if (found < 0) cursor_.RaiseError(CAIRN_INVALIDINDEXNAME, {}, name);
  DropIndexes([&] { DropIndex(found); });
}

void LocalTableIndexes::DeleteAll() {
  RequireOpenExclusive(cursor_.Database(), cursor_);
  DropIndexes([&] {
    // Counting down keeps the numbers of the indexes still to be dropped valid. With two
    // secondaries the order is 2, 1, 0, so a default primary is rebuilt only once the secondaries
    // are gone.
    for (int32_t n = cursor_.Table().IndexCount(); n >= 0; --n) DropIndex(n);
  });
}

}  // namespace cairn

// Adding and deleting indexes of an open table.
//
// Adding an index runs in three steps, so that no record is lost unless it was meant to go:
//   1. the duplicates: every live record's key in the new index; a unique index's later records
//      with a key an earlier one has are duplicates, each decided (drop_duplicates, or the
//      data-lost hook's Continue) or refused with 9729 before anything changes;
//   2. the build: the index file is copied to its backup name beside the table, the descriptor
//      added and every record but the duplicates keyed into the new tree;
//   3. the duplicates go, all in one write (out of every other index, their full-text words and
//      BLOBs, their slots onto the deleted chain), flushed as one: all of them or none.
// The backup stays until the last step is on disk: a failure in step 2 or 3 gives the caches of
// the deletes back and copies the backup over the index file, which leaves the table as it was
// (no new index, every record live).
#include <algorithm>
#include <set>

#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/tables/table_definition_check.h"

namespace cairn {

void LocalCursor::AddPrimaryIndex(IndexDescriptor definition, const AddIndexOptions& options) {
  AddIndex(std::move(definition), true, options);
}

void LocalCursor::AddSecondaryIndex(IndexDescriptor definition, const AddIndexOptions& options) {
  AddIndex(std::move(definition), false, options);
}

std::vector<int32_t> LocalCursor::FindDuplicates(const IndexKey& key, const AddIndexOptions& options) {
  std::vector<int32_t> duplicates;
  if (!key.Unique()) return duplicates;
  const auto less = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return key.CompareKeys(a.data(), b.data()) < 0;
  };
  std::set<std::vector<uint8_t>, decltype(less)> keys(less);
  bool stop_asking = false;
  bool go_on = true;
  TDataFile& data = table_->DataFile();
  for (int32_t n = 1; n <= data.GetBufferCount(); ++n) {
    const std::span<const uint8_t> record = ReadRecord(n);
    if (record[record_layout::kStatus] == record_layout::kDeleted) continue;
    std::vector<uint8_t> built(key.KeyLength());
    key.BuildKey(record, built.data());
    if (keys.insert(std::move(built)).second) continue;
    if (!options.drop_duplicates) {
      // Without a hook nobody agreed to lose the record.
      if (!HasDataLostHook()) RaiseError(CAIRN_KEYVIOL, {}, key.IndexName());
      if (!stop_asking) {
        go_on = true;
        DoDataLost(TDataLossCause::dlKeyViolation, key.IndexName(), stop_asking, go_on);
      }
      if (!go_on) RaiseError(CAIRN_KEYVIOL, {}, key.IndexName());
    }
    duplicates.push_back(n);
  }
  return duplicates;
}

void LocalCursor::AddIndex(IndexDescriptor definition, bool primary, const AddIndexOptions& options) {
  CommitFirst();
  if (!active_ || !options_.exclusive) RaiseError(CAIRN_NEEDEXCLACCESS);
  if (read_only_) RaiseError(CAIRN_OSEACCES);
  LocalTable& table = *table_;
  TIndexFile& index_file = table.IndexFile();
  TDataFile& data_file = table.DataFile();
  if (primary) {
    if (!index_file.IsDefaultPrimaryIndex()) RaiseError(CAIRN_PRIMARYKEYREDEFINE);
    definition.SetName("");
    definition.SetUnique(true);
  }
  const std::string name = primary ? std::string("Primary") : std::string(TrimName(definition.Name()));
  CheckIndexFields(definition, name, data_file.GetIndexPageSize(), fields_,
                   {.engine = Engine(), .database = GetDatabaseName(), .table = GetTableName()});
  const uint8_t previous = index_.number;
  Reading([&] {
    const int32_t number = primary ? 0 : index_file.GetIndexCount() + 1;
    const IndexKey key = IndexKeyForTable(number, definition, data_file, *order_);
    const std::vector<int32_t> duplicates = FindDuplicates(key, options);
    try {
      table.BackupIndexFile(database_);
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
      IndexTree tree(index_file, data_file);
      tree.SetIndex(key);
      KeyBuffer built{};
      for (int32_t n = 1; n <= data_file.GetBufferCount(); ++n) {
        const std::span<const uint8_t> record = ReadRecord(n);
        if (record[record_layout::kStatus] == record_layout::kDeleted) continue;
        if (std::binary_search(duplicates.begin(), duplicates.end(), n)) continue;
        key.BuildKey(record, built.data());
        tree.InsertKey(built.data(), n);
      }
      table.FlushBuffers({.headers = {.data = true, .index = true}});
      DeleteDuplicates(duplicates, number);
    } catch (...) {
      table.FinishIndexBackup(database_, {.succeeded = false, .discard = true});
      IndexesChanged(previous);
      SaveChangeCounters();
      throw;
    }
    // The new index and the deletes are on disk: a backup that cannot be deleted now changes
    // nothing of that, and the call succeeded.
    DiscardIndexBackup();
    IndexesChanged(previous);
    SaveChangeCounters();
    RecalcRange();
    MoveToEnd(false);
  });
}

void LocalCursor::DiscardIndexBackup() noexcept {
  try {
    table_->FinishIndexBackup(database_, {.succeeded = true, .discard = true});
  } catch (const std::exception&) {
    // A backup left behind is overwritten by the next one.
  }
}

void LocalCursor::DeleteDuplicates(const std::vector<int32_t>& duplicates, int32_t new_index) {
  if (duplicates.empty()) return;
  undo_.Begin(*table_);
  try {
    bool blob_changed = false;
    for (const int32_t n : duplicates) {
      std::vector<uint8_t> deleted(ReadRecord(n).begin(), ReadRecord(n).end());
      // A record read carries its own number in its link (BLOBs opened in a copy find it there).
      bytes::PutI32(deleted, record_layout::kLink, n);
      blob_changed = RemoveRecordSlot(n, deleted, new_index) || blob_changed;
    }
    FlushWrite(blob_changed);
    undo_.Commit();
  } catch (...) {
    undo_.RollBack();
    throw;
  }
}

void LocalCursor::DropIndex(int32_t n) {
  TIndexFile& index_file = table_->IndexFile();
  const bool user_primary = n == 0 && !index_file.IsDefaultPrimaryIndex();
  if (n > 0 || user_primary) {
    const IndexDescriptor descriptor = index_file.GetIndexDescriptor(n);
    const IndexKey key = IndexKeyForTable(n, descriptor, table_->DataFile(), *order_);
    IndexTree tree(index_file, table_->DataFile());
    tree.SetIndex(key);
    tree.DropTree();
  }
  index_file.DeleteIndexDescriptor(n, true);
  if (user_primary) BuildDefaultPrimary();
}

void LocalCursor::DeleteIndex(std::string_view name) {
  if (!active_ || !options_.exclusive) RaiseError(CAIRN_NEEDEXCLACCESS);
  if (read_only_) RaiseError(CAIRN_OSEACCES);
  TIndexFile& index_file = table_->IndexFile();
  const std::string wanted = UpperCaseName(TrimName(name));
  int32_t found = -1;
  for (int32_t n = 0; n <= index_file.GetIndexCount() && found < 0; ++n) {
    if (UpperCaseName(TrimName(index_file.GetIndexDescriptor(n).Name())) == wanted) found = n;
  }
  if (found < 0) RaiseError(CAIRN_INVALIDINDEXNAME, {}, name);
  Reading([&] {
    WithRelease(
        [&] {
          DropIndex(found);
          table_->FlushBuffers({.headers = {.data = true, .index = true}});
        },
        [&] { IndexesChanged(0); });
    SaveChangeCounters();
    RecalcRange();
    MoveToEnd(false);
  });
}

void LocalCursor::DeleteAllIndexes() {
  if (!active_ || !options_.exclusive) RaiseError(CAIRN_NEEDEXCLACCESS);
  if (read_only_) RaiseError(CAIRN_OSEACCES);
  Reading([&] {
    WithRelease(
        [&] {
          for (int32_t n = table_->IndexFile().GetIndexCount(); n >= 0; --n) DropIndex(n);
          table_->FlushBuffers({.headers = {.data = true, .index = true}});
        },
        [&] { IndexesChanged(0); });
    SaveChangeCounters();
    RecalcRange();
    MoveToEnd(false);
  });
}

void LocalCursor::IndexesChanged(uint8_t current) {
  for (auto& tree : write_trees_) tree.reset();
  const TIndexFile& index_file = table_->IndexFile();
  if (current != kPhysicalOrder && current != kFullTextIndex && current > index_file.GetIndexCount()) current = 0;
  index_ = LoadIndexDefinition(current);
  ViewChanged();
}

}  // namespace cairn

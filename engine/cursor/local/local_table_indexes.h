// The local kind of the table operations (LocalTableOperations): adding and deleting indexes of the table a
// local cursor holds open exclusively.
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
//
// It lives beside the local cursor rather than with the other table operations because the
// duplicates go through the cursor's own write path (its undo record, the removal of a record
// from every index, its full-text words and BLOBs), and the cursor takes up its changed indexes
// at once: parts of the local cursor that its interface does not offer.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/cursor/interface/data_cursor.h"
#include "engine/cursor/tree/index_key.h"

namespace cairn {

class LocalCursor;

class LocalTableIndexes final {
 public:
  explicit LocalTableIndexes(LocalCursor& cursor) : cursor_(cursor) {}

  // On a cursor open exclusively and writable (10253, 11013). The index's fields and key size are
  // checked as a new table's are (10023, 12292, 10026); a user primary index already there raises
  // 9993, a secondary name its own errors. Records whose key a new unique index already holds are
  // duplicates: with drop_duplicates they are deleted; otherwise the data-lost hook is asked (a key
  // violation with the index's name), and only its Continue deletes them. Without drop_duplicates
  // and without a hook, or on a hook's stop, 9729 is raised and the table stays as it was.
  void AddPrimary(IndexDescriptor definition, const AddIndexOptions& options);
  void AddSecondary(IndexDescriptor definition, const AddIndexOptions& options);
  // By name (the primary is ""; trimmed, ignoring case; 10022 when none has it). A user primary
  // index gives way to the default one on RecordID, rebuilt with the records counted again; the
  // primary index becomes current.
  void Delete(std::string_view name);
  // Every secondary index and a user primary index; the full-text index stays.
  void DeleteAll();

 private:
  void AddIndex(IndexDescriptor definition, bool primary, const AddIndexOptions& options);
  // The records whose key the new index (number, key) would hold twice, each decided to go; 9729
  // when one may not.
  std::vector<int32_t> FindDuplicates(const IndexKey& key, const AddIndexOptions& options);
  // Deletes the records (duplicates of the new index, which does not hold their keys) in one write:
  // their keys in every other index, their full-text words and BLOBs, and their slots onto the
  // deleted chain. A failure gives the caches back as they were before it and passes the error on.
  void DeleteDuplicates(const std::vector<int32_t>& duplicates, int32_t new_index);
  // Deletes the index file's backup without copying it back (errors swallowed).
  void DiscardIndexBackup() noexcept;
  // Frees index n's tree and removes its descriptor; a user primary index is replaced by the
  // default one, rebuilt from the records.
  void DropIndex(int32_t n);
  // Drops the indexes drop drops, then the cursor takes up the changed indexes, on the first
  // record of the primary index.
  template <class Drop>
  void DropIndexes(Drop drop);

  LocalCursor& cursor_;
};

}  // namespace cairn

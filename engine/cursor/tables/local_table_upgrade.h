// The local kind of the table operations (LocalTableOperations): upgrading a table of an older format
// (versions 0 to 5, "1.00" to "3.00") of a LocalDatabase to the current format 4.00.
//
// Old layouts, little-endian (what is not named is not used):
//   data file    a 127-byte header (OldData below), then one field descriptor per field (265
//                bytes in versions 0 to 2, 768 in 3 to 5; OldDescriptor), then the records of the
//                old record size: a 9-byte header (status, link, RecordID) and the values at their
//                old offsets. Auto-increment integers keep their value without a null byte. BLOB
//                references: versions 0 to 3 a null byte and a byte offset into the BLOB file;
//                version 4 adds the BLOB id; version 5 holds a block number and the BLOB id.
//   BLOB file    a 512-byte header (change count 0, free block 9, next block 13), then blocks of
//                the old block size with the current 18-byte block header; links and the two
//                header items are byte offsets in versions 0 to 4 (offset x > 0 is block
//                (x - 512) / size + 1) and block numbers in version 5. Bytes 10 to 13 are a BLOB
//                id only in a chain's first block in versions 4 and 5 (the id its record keeps);
//                the upgrade reads no id there, but gives each block its chain's id from the
//                records: the record's in the block its field names, none in any other block.
//   index file   a 2,560-byte (versions 0 to 2) or 4,096-byte header: the secondary count at 13,
//                then the index definitions from 14 (76 or 120 bytes each; OldIndex), in
//                versions 3 to 5 a flag at 3,978 for a table without a user primary index, and
//                in version 5 the full-text field count at 3,891 and its field numbers at 3,908.
//                Index pages are not converted: the repair rebuilds every index.
//
// The new table is made by the ordinary table creation under a temporary name in the table's
// folder, its records and BLOB blocks written through its buffers, and closed. The old files are
// copied to their upgrade names (".dup", ".iup", ".bup") and synced. Then one redo journal under
// both names renames each new file over the table's, the data file last. Until the journal is
// whole the old table is untouched and a failure or a kill leaves it whole; after, whichever
// process opens the table next finishes the swap. A repair with a forced index rebuild follows.
//
// Old encrypted tables are scrambled with a routine this engine does not have: their upgrade is
// refused with 12036 before anything is written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/database/local_database.h"
#include "engine/core/engine/engine_file.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/cursor/tables/table_upgrade_layout.h"

namespace cairn {

class LocalTableUpgrade final {
 public:
  // The table the cursor names in the database (the cursor's own, closed); the repair after the
  // conversion runs through the cursor, and the upgrade ends as a close does: the hooks are cleared.
  LocalTableUpgrade(LocalDatabase& database, TDataCursor& cursor) : database_(database), cursor_(cursor) {}

  void Upgrade(const UpgradeOptions& options);

 private:
  OldTable ReadOldTable(TEngineFile& data_file, const std::vector<uint8_t>& header);
  // The fields (placing the old ones in old.fields), header items and indexes of the new table.
  TableDefinition UpgradedDefinition(OldTable& old);
  void ReadOldIndexes(OldTable& old, TableDefinition& definition);
  void WriteUpgradedContents(LocalTable& made, const OldTable& old, TEngineFile& data_file);
  // The BLOB id of each chain by the first block a record's field names: the live records' and the
  // deleted ones' (a slot's chains stay with it).
  struct ChainIds {
    std::unordered_map<int32_t, int32_t> live;
    std::unordered_map<int32_t, int32_t> deleted;
  };
  // A deleted record's id goes to no block that a live record's chain holds: its chain gave the
  // block back and a live chain took it since.
  void WriteUpgradedBlobs(LocalTable& made, const OldTable& old, const std::function<int32_t(int32_t)>& block_of,
                          const ChainIds& chain_ids);
  void SwapUpgradedFiles(const std::string& temp_name);

  LocalDatabase& database_;
  TDataCursor& cursor_;
};

}  // namespace cairn

// The local kind of the table operations (LocalTableOperations): verifying a closed table of a LocalDatabase
// for damage and repairing it.
//
// The table is opened in repair mode (index headers unread, no index chosen) by the cursor that
// names it, which holds it exclusively, and checked in passes:
//   headers      the three file headers (their own checks and log lines) and the full-text
//                parameters;
//   records      each slot in physical order: RecordID (zero, 2147483647 or met before), the status
//                byte (neither live nor deleted: taken for live and set so), RecordHash, the keys
//                of every index and the full-text words (until the first failure: the indexes
//                are then rebuilt anyway), BLOB chains, the largest RecordID and auto-increment
//                value, the live records, the deleted-record chain, and the free-block list (blocks
//                never go back to it, so a block of a chain on it, or one marked as a block of a
//                chain, is damage; an upgrade's list takes the free form instead);
//   structure    every index tree, its level chains included, against the live record count;
//   free pages   the free-page list against the pages the trees (the full-text tree too) and the
//                parameter chains use: a list that runs into one of them, out of the file, round
//                in a loop or onto a page that is not free is damage, and the repair lays it anew
//                from every page nothing uses (a page that does not read without its index, one
//                with entries of a tree nobody has, stays where it is, on no list);
//   rebuild      when the indexes do not match (or a rebuild is asked for): the index file is cut
//                to its header and every live record's keys and words go in again; a record whose
//                unique key is taken by an earlier one is deleted and logged;
//   counters     the last RecordID, the last auto-increment value, the last BLOB id and the record
//                count.
// Every finding goes to the log hook in fixed sentences (a repair adds ", error fixed") and makes
// the result false. Verification writes nothing: RecordIDs it hands out for its own bookkeeping
// stay in memory. A repair writes only what it fixes, through the table's buffers, which reach the
// files when the table closes; a sound table is left untouched.
//
// A BLOB block that cannot be read at all (its links or used count point outside the file) ends
// its chain like a bad link in the block before it: the chain is cut there. A block belongs to the
// chain that reaches it unless it is another chain's: one that a record's field names as its first
// where a chain may start (the fields are gathered over every slot before the record pass), one an
// earlier chain holds, one whose prior link names a block that links to it, or one that looks like
// the first block of a chain no field names any more (a BLOB id and no prior link); the chain then
// ends before it. A chain may start at a block that is no later block of a chain, or at one that
// carries the field's BLOB id: a field (of a live record or a deleted one) that names a later block
// of another chain is the damaged one, so the repair clears it and that chain keeps its block and
// its memo whole. So a later block whose only damage is a BLOB id keeps its place, the repair
// taking the id off; and a first block that lost its BLOB id (or carries another) that only its
// record names gets the record's id back, as the record's hash covers that id. A BLOB whose chain
// is sound, or has been mended, is then read as the cursor reads it, compressed data inflated; one
// that does not read is damage, and the repair sets its field NULL.
//
// It lives beside the local cursor rather than with the other table operations because its passes
// work on the cursor's own parts: the table open in repair mode, the record slots read and hashed
// as the cursor reads and hashes them, the cursor's trees of every index and its full-text words,
// its BLOB reads and its full-text parameters.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/interface/data_cursor.h"

namespace cairn {

class LocalCursor;

class LocalTableRepair final {
 public:
  // The table the cursor names (the cursor's own, closed, with the Exclusive option).
  explicit LocalTableRepair(LocalCursor& cursor) : cursor_(cursor) {}

  bool VerifyOrRepair(const VerifyOptions& options);

 private:
  struct RepairState {
    VerifyOptions options;
    bool verify() const { return options.verify_only; }
    bool force_rebuild = false;
    bool sound = true;
    bool indexes_sound = true;
    bool data_header_sound = true;
    std::set<int32_t> record_ids;
    int32_t running_id = 0;
    int32_t max_id = 0;
    int32_t max_auto_inc = 0;
    int32_t max_blob_id = 0;
    int32_t live = 0;
    std::vector<int32_t> deleted_slots;
    // The BLOB blocks on a chain of a record slot, by number.
    std::vector<bool> chained_blocks;
    // The block each BLOB field of the record slots (live or deleted) names as its chain's first,
    // with the field's BLOB id, sorted.
    std::vector<std::pair<int32_t, int32_t>> chain_claims;
    // The pages of the trees the structure pass walked (none when there was no record to walk
    // them for).
    std::vector<int32_t> tree_pages;
  };
  // The text, with ", error fixed" in a repair.
  void RepairLog(const RepairState& state, const std::string& text);
  void RepairHeaders(RepairState& state, const std::string& ing);
  void RepairRecords(RepairState& state, const std::string& ing);
  // The BLOB references of a record; true when the record changed.
  bool RepairBlobFields(RepairState& state, std::span<uint8_t> record, int32_t n);
  // The first blocks every slot's BLOB fields name (chain_claims).
  void CollectChainClaims(RepairState& state);
  // The chain from first_block (cleared when the chain is not the record's); true when sound.
  bool VerifyBlobChain(RepairState& state, int32_t& first_block, int32_t record_id, int32_t n, int32_t blob_id);
  // Whether the block belongs to another chain than the one that reaches it, through block from's
  // next link (or, with from 0, a record's field): a field that may start a chain there names it
  // (another record's field, with from 0), an earlier chain holds it, the block its prior link
  // names links to it, or, reached through a link, it looks like the first block of a chain (a
  // BLOB id and no prior link).
  bool AnotherChainsBlock(const RepairState& state, const TBlock& block, int32_t from);
  // Whether the block is a later block of a chain: an earlier chain holds it, or the block its
  // prior link names links to it.
  bool LaterBlockOfAChain(const RepairState& state, const TBlock& block);
  // How many fields name the block as their chain's first where one may start: a block that is no
  // later block of a chain, or one that carries the field's BLOB id. A field that names a later
  // block of another chain is the damaged one, and the chain keeps its block.
  int32_t ChainStarts(const RepairState& state, const TBlock& block);
  // The BLOB of that chain reads as a cursor reads it, compressed data inflated.
  bool BlobReadable(const FieldDescriptor& field, int32_t first_block, int32_t blob_id, int32_t n);
  bool TextWordsIndexed(std::span<uint8_t> record, int32_t n);
  // Each full-text key of the record's words.
  template <class Visit>
  void ForEachTextKey(std::span<uint8_t> record, Visit visit);
  void RepairDeletedChain(RepairState& state);
  // Marks the blocks of the record's chains as they stand (the chains of an undeleted record,
  // which the record pass does not check).
  void MarkBlobChains(RepairState& state, std::span<const uint8_t> record);
  // The free-block list must hold only free blocks of no chain, and no loop or number past the
  // file.
  void RepairFreeBlocks(RepairState& state);
  // The blocks both the BLOB header counts and the file holds (a damaged count that verification
  // leaves standing may be far past the file).
  size_t BlocksHeld();
  void VerifyIndexStructure(RepairState& state, const std::string& ing);
  // The free-page list must hold only free pages that no tree and no parameter chain uses, once
  // each. Runs while the indexes are sound and kept: a rebuild empties the index file.
  void RepairFreePages(RepairState& state);
  void RebuildIndexes(RepairState& state);
  void RepairCounters(RepairState& state);

  LocalCursor& cursor_;
};

}  // namespace cairn

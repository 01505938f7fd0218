#include "engine/cursor/local/local_table_repair.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/core/formats/table_scan.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/engine_utils.h"
#include "engine/core/values/finally.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/tables/step_progress.h"
#include "engine/cursor/tables/table_operation.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/date_text.h"

namespace cairn {

namespace {

// A slot's bytes into a record buffer: both have the table's record size, but a copy never
// relies on that.
void CopyRecord(std::span<const uint8_t> slot, std::vector<uint8_t>& record) {
  const size_t size = std::min(slot.size(), record.size());
  std::copy_n(slot.begin(), size, record.begin());
  std::fill(record.begin() + static_cast<std::ptrdiff_t>(size), record.end(), 0);
}

std::string RecordText(int32_t n, int32_t id) {
  return std::to_string(n) + " (logical record ID of " + std::to_string(id) + ")";
}

}  // namespace

void LocalTableRepair::RepairLog(const RepairState& state, const std::string& text) {
  cursor_.Hooks().DoLog(state.verify() ? text : text + ", error fixed");
}

bool LocalTableRepair::VerifyOrRepair(const VerifyOptions& options) {
  CommitFirst(cursor_);
  RequireClosedExclusive(cursor_, options.verify_only ? TableAccess::kRead : TableAccess::kWrite);
  RepairState state;
  state.options = options;
  state.force_rebuild = options.force_index_rebuild || options.undelete;
  const std::string what = options.verify_only ? "Verification" : "Repair";
  const std::string ing = options.verify_only ? "Verifying" : "Repairing";
  CursorOpenOptions repair_options = cursor_.OpenOptions();
  repair_options.repair_mode = true;
  cursor_.SetOpenOptions(repair_options);
  return WithRelease(
      [&] {
        try {
          cursor_.Open();
        } catch (const ECairnEngineError& e) {
          // The open mends what the header's other items and the files witness; the item it
          // names is one nothing witnesses.
          if (e.Code() == CAIRN_HEADERCORRUPT && !e.Field().empty()) {
            cursor_.Hooks().DoLog("Invalid " + e.Field() + " in table header" +
                                  (options.verify_only ? "" : ", error cannot be fixed"));
          }
          throw;
        }
        // The passes read slots by number; BLOB reads need an order to stand in.
        cursor_.StandInPhysicalOrder();
        WithRelease(
            [&] {
              cursor_.Hooks().DoLog(what + " of table " + cursor_.GetTableName() + " " + "started at " +
                                    platform::DateTimeToStr(platform::Now()));
              RepairHeaders(state, ing);
              RepairRecords(state, ing);
              RepairDeletedChain(state);
              RepairFreeBlocks(state);
              if (state.indexes_sound && !state.force_rebuild) VerifyIndexStructure(state, ing);
              if (state.indexes_sound && !state.force_rebuild) RepairFreePages(state);
              if (state.force_rebuild || !state.indexes_sound) RebuildIndexes(state);
              RepairCounters(state);
              cursor_.Hooks().DoLog(what + " of table " + cursor_.GetTableName() + " " + "completed at " +
                                    platform::DateTimeToStr(platform::Now()));
            },
            [&] { cursor_.Close(); });
        return state.sound;
      },
      [&] {
        repair_options.repair_mode = false;
        cursor_.SetOpenOptions(repair_options);
      });
}

void LocalTableRepair::RepairHeaders(RepairState& state, const std::string& ing) {
  cursor_.Hooks().DoSteppedProgress(ing + " headers", 0);
  const HeaderCheck check =
      cursor_.Table().VerifyOrRepairHeaders([&](const std::string& line) { cursor_.Hooks().DoLog(line); },
                                            state.verify() ? HeaderPass::kVerify : HeaderPass::kRepair);
  state.sound = check.data && check.index && check.blob;
  state.indexes_sound = check.index;
  state.data_header_sound = check.data;
  // The header repair may have laid the record out anew: the passes read records of its size.
  cursor_.RetakeTableLayout();
  try {
    cursor_.LoadTextIndexParams();
  } catch (...) {
    RepairLog(state, "Invalid or corrupt text indexing parameters in index");
    cursor_.UseDefaultTextIndexParams(!state.verify());
    state.indexes_sound = false;
  }
  cursor_.Hooks().DoSteppedProgress(ing + " headers", 100);
}

void LocalTableRepair::RepairRecords(RepairState& state, const std::string& ing) {
  TDataFile& data = cursor_.Table().DataFile();
  const int32_t total = data.GetBufferCount();
  state.running_id = data.GetLastRecordID();
  StepProgress progress(cursor_.Hooks().GetProgressStep(), [&](int32_t p) {
    cursor_.Hooks().DoSteppedProgress(ing + " record, index, and BLOB data", p);
  });
  std::vector<uint8_t> record(static_cast<size_t>(cursor_.GetRecordSize()));
  if (cursor_.Table().HasBlobFields()) {
    state.chained_blocks.assign(BlocksHeld() + 1, false);
    CollectChainClaims(state);
  }
  // A slot that cannot be read is logged and passed.
  for (TableScan scan(data, TableScan::Slots::kAll);;) {
    int32_t id = 0;
    try {
      if (!scan.Next()) break;
      const int32_t n = scan.Number();
      CopyRecord(scan.Record(), record);
      id = bytes::GetI32(record, record_layout::kRecordID);
      bool changed = false;
      if (id <= 0 || id > record_layout::kMaxRecordID || state.record_ids.contains(id)) {
        RepairLog(state,
                  "Record ID " + std::to_string(id) + " for physical record # " + std::to_string(n) + " is invalid");
        if (state.verify()) {
          state.running_id = IncrementWrapping(state.running_id);
          id = state.running_id;
        } else {
          id = data.NextRecordID();
          changed = true;
        }
        bytes::PutI32(record, record_layout::kRecordID, id);
        state.sound = false;
      }
      state.record_ids.insert(id);
      state.max_id = std::max(state.max_id, id);

      const uint8_t status = record[record_layout::kStatus];
      if (status != record_layout::kLive && status != record_layout::kDeleted) {
        // Neither live nor deleted: the slot is taken for live, as the cursor shows it, so that its
        // keys are checked and rebuilt with the others and nothing it holds is lost.
        RepairLog(state, "Record status " + std::to_string(status) + " for physical record # " + RecordText(n, id) +
                             " is invalid");
        record[record_layout::kStatus] = record_layout::kLive;
        changed = true;
        state.sound = false;
      }

      if (record[record_layout::kStatus] == record_layout::kDeleted) {
        if (state.options.undelete) {
          record[record_layout::kStatus] = record_layout::kLive;
          bytes::PutI32(record, record_layout::kLink, 0);
          // Deleting emptied the record's BLOBs under new BLOB ids, which its hash covers: the
          // record comes back with a hash of what it now holds.
          const MD5Digest hash = cursor_.Writer().RecordHash(record, cursor_.Flags().StatementResult);
          std::copy(hash.begin(), hash.end(), record.begin() + record_layout::kRecordHash);
          ++state.live;
          changed = true;
          MarkBlobChains(state, record);
        } else {
          state.deleted_slots.push_back(n);
          changed = RepairBlobFields(state, record, n) || changed;
        }
      } else {
        const MD5Digest hash = cursor_.Writer().RecordHash(record, cursor_.Flags().StatementResult);
        if (!std::equal(hash.begin(), hash.end(), record.begin() + record_layout::kRecordHash)) {
          RepairLog(state, "Checksum for physical record # " + RecordText(n, id) + " is invalid and " +
                               "the data is most likely corrupted");
          std::copy(hash.begin(), hash.end(), record.begin() + record_layout::kRecordHash);
          changed = true;
          state.sound = false;
        }
        ++state.live;
        if (!state.force_rebuild && state.indexes_sound) {
          try {
            KeyBuffer key{};
            for (int32_t i = 0; i <= cursor_.Table().IndexCount() && state.indexes_sound; ++i) {
              TreeCursor& tree = cursor_.Writer().Index(i);
              tree.Key().BuildKey(record, key.data());
              if (!tree.VerifyKeyEntry(key.data(), n)) state.indexes_sound = false;
            }
          } catch (...) {
            state.indexes_sound = false;
          }
        }
        if (cursor_.HasAutoInc()) {
          for (int16_t f = 1; f <= cursor_.Fields().Count(); ++f) {
            const FieldDescriptor& field = cursor_.Fields().Get(f);
            if (field.Type() != kFieldTypeInteger || field.Subtype() != kSubtypeAutoInc) continue;
            if (record[field.Offset()] == 0) continue;
            const int32_t value = bytes::GetI32(record, static_cast<size_t>(field.Offset()) + 1);
            if (value != 0) state.max_auto_inc = std::max(state.max_auto_inc, value);
          }
        }
        changed = RepairBlobFields(state, record, n) || changed;
        if (!state.force_rebuild && state.indexes_sound) {
          try {
            if (!TextWordsIndexed(record, n)) state.indexes_sound = false;
          } catch (...) {
            state.indexes_sound = false;
          }
        }
      }
      if (changed && !state.verify()) {
        Pinned<TRecord> buffer = data.GetRecord(n);
        if (!buffer) cursor_.RaiseTableError(CAIRN_READERR);
        RecordWriter::StoreRecord(*buffer, record);
      }
    } catch (...) {
      cursor_.Hooks().DoLog("Unexpected error '" + ErrorMessageOf(std::current_exception()) + "'" + " during " +
                            (state.verify() ? "verification" : "repair") + " for physical record # " +
                            RecordText(scan.Number(), id) + ", " +
                            (state.verify() ? "continuing with verification" : "continuing with repair"));
      state.sound = false;
    }
    cursor_.Blobs().FreeAll(BlobsToFree::kAll);
    progress.Update(scan.Number(), total);
  }
  progress.Finish();
}

bool LocalTableRepair::RepairBlobFields(RepairState& state, std::span<uint8_t> record, int32_t n) {
  if (!cursor_.Table().HasBlobFields()) return false;
  const int32_t id = bytes::GetI32(record, record_layout::kRecordID);
  const int32_t blocks = cursor_.Table().BlobFile().GetBufferCount();
  bool changed = false;
  cursor_.ForEachBlobField([&](const FieldDescriptor& field, size_t slot) {
    const size_t at = field.Offset();
    int32_t reference = bytes::GetI32(record, slot);
    const std::string offset_text = "Invalid BLOB offset into BLOB file for physical record # " + std::to_string(n);
    const std::string ids = "(logical record ID of " + std::to_string(id) + ")";
    const auto invalid_offset = [&] {
      // The repair text of this finding runs the record number and the parenthesis together.
      cursor_.Hooks().DoLog(state.verify() ? offset_text + " " + ids : offset_text + ids + ", " + "error fixed");
      state.sound = false;
    };
    if (reference != 0 && (reference < 0 || reference > blocks)) {
      invalid_offset();
      reference = 0;
    } else if (reference != 0) {
      const int32_t blob_id = bytes::GetI32(record, slot + 4);
      const bool chain_sound = VerifyBlobChain(state, reference, id, n, blob_id);
      if (!chain_sound) state.sound = false;
      // A sound chain (or one the repair has just mended) may still hold data that do not read,
      // compressed bytes above all: such a BLOB would fail every read, so it becomes NULL.
      if (reference != 0 && (chain_sound || !state.verify())) {
        if (BlobReadable(field, reference, blob_id, n)) {
          state.max_blob_id = std::max(state.max_blob_id, blob_id);
        } else {
          RepairLog(state, "Invalid BLOB data in BLOB file for physical record # " + RecordText(n, id));
          state.sound = false;
          reference = 0;
        }
      }
    } else if (record[at] != 0) {
      invalid_offset();
    }
    if (state.verify()) return;
    if (reference != bytes::GetI32(record, slot) || (reference == 0 && record[at] != 0)) {
      bytes::PutI32(record, slot, reference);
      if (reference == 0) record[at] = 0;
      changed = true;
    }
  });
  return changed;
}

void LocalTableRepair::CollectChainClaims(RepairState& state) {
  state.chain_claims.clear();
  // A slot that cannot be read names nothing here; the record pass logs it.
  for (TableScan scan(cursor_.Table().DataFile(), TableScan::Slots::kAll);;) {
    try {
      if (!scan.Next()) break;
    } catch (...) {
      continue;
    }
    const std::span<const uint8_t> record = scan.Record();
    cursor_.ForEachBlobField([&](const FieldDescriptor&, size_t slot) {
      if (slot + 8 > record.size()) return;
      const int32_t block = bytes::GetI32(record, slot);
      if (block < 1 || static_cast<size_t>(block) >= state.chained_blocks.size()) return;
      state.chain_claims.emplace_back(block, bytes::GetI32(record, slot + 4));
    });
  }
  std::sort(state.chain_claims.begin(), state.chain_claims.end());
}

bool LocalTableRepair::LaterBlockOfAChain(const RepairState& state, const TBlock& block) {
  const int32_t number = block.BufferNumber();
  const auto at = static_cast<size_t>(number);
  if (at < state.chained_blocks.size() && state.chained_blocks[at]) return true;
  const int32_t prior = block.GetPriorBlock();
  return prior != 0 && prior != number && cursor_.Table().BlobFile().LinksTo(prior, number);
}

int32_t LocalTableRepair::ChainStarts(const RepairState& state, const TBlock& block) {
  const int32_t number = block.BufferNumber();
  const auto begin = std::lower_bound(state.chain_claims.begin(), state.chain_claims.end(),
                                      std::pair<int32_t, int32_t>(number, INT32_MIN));
  auto end = begin;
  while (end != state.chain_claims.end() && end->first == number) ++end;
  if (begin == end) return 0;
  const int32_t prior = block.GetPriorBlock();
  const bool linked = prior != 0 && prior != number && cursor_.Table().BlobFile().LinksTo(prior, number);
  const int32_t id = block.GetBlobID();
  return static_cast<int32_t>(
      std::count_if(begin, end, [&](const auto& claim) { return !linked || (id != 0 && claim.second == id); }));
}

bool LocalTableRepair::AnotherChainsBlock(const RepairState& state, const TBlock& block, int32_t from) {
  if (ChainStarts(state, block) > (from == 0 ? 1 : 0)) return true;
  if (from == 0) return LaterBlockOfAChain(state, block);
  const int32_t number = block.BufferNumber();
  const auto at = static_cast<size_t>(number);
  if (at < state.chained_blocks.size() && state.chained_blocks[at]) return true;
  const int32_t prior = block.GetPriorBlock();
  if (prior == 0) return block.GetBlobID() != 0;
  return prior != from && prior != number && cursor_.Table().BlobFile().LinksTo(prior, number);
}

bool LocalTableRepair::VerifyBlobChain(RepairState& state, int32_t& first_block, int32_t record_id, int32_t n,
                                       int32_t blob_id) {
  TBlobFile& file = cursor_.Table().BlobFile();
  const bool verify = state.verify();
  const std::string where = std::to_string(n) + " (logical record ID of " + std::to_string(record_id) + ")";
  const auto finding = [&](const std::string& text) {
    cursor_.Hooks().DoLog(verify ? text + " " + where
                                 : text + " " + std::to_string(n) + " (logical record ID of " +
                                       std::to_string(record_id) + "), " + "error fixed");
  };
  const auto read = [&](int32_t number) -> Pinned<TBlock> {
    try {
      return file.GetBlock(number);
    } catch (...) {
      return {};
    }
  };
  Pinned<TBlock> current = read(first_block);
  const bool other_id = current && current->GetBlobID() != blob_id;
  // Where the block is another chain's, the record's field is the damaged one. An upgrade gives the
  // records' ids to their chains as a matter of course, but not a later block of a chain.
  if (!current || (other_id && (state.options.upgrade ? LaterBlockOfAChain(state, *current)
                                                      : AnotherChainsBlock(state, *current, 0)))) {
    finding("Invalid BLOB offset in BLOB file for physical record #");
    if (!verify) first_block = 0;
    return false;
  }
  bool result = true;
  if (other_id) {
    // The record's chain all the same (an upgrade adopts the record's ids as a matter of course).
    if (!state.options.upgrade) {
      finding("Invalid BLOB offset in BLOB file for physical record #");
      result = false;
    }
    if (!verify || state.options.upgrade) {
      current->SetBlobID(blob_id);
      current->SetDirty(true);
    }
  }
  const int32_t total = current->GetBlobSize();
  const int32_t usable = file.GetMemoryBufferSize();
  const int32_t first = first_block;
  int32_t counted = 0;
  if (!verify && current->GetPriorBlock() != 0) {
    current->SetPriorBlock(0);
    current->SetDirty(true);
  }
  std::set<int32_t> chain = {first_block};
  const auto mark = [&](int32_t block) {
    if (static_cast<size_t>(block) < state.chained_blocks.size())
      state.chained_blocks[static_cast<size_t>(block)] = true;
  };
  mark(first_block);
  const auto cut = [&](const std::string& text) {
    finding(text);
    if (!verify) {
      current->SetNextBlock(0);
      current->SetDirty(true);
    }
    result = false;
  };
  int32_t current_number = first_block;
  while (current->GetNextBlock() != 0) {
    const int32_t next = current->GetNextBlock();
    if (counted < total && current->GetDataSize() != std::min(usable, total - counted)) {
      cut("Invalid block size in BLOB file for physical record #");
      break;
    }
    if (next < 1 || next > file.GetBufferCount()) {
      cut("Invalid intra-block pointer in BLOB file for physical record #");
      break;
    }
    if (chain.contains(next)) {
      cut("Recursive intra-block pointer in BLOB file for physical record #");
      break;
    }
    chain.insert(next);
    Pinned<TBlock> following = read(next);
    if (!following) {
      cut("Invalid intra-block pointer in BLOB file for physical record #");
      break;
    }
    // No block goes to two chains: one that runs into another chain's block ends before it, and
    // the other chain keeps it. A later block with a BLOB id is this chain's all the same: the id
    // goes. An upgrade takes the links of the older format as they are.
    if (!state.options.upgrade) {
      if (AnotherChainsBlock(state, *following, current_number)) {
        cut("Invalid intra-block pointer in BLOB file for physical record #");
        break;
      }
      if (following->GetBlobID() != 0) {
        finding("Invalid intra-block pointer in BLOB file for physical record #");
        result = false;
        if (!verify) {
          following->SetBlobID(0);
          following->SetDirty(true);
        }
      }
    }
    mark(next);
    if (counted < total) counted += current->GetDataSize();
    if (following->GetPriorBlock() != current_number) {
      // A block of a chain without its prior link looks free, so a free-block list could hand it
      // out; an upgrade sets the links this format keeps without a finding.
      if (!state.options.upgrade) {
        finding("Invalid intra-block pointer in BLOB file for physical record #");
        result = false;
      }
      if (!verify) {
        following->SetPriorBlock(current_number);
        following->SetDirty(true);
      }
    }
    current = std::move(following);
    current_number = next;
  }
  if (counted < total) counted += current->GetDataSize();
  if (counted != total) {
    finding("BLOB size mismatch in BLOB file for physical record #");
    if (!verify) {
      current.Release();
      Pinned<TBlock> head = file.GetBlock(first);
      head->SetBlobSize(counted);
      head->SetDirty(true);
    }
    result = false;
  }
  return result;
}

bool LocalTableRepair::BlobReadable(const FieldDescriptor& field, int32_t first_block, int32_t blob_id, int32_t n) {
  TBlobBuffer blob;
  blob.field_number = field.Number();
  blob.compression_level = field.BlobCompression();
  blob.first_block = first_block;
  blob.blob_id = blob_id;
  blob.record_number = n;
  try {
    return cursor_.LoadBlob(blob);
  } catch (const ECairnEngineError&) {
    return false;
  }
}

bool LocalTableRepair::TextWordsIndexed(std::span<uint8_t> record, int32_t n) {
  if (!cursor_.Writer().HasTextIndex()) return true;
  TreeCursor& tree = cursor_.Writer().Index(kFullTextIndex);
  bool found = true;
  ForEachTextKey(record, [&](const uint8_t* key) { found = found && tree.VerifyKeyEntry(key, n); });
  return found;
}

template <class Visit>
void LocalTableRepair::ForEachTextKey(std::span<uint8_t> record, Visit visit) {
  // A memo's text is read from its chain: the record was not opened for an edit.
  const auto text_of = [&](int16_t field) -> std::optional<std::string> {
    if (cursor_.Fields().Get(field).Type() == kFieldTypeString) return cursor_.FieldText(field, record, false);
    if (record[cursor_.Fields().Get(field).Offset()] == 0) return std::nullopt;
    const int32_t size =
        cursor_.Blobs().Open(field, record, {.mode = BlobOpenMode::kRead, .numbering = FieldNumbering::kTable});
    std::string value(static_cast<size_t>(size), '\0');
    WithRelease(
        [&] {
          cursor_.Blobs().Get(field, record, 0, {reinterpret_cast<uint8_t*>(value.data()), value.size()},
                              FieldNumbering::kTable);
        },
        [&] { cursor_.Blobs().Free(field, record, FieldNumbering::kTable); });
    return value;
  };
  cursor_.Writer().ForEachWordKey(record, text_of, visit);
}

void LocalTableRepair::RepairDeletedChain(RepairState& state) {
  TDataFile& data = cursor_.Table().DataFile();
  // The chain as it stands is kept when it holds every deleted slot exactly once.
  std::set<int32_t> seen;
  bool whole = true;
  for (int32_t link = data.GetNextFreeRecord(); link != 0 && link != data.GetBufferCount() + 1 && whole;) {
    if (link < 1 || link > data.GetBufferCount()) {
      whole = false;
      break;
    }
    const bool listed = std::binary_search(state.deleted_slots.begin(), state.deleted_slots.end(), link);
    if (!listed || seen.contains(link)) {
      whole = false;
      break;
    }
    seen.insert(link);
    link = bytes::GetI32(cursor_.ReadRecord(link), record_layout::kLink);
  }
  if (whole && seen.size() == state.deleted_slots.size()) return;
  // A chain that leads to a live record hands that record's slot to the next append. After a
  // header repair or an undelete the chain is laid afresh in any case: no finding of its own.
  if (state.verify() || (state.data_header_sound && !state.options.undelete)) {
    RepairLog(state, "Invalid deleted record chain");
    state.sound = false;
  }
  if (state.verify()) return;
  int32_t head = 0;
  for (auto slot = state.deleted_slots.rbegin(); slot != state.deleted_slots.rend(); ++slot) {
    Pinned<TRecord> buffer = data.GetRecord(*slot);
    if (!buffer) cursor_.RaiseTableError(CAIRN_READERR);
    buffer->SetNextFree(head);
    buffer->SetDirty(true);
    head = *slot;
  }
  data.SetFreeRecordHead(head);
}

size_t LocalTableRepair::BlocksHeld() {
  const TBlobFile& file = cursor_.Table().BlobFile();
  const int64_t size = file.GetDiskBufferSize();
  const int64_t in_file = size > 0 ? std::max<int64_t>(file.GetFileSize() - file.GetHeaderSize(), 0) / size : 0;
  return static_cast<size_t>(std::clamp<int64_t>(in_file, 0, file.GetBufferCount()));
}

void LocalTableRepair::MarkBlobChains(RepairState& state, std::span<const uint8_t> record) {
  if (!cursor_.Table().HasBlobFields()) return;
  TBlobFile& file = cursor_.Table().BlobFile();
  cursor_.ForEachBlobField([&](const FieldDescriptor&, size_t slot) {
    int32_t block = bytes::GetI32(record, slot);
    // Marked blocks end the walk: a loop, or a chain met before.
    while (block > 0 && static_cast<size_t>(block) < state.chained_blocks.size() &&
           !state.chained_blocks[static_cast<size_t>(block)]) {
      state.chained_blocks[static_cast<size_t>(block)] = true;
      try {
        Pinned<TBlock> read = file.GetBlock(block);
        block = read ? read->GetNextBlock() : 0;
      } catch (...) {
        break;
      }
    }
  });
}

void LocalTableRepair::RepairFreeBlocks(RepairState& state) {
  if (!cursor_.Table().HasBlobFields()) return;
  TBlobFile& file = cursor_.Table().BlobFile();
  const size_t blocks = BlocksHeld();
  std::vector<bool> listed(blocks + 1, false);
  bool whole = true;
  for (int32_t link = file.Header().FirstFree(); link != 0 && whole;) {
    const auto at = static_cast<size_t>(link);
    if (link < 1 || at > blocks || listed[at] || (at < state.chained_blocks.size() && state.chained_blocks[at])) {
      whole = false;
      break;
    }
    listed[at] = true;
    try {
      Pinned<TBlock> block = file.GetBlock(link);
      if (!block) cursor_.RaiseTableError(CAIRN_READERR);
      if (!block->IsFree()) {
        // On no chain, yet marked as a block of one: an upgraded table's list keeps the blocks as
        // the older format left them, and they take the free form here. Anywhere else it is
        // damage: allocation would refuse the block.
        if (!state.options.upgrade || state.verify()) {
          whole = false;
          break;
        }
        block->SetPriorBlock(0);
        block->SetBlobID(0);
      } else if (!state.options.upgrade && file.ChainFollows(*block)) {
        // A block whose successor points back at it belongs to a chain (one that lost its prior
        // link, or its first block's BLOB id), which allocation would refuse.
        whole = false;
        break;
      }
      // In the free form allocation takes a block without walking the chains.
      if (state.options.upgrade && !state.verify()) block->LayFree();
      link = block->GetNextBlock();
    } catch (...) {
      whole = false;
    }
  }
  if (whole) return;
  // The blocks on the list stay where they are, on no list: nothing is lost but their room.
  RepairLog(state, "Invalid free BLOB block pointer in header");
  state.sound = false;
  if (!state.verify()) file.SetFreeBlockHead(0);
}

void LocalTableRepair::VerifyIndexStructure(RepairState& state, const std::string& ing) {
  if (state.live == 0) return;
  TIndexFile& index = cursor_.Table().IndexFile();
  const int32_t secondaries = index.GetIndexCount();
  StepProgress progress(cursor_.Hooks().GetProgressStep(),
                        [&](int32_t p) { cursor_.Hooks().DoSteppedProgress(ing + " index data", p); });
  for (int32_t n = 0; n <= secondaries && state.indexes_sound; ++n) {
    try {
      // The whole tree, its level chains included: walks follow the chains, not the subtrees.
      if (index.GetRootPage(n) == 0 || !cursor_.Writer().Index(n).VerifyTree(state.live, &state.tree_pages)) {
        state.indexes_sound = false;
      }
    } catch (...) {
      state.indexes_sound = false;
    }
    if (secondaries > 0) progress.Update(n, secondaries);
  }
  if (secondaries > 0) progress.Finish();
}

void LocalTableRepair::RepairFreePages(RepairState& state) {
  TIndexFile& index = cursor_.Table().IndexFile();
  // The header check has matched the page count with the file.
  const int32_t pages = index.GetBufferCount();
  std::vector<int32_t> met = std::move(state.tree_pages);
  // The structure pass walks no full-text tree, and no tree at all without live records.
  std::vector<int32_t> unwalked{kFullTextIndex};
  if (state.live == 0) {
    for (int32_t n = 0; n <= index.GetIndexCount(); ++n) unwalked.push_back(n);
  }
  for (const int32_t n : unwalked) {
    if (index.GetRootPage(n) != 0 && !cursor_.Writer().Index(n).VerifyTree(-1, &met)) {
      state.indexes_sound = false;
      return;
    }
  }
  std::vector<bool> used(static_cast<size_t>(pages) + 1, false);
  for (const int32_t page : met) {
    if (page >= 1 && page <= pages) used[static_cast<size_t>(page)] = true;
  }
  const auto read = [&](int32_t number) {
    Pinned<TPage> page = index.GetPage(number, kNoIndex);
    if (!page) cursor_.RaiseTableError(CAIRN_READERR);
    return page;
  };
  // The parameter chains, as far as their links lead to parameter pages.
  for (int32_t n = 0; n < kIndexSlotCount; ++n) {
    for (int32_t link = index.GetDataRootPage(n); link >= 1 && link <= pages && !used[static_cast<size_t>(link)];) {
      used[static_cast<size_t>(link)] = true;
      try {
        Pinned<TPage> page = read(link);
        link = page->GetPageType() == kParameterPage ? page->GetNextPage() : 0;
      } catch (...) {
        break;
      }
    }
  }
  std::vector<bool> listed(static_cast<size_t>(pages) + 1, false);
  bool whole = true;
  for (int32_t link = index.Header().FirstFree(); link != 0 && whole;) {
    if (link < 1 || link > pages || used[static_cast<size_t>(link)] || listed[static_cast<size_t>(link)]) {
      whole = false;
      break;
    }
    listed[static_cast<size_t>(link)] = true;
    try {
      Pinned<TPage> page = read(link);
      if (!page->IsFree()) whole = false;
      link = page->GetNextPage();
    } catch (...) {
      whole = false;
    }
  }
  if (whole) return;
  RepairLog(state, "Invalid free index page pointer");
  state.sound = false;
  if (state.verify()) return;
  // Laid from the last page down, so that the list hands out the lowest page first.
  index.SetFreePageHead(0);
  for (int32_t number = pages; number >= 1; --number) {
    if (used[static_cast<size_t>(number)]) continue;
    try {
      Pinned<TPage> page = read(number);
      index.FreePage(*page);
    } catch (...) {
    }
  }
}

void LocalTableRepair::RebuildIndexes(RepairState& state) {
  const bool forced = state.force_rebuild;
  if (state.verify()) {
    cursor_.Hooks().DoLog("Indexes do not match record data and are invalid");
    state.sound = false;
    return;
  }
  if (!forced) cursor_.Hooks().DoLog("Indexes do not match record data and are invalid, starting to fix indexes");
  cursor_.RewriteTextIndexParams();
  cursor_.Writer().IndexesChanged();
  cursor_.Table().EmptyIndexFile();
  TDataFile& data = cursor_.Table().DataFile();
  TIndexFile& index = cursor_.Table().IndexFile();
  const int32_t total = data.GetBufferCount();
  const int32_t indexes = index.GetIndexCount();
  StepProgress progress(cursor_.Hooks().GetProgressStep(), [&](int32_t p) {
    cursor_.Hooks().DoSteppedProgress(forced ? "Rebuilding indexes" : "Repairing indexes", p);
  });
  RecordWriter& writer = cursor_.Writer();
  std::vector<TreeCursor*> trees;
  for (int32_t i = 0; i <= indexes; ++i) trees.push_back(&writer.Index(i));
  std::vector<uint8_t> record(static_cast<size_t>(cursor_.GetRecordSize()));
  KeyBuffer key{};
  int32_t id = 0;
  // A record whose key a unique index already holds is not indexed: its slot goes on the
  // deleted-record chain and keeps its BLOB chains for the record that reuses it, as every deleted
  // slot does.
  const auto admit = [&](int32_t n, std::span<const uint8_t> slot) {
    CopyRecord(slot, record);
    id = bytes::GetI32(record, record_layout::kRecordID);
    bool taken = false;
    for (int32_t i = 0; i <= indexes && !taken; ++i) {
      if (i != 0 && !index.GetIndexDescriptor(i).Unique()) continue;
      TreeCursor& tree = *trees[static_cast<size_t>(i)];
      tree.Key().BuildKey(record, key.data());
      taken = tree.KeyExists(key.data());
    }
    if (!taken) return true;
    cursor_.Hooks().DoLog("Error rebuilding index keys for physical record # " + RecordText(n, id) + ", " +
                          "error fixed but physical record deleted");
    Pinned<TRecord> buffer = data.GetRecord(n);
    if (!buffer) cursor_.RaiseTableError(CAIRN_READERR);
    buffer->SetStatus(record_layout::kDeleted);
    buffer->SetNextFree(data.GetNextFreeRecord() == total + 1 ? 0 : data.GetNextFreeRecord());
    buffer->SetDirty(true);
    data.SetFreeRecordHead(n);
    --state.live;
    state.sound = false;
    return false;
  };
  const auto add_words = [&](int32_t n, std::span<const uint8_t>) {
    if (!writer.HasTextIndex()) return;
    TreeCursor& words = writer.Index(kFullTextIndex);
    ForEachTextKey(record, [&](const uint8_t* word) {
      if (!words.KeyExists(word)) words.InsertKey(word, n);
    });
  };
  // A slot that cannot be read is logged and passed.
  BuildIndexTrees(data, trees,
                  {.admit = admit,
                   .added = add_words,
                   .failed =
                       [&](int32_t n, std::exception_ptr error) {
                         cursor_.Hooks().DoLog("Unexpected error '" + ErrorMessageOf(error) + "'" +
                                               " during rebuild of index keys for physical record # " +
                                               RecordText(n, id) + ", " + "continuing with repair");
                         state.sound = false;
                       },
                   .visited =
                       [&](int32_t n, int32_t) {
                         cursor_.Blobs().FreeAll(BlobsToFree::kAll);
                         progress.Update(n, total);
                         id = 0;
                       }});
  progress.Finish();
  if (!forced) {
    cursor_.Hooks().DoLog("Invalid indexes fixed");
    state.sound = false;
  }
}

void LocalTableRepair::RepairCounters(RepairState& state) {
  TDataFile& data = cursor_.Table().DataFile();
  const bool verify = state.verify();
  const int32_t next_id = verify ? state.running_id : data.GetLastRecordID();
  if (next_id < state.max_id || next_id == INT32_MAX) {
    RepairLog(state, "Invalid next available record ID of " + std::to_string(next_id));
    if (!verify) data.SetLastRecordID(state.max_id);
    state.sound = false;
  }
  if (cursor_.HasAutoInc()) {
    // The top value may have been given by hand; the counter standing there is then right.
    const int32_t last = data.GetLastAutoInc();
    if (last < state.max_auto_inc || (last == INT32_MAX && state.max_auto_inc != INT32_MAX)) {
      RepairLog(state, "Invalid next available auto-increment value of " + std::to_string(last));
      if (!verify) data.SetLastAutoInc(state.max_auto_inc);
      state.sound = false;
    }
  }
  // Below a BLOB id in use (or below 0) the next BLOB written would reuse an id or find the table
  // full.
  if ((cursor_.Table().HasBlobFields() || data.GetLastBlobID() < 0) && data.GetLastBlobID() < state.max_blob_id) {
    RepairLog(state, "Invalid next available BLOB ID of " + std::to_string(data.GetLastBlobID()));
    if (!verify) data.SetLastBlobID(state.max_blob_id);
    state.sound = false;
  }
  if (data.GetRecordCount() != state.live) {
    if (state.options.undelete) {
      cursor_.Hooks().DoLog("Record count adjusted to reflect undeleted records");
    } else {
      RepairLog(state, "Invalid total record count of " + std::to_string(data.GetRecordCount()));
    }
    if (!verify) data.SetRecordCount(state.live);
    state.sound = false;
  }
}

}  // namespace cairn

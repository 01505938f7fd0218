// The local cursor: verifying a closed table for damage and repairing it.
//
// The table is opened in repair mode (index headers unread, no index chosen) by a cursor that
// holds it exclusively, and checked in passes:
//   headers      the three file headers (their own checks and log lines) and the full-text
//                parameters;
//   records      each slot in physical order: RecordID (zero, 2147483647 or met before), the status
//                byte (neither live nor deleted: taken for live and set so), RecordHash, the keys
//                of every index and the full-text words (until the first failure: the indexes
//                are then rebuilt anyway), BLOB chains, the largest RecordID and auto-increment
//                value, the live records, and the deleted-record chain;
//   structure    every index tree, its level chains included, against the live record count;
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
// its chain like a bad link in the block before it: the chain is cut there. A BLOB whose chain is
// sound, or has been mended, is then read as the cursor reads it, compressed data inflated; one
// that does not read is damage, and the repair sets its field NULL.
#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/engine_utils.h"
#include "engine/core/values/finally.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/tables/step_progress.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/date_text.h"

namespace cairn {

struct LocalCursor::RepairState {
  VerifyOptions options;
  bool verify() const { return options.verify_only; }
  bool force_rebuild = false;
  bool sound = true;
  bool indexes_sound = true;
  std::set<int32_t> record_ids;
  int32_t running_id = 0;
  int32_t max_id = 0;
  int32_t max_auto_inc = 0;
  int32_t max_blob_id = 0;
  int32_t live = 0;
  std::vector<int32_t> deleted_slots;
};

namespace {

std::string RecordText(int32_t n, int32_t id) {
  return std::to_string(n) + " (logical record ID of " + std::to_string(id) + ")";
}

}  // namespace

void LocalCursor::RepairLog(const RepairState& state, const std::string& text) {
  DoLog(state.verify() ? text : text + ", error fixed");
}

bool LocalCursor::VerifyOrRepairTable(const VerifyOptions& options) {
  CommitFirst();
  if (active_) RaiseError(CAIRN_TABLEOPEN);
  if (!options_.exclusive) RaiseError(CAIRN_NEEDEXCLACCESS);
  if (!options.verify_only && options_.read_only) RaiseError(CAIRN_OSEACCES);
  RepairState state;
  state.options = options;
  state.force_rebuild = options.force_index_rebuild || options.undelete;
  const std::string what = options.verify_only ? "Verification" : "Repair";
  const std::string ing = options.verify_only ? "Verifying" : "Repairing";
  options_.repair_mode = true;
  return WithRelease(
      [&] {
        Open();
        // The passes read slots by number; BLOB reads need an order to stand in.
        index_ = LoadIndexDefinition(kPhysicalOrder);
        WithRelease(
            [&] {
              DoLog(what + " of table " + GetTableName() + " " + "started at " +
                    platform::DateTimeToStr(platform::Now()));
              RepairHeaders(state, ing);
              RepairRecords(state, ing);
              RepairDeletedChain(state);
              if (state.indexes_sound && !state.force_rebuild) VerifyIndexStructure(state, ing);
              if (state.force_rebuild || !state.indexes_sound) RebuildIndexes(state);
              RepairCounters(state);
              DoLog(what + " of table " + GetTableName() + " " + "completed at " +
                    platform::DateTimeToStr(platform::Now()));
            },
            [&] { Close(); });
        return state.sound;
      },
      [&] { options_.repair_mode = false; });
}

void LocalCursor::RepairHeaders(RepairState& state, const std::string& ing) {
  DoSteppedProgress(ing + " headers", 0);
  const HeaderCheck check = table_->VerifyOrRepairHeaders([&](const std::string& line) { DoLog(line); },
                                                          state.verify() ? HeaderPass::kVerify : HeaderPass::kRepair);
  state.sound = check.data && check.index && check.blob;
  state.indexes_sound = check.index;
  try {
    LoadTextIndexParams();
  } catch (...) {
    RepairLog(state, "Invalid or corrupt text indexing parameters in index");
    text_params_ = DefaultTextIndexParams(locale_id_);
    text_params_modified_ = !state.verify();
    state.indexes_sound = false;
  }
  DoSteppedProgress(ing + " headers", 100);
}

void LocalCursor::RepairRecords(RepairState& state, const std::string& ing) {
  TDataFile& data = table_->DataFile();
  const int32_t total = data.GetBufferCount();
  state.running_id = data.GetLastRecordID();
  StepProgress progress(GetProgressStep(),
                        [&](int32_t p) { DoSteppedProgress(ing + " record, index, and BLOB data", p); });
  std::vector<uint8_t> record(static_cast<size_t>(record_size_));
  for (int32_t n = 1; n <= total; ++n) {
    int32_t id = 0;
    try {
      const std::span<const uint8_t> slot = ReadRecord(n);
      std::copy(slot.begin(), slot.begin() + record_size_, record.begin());
      id = bytes::GetI32(record, record_layout::kRecordID);
      bool changed = false;
      if (id == 0 || id > record_layout::kMaxRecordID || state.record_ids.contains(id)) {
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
          const MD5Digest hash = ComputeRecordHash(record);
          std::copy(hash.begin(), hash.end(), record.begin() + record_layout::kRecordHash);
          ++state.live;
          changed = true;
        } else {
          state.deleted_slots.push_back(n);
          changed = RepairBlobFields(state, record, n) || changed;
        }
      } else {
        const MD5Digest hash = ComputeRecordHash(record);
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
            for (int32_t i = 0; i <= table_->IndexFile().GetIndexCount() && state.indexes_sound; ++i) {
              IndexTree& tree = WriteIndex(i);
              tree.Key().BuildKey(record, key.data());
              if (!tree.VerifyKeyEntry(key.data(), n)) state.indexes_sound = false;
            }
          } catch (...) {
            state.indexes_sound = false;
          }
        }
        if (has_auto_inc_) {
          for (const FieldDescriptor& field : fields_) {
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
        if (!buffer) RaiseTableError(CAIRN_READERR);
        std::copy(record.begin(), record.end(), buffer->Data());
        buffer->SetDirty(true);
      }
    } catch (...) {
      DoLog("Unexpected error '" + ErrorMessageOf(std::current_exception()) + "'" + " during " +
            (state.verify() ? "verification" : "repair") + " for physical record # " + RecordText(n, id) + ", " +
            (state.verify() ? "continuing with verification" : "continuing with repair"));
      state.sound = false;
    }
    FreeAllBlobs(BlobsToFree::kAll);
    progress.Update(n, total);
  }
  progress.Finish();
}

bool LocalCursor::RepairBlobFields(RepairState& state, std::span<uint8_t> record, int32_t n) {
  if (!HasBlobFields()) return false;
  const int32_t id = bytes::GetI32(record, record_layout::kRecordID);
  const int32_t blocks = table_->BlobFile().GetBufferCount();
  bool changed = false;
  ForEachBlobField([&](const FieldDescriptor& field, size_t slot) {
    const size_t at = field.Offset();
    int32_t reference = bytes::GetI32(record, slot);
    const std::string offset_text = "Invalid BLOB offset into BLOB file for physical record # " + std::to_string(n);
    const std::string ids = "(logical record ID of " + std::to_string(id) + ")";
    const auto invalid_offset = [&] {
      // The repair text of this finding runs the record number and the parenthesis together.
      DoLog(state.verify() ? offset_text + " " + ids : offset_text + ids + ", " + "error fixed");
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

bool LocalCursor::VerifyBlobChain(RepairState& state, int32_t& first_block, int32_t record_id, int32_t n,
                                  int32_t blob_id) {
  TBlobFile& file = table_->BlobFile();
  const bool verify = state.verify();
  const std::string where = std::to_string(n) + " (logical record ID of " + std::to_string(record_id) + ")";
  const auto finding = [&](const std::string& text) {
    DoLog(verify ? text + " " + where
                 : text + " " + std::to_string(n) + " (logical record ID of " + std::to_string(record_id) + "), " +
                       "error fixed");
  };
  const auto read = [&](int32_t number) -> Pinned<TBlock> {
    try {
      return file.GetBlock(number);
    } catch (...) {
      return {};
    }
  };
  Pinned<TBlock> current = read(first_block);
  if (!current || (current->GetBlobID() != blob_id && !state.options.upgrade)) {
    finding("Invalid BLOB offset in BLOB file for physical record #");
    if (!verify) first_block = 0;
    return false;
  }
  if (current->GetBlobID() != blob_id) {
    current->SetBlobID(blob_id);
    current->SetDirty(true);
  }
  const int32_t total = current->GetBlobSize();
  const int32_t usable = file.GetMemoryBufferSize();
  const int32_t first = first_block;
  int32_t counted = 0;
  bool result = true;
  if (!verify && current->GetPriorBlock() != 0) {
    current->SetPriorBlock(0);
    current->SetDirty(true);
  }
  std::set<int32_t> chain = {first_block};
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
    if (counted < total) counted += current->GetDataSize();
    if (!verify && following->GetPriorBlock() != current_number) {
      following->SetPriorBlock(current_number);
      following->SetDirty(true);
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

bool LocalCursor::BlobReadable(const FieldDescriptor& field, int32_t first_block, int32_t blob_id, int32_t n) {
  TBlobBuffer blob;
  blob.field_number = field.Number();
  blob.compression_level = field.BlobCompression();
  blob.first_block = first_block;
  blob.blob_id = blob_id;
  blob.record_number = n;
  try {
    return LoadBlob(blob);
  } catch (const ECairnEngineError&) {
    return false;
  }
}

bool LocalCursor::TextWordsIndexed(std::span<uint8_t> record, int32_t n) {
  if (!HasTextIndex()) return true;
  IndexTree& tree = WriteIndex(kFullTextIndex);
  bool found = true;
  ForEachTextKey(record, [&](const uint8_t* key) { found = found && tree.VerifyKeyEntry(key, n); });
  return found;
}

template <class Visit>
void LocalCursor::ForEachTextKey(std::span<uint8_t> record, Visit visit) {
  // A memo's text is read from its chain: the record was not opened for an edit.
  const auto text_of = [&](int16_t field) -> std::optional<std::string> {
    if (FieldAt(field).Type() == kFieldTypeString) return FieldText(field, record, false);
    if (record[FieldAt(field).Offset()] == 0) return std::nullopt;
    const int32_t size = OpenBlob(field, record, {.mode = BlobOpenMode::kRead, .numbering = FieldNumbering::kTable});
    std::string value(static_cast<size_t>(size), '\0');
    WithRelease(
        [&] {
          GetBlob(field, record, 0, {reinterpret_cast<uint8_t*>(value.data()), value.size()}, FieldNumbering::kTable);
        },
        [&] { FreeBlob(field, record, FieldNumbering::kTable); });
    return value;
  };
  ForEachWordKey(record, text_of, visit);
}

void LocalCursor::RepairDeletedChain(RepairState& state) {
  if (state.verify()) return;
  TDataFile& data = table_->DataFile();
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
    link = bytes::GetI32(ReadRecord(link), record_layout::kLink);
  }
  if (whole && seen.size() == state.deleted_slots.size()) return;
  int32_t head = 0;
  for (auto slot = state.deleted_slots.rbegin(); slot != state.deleted_slots.rend(); ++slot) {
    Pinned<TRecord> buffer = data.GetRecord(*slot);
    if (!buffer) RaiseTableError(CAIRN_READERR);
    buffer->SetNextFree(head);
    buffer->SetDirty(true);
    head = *slot;
  }
  data.SetFreeRecordHead(head);
}

void LocalCursor::VerifyIndexStructure(RepairState& state, const std::string& ing) {
  if (state.live == 0) return;
  TIndexFile& index = table_->IndexFile();
  const int32_t secondaries = index.GetIndexCount();
  StepProgress progress(GetProgressStep(), [&](int32_t p) { DoSteppedProgress(ing + " index data", p); });
  for (int32_t n = 0; n <= secondaries && state.indexes_sound; ++n) {
    try {
      // The whole tree, its level chains included: walks follow the chains, not the subtrees.
      if (index.GetRootPage(n) == 0 || !WriteIndex(n).VerifyTree(state.live)) state.indexes_sound = false;
    } catch (...) {
      state.indexes_sound = false;
    }
    if (secondaries > 0) progress.Update(n, secondaries);
  }
  if (secondaries > 0) progress.Finish();
}

void LocalCursor::RebuildIndexes(RepairState& state) {
  const bool forced = state.force_rebuild;
  if (state.verify()) {
    DoLog("Indexes do not match record data and are invalid");
    state.sound = false;
    return;
  }
  if (!forced) DoLog("Indexes do not match record data and are invalid, starting to fix indexes");
  LoadTextIndexParams();
  text_params_modified_ = true;
  for (auto& tree : write_trees_) tree.reset();
  table_->EmptyIndexFile();
  TDataFile& data = table_->DataFile();
  TIndexFile& index = table_->IndexFile();
  const int32_t total = data.GetBufferCount();
  const int32_t indexes = index.GetIndexCount();
  StepProgress progress(GetProgressStep(),
                        [&](int32_t p) { DoSteppedProgress(forced ? "Rebuilding indexes" : "Repairing indexes", p); });
  std::vector<uint8_t> record(static_cast<size_t>(record_size_));
  KeyBuffer key{};
  for (int32_t n = 1; n <= total; ++n) {
    int32_t id = 0;
    try {
      const std::span<const uint8_t> slot = ReadRecord(n);
      std::copy(slot.begin(), slot.begin() + record_size_, record.begin());
      id = bytes::GetI32(record, record_layout::kRecordID);
      if (record[record_layout::kStatus] != record_layout::kDeleted) {
        bool taken = false;
        for (int32_t i = 0; i <= indexes && !taken; ++i) {
          if (i != 0 && !index.GetIndexDescriptor(i).Unique()) continue;
          IndexTree& tree = WriteIndex(i);
          tree.Key().BuildKey(record, key.data());
          taken = tree.KeyExists(key.data());
        }
        if (taken) {
          DoLog("Error rebuilding index keys for physical record # " + RecordText(n, id) + ", " +
                "error fixed but physical record deleted");
          // The slot goes on the deleted-record chain and keeps its BLOB chains for the record that
          // reuses it, as every deleted slot does.
          Pinned<TRecord> buffer = data.GetRecord(n);
          if (!buffer) RaiseTableError(CAIRN_READERR);
          buffer->SetStatus(record_layout::kDeleted);
          buffer->SetNextFree(data.GetNextFreeRecord() == total + 1 ? 0 : data.GetNextFreeRecord());
          buffer->SetDirty(true);
          data.SetFreeRecordHead(n);
          --state.live;
          state.sound = false;
        } else {
          for (int32_t i = 0; i <= indexes; ++i) {
            IndexTree& tree = WriteIndex(i);
            tree.Key().BuildKey(record, key.data());
            tree.InsertKey(key.data(), n);
          }
          if (HasTextIndex()) {
            IndexTree& words = WriteIndex(kFullTextIndex);
            ForEachTextKey(record, [&](const uint8_t* word) {
              if (!words.KeyExists(word)) words.InsertKey(word, n);
            });
          }
        }
      }
    } catch (...) {
      DoLog("Unexpected error '" + ErrorMessageOf(std::current_exception()) + "'" +
            " during rebuild of index keys for physical record # " + RecordText(n, id) + ", " +
            "continuing with repair");
      state.sound = false;
    }
    FreeAllBlobs(BlobsToFree::kAll);
    progress.Update(n, total);
  }
  progress.Finish();
  if (!forced) {
    DoLog("Invalid indexes fixed");
    state.sound = false;
  }
}

void LocalCursor::RepairCounters(RepairState& state) {
  TDataFile& data = table_->DataFile();
  const bool verify = state.verify();
  const int32_t next_id = verify ? state.running_id : data.GetLastRecordID();
  if (next_id < state.max_id || next_id == INT32_MAX) {
    RepairLog(state, "Invalid next available record ID of " + std::to_string(next_id));
    if (!verify) data.SetLastRecordID(state.max_id);
    state.sound = false;
  }
  if (has_auto_inc_) {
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
  if (HasBlobFields() && data.GetLastBlobID() < state.max_blob_id) {
    RepairLog(state, "Invalid next available BLOB ID of " + std::to_string(data.GetLastBlobID()));
    if (!verify) data.SetLastBlobID(state.max_blob_id);
    state.sound = false;
  }
  if (data.GetRecordCount() != state.live) {
    if (state.options.undelete) {
      DoLog("Record count adjusted to reflect undeleted records");
    } else {
      RepairLog(state, "Invalid total record count of " + std::to_string(data.GetRecordCount()));
    }
    if (!verify) data.SetRecordCount(state.live);
    state.sound = false;
  }
}

}  // namespace cairn

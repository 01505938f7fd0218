/*
 * Rebuilds a local table by copying its records into a temporary table that then takes the old
 * one's place. Optimising copies the records as they are, with the chosen index active; altering
 * first compares the new definition with the open table and, if neither stored bytes nor index
 * trees change, updates descriptors and headers in place instead. Both start from a closed cursor,
 * open it themselves and leave it closed. The temporary table takes over the name only after all
 * copying has succeeded; until then an error, or a loss the data-lost hook refuses, drops it.
 */
#include "engine/cursor/tables/local_table_rebuild.h"

#include <algorithm>
#include <cstring>

#include "engine/core/database/table_replace.h"
#include "engine/core/formats/data_file_record.h"
#include "engine/core/formats/table_scan.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/field_conversion.h"
#include "engine/core/values/finally.h"
#include "engine/cursor/tables/table_copy_target.h"
#include "engine/cursor/tables/table_definition_check.h"
#include "engine/cursor/tables/table_operation.h"

namespace cairn {

namespace {

// The storage of a field: what its stored bytes and checks are made of (names and descriptions
// are not part of it).
bool SameStorage(const FieldDescriptor& a, const FieldDescriptor& b) {
  // Required and the limits count although they change no stored byte: the existing records have
  // to be checked against them again, which happens when RewriteTable appends them to the new
  // table.
  return a.Type() == b.Type() && a.Subtype() == b.Subtype() && a.FieldSize() == b.FieldSize() &&
         a.PhysicalDecimals() == b.PhysicalDecimals() && a.Required() == b.Required() && a.CharCase() == b.CharCase() &&
         a.BlobCompression() == b.BlobCompression() && UpperCaseName(a.Default()) == UpperCaseName(b.Default()) &&
         UpperCaseName(a.Minimum()) == UpperCaseName(b.Minimum()) &&
         UpperCaseName(a.Maximum()) == UpperCaseName(b.Maximum());
}

// Two index definitions build the same tree.
bool SameIndex(const IndexDescriptor& a, const IndexDescriptor& b) {
  // The counts are compared first because the loop below uses one count for both indexes.
  if (a.KeyLength() != b.KeyLength() || a.ListedFieldCount() != b.ListedFieldCount() ||
      a.CaseInsensitive() != b.CaseInsensitive() || a.Unique() != b.Unique() ||
      a.NoKeyStatistics() != b.NoKeyStatistics()) {
    return false;
  }
  for (int32_t i = 0; i < a.ListedFieldCount(); ++i) {
    if (a.FieldNumber(i) != b.FieldNumber(i) || a.FieldDescending(i) != b.FieldDescending(i)) return false;
  }
  return true;
}

// The data-lost hook's answers over one alteration.
struct LossAnswers {
  // Once the hook sets this, the go_on it gave with it answers all later losses without another
  // call.
  bool stop_asking = false;
  bool go_on = true;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Optimise

int32_t LocalTableRebuild::Optimize(const OptimizeOptions& options) {
  CommitFirst(cursor_);
  RequireClosedExclusive(cursor_, TableAccess::kWrite);
  cursor_.Open();
  // Declared outside the try so that the handler can see it. It stays empty until a name is
  // chosen, and FinishRebuild empties it again; DropRebuilt takes empty as nothing to drop.
  std::string temporary;
  int32_t copied = 0;
  try {
    cursor_.SetIndexName(options.index_name);
    if (cursor_.GetTableSettings().header.encrypted) cursor_.RaiseError(CAIRN_NOTSUFFTABLERIGHTS);
    const TableDefinition definition = OpenTableDefinition(cursor_, DefinitionIndexes::kTableIndexes);
    temporary = database_.TableNameOf(database_.CreateTempTableName(), true);
    // Lives inside the try block, so on an error the handle is destroyed before the handler
    // deletes the table it belongs to.
    CursorHandle rebuilt = CreateCopyTarget(cursor_, database_, temporary, definition);
    StepProgress progress(cursor_.Hooks().GetProgressStep(),
                          [&](int32_t percent) { cursor_.Hooks().DoProgress(percent); });
    copied = AppendCopies(cursor_, *rebuilt, cursor_.GetTotalRecordCount(), progress);
    // Needs both tables open, so it has to come before FinishRebuild, which closes them.
    CopyHeaderCounters(OpenTableOf(database_, cursor_), OpenTableOf(database_, *rebuilt));
    FinishRebuild(rebuilt, temporary, options.no_backup, progress);
  } catch (...) {
    cursor_.Close();
    DropRebuilt(temporary);
    throw;
  }
  return copied;
}

// Closes both cursors before the tables change places. The name is taken by reference and cleared
// only after the exchange: an error before that still lets the caller's handler drop the temporary
// table, and one raised later, say by the progress hook, finds nothing to drop.
void LocalTableRebuild::FinishRebuild(CursorHandle& rebuilt, std::string& temporary, bool no_backup,
                                      StepProgress& progress) {
  rebuilt->Close();
  cursor_.Close();
  PutRebuiltInPlace(temporary, no_backup);
  temporary.clear();
  progress.Finish();
}

// Expects both tables closed. On disk the exchange is left to ReplaceTableFiles, with no_backup
// inverted on the way; in memory the old table is deleted first, so that its name is free for the
// rename.
void LocalTableRebuild::PutRebuiltInPlace(const std::string& temporary, bool no_backup) {
  const std::string& name = cursor_.RealTableName();
  if (database_.IsMemory()) {
    // Nothing of the in-memory database outlives the process: no journal to keep it whole.
    database_.DeleteTable(name);
    database_.RenameTable(temporary, name);
  } else {
    ReplaceTableFiles(database_, name, temporary, !no_backup);
  }
}

void LocalTableRebuild::DropRebuilt(const std::string& temporary) {
  if (temporary.empty()) return;
  try {
    // Creating the table may have failed after its name was chosen, so the name alone does not
    // prove that there is a table to delete.
    if (database_.TableExists(temporary)) database_.DeleteTable(temporary);
  } catch (...) {
    // The error that ended the rebuild is the one to pass on.
  }
}

// ---------------------------------------------------------------------------------------------
// Alter

bool LocalTableRebuild::Alter(AlterTableRequest request) {
  // Returns true when the table has its new definition and false when a loss was refused, in which
  // case the old table stays. The request is taken by value because its field numbers and sizes
  // are rewritten below.
  CommitFirst(cursor_);
  RequireClosedExclusive(cursor_, TableAccess::kWrite);
  TableDefinition& definition = request.definition;
  // Positions for the fields, and the table's field numbers they continue.
  std::vector<int16_t> continued;
  // On entry a field's number says which table field it continues. With numbers 3, 1, 0 the fields
  // become 1, 2 and 3, position_of(3) gives 1, position_of(1) gives 2, and position_of(2) gives 0:
  // table field 2 is dropped.
  for (size_t i = 0; i < definition.Fields.size(); ++i) {
    continued.push_back(definition.Fields[i].Number());
    definition.Fields[i].SetNumber(static_cast<int16_t>(i + 1));
  }
  const auto position_of = [&](int16_t number) -> int16_t {
    const auto at = std::find(continued.begin(), continued.end(), number);
    return at == continued.end() ? int16_t{0} : static_cast<int16_t>(at - continued.begin() + 1);
  };
  // Index definitions still use the table's old numbers. In the example above an index on field 1
  // becomes one on field 2. Numbers of 0 or less are left alone, even if position_of would find a
  // field carrying one.
  const auto renumber = [&](IndexDescriptor& index) {
    for (int32_t i = 0; i < index.ListedFieldCount(); ++i) {
      const int16_t number = index.FieldNumber(i);
      // An unknown number stays as it is, for the checks to refuse.
      if (number > 0 && position_of(number) > 0) index.SetFieldNumber(i, position_of(number));
    }
  };
  if (definition.Primary) renumber(*definition.Primary);
  for (IndexDescriptor& index : definition.Secondaries) renumber(index);
  if (definition.TextIndexParams) renumber(*definition.TextIndexParams);
  // Rounded before the checks and the comparison with the table, so a request that rounds to the
  // size the table already has does not force a rewrite.
  definition.Header.index_page_size = RoundUpTo8(definition.Header.index_page_size);
  definition.Header.blob_block_size = RoundUpTo8(definition.Header.blob_block_size);
  // Runs while the cursor is still closed, so a refused definition leaves nothing to undo.
  ValidateTableDefinition(
      definition, {.engine = database_.Engine(), .database = database_.GetName(), .table = cursor_.GetTableName()});
  if (definition.Encrypted) cursor_.RaiseError(CAIRN_NOTSUFFTABLERIGHTS);

  cursor_.Open();
  std::vector<FieldDescriptor> fields;
  bool rewrite = false;
  try {
    LocalTable& table = OpenTableOf(database_, cursor_);
    TDataFile& data = table.DataFile();
    TIndexFile& index_file = table.IndexFile();
    fields = CursorFields(cursor_);
    if (data.IsEncrypted()) cursor_.RaiseError(CAIRN_NOTSUFFTABLERIGHTS);
    // -1 asks to keep the table's own counter. It is resolved here, with the table open, because
    // both the header update and the rewrite use the value.
    if (definition.Header.last_auto_inc == -1) definition.Header.last_auto_inc = data.GetLastAutoInc();
    // A differing field count must set rewrite here: the loop below reads fields[i] for each field
    // of the definition and runs only while rewrite is false.
    rewrite = definition.Header.index_page_size != data.GetIndexPageSize() ||
              definition.Header.blob_block_size != data.GetBlobBlockSize() ||
              definition.Header.locale_id != data.GetLocaleID() || definition.Fields.size() != fields.size();
    for (size_t i = 0; i < definition.Fields.size() && !rewrite; ++i) {
      // A moved field forces a rewrite even if its storage is the same, because records hold the
      // fields by position.
      rewrite = continued[i] != fields[i].Number() || !SameStorage(definition.Fields[i], fields[i]);
    }
    const IndexDescriptor primary = definition.Primary.value_or(MakeDefaultPrimaryDescriptor());
    // In the index file the primary index is number 0 and secondary i is number i + 1. The count
    // is compared first, so the loop below asks only for indexes that exist.
    rewrite = rewrite || static_cast<int32_t>(definition.Secondaries.size()) != index_file.GetIndexCount() ||
              !SameIndex(primary, index_file.GetIndexDescriptor(0)) ||
              !SameIndex(definition.TextIndexParams.value_or(IndexDescriptor()),
                         index_file.GetIndexDescriptor(kFullTextIndex));
    for (size_t i = 0; i < definition.Secondaries.size() && !rewrite; ++i) {
      rewrite = !SameIndex(definition.Secondaries[i], index_file.GetIndexDescriptor(static_cast<int32_t>(i) + 1));
    }
    const TextIndexOptions& text = request.text;
    // Text settings are not compared with those in use; giving any is enough to have the table
    // rewritten.
    rewrite = rewrite || text.stop_words != nullptr || text.space_chars.any() || text.include_chars.any();
    if (!rewrite) {
      // Names, descriptions and header texts only.
      data.SetFieldDescriptors(definition.Fields);
      index_file.UpdateIndexDescriptor(0, primary);
      for (size_t i = 0; i < definition.Secondaries.size(); ++i) {
        index_file.UpdateIndexDescriptor(static_cast<int32_t>(i) + 1, definition.Secondaries[i]);
      }
      table.SetHeaderInfo(definition.Header, false, {});
      table.FlushBuffers({.headers = {.data = true, .index = true}});
      cursor_.Close();
      return true;
    }
  } catch (...) {
    cursor_.Close();
    throw;
  }
  std::vector<int16_t> old_to_new;
  // One entry for each field of the open table, with its new position or 0 if dropped. For fields
  // 1, 2, 3 continued as 3, 1, 0 this gives 2, 0, 1. The cursor stays open for RewriteTable, which
  // closes it.
  for (const FieldDescriptor& field : fields) old_to_new.push_back(position_of(field.Number()));
  return RewriteTable(definition, old_to_new, request.text, request.no_backup);
}

// Returns false if the value was lost. The new field is then null, so the record can still be
// appended if the loss is accepted.
bool LocalTableRebuild::CarryValue(const FieldDescriptor& from, std::span<uint8_t> record, TDataCursor& target,
                                   const FieldDescriptor& to, std::span<uint8_t> copy) {
  const int16_t number = from.Number();
  // Called without a buffer, this only answers whether the value is null. A null carries over to
  // any type and is not a loss.
  if (cursor_.GetFieldData(number, record)) {
    target.SetFieldData(to.Number(), copy, nullptr);
    return true;
  }
  // A BLOB is carried only to another BLOB; between a BLOB and any other type the value counts as
  // lost.
  if (from.Type() == kFieldTypeBlob || to.Type() == kFieldTypeBlob) {
    if (from.Type() != to.Type()) {
      target.SetFieldData(to.Number(), copy, nullptr);
      return false;
    }
    const int32_t size = cursor_.Blobs().Open(number, record, {.mode = BlobOpenMode::kRead});
    std::vector<uint8_t> value(static_cast<size_t>(size));
    // The source BLOB is released even if reading it throws. The one opened in the copy stays
    // open, as the append still needs it; RewriteTable frees it afterwards.
    WithRelease([&] { cursor_.Blobs().Get(number, record, 0, value); }, [&] { cursor_.Blobs().Free(number, record); });
    target.SetFieldData(to.Number(), copy, nullptr);
    target.Blobs().Open(to.Number(), copy, {.mode = BlobOpenMode::kReadWrite});
    target.Blobs().Put(to.Number(), copy, 0, value);
    return true;
  }
  std::vector<uint8_t> value(kValueBufferSize, 0);
  cursor_.GetFieldData(number, record, value);
  // Converts in place: the same buffer holds the old value before and the new one after, so it has
  // the general value size and not that of either field.
  const bool converted = ConvertFieldData(from.Type(), from.FieldSize(), from.PhysicalDecimals(), value,
                                          to.PhysicalDecimals(), to.FieldSize(), to.Type());
  // A text longer than its new field would be cut: that is a value lost too.
  const bool fits = to.Type() != kFieldTypeString ||
                    strnlen(reinterpret_cast<const char*>(value.data()), value.size()) < to.FieldSize();
  // A text must be shorter than FieldSize: with a size of 11, ten bytes are carried and eleven
  // count as lost.
  if (!converted || !fits) {
    target.SetFieldData(to.Number(), copy, nullptr);
    return false;
  }
  target.SetFieldData(to.Number(), copy, value.data());
  return true;
}

bool LocalTableRebuild::RewriteTable(const TableDefinition& definition, const std::vector<int16_t>& old_to_new,
                                     const TextIndexOptions& text, bool no_backup) {
  std::string temporary;
  LossAnswers answers;
  // Whether a loss may be taken; without a hook nobody agreed to it.
  const auto lose = [&](TDataLossCause cause, std::string_view context) {
    // A false result makes the caller stop, so without a hook the first loss ends the alteration.
    if (!cursor_.Hooks().HasDataLostHook()) return false;
    if (!answers.stop_asking) {
      // Reset before each question, so a hook that leaves the answer untouched agrees, whatever
      // was answered before.
      answers.go_on = true;
      cursor_.Hooks().DoDataLost(cause, context, answers.stop_asking, answers.go_on);
    }
    return answers.go_on;
  };
  try {
    cursor_.SetIndexByNumber(kPhysicalOrder);
    temporary = database_.TableNameOf(database_.CreateTempTableName(), true);
    CursorHandle rebuilt = CreateCopyTarget(cursor_, database_, temporary, definition, &text);
    LocalTable& table = OpenTableOf(database_, cursor_);
    TDataFile& data = table.DataFile();
    const std::vector<FieldDescriptor> fields = CursorFields(cursor_);
    const int32_t total = data.GetBufferCount();
    StepProgress progress(cursor_.Hooks().GetProgressStep(),
                          [&](int32_t percent) { cursor_.Hooks().DoProgress(percent); });
    bool stopped = false;
    std::vector<uint8_t> copy(static_cast<size_t>(rebuilt->GetRecordSize()));
    for (TableScan scan(data, TableScan::Slots::kAll); !stopped && scan.Next();) {
      const int32_t n = scan.Number();
      progress.Update(n, total);
      if (scan.Deleted()) continue;
      // A copy of its own, because the link is written into it. The record comes from the scan and
      // not from the cursor, so it gets its slot number before the cursor's field and BLOB calls
      // receive it.
      std::vector<uint8_t> record(scan.Record().begin(), scan.Record().end());
      bytes::PutI32(record, record_layout::kLink, n);
      // One buffer serves all records, so it is reset each time. Fields that continue no old field
      // keep what this puts in them.
      rebuilt->InitRecord(copy);
      for (size_t f = 0; f < fields.size() && !stopped; ++f) {
        const FieldDescriptor& from = fields[f];
        // Asked for each record and each dropped field, null or not, until the hook sets
        // stop_asking.
        if (old_to_new[f] == 0) {
          stopped = !lose(TDataLossCause::dlFieldDeletion, from.Name());
          continue;
        }
        const FieldDescriptor& to = rebuilt->Fields().Get(old_to_new[f]);
        if (!CarryValue(from, record, *rebuilt, to, copy))
          stopped = !lose(TDataLossCause::dlFieldConversion, from.Name());
      }
      if (stopped) break;
      bytes::PutI32(copy, record_layout::kRecordID, bytes::GetI32(record, record_layout::kRecordID));
      try {
        rebuilt->AppendRecord(copy, {.resync = false, .keep_auto_inc = true});
      } catch (const ECairnEngineError& error) {
        // Releases the refused record's BLOBs before the hook is asked. If the loss is accepted,
        // the scan goes on and this record is missing from the new table.
        rebuilt->Blobs().FreeAll(BlobsToFree::kAll);
        const uint16_t code = error.Code();
        // The context passed on is the index for a key violation and the field for a failed check.
        // If two records share a key in a newly unique index, the first in scan order is kept and
        // the second leads here.
        if (code == CAIRN_KEYVIOL) {
          stopped = !lose(TDataLossCause::dlKeyViolation, error.Context().Index);
        } else if (code == CAIRN_MINVALERR || code == CAIRN_MAXVALERR || code == CAIRN_REQDERR) {
          stopped = !lose(TDataLossCause::dlValidityCheckFail, error.Context().Field);
        } else {
          stopped = !lose(TDataLossCause::dlUnknown, {});
        }
      }
      rebuilt->Blobs().FreeAll(BlobsToFree::kAll);
    }
    // A refusal is no exception, so the cleanup is done here: both cursors are closed, then the
    // temporary table is deleted and the old one keeps its place.
    if (stopped) {
      rebuilt->Close();
      cursor_.Close();
      database_.DeleteTable(temporary);
      return false;
    }
    CopyHeaderCounters(table, OpenTableOf(database_, *rebuilt), definition.Header.last_auto_inc);
    FinishRebuild(rebuilt, temporary, no_backup, progress);
  } catch (...) {
    cursor_.Close();
    DropRebuilt(temporary);
    throw;
  }
  return true;
}

}  // namespace cairn

/*
 * Builds a new table from one that a cursor has open and fills it record by record. The definition
 * is read first; CreateCopyTarget makes the table from it and opens a cursor on it; AppendCopies
 * then walks the source and hands each record to AppendCopy. CopyHeaderCounters works on the
 * tables below the cursors, raising the target's counters and flushing its data header.
 */
#include "engine/cursor/tables/table_copy_target.h"

#include <algorithm>

#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/finally.h"

namespace cairn {

std::vector<FieldDescriptor> CursorFields(const TDataCursor& cursor) {
  const FieldList fields = cursor.Fields();
  return {fields.begin(), fields.end()};
}

TableDefinition OpenTableDefinition(const TDataCursor& cursor, DefinitionIndexes indexes) {
  const TableSettings settings = cursor.GetTableSettings();
  TableDefinition definition;
  definition.Header = settings.header;
  // The new files' encryption is the definition's own (Encrypted), as for any new table.
  definition.Header.encrypted = false;
  definition.Fields = CursorFields(cursor);
  // Primary, Secondaries and TextIndexParams stay unset here; ValidateIndexDefinitions reads an
  // unset Primary as the default one.
  if (indexes == DefinitionIndexes::kDefaultPrimaryOnly) return definition;
  if (!cursor.IsDefaultPrimaryIndex()) definition.Primary = cursor.GetIndexDescriptor(0);
  // Number 0 is the primary index, so the secondaries run from 1 up to and including the count.
  for (int32_t n = 1; n <= cursor.GetIndexCount(); ++n) definition.Secondaries.push_back(cursor.GetIndexDescriptor(n));
  definition.TextIndexParams = cursor.GetIndexDescriptor(kFullTextIndex);
  return definition;
}

CursorHandle CreateCopyTarget(TDataCursor& source, LocalDatabase& target, std::string_view name,
                              const TableDefinition& definition, const TextIndexOptions* text) {
  CursorHandle copy = target.OpenCursor({.table_name = name, .open = {.exclusive = true}, .leave_closed = true});
  copy->SetDisplayName(source.GetTableName());
  // The source's parameters stay valid while the copy is made: nothing here sets them.
  const TextIndexParams& params = source.GetTextIndexParams();
  TextIndexOptions options{
      .stop_words = &params.stop_words, .space_chars = params.space_chars, .include_chars = params.include_chars};
  // Each part overrides the source's on its own. An empty character set counts as not given, so a
  // caller cannot ask for an empty one this way.
  if (text != nullptr) {
    if (text->stop_words != nullptr) options.stop_words = text->stop_words;
    if (text->space_chars.any()) options.space_chars = text->space_chars;
    if (text->include_chars.any()) options.include_chars = text->include_chars;
  }
  copy->CreateTable({.definition = definition, .text = options, .overwrite = true, .open_after = true});
  copy->SetFlags({.NoTriggers = true, .KeepRecordIDs = true});
  copy->SetIndexByNumber(kPhysicalOrder);
  return copy;
}

void AppendCopy(TDataCursor& source, TDataCursor& target, std::span<uint8_t> record) {
  std::vector<uint8_t> copy(static_cast<size_t>(target.GetRecordSize()));
  target.InitRecordBuffer(copy);
  // The same fields in the same order: the stored part is one block of bytes.
  constexpr size_t kFieldsStart = record_layout::kRecordHash + record_layout::kRecordHashSize;
  // The shorter buffer bounds the block, so the copy neither reads past the source record nor
  // writes past the new one.
  const size_t stored = std::min(copy.size(), record.size());
  std::copy(record.begin() + kFieldsStart, record.begin() + static_cast<std::ptrdiff_t>(stored),
            copy.begin() + kFieldsStart);
  bytes::PutI32(copy, record_layout::kRecordID, bytes::GetI32(record, record_layout::kRecordID));
  // The hash covers the BLOB ids, which the copied BLOBs get anew: with BLOB fields it is made anew.
  const bool keep_hash = source.Fields().BlobCount() == 0;
  if (keep_hash) {
    std::copy(record.begin() + record_layout::kRecordHash,
              record.begin() + record_layout::kRecordHash + record_layout::kRecordHashSize,
              copy.begin() + record_layout::kRecordHash);
  }
  for (int16_t number = 1; number <= source.Fields().Count(); ++number) {
    const FieldDescriptor& field = source.Fields().Get(number);
    if (field.Type() != kFieldTypeBlob) continue;
    // The first block and BLOB id the bytes carried belong to the source's BLOB file.
    std::fill_n(copy.begin() + field.Offset(), field.FieldSize() + 1, 0);
    if (source.GetFieldData(number, record)) continue;
    const int32_t size = source.Blobs().Open(number, record, {.mode = BlobOpenMode::kRead});
    std::vector<uint8_t> value(static_cast<size_t>(size));
    WithRelease([&] { source.Blobs().Get(number, record, 0, value); }, [&] { source.Blobs().Free(number, record); });
    target.Blobs().Open(number, copy, {.mode = BlobOpenMode::kReadWrite});
    target.Blobs().Put(number, copy, 0, value);
  }
  // The append comes after the BLOB loop because a recomputed hash must see the new BLOB ids.
  target.AppendRecord(copy, {.resync = false, .keep_auto_inc = true, .compute_hash = !keep_hash});
  // The loop leaves the target's BLOBs open, and this frees them before the next record.
  target.Blobs().FreeAll(BlobsToFree::kAll);
}

// Total serves the percentages alone; the loop ends at the first non-zero result of GetNextRecord.
// Finish is left to the caller: with 60 records and a step of 30, Update reports 30, 60 and 90,
// but not 100, as that is below 90 + 30.
int32_t AppendCopies(TDataCursor& source, TDataCursor& target, int64_t total, StepProgress& progress) {
  int32_t copied = 0;
  std::vector<uint8_t> record(static_cast<size_t>(source.GetRecordSize()));
  source.First();
  while (source.GetNextRecord(record) == 0) {
    AppendCopy(source, target, record);
    progress.Update(++copied, total);
  }
  return copied;
}

void CopyHeaderCounters(LocalTable& source, LocalTable& target, int32_t last_auto_inc) {
  // The larger value wins: a source at 12 with last_auto_inc 20 passes on 20, and the default 0
  // leaves 12.
  target.RaiseLastAutoInc(std::max(source.LastAutoInc(), last_auto_inc));
  target.RaiseLastRecordID(source.LastRecordID());
  target.FlushBuffers({.headers = {.data = true}});
}

}  // namespace cairn

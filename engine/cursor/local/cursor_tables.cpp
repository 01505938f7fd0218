// The local cursor: creating, deleting, renaming and emptying its table, and the default indexes
// of a table whose index file was lost. The files themselves are made, deleted, renamed and
// emptied by the database layer's own operations.
#include <cstring>

#include "engine/core/database/local_session.h"
#include "engine/core/engine/engine_file.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/tables/table_definition_check.h"

namespace cairn {

void LocalCursor::CommitFirst() {
  // An SQL result's cursor works inside the statement's own transaction.
  if (flags_.StatementResult && !flags_.SourceCursor) return;
  database_.CommitIfInTransaction();
}

void LocalCursor::CreateTable(CreateTableRequest request) {
  CommitFirst();
  if (active_) RaiseError(CAIRN_TABLEOPEN);
  if (!options_.exclusive) RaiseError(CAIRN_NEEDEXCLACCESS);
  if (options_.read_only) RaiseError(CAIRN_OSEACCES);
  TableDefinition& definition = request.definition;
  definition.Header.index_page_size = RoundUpTo8(definition.Header.index_page_size);
  definition.Header.blob_block_size = RoundUpTo8(definition.Header.blob_block_size);
  ValidateTableDefinition(definition, {.engine = Engine(), .database = GetDatabaseName(), .table = GetTableName()});
  if (!request.overwrite && database_.TableExists(RealTableName(), {.temporary = flags_.TemporaryFiles})) {
    RaiseError(CAIRN_TABLEEXISTS);
  }
  LocalTableHandle table =
      database_.CreateTable(RealTableName(), definition, {.temporary_files = flags_.TemporaryFiles});
  TextIndexParams params = DefaultTextIndexParams(definition.Header.locale_id);
  if (request.text.stop_words != nullptr) {
    params.stop_words.Clear();
    for (const std::string& word : request.text.stop_words->Items()) params.stop_words.Add(word);
  }
  if (request.text.space_chars.any()) params.space_chars = request.text.space_chars;
  if (request.text.include_chars.any()) params.include_chars = request.text.include_chars;
  cairn::WriteTextIndexParams(table->IndexFile(), params);
  if (request.open_after) {
    Attach(std::move(table));
  } else {
    table.Release();
  }
}

void LocalCursor::CheckClosedTable() {
  TEngineFile file(&Engine());
  // The database deletes and renames tables of the ordinary extensions.
  file.FileName = database_.Path() + RealTableName() + Engine().Settings().Extension(EngineExtension::kTableData);
  file.InMemory = database_.IsMemory();
  file.ReadOnly = true;
  file.Open();
  DataHeader header;
  WithRelease([&] { file.ReadExactAt(0, header.Bytes().data(), static_cast<int32_t>(header.Bytes().size())); },
              [&] { file.Close(); });
  // Versions below the current one are tables of older formats (the upgrade reads them); only the
  // current format carries a signature and a password check value.
  if (header.Version() > kTableFormatVersion) RaiseError(CAIRN_BADSIGNATURE);
  if (header.Version() < kTableFormatVersion) return;
  if (!Engine().Settings().AcceptsSignatureDigest(header.Signature())) RaiseError(CAIRN_BADSIGNATURE);
  if (!header.Encrypted()) return;
  while (database_.OwnerSession().FindTablePassword(header.PasswordCheck()) == nullptr) {
    if (!GetSession().DoPassword()) RaiseError(CAIRN_NOTSUFFTABLERIGHTS);
  }
}

void LocalCursor::DeleteTable() {
  CommitFirst();
  if (active_) RaiseError(CAIRN_TABLEOPEN);
  CheckClosedTable();
  database_.DeleteTable(RealTableName());
}

void LocalCursor::RenameTable(std::string_view new_name) {
  CommitFirst();
  if (active_) RaiseError(CAIRN_TABLEOPEN);
  CheckClosedTable();
  database_.RenameTable(RealTableName(), new_name);
}

void LocalCursor::EmptyTable() {
  CommitFirst();
  if (!active_ || !options_.exclusive) RaiseError(CAIRN_NEEDEXCLACCESS);
  if (read_only_) RaiseError(CAIRN_OSEACCES);
  // The parameter pages go with the index file's pages: they are written again at Close.
  LoadTextIndexParams();
  table_->EmptyTable();
  text_params_modified_ = true;
  SaveChangeCounters();
  Reading([&] {
    RecalcRange();
    SetEmptyPosition();
    std::fill(current_record_.begin(), current_record_.end(), 0);
  });
}

void LocalCursor::RebuildDefaultIndexes() {
  LocalTable& table = *table_;
  TIndexFile& index_file = table.IndexFile();
  const bool locked = !options_.exclusive && !files_read_only_;
  if (locked) table.WriteLock();
  WithRelease(
      [&] {
        index_file.SetIndexCount(0);
        index_file.SetIndexDescriptor(0, MakeDefaultPrimaryDescriptor());
        index_file.SetIndexDescriptor(kFullTextIndex, MakeFullTextDescriptor());
        BuildDefaultPrimary();
        table.FlushBuffers({.headers = {.data = true, .index = true}});
        table.MarkIndexesRebuilt();
        SaveChangeCounters();
      },
      [&] {
        if (locked) table.WriteUnlock();
      });
}

void LocalCursor::BuildDefaultPrimary() {
  TIndexFile& index_file = table_->IndexFile();
  TDataFile& data_file = table_->DataFile();
  const IndexKey key = IndexKeyForTable(0, index_file.GetIndexDescriptor(0), data_file, *order_);
  IndexTree tree(index_file, data_file);
  tree.SetIndex(key);
  KeyBuffer built{};
  int32_t count = 0;
  for (int32_t n = 1; n <= data_file.GetBufferCount(); ++n) {
    const std::span<const uint8_t> record = ReadRecord(n);
    if (record[record_layout::kStatus] == record_layout::kDeleted) continue;
    key.BuildKey(record, built.data());
    // Two records of one RecordID are damage that repair deals with; the index stays sound.
    if (tree.KeyExists(built.data())) tree.RaiseKeyViolation();
    tree.InsertKey(built.data(), n);
    ++count;
  }
  data_file.SetRecordCount(count);
}

}  // namespace cairn

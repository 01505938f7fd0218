/*
 * Makes, deletes, renames and empties the table a cursor names, leaving the work on the files to
 * the database. Each operation first calls CommitFirst, then checks the state of the cursor, and
 * only then touches the table. Delete and Rename also read the header of the closed table, so that
 * a foreign file or a table with an unknown password is refused before anything changes. Creating
 * and emptying both take care of the full-text parameters, which live in the index file.
 */
#include "engine/cursor/tables/local_table_files.h"

#include "engine/core/database/local_session.h"
#include "engine/core/engine/engine_file.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/finally.h"
#include "engine/cursor/tables/table_definition_check.h"
#include "engine/cursor/tables/table_operation.h"
#include "engine/cursor/tables/text_index_params.h"

namespace cairn {

void LocalTableFiles::Create(CreateTableRequest request) { CreateOpen(std::move(request)).Release(); }

LocalTableHandle LocalTableFiles::CreateOpen(CreateTableRequest request) {
  CommitFirst(cursor_);
  RequireClosedExclusive(cursor_, TableAccess::kWrite);
  TableDefinition& definition = request.definition;
  // Rounding comes before validation, so the limits apply to the rounded size: 1017 becomes 1024
  // and passes, while 16385 becomes 16392 and is refused.
  definition.Header.index_page_size = RoundUpTo8(definition.Header.index_page_size);
  definition.Header.blob_block_size = RoundUpTo8(definition.Header.blob_block_size);
  ValidateTableDefinition(
      definition, {.engine = database_.Engine(), .database = database_.GetName(), .table = cursor_.GetTableName()});
  const bool temporary = cursor_.Flags().TemporaryFiles;
  if (!request.overwrite && database_.TableExists(cursor_.RealTableName(), {.temporary = temporary})) {
    cursor_.RaiseError(CAIRN_TABLEEXISTS);
  }
  LocalTableHandle table = database_.CreateTable(cursor_.RealTableName(), definition, {.temporary_files = temporary});
  TextIndexParams params = DefaultTextIndexParams(definition.Header.locale_id);
  // A null list keeps the locale's default stop words, while a list without words leaves the table
  // with none. An empty character set below keeps its default.
  if (request.text.stop_words != nullptr) {
    params.stop_words.Clear();
    for (const std::string& word : request.text.stop_words->Items()) params.stop_words.Add(word);
  }
  if (request.text.space_chars.any()) params.space_chars = request.text.space_chars;
  if (request.text.include_chars.any()) params.include_chars = request.text.include_chars;
  WriteTextIndexParams(table->IndexFile(), params);
  return table;
}

void LocalTableFiles::CheckClosedTable() {
  TDataEngine& engine = database_.Engine();
  TEngineFile file(&engine);
  // The database deletes and renames tables of the ordinary extensions.
  file.FileName = database_.Path() + cursor_.RealTableName() + engine.Settings().Extension(EngineExtension::kTableData);
  file.InMemory = database_.IsMemory();
  file.ReadOnly = true;
  file.Open();
  DataHeader header;
  // The file is closed before the header is judged, so neither an error below nor the delete or
  // rename that follows meets a file still held open here.
  WithRelease([&] { file.ReadExactAt(0, header.Bytes().data(), static_cast<int32_t>(header.Bytes().size())); },
              [&] { file.Close(); });
  // Versions below the current one are tables of older formats (the upgrade reads them); only the
  // current format carries a signature and a password check value.
  if (header.Version() > kTableFormatVersion) cursor_.RaiseError(CAIRN_BADSIGNATURE);
  if (header.Version() < kTableFormatVersion) return;
  if (!engine.Settings().AcceptsSignatureDigest(header.Signature())) cursor_.RaiseError(CAIRN_BADSIGNATURE);
  if (!header.Encrypted()) return;
  // Each round asks for one more password and looks again, so a wrong answer leads to another
  // question. The loop ends when a matching password is held or DoPassword returns false.
  while (database_.OwnerSession().FindTablePassword(header.PasswordCheck()) == nullptr) {
    if (!database_.Session().DoPassword()) cursor_.RaiseError(CAIRN_NOTSUFFTABLERIGHTS);
  }
}

void LocalTableFiles::Delete() {
  CommitFirst(cursor_);
  RequireClosed(cursor_);
  CheckClosedTable();
  database_.DeleteTable(cursor_.RealTableName());
}

void LocalTableFiles::Rename(std::string_view new_name) {
  CommitFirst(cursor_);
  RequireClosed(cursor_);
  CheckClosedTable();
  database_.RenameTable(cursor_.RealTableName(), new_name);
}

void LocalTableFiles::Empty() {
  CommitFirst(cursor_);
  RequireOpenExclusive(database_, cursor_);
  // The parameter pages go with the index file's pages: the cursor keeps the parameters and writes
  // them again when it closes.
  const TextIndexParams kept = cursor_.GetTextIndexParams();
  OpenTableOf(database_, cursor_).EmptyTable();
  cursor_.SetTextIndexParams(kept);
  cursor_.SyncWithTable();
}

}  // namespace cairn

#include "engine/server/threads/table_requests.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/database/table_definition.h"
#include "engine/core/formats/data_file_header.h"
#include "engine/core/formats/index_file_header.h"
#include "engine/core/remote/request_versions.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/locale_string_list.h"
#include "engine/core/values/request_codes.h"
#include "engine/core/values/text_index_words.h"
#include "engine/core/values/transfer_path.h"
#include "engine/cursor/interface/cursor_transfer.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/server/threads/client_callbacks.h"
#include "engine/server/threads/cursor_requests.h"
#include "engine/server/threads/database_requests.h"
#include "engine/server/threads/server_thread.h"

namespace cairn {
namespace {

// 600, 610 and 480: the client agreed to lose rows (the data-lost flag), and the change may lose
// some (for an index, a unique one).
constexpr RequestNeed::Flags kMayDropRows = 1;

TDataCursor& ServeTableCursor(RequestScope& request) { return request.Target<ServedCursor>().Cursor(); }

// Names the client's closed cursor's table; for the operations that change it, exclusive and
// writable.
TDataCursor& ServePrepared(RequestScope& request, bool exclusive = true) {
  TDataCursor& cursor = ServeTableCursor(request);
  cursor.SetTableName(CheckedTableName(request, cursor.Database(), request.Items().ReadText()));
  if (exclusive) cursor.SetOpenOptions({.exclusive = true, .read_only = false});
  return cursor;
}

void ServeSetProgress(RequestScope& request, TDataCursor& cursor, bool wanted) {
  cursor.Hooks().SetProgressHook(wanted ? ClientCallbacks::ProgressHookOf(request.Session()) : ProgressHook{});
}

void ServeSetStepsAndLog(RequestScope& request, TDataCursor& cursor, bool steps, bool log) {
  if (steps) cursor.Hooks().SetSteppedProgressHook(ClientCallbacks::StepHookOf(request.Session()));
  if (log) cursor.Hooks().SetLogHook(ClientCallbacks::LogHookOf(request.Session()));
}

void ServeReplyState(RequestScope& request) { WriteCursorState(request.Reply(), ServeTableCursor(request)); }

void ServeGetDataHeader(RequestScope& request) {
  TDataCursor& cursor = ServePrepared(request, false);
  cursor.SetOpenOptions({.read_only = true});
  cursor.Open();
  const TableFileImages images = cursor.GetTableFileImages();
  const std::string description = cursor.GetTableSettings().header.description;
  cursor.Close();
  request.Reply().Write(images.data);
  request.Reply().WriteText(description);
}

void ServeRepairTable(RequestScope& request) {
  TDataCursor& cursor = ServePrepared(request);
  ItemReader& items = request.Items();
  VerifyOptions options;
  options.verify_only = items.ReadBool();
  options.undelete = items.ReadByte() == 1;
  options.progress = items.ReadBool();
  options.log = items.ReadBool();
  options.force_index_rebuild = items.ReadBool();
  ServeSetStepsAndLog(request, cursor, options.progress, options.log);
  request.Reply().WriteBool(cursor.VerifyOrRepairTable(options));
}

void ServeUpgradeTable(RequestScope& request) {
  TDataCursor& cursor = ServePrepared(request);
  UpgradeOptions options;
  options.progress = request.Items().ReadBool();
  options.log = request.Items().ReadBool();
  ServeSetStepsAndLog(request, cursor, options.progress, options.log);
  cursor.UpgradeTable(options);
}

void ServeTableSize(RequestScope& request) {
  request.Reply().WriteNumber<int64_t>(ServeTableCursor(request).GetTableSize());
}

void ServeEmptyTable(RequestScope& request) {
  ServeTableCursor(request).EmptyTable();
  ServeReplyState(request);
}

void ServeDeleteTable(RequestScope& request) { ServePrepared(request).DeleteTable(); }

void ServeRenameTable(RequestScope& request) {
  TDataCursor& cursor = ServePrepared(request);
  cursor.RenameTable(CheckedTableName(request, cursor.Database(), request.Items().ReadText()));
}

void ServeOptimizeTable(RequestScope& request) {
  TDataCursor& cursor = ServePrepared(request);
  const std::string index = request.Items().ReadText();
  const bool keep_backups = request.Items().ReadBool();
  ServeSetProgress(request, cursor, request.Items().ReadBool());
  cursor.OptimizeTable({.index_name = index, .no_backup = !keep_backups});
}

void ServeCopyTable(RequestScope& request) {
  TDataCursor& cursor = ServeTableCursor(request);
  const std::string database = request.Items().ReadText();
  const std::string table = CheckedTableName(request, cursor.Database(), request.Items().ReadText());
  const bool copy_indexes = request.Items().ReadByte() != 0;
  ServeSetProgress(request, cursor, request.Items().ReadBool());
  const std::string folder =
      WritableDatabaseFolder(request, database.empty() ? cursor.Database().GetName() : database, table);
  cursor.CopyTable({.target = folder, .new_name = table, .copy_indexes = copy_indexes});
  ServeReplyState(request);
}

// The delimited-text options of 560 and 570, the file inside the cursor's database's transfer
// folder.
DelimitedTextOptions ServeReadTextOptions(RequestScope& request) {
  ItemReader& items = request.Items();
  const std::string name = items.ReadText();
  // A cursor of a database the client opened has the database's handle as its owner; a statement's
  // result cursor has none, and no transfer folder.
  const int32_t owner = request.Handles().OwnerOf(request.TargetId());
  const ServedDatabase& database = request.Handles().Get<ServedDatabase>(owner);
  DelimitedTextOptions options;
  options.file_name = TransferPath(request, database, name);
  options.delimiter = static_cast<char>(items.ReadByte());
  const auto count = items.ReadNumber<uint16_t>();
  if (count > kMaxTransferFields) RaiseMalformedRequest();
  options.fields.resize(count);
  for (FieldDescriptor& field : options.fields) items.ReadBytes(field.Bytes());
  options.date_format = items.ReadText();
  options.time_format = items.ReadText();
  options.decimal_separator = static_cast<char>(items.ReadByte());
  options.headers = items.ReadBool();
  options.progress = items.ReadBool();
  return options;
}

void ServeImportTable(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  const CursorPosition position = ReadPosition(request, served.Cursor());
  DelimitedTextOptions options = ServeReadTextOptions(request);
  SyncCursor(served, position);
  ServeSetProgress(request, served.Cursor(), options.progress);
  served.Cursor().ImportTable(options);
  ServeReplyState(request);
}

void ServeExportTable(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  const CursorPosition position = ReadPosition(request, served.Cursor());
  DelimitedTextOptions options = ServeReadTextOptions(request);
  SyncCursor(served, position);
  ServeSetProgress(request, served.Cursor(), options.progress);
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(options.file_name).parent_path(),
                                      error);  // else the export fails
  // Never over a file an export did not write, as an SQL export is not either; the text goes into
  // the file that rule opened.
  TDataCursor& cursor = served.Cursor();
  request.Thread().Server().exports.Export(options.file_name, cursor.Database().GetName(), cursor.GetTableName(),
                                           [&](const ExportSink& sink) {
                                             options.sink = sink;
                                             cursor.ExportTable(options);
                                           });
  ServeReplyState(request);
}

void ServeLoadFromStream(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  TDataCursor& cursor = served.Cursor();
  const CursorPosition position = ReadPosition(request, cursor);
  ItemReader& items = request.Items();
  const int32_t size = items.ReadNumber<int32_t>();
  const std::span<const uint8_t> stream = items.Next();
  if (size < 0 || static_cast<size_t>(size) != stream.size()) RaiseMalformedRequest();
  const bool modes = request.Thread().ClientVersion() >= kTableStreamModeVersion;
  const uint8_t mode = modes ? items.ReadByte() : 0;
  if (mode > static_cast<uint8_t>(TableStreamMode::kChanges)) RaiseMalformedRequest();
  const bool progress = items.ReadBool();
  const bool record_errors = modes && items.ReadBool();
  request.AskItemsNeed(mode);
  SyncCursor(served, position);
  ServeSetProgress(request, cursor, progress);
  const bool ask = record_errors && mode == static_cast<uint8_t>(TableStreamMode::kChanges);
  cursor.Hooks().SetRecordErrorHook(ask ? ClientCallbacks::RecordErrorHookOf(request.Session())
                                        : CursorRecordErrorHook{});
  // The record-error hook outlives Close; it belongs to this load only.
  struct Unhook {
    TDataCursor& cursor;
    ~Unhook() { cursor.Hooks().SetRecordErrorHook({}); }
  } unhook{cursor};
  cursor.LoadFromStream(stream, {.mode = static_cast<TableStreamMode>(mode), .progress = progress});
  ServeReplyState(request);
}

void ServeSaveToStream(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  TDataCursor& cursor = served.Cursor();
  const CursorPosition position = ReadPosition(request, cursor);
  const uint8_t mode = request.Thread().ClientVersion() >= kTableStreamModeVersion ? request.Items().ReadByte() : 0;
  if (mode > static_cast<uint8_t>(TableStreamMode::kChanges)) RaiseMalformedRequest();
  const bool progress = request.Items().ReadBool();
  SyncCursor(served, position);
  ServeSetProgress(request, cursor, progress);
  const std::vector<uint8_t> stream =
      cursor.SaveToStream({.mode = static_cast<TableStreamMode>(mode), .progress = progress});
  CheckedCount(request, static_cast<int32_t>(std::min<size_t>(stream.size(), INT32_MAX)), 1);
  request.Reply().WriteNumber(static_cast<int32_t>(stream.size()));
  request.Reply().Write(stream);
  ServeReplyState(request);
}

void ServeAddIndex(RequestScope& request, bool primary) {
  ServedCursor& served = request.Target<ServedCursor>();
  TDataCursor& cursor = served.Cursor();
  const CursorPosition position = ReadPosition(request, cursor);
  IndexDescriptor index;
  request.Items().ReadBytes(index.Bytes());
  const bool progress = request.Items().ReadBool();
  const bool data_lost = request.Thread().ClientVersion() >= kIndexDataLostVersion && request.Items().ReadBool();
  // A primary index is unique whatever its descriptor says.
  request.AskItemsNeed(data_lost && (primary || index.Unique()) ? kMayDropRows : 0);
  SyncCursor(served, position);
  ServeSetProgress(request, cursor, progress);
  cursor.Hooks().SetDataLostHook(data_lost ? ClientCallbacks::DataLostHookOf(request.Session()) : DataLostHook{});
  if (primary) {
    cursor.AddPrimaryIndex(index);
  } else {
    cursor.AddSecondaryIndex(index);
  }
  ServeReplyState(request);
}

void ServeDeleteIndex(RequestScope& request) {
  ServedCursor& served = request.Target<ServedCursor>();
  const CursorPosition position = ReadPosition(request, served.Cursor());
  const std::string index = request.Items().ReadText();
  SyncCursor(served, position);
  served.Cursor().DeleteIndex(index);
  ServeReplyState(request);
}

void ServeDeleteAllIndexes(RequestScope& request) {
  SyncedTarget(request).Cursor().DeleteAllIndexes();
  ServeReplyState(request);
}

// The full-text parameters as both 470 and 710 carry them; a stop-word count of -1 keeps the
// default words.
struct ServedTextParams {
  bool default_words = true;
  TLocaleStringList words;
  TextIndexCharSet space_chars;
  TextIndexCharSet include_chars;
};

ServedTextParams ReadServedTextParams(RequestScope& request) {
  ItemReader& items = request.Items();
  ServedTextParams params;
  const int32_t count = items.ReadNumber<int32_t>();
  if (count < -1) RaiseMalformedRequest();
  params.default_words = count == -1;
  // Each word is at least one item header: counted against the message before any is read.
  for (int32_t i = 0; i < CheckedCount(request, std::max(count, 0), 4); ++i) params.words.Add(items.ReadText());
  params.space_chars = TextIndexCharSetOf(items.ReadText());
  params.include_chars = TextIndexCharSetOf(items.ReadText());
  return params;
}

// A new table's fields and indexes: uint16 field count and descriptors; byte the highest secondary
// index number m, m + 1 index descriptors and the full-text one. An index without fields is none.
void ReadStructure(RequestScope& request, TableDefinition& definition) {
  ItemReader& items = request.Items();
  const auto fields = items.ReadNumber<uint16_t>();
  if (fields == 0 || fields > kMaxTransferFields) RaiseMalformedRequest();
  definition.Fields.resize(fields);
  for (FieldDescriptor& field : definition.Fields) items.ReadBytes(field.Bytes());
  const uint8_t highest = items.ReadByte();
  if (highest >= kFullTextIndex) RaiseMalformedRequest();
  for (int32_t n = 0; n <= highest; ++n) {
    IndexDescriptor index;
    items.ReadBytes(index.Bytes());
    // The listed fields decide, as a local create takes them: the count byte is filled there.
    if (index.ListedFieldCount() == 0) continue;
    if (n == 0) {
      definition.Primary = index;
    } else {
      definition.Secondaries.push_back(index);
    }
  }
  IndexDescriptor text;
  items.ReadBytes(text.Bytes());
  if (text.ListedFieldCount() != 0) definition.TextIndexParams = text;
}

// The header options after the table name of a new or altered table: int32 locale; uint16 user
// major and minor versions; flag encrypted; password; description; int32 index page size, BLOB block
// size and last auto-increment value; the full-text parameters, which the definition's options
// point into.
void ReadServedHeader(RequestScope& request, TableDefinition& definition, ServedTextParams& text,
                      TextIndexOptions& options) {
  ItemReader& items = request.Items();
  TableHeaderInfo& header = definition.Header;
  header.locale_id = items.ReadNumber<int32_t>();
  header.user_major = items.ReadNumber<uint16_t>();
  header.user_minor = items.ReadNumber<uint16_t>();
  definition.Encrypted = items.ReadBool();
  definition.Password = items.ReadText();
  header.description = items.ReadText();
  header.index_page_size = items.ReadNumber<int32_t>();
  header.blob_block_size = items.ReadNumber<int32_t>();
  header.last_auto_inc = items.ReadNumber<int32_t>();
  text = ReadServedTextParams(request);
  options.stop_words = text.default_words ? nullptr : &text.words;
  options.space_chars = text.space_chars;
  options.include_chars = text.include_chars;
}

void ServeCreateTable(RequestScope& request) {
  TDataCursor& cursor = ServePrepared(request);
  ItemReader& items = request.Items();
  items.ReadByte();  // the create option: this engine creates one way
  CreateTableRequest create;
  ServedTextParams text;
  ReadServedHeader(request, create.definition, text, create.text);
  // An existing table is then no error; it is never replaced.
  const bool existing_allowed = items.ReadBool();
  ReadStructure(request, create.definition);
  if (existing_allowed && cursor.Database().TableExists(cursor.RealTableName())) return;
  cursor.CreateTable(std::move(create));
}

// As a new table's header and structure, without the create option and the existing-table flag;
// between them byte alter option (1: the old files are not kept), flag progress, flag data lost.
// Reply: flag the table was altered (false: the client said stop when records would be lost, and
// nothing changed).
void ServeAlterTable(RequestScope& request) {
  TDataCursor& cursor = ServePrepared(request);
  ItemReader& items = request.Items();
  AlterTableRequest alter;
  ServedTextParams text;
  ReadServedHeader(request, alter.definition, text, alter.text);
  alter.no_backup = items.ReadByte() == 1;
  const bool progress = items.ReadBool();
  const bool data_lost = items.ReadBool();
  request.AskItemsNeed(data_lost ? kMayDropRows : 0, {.table = cursor.GetTableName()});
  ServeSetProgress(request, cursor, progress);
  cursor.Hooks().SetDataLostHook(data_lost ? ClientCallbacks::DataLostHookOf(request.Session()) : DataLostHook{});
  ReadStructure(request, alter.definition);
  request.Reply().WriteBool(cursor.AlterTable(std::move(alter)));
}

void ServeGetTextIndexParams(RequestScope& request) {
  const TextIndexParams& params = ServeTableCursor(request).GetTextIndexParams();
  ItemWriter& reply = request.Reply();
  reply.WriteNumber(params.stop_words.Count());
  for (const std::string& word : params.stop_words.Items()) reply.WriteText(word);
  reply.WriteText(TextIndexCharSetText(params.space_chars));
  reply.WriteText(TextIndexCharSetText(params.include_chars));
}

// What a stream load does to rows, by its mode: records and an exact copy are appended; changes
// also change and delete the rows the stream names.
RightsNeed StreamLoadNeed(RequestNeed::Flags mode) {
  const RightsNeed appends{.all = RightBits(DatabaseRight::kRead, DatabaseRight::kInsert)};
  switch (static_cast<TableStreamMode>(mode)) {
    case TableStreamMode::kRecords:
    case TableStreamMode::kExact:
      return appends;
    case TableStreamMode::kChanges:
      break;
  }
  return appends.And(RightBits(DatabaseRight::kUpdate, DatabaseRight::kDelete));
}

// An index the client lets drop repeated rows (600, or 610 of a unique index, with the data-lost
// flag) deletes them.
RightsNeed AddIndexNeed(RequestNeed::Flags flags) {
  const RightsNeed adds{.all = RightBits(DatabaseRight::kRead, DatabaseRight::kCreate)};
  return flags == kMayDropRows ? adds.And(RightBit(DatabaseRight::kDelete)) : adds;
}

// An alteration with the data-lost flag leaves out the rows it cannot carry (a repeated key, a
// failed validity check): it deletes them.
RightsNeed AlterNeed(RequestNeed::Flags flags) {
  return flags == kMayDropRows ? Need(DatabaseRight::kAlter).And(RightBit(DatabaseRight::kDelete))
                               : Need(DatabaseRight::kAlter);
}

}  // namespace

void AddTableRequests(RequestTable& requests) {
  auto entry = [](RequestEntry::Handler handler, RequestNeed need) {
    return RequestEntry{.handler = std::move(handler), .first = HandleKind::kCursor, .need = need};
  };
  constexpr RightsNeed kReads = Need(DatabaseRight::kRead);
  auto reads_and = [kReads](DatabaseRight right) { return RequestNeed::Always(kReads.And(RightBit(right))); };
  // On an open cursor: every request reads its table.
  requests.Add(REQUEST_TABLESIZE, entry(ServeTableSize, RequestNeed::Always(kReads)));
  requests.Add(REQUEST_EMPTYTABLE, entry(ServeEmptyTable, reads_and(DatabaseRight::kDelete)));
  requests.Add(
      REQUEST_COPYTABLE,
      entry(ServeCopyTable, RequestNeed::ByItems(kReads.And(RightBit(DatabaseRight::kCreate)), CopyDestinationNeed)));
  requests.Add(REQUEST_IMPORTTABLE, entry(ServeImportTable, reads_and(DatabaseRight::kInsert)));
  // Onto an existing file only when an export made it (ExportedFiles), whatever the user's rights.
  requests.Add(REQUEST_EXPORTTABLE, entry(ServeExportTable, RequestNeed::Always(kReads)));
  requests.Add(
      REQUEST_LOADFROMSTREAM,
      entry(ServeLoadFromStream, RequestNeed::ByItems(kReads.And(RightBit(DatabaseRight::kInsert)), StreamLoadNeed)));
  requests.Add(REQUEST_SAVETOSTREAM, entry(ServeSaveToStream, RequestNeed::Always(kReads)));
  const RequestNeed adds_index = RequestNeed::ByItems(kReads.And(RightBit(DatabaseRight::kCreate)), AddIndexNeed);
  requests.Add(REQUEST_ADDPRIMARYINDEX, entry([](RequestScope& r) { ServeAddIndex(r, true); }, adds_index));
  requests.Add(REQUEST_ADDSECONDARYINDEX, entry([](RequestScope& r) { ServeAddIndex(r, false); }, adds_index));
  requests.Add(REQUEST_DELETEINDEX, entry(ServeDeleteIndex, reads_and(DatabaseRight::kDrop)));
  requests.Add(REQUEST_DELETEALLINDEXES, entry(ServeDeleteAllIndexes, reads_and(DatabaseRight::kDrop)));
  requests.Add(REQUEST_TEXTINDEXPARAMS, entry(ServeGetTextIndexParams, RequestNeed::Always(kReads)));
  // On a prepared cursor: the operation's own right; 440 reads a header.
  requests.Add(REQUEST_GETDATAHEADER, entry(ServeGetDataHeader, RequestNeed::Always(kReads)));
  requests.Add(REQUEST_CREATETABLE, entry(ServeCreateTable, RequestNeed::Always(DatabaseRight::kCreate)));
  requests.Add(REQUEST_ALTERTABLE,
               entry(ServeAlterTable, RequestNeed::ByItems(Need(DatabaseRight::kAlter), AlterNeed)));
  requests.Add(REQUEST_REPAIRTABLE, entry(ServeRepairTable, RequestNeed::Always(DatabaseRight::kMaintain)));
  requests.Add(REQUEST_UPGRADETABLE, entry(ServeUpgradeTable, RequestNeed::Always(DatabaseRight::kMaintain)));
  requests.Add(REQUEST_DELETETABLE, entry(ServeDeleteTable, RequestNeed::Always(DatabaseRight::kDrop)));
  requests.Add(REQUEST_RENAMETABLE, entry(ServeRenameTable, RequestNeed::Always(DatabaseRight::kRename)));
  requests.Add(REQUEST_OPTIMIZETABLE, entry(ServeOptimizeTable, RequestNeed::Always(DatabaseRight::kMaintain)));
}

}  // namespace cairn

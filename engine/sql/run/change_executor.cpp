// Execution of INSERT, UPDATE and DELETE, of the table statements and of the transaction
// statements.
//
// INSERT ... SELECT, UPDATE and DELETE change their target inside a transaction restricted to the
// target table that commits every n rows (COMMIT INTERVAL, or what the engine's data buffers hold
// of the target's records); a statement inside the caller's transaction runs in it. A failure rolls
// back the rows since the last commit; when earlier batches stood committed, the error says how
// many rows they were.
//
// UPDATE and DELETE take their rows from the SELECT walk over the target (the driver) and its
// joined tables. Each target record changes at most once in a statement: a record that a change
// moved ahead in the order being walked, or that matches several joined rows, is met again and left
// alone.
#include "engine/sql/run/change_executor.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/field_conversion.h"
#include "engine/core/values/locale_compare.h"
#include "engine/core/values/transfer_path.h"
#include "engine/cursor/interface/cursor_read_run.h"
#include "engine/cursor/interface/database_tables.h"
#include "engine/expr/expression_eval.h"
#include "engine/sql/run/candidate_rows.h"
#include "engine/sql/run/result_table.h"

namespace cairn {

namespace {

// The bytes a BLOB column receives from a value: a text without its terminator, else the value's
// bytes.
std::span<const uint8_t> BlobBytesOf(const TExpToken& value) {
  const uint8_t* data = value.Value();
  if (data == nullptr) return {};
  if (value.DataType == kFieldTypeString) {
    return {data, strnlen(reinterpret_cast<const char*>(data), static_cast<size_t>(value.BufferSize()))};
  }
  size_t size = static_cast<size_t>(std::clamp(value.DataSize, 0, value.BufferSize()));
  if (value.DataType == kFieldTypeBlob && value.SubType == kSubtypeMemo && size > 0 && data[size - 1] == 0) --size;
  return {data, size};
}

// The hooks that relay the notifications of a long table operation to the statement's events.
TableHooks StatementHooks(const StatementContext& context) {
  TableHooks hooks;
  // Without a handler the values of a column the statement drops go as asked; any other loss stops
  // the change.
  hooks.data_lost = {nullptr, [](void*, TDataLossCause cause, std::string_view, bool&, bool& go_on) {
                       go_on = cause == TDataLossCause::dlFieldDeletion;
                     }};
  const StatementEvents* events = context.Events;
  if (events == nullptr) return hooks;
  void* data = const_cast<StatementEvents*>(events);
  if (context.Wanted.progress_wanted && events->progress) {
    hooks.progress = {data, [](void* d, int32_t percent) {
                        static_cast<StatementEvents*>(d)->progress(static_cast<uint16_t>(percent));
                      }};
  }
  if (context.Wanted.data_lost_wanted && events->data_lost) {
    hooks.data_lost = {data, [](void* d, TDataLossCause cause, std::string_view text, bool& stop_asking, bool& go_on) {
                         go_on = true;
                         static_cast<StatementEvents*>(d)->data_lost(static_cast<uint8_t>(cause), text, go_on,
                                                                     stop_asking);
                       }};
  }
  if (context.Wanted.progress_wanted && events->status) {
    hooks.stepped_progress = {data, [](void* d, std::string_view step, int32_t percent) {
                                static_cast<StatementEvents*>(d)->status(step, static_cast<uint16_t>(percent));
                              }};
  }
  if (context.Wanted.log_wanted && events->log) {
    hooks.log = {data, [](void* d, std::string_view text) { static_cast<StatementEvents*>(d)->log(text); }};
  }
  return hooks;
}

// The same hooks on a cursor the statement holds.
void RelayCursorEvents(SqlCursor& cursor, const StatementContext& context) {
  const TableHooks hooks = StatementHooks(context);
  cursor.Hooks().SetDataLostHook(hooks.data_lost);
  cursor.Hooks().SetProgressHook(hooks.progress);
  cursor.Hooks().SetSteppedProgressHook(hooks.stepped_progress);
  cursor.Hooks().SetLogHook(hooks.log);
}

// An engine error of a batch after others were committed: the same code and names, and the
// message says how many rows stay changed.
class CommittedBeforeError final : public ECairnEngineError {
 public:
  CommittedBeforeError(const ECairnEngineError& error, int32_t committed)
      : ECairnEngineError(
            error.Code(), error.Context(),
            std::string(error.what()) + " (" + std::to_string(committed) + " rows were committed before the error)") {}
};

}  // namespace

void CheckStatementFileName(const TDataSession& session, std::string_view name) {
  if (!session.IsServingRemoteClient()) return;
  bool refused =
      name.empty() || name.front() == '\\' || name.front() == '/' || name.find(':') != std::string_view::npos;
  size_t start = 0;
  while (!refused && start <= name.size()) {
    const size_t end = name.find_first_of("\\/", start);
    const std::string_view part =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    refused = part == "..";
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (refused) {
    RaiseEngineError(CAIRN_SQLEXEC,
                     MakeErrorContext(CAIRN_SQLEXEC, {.message = "The file name " + std::string(name) +
                                                                 " is not allowed for a remote session"}));
  }
}

std::string StatementTransferPath(const StatementContext& context, std::string_view name) {
  if (!context.Session().IsServingRemoteClient()) return std::string(name);
  std::string path;
  try {
    path = TransferFilePath(context.Transfer.folder, context.Database->GetName(), name);
  } catch (const ECairnEngineError& refusal) {
    // The shared rule raises without the engine; raised again through it, the refusal is the
    // engine's last error with its names, as a refused table name is.
    const ErrorContext& names = refusal.Context();
    context.Session().Engine().Errors().RaiseError(refusal.Code(), {.database = names.Database, .table = names.Table});
  }
  std::error_code error;
  std::filesystem::create_directories(context.Transfer.folder, error);  // a failure fails the transfer
  return path;
}

// ---------------------------------------------------------------------------------------------
// The batched transaction

class ChangeTransaction {
 public:
  ChangeTransaction(StatementContext& context, const TDataQuery& parsed, BoundTable& target, QueryRun& run)
      : database_(*target.Directory), cursor_(*target.Cursor), run_(run), flush_(parsed.Flush) {
    run_.SetRowsAffected(0);
    own_ = !database_.InTransaction();
    if (parsed.CommitInterval.Given) {
      interval_ = std::max(1, parsed.CommitInterval.Value);
    } else if (own_) {
      const auto& settings = context.Session().Engine().Settings().Values();
      const int64_t by_size =
          2 * static_cast<int64_t>(settings.MaxTableDataBufferSize) / std::max<int32_t>(1, cursor_.GetRecordSize());
      interval_ =
          static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(by_size, settings.MaxTableDataBufferCount)));
    }
    if (own_) database_.StartTransaction({target.TableName});
  }
  ~ChangeTransaction() {
    try {
      RollBack();
    } catch (...) {
    }
  }
  ChangeTransaction(const ChangeTransaction&) = delete;
  ChangeTransaction& operator=(const ChangeTransaction&) = delete;

  void Changed() {
    ++count_;
    if (!own_) run_.SetRowsAffected(count_);
    if (interval_ > 0 && count_ % interval_ == 0) {
      database_.Commit({.force_flush = flush_, .end_transaction = false});
      cursor_.SaveChangeCounters();
      committed_ = count_;
      if (own_) run_.SetRowsAffected(count_);
    }
  }
  void Finish() {
    if (own_) {
      own_ = false;
      database_.Commit({.force_flush = flush_});
      cursor_.SaveChangeCounters();
      committed_ = count_;
    }
    run_.SetRowsAffected(count_);
  }
  // The rows since the last commit go; the statement's own transaction ends.
  void RollBack() {
    if (!own_) return;
    own_ = false;
    database_.Rollback();
    run_.SetRowsAffected(committed_);
  }
  bool Own() const { return own_; }
  int32_t Committed() const { return committed_; }

 private:
  TDataDirectory& database_;
  SqlCursor& cursor_;
  QueryRun& run_;
  bool flush_;
  bool own_ = false;
  int32_t interval_ = 0;  // 0: no commits of the statement's own (inside the caller's transaction)
  int32_t count_ = 0;
  int32_t committed_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The executor

class ChangeExecutor {
 public:
  ChangeExecutor(QueryRun& run, const QueryPlan& plan)
      : run_(run), q_(run.Query()), context_(q_.Context()), plan_(plan) {}

  bool Run();

 private:
  bool RunInsertValues();
  bool RunInsertSelect();
  bool RunRowChange(bool update);
  // Runs a batched change: the changes happen in body, which answers false when progress stopped
  // it. An error rolls back the current batch and names the rows committed before it.
  bool InBatches(BoundTable& target, const std::function<bool(ChangeTransaction&)>& body);
  void StoreValue(SqlCursor& cursor, std::span<uint8_t> record, const BoundAssignment& assignment, TExpToken& value,
                  bool update);
  void NoteIdentity(BoundTable& target);
  void RunTableStatement();
  void RunTransactionStatement();
  const std::string& DatabaseName();

  QueryRun& run_;
  PreparedQuery& q_;
  StatementContext& context_;
  const QueryPlan& plan_;
  std::string database_name_;
};

bool RunChange(QueryRun& run, const QueryPlan& plan) { return ChangeExecutor(run, plan).Run(); }

bool ChangeExecutor::Run() {
  run_.SetRowsAffected(0);
  // A single-row INSERT reads no table (its subqueries ran before it): its append takes what it
  // needs itself, and a run of reads would only be begun and ended around it.
  if (q_.Parsed().Kind == kStatementInsert && q_.InsertSelect() == nullptr) return RunInsertValues();
  const ReadRun read_run(q_.Tables());
  switch (q_.Parsed().Kind) {
    case kStatementInsert:
      return RunInsertSelect();
    case kStatementUpdate:
      return RunRowChange(true);
    case kStatementDelete:
      return RunRowChange(false);
    case kStatementStartTransaction:
    case kStatementRollback:
    case kStatementCommit:
      RunTransactionStatement();
      return true;
    default:
      RunTableStatement();
      return true;
  }
}

const std::string& ChangeExecutor::DatabaseName() {
  if (database_name_.empty()) database_name_ = context_.Database->GetName();
  return database_name_;
}

void ChangeExecutor::StoreValue(SqlCursor& cursor, std::span<uint8_t> record, const BoundAssignment& assignment,
                                TExpToken& value, bool update) {
  const FieldDescriptor& field = *assignment.Descriptor;
  const int16_t number = assignment.Field;
  if (value.IsNull) {
    if (field.Type() == kFieldTypeBlob && update) WriteBlobValue(cursor, record, number, {});
    cursor.SetFieldData(number, record, nullptr, FieldNumbering::kTable);
    return;
  }
  if (field.Type() == kFieldTypeBlob) {
    WriteBlobValue(cursor, record, number, BlobBytesOf(value));
    return;
  }
  // A value of the column's type whose buffer holds the column's bytes is stored from its own
  // buffer: the copy below would hand the column the same bytes.
  if (value.DataType == field.Type() && value.Value() != nullptr && field.FieldSize() <= kValueBufferSize &&
      static_cast<size_t>(value.BufferSize()) >= static_cast<size_t>(field.FieldSize())) {
    cursor.SetFieldData(number, record, value.Value(), FieldNumbering::kTable);
    return;
  }
  // At most a value buffer's bytes of the value, terminated; a text longer than its column is cut
  // to the column when it is stored.
  uint8_t buffer[kValueBufferSize + 1];
  const size_t copied =
      value.Value() != nullptr ? std::min<size_t>(kValueBufferSize, static_cast<size_t>(value.BufferSize())) : 0;
  if (copied > 0) std::memcpy(buffer, value.Value(), copied);
  std::memset(buffer + copied, 0, sizeof(buffer) - copied);
  if (value.DataType != field.Type()) {
    uint32_t from_size =
        value.DataType == kFieldTypeString
            ? static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(buffer), kValueBufferSize) + 1)
            : static_cast<uint32_t>(std::clamp<int32_t>(value.DataSize, 0, kValueBufferSize));
    const bool converted = value.DataType != kFieldTypeBlob &&
                           ConvertFieldData(static_cast<EngineFieldType>(value.DataType), from_size, value.Scale,
                                            std::span<uint8_t>(buffer, kValueBufferSize), field.PhysicalDecimals(),
                                            field.FieldSize(), static_cast<EngineFieldType>(field.Type()));
    if (!converted) {
      context_.RaiseExecutionError("Internal error: type mismatch between column " + field.Name() +
                                   " and constant value " + assignment.ColumnText + " in " +
                                   (update ? "UPDATE" : "INSERT") + " statement");
    }
    buffer[kValueBufferSize] = 0;
  }
  cursor.SetFieldData(number, record, buffer, FieldNumbering::kTable);
}

void ChangeExecutor::NoteIdentity(BoundTable& target) {
  const int16_t field = q_.IdentityField();
  if (field == 0) return;
  SqlCursor& cursor = *target.Cursor;
  int32_t value = 0;
  if (!cursor.GetFieldData(field, cursor.GetCurrentRecordBuffer(),
                           std::span<uint8_t>(reinterpret_cast<uint8_t*>(&value), sizeof(value)),
                           FieldNumbering::kTable)) {
    context_.Session().LastIdentity = value;
  }
}

bool ChangeExecutor::RunInsertValues() {
  BoundTable& target = *q_.Tables().front();
  SqlCursor& cursor = *target.Cursor;
  std::span<uint8_t> record = target.Record;
  cursor.InitRecord(record);
  try {
    const ExpEvalContext values = q_.EvalContext();
    for (BoundAssignment& assignment : q_.Assignments()) {
      TExpToken& value = *assignment.Value;
      EvaluateExpression(value, values);
      StoreValue(cursor, record, assignment, value, false);
    }
    // The statement never moves its target: the cursor's view need not take the record in.
    cursor.AppendRecord(record, {.resync = false});
  } catch (...) {
    cursor.Blobs().FreeAll(BlobsToFree::kFreeOnRelease);
    throw;
  }
  NoteIdentity(target);
  run_.SetRowsAffected(1);
  return true;
}

bool ChangeExecutor::InBatches(BoundTable& target, const std::function<bool(ChangeTransaction&)>& body) {
  ChangeTransaction transaction(context_, q_.Parsed(), target, run_);
  bool done = false;
  try {
    done = body(transaction);
  } catch (const ECairnEngineError& error) {
    target.Cursor->Blobs().FreeAll(BlobsToFree::kFreeOnRelease);
    const bool own = transaction.Own();
    transaction.RollBack();
    if (!own || transaction.Committed() == 0) throw;
    // The caller still learns what failed (a lock, a key violation) by its code.
    throw CommittedBeforeError(error, transaction.Committed());
  } catch (const std::exception& error) {
    target.Cursor->Blobs().FreeAll(BlobsToFree::kFreeOnRelease);
    const bool own = transaction.Own();
    transaction.RollBack();
    if (!own || transaction.Committed() == 0) throw;
    context_.RaiseExecutionError(std::string(error.what()) + " (" + std::to_string(transaction.Committed()) +
                                 " rows were committed before the error)");
  }
  if (!done) {
    transaction.RollBack();
    return false;
  }
  transaction.Finish();
  return true;
}

bool ChangeExecutor::RunInsertSelect() {
  BoundTable& target = *q_.Tables().front();
  SqlCursor& cursor = *target.Cursor;
  PreparedQuery& select = *q_.InsertSelect();
  SqlCursor& source = *run_.RunOf(select)->ResultCursor();
  std::vector<int32_t> columns;
  for (const auto& field : select.Fields()) {
    if (!field->Hidden) columns.push_back(field->Column);
  }
  std::vector<uint8_t> row(static_cast<size_t>(source.GetRecordSize()));
  TExpToken value;
  return InBatches(target, [&](ChangeTransaction& transaction) {
    const int32_t total = std::max(1, source.GetRecordCount());
    const int32_t step = std::max(1, cursor.Hooks().GetProgressStep());
    int32_t visited = 0;
    int32_t reported = 0;
    source.First();
    while (source.GetNextRecord(row) == 0) {
      ++visited;
      if (context_.Progress) {
        const int32_t percent = static_cast<int32_t>(100LL * visited / total);
        if (percent >= reported + step) {
          reported = percent;
          if (context_.Progress(percent)) return false;
        }
      }
      if (row[record_layout::kStatus] != record_layout::kLive) continue;
      cursor.InitRecord(target.Record);
      for (size_t i = 0; i < q_.Assignments().size(); ++i) {
        const auto column = static_cast<int16_t>(columns[i]);
        ReadFieldIntoToken(source, row, column, source.Fields().At(column), value);
        value.DataType = source.Fields().At(column)->Type();
        value.SubType = source.Fields().At(column)->Subtype();
        value.Scale = source.Fields().At(column)->PhysicalDecimals();
        StoreValue(cursor, target.Record, q_.Assignments()[i], value, false);
      }
      cursor.AppendRecord(target.Record, {.resync = false});
      transaction.Changed();
    }
    if (context_.Progress && reported != 100) context_.Progress(100);
    return true;
  });
}

bool ChangeExecutor::RunRowChange(bool update) {
  CandidateRows rows(q_, plan_);
  rows.Reset();
  BoundTable& target = *q_.Tables().front();
  SqlCursor& cursor = *target.Cursor;
  // The FROM tables that name the target do not resynchronise on the statement's own changes.
  std::vector<BoundTable*> suspended;
  for (auto& table : q_.Tables()) {
    if (table.get() == &target || table->Directory != target.Directory ||
        CompareShortText(table->TableName, target.TableName) != 0) {
      continue;
    }
    CursorFlags flags = table->Cursor->Flags();
    flags.SuspendChangeDetection = true;
    table->Cursor->SetFlags(flags);
    suspended.push_back(table.get());
  }
  struct Resume {
    std::vector<BoundTable*>& tables;
    ~Resume() {
      for (BoundTable* table : tables) {
        CursorFlags flags = table->Cursor->Flags();
        flags.SuspendChangeDetection = false;
        table->Cursor->SetFlags(flags);
      }
    }
  } resume{suspended};
  std::vector<bool> changed;
  std::vector<uint8_t> record(target.Record.size());
  return InBatches(target, [&](ChangeTransaction& transaction) {
    return rows.Walk([&] {
      const int32_t n = cursor.GetPhysicalRecordNumber();
      if (n <= 0) return true;
      if (static_cast<size_t>(n) >= changed.size()) changed.resize(static_cast<size_t>(n) * 2 + 64, false);
      if (changed[static_cast<size_t>(n)]) return true;
      changed[static_cast<size_t>(n)] = true;
      std::copy(target.Record.begin(), target.Record.end(), record.begin());
      if (update) {
        cursor.CheckError(static_cast<uint16_t>(cursor.GetCurrentRecord(record, RecordLock::kForEdit)));
        try {
          for (BoundAssignment& assignment : q_.Assignments()) {
            TExpToken& value = *assignment.Value;
            EvaluateExpression(value, q_.EvalContext());
            StoreValue(cursor, record, assignment, value, true);
          }
          cursor.ModifyRecord(record, {.resync = false});
        } catch (...) {
          try {
            cursor.CancelRecord();
          } catch (...) {
          }
          throw;
        }
      } else {
        cursor.DeleteRecord(record, {.resync = false});
        rows.CurrentRecordDeleted();
      }
      transaction.Changed();
      return true;
    });
  });
}

// ---------------------------------------------------------------------------------------------
// Table statements

void ChangeExecutor::RunTableStatement() {
  const TDataQuery& parsed = q_.Parsed();
  SqlCursor& cursor = *q_.Target().cursor;
  TDataDirectory& directory = *q_.Target().directory;
  const std::string& name = q_.Target().table_name;
  const uint8_t kind = parsed.Kind;
  const bool transfer = kind == kStatementExportTable || kind == kStatementImportTable;
  if (kind == kStatementAlterTable && !q_.Target().altered) return;
  if (parsed.IfExists && !directory.TableExists(name)) return;
  if (kind == kStatementCreateTable && parsed.IfNotExists && directory.TableExists(name)) return;
  if (cursor.Active()) cursor.Close();
  cursor.SetOpenOptions({.exclusive = transfer ? parsed.Exclusive : true});
  struct Closer {
    SqlCursor& cursor;
    ~Closer() {
      try {
        cursor.Close();
      } catch (...) {
      }
    }
  } closer{cursor};
  switch (kind) {
    case kStatementCreateTable: {
      TextIndexOptions text = q_.TextOptions();
      DatabaseTables(directory).Create(name, {.definition = q_.Target().definition, .text = text});
      return;
    }
    case kStatementCreateIndex: {
      const IndexDescriptor& index = q_.Target().definition.Secondaries.front();
      cursor.SetOpenOptions({});
      cursor.Open();
      const bool exists = cursor.IndexExists(index.Name());
      cursor.Close();
      if (parsed.IfNotExists && exists) return;
      DatabaseTables(directory, {.hooks = StatementHooks(context_)}).AddSecondaryIndex(name, index);
      return;
    }
    case kStatementAlterTable: {
      TextIndexOptions text = q_.TextOptions();
      if (!DatabaseTables(directory, {.hooks = StatementHooks(context_)})
               .Alter(name, {.definition = q_.Target().definition, .text = text, .no_backup = parsed.NoBackup})) {
        context_.RaiseExecutionError("The table " + name + " was not altered because it would lose data");
      }
      return;
    }
    case kStatementEmptyTable:
      cursor.Open();
      run_.SetRowsAffected(cursor.GetTotalRecordCount());
      cursor.EmptyTable();
      return;
    case kStatementOptimizeTable:
      run_.SetRowsAffected(DatabaseTables(directory, {.hooks = StatementHooks(context_)})
                               .Optimize(name, {.index_name = parsed.IndexName, .no_backup = parsed.NoBackup}));
      return;
    case kStatementExportTable:
    case kStatementImportTable: {
      const std::string path = StatementTransferPath(context_, parsed.FileName);
      cursor.Open();
      DelimitedTextOptions options;
      options.file_name = path;
      options.delimiter = parsed.Delimiter;
      options.date_format = parsed.DateFormat;
      options.time_format = parsed.TimeFormat;
      options.decimal_separator = parsed.DecimalSeparator;
      options.headers = parsed.WithHeaders;
      if (parsed.ColumnList && !parsed.ColumnList->empty()) {
        for (const std::string& column : *parsed.ColumnList) {
          options.fields.push_back(cursor.TableFields().ByName(column));
        }
      } else if (kind == kStatementExportTable || !parsed.WithHeaders) {
        for (int32_t n = 1; n <= cursor.Fields().Count(); ++n) options.fields.push_back(cursor.TableFields().Get(n));
      }
      RelayCursorEvents(cursor, context_);
      if (kind == kStatementImportTable) {
        run_.SetRowsAffected(cursor.ImportTable(options));
        return;
      }
      if (!context_.Session().IsServingRemoteClient()) {
        run_.SetRowsAffected(cursor.ExportTable(options));
        return;
      }
      // For a server's client, the same rule as the export request's: never over a file an export
      // did not write, and the text goes into the file that rule opened.
      ExportedFiles* exports = context_.Transfer.exports;
      if (exports == nullptr) context_.RaiseExecutionError("The database has no place for exports");
      exports->Export(path, context_.Database->GetName(), name, [&](const ExportSink& sink) {
        options.sink = sink;
        run_.SetRowsAffected(cursor.ExportTable(options));
      });
      return;
    }
    case kStatementVerifyTable:
    case kStatementRepairTable:
      DatabaseTables(directory, {.hooks = StatementHooks(context_)})
          .VerifyOrRepair(name, {.verify_only = kind == kStatementVerifyTable,
                                 .force_index_rebuild = parsed.ForceIndexRebuild,
                                 .log = context_.Wanted.log_wanted,
                                 .progress = context_.Wanted.progress_wanted});
      return;
    case kStatementUpgradeTable:
      DatabaseTables(directory, {.hooks = StatementHooks(context_)})
          .Upgrade(name, {.progress = context_.Wanted.progress_wanted, .log = context_.Wanted.log_wanted});
      return;
    case kStatementDropTable:
      DatabaseTables(directory).Delete(name);
      return;
    case kStatementRenameTable:
      DatabaseTables(directory).Rename(name, parsed.NewTableName);
      return;
    case kStatementDropIndex: {
      cursor.Open();
      if (CompareShortText(parsed.IndexName, "PRIMARY") == 0) {
        if (parsed.IfExists && cursor.IsDefaultPrimaryIndex()) return;
        cursor.DeleteIndex("");
        return;
      }
      if (parsed.IfExists && !cursor.IndexExists(parsed.IndexName)) return;
      cursor.DeleteIndex(parsed.IndexName);
      return;
    }
    default:
      context_.RaiseExecutionError(std::string(parsed.KindName()) + " statements are not supported");
  }
}

// ---------------------------------------------------------------------------------------------
// Transactions

void ChangeExecutor::RunTransactionStatement() {
  TDataDirectory& database = *context_.Database;
  const TDataQuery& parsed = q_.Parsed();
  if (parsed.Kind == kStatementStartTransaction) {
    if (database.InTransaction()) {
      context_.RaiseExecutionError("Transaction already in progress for " + DatabaseName() + " database");
    }
    database.StartTransaction(parsed.TransactionTables ? *parsed.TransactionTables : std::vector<std::string>());
    return;
  }
  if (!database.InTransaction()) {
    context_.RaiseExecutionError("No transaction in progress for " + DatabaseName() + " database");
  }
  if (parsed.Kind == kStatementRollback) {
    database.Rollback();
  } else {
    database.Commit({.force_flush = parsed.Flush});
  }
}

}  // namespace cairn

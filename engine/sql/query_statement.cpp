// The statement object and its local kind.
#include "engine/sql/query_statement.h"

#include <cstring>
#include <map>
#include <mutex>
#include <typeinfo>

#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/expr/engine_custom_functions.h"
#include "engine/sql/parse/sql_parser.h"
#include "engine/sql/plan/plan_text.h"
#include "engine/sql/run/change_executor.h"
#include "engine/sql/statement_dispatch.h"
#include "platform/locale/format_settings.h"

namespace cairn {

namespace {

// Parses, prepares and executes in the caller's thread.
class LocalStatement final : public StatementBackend {
 public:
  explicit LocalStatement(TQueryStatement& owner)
      : owner_(owner), custom_functions_(owner.Database().Engine().Services()) {
    parser_.Settings.Statement = &owner;
    parser_.Settings.CustomFunctions = &custom_functions_;
    context_.CustomFunctions = &custom_functions_;
    context_.Plan = &plan_;
  }
  ~LocalStatement() override { Release(); }

  PrepareResult Prepare(std::string_view text, int32_t start_line, int32_t start_column, bool request_live,
                        int32_t max_row_count) override {
    Release();
    TDataDirectory& database = owner_.Database();
    parser_.Settings.DatabaseName = database.GetName();
    query_ = parser_.Parse(text, start_line, start_column);
    const bool select = query_->Kind == kStatementSelect;
    context_.Database = &database;
    context_.Verifier = &parser_.Verifier();
    context_.ParameterTokens = parser_.ParameterTokens();
    context_.ParameterCopies.clear();
    context_.RequestLive = select ? request_live : true;
    context_.MaxRowCount = select ? max_row_count : -1;
    try {
      prepared_ = PrepareQuery(context_, *query_);
      run_ = MakeQueryRun(*prepared_);
    } catch (...) {
      Release();
      throw;
    }
    PrepareResult result;
    result.kind = query_->Kind;
    result.live_result = prepared_->LiveResult();
    result.shared_result_cursor = prepared_->LiveResult();
    result.select_all = query_->SelectAll;
    result.parameter_count = static_cast<int32_t>(context_.ParameterTokens.size());
    if (query_->Kind >= kStatementInsert && query_->Kind <= kStatementDelete && !query_->SourceTables.empty()) {
      result.target_table_name = query_->SourceTables.front()->TableName;
    } else if (query_->Kind >= kStatementCreateTable && query_->Kind <= kStatementDropIndex) {
      result.target_table_name = query_->TargetTableName;
    }
    if (query_->Kind == kStatementStartTransaction && query_->TransactionTables) {
      result.transaction_tables = *query_->TransactionTables;
    }
    return result;
  }

  ExecuteResult Execute(const StatementParameters& parameters, const ExecuteOptions& options) override {
    if (!run_) owner_.RaiseExecutionError("The statement has not been prepared");
    AssignParamValues(parameters);
    plan_.Reset(options.plan_wanted);
    context_.Progress = nullptr;
    StatementEvents& events = owner_.Events();
    context_.Events = &events;
    context_.Wanted = options;
    context_.Transfer = owner_.Transfer();
    if (options.progress_wanted && (events.abort_progress || events.progress)) {
      context_.Progress = [&events](int32_t percent) {
        bool abort = false;
        if (events.abort_progress) {
          events.abort_progress(static_cast<uint16_t>(percent), abort);
        } else {
          events.progress(static_cast<uint16_t>(percent));
        }
        return abort;
      };
    }
    ExecuteResult result;
    try {
      result.completed = ExecuteQuery(*run_);
    } catch (const platform::ConvertError& error) {
      // A value the expressions cannot compute (SQRT of a negative, a float overflow) fails the
      // statement with the engine's error, as every other failure of a running statement does.
      owner_.RaiseExecutionError(error.what());
    }
    if (query_->Kind == kStatementSelect) result.cursor = run_->ResultCursor();
    if (options.plan_wanted) result.plan = plan_.Text();
    return result;
  }

  void SetMaxRowCount(int32_t count) override {
    if (query_ && query_->Kind == kStatementSelect) context_.MaxRowCount = count;
  }

  SqlCursor* GetResultCursor() override { return run_ ? run_->ResultCursor() : nullptr; }
  double ExecutionTime() const override { return run_ ? run_->ExecutionTime() : 0; }
  int32_t RowsAffected() const override { return run_ ? run_->RowsAffected() : 0; }

  void SaveResult(std::string_view database_name, std::string_view table_name, bool progress_wanted) override {
    SqlCursor* cursor = GetResultCursor();
    if (cursor == nullptr) owner_.RaiseExecutionError("The statement has no result");
    StatementEvents& events = owner_.Events();
    if (progress_wanted && events.progress) {
      cursor->Hooks().SetProgressHook({&events, [](void* data, int32_t percent) {
                                         static_cast<StatementEvents*>(data)->progress(static_cast<uint16_t>(percent));
                                       }});
    }
    CheckStatementFileName(owner_.Database().Session(), database_name.empty() ? table_name : database_name);
    // No database name: the statement's own (the result may live in another folder).
    const std::string target = database_name.empty() ? owner_.Database().GetName() : std::string(database_name);
    cursor->CopyTable({.target = target, .new_name = table_name});
    cursor->Hooks().SetProgressHook({});
  }

  void Release() noexcept override {
    // The run goes first: its result and what it put on the tables' cursors.
    try {
      run_.reset();
    } catch (...) {
    }
    try {
      prepared_.reset();
    } catch (...) {
    }
    query_.reset();
    context_.ParameterTokens.clear();
    context_.ParameterCopies.clear();
    plan_.Reset(false);
  }

 private:
  // Parameter i takes descriptor i's type and the value at its offset, in every copy made of it.
  // The parse tree's own token is evaluated only where binding made no copy of it: a parameter
  // with copies leaves it alone, so each execution fills only what it reads.
  void AssignParamValues(const StatementParameters& parameters) {
    const size_t count = std::min(parameters.descriptors.size(), context_.ParameterTokens.size());
    for (size_t i = 0; i < count; ++i) {
      const FieldDescriptor& descriptor = parameters.descriptors[i];
      const std::span<const uint8_t> blob =
          i < parameters.blob_values.size() ? parameters.blob_values[i] : std::span<const uint8_t>();
      if (i >= context_.ParameterCopies.size() || context_.ParameterCopies[i].empty()) {
        AssignParamValue(*context_.ParameterTokens[i], descriptor, parameters.values, blob);
        continue;
      }
      for (TExpToken* copy : context_.ParameterCopies[i]) AssignParamValue(*copy, descriptor, parameters.values, blob);
    }
  }

  static void AssignParamValue(TExpToken& token, const FieldDescriptor& descriptor, std::span<const uint8_t> values,
                               std::span<const uint8_t> blob) {
    const size_t offset = descriptor.Offset();
    const bool present = offset < values.size() && values[offset] != 0;
    token.DataType = descriptor.Type();
    token.SubType = descriptor.Subtype();
    token.Scale = descriptor.Decimals();
    token.IsNull = !present;
    if (descriptor.Type() == kFieldTypeBlob) {
      const bool memo = descriptor.Subtype() == kSubtypeMemo;
      const auto size = static_cast<int32_t>(blob.size() + (memo ? 1 : 0));
      token.SetBufferSize(std::max(size, kTokenMinBufferSize));
      token.DataSize = size;
      if (!blob.empty()) std::memcpy(token.Value(), blob.data(), blob.size());
      if (memo) token.Value()[blob.size()] = 0;
      token.Scale = 0;
      return;
    }
    const size_t size = descriptor.FieldSize();
    // A value buffer is made zero-filled and holds nothing past its value and a terminator, so only
    // the bytes of the value it held (DataSize) and of the new one can be other than zero: clearing
    // those leaves the whole buffer as a clear of all of it would, without writing a kilobyte for a
    // four-byte value on every execution.
    const auto held = static_cast<size_t>(std::max(token.DataSize, 0));
    // A value of one type keeps its buffer from execution to execution: sized as it is, it is not
    // sized again.
    const int32_t buffer_size = std::max<int32_t>(static_cast<int32_t>(size) + 1, kTokenMinBufferSize);
    if (token.BufferSize() != buffer_size) token.SetBufferSize(buffer_size);
    token.DataSize = static_cast<int32_t>(size);
    const size_t cleared = std::min(std::max(held, size) + 1, static_cast<size_t>(token.BufferSize()));
    uint8_t* value = token.Value();
    if (!present || offset + 1 + size > values.size()) {
      std::memset(value, 0, cleared);
      return;
    }
    // The value's bytes, then zeros behind it: mostly only the terminator, as a value of one type
    // keeps one size from execution to execution.
    std::memcpy(value, values.data() + offset + 1, size);
    value[size] = 0;
    if (cleared > size + 1) std::memset(value + size + 1, 0, cleared - size - 1);
  }

  TQueryStatement& owner_;
  EngineCustomFunctions custom_functions_;
  SqlParser parser_;
  std::unique_ptr<TDataQuery> query_;
  StatementContext context_;
  PlanWriter plan_;
  std::unique_ptr<PreparedQuery> prepared_;
  std::unique_ptr<QueryRun> run_;
};

}  // namespace

namespace {

struct InstalledStatementKinds {
  std::mutex lock;
  std::map<std::type_index, StatementKinds::Maker> makers;
};

InstalledStatementKinds& StatementKindList() {
  static InstalledStatementKinds kinds;
  return kinds;
}

}  // namespace

void StatementKinds::Install(std::type_index database_kind, Maker maker) {
  InstalledStatementKinds& kinds = StatementKindList();
  const std::lock_guard<std::mutex> guard(kinds.lock);
  kinds.makers[database_kind] = std::move(maker);
}

void StatementKinds::Remove(std::type_index database_kind) {
  InstalledStatementKinds& kinds = StatementKindList();
  const std::lock_guard<std::mutex> guard(kinds.lock);
  kinds.makers.erase(database_kind);
}

StatementKinds::Maker StatementKinds::Find(const TDataDirectory& database) {
  InstalledStatementKinds& kinds = StatementKindList();
  const std::lock_guard<std::mutex> guard(kinds.lock);
  const auto found = kinds.makers.find(std::type_index(typeid(database)));
  return found == kinds.makers.end() ? Maker() : found->second;
}

TQueryStatement::TQueryStatement(DatabaseHandle database) : database_(std::move(database)) {
  const StatementKinds::Maker maker = StatementKinds::Find(*database_);
  backend_ = maker ? maker(*this) : std::make_unique<LocalStatement>(*this);
}

TQueryStatement::~TQueryStatement() {
  ReleaseStatement();
  backend_.reset();
  database_.Reset();
}

void TQueryStatement::ReleaseStatement() noexcept {
  if (backend_) backend_->Release();
  prepared_ = {};
}

void TQueryStatement::Prepare(std::string_view sql_text, int32_t start_line, int32_t start_column) {
  prepared_ = {};
  prepared_ = backend_->Prepare(sql_text, start_line, start_column, request_live_, max_row_count_);
}

ExecuteResult TQueryStatement::Execute(const StatementParameters& parameters, const ExecuteOptions& options) {
  // A failed change reports the rows that earlier batches committed.
  try {
    ExecuteResult result = backend_->Execute(parameters, options);
    execution_time_ = backend_->ExecutionTime();
    rows_affected_ = backend_->RowsAffected();
    return result;
  } catch (...) {
    execution_time_ = backend_->ExecutionTime();
    rows_affected_ = backend_->RowsAffected();
    throw;
  }
}

void TQueryStatement::SetMaxRowCount(int32_t count) {
  if (count == max_row_count_) return;
  max_row_count_ = count;
  backend_->SetMaxRowCount(count);
}

SqlCursor* TQueryStatement::GetResultCursor() const { return backend_->GetResultCursor(); }

void TQueryStatement::SaveResult(std::string_view database_name, std::string_view table_name, bool progress_wanted) {
  backend_->SaveResult(database_name, table_name, progress_wanted);
}

void TQueryStatement::RaiseExecutionError(std::string_view text) const {
  const std::string name = database_->GetName();
  RaiseEngineError(CAIRN_SQLEXEC, MakeErrorContext(CAIRN_SQLEXEC, {.database = name, .message = text}));
}

}  // namespace cairn

// The query component: the text, its statements and parameters, the run, the master link.
#include "engine/components/cairn_query.h"

#include <algorithm>
#include <utility>

#include "engine/components/cairn_database.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/component_messages.h"
#include "engine/core/values/finally.h"
#include "engine/sql/parse/data_query.h"
#include "platform/dataset/db_errors.h"

namespace cairn {
namespace {

// Runs the statements of a text one after another and offers the last one's result as a dataset. A
// change of text closes the query, rewinds the scan position and parses just the first statement;
// a run executes it, parses the next from the scan position, and so on, then rewinds. Parameter
// values travel by name between statements and may be filled by a handler or a master dataset just
// before execution. The cursor is borrowed from the statement held here, so the dataset closes
// first, then the statement goes, then the database is given back.
bool IsBlank(std::string_view text) {
  // The cast keeps bytes above 127 from counting as blank where char is signed: 0xC3 would be -61,
  // but is 195 here. An empty text is blank too.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 33; });
}

// Each parameter of `from` into the parameter of its name in `into`, added when missing.
void MergeValues(TCairnParams& into, const TCairnParams& from) {
  for (int i = 0; i < from.Count(); ++i) {
    const TCairnParam& source = from[i];
    TCairnParam* target = into.FindParam(source.Name());
    // A name that occurs again in from finds the parameter added for its first occurrence, so no
    // second one is added.
    if (target == nullptr) target = &into.Add(source.Name());
    target->Assign(source);
  }
}

// Flags are numbers while DBFlags() is a mask: flag 3 is tested as 1 << 3 = 8.
constexpr uint16_t Bit(int flag) { return static_cast<uint16_t>(1u << flag); }

}  // namespace

// ---- The master link

platform::TDataSet* TCairnQueryDataLink::GetDetailDataSet() const { return &query_; }

void TCairnQueryDataLink::ActiveChanged() {
  // Nothing happens when the link goes inactive; the detail keeps the rows it has.
  if (Active()) query_.RefreshParams();
}

void TCairnQueryDataLink::RecordChanged(platform::TField* field) {
  // A field being edited is no new record.
  if (field == nullptr) query_.RefreshParams();
}

void TCairnQueryDataLink::CheckBrowseMode() {
  if (query_.Active()) query_.CheckBrowseMode();
}

// ---- Construction

TCairnQuery::TCairnQuery(TComponent* owner)
    : TCairnDBDataSet(owner), params_(std::make_unique<TCairnParams>()), link_(*this) {
  // Edits made directly on the lines also arrive here, so the parsed statement and parameters
  // follow the text however it is changed.
  sql_.OnChange = [this](platform::TStringList&) { SQLChanged(); };
}

TCairnQuery::~TCairnQuery() {
  try {
    // Done here and not left to the base class: once this destructor has ended, virtual calls no
    // longer reach this class's SetDBFlag, and the statement is gone.
    Disconnect();
  } catch (...) {
    // A destructor has no one to report to.
  }
  link_.SetDataSource(nullptr);
  sql_.OnChange = nullptr;
}

const char* TCairnQuery::EngineVersion() const { return kEngineVersionText; }

// ---- The text

void TCairnQuery::SetSQL(const platform::TStringList& lines) {
  // Setting the same text again leaves an open or prepared query undisturbed.
  if (lines.Text() == sql_.Text()) return;
  Disconnect();
  sql_.Assign(lines);
}

void TCairnQuery::SetSQL(std::string_view text) {
  platform::TStringList lines;
  lines.SetText(text);
  SetSQL(lines);
}

void TCairnQuery::SQLChanged() {
  Disconnect();
  // ParseStatement reads on from scan_, so without the reset a new text would be entered at the
  // old position.
  scan_ = {};
  ParseStatement(sql_.Text(), CreatesParams());
  DataEvent(platform::dePropertyChange);
}

void TCairnQuery::ParseStatement(std::string_view text, bool create) {
  // Kept so that a retry can read this same statement again.
  saved_scan_ = scan_;
  // Parsed into a separate collection because ParseSQL clears the one it fills; params_ must still
  // hold the old values when they are copied over below.
  TCairnParams fresh;
  statement_text_ = fresh.ParseSQL(text, scan_, create);
  if (!create) return;
  // For "INSERT .. :id; DELETE .. :x; UPDATE .. :id" the second statement has no id, so params_
  // alone would lose it. run_values_ keeps it for the third.
  if (in_run_) {
    // Values met earlier in the run stay known by name for the statements after it.
    MergeValues(run_values_, *params_);
    fresh.AssignValues(run_values_);
  } else {
    fresh.AssignValues(*params_);
  }
  // Names the new statement lacks disappear from params_ here.
  params_->Assign(fresh);
}

// ---- Settings

void TCairnQuery::SetDataSource(platform::TDataSource* source) {
  // A query that is directly or indirectly its own master would refresh itself. The check precedes
  // the change, so a refusal leaves the old link in place.
  if (source != nullptr && IsLinkedTo(source)) platform::DatabaseError(platform::messages::kCircularDataLink);
  link_.SetDataSource(source);
}

void TCairnQuery::SetMaxRowCount(int32_t count) {
  max_row_count_ = count;
  // A statement already prepared takes the limit at once; later ones get it in PrepareStatement.
  if (statement_) statement_->SetMaxRowCount(count);
}

void TCairnQuery::SetReadOnly(bool read_only) {
  CheckInactive();
  read_only_ = read_only;
}

// ---- Preparation and the database

void TCairnQuery::SetPrepared(bool prepared) {
  CheckInactive();
  if (prepared == prepared_) return;
  if (!prepared) return ReleaseDatabase();
  // Checked before the flag is set, so that a blank text does not open the database.
  // PrepareStatement checks again because a run calls it directly.
  if (IsBlank(statement_text_)) platform::DatabaseError(component_messages::kNoSqlStatement);
  // A prepared statement keeps its database open.
  const bool held = SetDBFlag(kDatabaseUseCursor, true);
  try {
    PrepareStatement();
  } catch (...) {
    // The use of the database is given back only if it was taken by this call.
    if (!held) SetDBFlag(kDatabaseUseCursor, false);
    throw;
  }
}

void TCairnQuery::PrepareStatement() {
  if (IsBlank(statement_text_)) platform::DatabaseError(component_messages::kNoSqlStatement);
  TDataDirectory* directory = Database() != nullptr ? Database()->EngineDatabase() : nullptr;
  if (directory == nullptr) platform::DatabaseError(component_messages::kDatabaseClosed);
  // The old statement goes first; if preparing the new one fails, the query is left unprepared and
  // not with a statement for another text.
  FreeStatement();
  auto statement = std::make_unique<TQueryStatement>(directory->ShareUse());
  statement->SetRequestLive(request_live_);
  statement->SetMaxRowCount(max_row_count_);
  statement->Prepare(statement_text_, scan_.start_line, scan_.start_column);
  // Stored only once Prepare has succeeded; until then a failure destroys the local statement.
  statement_ = std::move(statement);
  prepared_ = true;
}

void TCairnQuery::FreeStatement() noexcept {
  prepared_ = false;
  statement_.reset();
}

void TCairnQuery::ReleaseDatabase() {
  FreeStatement();
  // An open dataset still needs the database, so the flag is cleared only when the query is
  // closed.
  if (!Active() && (DBFlags() & Bit(kDatabaseUseCursor)) != 0) SetDBFlag(kDatabaseUseCursor, false);
}

void TCairnQuery::Disconnect() {
  // The dataset's cursor is borrowed from the statement, so it must be closed before the statement
  // is freed.
  Close();
  ReleaseDatabase();
}

bool TCairnQuery::SetDBFlag(int flag, bool on) {
  // The statement keeps a use of the database: it goes before the database is given back.
  if (!on && DBFlags() == Bit(flag)) FreeStatement();
  return TCairnDBDataSet::SetDBFlag(flag, on);
}

// ---- Opening and running

DataSetCursor TCairnQuery::CreateCursor() {
  // ExecSQL has already run the statements, and running them again on opening would repeat their
  // changes.
  if (executed_cursor_ != nullptr) return DataSetCursor::Borrow(executed_cursor_);
  return DataSetCursor::Borrow(OpenResultCursor());
}

SqlCursor* TCairnQuery::OpenResultCursor() {
  // Catches a text of no lines; one made of blanks is refused by PrepareStatement.
  if (sql_.Count() == 0) platform::DatabaseError(component_messages::kNoSqlStatement);
  return ExecuteStatements();
}

void TCairnQuery::ExecSQL() {
  CheckInactive();
  SetDBFlag(kDatabaseUseCursor, true);
  try {
    SqlCursor* cursor = OpenResultCursor();
    // No cursor means the last statement gave no rows: there is nothing to open, and the database
    // can be given back.
    if (cursor == nullptr) {
      SetDBFlag(kDatabaseUseCursor, false);
      return;
    }
    executed_cursor_ = cursor;
    // The cursor is offered for this one Open only; a later opening must run the statements again.
    Finally forget{[this] { executed_cursor_ = nullptr; }};
    Open();
  } catch (...) {
    SetDBFlag(kDatabaseUseCursor, false);
    throw;
  }
}

SqlCursor* TCairnQuery::ExecuteStatements() {
  rows_affected_ = 0;
  execution_time_ = 0;
  TAbortAction action = aaContinue;
  bool several = false;
  bool started_here = false;
  bool aborted = false;
  SqlCursor* result = nullptr;
  // Joined once for the run: each statement is read from it at the scan position.
  const std::string text = sql_.Text();
  const size_t length = text.size();
  run_values_.Assign(*params_);
  in_run_ = true;
  WithRelease(
      [&] {
        for (;;) {
          // scan_ already stands behind the statement about to run, so a position within the text
          // means more follows. Positions are 1-based: a text of 13 characters is used up at 14.
          if (static_cast<size_t>(scan_.position) <= length) several = true;
          try {
            result = RunStatement(started_here);
          } catch (const std::exception& error) {
            // An earlier statement's cursor may still be held here although its statement has been
            // freed; it must not be returned when the run continues.
            result = nullptr;
            if (!DoQueryError(error, action)) {
              RollbackStartedTransaction(started_here);
              // With no OnQueryError handler the error goes on to the caller, after the rollback.
              throw;
            }
            if (action == aaAbort) {
              RollbackStartedTransaction(started_here);
              aborted = true;
              break;
            }
            // The statement is read again from where it began.
            if (action == aaRetry) scan_ = saved_scan_;
          }
          // Called after a failed statement too, when the handler chose to continue or retry.
          if (AfterExecute) AfterExecute(*this);
          if (static_cast<size_t>(scan_.position) > length) break;
          ParseStatement(text, CreatesParams());
          if (IsBlank(statement_text_)) break;
          // Freed only after the blank check, so the last statement run keeps its result alive. It
          // also clears prepared_, which makes RunStatement prepare the next text.
          FreeStatement();
        }
      },
      [&] {
        // The text rewinds, also after a failure, so that the next run starts at its beginning.
        if (several) {
          // A text of one statement skips this and stays prepared for the next run.
          scan_ = {};
          ParseStatement(text, CreatesParams());
          // The statement last run stays alive for its result, but is no longer the one to run.
          prepared_ = false;
        }
        // Cleared after the parse above, which needs in_run_ to give the first statement its
        // values back from run_values_.
        in_run_ = false;
        run_values_.Clear();
      });
  // Raised only after the release step, so the text is rewound before the caller sees the abort.
  if (aborted) platform::Abort();
  // Asking for a live result does not ensure one; the cursor tells whether the rows can be edited.
  if (result != nullptr && result->ReadOnly()) read_only_ = true;
  return result;
}

SqlCursor* TCairnQuery::RunStatement(bool& started_here) {
  if (!prepared_) PrepareStatement();
  TQueryStatement& statement = *statement_;
  return WithRelease(
      [&] {
        // Comes before the record is built, because OnGetParams and the master link fill in
        // parameters there.
        const ExecuteOptions options = WireEvents(statement.Kind(), started_here);
        if (BeforeExecute) BeforeExecute(*this);
        plan_text_.Clear();
        const ParamRecord record = params_->BuildParamRecord();
        const ExecuteResult result = statement.Execute(record.View(), options);
        if (!result.plan.empty()) {
          platform::TStringList lines;
          lines.SetText(result.plan);
          plan_text_.AddStrings(lines);
        }
        return result.cursor;
      },
      [&] {
        // A change that failed after committing batches reports those rows too.
        rows_affected_ += statement.RowsAffected();
        execution_time_ += statement.ExecutionTime();
        // The callbacks serve this execution only, while the statement may live on for its cursor
        // or another run.
        statement.Events() = {};
      });
}

// Wires only the events that suit the kind of statement and have a handler; the options tell the
// engine which reports are wanted.
ExecuteOptions TCairnQuery::WireEvents(uint8_t kind, bool& started_here) {
  StatementEvents& events = statement_->Events();
  // The query sums its statements' times (ExecutionTime).
  ExecuteOptions options{.plan_wanted = plan_wanted_, .timing_wanted = true};
  auto progress = [&](TProgressEvent& event) {
    if (!event) return;
    options.progress_wanted = true;
    // The capture refers to the query's own event member, which outlives this lambda. The handler
    // is tested again on each call, since it may be removed during the run.
    events.progress = [this, &event](uint16_t percent) {
      if (event) event(*this, percent);
    };
  };
  // Progress and log are wired independently, so either handler works without the other.
  auto stepped = [&](TSteppedProgressEvent& event, TLogEvent& log) {
    if (event) {
      options.progress_wanted = true;
      events.status = [this, &event](std::string_view step, uint16_t percent) {
        if (event) event(*this, std::string(step), percent);
      };
    }
    if (log) {
      options.log_wanted = true;
      events.log = [this, &log](std::string_view text) {
        if (log) log(*this, std::string(text));
      };
    }
  };
  auto data_lost = [&] {
    if (!OnDataLost) return;
    options.data_lost_wanted = true;
    // Both answers are references: what the handler sets goes straight back to the engine.
    events.data_lost = [this](uint8_t cause, std::string_view context, bool& go_on, bool& stop_asking) {
      if (OnDataLost) OnDataLost(*this, static_cast<TDataLossCause>(cause), std::string(context), go_on, stop_asking);
    };
  };
  switch (kind) {
    case kStatementSelect:
    case kStatementInsert:
    case kStatementUpdate:
    case kStatementDelete:
      if (OnQueryProgress) {
        options.progress_wanted = true;
        events.abort_progress = [this](uint16_t percent, bool& abort) {
          if (OnQueryProgress) OnQueryProgress(*this, percent, abort);
        };
      }
      // Handlers come before the master link: a value they set binds the parameter, and
      // SetParamsFromMaster leaves bound parameters alone.
      if (OnGetParams && params_->Count() > 0) OnGetParams(*this);
      if (link_.DataSource() != nullptr) SetParamsFromMaster();
      break;
    case kStatementAlterTable:
      progress(OnAlterProgress);
      data_lost();
      break;
    case kStatementOptimizeTable:
      progress(OnOptimizeProgress);
      break;
    case kStatementExportTable:
      progress(OnExportProgress);
      break;
    case kStatementImportTable:
      progress(OnImportProgress);
      break;
    case kStatementVerifyTable:
      stepped(OnVerifyProgress, OnVerifyLog);
      break;
    case kStatementRepairTable:
      stepped(OnRepairProgress, OnRepairLog);
      break;
    case kStatementUpgradeTable:
      stepped(OnUpgradeProgress, OnUpgradeLog);
      break;
    case kStatementCreateIndex:
      progress(OnIndexProgress);
      data_lost();
      break;
    case kStatementStartTransaction:
      // Lasts across the statements of the run: in "START TRANSACTION; INSERT .." a failing INSERT
      // is rolled back if the run stops there.
      started_here = true;
      break;
    case kStatementRollback:
    case kStatementCommit:
      // The run no longer has a transaction of its own, so a later error must not roll back one.
      started_here = false;
      break;
    default:
      break;
  }
  return options;
}

bool TCairnQuery::DoQueryError(const std::exception& error, TAbortAction& action) {
  // False means that nobody handled the error and the caller must rethrow it.
  if (!OnQueryError) return false;
  OnQueryError(*this, error, action);
  return true;
}

void TCairnQuery::RollbackStartedTransaction(bool started_here) {
  TCairnDatabase* database = Database();
  if (started_here && database != nullptr && database->InTransaction()) database->Rollback();
}

// ---- Master/detail

void TCairnQuery::SetParamsFromMaster() {
  platform::TDataSet* master = link_.DataSet();
  if (master == nullptr) return;
  master->FieldDefs().Update();
  for (int i = 0; i < params_->Count(); ++i) {
    TCairnParam& param = (*params_)[i];
    if (param.Bound()) continue;
    param.AssignField(master->FieldByName(param.Name()));
    // Still the master's: the next run takes the master's value again.
    param.SetBound(false);
  }
}

void TCairnQuery::RefreshParams() {
  DisableControls();
  // Runs on the early return and after a failed Open as well, so the controls do not stay
  // disabled.
  Finally enable{[this] { EnableControls(); }};
  platform::TDataSet* master = link_.DataSet();
  // In dsSetKey the master's fields hold search values being entered, not those of a record.
  if (master == nullptr || !Active() || master->State() == platform::dsSetKey) return;
  // Closing and opening runs the statements again, and WireEvents then takes the new master values
  // for the unbound parameters.
  Close();
  Open();
}

void TCairnQuery::GetDetailLinkFields(std::vector<platform::TField*>& master_fields,
                                      std::vector<platform::TField*>& detail_fields) {
  master_fields.clear();
  detail_fields.clear();
  platform::TDataSet* master = link_.DataSet();
  if (master == nullptr) return;
  for (int i = 0; i < params_->Count(); ++i) {
    const std::string& name = (*params_)[i].Name();
    platform::TField* master_field = master->FindField(name);
    // A parameter the master has no field for adds nothing to either list.
    if (master_field == nullptr) continue;
    master_fields.push_back(master_field);
    if (platform::TField* field = FindField(name); field != nullptr) detail_fields.push_back(field);
  }
}

// ---- Transfers

TDataCursor& TCairnQuery::TransferCursor() {
  // The cursor is dereferenced below, so a closed query must be refused first; all four transfers
  // pass through here.
  CheckActive();
  return *Cursor();
}

void TCairnQuery::ImportTable(const TextFileTransfer& transfer) { ImportFromFile(TransferCursor(), transfer); }

void TCairnQuery::ExportTable(const TextFileTransfer& transfer) { ExportToFile(TransferCursor(), transfer); }

void TCairnQuery::LoadFromStream(platform::TStream& stream) { LoadCursorFromStream(TransferCursor(), stream); }

void TCairnQuery::SaveToStream(platform::TStream& stream) { SaveCursorToStream(TransferCursor(), stream); }

}  // namespace cairn

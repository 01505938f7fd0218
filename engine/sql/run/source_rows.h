// The nested-loop rows of a query's bound tables and their joins, for one run: where each table
// stands, what each join puts on its joined table's cursor for the current rows of the tables
// before it (its filter, or the key range or key of its key search, as the plan says), and the stop
// the statement's progress handler may ask for. Everything it puts on the cursors comes off when
// it goes.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/sql/bind/prepared_query.h"
#include "engine/sql/plan/cursor_access.h"
#include "engine/sql/plan/query_plan.h"

namespace cairn {

class SourceRows {
 public:
  SourceRows(PreparedQuery& query, const QueryPlan& plan);
  SourceRows(const SourceRows&) = delete;
  SourceRows& operator=(const SourceRows&) = delete;

  // Nested-loop rows over the table and the tables joined below it.
  bool FirstRow(BoundTable& table);
  bool NextRow(BoundTable& table);
  // After the table's current record was deleted the next row comes from the record that follows,
  // never from the joins of the one that went.
  void CurrentRecordDeleted(const BoundTable& table);

  // Called for every record a walk reads: now and then, asks the progress handler (with the
  // percentage last reported) whether to stop, so that a walk that reads many records without the
  // driver moving on can still be stopped. True once it said stop.
  void StartWalk();
  void NoteProgress(int32_t percent) { progress_percent_ = percent; }
  bool WalkStopped() const { return stopped_; }

 private:
  struct JoinState {
    std::optional<CursorAccess> access;  // the join's filter, key range or index on the joined table
    FilterHandle filter{};
    bool started = false;               // stepped once in this walk
    std::vector<TExpToken*> constants;  // of the filter the cursor keeps, in the order of its operands
    std::vector<uint8_t> key_record;    // the key of a key search
  };
  // The records of a table whose rows a walk reads again and again, kept once read: a table that
  // a join without a condition reads (its WHERE filters, range and record check are the same for
  // every row of the tables before it) has the same records on every pass, so the first pass keeps
  // those that pass its check and the later ones read them from memory.
  enum class Kept : uint8_t { kNo, kFilling, kReady };
  static constexpr uint32_t kNoRecord = UINT32_MAX;
  struct TableState {
    bool at_end = false;
    bool current_deleted = false;
    bool outer_target = false;  // a LEFT OUTER join reads it: at its end it still gives a row of nulls
    // It or a table above it is an outer join's target: a row may go on while it stands at its end,
    // so its joins are stepped then too, for the tables below to stand for that row of nulls.
    bool nulls_go_on = false;
    Kept kept = Kept::kNo;
    std::vector<uint8_t> kept_records;  // the records that passed the check, one after another
    size_t kept_next = 0;               // where the next one starts
    // Rows found by a key search of the current index instead of a walk: the records whose field
    // key_field equals that of key_record (a join's equality on an indexed column, when the table
    // has no filters).
    bool key_lookup = false;
    bool key_pending = false;
    int16_t key_field = 0;
    int32_t key_fields = 0;
    bool key_unique = false;    // at most one record has the key: nothing is read after it
    bool key_absent = false;    // the search found no record: nothing is read
    bool key_recalled = false;  // the record found is in place already (RecallKey)
    const std::vector<uint8_t>* key_record = nullptr;
    // The records unique key searches found in this walk, by key (kNoRecord: none has it): a SELECT
    // reads the same table all along, so a key met again is not searched again. Up to
    // kMostKeptBytes of records; none for a table with BLOB fields (read through the cursor).
    bool remembers_keys = false;
    std::unordered_map<int64_t, uint32_t> found_by_key;  // where the record starts in found_records
    std::vector<uint8_t> found_records;
    int64_t searched_key = 0;  // the key of the search in hand, when remembered
    bool search_remembered = false;
    TExpToken* row_check = nullptr;  // the plan's check of each record
    // A SELECT's table without BLOB fields takes its cursor's records several at a time
    // (GetNextRecords): nothing the walk does between two of them changes the table or asks the
    // cursor where it stands (a walk with a progress handler does, and reads one at a time). Each
    // pass starts with a few and doubles them up to a bound, so a pass that stops early (a limit,
    // a join's first row) reads little past what it used.
    bool batched = false;
    bool pass_batched = false;   // batched, and this pass reports no progress (set as it begins)
    std::vector<uint8_t> batch;  // the records read and not yet taken, from batch_next to batch_end
    size_t batch_next = 0;
    size_t batch_end = 0;
    size_t batch_records = 0;      // how many the next read asks for
    std::vector<JoinState> joins;  // of the table's joins, by their place in the plan (QueryPlan::JoinsOf)
  };

  TableState& StateOf(const BoundTable& table);
  bool StopRequested();
  // Reads the next record that is live and passes the checks; false (at end) when none.
  bool MoveForward(BoundTable& table);
  // The cursor's next record into the table's record buffer; false (the buffer zeroed) at its end.
  bool NextCursorRecord(BoundTable& table, TableState& state);
  // The next kept record that passes the scan condition; false (at end, the record buffer zeroed)
  // when none.
  bool NextKeptRecord(BoundTable& table, TableState& state);
  // The next record of a key lookup (the found one first); false after the last that matches.
  bool NextKeyRecord(BoundTable& table, TableState& state);
  // The next record of the table that has a row with every join.
  bool NextOwnRow(BoundTable& table);
  bool StepJoins(BoundTable& table);  // every join stepped; true when all succeeded
  // The odometer over the table's joins up to k; listed_only moves only the placeholder joins (of
  // the tables listed after it in FROM).
  bool AdvanceJoins(BoundTable& table, size_t k, bool listed_only = false);
  // Narrows the joined table for the current rows of the tables before it and positions it on its
  // first row; true when there is one, or always for a LEFT OUTER join.
  bool Step(BoundTable& owner, size_t k);  // the owner's join k
  void ApplyKeySearch(const PlannedJoin& join, JoinState& state);
  void ApplyFilter(const PlannedJoin& join, JoinState& state);
  bool IsDriver(const BoundTable& table) const { return &table == plan_.Driver(); }
  // At the table's end: the joins below it are stepped only when a row may still go on.
  void StepJoinsAtEnd(BoundTable& table);
  void MarkNullsGoOn(const BoundTable& table, bool above);
  // A unique key search answered from the records found before; false when it was never made.
  bool RecallKey(BoundTable& table, TableState& state);
  void RememberKey(const BoundTable& table, TableState& state, bool found);

  PreparedQuery& query_;
  const QueryPlan& plan_;
  std::vector<TableState> tables_;  // by slot
  bool stopped_ = false;
  uint32_t reads_since_poll_ = 0;
  int32_t progress_percent_ = 0;
};

}  // namespace cairn

// The executor of a prepared SELECT: the result generators over the candidate rows
// (candidate_rows.h), TOP and the row limit, the set operations and the sub-query's IN test. It
// writes the rows into the query run's result (query_run.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/sql/bind/prepared_query.h"
#include "engine/sql/run/candidate_rows.h"
#include "engine/sql/run/query_run.h"

namespace cairn {

// The plan text's name of a set operation (UNION ... EXCEPT ALL).
std::string_view SetOperationText(uint8_t operation);

// One aggregate of one group while the rows are read.
struct Accumulator {
  int64_t count = 0;
  int64_t integer_sum = 0;
  double float_sum = 0;
  double float_squares = 0;
  std::unique_ptr<TExpToken> extreme;
  std::string list;
};

struct Group {
  std::vector<uint8_t> row;
  std::vector<Accumulator> states;
};

// A row of a result with the values of its BLOB fields.
struct HeldRow {
  std::vector<uint8_t> record;
  std::vector<std::pair<int16_t, std::vector<uint8_t>>> blobs;
};

class SelectExecutor {
 public:
  SelectExecutor(QueryRun& run, const QueryPlan& plan)
      : run_(run), q_(run.Query()), context_(q_.Context()), plan_(plan), rows_(q_, plan) {}

  bool Run();

 private:
  // Starts the run: the plan's ranges and filters go on, the IN test of a sub-query is made anew.
  void Reset();
  void BuildRow(std::vector<uint8_t>& row);
  void Accumulate(const BoundField& field, Accumulator& state);
  void Finish(Group& group);
  // The rows the result keeps in memory while it does; nullptr once they are the table's.
  KeptRows* InMemory() const;
  // The kept rows go to the result table, and the rows after them with them.
  void Spill();
  void AppendRow(std::vector<uint8_t>& row);
  // The rows after which a walk stops (the session's row limit, TOP where it needs no order), or
  // INT64_MAX; the same all through a run.
  int64_t RowLimit() const;
  void KeepTopRows(std::vector<uint8_t>& row, int32_t n);
  // The first ORDER BY column when TOP may weigh rows by it before building them (a column read
  // as it stands from an integer field of a table): the table's record and the field there, and
  // the column's field in a row kept.
  struct TopWeighing {
    const std::vector<uint8_t>* record = nullptr;
    const FieldDescriptor* source = nullptr;
    const FieldDescriptor* kept = nullptr;
    bool descending = false;

    // The current row sorts after a kept row whose column holds bound, on that column alone.
    bool Past(int64_t bound) const;
  };
  std::optional<TopWeighing> TopWeighingField() const;
  // The column's value in the last of the n rows kept, once n are kept in memory and it is not
  // NULL: a row Past it sorts after all of them.
  std::optional<int64_t> TopBound(const TopWeighing& weighing, int32_t n) const;
  void TrimTo(int32_t n);
  bool GeneratePlain();
  bool GenerateDistinct();
  bool GenerateGroups();
  bool GenerateOneGroup();
  void GenerateIdentity();
  void RunningSums();
  void MergePartners();
  void WriteRows(const std::vector<HeldRow>& rows);
  // Evaluates a tree over a row of the result (HAVING, expressions over aggregates).
  void EvaluateOnRow(TExpToken& tree, const std::vector<uint8_t>& row);
  std::string RowKey(std::span<const uint8_t> record) const;
  std::string GroupKey(std::span<const uint8_t> record) const;
  std::vector<Accumulator> NewStates() const;
  const FieldDescriptor& ResultField(int32_t column) const { return result_->Field(column); }
  SqlCursor& Result() const { return *result_->cursor; }

  QueryRun& run_;
  PreparedQuery& q_;
  StatementContext& context_;
  const QueryPlan& plan_;
  CandidateRows rows_;
  CannedResult* result_ = nullptr;
  KeptRowsCursor* kept_ = nullptr;
  int32_t written_ = 0;
  ResultTableBatch* batch_ = nullptr;
  std::vector<uint8_t> last_key_;  // the last row's key while TOP keeps the smallest rows
  std::vector<uint8_t> top_key_;   // scratch of KeepTopRows
  std::vector<uint8_t> top_row_;
};

// The rows of a query's canned result (visible fields compared), for the set operations of a parent.
std::vector<HeldRow> ReadResultRows(QueryRun& run);

}  // namespace cairn

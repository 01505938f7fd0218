// The executor of a prepared SELECT: the result generators over the candidate rows
// (candidate_rows.h), TOP and the row limit, the set operations and the sub-query's IN test.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/sql/bind/prepared_query.h"
#include "engine/sql/plan/plan_text.h"
#include "engine/sql/run/candidate_rows.h"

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

class ResultBatch;

class SelectExecutor {
 public:
  SelectExecutor(PreparedQuery& query, const QueryPlan& plan)
      : q_(query), context_(*query.context_), plan_(*query.context_->Plan), run_plan_(plan), rows_(query, plan) {}

  bool Run();

  // Rows of the result table (visible fields compared), for the set operations of a parent.
  std::vector<HeldRow> ReadRows();

 private:
  // Drops the filters of a previous run, the sub-query test's among them.
  void Reset();
  void BuildRow(std::vector<uint8_t>& row);
  void Accumulate(const BoundField& field, Accumulator& state);
  void Finish(Group& group);
  void AppendRow(std::vector<uint8_t>& row);
  bool RowLimitReached(int64_t count) const;
  void KeepTopRows(std::vector<uint8_t>& row, int32_t n);
  void TrimTo(int32_t n);
  bool GeneratePlain();
  bool GenerateDistinct();
  bool GenerateGroups();
  bool GenerateOneGroup();
  void GenerateIdentity();
  void RunningSums();
  void MergePartners();
  void WriteRows(const std::vector<HeldRow>& rows);
  std::string RowKey(std::span<const uint8_t> record) const;
  std::string GroupKey(std::span<const uint8_t> record) const;
  std::vector<Accumulator> NewStates() const;
  const FieldDescriptor& ResultField(int32_t column) const {
    return *q_.result_fields_[static_cast<size_t>(column - 1)];
  }

  PreparedQuery& q_;
  StatementContext& context_;
  PlanWriter& plan_;
  const QueryPlan& run_plan_;
  CandidateRows rows_;
  int32_t written_ = 0;
  ResultBatch* batch_ = nullptr;
  std::vector<uint8_t> last_key_;  // the last row's key while TOP keeps the smallest rows
  std::vector<uint8_t> top_key_;   // scratch of KeepTopRows
  std::vector<uint8_t> top_row_;
};

}  // namespace cairn

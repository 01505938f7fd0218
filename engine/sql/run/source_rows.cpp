// The one walk over candidate rows that SELECT, UPDATE and DELETE share: the nested-loop rows of
// the bound tables and their joins, each join's filter or key range set for the current rows of
// the tables before it.
//
// The FROM tables form a tree whose root (position 1) is the driver. A row of the query is one
// record of the driver with one record of every table below it: the driver moves through its
// records, and for each one every join narrows its joined table with a filter built from the join
// condition and the current values of the tables above it. NextRow advances the joined tables
// first, the last join first, like an odometer; a join whose restart finds no row makes the joins
// before it advance again, so no row is ever produced with an inner-joined table at its end.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/expr/expression_eval.h"
#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_sql_text.h"
#include "engine/sql/plan/where_optimizer.h"
#include "engine/sql/run/result_table.h"

namespace cairn {

namespace {

constexpr int32_t kEndOfTable = 8706;

// Where a token stands in its tree: the child taken at each step from the root (0 Left, 1 Right,
// 2 + i argument i).
std::vector<size_t> PathTo(const TExpToken* root, const TExpToken* target) {
  std::vector<size_t> path;
  std::function<bool(const TExpToken*)> find = [&](const TExpToken* node) {
    if (node == nullptr) return false;
    if (node == target) return true;
    const TExpToken* children[2] = {node->Left.get(), node->Right.get()};
    for (size_t i = 0; i < 2; ++i) {
      path.push_back(i);
      if (find(children[i])) return true;
      path.pop_back();
    }
    for (size_t i = 0; i < node->Arguments.size(); ++i) {
      path.push_back(2 + i);
      if (find(node->Arguments[i].get())) return true;
      path.pop_back();
    }
    return false;
  };
  find(root);
  return path;
}

TExpToken* FollowPath(TExpToken* root, const std::vector<size_t>& path) {
  TExpToken* node = root;
  for (size_t step : path) {
    if (node == nullptr) return nullptr;
    node = step == 0 ? node->Left.get() : step == 1 ? node->Right.get() : node->GetArgument(step - 2);
  }
  return node;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// BoundTable

void BoundTable::ChooseReadingOrder(int32_t order_index) {
  if (order_index >= 0) {
    Cursor->SetIndexByNumber(static_cast<uint8_t>(order_index));
  } else if (!WhereRange) {
    SqlChooseReadingOrder(*Cursor);
  }
}
bool BoundTable::NextKeyRecord() {
  if (!key_pending_ && KeyUnique) {
    std::fill(Record.begin(), Record.end(), 0);
    return false;
  }
  const int32_t code =
      key_pending_ ? Cursor->GetCurrentRecord(Record, RecordLock::kNone) : Cursor->GetNextRecord(Record);
  key_pending_ = false;
  const FieldDescriptor& field = *Cursor->FieldDescriptorAt(KeyField);
  const size_t at = field.Offset();
  if (code != 0 || std::memcmp(Record.data() + at, KeyRecord.data() + at, field.FieldSize() + 1u) != 0) {
    std::fill(Record.begin(), Record.end(), 0);
    return false;
  }
  return true;
}
bool BoundTable::MoveForward() {
  for (;;) {
    if (Query->StopRequested()) {
      AtEnd = true;
      return false;
    }
    if (KeyLookup ? !NextKeyRecord() : Cursor->GetNextRecord(Record) == kEndOfTable) {
      AtEnd = true;
      return false;
    }
    if (Record[record_layout::kStatus] != record_layout::kLive) continue;
    if (ScanCondition && !Query->Holds(*ScanCondition)) continue;
    return true;
  }
}
bool BoundTable::StepJoins() {
  bool all = true;
  for (auto& join : Joins) {
    if (!join->Step()) all = false;
  }
  return all;
}
bool BoundTable::FirstRow() {
  AtStart = AtEnd = false;
  current_deleted_ = false;
  if (KeyLookup) {
    key_pending_ = Cursor->FindKey({.record = KeyRecord, .field_count = KeyFields});
    if (!key_pending_) {
      // Positioned after the last record: the walk below finds nothing.
      Cursor->Last();
    }
  } else {
    Cursor->First();
  }
  if (!MoveForward()) {
    if (!Joins.empty() && Position != 1) StepJoins();
    return false;
  }
  if (Joins.empty()) return true;
  for (;;) {
    if (StepJoins()) return true;
    if (!MoveForward()) {
      if (Position != 1) StepJoins();
      return false;
    }
  }
}
bool BoundTable::AdvanceJoins(size_t k) {
  BoundJoin& join = *Joins[k];
  for (;;) {
    if (join.Joined->NextRow()) return true;
    if (k == 0 || !AdvanceJoins(k - 1)) return false;
    // A restart that finds no row sends the joins before it on again.
    if (join.Step()) return true;
  }
}
bool BoundTable::NextRow() {
  if (AtEnd) return false;
  if (current_deleted_) {
    current_deleted_ = false;
    return Joins.empty() ? MoveForward() : NextOwnRow();
  }
  if (Joins.empty()) return MoveForward();
  if (AdvanceJoins(Joins.size() - 1)) return true;
  return NextOwnRow();
}
bool BoundTable::NextOwnRow() {
  for (;;) {
    if (!MoveForward()) {
      if (Position != 1) StepJoins();
      return false;
    }
    bool all = true;
    for (auto& join : Joins) {
      if (!join->Step()) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
}
// ---------------------------------------------------------------------------------------------
// BoundJoin

bool BoundJoin::Step() {
  ApplyFilter();
  PrintScanCondition();
  const bool found = Joined->FirstRow();
  return found || Kind == kJoinLeftOuter;
}
bool BoundJoin::ApplyKeyRange() {
  SqlCursor& cursor = *Joined->Cursor;
  if (!key_range_checked_) {
    key_range_checked_ = true;
    TExpToken& node = *Condition;
    if (!IsSqlComparison(node) || node.Code != kOpEqual || !node.Left || !node.Right) return false;
    TExpToken* column = node.Left.get();
    TExpToken* value = node.Right.get();
    if (column->Kind != kTokenColumn || column->Source != Joined) std::swap(column, value);
    if (column->Kind != kTokenColumn || column->Source != Joined || column->FieldNumber <= 0) return false;
    if (HasColumnOf(value, *Joined) || !ExpressionHasColumns(value)) return false;
    const ColumnAccess access = AccessPathFor(*Joined, *column, *value);
    if (!access.key_search) return false;
    key_range_index_ = access.index;
    key_range_field_ = column->FieldNumber;
    key_range_value_ = value;
  }
  if (key_range_index_ < 0 || Joined->WhereRange) return false;
  PreparedQuery& query = *Owner->Query;
  const bool first = !key_range_set_;
  if (first) {
    cursor.SetIndexByNumber(static_cast<uint8_t>(key_range_index_));
    key_range_record_.assign(static_cast<size_t>(cursor.GetRecordSize()), 0);
  }
  EvaluateExpression(*key_range_value_, query.EvalContext());
  const FieldDescriptor& field = *cursor.FieldDescriptorAt(key_range_field_);
  const IndexDescriptor index = SqlIndexDescriptor(cursor, key_range_index_);
  const int32_t fields = index.ListedFieldCount() > 1 ? 1 : 0;
  if (!Joined->Filtered) {
    // No filter to honour: a key search finds the rows (NULL finds none: a null key byte
    // matches no stored value the lookup compares with).
    Joined->KeyLookup = true;
    Joined->KeyField = key_range_field_;
    Joined->KeyFields = fields;
    Joined->KeyUnique = index.Unique() && index.ListedFieldCount() == 1;
    Joined->KeyRecord = key_range_record_;
    if (key_range_value_->IsNull) {
      SetFieldNull(Joined->KeyRecord, field);
      Joined->KeyRecord[field.Offset()] = 2;
    } else {
      StoreInteger(Joined->KeyRecord, field, IntegerValueOf(*key_range_value_));
    }
  } else if (key_range_value_->IsNull) {
    // Nothing equals NULL: a range from 1 down to 0 in the index's order holds no key.
    std::vector<uint8_t> high = key_range_record_;
    const bool descending = index.FieldDescending(0);
    StoreInteger(high, field, descending ? 0 : 1);
    StoreInteger(key_range_record_, field, descending ? 1 : 0);
    cursor.SetRange({.record = high, .field_count = fields}, {.record = key_range_record_, .field_count = fields});
  } else {
    StoreInteger(key_range_record_, field, IntegerValueOf(*key_range_value_));
    cursor.SetRange({.record = key_range_record_, .field_count = fields},
                    {.record = key_range_record_, .field_count = fields});
  }
  key_range_set_ = true;
  if (first) {
    PlanWriter& plan = *query.Context().Plan;
    plan.WriteBlock("The expression:");
    plan.WriteBlock(RenderExpression(Condition.get()));
    std::string line = "is " + std::string(OptimizationText(kOptimized));
    if (query.JoinOptimizeCosts()) {
      line += " and is estimated to cost " + std::to_string(index.KeyLength()) + " bytes per candidate row";
    }
    plan.WriteBlock(line);
  }
  return true;
}
void BoundJoin::ApplyFilter() {
  if (!Condition) return;
  if (ApplyKeyRange()) return;
  SqlCursor& cursor = *Joined->Cursor;
  PreparedQuery& query = *Owner->Query;
  if (Filter == nullptr) {
    std::vector<OuterOperand> outer;
    std::unique_ptr<TExpToken> tree = BuildFilterExpression(*Condition, &outer);
    std::vector<std::vector<size_t>> paths;
    for (OuterOperand& operand : outer) paths.push_back(PathTo(tree.get(), operand.constant));
    TFilter& filter = cursor.AddFilter(std::move(tree), {.estimate = query.JoinOptimizeCosts()});
    Joined->Filtered = true;
    Filter = &filter;
    // The cursor re-prepares its filter from the copy it keeps (taken as the tree was given): the
    // constants to refresh are there.
    for (size_t i = 0; i < outer.size(); ++i) {
      TExpToken* constant = FollowPath(filter.source.get(), paths[i]);
      if (constant == nullptr) query.Context().RaiseExecutionError("Internal error: join filter error");
      outer_.push_back({constant, outer[i].source});
    }
  }
  for (OuterOperand& operand : outer_) {
    auto* source = const_cast<TExpToken*>(operand.source);
    EvaluateExpression(*source, query.EvalContext());
    const std::string text = operand.constant->Text;
    operand.constant->AssignValue(*source);
    operand.constant->Text = text;
  }
  const bool first = !Filter->active;
  cursor.UpdateFilter(*Filter);
  if (first) {
    WriteFilterPlan(*Condition);
    cursor.ActivateFilter(Filter);
    Joined->ChooseReadingOrder();
  }
}
void BoundJoin::WriteFilterPlan(const TExpToken& condition) {
  PlanWriter& plan = *Owner->Query->Context().Plan;
  if (!plan.Enabled()) return;
  if (ExpressionHasTextSearch(&condition)) {
    plan.WriteBlock(
        "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for any I/O costs");
  }
  if (ExpressionHasNot(&condition)) {
    plan.WriteBlock(
        "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due to the need for "
        "an additional record scan to remove deleted records");
  }
  plan.WriteBlock("The expression:");
  plan.WriteBlock(RenderExpression(&condition));
  std::string line = Filter->reordered ? "has been rewritten and is " : "is ";
  line += OptimizationText(Filter->optimisation_level);
  if (Owner->Query->JoinOptimizeCosts()) {
    line += " and is estimated to cost " + std::to_string(Joined->Cursor->GetRecordSize()) + " bytes per candidate row";
  }
  plan.WriteBlock(line);
}
void BoundJoin::PrintScanCondition() {
  if (ScanShown || !Joined->ScanCondition) return;
  ScanShown = true;
  PlanWriter& plan = *Owner->Query->Context().Plan;
  plan.WriteBlock("The expression:");
  plan.WriteBlock(RenderExpression(Joined->ScanCondition.get()));
  plan.WriteBlock(std::string("is ") + std::string(OptimizationText(kUnOptimized)));
}
}  // namespace cairn

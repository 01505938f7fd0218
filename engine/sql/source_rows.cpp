// Source tables and their joins: opening, nested-loop navigation, join filters and the
// distribution of a join condition into filter, WHERE and scan parts.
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
#include "engine/sql/result_table.h"
#include "engine/sql/where_optimizer.h"

namespace cairn {

namespace {

// Feeds a query its source rows by walking cursors nested along the join tree. Each table keeps
// one current record; a join evaluates its condition against the records above it, narrows the
// joined cursor by key lookup, index range or filter, and then restarts that table with FirstRow.
// Records that pass the narrowing still have to be live and satisfy the table's scan condition. A
// table must be opened and its record buffer allocated before FirstRow, and FirstRow must come
// before NextRow. Conditions must be distributed before the first Step, because a built filter
// keeps pointers into them.
constexpr int32_t kEndOfTable = 8706;

// Where a token stands in its tree: the child taken at each step from the root (0 Left, 1 Right,
// 2 + i argument i).
std::vector<size_t> PathTo(const TExpToken* root, const TExpToken* target) {
  // The search works depth first and backtracks: a step is pushed before a child is tried and
  // popped when the child fails, so on success the vector holds just the way down. The first
  // argument of the root's right child gives {1, 2}. The root itself gives an empty path, and so
  // does a target that is not in the tree.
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

// Replays a path from PathTo in another tree of the same shape; {1, 2} goes to Right and then to
// argument 0. A missing node on the way yields null, which ApplyFilter turns into an execution
// error.
TExpToken* FollowPath(TExpToken* root, const std::vector<size_t>& path) {
  TExpToken* node = root;
  for (size_t step : path) {
    if (node == nullptr) return nullptr;
    node = step == 0 ? node->Left.get() : step == 1 ? node->Right.get() : node->GetArgument(step - 2);
  }
  return node;
}

// Tables are told apart by the address of their BoundTable, so two FROM entries over the same
// stored table count as different ones.
bool HasColumnOf(const TExpToken* tree, const BoundTable& table) {
  bool found = false;
  VisitTokens(tree, [&](const TExpToken& token) {
    if (token.Kind == kTokenColumn && token.Source == &table) found = true;
    return found;
  });
  return found;
}

// A constant token typed as the operand it stands for.
std::unique_ptr<TExpToken> ConstantFor(const TExpToken& operand) {
  // The token takes its type from the operand but starts as NULL, since no outer row has been read
  // yet; ApplyFilter puts in the real value before the filter is used. Its text is the rendered
  // operand, so the constant still shows which expression it stands for.
  auto constant = std::make_unique<TExpToken>();
  constant->Kind = kTokenConstant;
  constant->Text = RenderExpression(&operand);
  constant->Line = operand.Line;
  constant->Column = operand.Column;
  constant->AssignValue(operand);
  constant->IsNull = true;
  return constant;
}

}  // namespace

std::string_view OptimizationText(uint8_t level) {
  switch (level) {
    case kOptimized:
      return "OPTIMIZED";
    case kPartiallyOptimized:
      return "PARTIALLY-OPTIMIZED";
    default:
      return "UN-OPTIMIZED";
  }
}

std::string_view JoinTypeText(uint8_t kind) {
  switch (kind) {
    case kJoinInner:
      return "INNER JOIN";
    case kJoinLeftOuter:
      return "LEFT OUTER JOIN";
    case kJoinRightOuter:
      return "RIGHT OUTER JOIN";
    default:
      return "CARTESIAN JOIN";
  }
}

// ---------------------------------------------------------------------------------------------
// BoundTable

BoundTable::BoundTable(PreparedQuery& query, const TSourceTable& parsed)
    : Query(&query),
      Parsed(&parsed),
      TableName(parsed.TableName),
      CorrelationName(parsed.CorrelationName),
      FromNumber(parsed.FromNumber) {}

// An order_index of 0 or more forces that index. Otherwise an order is chosen here, unless
// WhereRange is set: then the cursor keeps the order it has.
void BoundTable::ChooseReadingOrder(int32_t order_index) {
  if (order_index >= 0) {
    Cursor->SetIndexByNumber(static_cast<uint8_t>(order_index));
  } else if (!WhereRange) {
    SqlChooseReadingOrder(*Cursor);
  }
}

BoundTable::~BoundTable() {
  // Joins drop their filters from cursors that are still open; the cursor goes before its database.
  Joins.clear();
  ScanCondition.reset();
  if (Cursor) {
    // An exception leaving a destructor would end the program, so a failing Close is swallowed and
    // the handles are still released in order.
    try {
      Cursor->Close();
    } catch (...) {
    }
    Cursor.Reset();
  }
  OwnDatabase.Reset();
}

// An unnamed database is the statement's own: directory points at it and the returned handle is
// empty. For a named one directory points into the returned handle, so the caller must keep that
// handle for as long as it uses directory.
DatabaseHandle OpenDatabaseOf(StatementContext& context, const std::string& name, TDataDirectory*& directory) {
  if (name.empty()) {
    directory = context.Database;
    return {};
  }
  const bool memory = IsMemoryDatabase(name);
  DatabaseHandle database = context.Session().OpenDatabase(memory ? std::string(kMemoryDatabaseName) : std::string(),
                                                           memory ? std::string() : name);
  directory = database.get();
  return database;
}

void BoundTable::Open(bool live) {
  OwnDatabase = OpenDatabaseOf(Query->Context(), Parsed->DatabaseName, Directory);
  Cursor = OpenSqlCursor(*Directory, {.table_name = TableName,
                                      .open = {.exclusive = Parsed->Exclusive, .read_only = !live},
                                      .flags = {.SourceCursor = true}});
  // The old buffer goes, as its size belonged to the previous cursor. AllocateRecordBuffer has to
  // run before a row is read, because NextKeyRecord compares bytes directly inside Record.
  Record.clear();
}

void BoundTable::AllocateRecordBuffer() { Record.assign(static_cast<size_t>(Cursor->GetRecordSize()), 0); }

int32_t BoundTable::FieldNumberByName(std::string_view name) const { return Cursor->TableFieldNumberByName(name); }

// Joining the same table again with the same kind, or over a Cartesian join, does not add a second
// join: the existing one takes the kind and gets the new condition ANDed to its own. So a
// Cartesian pair that later receives an inner condition becomes one inner join. The returned
// reference survives growth of Joins, which holds pointers.
BoundJoin& BoundTable::AddJoin(uint8_t kind, std::unique_ptr<TExpToken> condition, BoundTable& joined) {
  for (auto& join : Joins) {
    if (join->Joined == &joined && (join->Kind == kind || join->Kind == kJoinCartesian)) {
      join->Kind = kind;
      if (condition) AndExpressions(join->Condition, std::move(condition));
      return *join;
    }
  }
  Joins.push_back(std::make_unique<BoundJoin>(*this, kind, std::move(condition), joined));
  return *Joins.back();
}

bool BoundTable::HasJoin(uint8_t kind, const BoundTable& joined) const {
  for (const auto& join : Joins) {
    if (join->Kind == kind && join->Joined == &joined) return true;
  }
  return false;
}

// Position is the depth in the tree, not a running number: two tables joined directly to the
// driver (1) both get 2, and a table below either gets 3. Tables behind a Cartesian join keep the
// position they had, as does everything below them.
void BoundTable::RenumberJoined() {
  for (auto& join : Joins) {
    if (join->Kind == kJoinCartesian) continue;
    join->Joined->Position = static_cast<uint16_t>(Position + 1);
    join->Joined->RenumberJoined();
  }
}

void BoundTable::AddScanCondition(std::unique_ptr<TExpToken> condition) {
  AndExpressions(ScanCondition, std::move(condition));
}

// A join reads the current records of the tables it refers to, so it must be stepped after the
// joins that move them. The result is the place just behind the last such join: with joins to B, C
// and D, one that refers to C gets 2, and one that refers to none of them gets 0.
size_t BoundTable::JoinInsertIndex(const BoundJoin& join) const {
  size_t index = 0;
  for (size_t i = 0; i < Joins.size(); ++i) {
    if (join.References(*Joins[i]->Joined)) index = i + 1;
  }
  return index;
}

bool BoundTable::NextKeyRecord() {
  // A unique key has one match at most, so once that has been handed out, or FindKey found
  // nothing, the walk ends without touching the cursor.
  if (!key_pending_ && KeyUnique) {
    std::fill(Record.begin(), Record.end(), 0);
    return false;
  }
  // After a successful FindKey the cursor already stands on the match, which must be read in
  // place; stepping first would lose it. Later calls step on through the index.
  const int32_t code =
      key_pending_ ? Cursor->GetCurrentRecord(Record, RecordLock::kNone) : Cursor->GetNextRecord(Record);
  key_pending_ = false;
  const FieldDescriptor& field = *Cursor->FieldDescriptorAt(KeyField);
  const size_t at = field.Offset();
  // Equal keys lie side by side in the index, so the first record with another key ends the walk.
  // The comparison takes one byte more than the field size because the field's null byte stands
  // before its value. Clearing Record keeps the last match from showing through in an unmatched
  // outer row.
  if (code != 0 || std::memcmp(Record.data() + at, KeyRecord.data() + at, field.FieldSize() + 1u) != 0) {
    std::fill(Record.begin(), Record.end(), 0);
    return false;
  }
  return true;
}

bool BoundTable::MoveForward() {
  for (;;) {
    // The stop request is tested for each record, not each row, so a long scan whose records are
    // all rejected can still be broken off. To the callers a stop looks like the end of the table.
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

// Goes on after a failure on purpose: every join is restarted, so none keeps its place from an
// earlier outer record. NextOwnRow breaks off instead, since there the row is simply dropped.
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
    // A match is only noted here; NextKeyRecord reads it through key_pending_ when MoveForward
    // runs below.
    key_pending_ = Cursor->FindKey({.record = KeyRecord, .field_count = KeyFields});
    if (!key_pending_) {
      // Positioned after the last record: the walk below finds nothing.
      Cursor->Last();
    }
  } else {
    Cursor->First();
  }
  if (!MoveForward()) {
    // This table has no row, but a LEFT OUTER join above may still deliver one, so the tables
    // below are restarted rather than left on records of the previous outer row. The driver has no
    // join above it and needs none of this.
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

// Joins 0 to k act as digits with k the fastest. With joined tables X and Y the rows come as x1
// y1, x1 y2, and then X moves to x2 and Y restarts with a filter for x2. If Y has nothing for x2,
// its AtEnd makes the next NextRow fail at once, and X moves again. False means that all digits up
// to k are used up.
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
  // When the current record is marked deleted, its remaining joined combinations are skipped and
  // this table itself moves on.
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
    // One failing join is enough to reject this record. The joins after it need no restart,
    // because the next record starts again from the first join.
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

BoundJoin::~BoundJoin() {
  try {
    DropFilter();
  } catch (...) {
  }
}

// The filter must be set before FirstRow, as it depends on the current outer values. A LEFT OUTER
// join reports success even without a match; the joined table is then at its end, so the next
// NextRow fails and the unmatched row appears just once.
bool BoundJoin::Step() {
  ApplyFilter();
  PrintScanCondition();
  const bool found = Joined->FirstRow();
  return found || Kind == kJoinLeftOuter;
}

void BoundJoin::DropFilter() {
  if (Filter != nullptr && Joined->Cursor && Joined->Cursor->Active()) Joined->Cursor->DropFilter(Filter);
  // key_range_set_ is also true for key lookups, which set no range on the cursor, so only the
  // other case has one to reset.
  if (key_range_set_ && !Joined->KeyLookup && Joined->Cursor && Joined->Cursor->Active()) Joined->Cursor->ResetRange();
  Filter = nullptr;
  key_range_set_ = false;
  Joined->KeyLookup = false;
  // These operands point into the filter's tree and must not outlive it.
  outer_.clear();
}

// Tries to replace the filter by an index search, which works when the whole condition is one
// equality between a column of the joined table and a value from other tables. False tells
// ApplyFilter to use a filter. The condition is examined on the first call only; afterwards
// key_range_index_ decides, and a negative one means no search.
bool BoundJoin::ApplyKeyRange() {
  SqlCursor& cursor = *Joined->Cursor;
  if (!key_range_checked_) {
    key_range_checked_ = true;
    TExpToken& node = *Condition;
    if (!IsSqlComparison(node) || node.Code != kOpEqual || !node.Left || !node.Right) return false;
    TExpToken* column = node.Left.get();
    TExpToken* value = node.Right.get();
    // The joined column may stand on either side of the equality.
    if (column->Kind != kTokenColumn || column->Source != Joined) std::swap(column, value);
    if (column->Kind != kTokenColumn || column->Source != Joined || column->FieldNumber <= 0) return false;
    // The value must be known before the joined table is read, so it may not use that table's
    // columns, and it must have some column to follow the outer row.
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
  // An index over several fields is searched by its first field alone.
  const int32_t fields = index.ListedFieldCount() > 1 ? 1 : 0;
  if (!Joined->Filtered) {
    // No filter to honour: a key search finds the rows (NULL finds none: a null key byte
    // matches no stored value the lookup compares with).
    Joined->KeyLookup = true;
    Joined->KeyField = key_range_field_;
    Joined->KeyFields = fields;
    // Uniqueness must come from this one field: under a unique index on (k, a) many records can
    // share the same k, and stopping after one would lose rows.
    Joined->KeyUnique = index.Unique() && index.ListedFieldCount() == 1;
    // A fresh copy of the blank record each time, so a NULL mark from one outer row does not reach
    // the next.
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
    // In ascending order the range starts at 1 and ends at 0. In a descending index 1 comes before
    // 0, so the two are exchanged and the range still runs backwards.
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
  // The plan gets its text once, not once for each outer row.
  if (first) {
    PlanWriter& plan = query.Context().Plan;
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

// Runs for every outer row. The filter is built and added to the cursor the first time; after that
// only the constants are refreshed and the filter updated. Without a condition the joined table is
// read whole.
void BoundJoin::ApplyFilter() {
  if (!Condition) return;
  if (ApplyKeyRange()) return;
  SqlCursor& cursor = *Joined->Cursor;
  PreparedQuery& query = *Owner->Query;
  if (Filter == nullptr) {
    std::vector<OuterOperand> outer;
    std::unique_ptr<TExpToken> tree = BuildFilterExpression(*Condition, &outer);
    std::vector<std::vector<size_t>> paths;
    // Paths are taken while the tree is still here: AddFilter receives it, and the pointers in
    // outer do not lead into the cursor's own copy.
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
    // Evaluation stores its result in the token itself, hence the cast.
    auto* source = const_cast<TExpToken*>(operand.source);
    EvaluateExpression(*source, query.EvalContext());
    // The text is put back after the assignment, so the constant goes on naming its outer
    // expression.
    const std::string text = operand.constant->Text;
    operand.constant->AssignValue(*source);
    operand.constant->Text = text;
  }
  // Must be read before ActivateFilter, as it marks the one pass that writes the plan, activates
  // the filter and chooses the reading order.
  const bool first = !Filter->active;
  cursor.UpdateFilter(*Filter);
  if (first) {
    WriteFilterPlan(*Condition);
    cursor.ActivateFilter(Filter);
    Joined->ChooseReadingOrder();
  }
}

void BoundJoin::WriteFilterPlan(const TExpToken& condition) {
  PlanWriter& plan = Owner->Query->Context().Plan;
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
    // A filter is costed by the whole record of the joined table, where ApplyKeyRange uses the
    // length of the index key.
    line += " and is estimated to cost " + std::to_string(Joined->Cursor->GetRecordSize()) + " bytes per candidate row";
  }
  plan.WriteBlock(line);
}

void BoundJoin::PrintScanCondition() {
  // Step comes here for each outer row, but the scan condition is shown once.
  if (ScanShown || !Joined->ScanCondition) return;
  ScanShown = true;
  PlanWriter& plan = Owner->Query->Context().Plan;
  plan.WriteBlock("The expression:");
  plan.WriteBlock(RenderExpression(Joined->ScanCondition.get()));
  plan.WriteBlock(std::string("is ") + std::string(OptimizationText(kUnOptimized)));
}

// Copies the condition for the joined cursor, replacing the largest possible parts: for joined
// table b, b.x = a.y + 1 keeps b.x and turns a.y + 1 into a single constant. Literals are copied
// as they are. Each entry in outer pairs a new constant with its source inside the condition, so
// the condition must stay in place while the filter is in use.
std::unique_ptr<TExpToken> BoundJoin::BuildFilterExpression(const TExpToken& condition,
                                                            std::vector<OuterOperand>* outer) const {
  // Parts without a column of the joined table become constants of the current outer values.
  if (!HasColumnOf(&condition, *Joined) && ExpressionHasColumns(&condition)) {
    auto constant = ConstantFor(condition);
    if (outer != nullptr) outer->push_back({constant.get(), &condition});
    return constant;
  }
  auto copy = std::make_unique<TExpToken>();
  copy->Assign(condition);
  if (condition.Left) {
    copy->Left = BuildFilterExpression(*condition.Left, outer);
    copy->Left->Parent = copy.get();
  }
  if (condition.Right) {
    copy->Right = BuildFilterExpression(*condition.Right, outer);
    copy->Right->Parent = copy.get();
  }
  for (const auto& argument : condition.Arguments) {
    if (!argument) {
      // An empty argument keeps its slot, so the ones after it keep their numbers.
      copy->Arguments.emplace_back();
      continue;
    }
    auto built = BuildFilterExpression(*argument, outer);
    built->Parent = copy.get();
    copy->Arguments.push_back(std::move(built));
  }
  if (IsSqlComparison(*copy) && copy->Left && copy->Right && !HasColumnOf(copy->Left.get(), *Joined) &&
      HasColumnOf(copy->Right.get(), *Joined)) {
    // The filter gets the joined table's side on the left: a.y < b.x becomes b.x > constant.
    SwapCompareOperands(*copy);
  }
  return copy;
}

// Measures how well a filter could use the indexes without adding one to the cursor. The outer
// parts are NULL constants here, as only the form of the condition is needed.
uint8_t BoundJoin::ConditionLevel(const TExpToken& condition) const {
  std::unique_ptr<TExpToken> tree = BuildFilterExpression(condition);
  ExpEvalContext context;
  context.Locale = Joined->Cursor->GetLocaleID();
  std::unique_ptr<TExpToken> prepared = PrepareExpression(*tree, context, false, false);
  return Joined->Cursor->GetOptimizationLevel(*prepared);
}

// Each comparison is mirrored, operator and operands together, so a.x < b.y becomes b.y > a.x and
// stays true for the same rows.
void BoundJoin::ReverseCondition() {
  if (!Condition) return;
  VisitTokens(Condition.get(), [](TExpToken& token) {
    if (IsSqlComparison(token) && token.Left && token.Right) SwapCompareOperands(token);
    return false;
  });
}

// True when this join or one hanging below it reads the table; JoinInsertIndex needs the lower
// ones too, because stepping this join restarts them as well.
bool BoundJoin::References(const BoundTable& table) const {
  // The joins below the joined table, each once: a link that led back up would otherwise be
  // followed for ever.
  std::vector<const BoundJoin*> pending{this};
  std::vector<const BoundJoin*> seen;
  while (!pending.empty()) {
    const BoundJoin* join = pending.back();
    pending.pop_back();
    if (std::find(seen.begin(), seen.end(), join) != seen.end()) continue;
    seen.push_back(join);
    if (join->ConditionReferences(table)) return true;
    for (const auto& below : join->Joined->Joins) pending.push_back(below.get());
  }
  return false;
}

bool BoundJoin::ConditionReferences(const BoundTable& table) const {
  bool found = false;
  if (Condition) {
    VisitTokens(Condition.get(), [&](const TExpToken& token) {
      if (IsSqlComparison(token)) {
        // Of each side only the table of its first column is looked at.
        if (FirstColumnTable(token.Left.get()) == &table || FirstColumnTable(token.Right.get()) == &table) {
          found = true;
        }
      }
      return found;
    });
  }
  return found;
}

void BoundJoin::DistributeCondition() {
  if (!Condition) return;
  // Any outcome but kKept means the whole condition has gone elsewhere.
  if (Distribute(Condition, false, true) != Outcome::kKept) Condition.reset();
}

BoundJoin::Outcome BoundJoin::Distribute(std::unique_ptr<TExpToken>& part, bool inside_or, bool whole) {
  PreparedQuery& query = *Owner->Query;
  const ExpressionTableSet tables = ExpressionTables(part.get());
  const bool one_table = !tables.spans && tables.tables.Count() <= 1;
  auto move_to_where = [&] {
    AndExpressions(query.Where(), std::move(part));
    return Outcome::kMovedToWhere;
  };
  auto move_to_scan = [&] {
    Joined->AddScanCondition(std::move(part));
    return Outcome::kMovedToScan;
  };
  // A one-table part of a LEFT OUTER join: kept where the filter can use it, else scanned.
  auto outer_part = [&] {
    if (inside_or || !whole || ConditionLevel(*part) != kUnOptimized) return Outcome::kKept;
    return move_to_scan();
  };
  TExpToken& node = *part;
  if (node.Kind == kTokenUnary && node.Code == kOpNot) {
    if (!one_table) return move_to_scan();
    if (Kind == kJoinInner) return inside_or ? Outcome::kKept : move_to_where();
    if (Kind == kJoinCartesian) {
      Distribute(node.Left, inside_or, false);
      return Outcome::kKept;
    }
    return outer_part();
  }
  if (node.Kind == kTokenBinary && (node.Code == kOpAnd || node.Code == kOpOr)) {
    const bool is_or = node.Code == kOpOr;
    // An OR across tables cannot be split, so it is tested as a whole on each joined record.
    if (is_or && !one_table) return move_to_scan();
    // With no join comparison on either side there is nothing to keep for the join, so the part is
    // moved in one piece.
    if (!HasJoinComparison(node.Left.get()) && !HasJoinComparison(node.Right.get())) {
      if (Kind == kJoinInner) return inside_or ? Outcome::kKept : move_to_where();
      if (Kind == kJoinLeftOuter) return outer_part();
    }
    const Outcome left = Distribute(node.Left, inside_or || is_or, false);
    const Outcome right = Distribute(node.Right, inside_or || is_or, false);
    const bool left_moved = left != Outcome::kKept;
    const bool right_moved = right != Outcome::kKept;
    if (left_moved && right_moved) {
      // Both halves are gone, perhaps to different places; callers only test for kKept, so either
      // moved outcome would do.
      part.reset();
      return Outcome::kMovedToWhere;
    }
    if (left_moved) {
      // The surviving half is taken out first, because assigning to part destroys node, and with
      // it the parent link read here.
      std::unique_ptr<TExpToken> keep = std::move(node.Right);
      keep->Parent = node.Parent;
      part = std::move(keep);
    } else if (right_moved) {
      std::unique_ptr<TExpToken> keep = std::move(node.Left);
      keep->Parent = node.Parent;
      part = std::move(keep);
    }
    return Outcome::kKept;
  }
  if (IsSqlComparison(node) && node.Left && node.Right) {
    const bool left_columns = ExpressionHasColumns(node.Left.get());
    const bool right_columns = ExpressionHasColumns(node.Right.get());
    if (left_columns && right_columns) {
      // A side that mixes tables cannot become a single column or constant in the filter, so the
      // comparison is made during the scan.
      if (ExpressionTables(node.Left.get()).spans || ExpressionTables(node.Right.get()).spans) return move_to_scan();
      const ExpressionTableSet left = ExpressionTables(node.Left.get());
      const ExpressionTableSet right = ExpressionTables(node.Right.get());
      if (left.tables.Count() > 1 || right.tables.Count() > 1) {
        return move_to_scan();
      }
      // One table on each side, and not the same one: this is the comparison that links the
      // tables, and it stays.
      if (!one_table) return Outcome::kKept;
    } else if (right_columns) {
      // Puts the column on the left: 3 < b.x becomes b.x > 3.
      SwapCompareOperands(node);
    }
    if (!left_columns && !right_columns) return Outcome::kKept;
  } else if (!(node.Kind == kTokenFunction || node.Kind == kTokenExtended || node.Kind == kTokenBinary)) {
    return Outcome::kKept;
  }
  // What arrives here is a one-table comparison, or a function or operator other than AND, OR and
  // NOT. Across several tables it is scanned; otherwise the join kind decides, and a Cartesian
  // join keeps it.
  if (!one_table) return move_to_scan();
  if (Kind == kJoinInner) return inside_or ? Outcome::kKept : move_to_where();
  if (Kind == kJoinLeftOuter) return outer_part();
  return Outcome::kKept;
}

}  // namespace cairn

// Preparation of SELECT: sources opened, the select list expanded, typed and named, the clause
// checks with their messages, the ORDER BY index and single-aggregate tests, the live-or-canned
// decision, and the WHERE, HAVING and JOIN conditions typed and bound to the tables.
#include <algorithm>
#include <map>

#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/locale_compare.h"
#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_sql_text.h"
#include "engine/sql/bind/prepared_query.h"
#include "engine/sql/bind/record_values.h"

namespace cairn {

namespace {

// Turns a parsed SELECT into bound form. PrepareSelect opens the FROM tables, builds and types the
// select list, resolves ORDER BY and decides whether the first table's cursor can itself be the
// result; if not, joins, HAVING and the grouping checks follow. SelectBinder is the callback
// through which the expression verifier ties column names to source tables, sub-queries or result
// columns. The steps hand their findings on in fields_, order_by_ and shape_, so their order
// matters: the index test, for example, reads the resolved ORDER BY keys, and the live decision
// reads the index test.
constexpr size_t kMaxResultFields = 1024;
constexpr size_t kMaxClauseItems = 1024;
// What the result table's indexes hold: ORDER BY columns and RecordID, GROUP BY columns.
constexpr size_t kMaxOrderByIndexFields = 127;
constexpr size_t kMaxGroupByIndexFields = 128;
constexpr size_t kMaxResultName = 60;

struct MapNode {
  static void Pairs(const TExpToken* a, TExpToken* b, std::map<const TExpToken*, TExpToken*>& map) {
    if (a == nullptr || b == nullptr) return;
    map[a] = b;
    Pairs(a->Left.get(), b->Left.get(), map);
    Pairs(a->Right.get(), b->Right.get(), map);
    for (size_t i = 0; i < a->Arguments.size() && i < b->Arguments.size(); ++i) {
      Pairs(a->Arguments[i].get(), b->Arguments[i].get(), map);
    }
  }
};

std::string_view AggregatePrefix(uint8_t kind) {
  switch (kind) {
    case kAggregateSum:
      return "Sum Of ";
    case kAggregateRunSum:
      return "Running Sum Of ";
    case kAggregateMin:
      return "Min Of ";
    case kAggregateMax:
      return "Max Of ";
    case kAggregateAvg:
      return "Average Of ";
    case kAggregateStdDev:
      return "StdDev Of ";
    case kAggregateCount:
      return "Count Of ";
    case kAggregateList:
      return "List Of ";
    // A plain column gets an empty prefix, so ResultColumnName can join prefix and column name
    // without treating it apart.
    default:
      return "";
  }
}

std::string_view ExpressionName(uint8_t kind) {
  switch (kind) {
    case kAggregateNone:
      return "Expression";
    case kAggregateSum:
      return "Sum Of Expr";
    case kAggregateRunSum:
      return "Running Sum Of Expr";
    case kAggregateMin:
      return "Min Of Expr";
    case kAggregateMax:
      return "Max Of Expr";
    case kAggregateAvg:
      return "Average Of Expr";
    case kAggregateStdDev:
      return "StdDev Of Expr";
    case kAggregateCount:
      return "Count Of Expr";
    case kAggregateList:
      return "List Of Expr";
    default:
      return "Expression";
  }
}

// Keeps the end of a text that is too long: with n = 3, "Amount" gives "unt".
std::string LastChars(std::string_view text, size_t n) {
  return std::string(text.size() <= n ? text : text.substr(text.size() - n));
}

bool SameSelectName(std::string_view a, std::string_view b) { return CompareShortText(a, b) == 0; }

void TypeFromDescriptor(TExpToken& token, int32_t field, const FieldDescriptor* descriptor) {
  // RecordID (-1) and RecordHash (-2) have no descriptor, so their types are fixed here: a
  // four-byte integer and 16 bytes.
  if (field == -1 || descriptor == nullptr) {
    token.DataType = field == -2 ? kFieldTypeBytes : kFieldTypeInteger;
    token.SubType = 0;
    token.SetDataSize(field == -2 ? 16 : 4);
    token.Scale = 0;
    return;
  }
  token.DataType = descriptor->Type();
  token.SubType = descriptor->Subtype();
  token.SetDataSize(descriptor->FieldSize());
  token.Scale = descriptor->PhysicalDecimals();
}

// A column that reads the aggregate's result column and shows the aggregate in plans.
std::unique_ptr<TExpToken> ResultColumnReference(const TExpToken& aggregate, const BoundField& field) {
  auto column = std::make_unique<TExpToken>();
  column->Kind = kTokenColumn;
  column->SetName(field.Name);
  column->Text = RenderExpression(&aggregate);
  column->Line = aggregate.Line;
  column->Column = aggregate.Column;
  // This source marks the node as already resolved: ResolveColumn sees it and binds by
  // FieldNumber, without looking the name up again.
  column->Source = &ResultRowSource();
  column->FieldNumber = static_cast<int16_t>(field.Column);
  column->Parent = aggregate.Parent;
  return column;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The column binder: the verifier's hook for the statement's column names.

class SelectBinder final : public ExpColumnResolver {
 public:
  // Sets what a name may stand for. The first two modes look in the FROM tables, and only
  // kSourceOrSubQuery accepts a sub-query as an operand; kHavingResult looks in the result columns
  // instead.
  enum class Mode : uint8_t { kSource, kSourceOrSubQuery, kHavingResult };

  explicit SelectBinder(PreparedQuery& query) : query_(query) {}

  // Types and binds a tree; a condition must be Boolean.
  void Verify(TExpToken& tree, Mode mode, bool condition) {
    TExpressionVerifier& verifier = *query_.Context().Verifier;
    mode_ = mode;
    // The verifier belongs to the context and outlives this binder, which its callers create on
    // the stack. The hook is therefore taken out on the normal and the throwing path alike; left
    // in place it would point to a dead object.
    verifier.SetVerifierCallback(this);
    try {
      verifier.VerifyExpression(tree, {.wrap_booleans = condition, .allow_null = true});
      if (condition) verifier.CheckConditionOperand(tree, true);
    } catch (...) {
      verifier.SetVerifierCallback(nullptr);
      throw;
    }
    verifier.SetVerifierCallback(nullptr);
  }

  bool ResolveColumn(TExpToken& column) override {
    // An owner that is this query itself is no sub-query, so such a column goes on to the lookup
    // by name.
    if (dynamic_cast<PreparedQuery*>(column.Owner) != nullptr && column.Owner != &query_) {
      return BindSubQueryHolder(column, *static_cast<PreparedQuery*>(column.Owner));
    }
    // At first the owner is the parsed sub-query. It is replaced by the prepared one here, so a
    // tree that is verified again takes the branch above.
    if (PreparedQuery* sub = query_.FindSubQuery(column.Owner)) {
      column.Owner = sub;
      return BindSubQueryHolder(column, *sub);
    }
    if (column.Source == &ResultRowSource()) return BindResultColumn(column, column.FieldNumber);
    if (mode_ == Mode::kHavingResult) {
      const int32_t number = query_.FindResultColumnNumber(true, column.Name, column.Qualifier);
      if (number == 0) return false;
      return BindResultColumn(column, number);
    }
    int32_t field = 0;
    BoundTable* table = query_.FindSourceTableForColumn(column.Qualifier, column.Name, field, false);
    if (table == nullptr) return false;
    column.FieldNumber = static_cast<int16_t>(field);
    column.Source = table;
    // Gives an unqualified column its table's correlation name. BindField copies it into the
    // result field, where FindResultColumnNumber can then match a qualified ORDER BY or GROUP BY
    // name.
    column.SetQualifier(table->CorrelationName);
    // Only positive numbers have a descriptor; for the negative ones the null makes
    // TypeFromDescriptor choose the type from the number.
    TypeFromDescriptor(column, field, field > 0 ? table->Cursor->Fields().At(field) : nullptr);
    return true;
  }

  ExpObject* CreateSourceTable(std::string_view table_reference) override {
    return &query_.AddAutoIncTable(table_reference);
  }

 private:
  // The operand takes the type of the sub-query's first result column, so the sub-query must have
  // its select list bound, with at least one field, before the outer condition is verified.
  bool BindSubQueryHolder(TExpToken& column, PreparedQuery& sub) {
    if (mode_ != Mode::kSourceOrSubQuery) return false;
    const BoundField& first = sub.FirstResultField();
    column.Source = nullptr;
    column.FieldNumber = 1;
    column.DataType = first.ResultType;
    column.SubType = first.ResultSubType;
    column.SetDataSize(first.ResultSize);
    column.Scale = first.ResultScale;
    return true;
  }

  bool BindResultColumn(TExpToken& column, int32_t number) {
    const BoundField& field = query_.FieldAt(number);
    column.Source = &ResultRowSource();
    column.FieldNumber = static_cast<int16_t>(number);
    column.DataType = field.ResultType;
    column.SubType = field.ResultSubType;
    column.SetDataSize(field.ResultSize);
    column.Scale = field.ResultScale;
    return true;
  }

  PreparedQuery& query_;
  Mode mode_ = Mode::kSource;
};

// ---------------------------------------------------------------------------------------------
// Lookups

BoundTable* PreparedQuery::FindTableByCorrelation(std::string_view name) const {
  for (const auto& table : tables_) {
    if (SameSelectName(table->CorrelationName, name)) return table.get();
  }
  return nullptr;
}

BoundTable* PreparedQuery::TableInSlot(size_t slot) const {
  for (const auto& table : tables_) {
    if (table->Slot() == slot) return table.get();
  }
  return nullptr;
}

// Compares addresses, not content: the argument must be the very parsed query that the prepared
// sub-query was made from.
PreparedQuery* PreparedQuery::FindSubQuery(const ExpObject* parsed) const {
  for (const auto& sub : sub_queries_) {
    if (&sub->Parsed() == parsed) return sub.get();
  }
  return nullptr;
}

// Returns the table and sets field to its column number; field stays 0 for a star and when nothing
// matches. A bare name goes to the first table in FROM order that has it: if A and B both have ID,
// ID means the one in A. With a qualifier only that table is searched.
BoundTable* PreparedQuery::FindSourceTableForColumn(std::string_view qualifier, std::string_view name, int32_t& field,
                                                    bool star_allowed) const {
  field = 0;
  const bool star = star_allowed && (name == "*" || name.empty());
  if (!qualifier.empty()) {
    BoundTable* table = FindTableByCorrelation(qualifier);
    if (table == nullptr) return nullptr;
    if (star) return table;
    field = table->FieldNumberByName(name);
    return field == 0 ? nullptr : table;
  }
  if (star) return tables_.empty() ? nullptr : tables_.front().get();
  for (const auto& table : tables_) {
    field = table->FieldNumberByName(name);
    if (field != 0) return table.get();
  }
  return nullptr;
}

// Returns a column number from 1, or 0 for no match. The first fitting field wins, and in each
// field the source column's name is tried before the result name: in SELECT Price AS Cost, Cost AS
// Price, the bare name Price finds column 1. A qualified name never matches a result name. Without
// aggregates_too, an aggregate can be found only by its result name.
int32_t PreparedQuery::FindResultColumnNumber(bool aggregates_too, std::string_view name,
                                              std::string_view qualifier) const {
  for (const auto& field : fields_) {
    const bool column_allowed = aggregates_too || field->Aggregate == kAggregateNone;
    if (!qualifier.empty()) {
      if (column_allowed && SameSelectName(field->Qualifier, qualifier) && SameSelectName(field->ColumnName, name)) {
        return field->Column;
      }
      continue;
    }
    if (column_allowed && !field->ColumnName.empty() && SameSelectName(field->ColumnName, name)) return field->Column;
    if (SameSelectName(field->Name, name)) return field->Column;
  }
  return 0;
}

const BoundField& PreparedQuery::FirstResultField() const { return *fields_.front(); }

// Columns count from 1 and the range is not checked here, so a caller must hold a number between 1
// and the size of fields_.
const BoundField& PreparedQuery::FieldAt(int32_t column) const { return *fields_[static_cast<size_t>(column - 1)]; }

int32_t PreparedQuery::VisibleFieldCount() const {
  int32_t count = 0;
  for (const auto& field : fields_) count += field->Hidden ? 0 : 1;
  return count;
}

// ---------------------------------------------------------------------------------------------
// Preparation

void PreparedQuery::VerifyAgainstSources(TExpToken& tree, bool condition) {
  SelectBinder(*this).Verify(tree, SelectBinder::Mode::kSourceOrSubQuery, condition);
}

void PreparedQuery::PrepareSelect() {
  TExpressionVerifier& verifier = *context_->Verifier;
  // SELECT ... INTO: the database of the table the run makes.
  if (!parsed_->TargetTableName.empty()) OpenTargetDatabase();
  if (parsed_->SelectIdentity) return;
  shape_.distinct = parsed_->Distinct && !parsed_->GroupByGiven;
  // A query with a parent opens its tables without asking for live access, whatever the context
  // requests.
  const bool live_requested = parent_ == nullptr ? context_->RequestLive : false;
  for (const auto& source : parsed_->SourceTables) {
    tables_.push_back(std::make_unique<BoundTable>(*this, *source));
    tables_.back()->Position = source->FromNumber;
    tables_.back()->Open(live_requested);
  }
  shape_.locale = parsed_->LocaleID.Given ? parsed_->LocaleID.Value
                                          : (tables_.empty() ? 0 : tables_.front()->Cursor->GetLocaleID());
  BindSelectList();
  shape_.grouped = parsed_->GroupByGiven;
  if (!parsed_->GroupByGiven) {
    if (parsed_->HavingGiven) {
      verifier.ErrorAtToken(*parsed_->HavingCondition,
                            "A GROUP BY clause must exist in order to use the HAVING clause");
    }
    // Aggregates alone, as in SELECT COUNT(*), make one group of all the rows. The query counts as
    // grouped from here on, while all_aggregates keeps CheckGroupBy from running, as there are no
    // key columns.
    if (shape_.has_aggregates && !shape_.has_non_aggregates) {
      shape_.all_aggregates = true;
      shape_.grouped = true;
    }
    TestSingleAggregate();
  }
  if (parsed_->OrderByGiven || parsed_->OrderByImplied) CheckOrderBy();
  // Reads order_by_, which CheckOrderBy has just filled; without ORDER BY that list is empty and
  // the index stays -1.
  TestOrderByIndex();
  // Must follow the index test, because an ORDER BY allows a live result only when an index serves
  // it. A live result without ORDER BY has index -1, which is raised to 0 before the cursor takes
  // it.
  shape_.live = IsLiveResult(live_requested);
  // A live result is read in its order index's order from the first execution on; the cursor takes
  // that index now, so what a prepared statement tells of its result (a server's reply names the
  // current index) is what its executions read by.
  if (shape_.live) tables_.front()->Cursor->SetIndexByNumber(static_cast<uint8_t>(std::max(shape_.order_by_index, 0)));
  SelectBinder binder(*this);
  if (parsed_->WhereCondition) {
    // Binding writes types, sources and field numbers into the nodes, so it works on a copy and
    // leaves the parsed condition as it was.
    where_ = context_->CopyTree(*parsed_->WhereCondition);
    binder.Verify(*where_, SelectBinder::Mode::kSourceOrSubQuery, true);
  }
  if (shape_.live) {
    // The first table's cursor is the result, with every WHERE part a filter on it.
    return;
  }
  for (auto& table : tables_) table->AllocateRecordBuffer();
  for (const auto& clause : parsed_->JoinClauses) {
    auto copy = std::make_unique<TJoinExpression>(const_cast<TDataQuery&>(*parsed_), *clause->JoinedTable,
                                                  context_->CopyTree(*clause->Condition), clause->Kind);
    binder.Verify(*copy->Condition, SelectBinder::Mode::kSourceOrSubQuery, true);
    join_clauses_.push_back(std::move(copy));
  }
  // Goes by the number of tables, not by JOIN clauses, so FROM A, B counts as a join too.
  if (tables_.size() > 1) has_joins_ = true;
  BindHaving();
  if (shape_.grouped && !shape_.all_aggregates) {
    CheckGroupBy();
  } else if (shape_.distinct) {
    CheckDistinct();
  }
}

// Works in passes over fields_: create, number and type, name, set the shape flags, then bind the
// expressions that contain aggregates. Hidden aggregate fields are added after the visible ones,
// so the visible columns have the numbers 1 to VisibleFieldCount(), which ResolveKeyItem relies
// on.
void PreparedQuery::BindSelectList() {
  TExpressionVerifier& verifier = *context_->Verifier;
  SelectBinder binder(*this);
  std::vector<const TResultField*> items;
  for (const auto& field : parsed_->ResultFields) items.push_back(field.get());
  for (const auto& field : parsed_->HiddenAggregateFields) items.push_back(field.get());
  // Stars become the columns of their tables, in FROM order.
  for (const TResultField* item : items) {
    // An aggregate or an expression stays a single field even if its column name is a star, so
    // COUNT(*) is not expanded.
    const bool star = item->ColumnName == "*" && item->AggregateKind == kAggregateNone && !item->IsExpression;
    if (!star) {
      auto field = std::make_unique<BoundField>();
      field->Parsed = item;
      fields_.push_back(std::move(field));
      continue;
    }
    if (item->AliasToken) {
      verifier.ErrorAtToken(*item->AliasToken, "Invalid use of column correlation name " + item->AliasToken->Name);
    }
    std::vector<BoundTable*> tables;
    if (!item->TableQualifier.empty()) {
      BoundTable* table = FindTableByCorrelation(item->TableQualifier);
      if (table == nullptr) verifier.ErrorExpected(*item->Expression, "column name");
      tables.push_back(table);
    } else {
      for (auto& table : tables_) tables.push_back(table.get());
    }
    for (BoundTable* table : tables) {
      for (int32_t n = 1; n <= table->Cursor->Fields().Count(); ++n) {
        const FieldDescriptor& descriptor = *table->Cursor->Fields().At(n);
        // Skipped fields still advance n, so SourceField remains the field's number in the table
        // and not its place in the list.
        if (descriptor.Hidden()) continue;
        auto field = std::make_unique<BoundField>();
        field->ColumnName = descriptor.Name();
        field->Qualifier = table->CorrelationName;
        field->Source = table;
        field->SourceField = static_cast<int16_t>(n);
        // The type comes straight from the descriptor. These fields keep a null Parsed pointer, by
        // which the later passes know to skip BindField and the alias.
        field->SourceType = field->ResultType = descriptor.Type();
        field->SourceSubType = field->ResultSubType = descriptor.Subtype();
        field->SourceSize = field->ResultSize = descriptor.FieldSize();
        field->SourceScale = field->ResultScale = descriptor.PhysicalDecimals();
        field->Line = item->Expression->Line;
        field->ColumnPosition = item->Expression->Column;
        fields_.push_back(std::move(field));
      }
    }
  }
  if (fields_.size() > kMaxResultFields) {
    // With 1024 as the limit, index 1024 is the 1025th field, the first one too many, and the
    // error points at it.
    const BoundField& extra = *fields_[kMaxResultFields];
    verifier.RaiseExpressionError(extra.Line, extra.ColumnPosition,
                                  "Maximum number of columns (" + std::to_string(kMaxResultFields) + ") exceeded");
  }
  int32_t column = 0;
  for (auto& field : fields_) {
    field->Column = ++column;
    if (field->Parsed != nullptr) BindField(*field, binder);
  }
  // Names, once every field is known.
  for (size_t i = 0; i < fields_.size(); ++i) {
    BoundField& field = *fields_[i];
    std::string alias;
    if (field.Parsed != nullptr && field.Parsed->AliasToken) alias = field.Parsed->AliasToken->Name;
    // Only names at lower indexes are checked for clashes, so the fields must be named in order.
    // Passing no column name for an expression selects the generic names: two unnamed expressions
    // become "Expression" and "Expression_1".
    field.Name = ResultColumnName(i, field.IsExpression ? std::string() : field.ColumnName, alias, field.Aggregate);
  }
  for (const auto& field : fields_) {
    // Hidden fields count here but not below, since they only hold aggregates taken from visible
    // expressions. SUM(A) + 1 thus sets has_aggregates alone, while SUM(A) + B also sets
    // has_non_aggregates and is refused further down unless GROUP BY is given.
    if (field->Aggregate != kAggregateNone) shape_.has_aggregates = true;
    if (field->Hidden) continue;
    if (field->Aggregate == kAggregateNone && !field->IsExpression) shape_.has_non_aggregates = true;
    if (field->Calculated() && HasColumnsOutsideAggregates(field->Expression.get())) shape_.has_non_aggregates = true;
    if (field->ContainsAggregates) shape_.has_aggregate_expressions = true;
  }
  // Must come after the flags are set: it swaps the aggregate calls for column nodes, and
  // HasColumnsOutsideAggregates would no longer find the calls it has to tell columns apart from.
  ReplaceInnerAggregates();
  if (shape_.has_aggregates && shape_.has_non_aggregates && !parsed_->GroupByGiven) {
    for (const auto& field : fields_) {
      if (field->Aggregate != kAggregateNone || field->ContainsAggregates) {
        verifier.RaiseExpressionError(field->Line, field->ColumnPosition,
                                      "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
      }
    }
  }
  if (parsed_->SubQueryRole == kRoleSubQuery && VisibleFieldCount() > 1) {
    // More than one visible column and visible ones first: index 1 is therefore the first surplus
    // column.
    const BoundField& second = *fields_[1];
    verifier.RaiseExpressionError(second.Line, second.ColumnPosition,
                                  "The number of columns in an IN sub-query cannot be more than 1");
  }
  CheckPartnerColumns();
}

void PreparedQuery::BindField(BoundField& field, SelectBinder& binder) {
  TExpressionVerifier& verifier = *context_->Verifier;
  const TResultField& item = *field.Parsed;
  field.Hidden = item.Hidden;
  field.IsExpression = item.IsExpression;
  field.ContainsAggregates = item.ContainsAggregates;
  field.Aggregate = item.AggregateKind;
  field.ListSeparator = item.ListSeparator;
  field.ExpressionText = item.ExpressionText;
  field.ColumnName = item.ColumnName;
  field.Qualifier = item.TableQualifier;
  field.Line = item.Expression->Line;
  field.ColumnPosition = item.Expression->Column;
  field.Expression = context_->CopyTree(*item.Expression);
  TExpToken& expression = *field.Expression;
  if (field.Aggregate != kAggregateNone) {
    TExpToken* argument = expression.GetArgument(0);
    field.CountStar = field.Aggregate == kAggregateCount && argument != nullptr && argument->Kind == kTokenColumn &&
                      argument->Name == "*";
    if (field.CountStar) {
      // The item's own qualifier decides only if the argument has one as well. An argument
      // qualifier alone names the table itself, and with none on the argument the first table is
      // taken.
      BoundTable* table = item.TableQualifier.empty() || argument->Qualifier.empty()
                              ? (argument->Qualifier.empty() ? (tables_.empty() ? nullptr : tables_.front().get())
                                                             : FindTableByCorrelation(argument->Qualifier))
                              : FindTableByCorrelation(item.TableQualifier);
      if (table == nullptr) verifier.ErrorExpected(*argument, "column name");
      field.Source = table;
      field.SourceField = 1;
      field.ColumnName = "*";
    } else {
      // Points into the tree that field.Expression owns, so it is valid only as long as that tree
      // is kept.
      field.Input = argument;
    }
  }
  if (field.ContainsAggregates) {
    // Typed after its aggregates became result columns (ReplaceInnerAggregates).
    return;
  }
  // In kSource mode BindSubQueryHolder refuses, so a sub-query cannot be an operand in the select
  // list.
  binder.Verify(expression, SelectBinder::Mode::kSource, false);
  // The source type is what goes into an aggregate and the result type what comes out: for an
  // average over an integer column the source stays integer, while the result has the type the
  // verifier gave the call. Without an aggregate both come from the same expression.
  const TExpToken& typed = field.Input != nullptr ? *field.Input : expression;
  field.SourceType = typed.DataType;
  field.SourceSubType = typed.SubType;
  field.SourceSize = std::min<int32_t>(typed.DataSize, kMaxValueBufferSize);
  field.SourceScale = typed.Scale;
  field.ResultType = expression.DataType;
  field.ResultSubType = expression.SubType;
  field.ResultSize = std::min<int32_t>(expression.DataSize, kMaxValueBufferSize);
  field.ResultScale = expression.Scale;
  // Input is unset for COUNT(*), so the source type above is that of the call itself; no column is
  // read, and the source is fixed as a four-byte integer.
  if (field.CountStar) {
    field.SourceType = kFieldTypeInteger;
    field.SourceSize = 4;
  }
  FinishFieldType(field);
  // Table and field are noted only when a plain column is read. MIN(Price) gets them, which lets
  // TestSingleAggregate look for an index on Price; SUM(A * 2) does not.
  if (field.Aggregate != kAggregateNone && !field.CountStar && field.Input != nullptr &&
      field.Input->Kind == kTokenColumn) {
    field.Source = TableOfColumn(*field.Input);
    field.SourceField = field.Input->FieldNumber;
  } else if (field.Aggregate == kAggregateNone && !field.IsExpression && expression.Kind == kTokenColumn) {
    field.Source = TableOfColumn(expression);
    field.SourceField = expression.FieldNumber;
    field.Qualifier = expression.Qualifier;
    if (field.Source == nullptr) verifier.ErrorExpected(expression, "column name");
  }
}

void PreparedQuery::FinishFieldType(BoundField& field) {
  TExpressionVerifier& verifier = *context_->Verifier;
  const TExpToken& expression = *field.Expression;
  switch (field.SourceType) {
    case kFieldTypeString:
      // A text size counts the closing zero, so 1 or less leaves no room for characters and cannot
      // serve as a width; the full buffer size is used instead.
      if (field.ResultType == kFieldTypeString && field.ResultSize <= 1) field.ResultSize = kMaxValueBufferSize;
      if (field.SourceSize <= 1) field.SourceSize = kMaxValueBufferSize;
      break;
    case kFieldTypeBytes:
    case kFieldTypeVarBytes:
      if (expression.DataSize > static_cast<int32_t>(kMaxStringChars)) {
        verifier.ErrorAtToken(expression, "Maximum field size (" + std::to_string(kMaxStringChars) + ") exceeded for " +
                                              "column expression " + field.ExpressionText);
      }
      if (field.ResultSize == 0) field.ResultSize = kMaxStringChars;
      break;
    default:
      // A bare NULL has type 0, from which no result column can be made.
      if (expression.Kind == kTokenConstant && expression.IsNull && expression.DataType == 0) {
        verifier.ErrorAtToken(expression, "Invalid column expression");
      }
      break;
  }
  if (field.ResultType == kFieldTypeBlob) {
    shape_.has_blob = true;
    // IsLiveResult reads this flag and refuses a live result for a computed BLOB.
    if (field.IsExpression) shape_.has_calculated_blob = true;
  }
}

// Takes the alias if there is one, else a name built from the aggregate kind and the column. Two
// unnamed sums of Price become "Sum Of Price" and "Sum Of Price_1". The loop ends at the first
// free name.
std::string PreparedQuery::ResultColumnName(size_t index, const std::string& column, const std::string& alias,
                                            uint8_t kind) const {
  std::string base = LastChars(alias, kMaxResultName);
  if (base.empty()) {
    base = column.empty() ? std::string(ExpressionName(kind)) : std::string(AggregatePrefix(kind)) + column;
    base = LastChars(base, kMaxResultName);
  }
  auto clashes = [&](const std::string& name) {
    // These two names belong to the system columns of a record, so a result column called RecordID
    // becomes "RecordID_1".
    if (SameSelectName(name, "RecordID") || SameSelectName(name, "RecordHash")) return true;
    for (size_t i = 0; i < index; ++i) {
      if (SameSelectName(fields_[i]->Name, name)) return true;
    }
    return false;
  };
  std::string name = base;
  for (int32_t counter = 1; clashes(name); ++counter) {
    const std::string suffix = "_" + std::to_string(counter);
    std::string kept = base;
    // The cut is made at the front of the base, so the number survives and the limit holds: a base
    // of 60 characters with "_1" keeps its last 58.
    if (kept.size() + suffix.size() > kMaxResultName) kept = LastChars(base, kMaxResultName - suffix.size());
    name = kept + suffix;
  }
  return name;
}

void PreparedQuery::ReplaceInnerAggregates() {
  // The hidden fields follow the visible ones in the order the parser found their aggregates.
  size_t next_hidden = 0;
  std::vector<BoundField*> hidden;
  for (auto& field : fields_) {
    if (field->Hidden) hidden.push_back(field.get());
  }
  SelectBinder binder(*this);
  for (auto& field : fields_) {
    if (!field->ContainsAggregates || field->Hidden) continue;
    std::function<void(std::unique_ptr<TExpToken>&)> replace = [&](std::unique_ptr<TExpToken>& node) {
      if (!node) return;
      // Each aggregate takes the next hidden field, so this walk (node, left, right, arguments)
      // has to meet them in the parser's order. The counter runs on across fields: SUM(A) /
      // COUNT(B) in one column and MAX(C) + 1 in the next take hidden fields 1, 2 and 3. A
      // replaced node is not searched further.
      if (node->Kind == kTokenFunction && IsAggregateCode(node->Code) && next_hidden < hidden.size()) {
        node = ResultColumnReference(*node, *hidden[next_hidden++]);
        return;
      }
      replace(node->Left);
      replace(node->Right);
      for (auto& argument : node->Arguments) replace(argument);
    };
    replace(field->Expression);
    // The hidden columns already have their types from BindField, so the expression can be typed
    // now. In this mode a column outside the aggregates must itself be found among the result
    // columns.
    binder.Verify(*field->Expression, SelectBinder::Mode::kHavingResult, false);
    const TExpToken& expression = *field->Expression;
    field->SourceType = field->ResultType = expression.DataType;
    field->SourceSubType = field->ResultSubType = expression.SubType;
    field->SourceSize = field->ResultSize = std::min<int32_t>(expression.DataSize, kMaxValueBufferSize);
    field->SourceScale = field->ResultScale = expression.Scale;
    FinishFieldType(*field);
  }
}

void PreparedQuery::CheckPartnerColumns() {
  TExpressionVerifier& verifier = *context_->Verifier;
  for (const auto& partner : partners_) {
    const int32_t ours = VisibleFieldCount();
    const int32_t theirs = partner->VisibleFieldCount();
    if (ours != theirs) {
      // Picks the partner's first surplus column, or its last one if it has too few: with 2 of
      // ours and 4 of theirs it is column 3, with 4 and 2 it is column 2.
      const BoundField& at = partner->FieldAt(std::max(1, std::min(theirs, ours + 1)));
      verifier.RaiseExpressionError(at.Line, at.ColumnPosition,
                                    "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT "
                                    "operation must match");
    }
    const uint8_t operation = partner->Parsed().SetOperation;
    // These are the forms without ALL, which have to compare whole rows to find duplicates; a BLOB
    // column cannot take part in that.
    const bool distinct_operation =
        operation == kSetOperationUnion || operation == kSetOperationIntersect || operation == kSetOperationExcept;
    for (int32_t c = 1; c <= ours; ++c) {
      const BoundField& mine = FieldAt(c);
      const BoundField& other = partner->FieldAt(c);
      if (mine.ResultType == kFieldTypeBlob && distinct_operation) {
        verifier.RaiseExpressionError(mine.Line, mine.ColumnPosition,
                                      "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL "
                                      "clause on queries containing BLOB columns");
      }
      // Two temporary tokens carry the column types into the verifier's operand checks. Both have
      // the partner's position, so an error points at the later query.
      TExpToken left;
      TExpToken right;
      left.DataType = mine.ResultType;
      left.SubType = mine.ResultSubType;
      left.Line = other.Line;
      left.Column = other.ColumnPosition;
      right.DataType = other.ResultType;
      right.SubType = other.ResultSubType;
      right.Line = other.Line;
      right.Column = other.ColumnPosition;
      right.Text = other.ExpressionText.empty() ? other.Name : other.ExpressionText;
      // One BLOB is enough to send both sides through the BLOB check; the ordinary comparison
      // rules apply only when neither side is one.
      if (mine.ResultType == kFieldTypeBlob || other.ResultType == kFieldTypeBlob) {
        verifier.CheckBlobOperand(left, false);
        verifier.CheckBlobOperand(right, false);
      } else {
        verifier.CheckCompareOperands(left, right, false);
      }
    }
  }
}

template <typename Item>
BoundKeyItem PreparedQuery::ResolveKeyItem(const Item& item, std::string_view clause, bool aggregates_too) {
  TExpressionVerifier& verifier = *context_->Verifier;
  BoundKeyItem key;
  // A constant, or an item without a name, is a position in the select list: ORDER BY 2 means the
  // second visible column. The range test comes before FieldAt, which does not check, and it also
  // keeps hidden columns from being chosen by number.
  if (item.Item == nullptr || item.Item->Kind == kTokenConstant || item.ColumnName.empty()) {
    const int32_t number = item.ColumnNumber;
    if (number < 1 || number > VisibleFieldCount()) {
      if (item.Item) verifier.ErrorExpected(*item.Item, "column number");
      context_->RaiseExecutionError("Expected column number");
    }
    if (FieldAt(number).ResultType == kFieldTypeBlob) {
      verifier.ErrorAtToken(*item.Item, "Invalid " + std::string(clause) + " BLOB column number");
    }
    key.Column = number;
    return key;
  }
  const int32_t number = FindResultColumnNumber(aggregates_too, item.ColumnName, item.TableQualifier);
  if (number == 0) verifier.ErrorExpected(*item.Item, "column name");
  if (FieldAt(number).ResultType == kFieldTypeBlob) {
    verifier.ErrorAtToken(*item.Item, "Invalid " + std::string(clause) + " BLOB column name");
  }
  key.Column = number;
  return key;
}

void PreparedQuery::CheckItemLimit(size_t count, size_t limit, const ColumnItem* item, std::string_view clause) {
  if (count <= limit) return;
  const std::string message =
      "Maximum number of " + std::string(clause) + " columns (" + std::to_string(limit) + ") exceeded";
  if (item != nullptr && item->Item) context_->Verifier->ErrorAtToken(*item->Item, message);
  context_->Verifier->RaiseExpressionError(0, 0, message);
}

void PreparedQuery::CheckOrderBy() {
  const auto& items = parsed_->OrderByFields;
  if (items.size() > kMaxOrderByIndexFields) {
    // Two limits share one check. 200 columns exceed only the index limit, so the message says 127
    // and points at items[127], the 128th; 2000 columns exceed both, and the message says 1024.
    const size_t limit = items.size() > kMaxClauseItems ? kMaxClauseItems : kMaxOrderByIndexFields;
    CheckItemLimit(items.size(), limit, items[limit].get(), "ORDER BY");
  }
  order_by_.clear();
  for (const auto& item : items) {
    // With aggregates_too false, ORDER BY Price does not pick SUM(Price) by its source column; an
    // aggregate is ordered by its result name or its number.
    BoundKeyItem key = ResolveKeyItem(*item, "ORDER BY", false);
    key.Descending = item->Descending;
    order_by_.push_back(key);
  }
}

void PreparedQuery::CheckGroupBy() {
  const auto& items = parsed_->GroupByFields;
  if (items.size() > kMaxGroupByIndexFields) {
    const size_t limit = items.size() > kMaxClauseItems ? kMaxClauseItems : kMaxGroupByIndexFields;
    CheckItemLimit(items.size(), limit, items[limit].get(), "GROUP BY");
  }
  // Cleared before filling, like order_by_, so running the check again does not add the keys
  // twice.
  group_by_.clear();
  for (const auto& item : items) group_by_.push_back(ResolveKeyItem(*item, "GROUP BY", false));
}

void PreparedQuery::CheckDistinct() {
  TExpressionVerifier& verifier = *context_->Verifier;
  if (fields_.size() > kMaxClauseItems) {
    verifier.RaiseExpressionError(
        0, 0, "Maximum number of DISTINCT columns (" + std::to_string(kMaxClauseItems) + ") exceeded");
  }
  // DISTINCT compares rows over the result columns, and a single BLOB among them rules that out.
  for (const auto& field : fields_) {
    if (field->ResultType == kFieldTypeBlob) {
      verifier.RaiseExpressionError(field->Line, field->ColumnPosition, "Invalid DISTINCT BLOB column");
    }
  }
}

void PreparedQuery::BindHaving() {
  if (!parsed_->HavingCondition) return;
  TExpressionVerifier& verifier = *context_->Verifier;
  having_ = context_->CopyTree(*parsed_->HavingCondition);
  std::function<void(std::unique_ptr<TExpToken>&)> replace = [&](std::unique_ptr<TExpToken>& node) {
    if (!node) return;
    if (node->Kind == kTokenFunction && IsAggregateCode(node->Code)) {
      const BoundField* found = nullptr;
      for (const auto& field : fields_) {
        // The comparison uses the parsed expression, because the field's own copy has been bound
        // by now and no longer matches the untouched HAVING tree.
        if (field->Parsed != nullptr && field->Parsed->Expression &&
            SameExpression(field->Parsed->Expression.get(), node.get()) && field->Aggregate != kAggregateNone) {
          found = field.get();
          break;
        }
      }
      if (found == nullptr) verifier.ErrorAtToken(*node, "Expression in HAVING clause not found in source columns");
      node = ResultColumnReference(*node, *found);
      return;
    }
    replace(node->Left);
    replace(node->Right);
    for (auto& argument : node->Arguments) replace(argument);
  };
  // Aggregates have to be replaced before the verifier runs, since in kHavingResult mode names are
  // looked up among the result columns and not in the tables, where the arguments of SUM or COUNT
  // belong.
  replace(having_);
  SelectBinder binder(*this);
  binder.Verify(*having_, SelectBinder::Mode::kHavingResult, true);
}

// Finds queries whose one value can be had without a pass over filtered rows: a lone COUNT(*) on
// one table, or a MIN or MAX of an indexed plain column, both without WHERE. Hidden fields count
// in fields_.size(), so MAX(A) + 1, which has two fields, does not qualify.
void PreparedQuery::TestSingleAggregate() {
  shape_.single_aggregate = false;
  if (!parsed_->SubQueries.empty() || tables_.size() != 1 || fields_.size() != 1) return;
  const BoundField& field = *fields_.front();
  if (field.CountStar && !parsed_->WhereGiven) {
    shape_.single_aggregate = true;
    return;
  }
  if ((field.Aggregate == kAggregateMin || field.Aggregate == kAggregateMax) && !field.IsExpression &&
      field.Source != nullptr && field.SourceField > 0 && !parsed_->WhereGiven) {
    const int16_t number = field.SourceField;
    const int32_t index =
        field.Source->Cursor->FindIndexForFields(std::span<const int16_t>(&number, 1), TextCase::kSensitive);
    // Index 0 is a valid answer, so only a negative number means that no index fits; the flag then
    // stays false.
    if (index >= 0) {
      shape_.single_aggregate = true;
      shape_.single_aggregate_index = index;
    }
  }
}

// Looks for an index of the first table that already delivers the ORDER BY order and notes its
// number, or -1 for none. The first fitting index wins.
void PreparedQuery::TestOrderByIndex() {
  shape_.order_by_index = -1;
  if (order_by_.empty() || tables_.empty() || !partners_.empty()) return;
  BoundTable& first = *tables_.front();
  std::vector<int16_t> numbers;
  std::vector<bool> descending;
  bool any_descending = false;
  bool any_string = false;
  for (const BoundKeyItem& item : order_by_) {
    const BoundField& field = FieldAt(item.Column);
    // A computed key has no field an index could hold. The flag is kept besides the -1, as
    // IsLiveResult tests both.
    if (field.IsExpression) {
      shape_.order_by_calculated = true;
      return;
    }
    // One key from another table, from an aggregate or from a system column such as RecordID ends
    // the search, because the first table's indexes cannot supply it.
    if (field.Aggregate != kAggregateNone || field.Source != &first || field.SourceField <= 0) return;
    numbers.push_back(field.SourceField);
    descending.push_back(item.Descending);
    any_descending = any_descending || item.Descending;
    any_string = any_string || field.SourceType == kFieldTypeString;
  }
  // An implied ORDER BY does not compare directions, so an index on the same fields fits whether
  // it ascends or descends.
  const bool check_direction = !parsed_->OrderByImplied;
  // The upper bound is included: index numbers run from 0 up to the count itself.
  for (int32_t n = 0; n <= SqlIndexCount(*first.Cursor); ++n) {
    const IndexDescriptor index = SqlIndexDescriptor(*first.Cursor, n);
    // The index may have more fields than the clause, since only its leading ones are compared:
    // ORDER BY City can use an index on City, Name, but not one on Name, City.
    if (index.ListedFieldCount() < static_cast<int32_t>(numbers.size())) continue;
    bool match = true;
    for (size_t i = 0; i < numbers.size() && match; ++i) {
      if (index.FieldNumber(static_cast<int32_t>(i)) != numbers[i]) match = false;
      if (check_direction && index.FieldDescending(static_cast<int32_t>(i)) != descending[i]) match = false;
    }
    // The index as a whole counts as descending if any key does. ORDER BY A, B DESC thus needs A
    // ascending, B descending and Descending() true.
    if (check_direction && index.Descending() != any_descending) match = false;
    // Case matters only when a text is among the keys; for numbers alone, an index of either kind
    // fits.
    if (any_string && index.CaseInsensitive() != parsed_->OrderByNoCase) match = false;
    if (match) {
      shape_.order_by_index = n;
      return;
    }
  }
}

// A negative TopCount means that no TOP was given; the index is then dropped. With TOP the search
// is run afresh on the current order_by_.
void PreparedQuery::ReconsiderOrderByIndex() {
  if (parsed_->TopCount < 0) {
    shape_.order_by_index = -1;
    return;
  }
  TestOrderByIndex();
}

// A live result is the table's own cursor, so whatever changes, joins, groups or limits rows rules
// it out. A failed test just means that a separate result is built, not an error.
bool PreparedQuery::IsLiveResult(bool requested) const {
  if (!requested || !parsed_->TargetTableName.empty()) return false;
  // grouped is tested besides GroupByGiven because PrepareSelect also sets it for aggregates
  // without GROUP BY, such as SELECT COUNT(*).
  if (shape_.distinct || tables_.size() != 1 || parsed_->GroupByGiven || shape_.grouped || parsed_->HavingGiven)
    return false;
  // Nothing sorts a live result afterwards, so an ORDER BY is acceptable only if an index already
  // gives that order.
  if (!order_by_.empty() && (shape_.order_by_index < 0 || shape_.order_by_calculated)) return false;
  if (shape_.has_calculated_blob || parsed_->TopCount >= 0) return false;
  if (!parsed_->SubQueries.empty() || !partners_.empty()) return false;
  // The cursor shows its table's own fields: only SELECT * can be that result.
  if (!parsed_->SelectAll) return false;
  return parsed_->SubQueryRole == kRoleTopLevel && parent_ == nullptr;
}

}  // namespace cairn

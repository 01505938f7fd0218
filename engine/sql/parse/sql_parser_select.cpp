// SELECT: the select list, FROM with joins, WHERE, GROUP BY, HAVING, ORDER BY, the result
// options and the set operations. The FROM routines also serve UPDATE ... FROM and DELETE.
#include <limits>

#include "engine/core/values/locale_compare.h"
#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_sql_text.h"
#include "engine/sql/parse/sql_parser.h"

namespace cairn {

namespace {

// Option sets handed to the expression parser.
constexpr ParseOptions kSelectItemOptions =
    kAllowAggregates | kAllowAllColumns | kAllowExtendedOperators | kAllowQualifiedNames;                   // 39
constexpr ParseOptions kHavingOptions = kAllowAggregates | kAllowExtendedOperators | kAllowQualifiedNames;  // 37
constexpr ParseOptions kWhereOptions =
    kAllowExtendedOperators | kAllowParameters | kAllowSubSelects | kAllowQualifiedNames;                 // 60
constexpr ParseOptions kJoinOptions = kAllowExtendedOperators | kAllowParameters | kAllowQualifiedNames;  // 44
constexpr ParseOptions kSelectPrimaryOptions = kAllowQualifiedNames;                                      // 32

// Words that a bare correlation name may not be. Besides the clause words that can follow a
// table, the lists hold the words of joins this dialect refuses (FULL, CROSS, NATURAL, OUTER)
// and JOINOPTIMIZECOSTS: taken as a name, "t FULL JOIN u" would silently become an inner join
// and JOINOPTIMIZECOSTS would be dropped.
constexpr std::string_view kSelectExclusions[] = {
    "EXCLUSIVE", "LEFT",
    "RIGHT",     "INNER",
    "JOIN",      "WHERE",
    "ORDER",     "GROUP",
    "HAVING",    "TOP",
    "RANGE",     "ENCRYPTED",
    "LOCALE",    "NOJOINOPTIMIZE",
    "UNION",     "INTERSECT",
    "EXCEPT",    "FULL",
    "CROSS",     "NATURAL",
    "OUTER",     "JOINOPTIMIZECOSTS",
};
constexpr std::string_view kJoinExclusions[] = {"EXCLUSIVE", "ON"};

bool IsTopLevel(const TDataQuery& query) { return query.Parent == nullptr; }

// The SELECT of an INSERT, or one of its set-operation partners.
bool InInsertSelect(const TDataQuery& query) {
  if (query.SubQueryRole == kRoleInsertSelect) return true;
  return query.SetOperation != kSetOperationNone && query.Parent != nullptr &&
         query.Parent->SubQueryRole == kRoleInsertSelect;
}

// The first aggregate function in a tree (depth first), nullptr when none.
TExpToken* FirstAggregate(TExpToken* token) {
  if (token == nullptr) return nullptr;
  if (token->Kind == kTokenFunction && IsAggregateCode(token->Code)) return token;
  if (TExpToken* found = FirstAggregate(token->Left.get())) return found;
  if (TExpToken* found = FirstAggregate(token->Right.get())) return found;
  for (const auto& argument : token->Arguments) {
    if (TExpToken* found = FirstAggregate(argument.get())) return found;
  }
  return nullptr;
}

int32_t ColumnNumberOf(const TExpToken& constant) {
  int64_t value = 0;
  if (constant.DataType == kFieldTypeInteger) value = constant.ReadValue<int32_t>();
  if (constant.DataType == kFieldTypeLargeInt) value = constant.ReadValue<int64_t>();
  if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

}  // namespace

void SqlParser::ParseSelect(TDataQuery& query) {
  const bool top = IsTopLevel(query);
  if (IsChar('@')) {
    Next();
    ExpectChar('@');
    ExpectWord("IDENTITY");
    query.SelectIdentity = true;
    if (query.Parenthesised) ExpectChar(')');
    if (top) ParseEndOfStatement();
    return;
  }
  AcceptWord("ALL");
  if (AcceptWord("DISTINCT")) query.Distinct = true;
  do {
    ParseSelectItem(query);
  } while (AcceptChar(','));
  if (query.ResultFields.size() == 1) {
    const TResultField& only = *query.ResultFields.front();
    query.SelectAll = !only.IsExpression && only.AggregateKind == kAggregateNone && only.ColumnName == "*" &&
                      only.TableQualifier.empty();
  }
  if (IsWord("INTO")) {
    if (!top) ErrorInvalid();
    Next();
    query.TargetTableName = ShortText(ReadTableReference().text);
    query.RequestLive = false;
  }
  ExpectWord("FROM");
  FromRules rules;
  rules.bare_name_exclusions = kSelectExclusions;
  if (InInsertSelect(query)) rules.also_excluded = "COMMIT";  // the INSERT's commit options follow
  ParseSourceTables(query, rules);
  ParseWhere(query);
  if (AcceptWord("GROUP")) {
    ExpectWord("BY");
    ParseGroupBy(query);
  }
  if (AcceptWord("HAVING")) {
    query.HavingCondition = parser_.ParseOrExpression(kHavingOptions);
    query.HavingGiven = true;
    query.HavingCheckPending = true;
  }
  const bool partner = query.SetOperation != kSetOperationNone;
  if (!partner) ParseOrderBy(query);
  ParseSelectOptions(query);
  if (query.Parenthesised) ExpectChar(')');
  if (!partner && !query.OrderByGiven) ParsePartners(query);
  if (query.SubQueryRole == kRoleSubQuery && !query.OrderByGiven) {
    auto implied = std::make_unique<TOrderByField>(query);
    implied->ColumnNumber = 1;
    query.OrderByFields.push_back(std::move(implied));
    query.OrderByImplied = true;
  }
  if (top) ParseEndOfStatement();
}

void SqlParser::ParseSelectItem(TDataQuery& query) {
  auto field = std::make_unique<TResultField>(query);
  parser_.MarkExpressionStart();
  auto tree = parser_.ParseOrExpression(kSelectItemOptions);
  field->ExpressionText = parser_.GetSubExpressionText();
  if (AcceptWord("AS")) {
    field->AliasToken = ReadColumnPrimary(kSelectPrimaryOptions);
  } else if (parser_.TokenIsName() && !IsWord("INTO") && !IsWord("FROM")) {
    field->AliasToken = ReadColumnPrimary(kSelectPrimaryOptions);
  }
  if (tree->Kind == kTokenColumn) {
    field->SetColumnName(tree->Name);
    field->TableQualifier = tree->Qualifier;
  } else if (ExpressionHasAggregates(tree.get())) {
    if (tree->Kind == kTokenFunction && IsAggregateCode(tree->Code)) {
      ClassifyAggregate(query, *field, *tree);
    } else {
      CollectHiddenAggregates(query, *tree);
      field->IsExpression = true;
      field->ContainsAggregates = true;
      query.HasCalculatedColumns = true;
      query.HasAggregateExpressions = true;
    }
  } else {
    field->IsExpression = true;
    query.HasCalculatedColumns = true;
  }
  field->Expression = std::move(tree);
  if (field->AliasToken) {
    field->ResultName = field->AliasToken->Name;
    field->DefaultName = false;
  }
  query.ResultFields.push_back(std::move(field));
}

// An item whose top is an aggregate function (also a hidden one).
void SqlParser::ClassifyAggregate(TDataQuery& query, TResultField& field, TExpToken& aggregate) {
  field.AggregateKind = AggregateKindOfFunction(aggregate.Code);
  if (field.AggregateKind == kAggregateRunSum) query.HasRunSum = true;
  if (field.AggregateKind == kAggregateAvg) query.HasAvg = true;
  if (field.AggregateKind == kAggregateStdDev) query.HasStdDev = true;
  for (const auto& argument : aggregate.Arguments) {
    if (const TExpToken* nested = FirstAggregate(argument.get())) {
      RaiseAt(nested->Line, nested->Column, "Invalid nesting of aggregate functions");
    }
  }
  if (field.AggregateKind == kAggregateList && aggregate.GetArgument(1) != nullptr) {
    field.ListSeparator = ShortText(EvaluateText(*aggregate.GetArgument(1)));
  }
  const TExpToken* first = aggregate.GetArgument(0);
  if (first != nullptr && first->Kind == kTokenColumn) {
    field.SetColumnName(first->Name);
    field.TableQualifier = first->Qualifier;
    field.ResultName.clear();
  } else {
    field.IsExpression = true;
    query.HasCalculatedColumns = true;
  }
}

// Every aggregate inside an expression becomes a hidden result field of its own; preparation
// appends them to the result list and reads the expression's aggregates from them.
void SqlParser::CollectHiddenAggregates(TDataQuery& query, TExpToken& tree) {
  if (tree.Kind == kTokenFunction && IsAggregateCode(tree.Code)) {
    auto hidden = std::make_unique<TResultField>(query);
    hidden->Hidden = true;
    hidden->Expression = CopyExpression(tree);
    hidden->ExpressionText = RenderExpression(&tree);
    ClassifyAggregate(query, *hidden, *hidden->Expression);
    query.HiddenAggregateFields.push_back(std::move(hidden));
    return;
  }
  if (tree.Left) CollectHiddenAggregates(query, *tree.Left);
  if (tree.Right) CollectHiddenAggregates(query, *tree.Right);
  for (const auto& argument : tree.Arguments) {
    if (argument) CollectHiddenAggregates(query, *argument);
  }
}

// FROM (and the tables of UPDATE ... FROM and DELETE): tables separated by ",", each with its
// joins, each opened by any number of "(" that its joins close.
void SqlParser::ParseSourceTables(TDataQuery& query, const FromRules& rules) {
  bool first = true;
  do {
    if (!first) query.SeveralTables = true;
    int32_t open_parentheses = 0;
    while (AcceptChar('(')) ++open_parentheses;
    if (first && rules.update_target != nullptr) {
      // The first entry names the UPDATE table again; it makes no table of its own.
      TSourceTable& target = *rules.update_target;
      const Reference reference = ReadTableReference();
      if (CompareShortText(TableNameOfReference(reference.text), target.TableName) != 0) {
        RaiseAt(reference.line, reference.column, "Expected UPDATE table name but instead found " + reference.raw);
      }
      ReadCorrelationName(target, rules, &target);
      if (AcceptWord("EXCLUSIVE")) target.Exclusive = true;
    } else {
      ReadSourceTable(query, rules);
    }
    ParseJoins(query, open_parentheses);
    first = false;
  } while (AcceptChar(','));
}

// AS <name>, or a bare name that is none of the rules' words. With `must_match`, a written name must
// be that table's correlation name (UPDATE ... FROM), and the table keeps its own.
void SqlParser::ReadCorrelationName(TSourceTable& table, const FromRules& rules, const TSourceTable* must_match) {
  if (AcceptWord("AS")) {
    if (!parser_.TokenIsName()) ErrorExpected("table correlation name");
  } else {
    if (!parser_.TokenIsName()) return;
    if (!rules.also_excluded.empty() && IsWord(rules.also_excluded)) return;
    if (IsAnyWord(rules.bare_name_exclusions)) return;
  }
  const std::string name = parser_.TokenString();
  if (must_match != nullptr) {
    if (CompareShortText(name, must_match->CorrelationName) != 0) ErrorExpected("UPDATE table correlation name");
  } else {
    table.SetCorrelationName(name);
  }
  Next();
}

TSourceTable& SqlParser::ReadSourceTable(TDataQuery& query, const FromRules& rules) {
  const Reference reference = ReadTableReference();
  TSourceTable& table = query.AddSourceTable();
  table.SetTableName(reference.text);
  table.ParseLine = reference.line;
  table.ParseColumn = reference.column;
  ReadCorrelationName(table, rules, nullptr);
  if (AcceptWord("EXCLUSIVE")) table.Exclusive = true;
  RegisterCorrelationName(query, table);
  return table;
}

void SqlParser::RegisterCorrelationName(TDataQuery& query, TSourceTable& table) {
  if (!query.RegisterCorrelationName(table)) {
    RaiseAt(table.ParseLine, table.ParseColumn, "Duplicate table correlation name " + table.CorrelationName);
  }
}

void SqlParser::ParseJoins(TDataQuery& query, int32_t& open_parentheses) {
  for (;;) {
    uint8_t kind = 0;
    if (IsWord("FULL")) ErrorInvalid();
    if (AcceptWord("JOIN")) {
      kind = kJoinInner;
    } else if (AcceptWord("INNER")) {
      ExpectWord("JOIN");
      kind = kJoinInner;
    } else if (IsWord("LEFT") || IsWord("RIGHT")) {
      kind = IsWord("LEFT") ? kJoinLeftOuter : kJoinRightOuter;
      Next();
      AcceptWord("OUTER");
      ExpectWord("JOIN");
    } else {
      break;
    }
    TSourceTable& table = ReadSourceTable(query, FromRules{kJoinExclusions, {}, nullptr});
    ExpectWord("ON");
    auto condition = parser_.ParseOrExpression(kJoinOptions);
    query.JoinClauses.push_back(std::make_unique<TJoinExpression>(query, table, std::move(condition), kind));
    query.SeveralTables = true;
    while (open_parentheses > 0 && AcceptChar(')')) --open_parentheses;
  }
  // A parenthesised table without joins closes here too.
  while (open_parentheses > 0 && AcceptChar(')')) --open_parentheses;
  if (open_parentheses > 0) parser_.ErrorExpectedChar(')');
}

void SqlParser::ParseWhere(TDataQuery& query) {
  if (!AcceptWord("WHERE")) return;
  query.WhereCondition = parser_.ParseOrExpression(kWhereOptions);
  query.WhereGiven = true;
}

// A GROUP BY or ORDER BY item: a column, or an integer constant giving a column number.
template <typename Item>
void SqlParser::ReadColumnItem(Item& item) {
  parser_.MarkExpressionStart();
  auto tree = parser_.ParsePrimary(kSelectPrimaryOptions);
  verifier_.CheckConstantOrColumn(*tree);
  if (tree->Kind == kTokenConstant) {
    verifier_.CheckIntegerOperand(*tree, false);
    item.ColumnNumber = ColumnNumberOf(*tree);
  } else {
    item.ColumnName = tree->Name;
    item.TableQualifier = tree->Qualifier;
  }
  item.ItemText = parser_.GetSubExpressionText();
  item.Item = std::move(tree);
}

void SqlParser::ParseGroupBy(TDataQuery& query) {
  query.GroupByGiven = true;
  do {
    auto item = std::make_unique<TGroupByField>(query);
    ReadColumnItem(*item);
    query.GroupByFields.push_back(std::move(item));
  } while (AcceptChar(','));
}

void SqlParser::ParseOrderBy(TDataQuery& query) {
  if (!AcceptWord("ORDER")) return;
  ExpectWord("BY");
  query.OrderByGiven = true;
  do {
    auto item = std::make_unique<TOrderByField>(query);
    ReadColumnItem(*item);
    if (AcceptWord("DESC") || AcceptWord("DESCENDING")) {
      item->Descending = true;
    } else if (!AcceptWord("ASC")) {
      AcceptWord("ASCENDING");
    }
    query.OrderByFields.push_back(std::move(item));
  } while (AcceptChar(','));
  if (AcceptWord("NOCASE")) query.OrderByNoCase = true;
}

void SqlParser::ParseSelectOptions(TDataQuery& query) {
  if (AcceptWord("TOP")) query.TopCount = ReadInteger("Integer");
  if (IsWord("LOCALE")) ReadLocale(query);
  if (IsWord("ENCRYPTED")) ReadEncryption(query);
  if (AcceptWord("NOJOINOPTIMIZE")) query.NoJoinOptimize = true;
  if (AcceptWord("JOINOPTIMIZECOSTS")) query.JoinOptimizeCosts = true;
}

// UNION, INTERSECT and EXCEPT members, each a SELECT of its own on the same statement; after the
// last one, ORDER BY and the options apply to the whole statement.
void SqlParser::ParsePartners(TDataQuery& query) {
  bool any = false;
  for (;;) {
    uint8_t operation = kSetOperationNone;
    if (IsWord("UNION")) operation = kSetOperationUnion;
    if (IsWord("INTERSECT")) operation = kSetOperationIntersect;
    if (IsWord("EXCEPT")) operation = kSetOperationExcept;
    if (operation == kSetOperationNone) break;
    Next();
    if (AcceptWord("ALL")) {
      ++operation;  // the ALL form follows each operation's number
    } else {
      AcceptWord("DISTINCT");
    }
    auto partner = std::make_unique<TDataQuery>(Settings.Statement);
    partner->RequestLive = true;
    partner->SetOperation = operation;
    ParseQuery(query.AddPartnerQuery(std::move(partner)), &query);
    any = true;
  }
  if (!any) return;
  ParseOrderBy(query);
  ParseSelectOptions(query);
}

}  // namespace cairn

// INSERT, UPDATE and DELETE, and the commit options they share.
#include "engine/sql/parse/sql_parser.h"

namespace cairn {

namespace {

// The set is 12, which is the 44 of UPDATE without the 32 of kAllowQualifiedNames, so an item in
// VALUES is parsed without qualified column names.
constexpr ParseOptions kInsertValueOptions = kAllowExtendedOperators | kAllowParameters;                         // 12
constexpr ParseOptions kUpdateValueOptions = kAllowExtendedOperators | kAllowParameters | kAllowQualifiedNames;  // 44
constexpr ParseOptions kChangePrimaryOptions = kAllowQualifiedNames;                                             // 32

// Words that may follow the target table without AS. If VALUES were missing here, "INSERT INTO t
// VALUES (1)" could take VALUES as the correlation name of t, and the statement would then fail.
constexpr std::string_view kInsertTargetExclusions[] = {"EXCLUSIVE", "VALUES", "SELECT"};
constexpr std::string_view kUpdateTargetExclusions[] = {"EXCLUSIVE", "SET"};
// The tables of UPDATE ... FROM and DELETE FROM; as in SELECT, the refused join words and
// JOINOPTIMIZECOSTS are no correlation names.
constexpr std::string_view kChangeExclusions[] = {
    "EXCLUSIVE",
    "LEFT",
    "RIGHT",
    "INNER",
    "JOIN",
    "WHERE",
    "COMMIT",
    "NOJOINOPTIMIZE",
    "FULL",
    "CROSS",
    "NATURAL",
    "OUTER",
    "JOINOPTIMIZECOSTS",
};

}  // namespace

// Fills UpdateFields from the column list, and either UpdateValues from VALUES or a sub-query from
// SELECT.
void SqlParser::ParseInsert(TDataQuery& query) {
  ExpectWord("INTO");
  ReadSourceTable(query, FromRules{kInsertTargetExclusions, {}, nullptr});
  bool column_list = false;
  bool select_read = false;
  if (AcceptChar('(')) {
    // The word after "(" decides what the parentheses hold. "INSERT INTO t (SELECT ...)" sets
    // select_read and leaves column_list false, so the "*" field is still added below.
    if (IsWord("SELECT")) {
      ParseInsertSelect(query);
      ExpectChar(')');
      select_read = true;
    } else {
      do {
        ReadUpdateField(query);
      } while (AcceptChar(','));
      ExpectChar(')');
      column_list = true;
    }
  }
  if (!column_list) {
    // All columns: one field "*" standing at the current position.
    parser_.MarkTokenStart();
    auto star = parser_.CreateToken();
    star->Kind = kTokenColumn;
    star->Text = "*";
    star->SetName("*");
    auto field = std::make_unique<TUpdateField>(query);
    field->ColumnName = "*";
    field->ItemText = "*";
    field->ColumnToken = std::move(star);
    query.UpdateFields.push_back(std::move(field));
  }
  // A parenthesised SELECT has already supplied the rows. After a column list, or after no
  // parentheses at all, VALUES or SELECT must follow.
  if (!select_read) {
    if (AcceptWord("VALUES")) {
      ExpectChar('(');
      do {
        ReadUpdateValue(query, kInsertValueOptions);
      } while (AcceptChar(','));
      ExpectChar(')');
    } else if (IsWord("SELECT")) {
      ParseInsertSelect(query);
    } else {
      ErrorExpected("VALUES or SELECT");
    }
  }
  ParseCommitOptions(query);
  ParseEndOfStatement();
}

// The SELECT of INSERT ... SELECT: a sub-query whose end the INSERT decides.
void SqlParser::ParseInsertSelect(TDataQuery& query) {
  auto select = std::make_unique<TDataQuery>(Settings.Statement);
  // Set before parsing because ParseSelect tests this role to keep COMMIT from becoming a bare
  // correlation name. In "INSERT INTO t SELECT * FROM u COMMIT FLUSH" the word is left for
  // ParseCommitOptions.
  select->SubQueryRole = kRoleInsertSelect;
  select->RequestLive = true;
  ParseQuery(query.AddSubQuery(std::move(select)), &query);
}

void SqlParser::ReadUpdateField(TDataQuery& query) {
  auto field = std::make_unique<TUpdateField>(query);
  // The mark must come before the column is read, since GetSubExpressionText takes the item's text
  // from here.
  parser_.MarkExpressionStart();
  field->ColumnToken = ReadColumnPrimary(kChangePrimaryOptions);
  field->ColumnName = field->ColumnToken->Name;
  field->TableQualifier = field->ColumnToken->Qualifier;
  field->ItemText = parser_.GetSubExpressionText();
  query.UpdateFields.push_back(std::move(field));
}

// Values go to a list of their own and match fields by position: "SET a = 1, b = 2" gives the
// fields a, b and the values 1, 2.
void SqlParser::ReadUpdateValue(TDataQuery& query, ParseOptions options) {
  auto value = std::make_unique<TUpdateValue>(query);
  parser_.MarkExpressionStart();
  value->Value = parser_.ParseOrExpression(options);
  value->ValueText = parser_.GetSubExpressionText();
  query.UpdateValues.push_back(std::move(value));
}

void SqlParser::ParseUpdate(TDataQuery& query) {
  // The reference is kept because a FROM clause must name this same table first.
  TSourceTable& table = ReadSourceTable(query, FromRules{kUpdateTargetExclusions, {}, nullptr});
  ExpectWord("SET");
  do {
    ReadUpdateField(query);
    ExpectChar('=');
    ReadUpdateValue(query, kUpdateValueOptions);
  } while (AcceptChar(','));
  // With &table as update_target, the first FROM entry is checked against the target instead of
  // being added. "UPDATE t SET a = 1 FROM t, u" therefore adds only u.
  if (AcceptWord("FROM")) ParseSourceTables(query, FromRules{kChangeExclusions, {}, &table});
  ParseWhere(query);
  ParseCommitOptions(query);
  ParseJoinOptimizeWords(query);
  ParseEndOfStatement();
}

void SqlParser::ParseDelete(TDataQuery& query) {
  ExpectWord("FROM");
  // There is no update_target here, so the first table is added as a source table like the others.
  ParseSourceTables(query, FromRules{kChangeExclusions, {}, nullptr});
  ParseWhere(query);
  ParseCommitOptions(query);
  ParseJoinOptimizeWords(query);
  ParseEndOfStatement();
}

// COMMIT INTERVAL <n> [FLUSH] or COMMIT FLUSH. An interval below 1 would never commit (or divide by
// zero), so it is refused like any other bad integer.
void SqlParser::ParseCommitOptions(TDataQuery& query) {
  if (!AcceptWord("COMMIT")) return;
  if (AcceptWord("INTERVAL")) {
    query.CommitInterval.Set(ReadInteger("Integer", 1));
    if (AcceptWord("FLUSH")) query.Flush = true;
  } else if (AcceptWord("FLUSH")) {
    query.Flush = true;
  } else {
    ErrorExpected("INTERVAL and/or FLUSH");
  }
}

// The order is fixed. If JOINOPTIMIZECOSTS comes first, a following NOJOINOPTIMIZE is not consumed
// and is left for ParseEndOfStatement.
void SqlParser::ParseJoinOptimizeWords(TDataQuery& query) {
  if (AcceptWord("NOJOINOPTIMIZE")) query.NoJoinOptimize = true;
  if (AcceptWord("JOINOPTIMIZECOSTS")) query.JoinOptimizeCosts = true;
}

}  // namespace cairn

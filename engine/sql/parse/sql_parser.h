// The parser of the engine's SQL dialect: one statement of text into a TDataQuery.
//
// The statement's tokens come from the expression scanner (TExpressionParser), which also parses
// every expression inside the statement (select items, conditions, values) and every data type;
// this class reads the keywords around them with recursive-descent routines, one per statement
// kind and clause. Keywords are not reserved: a keyword is an identifier compared without regard
// to case.
//
// Errors: every failure is engine error 11949 ("SQL parsing error - %s at line %u, column %u")
// raised through the expression parser, at the line and column of the offending token in the
// whole SQL text, with " in " and the statement context at the end of the message. The context
// is "SQL statement" until the statement's leading words are read, then those words as written,
// upper-cased, followed by " SQL statement" ("CREATE TABLE SQL statement"), which the parser and
// the verifier keep after the parse for the stages that follow. The expected-word
// form is "Expected <word> but instead found <token>" ("Missing <word>" at the end of the text).
// A failed parse leaves no query behind.
//
// Statement end: a ";" ends the statement and nothing after it is looked at; otherwise the text
// must end. A text that holds a null character anywhere is refused with the invalid-expression
// error ("#0" as the token) at the null: the scanner would take it for the end of the text, and
// what follows would silently drop out of the statement. Sub-queries and set-operation partners end where their
// enclosing statement goes on.
//
// Limits: a text never drives the parser past the stack or past a bounded amount of work.
// Sub-queries (and partners) nest at most kMaxQueryNesting deep; the statement's own tokens
// (keywords, names, punctuation read here) are at most kMaxStatementTokens; the expression
// parser bounds expression nesting, tree height and the tokens it makes. Each limit raises 11949
// with a message that names it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/engine_custom_functions.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_seams.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/parse/data_query.h"

namespace cairn {

// Levels of queries inside queries a statement may have (a sub-query inside a sub-query ...).
constexpr int32_t kMaxQueryNesting = 32;
// Tokens the statement parser itself may read in one statement.
constexpr int64_t kMaxStatementTokens = 100000;

// The locales the engine knows, for LOCALE CODE and LOCALE <name>.
class SqlLocaleCatalog {
 public:
  virtual ~SqlLocaleCatalog() = default;
  virtual bool IsLocaleAvailable(int32_t locale_id) const = 0;
  // Names compare without regard to case.
  virtual bool LocaleNameExists(std::string_view name) const = 0;
  virtual int32_t LocaleIdByName(std::string_view name) const = 0;
};

// A catalogue of the engine's default locale only: 0, "ANSI Standard".
class AnsiStandardLocaleCatalog : public SqlLocaleCatalog {
 public:
  bool IsLocaleAvailable(int32_t locale_id) const override;
  bool LocaleNameExists(std::string_view name) const override;
  int32_t LocaleIdByName(std::string_view name) const override;
};

// What the parser needs from its owner; set before Parse.
struct SqlParserSettings {
  TQueryStatement* Statement = nullptr;              // becomes the owning statement of every query
  std::string DatabaseName;                          // named in every error
  EngineCustomFunctions* CustomFunctions = nullptr;  // the engine's; nullptr for none
  const SqlLocaleCatalog* Locales = nullptr;         // nullptr: the default locale only
};

class SqlParser : public ExpStatement {
 public:
  SqlParser();
  ~SqlParser() override;
  SqlParser(const SqlParser&) = delete;
  SqlParser& operator=(const SqlParser&) = delete;

  SqlParserSettings Settings;

  // Parses the one statement of `text` whose first character stands at `start_line` and
  // `start_column` of the whole SQL text. Returns the query, or raises 11949.
  std::unique_ptr<TDataQuery> Parse(std::string_view text, int32_t start_line = 1, int32_t start_column = 1);

  // The "?" parameters of the last parse, in order of appearance; owned by the query's trees.
  const std::vector<TExpToken*>& ParameterTokens() const { return parameters_; }
  TExpressionParser& ExpressionParser() { return parser_; }
  TExpressionVerifier& Verifier() { return verifier_; }

  // What the expression parser calls for parameters and IN ( SELECT ... ).
  void AddParameter(TExpToken& parameter) override;
  ExpObject& CreateSubQuery(ExpObject* parent) override;
  void ParseSubQuery(ExpObject& sub_query, ExpObject* parent, TExpressionParser& parser) override;
  std::string SubQueryText(const ExpObject& sub_query) const override;

 private:
  class QueryScope;
  // How a list of tables reads (FROM of SELECT, UPDATE ... FROM, DELETE FROM).
  struct FromRules {
    std::span<const std::string_view> bare_name_exclusions;  // words a bare correlation name is not
    std::string_view also_excluded;                          // one more such word, empty for none
    TSourceTable* update_target = nullptr;                   // UPDATE ... FROM: the table the first entry must name
  };

  // ---- Tokens and errors (sql_parser.cpp).
  void Next();
  bool IsWord(std::string_view word) const { return parser_.TokenSymbolIs(word); }
  bool IsChar(char c) const { return parser_.TokenTypeIs(static_cast<uint8_t>(c)); }
  bool IsAnyWord(std::span<const std::string_view> words) const;
  bool AcceptWord(std::string_view word);
  bool AcceptChar(char c);
  void ExpectWord(std::string_view word);  // "Expected <word>" unless current, then reads on
  void ExpectChar(char c);
  [[noreturn]] void ErrorExpected(std::string_view word);
  [[noreturn]] void ErrorInvalid();
  [[noreturn]] void RaiseAt(int32_t line, int32_t column, const std::string& message);
  // An integer token of at least `minimum` that fits 32 bits, else "Expected <expected>".
  int32_t ReadInteger(std::string_view expected, int32_t minimum = 0);
  struct Reference {
    std::string text;  // name, or database "\" name, without quotes or brackets
    std::string raw;   // as written
    int32_t line = 0;
    int32_t column = 0;
  };
  Reference ReadTableReference();
  std::string ReadName(std::string_view expected);
  std::unique_ptr<TExpToken> ReadColumnPrimary(ParseOptions options);
  void ReadIfExists(bool& if_exists);
  void ReadIfNotExists(bool& if_not_exists);
  void ReadLocale(TDataQuery& query);
  void ReadEncryption(TDataQuery& query);
  std::string EvaluateText(TExpToken& expression);
  static TypeSet CharacterTypes();  // the text types a constant text may have
  void ParseEndOfStatement();
  void SetStatementContext();

  // ---- Dispatch (sql_parser.cpp).
  void ParseQuery(TDataQuery& query, TDataQuery* parent);
  void ParseStatementKind(TDataQuery& query);

  // ---- SELECT (sql_parser_select.cpp).
  void ParseSelect(TDataQuery& query);
  void ParseSelectItem(TDataQuery& query);
  void ClassifyAggregate(TDataQuery& query, TResultField& field, TExpToken& aggregate);
  void CollectHiddenAggregates(TDataQuery& query, TExpToken& tree);
  void ParseSourceTables(TDataQuery& query, const FromRules& rules);
  void ReadCorrelationName(TSourceTable& table, const FromRules& rules, const TSourceTable* must_match);
  void RegisterCorrelationName(TDataQuery& query, TSourceTable& table);
  // A table reference with its correlation name and EXCLUSIVE: a new, registered source table.
  TSourceTable& ReadSourceTable(TDataQuery& query, const FromRules& rules);
  void ParseJoins(TDataQuery& query, int32_t& open_parentheses);
  void ParseGroupBy(TDataQuery& query);
  void ParseOrderBy(TDataQuery& query);
  template <typename Item>
  void ReadColumnItem(Item& item);
  void ParseSelectOptions(TDataQuery& query);
  void ParsePartners(TDataQuery& query);

  // ---- INSERT, UPDATE, DELETE (sql_parser_change.cpp).
  void ParseInsert(TDataQuery& query);
  void ParseUpdate(TDataQuery& query);
  void ParseDelete(TDataQuery& query);
  void ParseCommitOptions(TDataQuery& query);
  void ParseJoinOptimizeWords(TDataQuery& query);
  void ParseWhere(TDataQuery& query);
  void ReadUpdateField(TDataQuery& query);
  void ReadUpdateValue(TDataQuery& query, ParseOptions options);
  void ParseInsertSelect(TDataQuery& query);

  // ---- Table and index definitions (sql_parser_define.cpp).
  void ParseCreateTable(TDataQuery& query);
  void ParseAlterTable(TDataQuery& query);
  void ParseCreateIndex(TDataQuery& query);
  void ParseDropTable(TDataQuery& query);
  void ParseRenameTable(TDataQuery& query);
  void ParseDropIndex(TDataQuery& query);
  void ParseColumnDefinition(TCreateField& field, bool type_required);
  bool ReadDataType(TCreateField& field, bool optional);
  void ParseColumnOptions(TDataQuery& query, TCreateField& field);
  std::string ReadDefaultValue(std::string_view expected);
  void ReadIndexField(TCreateIndex& index);
  void ParseIndexFieldList(TCreateIndex& index, bool allow_empty);
  void ParseKeyOptions(TCreateIndex& index);
  TCreateIndex& ParseTableKey(TDataQuery& query);
  void ParseTableOptions(TDataQuery& query, bool alter);
  void ParseTextIndex(TDataQuery& query);

  // ---- Maintenance, transfer and transactions (sql_parser_maintain.cpp).
  void ParseTableStatement(TDataQuery& query);
  void ParseTransfer(TDataQuery& query, std::string_view direction);
  void ParseTransferOptions(TDataQuery& query);
  char ReadCharacter();
  void ParseStartTransaction(TDataQuery& query);
  void ParseRollback(TDataQuery& query);
  void ParseCommit(TDataQuery& query);

  const SqlLocaleCatalog& Locales() const;

  TExpressionParser parser_;
  TExpressionVerifier verifier_;
  AnsiStandardLocaleCatalog default_locales_;
  std::vector<TExpToken*> parameters_;
  int32_t depth_ = 0;
  int64_t statement_tokens_ = 0;
};

}  // namespace cairn

// The scanner and recursive-descent parser of the expression language.
//
// One parser serves a cursor (filter texts) or an SQL statement. It is also the SQL dialect's
// tokenizer: the SQL engine reads keywords with NextToken and the token accessors, and calls the
// expression levels wherever an expression or a data type is expected. Every error is an engine
// error raised with the owner's ErrorCode, the line and column, and " in " + ObjectText at the end
// of the message; no partial tree survives an error and the parser stays usable.
//
// Positions: the source is copied and cut at its first null; a line break (CR, LF or CR LF) adds
// one to the line and makes the next character column 1; on the first line columns count from the
// column given to SetSource.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_seams.h"

namespace cairn {

// Token types NextToken returns; any other value is a one-character token (its code).
constexpr uint8_t kTokenTypeEnd = 0;
constexpr uint8_t kTokenTypeIdentifier = 1;
constexpr uint8_t kTokenTypeBracketName = 2;
constexpr uint8_t kTokenTypeString = 3;
constexpr uint8_t kTokenTypeQuotedName = 4;
constexpr uint8_t kTokenTypeCharCode = 5;
constexpr uint8_t kTokenTypeInteger = 6;
constexpr uint8_t kTokenTypeFloat = 7;

// Parse options (a set of bits passed down the levels).
using ParseOptions = uint8_t;
constexpr ParseOptions kAllowAggregates = 1;
constexpr ParseOptions kAllowAllColumns = 2;
constexpr ParseOptions kAllowExtendedOperators = 4;
constexpr ParseOptions kAllowParameters = 8;
constexpr ParseOptions kAllowSubSelects = 16;
constexpr ParseOptions kAllowQualifiedNames = 32;

// Nesting of parentheses, function calls and signs the parser follows before it refuses a text,
// and the height a tree may reach; both keep recursive walks of trees within the stack. Height
// counts nesting: the links of a chain (a + b + c, a OR b OR c) add none, as walks loop over them.
constexpr int32_t kMaxExpressionNesting = 128;
constexpr int32_t kMaxExpressionHeight = 512;
// Tokens one source text may make (every token carries a value buffer of at least 1 KB; CASE
// copies its selector once per WHEN).
constexpr int64_t kMaxExpressionTokens = 50000;

// The code of an aggregate name without regard to case, 0 for any other name.
uint8_t AggregateCode(std::string_view name);

class TExpressionParser {
 public:
  // `statement` is the SQL statement that owns the parser, nullptr for a cursor.
  explicit TExpressionParser(ExpStatement* statement = nullptr);
  ~TExpressionParser();
  TExpressionParser(const TExpressionParser&) = delete;
  TExpressionParser& operator=(const TExpressionParser&) = delete;

  // Set by the owner before each use.
  uint16_t ErrorCode = 0;
  std::string DatabaseName;
  std::string TableName;
  std::string ObjectText;
  ExpObject* OwnerQuery = nullptr;                         // stamped into each new token's Owner
  const CustomFunctionCatalog* CustomFunctions = nullptr;  // the engine's, nullptr for none
  std::string DataFileExtension = ".dat";                  // for normalising column qualifiers

  // Source and scanner.
  void SetSource(std::string_view text, int32_t line = 1, int32_t column = 1);
  void Clear();
  uint8_t NextToken();
  uint8_t TokenType() const { return token_type_; }
  std::string TokenText() const;
  std::string TokenString() const;
  std::string MarkedText() const;
  int32_t TokenLine() const { return token_line_; }
  int32_t TokenColumn() const;
  int32_t MarkedLine() const { return marked_line_; }
  int32_t MarkedColumn() const;
  std::string GetSourceText() const { return source_; }

  bool TokenIsName() const;
  bool TokenIsString() const { return token_type_ == kTokenTypeString; }
  bool TokenSymbolIs(std::string_view word) const;
  bool TokenTypeIs(uint8_t type) const { return token_type_ == type; }
  void CheckTokenType(uint8_t type);
  void CheckTokenSymbol(std::string_view word);
  bool AcceptTokenType(uint8_t type);
  void CheckAndNextToken(uint8_t type);

  void MarkStatementStart() { statement_start_ = token_start_; }
  // The remembered statement start, so that a caller that reads a statement nested in another
  // (a sub-query, a set-operation partner) can put the outer start back afterwards.
  size_t StatementStart() const { return statement_start_; }
  void RestoreStatementStart(size_t start) { statement_start_ = start; }
  void MarkExpressionStart() { expression_start_ = token_start_; }
  std::string GetStatementText() const;
  std::string GetSubExpressionText() const;
  void MarkTokenStart();

  // A new token: Text is MarkedText, Line and Column the marked token's, Owner the owner query.
  std::unique_ptr<TExpToken> CreateToken();

  // Expression levels; each leaves the first token after its expression current.
  std::unique_ptr<TExpToken> ParseOrExpression(ParseOptions options);
  // Left-associative OR or AND chain over operands of the next level.
  using OperandParser = std::unique_ptr<TExpToken> (TExpressionParser::*)(ParseOptions);
  std::unique_ptr<TExpToken> ParseBooleanChain(const char* symbol, uint8_t code, OperandParser operand,
                                               ParseOptions options);
  std::unique_ptr<TExpToken> ParseAndExpression(ParseOptions options);
  std::unique_ptr<TExpToken> ParseNotExpression(ParseOptions options);
  std::unique_ptr<TExpToken> ParseComparison(ParseOptions options);
  std::unique_ptr<TExpToken> ParseAdditiveExpression(ParseOptions options);
  std::unique_ptr<TExpToken> ParseMultiplicativeExpression(ParseOptions options);
  std::unique_ptr<TExpToken> ParseSignedFactor(ParseOptions options);
  std::unique_ptr<TExpToken> ParsePrimary(ParseOptions options);
  // Reads an SQL data type into the token's DataType and SubType; lengths, precision and scale
  // become arguments 1 and 2. With `optional`, returns false without consuming anything when no
  // type name is current.
  bool ParseDataType(TExpToken& token, ParseOptions options, bool optional);

  // Error routines (never return).
  [[noreturn]] void ErrorExpectedChar(char c);
  [[noreturn]] void ErrorExpectedSymbol(std::string_view word, bool at_marked = false);
  [[noreturn]] void ErrorInvalidExpression(bool at_marked = false);
  // Raises `message` + " in " + ObjectText at the given position.
  [[noreturn]] void RaiseAt(int32_t line, int32_t column, const std::string& message);

 private:
  char At(size_t position) const { return position < source_.size() ? source_[position] : '\0'; }
  [[noreturn]] void RaiseFound(std::string_view prefix, std::string_view word, bool at_marked);
  void SkipBlanksAndComments();
  void CountLineBreak(size_t& position);
  // A quoted text or name at the position (sql_lexis.h); one that a line end reaches is refused.
  void ScanQuoted();
  void ScanNumberTail(bool allow_point);

  void CheckNotAllColumns(const TExpToken& left);
  void CheckHeight(TExpToken& token);
  void CountTokens(int64_t count);
  std::unique_ptr<TExpToken> MakeOperator(uint8_t kind, uint8_t code);
  std::unique_ptr<TExpToken> ParseIdentifier(ParseOptions options);
  std::unique_ptr<TExpToken> ParseColumn(ParseOptions options);
  std::unique_ptr<TExpToken> ParseNumber();
  std::unique_ptr<TExpToken> ParseFunction(std::unique_ptr<TExpToken> token, FunctionSyntax syntax,
                                           ParseOptions options);
  std::unique_ptr<TExpToken> ParseCase(std::unique_ptr<TExpToken> token, ParseOptions options);
  // The operands after LIKE, BETWEEN or IN (also their NOT forms): the pattern with its ESCAPE
  // character, the two bounds, or the list or sub-select.
  void ParseExtendedTail(TExpToken& token, bool in_list, bool like, ParseOptions options);
  void ParseInTail(TExpToken& in_token, ParseOptions options);
  void ParseSubSelect(TExpToken& in_token, ParseOptions options);
  void ExpectSeparator(std::string_view keyword, std::string_view missing_text);
  void ExpectSeparator2(std::string_view keyword1, std::string_view keyword2, std::string_view missing_text);

  ExpStatement* statement_;
  std::string source_;
  bool loaded_ = false;
  size_t position_ = 0;
  size_t token_start_ = 0;
  size_t previous_end_ = 0;  // end of the previous token, before the current token's blanks
  uint8_t token_type_ = kTokenTypeEnd;
  size_t statement_start_ = 0;
  size_t expression_start_ = 0;
  int32_t line_ = 0;
  size_t line_start_ = 0;
  int32_t column_base_ = 1;
  int32_t token_line_ = 0;
  int32_t token_column_ = 1;
  size_t marked_start_ = 0;
  int32_t marked_line_ = 0;
  int32_t marked_column_ = 1;
  int32_t nesting_ = 0;
  int64_t token_count_ = 0;
};

}  // namespace cairn

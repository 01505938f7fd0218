// The grammar half of TExpressionParser: expression levels, primaries, functions, CASE, sub-selects
// and SQL data types.
//
// Each level returns an owned tree, so a raised error frees every partial tree on the way out.
// Binary chains are built in loops (left-associative); recursion only happens through ParsePrimary,
// which counts its nesting, and every operator or function token checks the height of the tree it
// tops, so no text can drive the parser or a later tree walk past the stack. The height counts
// nesting only: a chain's Left link adds none (see LeftChain), so chains may be as long as the
// token budget allows.
#include "engine/expr/expression_parser.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/values/engine_utils.h"
#include "engine/core/values/engine_utils_path.h"

namespace cairn {

namespace {

// Parses by recursive descent: control runs from OR through AND, NOT, comparison, additive,
// multiplicative and signed levels to ParsePrimary, which returns to the OR level for parentheses.
// Each level starts with its first token current and leaves current the first token it did not
// use. Options travel down with the calls, and this mask withdraws the permission for * as soon as
// an operand belongs to something larger. Words are looked up in the function table, whose syntax
// value selects the branch of ParseFunction that reads the arguments. Sub-selects are handed to
// the statement, which reads them from this same parser.
constexpr ParseOptions kNoAllColumns = static_cast<ParseOptions>(~kAllowAllColumns);

// The length test comes first, so strncasecmp never reads past the view and a mere prefix does not
// match.
bool SameNoCase(std::string_view a, const char* b) {
  const size_t n = std::strlen(b);
  return a.size() == n && strncasecmp(a.data(), b, n) == 0;
}

// A word that makes a function token: the function, and how it and its arguments are written.
struct FunctionKeyword {
  // Points into the function table and is not owned.
  const ExpFunction* function;
  // Kept apart from function->syntax because TRIM and EXTRACT are read by a syntax of their own,
  // not by that of the function they name.
  FunctionSyntax syntax;
};

struct NamedCode {
  const char* name;
  uint8_t code;
};

// Other names of functions.
constexpr NamedCode kOtherNames[] = {
    {"UCASE", kFnUpper}, {"LCASE", kFnLower}, {"POS", kFnPosition}, {"CEIL", kFnCeiling}, {"TRUNC", kFnTruncate},
};

// Keywords written their own way that make a function of the list: TRIM names the end it trims
// (the word chooses the function), EXTRACT the part it takes (the part chooses it).
struct OwnSyntaxKeyword {
  const char* name;
  uint8_t code;
  FunctionSyntax syntax;
};
// The codes are only starting values: ParseFunction replaces them once it has read LEADING,
// TRAILING, BOTH or the part to extract, and raises an error if none is there.
constexpr OwnSyntaxKeyword kOwnSyntaxKeywords[] = {
    {"TRIM", kFnAllTrim, FunctionSyntax::kTrim},
    {"EXTRACT", kFnExtractYear, FunctionSyntax::kExtract},
};

// Whether a function is written by its name: the parts of EXTRACT, the arms of CASE and the
// registered functions are not keywords.
constexpr bool IsKeyword(FunctionSyntax syntax) {
  // Since the parts of EXTRACT are left out, a column whose name is also such a part can still be
  // written as a plain name.
  return syntax != FunctionSyntax::kExtractPart && syntax != FunctionSyntax::kCaseArm &&
         syntax != FunctionSyntax::kCustom;
}

// The function a word makes (aggregates included), without regard to case.
std::optional<FunctionKeyword> FindFunctionKeyword(std::string_view word) {
  // The first match wins: names in the function table, then other names, then the words with their
  // own syntax.
  for (const ExpFunction& function : kExpFunctions) {
    if (IsKeyword(function.syntax) && SameNoCase(word, function.name))
      return FunctionKeyword{&function, function.syntax};
  }
  for (const NamedCode& other : kOtherNames) {
    if (SameNoCase(word, other.name)) {
      const ExpFunction* function = ExpFunctionOf(other.code);
      // The syntax comes from the function behind the other name, so CEIL(x) is read exactly as
      // CEILING(x) is.
      return FunctionKeyword{function, function->syntax};
    }
  }
  for (const OwnSyntaxKeyword& keyword : kOwnSyntaxKeywords) {
    if (SameNoCase(word, keyword.name)) return FunctionKeyword{ExpFunctionOf(keyword.code), keyword.syntax};
  }
  return std::nullopt;
}

// "YEAR, MONTH, ..., or MSECOND": the parts EXTRACT takes.
std::string ExtractPartList() {
  std::vector<const char*> parts;
  for (const ExpFunction& function : kExpFunctions) {
    if (function.syntax == FunctionSyntax::kExtractPart) parts.push_back(function.name);
  }
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Three parts A, B and C join as "A, B, or C": the last separator carries the "or", and a
    // single part gets no separator.
    if (i > 0) text += i + 1 == parts.size() ? ", or " : ", ";
    text += parts[i];
  }
  return text;
}

// Builds a NULL without a data type. It takes its position and owner from `site`, so an error
// about it points at the construct that implied it.
std::unique_ptr<TExpToken> MakeNullConstant(const TExpToken& site, std::string text) {
  auto token = std::make_unique<TExpToken>();
  token->Kind = kTokenConstant;
  token->IsNull = true;
  token->Text = std::move(text);
  token->Line = site.Line;
  token->Column = site.Column;
  token->Owner = site.Owner;
  return token;
}

int64_t CountExpressionTokens(const TExpToken& token) {
  int64_t count = 0;
  VisitTokens(&token, [&](const TExpToken&) {
    ++count;
    // Returning false lets the walk go on to the next token, so the whole tree is counted.
    return false;
  });
  return count;
}

// Two bytes, because boolean values are written as int16_t.
void SetBoolean(TExpToken& token) {
  token.DataType = kFieldTypeBoolean;
  token.SetDataSize(2);
}

}  // namespace

// Gives 0 both for an unknown word and for a function that is not an aggregate, so 0 cannot serve
// as an aggregate's code.
uint8_t AggregateCode(std::string_view name) {
  const std::optional<FunctionKeyword> keyword = FindFunctionKeyword(name);
  return keyword && keyword->syntax == FunctionSyntax::kAggregate ? keyword->function->code : 0;
}

// A * is parsed before it is known whether an operator follows, so the left operand has to be
// checked afterwards; right operands are parsed without the permission. The test goes by name, so
// a qualified star such as t.* is caught as well.
void TExpressionParser::CheckNotAllColumns(const TExpToken& left) {
  if (left.Kind == kTokenColumn && left.Name == "*") {
    RaiseAt(left.Line, left.Column, "Invalid expression " + left.Text + " found ");
  }
}

// Reads the heights stored in the children, so they must be complete before their parent is
// checked. Counting a leaf as 1, a + (b + (c + d)) reaches 4 through its right links, while a + b
// + c + d stays at 2 where ContinuesChain holds for each left link.
void TExpressionParser::CheckHeight(TExpToken& token) {
  // A chain's Left link adds no height: walks take chains in loops.
  int32_t height = 1;
  if (token.Left) height = token.Left->ParseHeight + (ContinuesChain(token, *token.Left) ? 0 : 1);
  if (token.Right) height = std::max(height, token.Right->ParseHeight + 1);
  for (const auto& argument : token.Arguments) {
    // An argument slot may be empty, and then adds nothing.
    if (argument) height = std::max(height, argument->ParseHeight + 1);
  }
  token.ParseHeight = height;
  if (token.ParseHeight > kMaxExpressionHeight) {
    RaiseAt(token.Line, token.Column, "Expression nested too deeply at " + token.Text);
  }
}

// Call this while the operator is the current token. It marks where the operator starts, so that a
// caller can later widen Text over several tokens with MarkedText, and it does not advance; the
// caller does that.
std::unique_ptr<TExpToken> TExpressionParser::MakeOperator(uint8_t kind, uint8_t code) {
  MarkTokenStart();
  auto token = CreateToken();
  token->Kind = kind;
  token->Code = code;
  return token;
}

// The loosest level, and the one that parentheses, CASE, CAST and the IF family use for a full
// expression.
std::unique_ptr<TExpToken> TExpressionParser::ParseOrExpression(ParseOptions options) {
  return ParseBooleanChain("OR", kOpOr, &TExpressionParser::ParseAndExpression, options);
}

// Sits below OR, so AND binds tighter: a OR b AND c becomes a OR (b AND c).
std::unique_ptr<TExpToken> TExpressionParser::ParseAndExpression(ParseOptions options) {
  return ParseBooleanChain("AND", kOpAnd, &TExpressionParser::ParseNotExpression, options);
}

// Reads operands of the next tighter level for as long as `symbol` follows. Each round makes the
// tree so far the left side of a new operator, so a OR b OR c becomes (a OR b) OR c.
std::unique_ptr<TExpToken> TExpressionParser::ParseBooleanChain(const char* symbol, uint8_t code, OperandParser operand,
                                                                ParseOptions options) {
  // The first operand keeps the caller's options, because a lone * is allowed where the caller
  // permits it; the check in the loop refuses it once an operator follows.
  auto left = (this->*operand)(options);
  while (TokenSymbolIs(symbol)) {
    CheckNotAllColumns(*left);
    auto token = MakeOperator(kTokenBinary, code);
    SetBoolean(*token);
    NextToken();
    token->Left = std::move(left);
    token->Right = (this->*operand)(options & kNoAllColumns);
    CheckHeight(*token);
    left = std::move(token);
  }
  return left;
}

// The operand is a whole comparison, so NOT a = b means NOT (a = b), while NOT a AND b means (NOT
// a) AND b.
std::unique_ptr<TExpToken> TExpressionParser::ParseNotExpression(ParseOptions options) {
  if (!TokenSymbolIs("NOT")) return ParseComparison(options);
  auto token = MakeOperator(kTokenUnary, kOpNot);
  SetBoolean(*token);
  NextToken();
  token->Left = ParseComparison(options & kNoAllColumns);
  CheckHeight(*token);
  return token;
}

// Reads one operand and at most one comparison, so a = b = c leaves the second = unread for the
// caller. Symbols and IS build a binary token with Left and Right; LIKE, BETWEEN and IN build an
// extended token whose argument 0 is the tested value.
std::unique_ptr<TExpToken> TExpressionParser::ParseComparison(ParseOptions options) {
  auto left = ParseAdditiveExpression(options);
  const ParseOptions operand_options = options & kNoAllColumns;
  std::unique_ptr<TExpToken> token;
  if (token_type_ == '=' || token_type_ == '<' || token_type_ == '>') {
    CheckNotAllColumns(*left);
    const uint8_t first = token_type_;
    token = MakeOperator(kTokenBinary, first == '=' ? kOpEqual : (first == '<' ? kOpLess : kOpGreater));
    SetBoolean(*token);
    NextToken();
    // Operators of two characters arrive as two tokens. After < or >, the next token decides: <
    // then = turns kOpLess into kOpLessOrEqual, and both <> and >< mean not equal.
    if (first != '=') {
      uint8_t two_char_code = 0;
      if (first == '<' && token_type_ == '>') two_char_code = kOpNotEqual;
      if (first == '<' && token_type_ == '=') two_char_code = kOpLessOrEqual;
      if (first == '>' && token_type_ == '<') two_char_code = kOpNotEqual;
      if (first == '>' && token_type_ == '=') two_char_code = kOpGreaterOrEqual;
      if (two_char_code != 0) {
        token->Code = two_char_code;
        // Must come before NextToken, while the second character is still the current token, so
        // that the text covers both.
        token->Text = MarkedText();
        NextToken();
      }
    }
    token->Left = std::move(left);
    token->Right = ParseAdditiveExpression(operand_options);
  } else if (TokenSymbolIs("NOT")) {
    CheckNotAllColumns(*left);
    // The code stays 0 until the word after NOT is known; another word than BETWEEN, LIKE or IN
    // raises an error.
    token = MakeOperator(kTokenExtended, 0);
    SetBoolean(*token);
    NextToken();
    bool in_list = false;
    if (TokenSymbolIs("BETWEEN")) {
      token->Code = kOpNotBetween;
    } else if (TokenSymbolIs("LIKE")) {
      token->Code = kOpNotLike;
    } else if (TokenSymbolIs("IN")) {
      token->Code = kOpNotInList;
      in_list = true;
    } else {
      ErrorExpectedSymbol("expression");
    }
    if ((options & kAllowExtendedOperators) == 0) ErrorInvalidExpression(true);
    token->Text = MarkedText();
    NextToken();
    // The operator has been read in full by now, and the tested value goes in ahead of the bounds,
    // pattern or list that ParseExtendedTail appends.
    token->AddArgument(std::move(left));
    ParseExtendedTail(*token, in_list, token->Code == kOpNotLike, operand_options);
  } else if (TokenSymbolIs("LIKE") || TokenSymbolIs("BETWEEN") || TokenSymbolIs("IN")) {
    CheckNotAllColumns(*left);
    const bool like = TokenSymbolIs("LIKE");
    const bool in_list = TokenSymbolIs("IN");
    token = MakeOperator(kTokenExtended, like ? kOpLike : (in_list ? kOpInList : kOpBetween));
    if ((options & kAllowExtendedOperators) == 0) ErrorInvalidExpression(true);
    SetBoolean(*token);
    NextToken();
    token->AddArgument(std::move(left));
    ParseExtendedTail(*token, in_list, like, operand_options);
  } else if (TokenSymbolIs("IS")) {
    CheckNotAllColumns(*left);
    // IS NULL is stored as kOpEqual with a NULL constant on the right, and IS NOT NULL as
    // kOpNotEqual with the same, so later stages need no separate operator.
    token = MakeOperator(kTokenBinary, kOpEqual);
    SetBoolean(*token);
    NextToken();
    if (TokenSymbolIs("NOT")) {
      NextToken();
      if (!TokenSymbolIs("NULL")) ErrorExpectedSymbol("NULL");
      token->Code = kOpNotEqual;
    } else if (!TokenSymbolIs("NULL")) {
      ErrorExpectedSymbol("NULL or NOT");
    }
    if ((options & kAllowExtendedOperators) == 0) ErrorInvalidExpression(true);
    token->Text = MarkedText();
    NextToken();
    // The operator's own text already includes the word NULL, so the constant gets an empty one.
    token->Right = MakeNullConstant(*token, std::string());
    token->Left = std::move(left);
  } else {
    // Without a comparison the operand passes through unchanged, and a permitted * survives.
    return left;
  }
  CheckHeight(*token);
  return token;
}

// Reads what follows the operator word; argument 0 is already in place. LIKE adds a pattern and
// perhaps an escape, and BETWEEN adds two bounds.
void TExpressionParser::ParseExtendedTail(TExpToken& token, bool in_list, bool like, ParseOptions options) {
  if (in_list) {
    ParseInTail(token, options);
  } else if (like) {
    token.AddArgument(ParseAdditiveExpression(options));
    if (TokenSymbolIs("ESCAPE")) {
      NextToken();
      token.AddArgument(ParsePrimary(options));
    }
  } else {
    token.AddArgument(ParseAdditiveExpression(options));
    // The bounds are additive expressions, which stop at AND, so this AND belongs to BETWEEN. In a
    // BETWEEN 1 AND 5 AND b, the arguments are a, 1 and 5, and the second AND is left to
    // ParseAndExpression.
    CheckTokenSymbol("AND");
    NextToken();
    token.AddArgument(ParseAdditiveExpression(options));
  }
}

// A list needs at least one element, since an empty pair of parentheses fails on the missing
// expression. For a IN (1, 2, 3) the token ends up with four arguments: a, 1, 2 and 3.
void TExpressionParser::ParseInTail(TExpToken& in_token, ParseOptions options) {
  CheckAndNextToken('(');
  if (TokenSymbolIs("SELECT")) {
    ParseSubSelect(in_token, options);
  } else {
    in_token.AddArgument(ParseAdditiveExpression(options));
    while (AcceptTokenType(',')) in_token.AddArgument(ParseAdditiveExpression(options));
  }
  CheckAndNextToken(')');
}

void TExpressionParser::ParseSubSelect(TExpToken& in_token, ParseOptions options) {
  // A sub-select needs both the caller's permission and a statement to create the query in.
  if ((options & kAllowSubSelects) == 0 || statement_ == nullptr) ErrorInvalidExpression();
  MarkTokenStart();
  // The operator was first taken for a plain list; only now is it known to be the sub-select form,
  // negated or not.
  in_token.Code = in_token.Code == kOpNotInList ? kOpNotInSubSelect : kOpInSubSelect;
  auto holder = CreateToken();
  holder->Kind = kTokenColumn;
  ExpObject* parent = OwnerQuery;
  ExpObject& sub_query = statement_->CreateSubQuery(parent);
  // The holder is a column token that merely refers to the sub-query through Owner; it stands as
  // argument 1 of the operator.
  holder->Owner = &sub_query;
  // Puts the outer query back as the owner on leaving, also when parsing the sub-query raises an
  // error; otherwise later tokens would be attributed to the inner query.
  struct RestoreOwner {
    TExpressionParser& parser;
    ExpObject* previous;
    ~RestoreOwner() { parser.OwnerQuery = previous; }
  } restore{*this, parent};
  OwnerQuery = &sub_query;
  // The statement reads on from SELECT through this parser and has to stop at the closing
  // parenthesis, which ParseInTail requires next.
  statement_->ParseSubQuery(sub_query, parent, *this);
  holder->Text = statement_->SubQueryText(sub_query);
  in_token.AddArgument(std::move(holder));
}

// Handles +, - and || at one level, from left to right: 1 - 2 - 3 becomes (1 - 2) - 3, which is
// -4.
std::unique_ptr<TExpToken> TExpressionParser::ParseAdditiveExpression(ParseOptions options) {
  auto left = ParseMultiplicativeExpression(options);
  for (;;) {
    uint8_t code = 0;
    // Joining with || shares kOpAdd with +, so the code alone does not tell them apart; only the
    // text does.
    if (token_type_ == '+' || token_type_ == '|') code = kOpAdd;
    if (token_type_ == '-') code = kOpSubtract;
    if (code == 0) return left;
    CheckNotAllColumns(*left);
    const bool bars = token_type_ == '|';
    auto token = MakeOperator(kTokenBinary, code);
    NextToken();
    if (bars) {
      // The second bar must follow, so a single | is an error.
      CheckTokenType('|');
      token->Text = MarkedText();
      NextToken();
    }
    // A first type taken from the left operand. It must be read before `left` is moved into the
    // token on the next line.
    token->DataType = left->DataType;
    token->Left = std::move(left);
    token->Right = ParseMultiplicativeExpression(options & kNoAllColumns);
    CheckHeight(*token);
    left = std::move(token);
  }
}

// Sits below the additive level, so 2 + 3 * 4 becomes 2 + (3 * 4). MOD is a word here but ranks
// with * and /.
std::unique_ptr<TExpToken> TExpressionParser::ParseMultiplicativeExpression(ParseOptions options) {
  auto left = ParseSignedFactor(options);
  for (;;) {
    uint8_t code = 0;
    if (token_type_ == '*') code = kOpMultiply;
    if (token_type_ == '/') code = kOpDivide;
    if (TokenSymbolIs("MOD")) code = kOpMod;
    if (code == 0) return left;
    CheckNotAllColumns(*left);
    auto token = MakeOperator(kTokenBinary, code);
    NextToken();
    token->DataType = left->DataType;
    token->Left = std::move(left);
    token->Right = ParseSignedFactor(options & kNoAllColumns);
    CheckHeight(*token);
    left = std::move(token);
  }
}

// Takes one sign, which binds tighter than *, so -a * b is (-a) * b. The sign is not folded into a
// constant: -2147483648 is a negation over 2147483648, which is too big for 32 bits and so is a
// LargeInt.
std::unique_ptr<TExpToken> TExpressionParser::ParseSignedFactor(ParseOptions options) {
  if (token_type_ != '+' && token_type_ != '-') return ParsePrimary(options);
  auto token = MakeOperator(kTokenUnary, token_type_ == '-' ? kOpNegative : kOpPositive);
  NextToken();
  token->Left = ParsePrimary(options & kNoAllColumns);
  // The text becomes the sign followed by the operand's text, so -5 reads as "-5" and not just
  // "-".
  token->Text += token->Left->Text;
  token->DataType = token->Left->DataType;
  CheckHeight(*token);
  return token;
}

std::unique_ptr<TExpToken> TExpressionParser::ParsePrimary(ParseOptions options) {
  // Counts how many calls of ParsePrimary are open. The destructor takes the count down again on
  // an error too, so a failed parse does not leave the parser believing it is nested.
  struct NestingGuard {
    int32_t& nesting;
    explicit NestingGuard(int32_t& n) : nesting(n) { ++nesting; }
    ~NestingGuard() { --nesting; }
  } guard(nesting_);
  if (nesting_ > kMaxExpressionNesting) {
    RaiseAt(token_line_, token_column_, "Expression nested too deeply at " + TokenText());
  }
  switch (token_type_) {
    case kTokenTypeIdentifier:
      return ParseIdentifier(options);
    case kTokenTypeBracketName:
    case kTokenTypeQuotedName:
      // A bracketed or quoted name goes straight to ParseColumn, so a column that shares its name
      // with a function or with NULL can still be reached.
      MarkTokenStart();
      return ParseColumn(options);
    case kTokenTypeString: {
      MarkTokenStart();
      auto token = CreateToken();
      token->Kind = kTokenConstant;
      token->DataType = kFieldTypeString;
      const std::string value = TokenString();
      token->SetStringValue(value);
      // An empty string literal counts as NULL, though it keeps the string type.
      token->IsNull = value.empty();
      NextToken();
      return token;
    }
    case kTokenTypeCharCode: {
      MarkTokenStart();
      const std::string text = TokenText();
      int code = -1;
      if (text.size() > 1) {
        code = 0;
        // Skips the leading character and reads the digits: 65 goes 6, then 65. The cap at 1000
        // keeps a long run of digits from overflowing, and 1000 is still refused by the range test
        // below.
        for (size_t i = 1; i < text.size(); ++i) code = std::min(code * 10 + (text[i] - '0'), 1000);
      }
      if (code < 0 || code > 255) ErrorExpectedSymbol("character constant");
      auto token = CreateToken();
      token->Kind = kTokenConstant;
      token->DataType = kFieldTypeString;
      // One character and its terminator. Unlike an empty string literal, code 0 is not marked as
      // NULL.
      token->SetDataSize(2);
      token->Value()[0] = static_cast<uint8_t>(code);
      token->Value()[1] = 0;
      NextToken();
      return token;
    }
    case kTokenTypeInteger:
    case kTokenTypeFloat:
      return ParseNumber();
    case '(': {
      NextToken();
      // Parentheses leave no token of their own; the grouping survives only in the shape of the
      // tree.
      auto token = ParseOrExpression(options & kNoAllColumns);
      CheckAndNextToken(')');
      return token;
    }
    case '*': {
      if ((options & kAllowAllColumns) == 0) ErrorInvalidExpression();
      MarkTokenStart();
      auto token = CreateToken();
      token->Kind = kTokenColumn;
      token->SetName("*");
      NextToken();
      return token;
    }
    case '?': {
      if ((options & kAllowParameters) == 0) ErrorInvalidExpression();
      MarkTokenStart();
      auto token = CreateToken();
      token->Kind = kTokenConstant;
      token->IsNull = true;
      // The statement gets a reference to the token inside the tree, while the tree keeps
      // ownership. Without a statement the parameter is simply a NULL constant.
      if (statement_ != nullptr) statement_->AddParameter(*token);
      NextToken();
      return token;
    }
    default:
      ErrorExpectedSymbol("expression");
  }
}

// Picks the narrowest type that holds the number: 2147483647 is an Integer, 2147483648 a LargeInt,
// and 9223372036854775808 fits neither and becomes a Float. Each try must use up the whole text.
std::unique_ptr<TExpToken> TExpressionParser::ParseNumber() {
  MarkTokenStart();
  const std::string text = TokenText();
  const char* first = text.data();
  const char* last = text.data() + text.size();
  auto token = CreateToken();
  token->Kind = kTokenConstant;
  if (token_type_ == kTokenTypeInteger) {
    int32_t value32 = 0;
    auto result32 = std::from_chars(first, last, value32);
    if (result32.ec == std::errc() && result32.ptr == last) {
      token->DataType = kFieldTypeInteger;
      token->SetDataSize(4);
      token->WriteValue(value32);
      NextToken();
      return token;
    }
    int64_t value64 = 0;
    auto result64 = std::from_chars(first, last, value64);
    if (result64.ec == std::errc() && result64.ptr == last) {
      token->DataType = kFieldTypeLargeInt;
      token->SetDataSize(8);
      token->WriteValue(value64);
      NextToken();
      return token;
    }
  }
  double value = 0;
  auto result = std::from_chars(first, last, value);
  // Also refuses a number beyond the range of a double, such as 1e999, rather than storing an
  // infinity.
  if (result.ec != std::errc() || result.ptr != last) ErrorExpectedSymbol("numeric expression");
  token->DataType = kFieldTypeFloat;
  token->SetDataSize(8);
  token->WriteValue(value);
  NextToken();
  return token;
}

// Decides what a bare word is, in a fixed order: aggregate, other built-in function, TRUE or
// FALSE, NULL, custom function, and last a column. A custom function therefore cannot replace a
// built-in one, and a column named like a keyword has to be quoted or bracketed.
std::unique_ptr<TExpToken> TExpressionParser::ParseIdentifier(ParseOptions options) {
  MarkTokenStart();
  const std::string word = TokenText();
  const std::optional<FunctionKeyword> keyword = FindFunctionKeyword(word);
  if (keyword && keyword->syntax == FunctionSyntax::kAggregate) {
    if ((options & kAllowAggregates) == 0) ErrorInvalidExpression(true);
    const uint8_t aggregate = keyword->function->code;
    auto token = CreateToken();
    token->Kind = kTokenFunction;
    token->Code = aggregate;
    NextToken();
    CheckAndNextToken('(');
    // COUNT permits * in its argument even where the caller did not, which makes COUNT(*) work;
    // the other aggregates withdraw the permission.
    const ParseOptions argument_options =
        aggregate == kFnCount ? (options | kAllowAllColumns) : (options & kNoAllColumns);
    token->AddArgument(ParseAdditiveExpression(argument_options));
    // Only kFnList takes a second argument, and it is optional.
    if (aggregate == kFnList && AcceptTokenType(',')) {
      token->AddArgument(ParseAdditiveExpression(options & kNoAllColumns));
    }
    CheckAndNextToken(')');
    CheckHeight(*token);
    return token;
  }
  if (keyword) {
    auto token = CreateToken();
    token->Kind = kTokenFunction;
    token->Code = keyword->function->code;
    token->DataType = keyword->function->data_type;
    // A size of 0 in the function table means that the function has no fixed size, so the token's
    // size is left alone.
    if (keyword->function->data_size != 0) token->SetDataSize(keyword->function->data_size);
    return ParseFunction(std::move(token), keyword->syntax, options);
  }
  if (SameNoCase(word, "TRUE") || SameNoCase(word, "FALSE")) {
    auto token = CreateToken();
    token->Kind = kTokenConstant;
    SetBoolean(*token);
    token->WriteValue<int16_t>(SameNoCase(word, "TRUE") ? 1 : 0);
    NextToken();
    return token;
  }
  if (SameNoCase(word, "NULL")) {
    auto token = CreateToken();
    token->Kind = kTokenConstant;
    token->IsNull = true;
    NextToken();
    return token;
  }
  if (CustomFunctions != nullptr) {
    if (const CustomFunctionDescriptor* function = CustomFunctions->FindCustomFunction(word)) {
      auto token = CreateToken();
      token->Kind = kTokenFunction;
      token->Code = kFnCustom;
      token->DataType = function->result_type;
      token->SubType = function->result_sub_type;
      token->SetDataSize(static_cast<int32_t>(FieldTypeBufferSize(function->result_type, function->result_sub_type)));
      NextToken();
      CheckAndNextToken('(');
      // Reads exactly as many arguments as are registered: one too few fails at the missing comma,
      // and one too many at the closing parenthesis.
      for (size_t i = 0; i < function->parameters.size(); ++i) {
        if (i > 0) CheckAndNextToken(',');
        token->AddArgument(ParseOrExpression(options & kNoAllColumns));
      }
      CheckAndNextToken(')');
      CheckHeight(*token);
      return token;
    }
  }
  return ParseColumn(options);
}

// The current token is a name (marked); reads a column reference, qualified or not.
std::unique_ptr<TExpToken> TExpressionParser::ParseColumn(ParseOptions options) {
  auto token = CreateToken();
  token->Kind = kTokenColumn;
  // Until a dot is seen the first name counts as the column; with a dot it turns out to be the
  // table.
  token->SetName(TrimText(TokenString()));
  NextToken();
  if (token_type_ != '.') return token;
  if ((options & kAllowQualifiedNames) == 0) ErrorInvalidExpression();
  NextToken();
  if (!TokenIsName() && token_type_ != '*') ErrorExpectedSymbol("identifier");
  if (token_type_ == '*' && (options & kAllowAllColumns) == 0) ErrorInvalidExpression();
  token->Text = MarkedText();
  // The qualifier must be derived before the next line overwrites Name. For orders.id, Name is
  // first "orders", the qualifier is made from that, and Name then becomes "id".
  token->SetQualifier(TableFileName(token->Name, DataFileExtension));
  token->SetName(TrimText(TokenString()));
  NextToken();
  return token;
}

// Requires `keyword` or ",", else raises the "missing separator" form with `missing_text`.
void TExpressionParser::ExpectSeparator(std::string_view keyword, std::string_view missing_text) {
  // The comma stands in for the word, so POSITION(a IN b) and POSITION(a, b) give the same tree.
  if (!TokenSymbolIs(keyword) && token_type_ != ',') ErrorExpectedSymbol(missing_text);
  NextToken();
}

void TExpressionParser::ExpectSeparator2(std::string_view keyword1, std::string_view keyword2,
                                         std::string_view missing_text) {
  if (!TokenSymbolIs(keyword1) && !TokenSymbolIs(keyword2) && token_type_ != ',') {
    ErrorExpectedSymbol(missing_text);
  }
  NextToken();
}

// Enters with the function's word still current and a token that already has its code. The first
// switch handles forms that may go without parentheses, the second reads the arguments between
// them, and the closing parenthesis and the height check are shared at the end.
std::unique_ptr<TExpToken> TExpressionParser::ParseFunction(std::unique_ptr<TExpToken> token, FunctionSyntax syntax,
                                                            ParseOptions options) {
  const ParseOptions arg = options & kNoAllColumns;
  NextToken();
  switch (syntax) {
    case FunctionSyntax::kCase:
      return ParseCase(std::move(token), options);
    case FunctionSyntax::kNoArguments:
      // The parentheses are optional, but must be empty if written.
      if (AcceptTokenType('(')) CheckAndNextToken(')');
      CheckHeight(*token);
      return token;
    case FunctionSyntax::kRand:
      // Accepts the bare word, empty parentheses, or one argument with or without RANGE before it.
      if (AcceptTokenType('(')) {
        if (!TokenTypeIs(')')) {
          if (TokenSymbolIs("RANGE")) NextToken();
          token->AddArgument(ParseAdditiveExpression(arg));
        }
        CheckAndNextToken(')');
      }
      CheckHeight(*token);
      return token;
    default:
      break;
  }
  CheckAndNextToken('(');
  switch (syntax) {
    case FunctionSyntax::kOne:
      token->AddArgument(ParseAdditiveExpression(arg));
      break;
    case FunctionSyntax::kTwoFor:
      token->AddArgument(ParseAdditiveExpression(arg));
      ExpectSeparator("FOR", "FOR or ,");
      token->AddArgument(ParseAdditiveExpression(arg));
      break;
    case FunctionSyntax::kConcat:
      token->AddArgument(ParseAdditiveExpression(arg));
      ExpectSeparator("WITH", "WITH or ,");
      token->AddArgument(ParseAdditiveExpression(arg));
      break;
    case FunctionSyntax::kSubstring:
      token->AddArgument(ParseAdditiveExpression(arg));
      ExpectSeparator("FROM", "FROM or ,");
      token->AddArgument(ParseAdditiveExpression(arg));
      // The length is optional: SUBSTRING(s FROM 2) has two arguments and SUBSTRING(s FROM 2 FOR
      // 3) has three.
      if (TokenSymbolIs("FOR") || TokenTypeIs(',')) {
        NextToken();
        token->AddArgument(ParseAdditiveExpression(arg));
      }
      break;
    case FunctionSyntax::kReplace:
      token->AddArgument(ParseAdditiveExpression(arg));
      ExpectSeparator("WITH", "WITH or ,");
      token->AddArgument(ParseAdditiveExpression(arg));
      ExpectSeparator("IN", "IN or ,");
      token->AddArgument(ParseAdditiveExpression(arg));
      break;
    case FunctionSyntax::kPosition:
      token->AddArgument(ParseAdditiveExpression(arg));
      ExpectSeparator("IN", "IN or ,");
      token->AddArgument(ParseAdditiveExpression(arg));
      break;
    case FunctionSyntax::kTextSearch:
      token->AddArgument(ParseAdditiveExpression(arg));
      ExpectSeparator("IN", "IN or ,");
      token->AddArgument(ParsePrimary(arg));
      break;
    case FunctionSyntax::kCast:
      token->AddArgument(ParseOrExpression(arg));
      ExpectSeparator("AS", "AS or ,");
      // Sets the result type on the token itself; a length, or a precision and scale, goes into
      // the arguments after the value.
      ParseDataType(*token, arg, false);
      break;
    case FunctionSyntax::kTrim:
      if (TokenSymbolIs("LEADING")) {
        token->Code = kFnLTrim;
      } else if (TokenSymbolIs("TRAILING")) {
        token->Code = kFnRTrim;
      } else if (TokenSymbolIs("BOTH")) {
        token->Code = kFnAllTrim;
      } else {
        ErrorExpectedSymbol("LEADING, TRAILING, or BOTH");
      }
      NextToken();
      // What to trim comes first and the string second, the same order as in the one-argument form
      // below.
      token->AddArgument(ParsePrimary(arg));
      ExpectSeparator("FROM", "FROM or ,");
      token->AddArgument(ParseAdditiveExpression(arg));
      break;
    case FunctionSyntax::kTrimOne: {
      // Supplies the blank that the call leaves out, so the short trim functions have the same two
      // arguments as TRIM(... FROM ...).
      auto blank = std::make_unique<TExpToken>();
      blank->Kind = kTokenConstant;
      blank->Text = "' '";  // as a literal, so that a rendering of the call reads back
      blank->DataType = kFieldTypeString;
      blank->SetStringValue(" ");
      blank->Line = token->Line;
      blank->Column = token->Column;
      blank->Owner = token->Owner;
      token->AddArgument(std::move(blank));
      token->AddArgument(ParseAdditiveExpression(arg));
      break;
    }
    case FunctionSyntax::kExtract: {
      // A code of 0 means that no part matched, and the error then lists the accepted ones.
      uint8_t code = 0;
      for (const ExpFunction& function : kExpFunctions) {
        if (function.syntax == FunctionSyntax::kExtractPart && TokenSymbolIs(function.name)) code = function.code;
      }
      if (code == 0) ErrorExpectedSymbol(ExtractPartList());
      token->Code = code;
      NextToken();
      ExpectSeparator("FROM", "FROM or ,");
      token->AddArgument(ParseAdditiveExpression(arg));
      break;
    }
    case FunctionSyntax::kRound:
      token->AddArgument(ParseAdditiveExpression(arg));
      // The second argument is optional and follows either TO or a comma.
      if (TokenSymbolIs("TO") || TokenTypeIs(',')) {
        NextToken();
        token->AddArgument(ParsePrimary(arg));
      }
      break;
    case FunctionSyntax::kTwoComma:
      token->AddArgument(ParseAdditiveExpression(arg));
      CheckAndNextToken(',');
      token->AddArgument(ParseAdditiveExpression(arg));
      break;
    case FunctionSyntax::kPower:
      token->AddArgument(ParseAdditiveExpression(arg));
      ExpectSeparator("TO", "TO or ,");
      token->AddArgument(ParseAdditiveExpression(arg));
      break;
    case FunctionSyntax::kIf:
    case FunctionSyntax::kIfNull: {
      // IF turns the extended operators on for its arguments, so IF(a IS NULL THEN ...) parses
      // even where the caller withheld them; the kIfNull form keeps the caller's setting.
      const ParseOptions if_options =
          syntax == FunctionSyntax::kIf ? static_cast<ParseOptions>(options | kAllowExtendedOperators) : arg;
      token->AddArgument(ParseOrExpression(if_options));
      ExpectSeparator("THEN", "THEN or ,");
      token->AddArgument(ParseOrExpression(if_options));
      ExpectSeparator("ELSE", "ELSE or ,");
      token->AddArgument(ParseOrExpression(if_options));
      break;
    }
    case FunctionSyntax::kNullIf:
      token->AddArgument(ParseOrExpression(arg));
      if (!TokenTypeIs(',')) ErrorExpectedSymbol(",");
      NextToken();
      token->AddArgument(ParseOrExpression(arg));
      break;
    case FunctionSyntax::kCoalesce:
      token->AddArgument(ParseOrExpression(arg));
      while (AcceptTokenType(',')) token->AddArgument(ParseOrExpression(arg));
      break;
    case FunctionSyntax::kPrimaryOne:
      token->AddArgument(ParsePrimary(arg));
      break;
    default:
      break;
  }
  CheckAndNextToken(')');
  CheckHeight(*token);
  return token;
}

// Gives the token two arguments, a list of conditions and a list of results matched by position,
// with the ELSE result as one extra entry at the end. CASE WHEN a THEN 1 WHEN b THEN 2 END becomes
// conditions a, b and results 1, 2, NULL.
std::unique_ptr<TExpToken> TExpressionParser::ParseCase(std::unique_ptr<TExpToken> token, ParseOptions options) {
  const ParseOptions arg = options & kNoAllColumns;
  auto conditions = std::make_unique<TExpToken>();
  // Copied while the token still has no arguments, so the lists start out empty.
  conditions->Assign(*token);
  conditions->Kind = kTokenFunction;
  conditions->Code = kFnCaseWhen;
  auto results = std::make_unique<TExpToken>();
  results->Assign(*token);
  results->Kind = kTokenFunction;
  results->Code = kFnCaseThen;
  // The token owns both lists from here on; the plain pointers only serve to fill them.
  TExpToken* when_list = token->AddArgument(std::move(conditions));
  TExpToken* then_list = token->AddArgument(std::move(results));
  std::unique_ptr<TExpToken> selector;
  int64_t selector_size = 0;
  // With a selector, each arm is rewritten as a comparison: CASE x WHEN 1 THEN ... gets the
  // condition x = 1.
  if (!TokenSymbolIs("WHEN")) {
    selector = ParseOrExpression(arg);
    selector_size = CountExpressionTokens(*selector);
  }
  CheckTokenSymbol("WHEN");
  while (TokenSymbolIs("WHEN")) {
    NextToken();
    auto condition = ParseOrExpression(arg);
    if (selector) {
      auto equal = std::make_unique<TExpToken>();
      equal->Kind = kTokenBinary;
      equal->Code = kOpEqual;
      equal->Text = '=';
      equal->Line = condition->Line;
      equal->Column = condition->Column;
      equal->Owner = OwnerQuery;
      SetBoolean(*equal);
      // Charges the copy and its = to the token budget before making them. A selector of 50 tokens
      // with 100 arms costs 5100, so a short text cannot grow into a huge tree unnoticed.
      CountTokens(selector_size + 1);
      // Each comparison owns its left side, so each arm needs its own copy of the selector.
      equal->Left = CopyExpression(*selector);
      equal->Right = std::move(condition);
      CheckHeight(*equal);
      condition = std::move(equal);
    }
    when_list->AddArgument(std::move(condition));
    CheckTokenSymbol("THEN");
    NextToken();
    then_list->AddArgument(ParseOrExpression(arg));
  }
  if (TokenSymbolIs("ELSE")) {
    NextToken();
    then_list->AddArgument(ParseOrExpression(arg));
  } else {
    // Without ELSE the result is NULL, and the list of results still has its one extra entry.
    then_list->AddArgument(MakeNullConstant(*token, "NULL"));
  }
  CheckTokenSymbol("END");
  NextToken();
  // The lists come before the token, because its height is worked out from theirs.
  CheckHeight(*when_list);
  CheckHeight(*then_list);
  CheckHeight(*token);
  return token;
}

// Reads a type name and what may follow it into the token. It returns false only when `optional`
// is set and no type name is there, with nothing consumed and the token unchanged; otherwise a
// missing type is an error.
bool TExpressionParser::ParseDataType(TExpToken& token, ParseOptions options, bool optional) {
  struct TypeName {
    const char* name;
    uint8_t data_type;
    uint8_t sub_type;
    // Says what may follow the name, which the switch at the end reads.
    enum { kNothing, kIdentity, kPrecisionScale, kLength } tail;
  };
  static const TypeName kTypeNames[] = {
      {"SMALLINT", kFieldTypeSmallInt, 0, TypeName::kNothing},
      {"WORD", kFieldTypeWord, 0, TypeName::kNothing},
      {"INTEGER", kFieldTypeInteger, 0, TypeName::kIdentity},
      {"INT", kFieldTypeInteger, 0, TypeName::kIdentity},
      {"LARGEINT", kFieldTypeLargeInt, 0, TypeName::kNothing},
      {"AUTOINC", kFieldTypeInteger, kSubtypeAutoInc, TypeName::kNothing},
      {"DECIMAL", kFieldTypeBcd, 0, TypeName::kPrecisionScale},
      {"NUMERIC", kFieldTypeBcd, 0, TypeName::kPrecisionScale},
      {"FLOAT", kFieldTypeFloat, 0, TypeName::kPrecisionScale},
      {"MONEY", kFieldTypeFloat, kSubtypeMoney, TypeName::kNothing},
      {"CHARACTER", kFieldTypeString, kSubtypeFixedChar, TypeName::kLength},
      {"CHAR", kFieldTypeString, kSubtypeFixedChar, TypeName::kLength},
      {"VARCHAR", kFieldTypeString, 0, TypeName::kLength},
      {"WIDECHAR", kFieldTypeString, kSubtypeWide, TypeName::kLength},
      {"GUID", kFieldTypeString, kSubtypeGuid, TypeName::kNothing},
      {"BYTES", kFieldTypeBytes, 0, TypeName::kLength},
      {"BINARY", kFieldTypeBytes, 0, TypeName::kLength},
      {"VARBYTES", kFieldTypeVarBytes, 0, TypeName::kLength},
      {"VARBINARY", kFieldTypeVarBytes, 0, TypeName::kLength},
      {"DATE", kFieldTypeDate, 0, TypeName::kNothing},
      {"TIME", kFieldTypeTime, 0, TypeName::kNothing},
      {"TIMESTAMP", kFieldTypeTimestamp, 0, TypeName::kNothing},
      {"BOOLEAN", kFieldTypeBoolean, 0, TypeName::kNothing},
      {"BOOL", kFieldTypeBoolean, 0, TypeName::kNothing},
      {"BIT", kFieldTypeBoolean, 0, TypeName::kNothing},
      {"BLOB", kFieldTypeBlob, 0, TypeName::kNothing},
      {"LONGVARBINARY", kFieldTypeBlob, 0, TypeName::kNothing},
      {"LONGVARCHAR", kFieldTypeBlob, kSubtypeMemo, TypeName::kNothing},
      {"MEMO", kFieldTypeBlob, kSubtypeMemo, TypeName::kNothing},
      {"GRAPHIC", kFieldTypeBlob, kSubtypeGraphic, TypeName::kNothing},
  };
  const TypeName* found = nullptr;
  for (const auto& type_name : kTypeNames) {
    if (TokenSymbolIs(type_name.name)) {
      found = &type_name;
      break;
    }
  }
  if (found == nullptr) {
    if (optional) return false;
    ErrorExpectedSymbol("SQL data type");
  }
  token.DataType = found->data_type;
  token.SubType = found->sub_type;
  NextToken();
  const ParseOptions arg = options & kNoAllColumns;
  switch (found->tail) {
    case TypeName::kNothing:
      break;
    case TypeName::kIdentity:
      if (TokenSymbolIs("IDENTITY")) {
        // INTEGER IDENTITY thus yields the same type and subtype as AUTOINC.
        token.SubType = kSubtypeAutoInc;
        NextToken();
      }
      break;
    case TypeName::kPrecisionScale:
      if (AcceptTokenType('(')) {
        // Slot 0 is left for the value of a CAST: CAST(x AS DECIMAL(10, 2)) has the arguments x,
        // 10 and 2. The parentheses may be left out, but once opened they need both numbers.
        token.SetArgument(1, ParsePrimary(arg));
        CheckAndNextToken(',');
        token.SetArgument(2, ParsePrimary(arg));
        CheckAndNextToken(')');
      }
      break;
    case TypeName::kLength:
      // Here the length is required, so VARCHAR without parentheses is an error.
      CheckAndNextToken('(');
      token.SetArgument(1, ParsePrimary(arg));
      CheckAndNextToken(')');
      break;
  }
  return true;
}

}  // namespace cairn

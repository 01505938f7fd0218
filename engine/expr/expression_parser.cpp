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

#include "engine/core/values/engine_utils.h"
#include "engine/core/values/engine_utils_path.h"

namespace cairn {

namespace {

constexpr ParseOptions kNoAllColumns = static_cast<ParseOptions>(~kAllowAllColumns);

// How a function keyword's arguments are written.
enum class FnSyntax : uint8_t {
  kOne,          // ( additive )
  kTwoFor,       // LEFT, RIGHT, REPEAT
  kConcat,       // ( a WITH|, b )
  kSubstring,    // ( a FROM|, b [FOR|, c] )
  kReplace,      // ( a WITH|, b IN|, c )
  kPosition,     // ( a IN|, b )
  kTextSearch,   // ( a IN|, primary )
  kCast,         // ( or-expr AS|, data type )
  kTrim,         // ( LEADING|TRAILING|BOTH primary FROM|, additive )
  kTrimOne,      // LTRIM, RTRIM, ALLTRIM ( additive ), argument 0 a synthesised " "
  kExtract,      // ( part FROM|, additive )
  kRound,        // ( additive [TO|, primary] )
  kTwoComma,     // MOD, ATAN2 ( additive "," additive )
  kPower,        // ( additive TO|, additive )
  kNoArguments,  // nothing or ( )
  kRand,         // nothing, ( ), ( additive ), ( RANGE additive )
  kIf,           // ( or THEN|, or ELSE|, or ) with extended operators
  kIfNull,       // ( or THEN|, or ELSE|, or )
  kNullIf,       // ( or "," or )
  kCoalesce,     // ( or { "," or } )
  kPrimaryOne,   // LASTAUTOINC, IDENT_CURRENT ( primary )
  kCase,
};

struct FunctionKeyword {
  const char* name;
  uint8_t code;
  FnSyntax syntax;
  uint8_t data_type;  // preset result type, 0 for none
  int32_t data_size;
};

constexpr FunctionKeyword kFunctionKeywords[] = {
    {"UPPER", kFnUpper, FnSyntax::kOne, kFieldTypeString, 0},
    {"UCASE", kFnUpper, FnSyntax::kOne, kFieldTypeString, 0},
    {"LOWER", kFnLower, FnSyntax::kOne, kFieldTypeString, 0},
    {"LCASE", kFnLower, FnSyntax::kOne, kFieldTypeString, 0},
    {"SUBSTRING", kFnSubstring, FnSyntax::kSubstring, kFieldTypeString, 0},
    {"REPLACE", kFnReplace, FnSyntax::kReplace, kFieldTypeString, 0},
    {"POSITION", kFnPosition, FnSyntax::kPosition, kFieldTypeInteger, 4},
    {"POS", kFnPosition, FnSyntax::kPosition, kFieldTypeInteger, 4},
    {"OCCURS", kFnOccurs, FnSyntax::kPosition, kFieldTypeInteger, 4},
    {"TRIM", kFnAllTrim, FnSyntax::kTrim, kFieldTypeString, 0},
    {"LTRIM", kFnLTrim, FnSyntax::kTrimOne, kFieldTypeString, 0},
    {"RTRIM", kFnRTrim, FnSyntax::kTrimOne, kFieldTypeString, 0},
    {"ALLTRIM", kFnAllTrim, FnSyntax::kTrimOne, kFieldTypeString, 0},
    {"LENGTH", kFnLength, FnSyntax::kOne, kFieldTypeInteger, 4},
    {"LEFT", kFnLeft, FnSyntax::kTwoFor, kFieldTypeString, 0},
    {"RIGHT", kFnRight, FnSyntax::kTwoFor, kFieldTypeString, 0},
    {"REPEAT", kFnRepeat, FnSyntax::kTwoFor, kFieldTypeString, 0},
    {"CONCAT", kFnConcat, FnSyntax::kConcat, kFieldTypeString, 0},
    {"CAST", kFnCast, FnSyntax::kCast, 0, 0},
    {"EXTRACT", kFnExtractYear, FnSyntax::kExtract, kFieldTypeInteger, 4},
    {"YEARSFROMMSECS", kFnYearsFromMSecs, FnSyntax::kOne, kFieldTypeInteger, 4},
    {"DAYSFROMMSECS", kFnDaysFromMSecs, FnSyntax::kOne, kFieldTypeInteger, 4},
    {"HOURSFROMMSECS", kFnHoursFromMSecs, FnSyntax::kOne, kFieldTypeInteger, 4},
    {"MINSFROMMSECS", kFnMinsFromMSecs, FnSyntax::kOne, kFieldTypeInteger, 4},
    {"SECSFROMMSECS", kFnSecsFromMSecs, FnSyntax::kOne, kFieldTypeInteger, 4},
    {"MSECSFROMMSECS", kFnMSecsFromMSecs, FnSyntax::kOne, kFieldTypeInteger, 4},
    {"IF", kFnIf, FnSyntax::kIf, 0, 0},
    {"COALESCE", kFnCoalesce, FnSyntax::kCoalesce, 0, 0},
    {"IFNULL", kFnIfNull, FnSyntax::kIfNull, 0, 0},
    {"ABS", kFnAbs, FnSyntax::kOne, 0, 0},
    {"ROUND", kFnRound, FnSyntax::kRound, 0, 0},
    {"MOD", kFnMod, FnSyntax::kTwoComma, 0, 0},
    {"ACOS", kFnACos, FnSyntax::kOne, kFieldTypeFloat, 8},
    {"ASIN", kFnASin, FnSyntax::kOne, kFieldTypeFloat, 8},
    {"ATAN", kFnATan, FnSyntax::kOne, kFieldTypeFloat, 8},
    {"ATAN2", kFnATan2, FnSyntax::kTwoComma, kFieldTypeFloat, 8},
    {"CEILING", kFnCeiling, FnSyntax::kOne, kFieldTypeLargeInt, 8},
    {"CEIL", kFnCeiling, FnSyntax::kOne, kFieldTypeLargeInt, 8},
    {"COS", kFnCos, FnSyntax::kOne, kFieldTypeFloat, 8},
    {"COT", kFnCot, FnSyntax::kOne, kFieldTypeFloat, 8},
    {"DEGREES", kFnDegrees, FnSyntax::kOne, kFieldTypeFloat, 8},
    {"EXP", kFnExp, FnSyntax::kOne, kFieldTypeFloat, 8},
    {"FLOOR", kFnFloor, FnSyntax::kOne, kFieldTypeLargeInt, 8},
    {"LOG", kFnLog, FnSyntax::kOne, kFieldTypeFloat, 8},
    {"LOG10", kFnLog10, FnSyntax::kOne, kFieldTypeFloat, 8},
    {"PI", kFnPi, FnSyntax::kNoArguments, kFieldTypeFloat, 8},
    {"POWER", kFnPower, FnSyntax::kPower, kFieldTypeFloat, 8},
    {"RADIANS", kFnRadians, FnSyntax::kOne, kFieldTypeFloat, 8},
    {"RAND", kFnRand, FnSyntax::kRand, kFieldTypeFloat, 8},
    {"SIGN", kFnSign, FnSyntax::kOne, kFieldTypeInteger, 4},
    {"SIN", kFnSin, FnSyntax::kOne, kFieldTypeFloat, 8},
    {"SQRT", kFnSqrt, FnSyntax::kOne, kFieldTypeFloat, 8},
    {"TAN", kFnTan, FnSyntax::kOne, kFieldTypeFloat, 8},
    {"TRUNCATE", kFnTruncate, FnSyntax::kRound, 0, 0},
    {"TRUNC", kFnTruncate, FnSyntax::kRound, 0, 0},
    {"TEXTSEARCH", kFnTextSearch, FnSyntax::kTextSearch, kFieldTypeBoolean, 2},
    {"TEXTOCCURS", kFnTextOccurs, FnSyntax::kTextSearch, kFieldTypeWord, 2},
    {"LASTAUTOINC", kFnLastAutoInc, FnSyntax::kPrimaryOne, kFieldTypeInteger, 4},
    {"IDENT_CURRENT", kFnIdentCurrent, FnSyntax::kPrimaryOne, kFieldTypeInteger, 4},
    {"CURRENT_DATE", kFnCurrentDate, FnSyntax::kNoArguments, kFieldTypeDate, 4},
    {"CURRENT_TIME", kFnCurrentTime, FnSyntax::kNoArguments, kFieldTypeTime, 4},
    {"CURRENT_TIMESTAMP", kFnCurrentTimestamp, FnSyntax::kNoArguments, kFieldTypeTimestamp, 8},
    {"CURRENT_GUID", kFnCurrentGuid, FnSyntax::kNoArguments, kFieldTypeString, 39},
    {"NULLIF", kFnNullIf, FnSyntax::kNullIf, 0, 0},
    {"CASE", kFnCase, FnSyntax::kCase, 0, 0},
};

struct NamedCode {
  const char* name;
  uint8_t code;
};

constexpr NamedCode kAggregates[] = {
    {"SUM", kFnSum}, {"RUNSUM", kFnRunSum}, {"AVG", kFnAvg},     {"STDDEV", kFnStdDev},
    {"MIN", kFnMin}, {"MAX", kFnMax},       {"COUNT", kFnCount}, {"LIST", kFnList},
};

constexpr NamedCode kExtractParts[] = {
    {"YEAR", kFnExtractYear},       {"MONTH", kFnExtractMonth},         {"WEEK", kFnExtractWeek},
    {"DAY", kFnExtractDay},         {"DAYOFWEEK", kFnExtractDayOfWeek}, {"DAYOFYEAR", kFnExtractDayOfYear},
    {"HOUR", kFnExtractHour},       {"MINUTE", kFnExtractMinute},       {"SECOND", kFnExtractSecond},
    {"MSECOND", kFnExtractMSecond},
};

bool SameNoCase(std::string_view a, const char* b) {
  const size_t n = std::strlen(b);
  return a.size() == n && strncasecmp(a.data(), b, n) == 0;
}

const FunctionKeyword* FindFunctionKeyword(std::string_view name) {
  for (const auto& keyword : kFunctionKeywords) {
    if (SameNoCase(name, keyword.name)) return &keyword;
  }
  return nullptr;
}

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
    return false;
  });
  return count;
}

void SetBoolean(TExpToken& token) {
  token.DataType = kFieldTypeBoolean;
  token.SetDataSize(2);
}

}  // namespace

uint8_t AggregateCode(std::string_view name) {
  for (const auto& aggregate : kAggregates) {
    if (SameNoCase(name, aggregate.name)) return aggregate.code;
  }
  return 0;
}

void TExpressionParser::CheckNotAllColumns(const TExpToken& left) {
  if (left.Kind == kTokenColumn && left.Name == "*") {
    RaiseAt(left.Line, left.Column, "Invalid expression " + left.Text + " found ");
  }
}

void TExpressionParser::CheckHeight(TExpToken& token) {
  // A chain's Left link adds no height: walks take chains in loops.
  int32_t height = 1;
  if (token.Left) height = token.Left->ParseHeight + (ContinuesChain(token, *token.Left) ? 0 : 1);
  if (token.Right) height = std::max(height, token.Right->ParseHeight + 1);
  for (const auto& argument : token.Arguments) {
    if (argument) height = std::max(height, argument->ParseHeight + 1);
  }
  token.ParseHeight = height;
  if (token.ParseHeight > kMaxExpressionHeight) {
    RaiseAt(token.Line, token.Column, "Expression nested too deeply at " + token.Text);
  }
}

std::unique_ptr<TExpToken> TExpressionParser::MakeOperator(uint8_t kind, uint8_t code) {
  MarkTokenStart();
  auto token = CreateToken();
  token->Kind = kind;
  token->Code = code;
  return token;
}

std::unique_ptr<TExpToken> TExpressionParser::ParseOrExpression(ParseOptions options) {
  return ParseBooleanChain("OR", kOpOr, &TExpressionParser::ParseAndExpression, options);
}

std::unique_ptr<TExpToken> TExpressionParser::ParseAndExpression(ParseOptions options) {
  return ParseBooleanChain("AND", kOpAnd, &TExpressionParser::ParseNotExpression, options);
}

std::unique_ptr<TExpToken> TExpressionParser::ParseBooleanChain(const char* symbol, uint8_t code, OperandParser operand,
                                                                ParseOptions options) {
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

std::unique_ptr<TExpToken> TExpressionParser::ParseNotExpression(ParseOptions options) {
  if (!TokenSymbolIs("NOT")) return ParseComparison(options);
  auto token = MakeOperator(kTokenUnary, kOpNot);
  SetBoolean(*token);
  NextToken();
  token->Left = ParseComparison(options & kNoAllColumns);
  CheckHeight(*token);
  return token;
}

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
    if (first != '=') {
      uint8_t two_char_code = 0;
      if (first == '<' && token_type_ == '>') two_char_code = kOpNotEqual;
      if (first == '<' && token_type_ == '=') two_char_code = kOpLessOrEqual;
      if (first == '>' && token_type_ == '<') two_char_code = kOpNotEqual;
      if (first == '>' && token_type_ == '=') two_char_code = kOpGreaterOrEqual;
      if (two_char_code != 0) {
        token->Code = two_char_code;
        token->Text = MarkedText();
        NextToken();
      }
    }
    token->Left = std::move(left);
    token->Right = ParseAdditiveExpression(operand_options);
  } else if (TokenSymbolIs("NOT")) {
    CheckNotAllColumns(*left);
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
    token->Right = MakeNullConstant(*token, std::string());
    token->Left = std::move(left);
  } else {
    return left;
  }
  CheckHeight(*token);
  return token;
}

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
    CheckTokenSymbol("AND");
    NextToken();
    token.AddArgument(ParseAdditiveExpression(options));
  }
}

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
  if ((options & kAllowSubSelects) == 0 || statement_ == nullptr) ErrorInvalidExpression();
  MarkTokenStart();
  in_token.Code = in_token.Code == kOpNotInList ? kOpNotInSubSelect : kOpInSubSelect;
  auto holder = CreateToken();
  holder->Kind = kTokenColumn;
  ExpObject* parent = OwnerQuery;
  ExpObject& sub_query = statement_->CreateSubQuery(parent);
  holder->Owner = &sub_query;
  struct RestoreOwner {
    TExpressionParser& parser;
    ExpObject* previous;
    ~RestoreOwner() { parser.OwnerQuery = previous; }
  } restore{*this, parent};
  OwnerQuery = &sub_query;
  statement_->ParseSubQuery(sub_query, parent, *this);
  holder->Text = statement_->SubQueryText(sub_query);
  in_token.AddArgument(std::move(holder));
}

std::unique_ptr<TExpToken> TExpressionParser::ParseAdditiveExpression(ParseOptions options) {
  auto left = ParseMultiplicativeExpression(options);
  for (;;) {
    uint8_t code = 0;
    if (token_type_ == '+' || token_type_ == '|') code = kOpAdd;
    if (token_type_ == '-') code = kOpSubtract;
    if (code == 0) return left;
    CheckNotAllColumns(*left);
    const bool bars = token_type_ == '|';
    auto token = MakeOperator(kTokenBinary, code);
    NextToken();
    if (bars) {
      CheckTokenType('|');
      token->Text = MarkedText();
      NextToken();
    }
    token->DataType = left->DataType;
    token->Left = std::move(left);
    token->Right = ParseMultiplicativeExpression(options & kNoAllColumns);
    CheckHeight(*token);
    left = std::move(token);
  }
}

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

std::unique_ptr<TExpToken> TExpressionParser::ParseSignedFactor(ParseOptions options) {
  if (token_type_ != '+' && token_type_ != '-') return ParsePrimary(options);
  auto token = MakeOperator(kTokenUnary, token_type_ == '-' ? kOpNegative : kOpPositive);
  NextToken();
  token->Left = ParsePrimary(options & kNoAllColumns);
  token->Text += token->Left->Text;
  token->DataType = token->Left->DataType;
  CheckHeight(*token);
  return token;
}

std::unique_ptr<TExpToken> TExpressionParser::ParsePrimary(ParseOptions options) {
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
      MarkTokenStart();
      return ParseColumn(options);
    case kTokenTypeString: {
      MarkTokenStart();
      auto token = CreateToken();
      token->Kind = kTokenConstant;
      token->DataType = kFieldTypeString;
      const std::string value = TokenString();
      token->SetStringValue(value);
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
        for (size_t i = 1; i < text.size(); ++i) code = std::min(code * 10 + (text[i] - '0'), 1000);
      }
      if (code < 0 || code > 255) ErrorExpectedSymbol("character constant");
      auto token = CreateToken();
      token->Kind = kTokenConstant;
      token->DataType = kFieldTypeString;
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
      if (statement_ != nullptr) statement_->AddParameter(*token);
      NextToken();
      return token;
    }
    default:
      ErrorExpectedSymbol("expression");
  }
}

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
  if (result.ec != std::errc() || result.ptr != last) ErrorExpectedSymbol("numeric expression");
  token->DataType = kFieldTypeFloat;
  token->SetDataSize(8);
  token->WriteValue(value);
  NextToken();
  return token;
}

std::unique_ptr<TExpToken> TExpressionParser::ParseIdentifier(ParseOptions options) {
  MarkTokenStart();
  const std::string word = TokenText();
  if (const uint8_t aggregate = AggregateCode(word); aggregate != 0) {
    if ((options & kAllowAggregates) == 0) ErrorInvalidExpression(true);
    auto token = CreateToken();
    token->Kind = kTokenFunction;
    token->Code = aggregate;
    NextToken();
    CheckAndNextToken('(');
    const ParseOptions argument_options =
        aggregate == kFnCount ? (options | kAllowAllColumns) : (options & kNoAllColumns);
    token->AddArgument(ParseAdditiveExpression(argument_options));
    if (aggregate == kFnList && AcceptTokenType(',')) {
      token->AddArgument(ParseAdditiveExpression(options & kNoAllColumns));
    }
    CheckAndNextToken(')');
    CheckHeight(*token);
    return token;
  }
  if (const FunctionKeyword* keyword = FindFunctionKeyword(word); keyword != nullptr) {
    auto token = CreateToken();
    token->Kind = kTokenFunction;
    token->Code = keyword->code;
    token->DataType = keyword->data_type;
    if (keyword->data_size != 0) token->SetDataSize(keyword->data_size);
    return ParseFunction(std::move(token), options);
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
  token->SetName(TrimText(TokenString()));
  NextToken();
  if (token_type_ != '.') return token;
  if ((options & kAllowQualifiedNames) == 0) ErrorInvalidExpression();
  NextToken();
  if (!TokenIsName() && token_type_ != '*') ErrorExpectedSymbol("identifier");
  if (token_type_ == '*' && (options & kAllowAllColumns) == 0) ErrorInvalidExpression();
  token->Text = MarkedText();
  token->SetQualifier(TableFileName(token->Name, DataFileExtension));
  token->SetName(TrimText(TokenString()));
  NextToken();
  return token;
}

// Requires `keyword` or ",", else raises the "missing separator" form with `missing_text`.
void TExpressionParser::ExpectSeparator(std::string_view keyword, std::string_view missing_text) {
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

std::unique_ptr<TExpToken> TExpressionParser::ParseFunction(std::unique_ptr<TExpToken> token, ParseOptions options) {
  const FunctionKeyword* keyword = FindFunctionKeyword(TokenText());
  const ParseOptions arg = options & kNoAllColumns;
  NextToken();
  switch (keyword->syntax) {
    case FnSyntax::kCase:
      return ParseCase(std::move(token), options);
    case FnSyntax::kNoArguments:
      if (AcceptTokenType('(')) CheckAndNextToken(')');
      CheckHeight(*token);
      return token;
    case FnSyntax::kRand:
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
  switch (keyword->syntax) {
    case FnSyntax::kOne:
      token->AddArgument(ParseAdditiveExpression(arg));
      break;
    case FnSyntax::kTwoFor:
      token->AddArgument(ParseAdditiveExpression(arg));
      ExpectSeparator("FOR", "FOR or ,");
      token->AddArgument(ParseAdditiveExpression(arg));
      break;
    case FnSyntax::kConcat:
      token->AddArgument(ParseAdditiveExpression(arg));
      ExpectSeparator("WITH", "WITH or ,");
      token->AddArgument(ParseAdditiveExpression(arg));
      break;
    case FnSyntax::kSubstring:
      token->AddArgument(ParseAdditiveExpression(arg));
      ExpectSeparator("FROM", "FROM or ,");
      token->AddArgument(ParseAdditiveExpression(arg));
      if (TokenSymbolIs("FOR") || TokenTypeIs(',')) {
        NextToken();
        token->AddArgument(ParseAdditiveExpression(arg));
      }
      break;
    case FnSyntax::kReplace:
      token->AddArgument(ParseAdditiveExpression(arg));
      ExpectSeparator("WITH", "WITH or ,");
      token->AddArgument(ParseAdditiveExpression(arg));
      ExpectSeparator("IN", "IN or ,");
      token->AddArgument(ParseAdditiveExpression(arg));
      break;
    case FnSyntax::kPosition:
      token->AddArgument(ParseAdditiveExpression(arg));
      ExpectSeparator("IN", "IN or ,");
      token->AddArgument(ParseAdditiveExpression(arg));
      break;
    case FnSyntax::kTextSearch:
      token->AddArgument(ParseAdditiveExpression(arg));
      ExpectSeparator("IN", "IN or ,");
      token->AddArgument(ParsePrimary(arg));
      break;
    case FnSyntax::kCast:
      token->AddArgument(ParseOrExpression(arg));
      ExpectSeparator("AS", "AS or ,");
      ParseDataType(*token, arg, false);
      break;
    case FnSyntax::kTrim:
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
      token->AddArgument(ParsePrimary(arg));
      ExpectSeparator("FROM", "FROM or ,");
      token->AddArgument(ParseAdditiveExpression(arg));
      break;
    case FnSyntax::kTrimOne: {
      auto blank = std::make_unique<TExpToken>();
      blank->Kind = kTokenConstant;
      blank->Text = " ";
      blank->DataType = kFieldTypeString;
      blank->SetStringValue(" ");
      blank->Line = token->Line;
      blank->Column = token->Column;
      blank->Owner = token->Owner;
      token->AddArgument(std::move(blank));
      token->AddArgument(ParseAdditiveExpression(arg));
      break;
    }
    case FnSyntax::kExtract: {
      uint8_t code = 0;
      for (const auto& part : kExtractParts) {
        if (TokenSymbolIs(part.name)) code = part.code;
      }
      if (code == 0) {
        ErrorExpectedSymbol("YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND");
      }
      token->Code = code;
      NextToken();
      ExpectSeparator("FROM", "FROM or ,");
      token->AddArgument(ParseAdditiveExpression(arg));
      break;
    }
    case FnSyntax::kRound:
      token->AddArgument(ParseAdditiveExpression(arg));
      if (TokenSymbolIs("TO") || TokenTypeIs(',')) {
        NextToken();
        token->AddArgument(ParsePrimary(arg));
      }
      break;
    case FnSyntax::kTwoComma:
      token->AddArgument(ParseAdditiveExpression(arg));
      CheckAndNextToken(',');
      token->AddArgument(ParseAdditiveExpression(arg));
      break;
    case FnSyntax::kPower:
      token->AddArgument(ParseAdditiveExpression(arg));
      ExpectSeparator("TO", "TO or ,");
      token->AddArgument(ParseAdditiveExpression(arg));
      break;
    case FnSyntax::kIf:
    case FnSyntax::kIfNull: {
      const ParseOptions if_options =
          keyword->syntax == FnSyntax::kIf ? static_cast<ParseOptions>(options | kAllowExtendedOperators) : arg;
      token->AddArgument(ParseOrExpression(if_options));
      ExpectSeparator("THEN", "THEN or ,");
      token->AddArgument(ParseOrExpression(if_options));
      ExpectSeparator("ELSE", "ELSE or ,");
      token->AddArgument(ParseOrExpression(if_options));
      break;
    }
    case FnSyntax::kNullIf:
      token->AddArgument(ParseOrExpression(arg));
      if (!TokenTypeIs(',')) ErrorExpectedSymbol(",");
      NextToken();
      token->AddArgument(ParseOrExpression(arg));
      break;
    case FnSyntax::kCoalesce:
      token->AddArgument(ParseOrExpression(arg));
      while (AcceptTokenType(',')) token->AddArgument(ParseOrExpression(arg));
      break;
    case FnSyntax::kPrimaryOne:
      token->AddArgument(ParsePrimary(arg));
      break;
    default:
      break;
  }
  CheckAndNextToken(')');
  CheckHeight(*token);
  return token;
}

std::unique_ptr<TExpToken> TExpressionParser::ParseCase(std::unique_ptr<TExpToken> token, ParseOptions options) {
  const ParseOptions arg = options & kNoAllColumns;
  auto conditions = std::make_unique<TExpToken>();
  conditions->Assign(*token);
  conditions->Kind = kTokenFunction;
  conditions->Code = kFnCaseWhen;
  auto results = std::make_unique<TExpToken>();
  results->Assign(*token);
  results->Kind = kTokenFunction;
  results->Code = kFnCaseThen;
  TExpToken* when_list = token->AddArgument(std::move(conditions));
  TExpToken* then_list = token->AddArgument(std::move(results));
  std::unique_ptr<TExpToken> selector;
  int64_t selector_size = 0;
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
      equal->Text = "=";
      equal->Line = condition->Line;
      equal->Column = condition->Column;
      equal->Owner = OwnerQuery;
      SetBoolean(*equal);
      CountTokens(selector_size + 1);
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
    then_list->AddArgument(MakeNullConstant(*token, "NULL"));
  }
  CheckTokenSymbol("END");
  NextToken();
  CheckHeight(*when_list);
  CheckHeight(*then_list);
  CheckHeight(*token);
  return token;
}

bool TExpressionParser::ParseDataType(TExpToken& token, ParseOptions options, bool optional) {
  struct TypeName {
    const char* name;
    uint8_t data_type;
    uint8_t sub_type;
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
        token.SubType = kSubtypeAutoInc;
        NextToken();
      }
      break;
    case TypeName::kPrecisionScale:
      if (AcceptTokenType('(')) {
        token.SetArgument(1, ParsePrimary(arg));
        CheckAndNextToken(',');
        token.SetArgument(2, ParsePrimary(arg));
        CheckAndNextToken(')');
      }
      break;
    case TypeName::kLength:
      CheckAndNextToken('(');
      token.SetArgument(1, ParsePrimary(arg));
      CheckAndNextToken(')');
      break;
  }
  return true;
}

}  // namespace cairn

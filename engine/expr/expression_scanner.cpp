// The scanner half of TExpressionParser: source positions, tokens, token accessors and the
// parser's error routines.
#include <strings.h>

#include "engine/core/values/engine_utils.h"
#include "engine/expr/expression_errors.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/sql_lexis.h"

namespace cairn {

namespace {

using sql_lexis::IsIdentifierChar;
using sql_lexis::IsIdentifierStart;

// Cuts expression text into tokens on demand and keeps the positions that error messages and token
// texts are taken from. SetSource loads the text and resets the state; each NextToken call then
// skips blanks and comments, notes where the token starts and moves position_ past it, so the
// current token lies between token_start_ and position_. The accessors cut their strings from the
// source by these offsets. MarkTokenStart remembers a start across several tokens, and CreateToken
// uses it for the new tree token's text and place. The error routines all end in RaiseAt.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsLineEnd(char c) { return c == '\0' || c == '\r' || c == '\n'; }

}  // namespace

TExpressionParser::TExpressionParser(ExpStatement* statement) : statement_(statement) {}

TExpressionParser::~TExpressionParser() { Clear(); }

void TExpressionParser::SetSource(std::string_view text, int32_t line, int32_t column) {
  Clear();
  // NUL is read as the end of the text everywhere in the scanner, so the source is cut at the
  // first one. Without one, the whole text is taken.
  const size_t null_at = text.find('\0');
  source_.assign(text.substr(0, null_at));
  loaded_ = true;
  position_ = token_start_ = previous_end_ = statement_start_ = expression_start_ = 0;
  line_start_ = marked_start_ = 0;
  token_type_ = kTokenTypeEnd;
  line_ = token_line_ = marked_line_ = line;
  // The column of the first character on the first line. With a base of 10, a token at offset 3 is
  // reported in column 13; after a line break the base becomes 1.
  column_base_ = column;
  token_column_ = marked_column_ = column;
  nesting_ = 0;
  token_count_ = 0;
}

void TExpressionParser::Clear() {
  if (!loaded_) return;
  source_.clear();
  loaded_ = false;
  position_ = token_start_ = previous_end_ = statement_start_ = expression_start_ = 0;
  line_start_ = marked_start_ = 0;
  token_type_ = kTokenTypeEnd;
  line_ = token_line_ = marked_line_ = 0;
}

// Steps over one line break at `position` (CR, LF or CR LF) and starts a new line after it.
void TExpressionParser::CountLineBreak(size_t& position) {
  // CR LF advances two characters but counts as one line.
  if (At(position) == '\r' && At(position + 1) == '\n') ++position;
  ++position;
  ++line_;
  line_start_ = position;
  column_base_ = 1;
}

void TExpressionParser::SkipBlanksAndComments() {
  for (;;) {
    const char c = At(position_);
    if (c == '\r' || c == '\n') {
      CountLineBreak(position_);
    } else if (c != '\0' && static_cast<unsigned char>(c) <= 32) {
      // The cast to unsigned in the test above keeps bytes from 128 up, such as those of UTF-8
      // letters, from comparing as negative and being skipped as blanks.
      ++position_;
    } else if (const auto comment = sql_lexis::CommentAt(source_, position_)) {
      // Line breaks inside a block comment count as lines.
      while (position_ < comment->end) {
        if (At(position_) == '\r' || At(position_) == '\n') {
          CountLineBreak(position_);
        } else {
          ++position_;
        }
      }
      if (!comment->closed) {
        // NextToken has not yet set the start of the new token, so an empty one is placed where
        // the scan stopped; otherwise the error would point at the previous token.
        token_start_ = position_;
        token_type_ = kTokenTypeEnd;
        token_line_ = line_;
        token_column_ = static_cast<int32_t>(position_ - line_start_) + column_base_;
        ErrorExpectedChar('/');
      }
    } else {
      return;
    }
  }
}

void TExpressionParser::ScanQuoted() {
  const char closing = sql_lexis::ClosingOf(At(position_));
  const sql_lexis::Extent quoted = sql_lexis::QuotedAt(source_, position_, sql_lexis::LineBreaks::kEndTheLine);
  if (!quoted.closed) {
    // The text shown as found stops before the last character ahead of the line end.
    position_ = quoted.end - 1;
    ErrorExpectedChar(closing);
  }
  position_ = quoted.end;
}

// Digits, "E", "e", "+" or "-" directly after an exponent letter, and "." when allowed.
void TExpressionParser::ScanNumberTail(bool allow_point) {
  for (;;) {
    // A sign is taken only right after the exponent letter: in "7E-2+1" the scan runs through
    // "7E-2" and stops at the "+", which becomes an operator token.
    const char c = At(position_);
    if (IsDigit(c) || (allow_point && c == '.')) {
      ++position_;
    } else if (c == 'E' || c == 'e') {
      ++position_;
      if (At(position_) == '+' || At(position_) == '-') ++position_;
    } else {
      return;
    }
  }
}

uint8_t TExpressionParser::NextToken() {
  // Taken before blanks are skipped, so GetStatementText and GetSubExpressionText end right after
  // the last consumed token, without the blanks and the token now being looked at.
  previous_end_ = position_;
  // Must run before the start, line and column are noted, since it moves position_ and may advance
  // line_.
  SkipBlanksAndComments();
  token_start_ = position_;
  token_line_ = line_;
  token_column_ = static_cast<int32_t>(position_ - line_start_) + column_base_;
  const char c = At(position_);
  if (c == '\0') {
    // position_ does not move here, so further calls keep returning the end type, with an empty
    // TokenText.
    token_type_ = kTokenTypeEnd;
  } else if (IsIdentifierStart(c)) {
    token_type_ = kTokenTypeIdentifier;
    while (IsIdentifierChar(At(position_))) ++position_;
  } else if (c == '#') {
    token_type_ = kTokenTypeCharCode;
    ++position_;
    while (IsDigit(At(position_))) ++position_;
  } else if (c == '\'') {
    token_type_ = kTokenTypeString;
    ScanQuoted();
  } else if (c == '"') {
    token_type_ = kTokenTypeQuotedName;
    ScanQuoted();
  } else if (c == '[') {
    token_type_ = kTokenTypeBracketName;
    ScanQuoted();
  } else if (IsDigit(c)) {
    token_type_ = kTokenTypeInteger;
    while (IsDigit(At(position_))) ++position_;
    const char next = At(position_);
    if (next == '.' || next == 'E' || next == 'e') {
      // An exponent alone is enough: "12E5" is a float token although it has no point.
      token_type_ = kTokenTypeFloat;
      ScanNumberTail(true);
    }
  } else if (c == '.' && IsDigit(At(position_ + 1))) {
    token_type_ = kTokenTypeFloat;
    ++position_;
    // The point has been consumed already, so a second one ends the number. A point without a
    // digit after it, as in a qualified name, falls to the single-character case below.
    ScanNumberTail(false);
  } else {
    // The character itself serves as the token type, so callers can test for '(' directly. An
    // operator such as "<=" arrives as two tokens.
    token_type_ = static_cast<uint8_t>(c);
    ++position_;
  }
  return token_type_;
}

std::string TExpressionParser::TokenText() const {
  if (position_ <= token_start_) return std::string();
  return source_.substr(token_start_, position_ - token_start_);
}

std::string TExpressionParser::TokenString() const {
  const std::string raw = TokenText();
  // Drops the opening and closing quote; a text too short to hold both gives an empty string.
  const std::string inner = raw.size() >= 2 ? raw.substr(1, raw.size() - 2) : std::string();
  switch (token_type_) {
    case kTokenTypeString:
      return UndoubleQuotes('\'', inner);
    case kTokenTypeBracketName:
    case kTokenTypeQuotedName:
      return UndoubleQuotes('\0', inner);  // both quote characters
    default:
      return UndoubleQuotes('\0', raw);
  }
}

std::string TExpressionParser::MarkedText() const {
  if (position_ <= marked_start_) return std::string();
  // Runs from the mark to the end of the current token, including any blanks and comments in
  // between.
  return source_.substr(marked_start_, position_ - marked_start_);
}

int32_t TExpressionParser::TokenColumn() const { return token_column_; }

int32_t TExpressionParser::MarkedColumn() const { return marked_column_; }

bool TExpressionParser::TokenIsName() const {
  return token_type_ == kTokenTypeIdentifier || token_type_ == kTokenTypeBracketName ||
         token_type_ == kTokenTypeQuotedName;
}

bool TExpressionParser::TokenSymbolIs(std::string_view word) const {
  // Quoted and bracketed names never match, so a column written as "AND" is not taken for the
  // keyword.
  if (token_type_ != kTokenTypeIdentifier) return false;
  const size_t length = position_ - token_start_;
  // The lengths are compared first because strncasecmp looks only at the token's length and would
  // accept "A" for "AND".
  return length == word.size() && strncasecmp(source_.data() + token_start_, word.data(), length) == 0;
}

void TExpressionParser::CheckTokenType(uint8_t type) {
  if (token_type_ != type) ErrorExpectedChar(static_cast<char>(type));
}

void TExpressionParser::CheckTokenSymbol(std::string_view word) {
  if (!TokenSymbolIs(word)) ErrorExpectedSymbol(word);
}

bool TExpressionParser::AcceptTokenType(uint8_t type) {
  if (token_type_ != type) return false;
  NextToken();
  return true;
}

void TExpressionParser::CheckAndNextToken(uint8_t type) {
  CheckTokenType(type);
  NextToken();
}

std::string TExpressionParser::GetStatementText() const {
  if (previous_end_ <= statement_start_) return std::string();
  return source_.substr(statement_start_, previous_end_ - statement_start_);
}

std::string TExpressionParser::GetSubExpressionText() const {
  if (previous_end_ <= expression_start_) return std::string();
  return RemoveLineBreaks(std::string_view(source_).substr(expression_start_, previous_end_ - expression_start_));
}

void TExpressionParser::MarkTokenStart() {
  // The three values are saved together because the next NextToken call overwrites the token's
  // own.
  marked_start_ = token_start_;
  marked_line_ = token_line_;
  marked_column_ = token_column_;
}

void TExpressionParser::CountTokens(int64_t count) {
  token_count_ += count;
  // The limit itself is still allowed. The count runs over the whole source and starts again only
  // in SetSource.
  if (token_count_ > kMaxExpressionTokens)
    RaiseAt(token_line_, token_column_, "Expression too large at " + TokenText());
}

std::unique_ptr<TExpToken> TExpressionParser::CreateToken() {
  CountTokens(1);
  auto token = std::make_unique<TExpToken>();
  // The text reaches from the mark to the end of the current token, so MarkTokenStart must have
  // been called for this expression part.
  token->Text = MarkedText();
  token->Line = marked_line_;
  token->Column = marked_column_;
  token->Owner = OwnerQuery;
  return token;
}

void TExpressionParser::RaiseAt(int32_t line, int32_t column, const std::string& message) {
  ExpErrorSettings settings;
  settings.ErrorCode = ErrorCode;
  settings.DatabaseName = DatabaseName;
  settings.TableName = TableName;
  settings.ObjectText = ObjectText;
  RaiseExpressionError(settings, line, column, message + " in " + ObjectText);
}

void TExpressionParser::RaiseFound(std::string_view prefix, std::string_view word, bool at_marked) {
  const size_t start = at_marked ? marked_start_ : token_start_;
  const int32_t line = at_marked ? marked_line_ : token_line_;
  const int32_t column = at_marked ? marked_column_ : token_column_;
  // With nothing left on the line there is no found text to quote, so the message becomes "Missing
  // )" instead of "Expected ) but instead found". The lines after it count on RaiseAt not
  // returning.
  if (IsLineEnd(At(start))) RaiseAt(line, column, "Missing " + std::string(word));
  const std::string found = at_marked ? MarkedText() : TokenText();
  RaiseAt(line, column, std::string(prefix) + std::string(word) + " but instead found " + found);
}

// The view points at the parameter c, which lives until RaiseFound has copied it into the message.
void TExpressionParser::ErrorExpectedChar(char c) { RaiseFound("Expected ", std::string_view(&c, 1), false); }

void TExpressionParser::ErrorExpectedSymbol(std::string_view word, bool at_marked) {
  RaiseFound("Expected ", word, at_marked);
}

void TExpressionParser::ErrorInvalidExpression(bool at_marked) {
  const std::string found = at_marked ? MarkedText() : TokenText();
  // Two blanks stand before "in": the message ends with " found " and the raise adds " in ".
  RaiseAt(at_marked ? marked_line_ : token_line_, at_marked ? marked_column_ : token_column_,
          "Invalid expression " + found + " found ");
}

}  // namespace cairn

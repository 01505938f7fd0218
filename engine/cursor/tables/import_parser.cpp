// The tokenizer of delimited import text.
#include "engine/cursor/tables/import_parser.h"

#include "engine/core/values/engine_utils.h"

namespace cairn {

// Keeps pointers into the text and no copy: it must end in a null character and outlive the
// parsing.
void TImportParser::SetSource(const char* text) {
  Source = Position = TokenStart = LineStart = TokenEnd = text;
  TokenType = kTokenEnd;
  Line = 1;
}

uint8_t TImportParser::NextToken() {
  while (*Position == ' ') ++Position;
  TokenStart = Position;
  const char c = *Position;
  if (c == '\'' || c == '"') {
    const char* p = Position + 1;
    for (;;) {
      if (*p == '\0' || *p == '\r' || *p == '\n') {
        // Moves the token start to where the text broke off, so the error reads as a missing quote
        // and its column points there. The error call must not return, or the loop would run past
        // the end.
        TokenStart = p;
        ErrorExpectedChar(c);
      }
      if (*p == c) {
        // A doubled quote belongs to the value: 'a''b' is one token, ended by its last quote.
        if (p[1] != c) break;
        ++p;
      }
      ++p;
    }
    TokenEnd = Position = p + 1;
    TokenType = c == '\'' ? kTokenSingleQuoted : kTokenDoubleQuoted;
    return TokenType;
  }
  if (EndsValue(c)) {
    TokenType = static_cast<uint8_t>(c);
    // The final null is not stepped over, so further calls return it again.
    if (c != '\0') ++Position;
    return TokenType;
  }
  while (!EndsValue(*Position)) ++Position;
  TokenType = kTokenValue;
  return TokenType;
}

// Call it once the line break has been consumed, since error columns count from the position taken
// here.
void TImportParser::NextLine() {
  ++Line;
  LineStart = Position;
}

std::string TImportParser::RawToken() const {
  // TokenEnd is set only for quoted tokens; others end at Position.
  const char* end = TokenType == kTokenSingleQuoted || TokenType == kTokenDoubleQuoted ? TokenEnd : Position;
  return end > TokenStart ? std::string(TokenStart, end) : std::string();
}

std::string TImportParser::TokenString() const {
  if (TokenType == kTokenSingleQuoted || TokenType == kTokenDoubleQuoted) {
    const char quote = TokenType == kTokenSingleQuoted ? '\'' : '"';
    return UndoubleQuotes(quote, std::string_view(TokenStart + 1, TokenEnd - 1));
  }
  return UndoubleQuotes(0, RawToken());
}

void TImportParser::ErrorExpectedChar(char expected) const {
  const char at = *TokenStart;
  if (at == '\0' || at == '\r' || at == '\n') RaiseError(std::string("Missing ") + expected);
  RaiseError(std::string("Expected ") + expected + " but instead found " + RawToken());
}

void TImportParser::ErrorInvalidExpression() const { RaiseError("Invalid expression " + RawToken() + " found "); }

// Columns start at 1: a token five characters into its line reports 6.
void TImportParser::RaiseError(std::string_view message) const {
  const std::string text = std::string(message) + " in " + TextName;
  errors_.RaiseError(ErrorCode, {.database = Database,
                                 .table = Table,
                                 .message = text,
                                 .line = Line,
                                 .column = static_cast<int32_t>(TokenStart - LineStart + 1)});
}

}  // namespace cairn

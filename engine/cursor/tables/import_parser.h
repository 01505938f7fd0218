// The tokenizer of delimited import text. The text is a buffer ending in a 0 byte; tokens are
// values (unquoted, or in single or double quotes where a doubled quote stands for one), the
// delimiter, carriage return, line feed and the end of the text. Errors are the engine's error
// of ErrorCode with the line and the column of the token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/engine/engine_errors.h"

namespace cairn {

// Import values and export texts are cut to this many characters.
constexpr size_t kMaxDelimitedValue = 512;

constexpr uint8_t kTokenEnd = 0;
constexpr uint8_t kTokenValue = 1;
constexpr uint8_t kTokenSingleQuoted = 3;
constexpr uint8_t kTokenDoubleQuoted = 4;
constexpr uint8_t kTokenLineFeed = 10;
constexpr uint8_t kTokenCarriageReturn = 13;

class TImportParser {
 public:
  explicit TImportParser(EngineErrors& errors) : errors_(errors) {}

  // Position, TokenStart and LineStart at the text; TokenType 0; Line 1.
  void SetSource(const char* text);
  uint8_t NextToken();
  void NextLine();
  bool TokenTypeIs(uint8_t type) const { return TokenType == type; }
  // A quoted value without its quotes, doubled quotes of its kind made single; an unquoted value
  // with doubled single and double quotes made single.
  std::string TokenString() const;
  // The token as it stands in the text.
  std::string RawToken() const;
  [[noreturn]] void ErrorExpectedChar(char expected) const;
  [[noreturn]] void ErrorInvalidExpression() const;
  [[noreturn]] void RaiseError(std::string_view message) const;

  char Delimiter = ',';
  uint16_t ErrorCode = 0;
  std::string Database;
  std::string Table;
  std::string TextName;
  const char* Source = nullptr;
  const char* Position = nullptr;
  const char* TokenStart = nullptr;
  uint8_t TokenType = kTokenEnd;
  const char* TokenEnd = nullptr;
  const char* LineStart = nullptr;
  int32_t Line = 0;

 private:
  bool EndsValue(char c) const { return c == Delimiter || c == '\r' || c == '\n' || c == '\0'; }

  EngineErrors& errors_;
};

}  // namespace cairn

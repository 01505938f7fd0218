// The shared lexical rules of SQL text and expressions.
#include "engine/expr/sql_lexis.h"

#include "engine/core/values/engine_utils_path.h"

namespace cairn::sql_lexis {

// Finds where a comment or quoted token ends so that a scanner can step over it whole. Each extent
// gives the offset at which scanning resumes and whether the token was properly closed. QuotedAt
// gets its closing mark from ClosingOf and needs an opening quote or bracket at the given offset.
std::optional<Extent> CommentAt(std::string_view text, size_t at) {
  // Clamping the start gives an empty view past the end, where substr would otherwise throw.
  const std::string_view opening = text.substr(at < text.size() ? at : text.size(), 2);
  if (opening == "--") {
    const size_t end = text.find_first_of("\r\n", at);
    return Extent{.end = end == std::string_view::npos ? text.size() : end, .closed = true};
  }
  if (opening == "/*") {
    const size_t close = text.find("*/", at + 2);
    if (close == std::string_view::npos) return Extent{.end = text.size(), .closed = false};
    return Extent{.end = close + 2, .closed = true};
  }
  return std::nullopt;
}

char ClosingOf(char opening) {
  switch (opening) {
    case '\'':
      return '\'';
    case '"':
      return '"';
    case '[':
      return ']';
    default:
      return '\0';
  }
}

Extent QuotedAt(std::string_view text, size_t at, LineBreaks breaks) {
  const char closing = ClosingOf(text[at]);
  // A doubled quote stands for one quote inside the token, so 'it''s' is one token; a bracketed
  // name ends at its first ].
  const bool doubled_escapes = closing != ']';
  size_t i = at + 1;
  while (i < text.size()) {
    const char c = text[i];
    if (breaks == LineBreaks::kEndTheLine && (c == '\r' || c == '\n')) return {.end = i, .closed = false};
    if (c == closing) {
      if (doubled_escapes && i + 1 < text.size() && text[i + 1] == closing) {
        i += 2;
        continue;
      }
      return {.end = i + 1, .closed = true};
    }
    ++i;
  }
  return {.end = text.size(), .closed = false};
}

bool IsIdentifierStart(char c) { return IsIdentStartChar(c); }

bool IsIdentifierChar(char c) { return IsIdentChar(c) || IsIdentExtraChar(c); }

}  // namespace cairn::sql_lexis

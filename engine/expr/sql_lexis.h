// The lexical rules that SQL text and expressions share, written once: comments, quoted texts and
// names, and the characters of an identifier. The expression scanner (which the SQL parser reads
// with) reads its tokens by them, and the dataset components' parameter scanner finds ":name"
// parameters outside quotes, brackets and comments by them, so the two cannot drift apart.
//
// Each call looks at one element starting at a position and tells where it ends; what a scanner
// does at an unclosed one (raise an error, or take the rest of the text) stays the scanner's own.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace cairn::sql_lexis {

// Where an element ends: one past its last character. Unclosed, `end` is where the text (or the
// line, for a quoted element read without line breaks) ended before its closing characters.
struct Extent {
  size_t end = 0;
  bool closed = true;
};

// A comment at `at`: "--" runs to the line end (the line break is not the comment's), "/*" to
// just after the next "*/". None when no comment starts there.
std::optional<Extent> CommentAt(std::string_view text, size_t at);

// The closing character of a quoted element opened by `opening`: a text in single quotes, a name in
// double quotes or in brackets; '\0' for any other character.
char ClosingOf(char opening);

// How a scanner takes line breaks inside a quoted element.
enum class LineBreaks : bool { kAllowed, kEndTheLine };

// The quoted element opened at `at` (text[at] is ', " or [). Inside quotes a doubled quote stands
// for one; brackets have no escape. With kEndTheLine a line break (CR or LF) ends the element
// unclosed; the text's end always does.
Extent QuotedAt(std::string_view text, size_t at, LineBreaks breaks);

// Identifiers: a letter, "_" or a character 128..254 first; then those, digits and "!", "$", "@".
bool IsIdentifierStart(char c);
bool IsIdentifierChar(char c);

}  // namespace cairn::sql_lexis

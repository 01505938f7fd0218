/*
 * Works on null-terminated char arrays in two ways: the trimming functions edit the caller's
 * buffer in place, while the others leave their inputs alone and return a new string or a number.
 * Searching is built on strstr, so positions and matches are byte-exact and stop at the first NUL.
 * StrReplaceLength and StrReplace depend on counting and replacing the same matches, each search
 * resuming just past the previous one.
 */
#include "engine/core/values/engine_utils_cstr.h"

#include <cstring>
#include <string_view>

namespace cairn {

void StrTrimLeadingChar(char* text, char c) {
  // The terminator equals '\0' too, so without this return the loop below would run past the end
  // of the text.
  if (c == '\0') return;
  size_t skip = 0;
  while (text[skip] == c) ++skip;
  // The ranges overlap, hence memmove; the + 1 carries the terminator along.
  if (skip > 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
}

void StrTrimTrailingChar(char* text, char c) {
  if (c == '\0') return;
  size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == c) --length;
  text[length] = '\0';
}

void StrTrimChar(char* text, char c) {
  // Trailing first leaves fewer bytes for the leading pass to move.
  StrTrimTrailingChar(text, c);
  StrTrimLeadingChar(text, c);
}

std::string StrLeft(const char* text, int32_t n) {
  if (n <= 0) return {};
  // strnlen stops at n or the terminator, so a large n reads no further than the text.
  return std::string(text, strnlen(text, static_cast<size_t>(n)));
}

std::string StrRight(const char* text, int32_t n) {
  const size_t length = std::strlen(text);
  if (n <= 0) return {};
  if (static_cast<size_t>(n) >= length) return std::string(text, length);
  return std::string(text + length - static_cast<size_t>(n));
}

std::string StrRepeat(const char* text, int32_t n) {
  if (n < 1) n = 1;
  const std::string_view part(text);
  std::string out;
  out.reserve(part.size() * static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) out += part;
  return out;
}

int32_t StrPosition(const char* part, const char* text) {
  if (*part == '\0') return 0;
  const char* at = std::strstr(text, part);
  return at == nullptr ? 0 : static_cast<int32_t>(at - text) + 1;
}

int32_t StrOccurs(const char* part, const char* text) {
  const size_t part_length = std::strlen(part);
  if (part_length == 0) return 0;
  int32_t count = 0;
  for (const char* at = std::strstr(text, part); at != nullptr; at = std::strstr(at + part_length, part)) ++count;
  return count;
}

int64_t StrReplaceLength(const char* old_part, const char* new_part, const char* text) {
  // Each match changes the length by new minus old: "aaaaa" with "aa" to "b" gives 5 + 2 * (1 - 2)
  // = 3.
  return static_cast<int64_t>(std::strlen(text)) +
         static_cast<int64_t>(StrOccurs(old_part, text)) *
             (static_cast<int64_t>(std::strlen(new_part)) - static_cast<int64_t>(std::strlen(old_part)));
}

std::string StrReplace(const char* old_part, const char* new_part, const char* text) {
  const size_t old_length = std::strlen(old_part);
  // An empty old_part would match at every position without advancing, so the loop below would not
  // end.
  if (old_length == 0 || std::strcmp(old_part, new_part) == 0) return text;
  std::string out;
  const char* from = text;
  for (const char* at = std::strstr(from, old_part); at != nullptr; at = std::strstr(from, old_part)) {
    out.append(from, static_cast<size_t>(at - from));
    out += new_part;
    from = at + old_length;
  }
  out += from;
  return out;
}

}  // namespace cairn

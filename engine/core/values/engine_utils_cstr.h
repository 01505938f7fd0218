// Null-terminated text functions: the bodies of the SQL functions TRIM, LTRIM, RTRIM, LEFT,
// RIGHT, REPEAT, POSITION, OCCURS and REPLACE over the texts of value buffers.
#pragma once

#include <cstdint>
#include <string>

namespace cairn {

// Remove c from the start, the end, or both, in place.
void StrTrimLeadingChar(char* text, char c);
void StrTrimTrailingChar(char* text, char c);
void StrTrimChar(char* text, char c);

// At most the first n characters.
std::string StrLeft(const char* text, int32_t n);
// The last n characters; the whole text when n is at least its length.
std::string StrRight(const char* text, int32_t n);
// The text n times, and once when n < 1.
std::string StrRepeat(const char* text, int32_t n);
// 1-based position of the first occurrence; 0 when absent or when part is empty.
int32_t StrPosition(const char* part, const char* text);
// Non-overlapping occurrences, searching on after each occurrence's end; 0 for an empty part.
int32_t StrOccurs(const char* part, const char* text);
// Length of StrReplace's result.
int64_t StrReplaceLength(const char* old_part, const char* new_part, const char* text);
// Every non-overlapping occurrence of old_part, left to right, replaced by new_part; the text
// unchanged when old_part is empty or equals new_part.
std::string StrReplace(const char* old_part, const char* new_part, const char* text);

}  // namespace cairn

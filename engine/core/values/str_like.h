// Pattern matching of the engine: the SQL LIKE test and the file-mask test, and the
// character steps and comparisons they share with the index keys.
//
// Texts are Windows-1252, a single-byte character set: a character is one byte, so stepping on
// one character is one byte. The step stays a function so that the matchers keep one place
// where a multi-byte character set would be handled.
#pragma once

#include <cstdint>
#include <string_view>

namespace cairn {

// Moves one character on.
void NextCharPos(int32_t locale, const char*& position);

// Compares the characters at a and b under the locale (the id is taken as a 16-bit value).
int CompareCharsMBCS(int32_t locale, const char* a, const char* b);

// Compares two characters under the locale (used by index key comparison).
int CompareCharsLocale(int32_t locale, char a, char b);

// The SQL LIKE test over null-terminated texts: "%" matches any run of characters, "_" any one
// character, and the escape character (0 for none) makes the next pattern character literal.
// Characters are compared under the locale, so the test keeps case; callers that want it
// without case upper-case both sides first. Runs in O(text x pattern) at worst.
bool StrLike(int32_t locale, const char* text, const char* pattern, char escape);

// The file-mask test: "*" matches any run of characters, other characters match without
// regard to case. Iterative with backtracking to the last "*": O(text x mask) at worst.
bool MatchesPattern(std::string_view text, std::string_view mask);

}  // namespace cairn

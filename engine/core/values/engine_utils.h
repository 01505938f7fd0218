// The engine's basic text, character-set, bit and integer helpers. Texts are Windows-1252
// bytes in std::string; positions are 1-based, as in the rest of the engine.
// Null-terminated text functions: engine_utils_cstr.h; paths and names: engine_utils_path.h;
// plan words and SQL type names: engine_utils_sql.h; LIKE and mask matching: str_like.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {

// --- Bits and character sets -------------------------------------------------------------

// 256 bits: character c is bit c mod 8 of byte c div 8.
using TCharSet = std::array<uint8_t, 32>;

bool BitIsSet(uint32_t value, int32_t n);               // bit n mod 32
void SetBitState(uint32_t& value, int32_t n, bool on);  // sets or clears bit n mod 32

bool CharInSet(const TCharSet& set, char c);
void IncludeChar(TCharSet& set, char c);
// The characters 1..255 of the set in ascending order (character 0 is never written).
std::string CharSetToText(const TCharSet& set);
TCharSet TextToCharSet(std::string_view text);

// --- Texts ---------------------------------------------------------------------------------

// When the delimiter occurs in text: token := the part before its first occurrence and text :=
// the part after it; otherwise (and for an empty delimiter) token := text and text := empty.
void CutToken(std::string& text, std::string_view delimiter, std::string& token);
// Clears the list and adds the tokens of CutToken until the text is empty: a trailing
// delimiter adds no empty token, a leading or doubled one does.
void SplitText(std::string text, std::string_view delimiter, std::vector<std::string>& list);
// The text with c put in front until it is `width` characters long.
std::string PadText(std::string_view text, int32_t width, char c);
std::string RepeatText(std::string_view text, int32_t n);  // empty for n <= 0
std::string LeftText(std::string_view text, int32_t n);
// n characters from position start, cut at the end; empty when start is past the end.
std::string MidText(std::string_view text, int32_t start, int32_t n);
std::string RightText(std::string_view text, int32_t n);
int32_t TextPos(std::string_view part, std::string_view text);  // 0 when absent or part empty
int32_t LastPos(std::string_view part, std::string_view text);  // 0 when absent or part empty
std::string RemoveLineBreaks(std::string_view text);
// Scanning from the end, each pair of adjacent quote characters loses its second character and
// the scan goes on before the pair. A quote of '"' or '\'' treats that character alone; any
// other value treats both.
std::string UndoubleQuotes(char quote, std::string_view text);
// The text without the characters up to blank (0..32) at both ends.
std::string TrimText(std::string_view text);

// --- Integers and lists --------------------------------------------------------------------

// n + 1, except that 2,147,483,647 becomes 1 (change counters never go negative or to 0).
int32_t IncrementWrapping(int32_t n);
int32_t NegateInt(int32_t n);
// a when a is a multiple of b, else the next multiple above it; a when b is 0.
int64_t RoundUpToMultiple(int64_t a, int64_t b);

inline int32_t MaxInt(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t MinInt(int32_t a, int32_t b) { return a < b ? a : b; }
inline int64_t MaxLargeInt(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t MinLargeInt(int64_t a, int64_t b) { return a < b ? a : b; }
inline uint16_t MaxWord(uint16_t a, uint16_t b) { return a > b ? a : b; }
inline uint16_t MinWord(uint16_t a, uint16_t b) { return a < b ? a : b; }
inline int16_t MaxSmallInt(int16_t a, int16_t b) { return a > b ? a : b; }
inline int16_t MinSmallInt(int16_t a, int16_t b) { return a < b ? a : b; }
// Currency values: 64-bit integers scaled by 10,000.
inline int64_t MaxCurrency(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t MinCurrency(int64_t a, int64_t b) { return a < b ? a : b; }
inline long double MaxFloat(long double a, long double b) { return a > b ? a : b; }
inline long double MinFloat(long double a, long double b) { return a < b ? a : b; }
inline uint8_t MaxByte(uint8_t a, uint8_t b) { return a > b ? a : b; }

// The target becomes an exact copy of the source: same items, same capacity.
template <typename T>
void CopyListItems(const std::vector<T>& source, std::vector<T>& target) {
  target.clear();
  target.reserve(source.capacity());
  target.assign(source.begin(), source.end());
}

// new_size > size: grows the buffer, the added bytes zeroed. new_size < size with shrink:
// cuts it. new_size <= 0: releases it. Otherwise nothing.
void GrowBuffer(int64_t new_size, std::vector<uint8_t>& buffer, bool shrink);

}  // namespace cairn

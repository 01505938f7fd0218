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
using CharSet = std::array<uint8_t, 32>;

bool BitIsSet(uint32_t value, int32_t n);               // bit n mod 32
void SetBitState(uint32_t& value, int32_t n, bool on);  // sets or clears bit n mod 32

bool CharInSet(const CharSet& set, char c);
void IncludeChar(CharSet& set, char c);
// The characters 1..255 of the set in ascending order (character 0 is never written).
std::string CharSetToText(const CharSet& set);
CharSet TextToCharSet(std::string_view text);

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

// --- Integers --------------------------------------------------------------------

// n + 1, except that 2,147,483,647 becomes 1 (change counters never go negative or to 0).
int32_t IncrementWrapping(int32_t n);
int32_t NegateInt(int32_t n);
// a when a is a multiple of b, else the next multiple above it; a when b is 0.
int64_t RoundUpToMultiple(int64_t a, int64_t b);

}  // namespace cairn

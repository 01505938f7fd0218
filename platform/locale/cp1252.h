// Windows-1252 ("ANSI") text: the single-byte character set in which the engine stores and
// compares text, and its conversion to and from UTF-16 and UTF-8 at the boundary with ICU,
// the user interface and the file system.
//
// The five bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the
// C1 control characters of the same value (U+0081 ...), so every one of the 256 bytes survives
// a round trip. Characters that have no byte become the replacement byte given by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The replacement byte used when a character has no Windows-1252 byte.
inline constexpr char kCp1252Replacement = '?';

// The Unicode character of a byte.
char16_t Cp1252ToUnicode(uint8_t byte);

// The byte of a Unicode character; false when it has none.
bool UnicodeToCp1252(char32_t code_point, uint8_t& byte);

std::u16string Cp1252ToUtf16(std::string_view text);
std::string Cp1252ToUtf8(std::string_view text);

// Unpaired surrogates and characters without a byte become `replacement`.
std::string Utf16ToCp1252(std::u16string_view text, char replacement = kCp1252Replacement);
// Malformed UTF-8 sequences and characters without a byte become `replacement`, one per
// malformed byte or character.
std::string Utf8ToCp1252(std::string_view text, char replacement = kCp1252Replacement);

// Locale-independent case mapping of one byte, the system's "ANSI" upper and lower case:
// a-z, the accented Latin letters of 0xE0..0xFE (not 0xF7), and the pairs
// š/Š, œ/Œ, ž/Ž, ÿ/Ÿ. Bytes without a single-byte counterpart (ß, µ) stay as they are.
uint8_t Cp1252UpperChar(uint8_t byte);
uint8_t Cp1252LowerChar(uint8_t byte);

// In-place forms over a null-terminated text, and over a counted text.
void Cp1252UpperCase(char* text);
void Cp1252LowerCase(char* text);
void Cp1252UpperCase(std::string& text);
void Cp1252LowerCase(std::string& text);

// Compares two texts without regard to case (the upper case above), byte by byte: -1, 0 or 1.
int Cp1252CompareText(std::string_view a, std::string_view b);
inline bool Cp1252SameText(std::string_view a, std::string_view b) { return Cp1252CompareText(a, b) == 0; }

}  // namespace platform

// Path and file-name rules of the engine, and the character classes of identifiers.
//
// The engine's path rules are written on the platform's path delimiter: "/" here, with "\" as
// the alternative delimiter that NormalizePathDelimiters turns into it (on Windows the two swap
// roles). ":" is the drive delimiter and "." the extension delimiter.
#pragma once

#include <string>
#include <string_view>

namespace cairn {

#ifdef _WIN32
inline constexpr char kPathDelimiterChar = '\\';
inline constexpr char kAltPathDelimiterChar = '/';
#else
inline constexpr char kPathDelimiterChar = '/';
inline constexpr char kAltPathDelimiterChar = '\\';
#endif
inline constexpr char kDriveDelimiterChar = ':';
inline constexpr char kExtensionDelimiterChar = '.';

// The name of the in-memory database.
inline constexpr std::string_view kMemoryDatabaseName = "Memory";

// Every alternative delimiter replaced by the path delimiter.
std::string NormalizePathDelimiters(std::string_view path);
// The extension of a name: from the last "." that follows the last path or drive delimiter,
// "." included; empty when there is none.
std::string ExtractFileExt(std::string_view name);
// The part after the last path or drive delimiter.
std::string ExtractFileName(std::string_view path);
// With ext empty the extension is removed; otherwise only when it equals ext (CompareShortText).
std::string RemoveFileExt(std::string_view name, std::string_view ext);
// The name trimmed; an extension equal to ext1 is replaced by ext2, otherwise ext2 is appended.
std::string ForceFileExt(std::string_view name, std::string_view ext1, std::string_view ext2);
// The path trimmed, with a delimiter appended when it is not empty and does not end in one.
std::string IncludeTrailingPathDelimiter(std::string_view path);
// The path trimmed, without one delimiter at the end, or at the start.
std::string RemoveTrailingPathDelimiter(std::string_view path);
std::string RemoveLeadingPathDelimiter(std::string_view path);
// The path trimmed, without every delimiter at the end, at the start, or both.
std::string TrimTrailingPathDelimiters(std::string_view path);
std::string TrimLeadingPathDelimiters(std::string_view path);
std::string TrimPathDelimiters(std::string_view path);
// True when the name holds a drive delimiter or a path delimiter (either one): a path rather
// than a plain name.
bool ContainsPath(std::string_view name);
// True when name can name a table file in a folder: not empty or blank, not "." or "..", with no
// path delimiter, drive colon or control character (a NUL would cut the path the system sees).
bool IsValidTableName(std::string_view name);
// True for the in-memory database: the directory, without leading and trailing delimiters,
// is "Memory" in any case.
bool IsMemoryDatabase(std::string_view directory);
// The table name of a file path: its file-name part with ext removed as by RemoveFileExt.
std::string TableFileName(std::string_view path, std::string_view ext);

// Identifier characters (Windows-1252 bytes).
bool IsIdentStartChar(char c);    // A..Z, a..z, "_" and 128..254 (not 255)
bool IsDigitChar(char c);         // 0..9
bool IsIdentChar(char c);         // start character or digit
bool IsIdentExtraChar(char c);    // "!", "$", "@": allowed after the first character
bool IsSpacePunctuation(char c);  // * + , - . / : ; < = > \ `

}  // namespace cairn

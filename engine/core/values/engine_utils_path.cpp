/*
 * Takes paths and names apart by scanning for delimiter characters, and classifies single bytes
 * for identifier parsing. The path functions are pure text operations that do not touch the file
 * system. ExtensionStart is the shared base for finding an extension, and the functions that add
 * or strip delimiters trim the text first and then look only at its ends. They recognise just
 * kPathDelimiterChar, so a path with the alternative delimiter has to go through
 * NormalizePathDelimiters beforehand.
 */
#include "engine/core/values/engine_utils_path.h"

#include <algorithm>

#include "engine/core/values/engine_utils.h"
#include "engine/core/values/locale_compare.h"
#include "platform/locale/cp1252.h"

namespace cairn {
namespace {

bool IsNameBoundary(char c) { return c == kPathDelimiterChar || c == kDriveDelimiterChar; }

// Position of the extension's "." or npos.
size_t ExtensionStart(std::string_view name) {
  // Scans backwards so the last dot wins, and stops at a delimiter so that a dot in a folder name
  // is not taken: "/a.d/b" has no extension.
  for (size_t i = name.size(); i > 0; --i) {
    const char c = name[i - 1];
    if (c == kExtensionDelimiterChar) return i - 1;
    if (IsNameBoundary(c)) break;
  }
  return std::string_view::npos;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts keep bytes from 128 up from turning negative where char is signed.
    if (platform::Cp1252UpperChar(static_cast<uint8_t>(a[i])) != platform::Cp1252UpperChar(static_cast<uint8_t>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

std::string NormalizePathDelimiters(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == kAltPathDelimiterChar) c = kPathDelimiterChar;
  }
  return out;
}

std::string ExtractFileExt(std::string_view name) {
  const size_t at = ExtensionStart(name);
  return at == std::string_view::npos ? std::string() : std::string(name.substr(at));
}

std::string ExtractFileName(std::string_view path) {
  size_t i = path.size();
  while (i > 0 && !IsNameBoundary(path[i - 1])) --i;
  return std::string(path.substr(i));
}

std::string RemoveFileExt(std::string_view name, std::string_view ext) {
  const size_t at = ExtensionStart(name);
  if (at == std::string_view::npos) return std::string(name);
  // ext is compared with its dot, since the substring starts at the dot: ".dat" can match, "dat"
  // cannot be equal to it.
  if (!ext.empty() && CompareShortText(name.substr(at), ext) != 0) return std::string(name);
  return std::string(name.substr(0, at));
}

std::string ForceFileExt(std::string_view name, std::string_view ext1, std::string_view ext2) {
  const std::string trimmed = TrimText(name);
  const size_t at = ExtensionStart(trimmed);
  // Only a matching extension is replaced: with ".dat" and ".bak", "customer.dat" becomes
  // "customer.bak" but "customer.txt" becomes "customer.txt.bak".
  if (at != std::string::npos && CompareShortText(std::string_view(trimmed).substr(at), ext1) == 0) {
    return trimmed.substr(0, at) + std::string(ext2);
  }
  return trimmed + std::string(ext2);
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string out = TrimText(path);
  // A blank path stays empty; appending a delimiter would turn it into the root folder.
  if (!out.empty() && out.back() != kPathDelimiterChar) out.push_back(kPathDelimiterChar);
  return out;
}

std::string RemoveTrailingPathDelimiter(std::string_view path) {
  std::string out = TrimText(path);
  if (!out.empty() && out.back() == kPathDelimiterChar) out.pop_back();
  return out;
}

std::string RemoveLeadingPathDelimiter(std::string_view path) {
  std::string out = TrimText(path);
  if (!out.empty() && out.front() == kPathDelimiterChar) out.erase(0, 1);
  return out;
}

std::string TrimTrailingPathDelimiters(std::string_view path) {
  std::string out = TrimText(path);
  while (!out.empty() && out.back() == kPathDelimiterChar) out.pop_back();
  return out;
}

std::string TrimLeadingPathDelimiters(std::string_view path) {
  std::string out = TrimText(path);
  const size_t first = out.find_first_not_of(kPathDelimiterChar);
  // A text made of delimiters alone has no other character to find, and becomes empty.
  return first == std::string::npos ? std::string() : out.substr(first);
}

std::string TrimPathDelimiters(std::string_view path) {
  return TrimLeadingPathDelimiters(TrimTrailingPathDelimiters(path));
}

bool ContainsPath(std::string_view name) {
  for (char c : name) {
    if (c == kDriveDelimiterChar || c == kPathDelimiterChar || c == kAltPathDelimiterChar) return true;
  }
  return false;
}

bool IsValidTableName(std::string_view name) {
  if (TrimText(name).empty() || name == "." || name == ".." || ContainsPath(name)) return false;
  // Without the cast, accented letters would be negative where char is signed and be rejected as
  // control characters.
  return std::none_of(name.begin(), name.end(), [](char c) { return static_cast<uint8_t>(c) < 0x20; });
}

bool IsMemoryDatabase(std::string_view directory) {
  // Only the outer delimiters go, so "/memory/" matches while "/tmp/memory" is compared as
  // "tmp/memory" and does not.
  return SameTextIgnoringCase(TrimPathDelimiters(directory), kMemoryDatabaseName);
}

std::string TableFileName(std::string_view path, std::string_view ext) {
  // The folder is cut off first; "c:/data/customer.dat" with ".dat" gives "customer.dat" and then
  // "customer".
  return RemoveFileExt(ExtractFileName(path), ext);
}

bool IsIdentStartChar(char c) {
  const auto b = static_cast<uint8_t>(c);
  // Works on the unsigned byte, as the range 128 to 254 cannot be tested on a signed char.
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || (b >= 128 && b <= 254);
}

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

bool IsIdentChar(char c) { return IsIdentStartChar(c) || IsDigitChar(c); }

bool IsIdentExtraChar(char c) { return c == '!' || c == '$' || c == '@'; }

bool IsSpacePunctuation(char c) {
  switch (c) {
    case '*':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '\\':
    case '`':
      return true;
    default:
      return false;
  }
}

}  // namespace cairn

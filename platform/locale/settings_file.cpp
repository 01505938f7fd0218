/*
 * Looks up and changes settings held as text lines in one file. Reads and writes alike load the
 * lines afresh through ReadLines; lookups narrow them to a section with FindSection and to a line
 * with FindKey, and changes are made in that vector before WriteLines replaces the file. Nothing
 * parsed is kept between calls, so the path is the only state and the methods can be called in any
 * order. The integer and Boolean methods are layers over the string ones.
 */
#include "platform/locale/settings_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/locale/cp1252.h"
#include "platform/locale/number_text.h"
#include "platform/os/directory.h"

namespace platform {
namespace {

// The result is a view into the argument and must not outlive it. Text of nothing but blanks and
// tabs gives an empty view.
std::string_view Trim(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The section a line opens, if it is a section line.
std::optional<std::string_view> SectionOf(std::string_view line) {
  std::string_view trimmed = Trim(line);
  // Text after the first "]" is ignored, so " [ General ] x" opens "General". "[]" opens a section
  // with an empty name, which differs from nullopt.
  if (trimmed.size() < 2 || trimmed.front() != '[') return std::nullopt;
  size_t close = trimmed.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(trimmed.substr(1, close - 1));
}

// The key of a key line ("key=value"), if it is one.
std::optional<std::string_view> KeyOf(std::string_view line) {
  std::string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() == ';') return std::nullopt;
  size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return Trim(trimmed.substr(0, equals));
}

// Expects a line that KeyOf accepted. The split is at the first "=", so "a=b=c" has the value
// "b=c".
std::string ValueOf(std::string_view line) {
  std::string_view value = Trim(line.substr(line.find('=') + 1));
  // The size check keeps a lone quote from matching itself. One pair is removed after trimming, so
  // blanks inside the quotes survive.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

// Where a section's lines lie: the section line, the last key line, the end (exclusive).
struct SectionSpan {
  size_t header;
  // Equals header while the section has no key line, so last_key + 1 is a valid place to insert
  // either way.
  size_t last_key;
  size_t end;
};

std::optional<SectionSpan> FindSection(const std::vector<std::string>& lines, std::string_view section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    std::optional<std::string_view> name = SectionOf(lines[i]);
    if (!name || !Cp1252SameText(*name, section)) continue;
    // For the lines "[A]", "x=1", "", "[B]", section A gives header 0, last_key 1 and end 3. A new
    // key then goes in at 2, above the blank line that separates the sections.
    SectionSpan span{i, i, lines.size()};
    for (size_t j = i + 1; j < lines.size(); ++j) {
      // Tested before KeyOf, so a line like "[B]=1" ends the section instead of counting as a key.
      if (SectionOf(lines[j])) {
        span.end = j;
        break;
      }
      if (KeyOf(lines[j])) span.last_key = j;
    }
    return span;
  }
  return std::nullopt;
}

// The returned index fits only the vector that span was computed from, and only until lines are
// inserted or erased.
std::optional<size_t> FindKey(const std::vector<std::string>& lines, const SectionSpan& span, std::string_view key) {
  for (size_t j = span.header + 1; j < span.end; ++j) {
    std::optional<std::string_view> name = KeyOf(lines[j]);
    if (name && Cp1252SameText(*name, key)) return j;
  }
  return std::nullopt;
}

}  // namespace

// A file that cannot be opened gives no lines, so reads fall back to their defaults.
std::vector<std::string> SettingsFile::ReadLines() const {
  std::vector<std::string> lines;
  std::ifstream in(path_, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // Binary mode leaves the CR of a CRLF ending in place; without this it would become part of
    // the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

void SettingsFile::WriteLines(const std::vector<std::string>& lines) const {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  // A new file next to the old one (a name of its own, so that two writers never share it),
  // synced, then renamed over the old one in one step.
  std::string temporary = path_ + ".XXXXXX";
  auto fail = [&] {
    std::remove(temporary.c_str());
    throw ESettingsFileError("Unable to write to " + path_);
  };
  // mkstemp fills in the X characters in place, so temporary holds the real name from here on. If
  // it fails there is no file to remove, hence the direct throw.
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) throw ESettingsFileError("Unable to write to " + path_);
  // mkstemp creates the file for its owner alone, and a rename keeps the mode, so it is set before
  // the file takes the final name.
  if (!ApplyDefaultFileMode(temporary)) {
    ::close(fd);
    fail();
  }
  size_t done = 0;
  // write may take fewer bytes than offered, so the loop goes on from what was accepted.
  while (done < text.size()) {
    ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written <= 0) {
      ::close(fd);
      fail();
    }
    done += static_cast<size_t>(written);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on
  // incomplete contents.
  if (::fsync(fd) != 0 || ::close(fd) != 0) fail();
  if (!RenameReplacing(temporary, path_)) fail();
}

std::string SettingsFile::ReadString(std::string_view section, std::string_view key,
                                     std::string_view default_value) const {
  std::vector<std::string> lines = ReadLines();
  std::optional<SectionSpan> span = FindSection(lines, section);
  if (!span) return std::string(default_value);
  std::optional<size_t> at = FindKey(lines, *span, key);
  return at ? ValueOf(lines[*at]) : std::string(default_value);
}

void SettingsFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // Checked before the file is read, so a refused call changes nothing. A key "a=b" would be read
  // back as key "a".
  if (key.empty() || key.find_first_of("=\r\n") != std::string_view::npos ||
      value.find_first_of("\r\n") != std::string_view::npos) {
    throw ESettingsFileError("Unable to write to " + path_);
  }
  std::vector<std::string> lines = ReadLines();
  std::string line = std::string(key) + "=" + std::string(value);
  std::optional<SectionSpan> span = FindSection(lines, section);
  if (!span) {
    // A blank line sets the new section apart, unless the file is empty or already ends in one.
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + std::string(section) + "]");
    lines.push_back(line);
  } else if (std::optional<size_t> at = FindKey(lines, *span, key)) {
    // The key keeps the spelling it has in the file; only its value changes.
    lines[*at] = std::string(*KeyOf(lines[*at])) + "=" + std::string(value);
  } else {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(span->last_key + 1), line);
  }
  WriteLines(lines);
}

int32_t SettingsFile::ReadInteger(std::string_view section, std::string_view key, int32_t default_value) const {
  int32_t value = 0;
  return TryStrToInt(ReadString(section, key, ""), value) ? value : default_value;
}

void SettingsFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, IntToStr(value));
}

bool SettingsFile::ReadBool(std::string_view section, std::string_view key, bool default_value) const {
  // The default travels as 1 or 0 and comes back through the same test. A stored "true" is no
  // whole number, so it yields the default.
  return ReadInteger(section, key, default_value ? 1 : 0) != 0;
}

void SettingsFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

std::vector<std::string> SettingsFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  std::vector<std::string> lines = ReadLines();
  std::optional<SectionSpan> span = FindSection(lines, section);
  if (!span) return keys;
  for (size_t j = span->header + 1; j < span->end; ++j) {
    std::optional<std::string_view> name = KeyOf(lines[j]);
    if (!name) continue;
    bool seen = false;
    // Repeated keys are listed once, in their first spelling, which is also the line FindKey
    // picks.
    for (const std::string& earlier : keys) seen = seen || Cp1252SameText(earlier, *name);
    if (!seen) keys.emplace_back(*name);
  }
  return keys;
}

std::vector<std::string> SettingsFile::ReadSections() const {
  std::vector<std::string> sections;
  for (const std::string& line : ReadLines()) {
    std::optional<std::string_view> name = SectionOf(line);
    if (!name) continue;
    bool seen = false;
    for (const std::string& earlier : sections) seen = seen || Cp1252SameText(earlier, *name);
    if (!seen) sections.emplace_back(*name);
  }
  return sections;
}

bool SettingsFile::SectionExists(std::string_view section) const {
  // The temporary lines may go at once, since a span holds indexes and no views.
  return FindSection(ReadLines(), section).has_value();
}

bool SettingsFile::ValueExists(std::string_view section, std::string_view key) const {
  std::vector<std::string> lines = ReadLines();
  std::optional<SectionSpan> span = FindSection(lines, section);
  // A key with an empty value exists too, which ReadString alone cannot tell from a missing key
  // with an empty default.
  return span && FindKey(lines, *span, key).has_value();
}

void SettingsFile::DeleteKey(std::string_view section, std::string_view key) {
  std::vector<std::string> lines = ReadLines();
  std::optional<SectionSpan> span = FindSection(lines, section);
  // Without a match the file is not rewritten.
  if (!span) return;
  std::optional<size_t> at = FindKey(lines, *span, key);
  if (!at) return;
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*at));
  WriteLines(lines);
}

void SettingsFile::EraseSection(std::string_view section) {
  std::vector<std::string> lines = ReadLines();
  std::optional<SectionSpan> span = FindSection(lines, section);
  if (!span) return;
  // Erases from the section line up to the next one, including comments and blank lines between
  // them.
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(span->header),
              lines.begin() + static_cast<std::ptrdiff_t>(span->end));
  WriteLines(lines);
}

}  // namespace platform

// SettingsFile: a settings file in the Windows profile format, read and written the way the
// program has always read and written it.
//
//   [General]
//   ViewConfirmExit=1
//   [Companies]
//   Sample Data=/home/anne/.config/KESTAL/KESTAL ERP/Data
//
// - Section and key names are compared without regard to letter case; keys may hold blanks
//   ("Sample Data"). Blanks around names and values are dropped; a value in matching double or
//   single quotes loses them. Lines starting with ";" are comments, lines without "=" inside a
//   section are ignored; the first of two equal sections or keys counts.
// - Texts are stored as they are given (Windows-1252 like every text of the program), without
//   escapes: a key may not contain "=" or a line break, nor a value a line break.
// - Booleans are written as "1" and "0"; any whole number but 0 reads as true, and a value that
//   is no whole number reads as the default.
// - Every read reads the file and every write writes it at once (write-through): a write
//   reads the file, changes the one line (an existing key keeps its spelling), and replaces the file as a whole (a new
//   file renamed over the old), so a reader never sees half a file and other lines, also those another copy of the
//   program wrote meanwhile, stay. A new key goes after the last key of its section, a new section at the end. Writing
//   needs the folder to exist; a write that fails raises "Unable to write to <file>".
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ESettingsFileError : public std::runtime_error {
 public:
  explicit ESettingsFileError(const std::string& message) : std::runtime_error(message) {}
};

class SettingsFile {
 public:
  explicit SettingsFile(std::string path) : path_(std::move(path)) {}

  const std::string& FileName() const { return path_; }

  std::string ReadString(std::string_view section, std::string_view key, std::string_view default_value) const;
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t default_value) const;
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  bool ReadBool(std::string_view section, std::string_view key, bool default_value) const;
  void WriteBool(std::string_view section, std::string_view key, bool value);

  // The keys of a section in file order (none when the section is missing).
  std::vector<std::string> ReadSection(std::string_view section) const;
  std::vector<std::string> ReadSections() const;
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  void DeleteKey(std::string_view section, std::string_view key);
  void EraseSection(std::string_view section);

 private:
  std::vector<std::string> ReadLines() const;
  void WriteLines(const std::vector<std::string>& lines) const;

  std::string path_;
};

}  // namespace platform

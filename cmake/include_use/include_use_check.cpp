// Include-use check: every unit of the tree includes what it uses, as a build without the
// precompiled headers would demand.
//
// The build forces the standard library, Qt and the test framework into every unit
// (cmake/pch), so a unit that names `std::map` or `QLabel` without including them still
// compiles. This check sees what the compiler would see without them: for each source file of
// the project, the files it reaches through its #include lines (our headers and the system's,
// followed to the end), and it refuses a name of the standard library, of Qt or of the test
// framework that none of those files declares.
//
// What it reads as a use, in our files (comments, strings and characters removed):
// - `std::name` and `testing::name` (the first name after the namespace);
// - an identifier starting with Q and a capital that some Qt header declares, and `Qt::`;
// - the test framework's macros (TEST, TEST_F, EXPECT_..., ASSERT_..., MOCK_METHOD, ...);
// - a call of a C library function of the fixed list below, unqualified or as `::name(`.
// What it reads as a declaration, in system headers: a class, struct, union, enum or namespace
// name, a typedef or alias, a macro, a function or variable name in a declaration (a name
// followed by `(`, `=`, `{` or `;` after a type, not after `.`, `->` or `::`).
//
// It errs on the lenient side where the compiler's view is not worth rebuilding: #include lines
// inside #if are all followed, and the order of includes within a unit is not checked. It
// never errs the other way: a reported name is declared by no file the unit reaches.
//
// Usage: include_use_check --root <tree> --system <dir>... --folders <folder>...
// Exit status 0 when every unit passes; 1 with one line per missing name otherwise.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Token {
  std::string text;
  bool identifier = false;
};

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The text without comments, string and character literals (their quotes kept, contents gone),
// and without preprocessor lines other than #define (kept: a macro is a declaration).
std::string StripSource(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  bool line_start = true;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? text.size() : end + 2;
      out += ' ';
      continue;
    }
    if (c == 'R' && i + 1 < text.size() && text[i + 1] == '"' && (i == 0 || !IsIdentChar(text[i - 1]))) {
      const size_t open = text.find('(', i + 2);
      if (open != std::string::npos) {
        const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
        const size_t end = text.find(close, open);
        i = end == std::string::npos ? text.size() : end + close.size();
        out += "\"\"";
        continue;
      }
    }
    if (c == '"' || (c == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(text[i - 1]))))) {
      ++i;
      while (i < text.size() && text[i] != c && text[i] != '\n') i += text[i] == '\\' ? 2 : 1;
      ++i;
      out += c;
      out += c;
      continue;
    }
    if (line_start && c == '#') {
      size_t j = i + 1;
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
      if (text.compare(j, 6, "define") != 0) {
        // Skip the directive with its continuation lines.
        while (i < text.size() && text[i] != '\n') i += text[i] == '\\' ? 2 : 1;
        continue;
      }
    }
    if (c == '\n') {
      line_start = true;
    } else if (c != ' ' && c != '\t') {
      line_start = false;
    }
    out += c;
    ++i;
  }
  return out;
}

std::vector<Token> Tokenize(const std::string& text) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (IsIdentStart(c)) {
      size_t j = i;
      while (j < text.size() && IsIdentChar(text[j])) ++j;
      tokens.push_back({text.substr(i, j - i), true});
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      while (i < text.size() && (IsIdentChar(text[i]) || text[i] == '.' || text[i] == '\'')) ++i;
      tokens.push_back({"0", false});
    } else if (c == ':' && i + 1 < text.size() && text[i + 1] == ':') {
      tokens.push_back({"::", false});
      i += 2;
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '>') {
      tokens.push_back({"->", false});
      i += 2;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else {
      tokens.push_back({std::string(1, c), false});
      ++i;
    }
  }
  return tokens;
}

bool AllCaps(const std::string& name) {
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_';
  });
}

const std::unordered_set<std::string>& Keywords() {
  static const std::unordered_set<std::string> words = {"return",
                                                        "else",
                                                        "case",
                                                        "throw",
                                                        "sizeof",
                                                        "new",
                                                        "delete",
                                                        "co_return",
                                                        "co_await",
                                                        "if",
                                                        "while",
                                                        "for",
                                                        "switch",
                                                        "decltype",
                                                        "noexcept",
                                                        "alignof",
                                                        "typeid",
                                                        "static_assert",
                                                        "do",
                                                        "operator",
                                                        "and",
                                                        "or",
                                                        "not",
                                                        "requires",
                                                        "typename",
                                                        "template",
                                                        "static_cast",
                                                        "const_cast",
                                                        "reinterpret_cast",
                                                        "dynamic_cast",
                                                        "alignas",
                                                        "__attribute__",
                                                        "__typeof__",
                                                        "__decltype"};
  return words;
}

// The names a system header declares (see the file comment for what counts); of a file of ours,
// only its types (a forward declaration `class QLabel;` serves a pointer).
std::unordered_set<std::string> DeclaredNames(const std::vector<Token>& t, bool types_only) {
  std::unordered_set<std::string> names;
  for (size_t i = 0; i < t.size(); ++i) {
    const std::string& w = t[i].text;
    if (!t[i].identifier) continue;
    if (w == "define" && i > 0 && t[i - 1].text == "#" && i + 1 < t.size()) {
      names.insert(t[i + 1].text);
    } else if (w == "class" || w == "struct" || w == "union" || w == "enum" || w == "namespace") {
      size_t j = i + 1;
      // Skip `enum class`, export macros and attributes.
      while (j < t.size()) {
        if (t[j].text == "class" || t[j].text == "struct") {
          ++j;
        } else if (t[j].text == "[" && j + 1 < t.size() && t[j + 1].text == "[") {
          while (j < t.size() && t[j].text != "]") ++j;
          j += 2;
        } else if (t[j].identifier && j + 1 < t.size() && (AllCaps(t[j].text) || t[j].text.starts_with("__")) &&
                   (t[j + 1].identifier || t[j + 1].text == "(")) {
          ++j;
          if (j < t.size() && t[j].text == "(") {
            int depth = 0;
            for (; j < t.size(); ++j) {
              if (t[j].text == "(") ++depth;
              if (t[j].text == ")" && --depth == 0) break;
            }
            ++j;
          }
        } else {
          break;
        }
      }
      if (j < t.size() && t[j].identifier) names.insert(t[j].text);
    } else if (w == "using" && i + 2 < t.size() && t[i + 1].identifier && t[i + 2].text == "=") {
      names.insert(t[i + 1].text);
    } else if (w == "using" && i + 3 < t.size() && t[i + 1].text != "namespace") {
      // `using ::name;` and `using std::name;` bring a declaration into a namespace.
      size_t j = i + 1;
      while (j + 1 < t.size() && (t[j].identifier || t[j].text == "::") && t[j + 1].text != ";") ++j;
      if (t[j].identifier && j + 1 < t.size() && t[j + 1].text == ";") names.insert(t[j].text);
    } else if (w == "typedef") {
      // The last identifier before the `;`, or the one after `(*` of a function pointer type.
      std::string last;
      for (size_t j = i + 1; j < t.size() && t[j].text != ";"; ++j) {
        if (t[j].text == "(" && j + 2 < t.size() && t[j + 1].text == "*" && t[j + 2].identifier) {
          last = t[j + 2].text;
          break;
        }
        if (t[j].identifier) last = t[j].text;
      }
      if (!last.empty()) names.insert(last);
    } else if (!types_only && i > 0 && i + 1 < t.size()) {
      const std::string& next = t[i + 1].text;
      const Token& before = t[i - 1];
      if (next != "(" && next != "=" && next != "{" && next != ";" && next != "[" && next != ",") continue;
      const bool after_type = (before.identifier && !Keywords().contains(before.text)) || before.text == ">" ||
                              before.text == "*" || before.text == "&";
      if (after_type) names.insert(w);
    }
  }
  return names;
}

// C library calls whose headers the precompiled standard headers may bring in unasked.
const std::unordered_set<std::string>& CheckedCalls() {
  static const std::unordered_set<std::string> calls = {
      "open",      "close",     "read",          "write",       "pread",      "pwrite",     "fsync",    "fdatasync",
      "ftruncate", "lseek",     "unlink",        "mkdir",       "rmdir",      "fstat",      "fcntl",    "getpid",
      "kill",      "waitpid",   "fork",          "_exit",       "execv",      "execvp",     "pipe",     "dup2",
      "poll",      "socket",    "listen",        "accept",      "setsockopt", "getsockopt", "memcpy",   "memset",
      "memcmp",    "memmove",   "strlen",        "strcmp",      "strncmp",    "strchr",     "strerror", "snprintf",
      "printf",    "fprintf",   "sprintf",       "getenv",      "setenv",     "malloc",     "free",     "sigaction",
      "usleep",    "nanosleep", "clock_gettime", "localtime_r", "gmtime_r",   "mkdtemp",    "mkstemp",  "realpath",
      "opendir",   "readdir",   "closedir",      "isatty",      "sysconf"};
  return calls;
}

bool IsTestMacro(const std::string& name) {
  static const std::unordered_set<std::string> macros = {
      "TEST",         "TEST_F",      "TEST_P",     "TYPED_TEST", "MOCK_METHOD", "INSTANTIATE_TEST_SUITE_P",
      "SCOPED_TRACE", "ADD_FAILURE", "GTEST_SKIP", "FAIL",       "SUCCEED"};
  return macros.contains(name) || name.starts_with("EXPECT_") || name.starts_with("ASSERT_");
}

bool IsQtName(const std::string& name) {
  return name.size() > 1 && name[0] == 'Q' && std::isupper(static_cast<unsigned char>(name[1]));
}

struct FileInfo {
  std::vector<fs::path> includes;                      // resolved; unresolvable ones left out
  std::unordered_set<std::string> declared;            // of ours, types only
  std::set<std::pair<std::string, std::string>> uses;  // project files only: (kind, name)
  bool ours = false;
};

class Checker {
 public:
  // Qt's names are those of its class headers (QLabel, QHBoxLayout), one file each.
  Checker(fs::path root, std::vector<fs::path> system) : root_(std::move(root)), system_(std::move(system)) {
    for (const fs::path& dir : system_) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (IsQtName(name) && name.find('.') == std::string::npos) qt_names_.insert(name);
      }
    }
  }

  const FileInfo& Info(const fs::path& path) {
    auto found = files_.find(path.string());
    if (found != files_.end()) return *found->second;
    auto info = std::make_unique<FileInfo>();
    FileInfo& made = *info;
    files_.emplace(path.string(), std::move(info));
    made.ours = Ours(path);
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    ReadIncludes(path, text, made);
    const std::vector<Token> tokens = Tokenize(StripSource(text));
    made.declared = DeclaredNames(tokens, made.ours);
    if (made.ours) ReadUses(tokens, made);
    return made;
  }

  // Every file a unit reaches, itself included.
  std::vector<fs::path> Closure(const fs::path& unit) {
    std::vector<fs::path> order{unit};
    std::unordered_set<std::string> seen{unit.string()};
    for (size_t i = 0; i < order.size(); ++i) {
      const std::vector<fs::path> includes = Info(order[i]).includes;
      for (const fs::path& next : includes) {
        if (seen.insert(next.string()).second) order.push_back(next);
      }
    }
    return order;
  }

  // One line per name a unit's own files use and nothing it reaches declares.
  std::vector<std::string> Check(const fs::path& unit) {
    const std::vector<fs::path> closure = Closure(unit);
    std::unordered_set<std::string> declared;
    for (const fs::path& file : closure) {
      const FileInfo& info = Info(file);
      declared.insert(info.declared.begin(), info.declared.end());
    }
    std::vector<std::string> problems;
    for (const fs::path& file : closure) {
      const FileInfo& info = Info(file);
      for (const auto& [kind, name] : info.uses) {
        if (kind == "qt" && !qt_names_.contains(name)) continue;
        if (declared.contains(name)) continue;
        problems.push_back(fs::relative(file, root_).string() + ": uses " +
                           (kind == "std"       ? "std::"
                            : kind == "testing" ? "testing::"
                                                : "") +
                           name + ", which nothing it includes declares (in " + fs::relative(unit, root_).string() +
                           ")");
      }
    }
    return problems;
  }

 private:
  bool Ours(const fs::path& path) const {
    const std::string text = path.string();
    return text.starts_with(root_.string() + "/") && text.find("/build/") == std::string::npos;
  }

  void ReadIncludes(const fs::path& path, const std::string& text, FileInfo& info) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      size_t i = line.find_first_not_of(" \t");
      if (i == std::string::npos || line[i] != '#') continue;
      i = line.find_first_not_of(" \t", i + 1);
      if (i == std::string::npos) continue;
      const bool next = line.compare(i, 12, "include_next") == 0;
      if (line.compare(i, 7, "include") != 0) continue;
      const size_t open = line.find_first_of("<\"", i);
      if (open == std::string::npos) continue;
      const size_t close = line.find(line[open] == '<' ? '>' : '"', open + 1);
      if (close == std::string::npos) continue;
      const std::string name = line.substr(open + 1, close - open - 1);
      if (auto resolved = Resolve(path, name, line[open] == '"', next)) info.includes.push_back(*resolved);
    }
  }

  std::optional<fs::path> Resolve(const fs::path& from, const std::string& name, bool quoted, bool next) {
    std::vector<fs::path> candidates;
    if (quoted && !next) {
      candidates.push_back(from.parent_path() / name);
      if (Ours(from)) candidates.push_back(root_ / name);
    }
    for (const fs::path& dir : system_) {
      if (next && from.parent_path() == dir) continue;
      candidates.push_back(dir / name);
    }
    for (const fs::path& candidate : candidates) {
      std::error_code error;
      if (fs::is_regular_file(candidate, error)) return candidate.lexically_normal();
    }
    return std::nullopt;
  }

  static void ReadUses(const std::vector<Token>& t, FileInfo& info) {
    for (size_t i = 0; i < t.size(); ++i) {
      if (!t[i].identifier) continue;
      const std::string& w = t[i].text;
      const bool qualified_by = i + 2 < t.size() && t[i + 1].text == "::" && t[i + 2].identifier;
      const bool after_scope = i > 0 && (t[i - 1].text == "::" || t[i - 1].text == "." || t[i - 1].text == "->");
      if ((w == "std" || w == "testing") && qualified_by && !after_scope) {
        if (!t[i + 2].text.starts_with("_")) info.uses.insert({w, t[i + 2].text});
      } else if (w == "Qt" && qualified_by && !after_scope) {
        info.uses.insert({"qt", "Qt"});
      } else if (IsQtName(w) && !after_scope) {
        info.uses.insert({"qt", w});
      } else if (IsTestMacro(w) && i + 1 < t.size() && t[i + 1].text == "(") {
        info.uses.insert({"test", w});
      } else if (CheckedCalls().contains(w) && i + 1 < t.size() && t[i + 1].text == "(") {
        const bool member = i > 0 && (t[i - 1].text == "." || t[i - 1].text == "->");
        const bool qualified = i > 1 && t[i - 1].text == "::" && t[i - 2].identifier;
        const bool declared_here = i > 0 && (t[i - 1].identifier || t[i - 1].text == "*" || t[i - 1].text == "&");
        if (!member && !qualified && !declared_here) info.uses.insert({"call", w});
      }
    }
  }

  fs::path root_;
  std::vector<fs::path> system_;
  std::unordered_map<std::string, std::unique_ptr<FileInfo>> files_;
  std::unordered_set<std::string> qt_names_;
};

}  // namespace

int main(int argc, char** argv) {
  fs::path root;
  std::vector<fs::path> system;
  std::vector<std::string> folders;
  std::vector<std::string>* list = nullptr;
  std::vector<std::string> system_text;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--root" && i + 1 < argc) {
      root = fs::weakly_canonical(argv[++i]);
      list = nullptr;
    } else if (arg == "--system") {
      list = &system_text;
    } else if (arg == "--folders") {
      list = &folders;
    } else if (list != nullptr) {
      list->push_back(arg);
    }
  }
  if (root.empty() || folders.empty()) {
    std::cerr << "usage: include_use_check --root <tree> --system <dir>... --folders <folder>...\n";
    return 2;
  }
  for (const std::string& dir : system_text) {
    system.emplace_back(dir);
    // A Qt root stands for its module folders too, as Qt's own include paths do, whichever of
    // Qt's targets the configuring folder happened to see.
    std::error_code error;
    if (!fs::is_directory(fs::path(dir) / "QtCore", error)) continue;
    std::vector<fs::path> modules;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
      if (entry.is_directory() && entry.path().filename().string().starts_with("Qt")) modules.push_back(entry.path());
    }
    std::sort(modules.begin(), modules.end());
    system.insert(system.end(), modules.begin(), modules.end());
  }

  Checker checker(root, system);
  std::vector<fs::path> units;
  for (const std::string& folder : folders) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root / folder, error)) {
      if (entry.path().extension() == ".cpp") units.push_back(entry.path().lexically_normal());
    }
  }
  std::sort(units.begin(), units.end());
  size_t failures = 0;
  std::set<std::string> reported;
  for (const fs::path& unit : units) {
    for (const std::string& problem : checker.Check(unit)) {
      const std::string key = problem.substr(0, problem.find(" (in "));
      if (reported.insert(key).second) {
        std::cout << problem << "\n";
        ++failures;
      }
    }
  }
  if (failures > 0) {
    std::cout << failures << " name(s) used without an include that declares them, in " << units.size() << " units\n";
    return 1;
  }
  std::cout << "include use: " << units.size() << " units checked, each includes what it uses\n";
  return 0;
}

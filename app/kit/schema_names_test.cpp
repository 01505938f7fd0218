// Every table and field name the application's code writes as a literal names a table of the
// company's schema, a field of one, or a look-up or calculated field a field list declares: a
// misspelt name would otherwise show only when that window or report first runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/schema/company_schema.h"
#include "testing/test_paths.h"

namespace kestal {
namespace {

struct Source {
  std::string path;
  std::string text;
};

// A pattern is the call (or member) a literal follows: one of `starts`, word-bounded when
// `word`, then `rest`, whose first group is the literal. Every match begins with one of the starts,
// so the regular expression runs only where a plain text search found one: run at every position
// of every source, the sixteen of them take most of a minute under the sanitizers.
struct Pattern {
  Pattern(bool word, std::vector<std::string> starts_given, const std::string& rest)
      : starts(std::move(starts_given)), regex(Compose(word, starts, rest)) {}

  std::vector<std::string> starts;
  std::regex regex;

 private:
  static std::string Compose(bool word, const std::vector<std::string>& starts, const std::string& rest) {
    std::string text = word ? "\\b(?:" : "(?:";
    for (size_t n = 0; n < starts.size(); ++n) {
      if (n > 0) text += '|';
      for (char c : starts[n]) {
        if (std::string_view(".()[]{}*+?|^$\\").find(c) != std::string_view::npos) text += '\\';
        text += c;
      }
    }
    return text + ")" + rest;
  }
};

// The calls whose literal names a table, and those whose literal names fields (";"-separated).
const std::vector<Pattern>& TablePatterns() {
  static const std::vector<Pattern> patterns = {
      {false, {"NewTable("}, R"re("([^"]+)")re"},
      {false, {"OpenCompanyTable(", "CompanyTableOn("}, R"re([^,()]+,\s*"([^"]+)")re"},
      {false, {".table"}, R"re(\s*=\s*"([^"]+)")re"},
      {false, {"Read().Get(\""}, R"re(([^"]+)")re"},
      {false, {"SetTableName(\""}, R"re(([^".]+)(?:\.DAT)?")re"},
      {false, {"FieldList"}, R"re(\s*\w*\s*\{\s*"([^"]+)")re"},
  };
  return patterns;
}

const std::vector<Pattern>& FieldPatterns() {
  static const std::vector<Pattern> patterns = {
      {false, {"FieldByName(\""}, R"re(([^"]+)"\))re"},
      {true,
       {"Locate", "Lookup", "SetKeyFields", "SetMasterFields", "FieldValues", "SetKey", "SetPostedField"},
       R"re(\("([^"]+)")re"},
      {false, {".field", ".picked_key", ".key_field", ".number_field"}, R"re(\s*=\s*"([^"]+)")re"},
      {true, {"Column", "SetDataField", "Validate", "Changed"}, R"re(\("([^"]+)")re"},
      {true, {"BoundEdit", "AddRequired", "Bound"}, R"re(\(\s*[^",\s][^,]*,\s*"([^"]+)")re"},
      // A detail line's required field comes first, its label after it.
      {true, {"AddRequired("}, R"re(\s*"([^"]+)")re"},
      {false, {"AddField("}, R"re([^,]+,\s*"[^"]*",\s*"([^"]+)")re"},
      {true, {"Labelled", "MoneyField", "TypedDate", "TwoDigitYear", "PeriodField", "YesNo"}, R"re(\("([^"]+)")re"},
  };
  return patterns;
}

// The names a field list adds to its table, and the columns a query's text names itself
// (" AS DataMode").
const std::vector<Pattern>& DeclaredPatterns() {
  static const std::vector<Pattern> patterns = {{true, {"Calculated", "LookUp"}, R"re(\("([^"]+)")re"},
                                                {true, {"AS "}, R"re((\w+)\b[^"\n]*")re"}};
  return patterns;
}

// The first group of every match of `pattern` in `text`, as a scan from the start that takes each
// match and goes on after it finds them.
std::vector<std::string> Literals(const std::string& text, const Pattern& pattern) {
  std::vector<size_t> candidates;
  for (const std::string& start : pattern.starts) {
    for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
      candidates.push_back(at);
    }
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  std::vector<std::string> literals;
  size_t free_from = 0;
  for (size_t at : candidates) {
    if (at < free_from) continue;
    std::smatch match;
    const auto flags = at > 0 ? std::regex_constants::match_continuous | std::regex_constants::match_prev_avail
                              : std::regex_constants::match_continuous;
    if (std::regex_search(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), match, pattern.regex, flags)) {
      literals.push_back(match[1]);
      free_from = at + static_cast<size_t>(match.length(0));
    }
  }
  return literals;
}

// A list over a query names its field list after the query ("qryGLAccnt"), not after a table.
bool NamesAQuery(const std::string& name) { return std::regex_match(name, std::regex("qry[A-Z]\\w*")); }

std::vector<std::string> Split(const std::string& names) {
  std::vector<std::string> parts;
  std::stringstream stream(names);
  for (std::string part; std::getline(stream, part, ';');) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// "file: name" for every literal that names no table or field the schema or a field list knows.
std::vector<std::string> UnknownNames(const std::vector<Source>& sources) {
  std::set<std::string> tables, fields;
  for (const TableSchema& table : CompanyTables()) {
    tables.insert(table.name);
    for (const FieldSchema& field : table.fields) fields.insert(field.name);
  }
  for (const Source& source : sources) {
    for (const Pattern& pattern : DeclaredPatterns()) {
      for (const std::string& name : Literals(source.text, pattern)) fields.insert(name);
    }
  }
  std::vector<std::string> unknown;
  auto check = [&](const Source& source, const std::vector<Pattern>& patterns, const std::set<std::string>& known,
                   const char* kind) {
    for (const Pattern& pattern : patterns) {
      for (const std::string& literal : Literals(source.text, pattern)) {
        for (const std::string& name : Split(literal)) {
          if (known.count(name) == 0 && !(&known == &tables && NamesAQuery(name))) {
            unknown.push_back(source.path + ": " + kind + " " + name);
          }
        }
      }
    }
  };
  for (const Source& source : sources) {
    check(source, TablePatterns(), tables, "table");
    check(source, FieldPatterns(), fields, "field");
  }
  return unknown;
}

// The application's own sources (tests make tables of their own and are left out).
std::vector<Source> ApplicationSources() {
  std::vector<Source> sources;
  const std::filesystem::path root = std::filesystem::path(testing_support::SourcePath("app"));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    const bool code = name.ends_with(".cpp") || name.ends_with(".h");
    if (!entry.is_regular_file() || !code || name.ends_with("_test.cpp") || name.ends_with("_test_support.h")) {
      continue;
    }
    std::ifstream file(entry.path());
    std::stringstream text;
    text << file.rdbuf();
    sources.push_back({std::filesystem::relative(entry.path(), root.parent_path()).string(), text.str()});
  }
  return sources;
}

TEST(SchemaNames, EveryTableAndFieldLiteralOfTheApplicationIsInTheSchema) {
  const std::vector<Source> sources = ApplicationSources();
  ASSERT_GT(sources.size(), 50u);
  EXPECT_EQ(UnknownNames(sources), std::vector<std::string>{});
}

TEST(SchemaNames, AMisspeltNameIsRefused) {
  const std::vector<Source> planted = {{"planted.cpp",
                                        "auto accounts = context.NewTable(\"GLAccnt\");\n"
                                        "accounts->FieldByName(\"GLAcount\").AsString();\n"
                                        "accounts->Locate(\"GLAccountID;AcountType\", key, {});\n"
                                        "Calculated(\"AccountTypeName\", \"Type\", 13, calculate);\n"
                                        "accounts->FieldByName(\"AccountTypeName\").AsString();\n"
                                        "OpenCompanyTable(database, \"GLAcnt\");\n"
                                        "FieldList list{\"qryGLAccnt\", {}};\n"
                                        "query.SetSQL(\"SELECT 1 AS DataMode FROM GLAccnt\");\n"
                                        "query.FieldByName(\"DataMode\").AsInteger();\n"
                                        "query.FieldByName(\"DataMod\").AsInteger();\n"}};
  EXPECT_EQ(UnknownNames(planted),
            (std::vector<std::string>{"planted.cpp: table GLAcnt", "planted.cpp: field GLAcount",
                                      "planted.cpp: field DataMod", "planted.cpp: field AcountType"}));
}

}  // namespace
}  // namespace kestal

// Every table and field name the application's code writes as a literal names a table of the
// company's schema, a field of one, or a look-up or calculated field a field list declares: a
// misspelt name would otherwise show only when that window or report first runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/schema/company_schema.h"
#include "testing/test_paths.h"

namespace kestal {
namespace {

struct Source {
  std::string path;
  std::string text;
};

// The calls whose literal names a table, and those whose literal names fields (";"-separated).
const std::vector<std::regex>& TablePatterns() {
  static const std::vector<std::regex> patterns = {
      std::regex(R"re(NewTable\("([^"]+)")re"),
      std::regex(R"re((?:OpenCompanyTable|CompanyTableOn)\([^,()]+,\s*"([^"]+)")re"),
      std::regex(R"re(\.table\s*=\s*"([^"]+)")re"),
      std::regex(R"re(Read\(\)\.Get\("([^"]+)")re"),
      std::regex(R"re(SetTableName\("([^".]+)(?:\.DAT)?")re"),
      std::regex(R"re(FieldList\s*\w*\s*\{\s*"([^"]+)")re"),
  };
  return patterns;
}

const std::vector<std::regex>& FieldPatterns() {
  static const std::vector<std::regex> patterns = {
      std::regex(R"re(FieldByName\("([^"]+)"\))re"),
      std::regex(
          R"re(\b(?:Locate|Lookup|SetKeyFields|SetMasterFields|FieldValues|SetKey|SetPostedField)\("([^"]+)")re"),
      std::regex(R"re(\.(?:field|picked_key|key_field|number_field)\s*=\s*"([^"]+)")re"),
      std::regex(R"re(\b(?:Column|SetDataField|Validate|Changed)\("([^"]+)")re"),
      std::regex(R"re(\b(?:BoundEdit|AddRequired|Bound)\(\s*[^",\s][^,]*,\s*"([^"]+)")re"),
      // A detail line's required field comes first, its label after it.
      std::regex(R"re(\bAddRequired\(\s*"([^"]+)")re"),
      std::regex(R"re(AddField\([^,]+,\s*"[^"]*",\s*"([^"]+)")re"),
      std::regex(R"re(\b(?:Labelled|MoneyField|TypedDate|TwoDigitYear|PeriodField|YesNo)\("([^"]+)")re"),
  };
  return patterns;
}

// The names a field list adds to its table, and the columns a query's text names itself
// (" AS DataMode").
const std::vector<std::regex>& DeclaredPatterns() {
  static const std::vector<std::regex> patterns = {std::regex(R"re(\b(?:Calculated|LookUp)\("([^"]+)")re"),
                                                   std::regex(R"re(\bAS (\w+)\b[^"\n]*")re")};
  return patterns;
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
    for (const std::regex& pattern : DeclaredPatterns()) {
      for (std::sregex_iterator it(source.text.begin(), source.text.end(), pattern), end; it != end; ++it) {
        fields.insert((*it)[1]);
      }
    }
  }
  std::vector<std::string> unknown;
  auto check = [&](const Source& source, const std::vector<std::regex>& patterns, const std::set<std::string>& known,
                   const char* kind) {
    for (const std::regex& pattern : patterns) {
      for (std::sregex_iterator it(source.text.begin(), source.text.end(), pattern), end; it != end; ++it) {
        for (const std::string& name : Split((*it)[1])) {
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

// Runs the SQL fixtures in testdata/*.test, written in the sqllogictest format:
//
//   statement ok                     the SQL that follows (up to a blank line) must run; CREATE TABLE
//                                    and INSERT records hold one statement per line
//   statement count <n>              it must run and report n rows affected
//   statement error <text>           it must fail with an error whose message holds <text>
//   query <types> rowsort|nosort     it must give these rows: one value per line after "----", in
//                                    order (nosort) or compared as sorted lists (rowsort); or
//                                    "<n> values hashing to <md5>" over those lines; executed a
//                                    second time, the prepared statement must give the same rows
//   plan                             the statement's plan text follows "----" line by line, blank
//                                    lines too, up to its footer (the seconds read "<seconds>")
//   oracle sqlite                    from here on every statement runs in SQLite too, and every
//                                    query must give SQLite's rows as well as those written
//
// <types> has one letter per column: I integer, R real (three decimals), T text. CREATE TABLE and
// INSERT statements build the tables; every query runs through TQueryStatement. Each fixture runs
// on a local database with a large cache and with a small one, and so with results kept in memory
// and written to their result tables, and a second time through a database server on 127.0.0.1
// (remote statements, their results read through remote cursors), where it must give the same
// rows, errors and plans.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "engine/core/values/md5.h"
#include "engine/sql/remote/remote_sql_test_support.h"
#include "engine/sql/sql_test_support.h"
#include "engine/sql/sqlite_test_support.h"
#include "testing/test_paths.h"

namespace cairn {
namespace {

using sql_testing::CacheSize;
using sql_testing::StatementSource;

struct Record {
  int line = 0;
  std::string kind;  // "statement ok", "statement count", "statement error", "query", "plan", "oracle"
  std::string argument;
  std::string sort;
  std::string sql;
  std::vector<std::string> expected;
};

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::vector<Record> ReadFixture(const std::string& path) {
  std::ifstream in(path);
  std::vector<Record> records;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    Record record;
    record.line = number;
    std::istringstream words(line);
    std::string first;
    std::string second;
    words >> first >> second;
    if (first == "statement") {
      record.kind = "statement " + second;
      std::getline(words, record.argument);
      record.argument = Trim(record.argument);
    } else if (first == "query") {
      record.kind = "query";
      record.argument = second;
      words >> record.sort;
    } else if (first == "plan" || first == "oracle") {
      record.kind = first;
      record.argument = second;
    } else {
      ADD_FAILURE() << path << ":" << number << ": unknown record " << line;
      continue;
    }
    bool results = false;
    while (record.kind != "oracle" && std::getline(in, line)) {
      ++number;
      const std::string trimmed = Trim(line);
      if (results && record.kind == "plan") {
        // A plan has blank lines of its own: it ends with the rule after its footer.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        record.expected.push_back(line);
        if (record.expected.size() >= 2 && record.expected[record.expected.size() - 2].rfind(">>>>>", 0) == 0) break;
        continue;
      }
      if (trimmed.empty()) break;
      if ((record.kind == "query" || record.kind == "plan") && trimmed == "----") {
        results = true;
        continue;
      }
      if (results) {
        record.expected.push_back(trimmed);
      } else {
        record.sql += (record.sql.empty() ? "" : "\n") + line;
      }
    }
    records.push_back(std::move(record));
  }
  return records;
}

std::string Md5Hex(const std::string& text) {
  const MD5Digest digest = MD5DigestOfBuffer(text.data(), text.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

// The plan text as the fixtures write it: LF line ends and the footer's seconds as "<seconds>".
std::string PlanText(const std::string& text) {
  std::string plan = std::regex_replace(text, std::regex("\r\n"), "\n");
  return std::regex_replace(plan, std::regex(" in [0-9.e-]+ seconds"), " in <seconds> seconds");
}

void RunRecord(StatementSource& db, std::optional<sql_testing::Sqlite>& oracle, const Record& record,
               const std::string& where) {
  if (record.kind == "oracle") {
    ASSERT_EQ(record.argument, "sqlite") << where;
    oracle.emplace();
    return;
  }
  const bool setup =
      record.kind == "statement ok" && (record.sql.rfind("CREATE", 0) == 0 || record.sql.rfind("INSERT", 0) == 0);
  if (setup) {
    // One statement per line: the dialect's INSERT takes one row.
    std::istringstream lines(record.sql);
    std::string line;
    while (std::getline(lines, line)) {
      if (Trim(line).empty()) continue;
      try {
        auto statement = db.Statement();
        statement->Prepare(line);
        statement->Execute();
        if (oracle) oracle->Exec(line);
      } catch (const std::exception& e) {
        ADD_FAILURE() << where << ": " << e.what() << "\n" << line;
      }
    }
    return;
  }
  if (record.kind == "plan") {
    try {
      auto statement = db.Statement();
      statement->Prepare(record.sql);
      std::string wanted;
      for (const std::string& line : record.expected) wanted += line + "\n";
      EXPECT_EQ(PlanText(statement->Execute({}, {.plan_wanted = true}).plan) + "\n", wanted) << where;
    } catch (const std::exception& e) {
      ADD_FAILURE() << where << ": " << e.what() << "\n" << record.sql;
    }
    return;
  }
  auto statement = db.Statement();
  if (record.kind == "statement error") {
    try {
      statement->Prepare(record.sql);
      statement->Execute();
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(record.argument), std::string::npos)
          << where << ": the error was " << e.what();
      return;
    }
    ADD_FAILURE() << where << ": no error, expected " << record.argument;
    return;
  }
  try {
    statement->Prepare(record.sql);
    ExecuteResult result = statement->Execute();
    if (record.kind == "statement count") {
      EXPECT_EQ(std::to_string(statement->RowsAffected()), record.argument) << where << "\n" << record.sql;
    }
    if (record.kind != "query") {
      if (oracle) oracle->Exec(record.sql);
      return;
    }
    ASSERT_NE(result.cursor, nullptr) << where;
    const auto values_of = [&](SqlCursor& cursor) {
      std::vector<std::vector<std::string>> rows = sql_testing::ResultRows(cursor, record.argument);
      if (record.sort == "rowsort") std::sort(rows.begin(), rows.end());
      std::vector<std::string> values;
      for (const auto& row : rows) values.insert(values.end(), row.begin(), row.end());
      return values;
    };
    const std::vector<std::string> values = values_of(*result.cursor);
    if (oracle) {
      std::vector<std::vector<std::string>> rows = oracle->Values(record.sql);
      if (record.sort == "rowsort") std::sort(rows.begin(), rows.end());
      std::vector<std::string> expected;
      for (const auto& row : rows) expected.insert(expected.end(), row.begin(), row.end());
      EXPECT_EQ(values, expected) << where << ": SQLite's rows differ\n" << record.sql;
    }
    // What one execution plans must not stay behind for the next.
    ExecuteResult again = statement->Execute();
    ASSERT_NE(again.cursor, nullptr) << where;
    EXPECT_EQ(values_of(*again.cursor), values) << where << ": the second execution\n" << record.sql;
    if (record.expected.size() == 1 && record.expected[0].find("values hashing to") != std::string::npos) {
      std::string joined;
      for (const std::string& value : values) joined += value + "\n";
      const std::string expected = std::to_string(values.size()) + " values hashing to " + Md5Hex(joined);
      EXPECT_EQ(expected, record.expected[0]) << where;
      return;
    }
    std::string got;
    for (const std::string& value : values) got += value + "\n";
    std::string wanted;
    for (const std::string& value : record.expected) wanted += value + "\n";
    EXPECT_EQ(got, wanted) << where << "\n" << record.sql;
  } catch (const std::exception& e) {
    ADD_FAILURE() << where << ": " << e.what() << "\n" << record.sql;
  }
}

void RunFixture(StatementSource& db, const std::string& path) {
  std::optional<sql_testing::Sqlite> oracle;
  for (const Record& record : ReadFixture(path)) {
    RunRecord(db, oracle, record, std::filesystem::path(path).filename().string() + ":" + std::to_string(record.line));
  }
}

std::vector<std::string> Fixtures() {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(testing_support::SourcePath(KESTAL_SQL_TESTDATA))) {
    if (entry.path().extension() == ".test") paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string FixtureName(const std::string& path) {
  std::string name = std::filesystem::path(path).stem().string();
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
  return name;
}

class SqlLogicTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SqlLogicTest, LargeCache) {
  sql_testing::LocalStatementSource db({});
  RunFixture(db, GetParam());
}
// Large caches keep results in memory (the session's default); small ones write every result row to
// its result table.
TEST_P(SqlLogicTest, SmallCache) {
  sql_testing::LocalStatementSource db(sql_testing::kSmallestCache);
  RunFixture(db, GetParam());
}
// Through a server: each statement a remote one on the server's database, each result read
// through a remote cursor.
TEST_P(SqlLogicTest, Remote) {
  sql_testing::RemoteStatementSource db;
  RunFixture(db, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SqlLogicTest, ::testing::ValuesIn(Fixtures()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return FixtureName(info.param); });

}  // namespace
}  // namespace cairn

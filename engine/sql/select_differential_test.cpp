// Random SELECTs over random tables, run on our engine and on SQLite over the same rows: the
// result multisets must agree; and random INSERT ... SELECT, UPDATE and DELETE statements, after
// each of which the tables must hold the same rows. Tables hold no NULLs and no empty texts (where the two dialects
// differ on purpose); texts are lower-case (SQLite's LIKE is told to respect case).
//
// The queries cover joins written with commas and with JOIN ... ON (inner and left outer, non-equal
// join conditions too), WHERE with AND, OR, NOT, BETWEEN, IN lists and LIKE, GROUP BY with COUNT,
// SUM, MIN and MAX, DISTINCT, UNION (ALL) and ORDER BY. CI runs a few hundred; set
// KESTAL_SQL_DIFF_QUERIES for more and KESTAL_SQL_DIFF_SEED for another seed. Every disagreement
// found is kept in testdata/differential_cases.test.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>

#include "engine/sql/sql_test_support.h"

namespace cairn {
namespace {

using sql_testing::SqlDatabase;

class Sqlite {
 public:
  Sqlite() {
    sqlite3_open(":memory:", &db_);
    Exec("PRAGMA case_sensitive_like = ON");
  }
  ~Sqlite() { sqlite3_close(db_); }

  void Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string text = message != nullptr ? message : "?";
      sqlite3_free(message);
      throw std::runtime_error("sqlite: " + text + ": " + sql);
    }
  }

  std::vector<std::string> Rows(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_) + ": " + sql);
    }
    std::vector<std::string> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        if (c > 0) row += "|";
        switch (sqlite3_column_type(statement, c)) {
          case SQLITE_NULL:
            row += "NULL";
            break;
          case SQLITE_INTEGER:
            row += std::to_string(sqlite3_column_int64(statement, c));
            break;
          case SQLITE_FLOAT:
            row += std::to_string(static_cast<long long>(sqlite3_column_double(statement, c)));
            break;
          default:
            row += reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            break;
        }
      }
      rows.push_back(row);
    }
    sqlite3_finalize(statement);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
};

std::vector<std::string> OurRows(SqlDatabase& db, const std::string& sql) {
  auto statement = db.Statement();
  statement->Prepare(sql);
  ExecuteResult result = statement->Execute();
  std::vector<std::string> rows;
  for (const auto& values : sql_testing::ResultRows(*result.cursor, "I")) {
    std::string row;
    for (size_t c = 0; c < values.size(); ++c) row += (c > 0 ? "|" : "") + values[c];
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The tables: t1 (k, a, b, s), t2 (k, a, s), t3 (k, b); a and b small so that joins match.
struct Column {
  std::string name;
  bool text;
};
struct Table {
  std::string name;
  std::vector<Column> columns;
};

const std::vector<Table>& Tables() {
  static const std::vector<Table> tables = {
      {"t1", {{"k", false}, {"a", false}, {"b", false}, {"s", true}}},
      {"t2", {{"k", false}, {"a", false}, {"s", true}}},
      {"t3", {{"k", false}, {"b", false}}},
  };
  return tables;
}

class QueryMaker {
 public:
  explicit QueryMaker(uint32_t seed) : random_(seed) {}

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool Chance(int percent) { return Pick(100) < percent; }

  std::string Text() {
    static const char* kWords[] = {"ab", "abc", "b", "bcd", "ca", "cab", "d", "dd"};
    return kWords[Pick(8)];
  }

  // A table with its alias for one FROM entry.
  struct Source {
    const Table* table;
    std::string alias;
  };

  std::string ColumnOf(const Source& source, bool text) {
    std::vector<const Column*> fitting;
    for (const Column& column : source.table->columns) {
      if (column.text == text) fitting.push_back(&column);
    }
    if (fitting.empty()) return {};
    return source.alias + "." + fitting[static_cast<size_t>(Pick(static_cast<int>(fitting.size())))]->name;
  }

  std::string IntegerColumn(const std::vector<Source>& sources) {
    return ColumnOf(sources[static_cast<size_t>(Pick(static_cast<int>(sources.size())))], false);
  }

  // Negations and comparisons of two columns stay off conditions that may read the NULLs of an
  // outer join: the expression language answers a comparison with one NULL as false (and NOT of it
  // as true), and one of two NULLs as equal.
  std::string Condition(const std::vector<Source>& sources, bool negation, int depth = 0) {
    int choice = Pick(depth < 2 ? 9 : 6);
    if (!negation && (choice == 7 || choice == 4 || choice == 5)) choice = 1;
    const std::string column = IntegerColumn(sources);
    switch (choice) {
      case 0:
        return column + " = " + std::to_string(Pick(8));
      case 1:
        return column + " > " + std::to_string(Pick(8));
      case 2:
        return column + " BETWEEN " + std::to_string(Pick(4)) + " AND " + std::to_string(3 + Pick(5));
      case 3:
        return column + " IN (" + std::to_string(Pick(8)) + ", " + std::to_string(Pick(8)) + ")";
      case 4: {
        for (const Source& source : sources) {
          const std::string text = ColumnOf(source, true);
          if (!text.empty()) return text + " LIKE '" + Text().substr(0, 1) + "%'";
        }
        return column + (negation ? " <> " : " < ") + std::to_string(Pick(8));
      }
      case 5:
        return column + " <= " + IntegerColumn(sources);
      case 6:
        return "(" + Condition(sources, negation, depth + 1) + " OR " + Condition(sources, negation, depth + 1) + ")";
      case 7:
        return "NOT (" + Condition(sources, negation, depth + 1) + ")";
      default:
        return Condition(sources, negation, depth + 1) + " AND " + Condition(sources, negation, depth + 1);
    }
  }

  // A data-changing statement in our dialect and in SQLite's.
  std::pair<std::string, std::string> Change(int serial) {
    const Table& table = Tables()[static_cast<size_t>(Pick(3))];
    const std::vector<Source> self{{&table, table.name}};
    const std::string where = Chance(80) ? " WHERE " + Condition(self, true) : std::string();
    const int shape = Pick(4);
    if (shape == 0) {
      std::string sets;
      for (const Column& column : table.columns) {
        if (column.name == "k" || Chance(40)) continue;
        const std::string value =
            column.text ? "'" + Text() + "'"
                        : table.name + "." + column.name + (Chance(50) ? " + " : " * ") + std::to_string(1 + Pick(3));
        sets += (sets.empty() ? "" : ", ") + column.name + " = " + value;
      }
      if (sets.empty()) sets = table.columns[1].name + " = " + std::to_string(Pick(8));
      const std::string sql = "UPDATE " + table.name + " SET " + sets + where;
      return {sql, sql};
    }
    if (shape == 1) {
      // An update from another table joined on its unique key.
      const Table& other = Tables()[static_cast<size_t>(Pick(2))];
      const std::string set = table.columns[1].name + " = o.a + " + std::to_string(Pick(5));
      const std::string on = table.name + ".k = o.k";
      return {"UPDATE " + table.name + " SET " + set + " FROM " + table.name + ", " + other.name + " o WHERE " + on,
              "UPDATE " + table.name + " SET " + set + " FROM " + other.name + " o WHERE " + on};
    }
    if (shape == 2) {
      std::string sql = "DELETE FROM " + table.name + where;
      if (Chance(30)) {
        const Table& other = Tables()[static_cast<size_t>(Pick(3))];
        sql = "DELETE FROM " + table.name + " WHERE k IN (SELECT k FROM " + other.name + " WHERE " + other.name + "." +
              other.columns[1].name + " > " + std::to_string(Pick(8)) + ")";
      }
      return {sql, sql};
    }
    // Rows of t1 copied under new keys.
    std::string list = "k + " + std::to_string(1000 * serial);
    for (size_t c = 1; c < table.columns.size(); ++c) {
      const Column& column = table.columns[c];
      list += ", " + std::string(column.name == "s" ? "t1.s" : column.name == "a" ? "t1.a" : "t1.b");
    }
    const std::vector<Source> t1{{&Tables()[0], "t1"}};
    const std::string sql = "INSERT INTO " + table.name + " SELECT " + list + " FROM t1 WHERE " + Condition(t1, true);
    return {sql, sql};
  }

  std::string Query() {
    const int table_count = 1 + Pick(3);
    std::vector<Source> sources;
    for (int i = 0; i < table_count; ++i) {
      sources.push_back({&Tables()[static_cast<size_t>(Pick(3))], std::string(1, static_cast<char>('x' + i))});
    }
    // FROM: commas with join conditions in WHERE, or JOIN ... ON.
    std::string from = " FROM " + sources[0].table->name + " " + sources[0].alias;
    std::vector<std::string> where;
    const bool with_on = Chance(50);
    // A join hangs from the table its condition names; after a LEFT OUTER join the later joins
    // name tables that no outer join reaches, where nesting and the standard's order agree.
    std::vector<size_t> inner{0};
    bool any_outer = false;
    for (size_t i = 1; i < sources.size(); ++i) {
      const Source& earlier = sources[inner[static_cast<size_t>(Pick(static_cast<int>(inner.size())))]];
      const std::string join = ColumnOf(earlier, false) + (Chance(85) ? " = " : " < ") + ColumnOf(sources[i], false);
      if (with_on) {
        const bool outer = Chance(30);
        any_outer = any_outer || outer;
        if (!outer) inner.push_back(i);
        from += std::string(outer ? " LEFT OUTER JOIN " : " JOIN ") + sources[i].table->name + " " + sources[i].alias +
                " ON " + join;
      } else {
        from += ", " + sources[i].table->name + " " + sources[i].alias;
        inner.push_back(i);
        if (Chance(90)) where.push_back(join);
      }
    }
    if (Chance(70)) where.push_back(Condition(sources, !any_outer));
    std::string where_text;
    for (size_t i = 0; i < where.size(); ++i) where_text += (i == 0 ? " WHERE " : " AND ") + where[i];
    const int shape = Pick(10);
    if (shape < 3) {
      // GROUP BY a column that the result shows.
      const std::string group = IntegerColumn(sources);
      const std::string value = IntegerColumn(sources);
      static const char* kAggregates[] = {"COUNT(*)", "SUM(%)", "MIN(%)", "MAX(%)", "COUNT(%)"};
      std::string aggregate = kAggregates[Pick(5)];
      if (const size_t at = aggregate.find('%'); at != std::string::npos) aggregate.replace(at, 1, value);
      return "SELECT " + group + ", " + aggregate + from + where_text + " GROUP BY " + group;
    }
    if (shape == 3) {
      return "SELECT COUNT(*), SUM(" + IntegerColumn(sources) + "), MAX(" + IntegerColumn(sources) + ")" + from +
             where_text;
    }
    std::string list;
    const int columns = 1 + Pick(3);
    for (int c = 0; c < columns; ++c) {
      const Source& source = sources[static_cast<size_t>(Pick(static_cast<int>(sources.size())))];
      std::string column = Chance(25) ? ColumnOf(source, true) : std::string();
      if (column.empty()) column = ColumnOf(source, false);
      list += (c > 0 ? ", " : "") + column;
    }
    std::string query = "SELECT " + std::string(shape == 4 ? "DISTINCT " : "") + list + from + where_text;
    if (shape == 5 && sources.size() == 1 && list.find(".s") == std::string::npos) {
      // A partner of integer columns on a table of its own.
      const Source other{&Tables()[static_cast<size_t>(Pick(3))], "w"};
      std::string other_list;
      for (int c = 0; c < columns; ++c) other_list += (c > 0 ? ", " : "") + ColumnOf(other, false);
      query += std::string(Chance(50) ? " UNION ALL " : " UNION ") + "SELECT " + other_list + " FROM " +
               other.table->name + " w";
    }
    if (shape == 6) query += " ORDER BY 1";
    return query;
  }

 private:
  std::mt19937 random_;
};

uint32_t EnvNumber(const char* name, uint32_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}

void RunOurs(SqlDatabase& db, const std::string& sql) {
  auto statement = db.Statement();
  statement->Prepare(sql);
  statement->Execute();
}

// The same rows in both.
void FillTables(SqlDatabase& ours, Sqlite& reference, uint32_t seed) {
  std::vector<std::string> setup = {
      "CREATE TABLE t1 (k INTEGER, a INTEGER, b INTEGER, s VARCHAR(8), PRIMARY KEY (k))",
      "CREATE TABLE t2 (k INTEGER, a INTEGER, s VARCHAR(8), PRIMARY KEY (k))",
      "CREATE TABLE t3 (k INTEGER, b INTEGER)",
  };
  QueryMaker values(seed + 1);
  for (const auto& [table, rows] : std::vector<std::pair<std::string, int>>{{"t1", 60}, {"t2", 40}, {"t3", 30}}) {
    for (int k = 1; k <= rows; ++k) {
      std::string row =
          "INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", " + std::to_string(values.Pick(8));
      if (table != "t3") row += ", " + std::to_string(values.Pick(8));
      if (table == "t2") row.erase(row.rfind(','));
      if (table == "t2") row += ", '" + values.Text() + "'";
      if (table == "t1") row += ", '" + values.Text() + "'";
      setup.push_back(row + ")");
    }
  }
  setup.push_back("CREATE INDEX ta ON t1 (a)");
  setup.push_back("CREATE INDEX tb ON t3 (b)");
  for (const std::string& sql : setup) {
    RunOurs(ours, sql);
    reference.Exec(sql);
  }
}

TEST(SelectDifferential, RandomQueriesAgreeWithSqlite) {
  const uint32_t seed = EnvNumber("KESTAL_SQL_DIFF_SEED", 20261213);
  const uint32_t count = EnvNumber("KESTAL_SQL_DIFF_QUERIES", 300);
  std::mt19937 random(seed);
  SqlDatabase ours(sql_testing::kSmallCache);
  Sqlite reference;
  FillTables(ours, reference, seed);
  QueryMaker maker(seed);
  int failures = 0;
  for (uint32_t i = 0; i < count && failures < 5; ++i) {
    const std::string sql = maker.Query();
    std::vector<std::string> expected;
    try {
      expected = reference.Rows(sql);
    } catch (const std::exception&) {
      continue;  // a query SQLite refuses says nothing about ours
    }
    try {
      const std::vector<std::string> got = OurRows(ours, sql);
      if (got != expected) {
        ++failures;
        ADD_FAILURE() << "query " << i << " (seed " << seed << "): " << sql << "\nours " << got.size()
                      << " rows, SQLite " << expected.size();
      }
    } catch (const std::exception& e) {
      ++failures;
      ADD_FAILURE() << "query " << i << " (seed " << seed << "): " << sql << "\n" << e.what();
    }
  }
}

TEST(ChangeDifferential, RandomChangesLeaveTheSameRowsAsSqlite) {
  const uint32_t seed = EnvNumber("KESTAL_SQL_DIFF_SEED", 20261213);
  const uint32_t count = EnvNumber("KESTAL_SQL_DIFF_CHANGES", 80);
  SqlDatabase ours(sql_testing::kSmallCache);
  Sqlite reference;
  FillTables(ours, reference, seed);
  QueryMaker maker(seed + 7);
  int failures = 0;
  for (uint32_t i = 0; i < count && failures < 3; ++i) {
    const auto [sql, sqlite_sql] = maker.Change(static_cast<int>(i) + 1);
    try {
      reference.Exec(sqlite_sql);
    } catch (const std::exception&) {
      continue;
    }
    try {
      RunOurs(ours, sql);
    } catch (const std::exception& e) {
      ++failures;
      ADD_FAILURE() << "change " << i << " (seed " << seed << "): " << sql << "\n" << e.what();
      continue;
    }
    for (const Table& table : Tables()) {
      std::string columns;
      for (const Column& column : table.columns) columns += (columns.empty() ? "" : ", ") + column.name;
      const std::string select = "SELECT " + columns + " FROM " + table.name;
      if (OurRows(ours, select) != reference.Rows(select)) {
        ++failures;
        ADD_FAILURE() << "change " << i << " (seed " << seed << "): " << sql << "\nleft " << table.name
                      << " apart from SQLite's";
      }
    }
  }
}

}  // namespace
}  // namespace cairn

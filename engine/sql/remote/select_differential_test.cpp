// Random SELECTs over random tables, run on our engine and on SQLite over the same rows: the
// result multisets must agree; and random INSERT ... SELECT, UPDATE and DELETE statements, after
// each of which the tables must hold the same rows. Tables hold no NULLs and no empty texts (where the two dialects
// differ on purpose); texts are lower-case (SQLite's LIKE is told to respect case).
//
// The queries cover joins written with commas and with JOIN ... ON (inner and left outer, non-equal
// join conditions too), WHERE with AND, OR, NOT, BETWEEN, IN lists and LIKE, GROUP BY with COUNT,
// SUM, MIN and MAX, DISTINCT, UNION (ALL) and ORDER BY. CI runs a few hundred; set
// KESTAL_SQL_DIFF_QUERIES for more and KESTAL_SQL_DIFF_SEED for another seed. Every disagreement
// found is kept in testdata/differential_cases.test. Each SELECT of ours is prepared once and
// executed twice, the second execution on the plan the first one kept, and both give the same rows.
//
// The wider run (WideQueryMaker) reads tables with every kind of index the dialect has
// (descending, over several columns, case-insensitive; SMALLINT, INTEGER and LARGEINT keys),
// a FLOAT column, mixed-case texts and a column with NULLs, which only appears where the two
// dialects treat NULL alike (IS NULL, comparisons that are not negated, aggregates). Its queries:
// ranges, BETWEEN and IN over indexed columns, IN sub-queries nested two deep, aggregates under
// DISTINCT, IF (SQLite's CASE), arithmetic mixing SMALLINT, INTEGER, LARGEINT and FLOAT, ORDER BY
// on positions and on named expressions (compared in order, with TOP), and joins of four to eight
// tables whose conditions come in a shuffled order. It runs with a small and a large cache;
// KESTAL_SQL_WIDE_QUERIES sets the number of queries per cache.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>

#include "engine/sql/remote/remote_sql_test_support.h"
#include "engine/sql/sql_test_support.h"
#include "engine/sql/sqlite_test_support.h"

namespace cairn {
namespace {

using sql_testing::StatementSource;

using sql_testing::Sqlite;

// The rows of a statement prepared once and executed twice: the second execution takes the plan
// the first one kept where it may, and must give the rows the first one gave.
std::vector<std::string> RowsExecutedTwice(StatementSource& db, const std::string& sql,
                                           const std::function<std::vector<std::string>(SqlCursor&)>& rows_of) {
  auto statement = db.Statement();
  statement->Prepare(sql);
  std::vector<std::string> rows = rows_of(*statement->Execute().cursor);
  EXPECT_EQ(rows_of(*statement->Execute().cursor), rows) << "executed again: " << sql;
  return rows;
}

std::vector<std::string> OurRows(StatementSource& db, const std::string& sql) {
  return RowsExecutedTwice(db, sql, [](SqlCursor& cursor) {
    std::vector<std::string> rows;
    for (const auto& values : sql_testing::ResultRows(cursor, "I")) {
      std::string row;
      for (size_t c = 0; c < values.size(); ++c) row += (c > 0 ? "|" : "") + values[c];
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  });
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

// Rows of both sides with every number printed with three decimals, so that integers, LARGEINTs
// and FLOATs compare alike (and -0 as 0, which it equals); sorted unless the query's order is total.
std::string NumberText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.3f", value == 0.0 ? 0.0 : value);
  return buffer;
}

std::vector<std::string> WideOurRows(StatementSource& db, const std::string& sql, bool ordered) {
  return RowsExecutedTwice(db, sql, [ordered](SqlCursor& cursor) {
    std::vector<std::string> rows;
    for (const auto& values : sql_testing::ResultRows(cursor, "R")) {
      std::string row;
      for (size_t c = 0; c < values.size(); ++c)
        row += (c > 0 ? "|" : "") + (values[c] == "-0.000" ? "0.000" : values[c]);
      rows.push_back(row);
    }
    if (!ordered) std::sort(rows.begin(), rows.end());
    return rows;
  });
}

std::vector<std::string> WideSqliteRows(sqlite3* db, const std::string& sql, bool ordered) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db) + ": " + sql);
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
        case SQLITE_FLOAT:
          row += NumberText(sqlite3_column_double(statement, c));
          break;
        default:
          row += reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
          break;
      }
    }
    rows.push_back(row);
  }
  sqlite3_finalize(statement);
  if (!ordered) std::sort(rows.begin(), rows.end());
  return rows;
}

// One query in both dialects; ordered when its ORDER BY fixes the order of the rows.
struct WideQuery {
  std::string ours;
  std::string sqlite;
  bool ordered = false;
  std::string category;
};

class WideQueryMaker {
 public:
  explicit WideQueryMaker(uint32_t seed) : random_(seed) {}

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool Chance(int percent) { return Pick(100) < percent; }
  template <typename T>
  const T& OneOf(const std::vector<T>& items) {
    return items[static_cast<size_t>(Pick(static_cast<int>(items.size())))];
  }

  static std::string Word(int n) {
    static const char* kWords[] = {"ab", "Ab", "AB", "abc", "b", "B", "bcd", "Ca", "cab", "d"};
    return kWords[n % 10];
  }

  // The tables and rows, in our dialect and in SQLite's.
  std::vector<std::pair<std::string, std::string>> Setup() {
    std::vector<std::pair<std::string, std::string>> setup;
    auto both = [&](const std::string& sql) { setup.emplace_back(sql, sql); };
    both(
        "CREATE TABLE w1 (k INTEGER, y INTEGER, p SMALLINT, g LARGEINT, f FLOAT, s VARCHAR(8), n INTEGER, "
        "PRIMARY KEY (k))");
    both("CREATE TABLE w2 (k INTEGER, y INTEGER, g LARGEINT, s VARCHAR(8), n INTEGER, PRIMARY KEY (k DESC))");
    for (int k = 1; k <= 60; ++k) {
      const int y = Pick(10);
      const std::string n = Chance(25) ? "NULL" : std::to_string(Pick(8));
      const std::string g = std::to_string((static_cast<int64_t>(Pick(7)) - 3) * 1000000000LL + Pick(5));
      const std::string f = std::to_string(Pick(41) - 20) + "." + std::to_string(25 * Pick(4));
      both("INSERT INTO w1 VALUES (" + std::to_string(k) + ", " + std::to_string(y) + ", " + std::to_string(Pick(5)) +
           ", " + g + ", " + f + ", '" + Word(Pick(10)) + "', " + n + ")");
    }
    for (int k = 1; k <= 40; ++k) {
      const std::string n = Chance(25) ? "NULL" : std::to_string(Pick(8));
      const std::string g = std::to_string((static_cast<int64_t>(Pick(5)) - 2) * 1000000000LL + Pick(3));
      both("INSERT INTO w2 VALUES (" + std::to_string(k) + ", " + std::to_string(Pick(10)) + ", " + g + ", '" +
           Word(Pick(10)) + "', " + n + ")");
    }
    both("CREATE INDEX w1y ON w1 (y DESC)");
    both("CREATE INDEX w1py ON w1 (p DESC, y)");
    both("CREATE INDEX w1g ON w1 (g DESC)");
    both("CREATE INDEX w1n ON w1 (n)");
    setup.emplace_back("CREATE NOCASE INDEX w1s ON w1 (s)", "CREATE INDEX w1s ON w1 (s COLLATE NOCASE)");
    both("CREATE INDEX w2y ON w2 (y)");
    both("CREATE INDEX w2n ON w2 (n DESC)");
    both("CREATE INDEX w2g ON w2 (g)");
    // Eight small tables for the long joins, each with an index that runs one way or the other.
    for (int j = 1; j <= 8; ++j) {
      const std::string name = "j" + std::to_string(j);
      both("CREATE TABLE " + name + " (k INTEGER, r INTEGER, v INTEGER, PRIMARY KEY (k))");
      for (int k = 1; k <= 9; ++k) {
        both("INSERT INTO " + name + " VALUES (" + std::to_string(k) + ", " + std::to_string(Pick(6)) + ", " +
             std::to_string(Pick(6)) + ")");
      }
      both("CREATE INDEX " + name + "r ON " + name + " (" + (j % 2 == 0 ? "r DESC" : "r") + ")");
      if (j % 3 == 0) both("CREATE INDEX " + name + "v ON " + name + " (v DESC)");
    }
    return setup;
  }

  // A condition on one of w1 (alias a) and w2 (alias b) or both; negate only where no NULL is read.
  std::string Condition(const std::string& a, const std::string& b, int depth = 0) {
    const std::string t = b.empty() || Chance(60) ? a : b;
    const bool first = t == a;
    const std::string y = t + ".y";
    const std::string g = t + ".g";
    switch (Pick(depth < 2 ? 16 : 13)) {
      case 0:
        return y + " > " + std::to_string(Pick(10));
      case 1:
        return y + " <= " + std::to_string(Pick(10));
      case 2:
        return y + " BETWEEN " + std::to_string(Pick(6)) + " AND " + std::to_string(2 + Pick(8));
      case 3:
        return y + " IN (" + std::to_string(Pick(10)) + ", " + std::to_string(Pick(10)) + ", " +
               std::to_string(Pick(10)) + ")";
      case 4:
        return g + (Chance(50) ? " < " : " >= ") + std::to_string((static_cast<int64_t>(Pick(7)) - 3) * 1000000000LL);
      case 5:
        return g + " BETWEEN -2000000000 AND " + std::to_string(static_cast<int64_t>(Pick(4)) * 1000000000LL);
      case 6:
        return first ? a + ".p" + (Chance(50) ? " >= " : " < ") + std::to_string(Pick(5))
                     : b + ".k" + (Chance(50) ? " > " : " <= ") + std::to_string(Pick(40));
      case 7:
        return first ? a + ".p = " + std::to_string(Pick(5)) + " AND " + a + ".y < " + std::to_string(Pick(10))
                     : b + ".k BETWEEN " + std::to_string(Pick(20)) + " AND " + std::to_string(10 + Pick(30));
      case 8:
        return t + ".s " + OneOf<std::string>({"= '", "> '", "< '", "<> '"}) + Word(Pick(10)) + "'";
      case 9:
        return t + ".s IN ('" + Word(Pick(10)) + "', '" + Word(Pick(10)) + "')";
      case 10:
        return t + ".n" + OneOf<std::string>({" IS NULL", " IS NOT NULL", " > 3", " = 2", " <= 1"});
      case 11:
        return first ? a + ".f " + (Chance(50) ? "> " : "< ") + std::to_string(Pick(10) - 5) + ".5"
                     : b + ".n BETWEEN 2 AND 5";
      case 12:
        return "NOT (" + y + " > " + std::to_string(Pick(10)) + " OR " + t + ".s = '" + Word(Pick(10)) + "')";
      case 13:
        return "(" + Condition(a, b, depth + 1) + " OR " + Condition(a, b, depth + 1) + ")";
      case 14:
        return Condition(a, b, depth + 1) + " AND " + Condition(a, b, depth + 1);
      default:
        return y + " IN (SELECT y FROM w2 WHERE " +
               (Chance(50) ? "n > " + std::to_string(Pick(6))
                           : "k IN (SELECT k FROM w1 WHERE p = " + std::to_string(Pick(5)) + ")") +
               ")";
    }
  }

  // A value of the select list in both dialects.
  std::pair<std::string, std::string> Value(const std::string& a, const std::string& b) {
    const std::string t = b.empty() || Chance(60) ? a : b;
    const bool first = t == a;
    switch (Pick(9)) {
      case 0:
        return Same(t + ".y");
      case 1:
        return Same(t + ".g");
      case 2:
        return Same(t + ".s");
      case 3:
        return Same(t + ".n");
      case 4:
        return Same(first ? a + ".f * " + a + ".p" : b + ".g - " + b + ".y");
      case 5:
        return Same(first ? a + ".y + " + a + ".f" : b + ".y * 3 + " + b + ".k");
      case 6:
        return Same(first ? a + ".g + " + a + ".p * " + a + ".y" : b + ".n + 1");
      case 7: {
        const std::string test = t + ".y > " + std::to_string(Pick(10));
        const std::string then = t + ".k";
        const std::string otherwise = Chance(50) ? t + ".y * 2" : t + ".g";
        return {"IF(" + test + ", " + then + ", " + otherwise + ")",
                "CASE WHEN " + test + " THEN " + then + " ELSE " + otherwise + " END"};
      }
      default: {
        const std::string test = t + ".n IS NULL";
        return {"IF(" + test + ", -1, " + t + ".n * 10)", "CASE WHEN " + test + " THEN -1 ELSE " + t + ".n * 10 END"};
      }
    }
  }

  WideQuery Query() {
    const int kind = Pick(10);
    if (kind >= 8) return LongJoin();
    const bool two = Chance(35);
    const std::string a = "a";
    const std::string b = two ? "b" : "";
    std::string from = " FROM w1 a";
    std::vector<std::string> conditions;
    if (two) {
      from += ", w2 b";
      conditions.push_back(OneOf<std::string>({"a.y = b.y", "b.k = a.k", "a.g = b.g", "a.y = b.n", "a.s = b.s"}));
    }
    const int count = Pick(3);
    for (int i = 0; i < count; ++i) conditions.push_back(Condition(a, b));
    std::shuffle(conditions.begin(), conditions.end(), random_);
    std::string where;
    for (size_t i = 0; i < conditions.size(); ++i) where += (i == 0 ? " WHERE " : " AND ") + conditions[i];
    WideQuery query;
    if (kind <= 1) {
      // Aggregates, grouped or not, with DISTINCT over the groups now and then.
      static const char* kAggregates[] = {"COUNT(*)", "COUNT(%)", "SUM(%)", "MIN(%)", "MAX(%)"};
      std::string aggregate = kAggregates[Pick(5)];
      const std::string column = OneOf<std::string>({"a.n", "a.y", "a.g", "a.p", "a.f"});
      if (const size_t at = aggregate.find('%'); at != std::string::npos) aggregate.replace(at, 1, column);
      if (kind == 0) {
        const std::string group = OneOf<std::string>({"a.p", "a.y", "a.n", "a.s"});
        const std::string distinct = Chance(50) ? "DISTINCT " : "";
        // The dialect groups only by columns the result shows.
        const std::string list = Chance(50) ? group + ", " + aggregate : aggregate + ", " + group;
        query.ours = query.sqlite = "SELECT " + distinct + list + from + where + " GROUP BY " + group;
        query.category = distinct.empty() ? "grouped aggregates" : "aggregates under DISTINCT";
      } else {
        query.ours = query.sqlite =
            "SELECT " + std::string(Chance(30) ? "DISTINCT " : "") + aggregate + ", COUNT(*)" + from + where;
        query.category = "aggregates";
      }
      return query;
    }
    const int columns = 1 + Pick(3);
    std::string ours_list;
    std::string sqlite_list;
    for (int c = 0; c < columns; ++c) {
      auto [ours, sqlite] = Value(a, b);
      const std::string alias = " AS e" + std::to_string(c + 1);
      ours_list += (c > 0 ? ", " : "") + ours + alias;
      sqlite_list += (c > 0 ? ", " : "") + sqlite + alias;
    }
    const bool distinct = kind == 2;
    const std::string head = distinct ? "SELECT DISTINCT " : "SELECT ";
    query.ours = head + ours_list + from + where;
    query.sqlite = head + sqlite_list + from + where;
    query.category = distinct ? "DISTINCT" : two ? "two-table joins" : "single-table conditions";
    if (kind >= 5) {
      // Ordered on every column, by names of the expressions and by positions, in either direction;
      // sometimes only the first rows.
      std::vector<std::string> keys;
      for (int c = 1; c <= columns; ++c) {
        const std::string key = Chance(50) ? "e" + std::to_string(c) : std::to_string(c);
        keys.push_back(key + (Chance(40) ? " DESC" : ""));
      }
      std::shuffle(keys.begin(), keys.end(), random_);
      std::string order = " ORDER BY ";
      for (size_t i = 0; i < keys.size(); ++i) order += (i > 0 ? ", " : "") + keys[i];
      query.ours += order;
      query.sqlite += order;
      if (Chance(40)) {
        const std::string top = std::to_string(1 + Pick(10));
        query.ours += " TOP " + top;
        query.sqlite += " LIMIT " + top;
      }
      query.ordered = true;
      query.category = "ORDER BY positions and expressions";
    }
    return query;
  }

  // An UPDATE or DELETE of w1 under a condition of its own.
  std::string Change() {
    const std::string where = " WHERE " + Condition("w1", "");
    switch (Pick(3)) {
      case 0:
        return "DELETE FROM w1" + where;
      case 1:
        return "UPDATE w1 SET y = y + " + std::to_string(1 + Pick(3)) + ", g = g - 7" + where;
      default:
        return "UPDATE w1 SET p = " + std::to_string(Pick(5)) + ", n = NULL, f = f * 2" + where;
    }
  }

  // Four to eight of the j tables joined along a random tree of equalities, listed in a shuffled
  // order, with a condition or two on single tables.
  WideQuery LongJoin() {
    std::vector<int> tables{1, 2, 3, 4, 5, 6, 7, 8};
    std::shuffle(tables.begin(), tables.end(), random_);
    tables.resize(static_cast<size_t>(4 + Pick(5)));
    auto name = [](int j) { return "j" + std::to_string(j); };
    std::vector<std::string> conditions;
    // Written with JOIN ... ON now and then: each table joined on a condition with one before it.
    const bool with_on = Chance(35);
    std::string joined = name(tables[0]);
    for (size_t i = 1; i < tables.size(); ++i) {
      const int other = tables[static_cast<size_t>(Pick(static_cast<int>(i)))];
      const std::string condition = name(other) + "." + OneOf<std::string>({"r", "v", "k"}) + " = " + name(tables[i]) +
                                    "." + OneOf<std::string>({"r", "v", "r"});
      if (with_on) {
        joined += " JOIN " + name(tables[i]) + " ON " + condition;
      } else {
        conditions.push_back(condition);
      }
    }
    const int extra = Pick(4);
    for (int i = 0; i < extra; ++i) {
      const std::string t = name(OneOf(tables));
      if (Chance(25)) {
        // Over two tables, with a sub-query: checked once both are read.
        conditions.push_back("(" + t + ".r < 2 OR " + name(OneOf(tables)) + ".v IN (SELECT r FROM j" +
                             std::to_string(1 + Pick(8)) + " WHERE k > " + std::to_string(Pick(8)) + "))");
        continue;
      }
      conditions.push_back(OneOf<std::string>(
          {t + ".r < 4", t + ".v BETWEEN 1 AND 4", t + ".k IN (1, 3, 5, 7)", t + ".r >= 2", t + ".v > 0"}));
    }
    std::shuffle(conditions.begin(), conditions.end(), random_);
    std::vector<int> listed = tables;
    std::shuffle(listed.begin(), listed.end(), random_);
    std::string from = with_on ? joined : std::string();
    for (size_t i = 0; i < listed.size() && !with_on; ++i) from += (i > 0 ? ", " : "") + name(listed[i]);
    std::string where;
    for (size_t i = 0; i < conditions.size(); ++i) where += (i == 0 ? " WHERE " : " AND ") + conditions[i];
    std::string list;
    for (size_t i = 0; i < 3; ++i)
      list += (i > 0 ? ", " : "") + name(OneOf(tables)) + "." + OneOf<std::string>({"k", "r", "v"});
    WideQuery query;
    if (Chance(30)) {
      query.ours = query.sqlite = "SELECT COUNT(*), SUM(" + name(tables[0]) + ".k) FROM " + from + where;
    } else {
      query.ours = query.sqlite = "SELECT " + list + " FROM " + from + where;
    }
    query.category = "joins of " + std::to_string(tables.size()) + " tables" + (with_on ? " with ON" : "");
    return query;
  }

 private:
  static std::pair<std::string, std::string> Same(const std::string& text) { return {text, text}; }
  std::mt19937 random_;
};

uint32_t EnvNumber(const char* name, uint32_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}

void RunOurs(StatementSource& db, const std::string& sql) {
  auto statement = db.Statement();
  statement->Prepare(sql);
  statement->Execute();
}

// The same rows in both.
void FillTables(StatementSource& ours, Sqlite& reference, uint32_t seed) {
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

void RunRandomQueries(StatementSource& ours, uint32_t count) {
  const uint32_t seed = EnvNumber("KESTAL_SQL_DIFF_SEED", 20261213);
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

TEST(SelectDifferential, RandomQueriesAgreeWithSqlite) {
  sql_testing::LocalStatementSource ours(sql_testing::kSmallCache);
  RunRandomQueries(ours, EnvNumber("KESTAL_SQL_DIFF_QUERIES", 300));
}

// The same queries through a database server, a fixed first part of them: each a remote statement
// whose result a remote cursor reads.
TEST(SelectDifferential, RandomQueriesThroughAServerAgreeWithSqlite) {
  sql_testing::RemoteStatementSource ours;
  RunRandomQueries(ours, EnvNumber("KESTAL_SQL_DIFF_REMOTE_QUERIES", 100));
}

void RunRandomChanges(StatementSource& ours, uint32_t count) {
  const uint32_t seed = EnvNumber("KESTAL_SQL_DIFF_SEED", 20261213);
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

TEST(ChangeDifferential, RandomChangesLeaveTheSameRowsAsSqlite) {
  sql_testing::LocalStatementSource ours(sql_testing::kSmallCache);
  RunRandomChanges(ours, EnvNumber("KESTAL_SQL_DIFF_CHANGES", 80));
}

TEST(ChangeDifferential, RandomChangesThroughAServerLeaveTheSameRowsAsSqlite) {
  sql_testing::RemoteStatementSource ours;
  RunRandomChanges(ours, EnvNumber("KESTAL_SQL_DIFF_REMOTE_CHANGES", 30));
}

// Integer columns holding their type's extreme values, read without an index, through an ascending
// index and through a descending one: every comparison and BETWEEN with a bound at or next to the
// limits finds what SQLite finds, and UPDATE and DELETE through the same conditions change the
// same rows. Index ranges must reach the first and the last value the type holds.
TEST(SelectDifferential, IntegerRangesAtTheTypesLimitsAgreeWithSqlite) {
  struct IntegerType {
    std::string name;
    std::string lowest;
    std::string highest;
    std::vector<std::string> values;  // from the lowest to the highest
  };
  const std::vector<IntegerType> types = {
      {"SMALLINT", "-32768", "32767", {"-32768", "-32767", "-1", "0", "1", "32766", "32767"}},
      {"INTEGER",
       "-2147483648",
       "2147483647",
       {"-2147483648", "-2147483647", "-1", "0", "1", "2147483646", "2147483647"}},
      {"LARGEINT",
       "-9223372036854775808",
       "9223372036854775807",
       {"-9223372036854775808", "-9223372036854775807", "-1", "0", "1", "9223372036854775806", "9223372036854775807"}},
  };
  for (const IntegerType& type : types) {
    sql_testing::LocalStatementSource ours(sql_testing::kSmallCache);
    Sqlite reference;
    // n: no index; a: an ascending index on k; d: a descending one.
    const std::vector<std::string> tables = {"n", "a", "d"};
    for (const std::string& table : tables) {
      const std::string create = "CREATE TABLE " + table + " (id INTEGER, k " + type.name + ")";
      RunOurs(ours, create);
      reference.Exec(create);
      for (size_t i = 0; i < type.values.size(); ++i) {
        const std::string insert =
            "INSERT INTO " + table + " VALUES (" + std::to_string(i + 1) + ", " + type.values[i] + ")";
        RunOurs(ours, insert);
        reference.Exec(insert);
      }
    }
    for (const char* sql : {"CREATE INDEX ak ON a (k)", "CREATE INDEX dk ON d (k DESC)"}) {
      RunOurs(ours, sql);
      reference.Exec(sql);
    }
    const std::vector<std::string> bounds = {type.values[0], type.values[1], "0", type.values[5], type.values[6]};
    std::vector<std::string> conditions;
    for (const std::string& bound : bounds) {
      for (const char* op : {"=", "<", "<=", ">", ">="}) conditions.push_back(std::string("k ") + op + " " + bound);
      conditions.push_back("k BETWEEN " + bound + " AND " + type.highest);
      conditions.push_back("k BETWEEN " + type.lowest + " AND " + bound);
    }
    for (const std::string& condition : conditions) {
      for (const std::string& table : tables) {
        const std::string sql = "SELECT id FROM " + table + " WHERE " + condition;
        EXPECT_EQ(OurRows(ours, sql), reference.Rows(sql)) << type.name << ": " << sql;
      }
    }
    const std::vector<std::string> changes = {
        "UPDATE # SET id = id + 100 WHERE k >= " + type.highest,
        "UPDATE # SET id = id + 200 WHERE k <= " + type.lowest,
        "UPDATE # SET id = id + 400 WHERE k BETWEEN " + type.values[5] + " AND " + type.highest,
        "DELETE FROM # WHERE k = " + type.highest,
        "DELETE FROM # WHERE k < " + type.values[1],
    };
    for (const std::string& change : changes) {
      for (const std::string& table : tables) {
        std::string sql = change;
        sql.replace(sql.find('#'), 1, table);
        RunOurs(ours, sql);
        reference.Exec(sql);
        const std::string contents = "SELECT id, k FROM " + table;
        EXPECT_EQ(OurRows(ours, contents), reference.Rows(contents)) << type.name << ": after " << sql;
      }
    }
  }
}

void RunWideQueries(sql_testing::CacheSize cache) {
  const uint32_t seed = EnvNumber("KESTAL_SQL_DIFF_SEED", 20261213);
  const uint32_t count = EnvNumber("KESTAL_SQL_WIDE_QUERIES", 400);
  sql_testing::LocalStatementSource ours(cache);
  sqlite3* reference = nullptr;
  sqlite3_open(":memory:", &reference);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(reference, sqlite3_close);
  sqlite3_exec(reference, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
  WideQueryMaker maker(seed);
  for (const auto& [our_sql, sqlite_sql] : maker.Setup()) {
    RunOurs(ours, our_sql);
    ASSERT_EQ(sqlite3_exec(reference, sqlite_sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite_sql;
  }
  std::map<std::string, int> categories;
  int failures = 0;
  for (uint32_t i = 0; i < count && failures < 5; ++i) {
    const WideQuery query = maker.Query();
    std::vector<std::string> expected;
    try {
      expected = WideSqliteRows(reference, query.sqlite, query.ordered);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "SQLite refused query " << i << ": " << e.what();
      continue;
    }
    ++categories[query.category];
    try {
      const std::vector<std::string> got = WideOurRows(ours, query.ours, query.ordered);
      if (got != expected) {
        ++failures;
        std::string detail;
        size_t first = 0;
        while (first < got.size() && first < expected.size() && got[first] == expected[first]) ++first;
        first = first > 2 ? first - 2 : 0;
        for (size_t r = first; r < std::max(got.size(), expected.size()) && r < first + 12; ++r) {
          detail += "\n  " + (r < got.size() ? got[r] : "-") + "    " + (r < expected.size() ? expected[r] : "-");
        }
        ADD_FAILURE() << "query " << i << " (seed " << seed << "): " << query.ours << "\nours " << got.size()
                      << " rows, SQLite " << expected.size() << detail;
      }
    } catch (const std::exception& e) {
      ++failures;
      ADD_FAILURE() << "query " << i << " (seed " << seed << "): " << query.ours << "\n" << e.what();
    }
  }
  for (const auto& [category, n] : categories) std::printf("  %4d %s\n", n, category.c_str());
  // Then changes of w1 through the same conditions (ranges over its descending indexes among
  // them): after each, both hold the same rows.
  const uint32_t changes = EnvNumber("KESTAL_SQL_WIDE_CHANGES", 60);
  const std::string contents = "SELECT k, y, p, g, f, s, n FROM w1";
  for (uint32_t i = 0; i < changes && failures < 5; ++i) {
    const std::string sql = maker.Change();
    if (sqlite3_exec(reference, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) continue;
    try {
      RunOurs(ours, sql);
      if (WideOurRows(ours, contents, false) != WideSqliteRows(reference, contents, false)) {
        ++failures;
        ADD_FAILURE() << "change " << i << " (seed " << seed << "): " << sql << "\nleft w1 apart from SQLite's";
      }
    } catch (const std::exception& e) {
      ++failures;
      ADD_FAILURE() << "change " << i << " (seed " << seed << "): " << sql << "\n" << e.what();
    }
  }
}

// The small cache writes every result row to its result table; the large one keeps results in
// memory.
TEST(WideDifferential, IndexedRangesSubQueriesAndLongJoinsAgreeWithSqliteSmallCache) {
  RunWideQueries(sql_testing::kSmallestCache);
}

TEST(WideDifferential, IndexedRangesSubQueriesAndLongJoinsAgreeWithSqliteLargeCache) { RunWideQueries({}); }

// TOP over an order no index serves, on integer columns of three widths with ties, negative
// values and few rows past the first column's cut (ascending and descending, with and without a
// WHERE, TOP 0 and TOP past the row count), and chains of joins by unique keys that meet
// the same keys again and keys no row has, inner and left outer, in the order they come: with the
// result in memory and written to its table.
TEST(SelectDifferential, TopRowsAndKeyChainsAgreeWithSqlite) {
  const std::vector<std::string> setup = [] {
    std::vector<std::string> sql = {
        "CREATE TABLE p (id INTEGER, u INTEGER, s SMALLINT, w LARGEINT, x INTEGER, PRIMARY KEY (id))",
        "CREATE TABLE q (id INTEGER, y INTEGER, PRIMARY KEY (id))",
        "CREATE TABLE r (id INTEGER, z INTEGER, PRIMARY KEY (id))"};
    for (int i = 1; i <= 300; ++i) {
      sql.push_back("INSERT INTO p VALUES (" + std::to_string(i) + ", " + std::to_string((i * 37) % 23 - 11) + ", " +
                    std::to_string((i * 53) % 41 - 20) + ", " +
                    std::to_string(static_cast<int64_t>((i * 7919) % 101) * 100'000'000'000 - 5'000'000'000'000) +
                    ", " + std::to_string((i * 13) % 60) + ")");
    }
    for (int i = 1; i <= 40; ++i) {
      sql.push_back("INSERT INTO q VALUES (" + std::to_string(i) + ", " + std::to_string((i * 7) % 50) + ")");
    }
    for (int i = 1; i <= 30; ++i) {
      sql.push_back("INSERT INTO r VALUES (" + std::to_string(i) + ", " + std::to_string(i * 3) + ")");
    }
    return sql;
  }();
  struct Case {
    std::string ours;
    std::string sqlite;
    bool ordered;
  };
  std::vector<Case> cases;
  for (const char* column : {"u", "s", "w"}) {
    for (const char* direction : {"", " DESC"}) {
      for (const char* n : {"0", "1", "7", "40", "500"}) {
        const std::string order = std::string(" ORDER BY ") + column + direction + ", id";
        const std::string select = std::string("SELECT id, ") + column + " FROM p";
        cases.push_back({select + order + " TOP " + n, select + order + " LIMIT " + n, true});
      }
    }
  }
  cases.push_back({"SELECT id, u FROM p WHERE x > 10 ORDER BY u DESC, id TOP 9",
                   "SELECT id, u FROM p WHERE x > 10 ORDER BY u DESC, id LIMIT 9", true});
  cases.push_back({"SELECT u FROM p ORDER BY u TOP 25", "SELECT u FROM p ORDER BY u LIMIT 25", true});
  cases.push_back(
      {"SELECT w, id FROM p ORDER BY w DESC TOP 12", "SELECT w, id FROM p ORDER BY w DESC, id LIMIT 12", true});
  for (const char* sql :
       {"SELECT COUNT(*), SUM(r.z) FROM r, q, p WHERE r.id = q.y + 1 AND q.id = p.x + 1",
        "SELECT p.id, q.id, r.id FROM r, q, p WHERE r.id = q.y AND q.id = p.x",
        "SELECT p.id, q.y, r.z FROM p, q, r WHERE q.id = p.x AND r.id = q.y AND p.u > 0",
        "SELECT p.id, q.y, r.z FROM p LEFT OUTER JOIN q ON q.id = p.x LEFT OUTER JOIN r ON r.id = q.y",
        "SELECT p.id, q.y FROM p LEFT OUTER JOIN q ON q.id = p.x WHERE p.s < 0"}) {
    cases.push_back({sql, sql, false});
  }
  for (const sql_testing::CacheSize cache : {sql_testing::CacheSize{}, sql_testing::kSmallestCache}) {
    sql_testing::LocalStatementSource ours(cache);
    sqlite3* reference = nullptr;
    sqlite3_open(":memory:", &reference);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(reference, sqlite3_close);
    for (const std::string& sql : setup) {
      RunOurs(ours, sql);
      ASSERT_EQ(sqlite3_exec(reference, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    for (const Case& c : cases) {
      const std::vector<std::string> expected = WideSqliteRows(reference, c.sqlite, c.ordered);
      EXPECT_EQ(WideOurRows(ours, c.ours, c.ordered), expected) << c.ours;
    }
  }
}

// Statements of the wider run mangled a little (words dropped, doubled, swapped or replaced) and
// run on the same tables with a small cache: an engine error is an answer; a crash, a sanitizer
// report, any other exception or a statement that no progress handler can stop is a fault. A
// SELECT that runs gives the same rows when executed again.
TEST(WideFuzz, MangledStatementsRunOrRaiseEngineErrors) {
  const uint32_t seed = EnvNumber("KESTAL_SQL_DIFF_SEED", 20261213);
  const uint32_t count = EnvNumber("KESTAL_SQL_FUZZ_STATEMENTS", 600);
  sql_testing::LocalStatementSource ours(sql_testing::kSmallCache);
  WideQueryMaker maker(seed + 11);
  for (const auto& setup : maker.Setup()) RunOurs(ours, setup.first);
  static const char* kWords[] = {",",
                                 "(",
                                 ")",
                                 "NULL",
                                 "AND",
                                 "OR",
                                 "NOT",
                                 "SELECT",
                                 "a.k",
                                 "b.y",
                                 "j1.r",
                                 "j9.r",
                                 "0",
                                 "-1",
                                 "'x'",
                                 "*",
                                 "IN",
                                 "BETWEEN",
                                 "GROUP",
                                 "BY",
                                 "ORDER",
                                 "DESC",
                                 "TOP",
                                 "JOIN",
                                 "ON",
                                 "LEFT",
                                 "OUTER",
                                 "RIGHT",
                                 "FULL",
                                 "2147483647",
                                 "99999999999999999999",
                                 "COUNT(*)",
                                 "SUM(",
                                 "w1",
                                 "w2 b",
                                 "=",
                                 "<",
                                 "DISTINCT",
                                 "UNION",
                                 "WHERE",
                                 "FROM"};
  std::mt19937 random(seed);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  int failures = 0;
  int ran = 0;
  for (uint32_t i = 0; i < count && failures < 5; ++i) {
    std::vector<std::string> words;
    {
      std::istringstream in(maker.Query().ours);
      for (std::string word; in >> word;) words.push_back(word);
    }
    static const char* kNumbers[] = {"0", "-1", "3", "2147483647", "-2147483648", "9999999999", "0.5"};
    static const char* kOperators[] = {"=", "<>", "<", ">", "<=", ">="};
    static const char* kColumns[] = {"a.k", "a.y", "a.p", "a.g",  "a.f",  "a.s",  "a.n", "b.k", "b.y",
                                     "b.g", "b.s", "b.n", "j1.k", "j2.r", "j3.v", "y",   "k"};
    const size_t mutations = pick(10) < 6 ? 1 : 1 + pick(3);
    for (size_t m = 0; m < mutations && words.size() > 2; ++m) {
      const size_t at = pick(words.size());
      std::string& word = words[at];
      // Mostly a word of the same kind, so that the statement still binds and runs.
      if (pick(20) < 17) {
        if (std::isdigit(static_cast<unsigned char>(word[0])) != 0) {
          word = kNumbers[pick(std::size(kNumbers))];
          continue;
        }
        if (std::find(std::begin(kOperators), std::end(kOperators), word) != std::end(kOperators)) {
          word = kOperators[pick(std::size(kOperators))];
          continue;
        }
        if (word.size() > 2 && word.find('.') != std::string::npos &&
            std::isalpha(static_cast<unsigned char>(word[0]))) {
          const std::string tail =
              word.substr(word.find_first_of(",)") == std::string::npos ? word.size() : word.find_first_of(",)"));
          word = kColumns[pick(std::size(kColumns))] + tail;
          continue;
        }
      }
      switch (pick(4)) {
        case 0:
          words.erase(words.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        case 1:
          words.insert(words.begin() + static_cast<std::ptrdiff_t>(at), std::string(words[at]));
          break;
        case 2:
          std::swap(words[at], words[pick(words.size())]);
          break;
        default:
          word = kWords[pick(std::size(kWords))];
          break;
      }
    }
    std::string sql;
    for (const std::string& word : words) sql += (sql.empty() ? "" : " ") + word;
    auto statement = ours.Statement();
    int32_t polls = 0;
    statement->SetAbortProgressEvent([&](uint16_t, bool& abort) { abort = ++polls > 400; });
    try {
      statement->Prepare(sql);
      ExecuteResult first = statement->Execute({}, {.progress_wanted = true});
      ++ran;
      if (!first.completed || first.cursor == nullptr || sql.rfind("SELECT", 0) != 0) continue;
      const auto rows = sql_testing::ResultRows(*first.cursor, "R");
      ExecuteResult again = statement->Execute({}, {.progress_wanted = true});
      if (again.completed && again.cursor != nullptr && sql_testing::ResultRows(*again.cursor, "R") != rows) {
        ++failures;
        ADD_FAILURE() << "statement " << i << " (seed " << seed << ") gave other rows the second time: " << sql;
      }
    } catch (const ECairnEngineError&) {
      // A statement the engine refuses.
    } catch (const std::exception& e) {
      ++failures;
      ADD_FAILURE() << "statement " << i << " (seed " << seed << "): " << sql << "\n" << e.what();
    }
  }
  std::printf("  %d of %u mangled statements ran\n", ran, count);
}

}  // namespace
}  // namespace cairn

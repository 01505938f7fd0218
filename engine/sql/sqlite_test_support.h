// SQLite as the tests' reference engine: an in-memory database that runs the same statements, and
// its rows as texts in the forms the SQL tests compare.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace cairn::sql_testing {

class Sqlite {
 public:
  Sqlite() {
    sqlite3_open(":memory:", &db_);
    Exec("PRAGMA case_sensitive_like = ON");
  }
  ~Sqlite() { sqlite3_close(db_); }
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;

  void Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string text = message != nullptr ? message : "?";
      sqlite3_free(message);
      throw std::runtime_error("sqlite: " + text + ": " + sql);
    }
  }

  // The rows in SQLite's order, one text per value: integers as they are, reals with three
  // decimals, NULL as "NULL".
  std::vector<std::vector<std::string>> Values(const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    Step(sql, [&](sqlite3_stmt* statement) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        row.push_back(Text(statement, c, true));
      }
      rows.push_back(std::move(row));
    });
    return rows;
  }

  // The rows sorted, each one text of its values joined by "|" (reals cut to integers).
  std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> rows;
    Step(sql, [&](sqlite3_stmt* statement) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        if (c > 0) row += "|";
        row += Text(statement, c, false);
      }
      rows.push_back(row);
    });
    std::sort(rows.begin(), rows.end());
    return rows;
  }

 private:
  template <typename OnRow>
  void Step(const std::string& sql, OnRow on_row) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_) + ": " + sql);
    }
    while (sqlite3_step(statement) == SQLITE_ROW) on_row(statement);
    sqlite3_finalize(statement);
  }

  static std::string Text(sqlite3_stmt* statement, int c, bool real_decimals) {
    switch (sqlite3_column_type(statement, c)) {
      case SQLITE_NULL:
        return "NULL";
      case SQLITE_INTEGER:
        return std::to_string(sqlite3_column_int64(statement, c));
      case SQLITE_FLOAT: {
        if (!real_decimals) return std::to_string(static_cast<long long>(sqlite3_column_double(statement, c)));
        char buffer[64];
        std::snprintf(buffer, sizeof(buffer), "%.3f", sqlite3_column_double(statement, c));
        return buffer;
      }
      default:
        return reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
    }
  }

  sqlite3* db_ = nullptr;
};

}  // namespace cairn::sql_testing

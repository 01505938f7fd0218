// Fuzz target: statements against a few small tables. The input bytes choose a statement from a
// small grammar (or, after a first byte 0xFF, or 0xFE for a live result, are the statement's text): SELECTs
// with joins of up to twelve tables (in the WHERE clause in shuffled order, or written as INNER,
// LEFT and RIGHT joins), WHERE with ranges, BETWEEN, IN lists and IN sub-queries (also correlated
// ones), GROUP BY, HAVING, DISTINCT, aggregates, CASE, ORDER BY on positions and named
// expressions, set operations; and UPDATE, DELETE (also over joined tables) and INSERT ... SELECT /
// VALUES inside a transaction that is rolled back, so the tables stay as they were (which is
// checked). The input's last bytes choose how the statement runs: twice (a SELECT must give the
// same rows again), prepared anew, with a live result, with a row limit, or stopped through the
// abort handler after a few of its questions and then run again to its end.
//
// The tables are made once per process in a scratch folder, with every column type the company
// schema uses, NULLs, and indexes ascending, descending, over several columns and case-insensitive.
// Their rows are so few, and the generator keeps the product of the joined tables' rows so small,
// that no statement here can legitimately run long: each runs under the statement's abort handler,
// which stops it after a few seconds, and a stop is a fault. So is a crash, a sanitizer report, an
// exception that is not the engine's numbered error, a hang past the watchdog, or a rollback that
// leaves a table changed. A result or an engine error is an answer.
//
// The target works on files: it registers the local kinds itself, whether it runs as a libFuzzer
// program or inside the test program.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/core/database/data_session.h"
#include "engine/core/engine/data_engine.h"
#include "engine/core/values/engine_error.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/sql/bind/sql_cursor.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/run/result_table.h"

namespace {

using namespace cairn;
using Clock = std::chrono::steady_clock;

// A statement on these tables that runs this long has run away.
constexpr auto kStopAfter = std::chrono::seconds(5);
// A statement that has not come back this long has hung where nothing asks the abort handler.
constexpr auto kHangAfter = std::chrono::seconds(60);
// The most row combinations a statement may read (the product of its joined tables' rows, times
// those of the sub-queries it runs per row).
constexpr int64_t kMaxWork = 3000;

// ---------------------------------------------------------------------------------------------
// The tables

enum Type { kInt, kFloat, kText, kDate, kBool, kTypeCount };

struct Column {
  const char* name;
  Type type;
};

struct Table {
  const char* name;
  std::vector<Column> columns;
  int rows;
  std::vector<std::string> setup;
};

const std::vector<Table>& Tables() {
  static const std::vector<Table> tables = {
      {"Fa",
       {{"k", kInt}, {"a", kInt}, {"b", kInt}, {"c", kInt}, {"f", kFloat}, {"s", kText}, {"d", kDate}, {"g", kBool}},
       6,
       {"CREATE TABLE Fa (k INTEGER, a INTEGER, b SMALLINT, c LARGEINT, f FLOAT, s VARCHAR(10), d DATE, g BOOLEAN, "
        "PRIMARY KEY (k))",
        "CREATE INDEX Fa_a ON Fa (a DESC)", "CREATE INDEX Fa_ba ON Fa (b, a DESC)",
        "CREATE NOCASE INDEX Fa_s ON Fa (s)", "CREATE INDEX Fa_c ON Fa (c DESC)", "CREATE INDEX Fa_d ON Fa (d)",
        "INSERT INTO Fa VALUES (1, 1, 0, 5000000000, 1.5, 'abc', '2024-01-31', TRUE)",
        "INSERT INTO Fa VALUES (2, 2, 0, -3, -0.5, 'ABC', '2024-02-29', FALSE)",
        "INSERT INTO Fa VALUES (3, 3, 5, 2, 2.0, 'b', '1999-12-31', TRUE)",
        "INSERT INTO Fa VALUES (4, 2, 5, NULL, NULL, NULL, NULL, NULL)",
        "INSERT INTO Fa VALUES (5, NULL, 1, 2, 0.0, 'x y', '2024-01-31', FALSE)",
        "INSERT INTO Fa VALUES (6, -1, NULL, -5000000000, 1e10, 'Abd', '2000-02-29', TRUE)"}},
      {"Fb",
       {{"k", kInt}, {"a", kInt}, {"c", kInt}, {"s", kText}, {"d", kDate}},
       5,
       {"CREATE TABLE Fb (k SMALLINT, a INTEGER, c LARGEINT, s VARCHAR(10), d DATE, PRIMARY KEY (k))",
        "CREATE INDEX Fb_a ON Fb (a)", "CREATE NOCASE INDEX Fb_sd ON Fb (s DESC, d)",
        "CREATE INDEX Fb_c ON Fb (c DESC)", "INSERT INTO Fb VALUES (1, 2, 2, 'abc', '2024-02-29')",
        "INSERT INTO Fb VALUES (2, 3, 5000000000, 'b', NULL)",
        "INSERT INTO Fb VALUES (3, NULL, -3, 'ABC', '2024-01-31')",
        "INSERT INTO Fb VALUES (4, 1, NULL, NULL, '1999-12-31')",
        "INSERT INTO Fb VALUES (5, 2, 0, 'zz', '2024-02-29')"}},
      {"Fc",
       {{"k", kInt}, {"a", kInt}, {"b", kInt}, {"f", kFloat}, {"g", kBool}},
       4,
       {"CREATE TABLE Fc (k LARGEINT, a INTEGER, b SMALLINT, f FLOAT, g BOOLEAN, PRIMARY KEY (k DESC))",
        "CREATE INDEX Fc_ab ON Fc (a, b DESC)", "CREATE INDEX Fc_f ON Fc (f DESC)",
        "INSERT INTO Fc VALUES (10, 1, 5, 1.5, TRUE)", "INSERT INTO Fc VALUES (20, 2, 0, NULL, FALSE)",
        "INSERT INTO Fc VALUES (30, 2, 1, -2.25, NULL)", "INSERT INTO Fc VALUES (5000000000, NULL, 5, 2.0, TRUE)"}},
      {"Fd",
       {{"k", kInt}, {"a", kInt}, {"s", kText}},
       3,
       {"CREATE TABLE Fd (k INTEGER, a INTEGER, s VARCHAR(10))", "CREATE INDEX Fd_as ON Fd (a DESC, s)",
        "INSERT INTO Fd VALUES (1, 2, 'b')", "INSERT INTO Fd VALUES (1, 2, 'b')",
        "INSERT INTO Fd VALUES (NULL, 3, NULL)"}},
      {"Fe",
       {{"k", kInt}, {"a", kInt}, {"s", kText}},
       0,
       {"CREATE TABLE Fe (k INTEGER, a INTEGER, s VARCHAR(10), PRIMARY KEY (k))", "CREATE INDEX Fe_a ON Fe (a DESC)"}},
      {"Ff",
       {{"k", kInt}, {"a", kInt}, {"b", kInt}, {"d", kDate}},
       1,
       {"CREATE TABLE Ff (k INTEGER, a INTEGER, b SMALLINT, d DATE, PRIMARY KEY (k))",
        "CREATE INDEX Ff_ab ON Ff (a, b)", "INSERT INTO Ff VALUES (1, 2, 5, '2024-01-31')"}},
  };
  return tables;
}

// ---------------------------------------------------------------------------------------------
// The scratch database and the statement runner

struct Scratch {
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sql_statement_fuzz.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Fail("no scratch folder", "");
    folder = pattern;
    std::filesystem::create_directory(folder + "/private");
    // Small caches: the tables are tiny, and pages then leave the cache often.
    engine.Settings().SetMaxTableDataBufferSize(32 << 10);
    engine.Settings().SetMaxTableIndexBufferSize(32 << 10);
    RegisterLocalKinds();
    engine.Start("cairn.lck");
    session = dynamic_cast<TDataSession*>(engine.Sessions().CreateSession());
    if (session == nullptr) Fail("no data sessions in this program", "");
    session->SetPrivateDir(folder + "/private/");
    database = session->OpenDatabase("Fuzz", folder);
    for (const Table& table : Tables()) {
      for (const std::string& sql : table.setup) Must(sql, "making the tables");
    }
    for (const Table& table : Tables()) fingerprints.push_back(Fingerprint(table));
    // A cursor kept open on every table keeps its files open between statements, which saves each
    // statement the opening of them.
    for (const Table& table : Tables()) held.push_back(OpenSqlCursor(*database, {.table_name = table.name}));
  }
  ~Scratch() {
    held.clear();
    database.Reset();
    engine.Sessions().FreeSession(session);
    engine.Stop();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }

  std::unique_ptr<TQueryStatement> Statement() {
    return std::make_unique<TQueryStatement>(session->OpenDatabase("Fuzz", folder));
  }

  // Runs a statement of the harness itself, which must succeed.
  void Must(const std::string& sql, std::string_view during) {
    try {
      auto statement = Statement();
      statement->Prepare(sql);
      statement->Execute();
    } catch (const std::exception& e) {
      Fail(sql + " failed: " + e.what(), during);
    }
  }

  // The table's records, byte for byte, in the order of all its columns.
  std::string Fingerprint(const Table& table) {
    std::string sql = "SELECT * FROM " + std::string(table.name) + " ORDER BY ";
    for (size_t c = 0; c < table.columns.size(); ++c) sql += (c > 0 ? ", " : "") + std::string(table.columns[c].name);
    auto statement = Statement();
    statement->Prepare(sql);
    SqlCursor* cursor = statement->Execute().cursor;
    std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()));
    std::string bytes;
    cursor->First();
    while (cursor->GetNextRecord(record) == 0) bytes.append(record.begin(), record.end());
    return bytes;
  }

  [[noreturn]] static void Fail(std::string_view what, std::string_view sql) {
    std::fprintf(stderr, "sql_statement_fuzz fault: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(sql.size()), sql.data());
    std::abort();
  }

  std::string folder;
  TDataEngine engine;
  TDataSession* session = nullptr;  // the engine's
  DatabaseHandle database;
  std::vector<std::string> fingerprints;
  std::vector<SqlCursorPtr> held;
};

// Aborts the process when a statement hangs where the abort handler is never asked.
class Watchdog {
 public:
  Watchdog() : thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void Begin(const std::string& sql) {
    std::lock_guard lock(mutex_);
    sql_ = sql;
    started_ = Clock::now();
    running_ = true;
  }
  void End() {
    std::lock_guard lock(mutex_);
    running_ = false;
  }

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    while (!done_) {
      wake_.wait_for(lock, std::chrono::seconds(1));
      if (running_ && Clock::now() - started_ > kHangAfter) Scratch::Fail("hang", sql_);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::string sql_;
  Clock::time_point started_;
  bool running_ = false;
  bool done_ = false;
  std::thread thread_;
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

Watchdog& TheWatchdog() {
  static Watchdog watchdog;
  return watchdog;
}

// KESTAL_SQL_FUZZ_TRACE set: every statement and the engine's refusals go to stderr.
bool Tracing() {
  static const bool tracing = std::getenv("KESTAL_SQL_FUZZ_TRACE") != nullptr;
  return tracing;
}

// How one statement ended.
enum Outcome : int { kAnswered = 0, kRefused = 1 };

// The rows of a result, sorted: each the null flags, lengths and compared bytes of its visible
// fields (a text's bytes after its end and the hidden fields may differ between two plans).
std::vector<std::string> Rows(SqlCursor& cursor) {
  std::vector<const FieldDescriptor*> visible;
  for (int16_t n = 1; n <= cursor.Fields().Count(); ++n) {
    if (!cursor.Fields().At(n)->Hidden()) visible.push_back(cursor.Fields().At(n));
  }
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  std::vector<std::string> rows;
  cursor.First();
  while (cursor.GetNextRecord(record) == 0) {
    std::string row;
    for (const FieldDescriptor* field : visible) AppendFieldKey(row, record, *field);
    rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

struct RunOptions {
  bool change = false;     // UPDATE, DELETE or INSERT: run in a transaction that is rolled back
  bool again = false;      // a SELECT runs a second time and must give the same rows
  bool live = false;       // asks for a live result
  int stop_at = 0;         // the abort handler stops the statement when asked this often (0 never)
  bool reprepare = false;  // the second run of `again` prepares the text anew first
  int32_t max_rows = -1;   // the statement's row limit (-1 none)
};

// Runs one statement: a result (read to its end) or an engine error is an answer. A statement
// stopped on request must run to its end when executed again.
Outcome Run(Scratch& scratch, const std::string& sql, const RunOptions& options) {
  const bool change = options.change;
  Watchdog& watchdog = TheWatchdog();
  auto statement = scratch.Statement();
  statement->SetRequestLive(options.live);
  statement->SetMaxRowCount(options.max_rows);
  const Clock::time_point start = Clock::now();
  int polls = 0;
  statement->SetAbortProgressEvent([&polls, start, stop_at = options.stop_at](uint16_t, bool& abort) {
    abort = ++polls == stop_at || Clock::now() - start > kStopAfter;
  });
  const auto stop_asked = [&] { return options.stop_at > 0 && polls >= options.stop_at; };
  watchdog.Begin(sql);
  if (Tracing()) std::fprintf(stderr, "%s\n", sql.c_str());
  Outcome outcome = kAnswered;
  std::string target;
  try {
    if (change) scratch.Must("START TRANSACTION", sql);
    try {
      statement->Prepare(sql);
      target = statement->TargetTableName();
      const auto execute = [&] {
        const bool asked_before = stop_asked();
        ExecuteResult result = statement->Execute({}, {.progress_wanted = true});
        if (result.completed) return result;
        if (asked_before || !stop_asked()) Scratch::Fail("a statement on tiny tables ran away and was stopped", sql);
        if (Tracing()) std::fprintf(stderr, "stopped on request\n");
        result = statement->Execute({}, {.progress_wanted = true});
        if (!result.completed) Scratch::Fail("a statement stopped once did not run to its end the next time", sql);
        return result;
      };
      ExecuteResult result = execute();
      if (result.cursor != nullptr) {
        const std::vector<std::string> rows = Rows(*result.cursor);
        if (options.again) {
          if (options.reprepare) statement->Prepare(sql);
          ExecuteResult second = execute();
          if (second.cursor == nullptr || Rows(*second.cursor) != rows) {
            Scratch::Fail("a second execution gave other rows", sql);
          }
        }
      }
    } catch (const ECairnEngineError& error) {
      outcome = kRefused;
      if (Tracing()) std::fprintf(stderr, "refused: %s\n", error.what());
    }
    statement.reset();
    if (change) scratch.Must("ROLLBACK", sql);
  } catch (const std::exception& e) {
    Scratch::Fail(std::string("an exception that is no engine error: ") + e.what(), sql);
  } catch (...) {
    Scratch::Fail("an exception that is no engine error", sql);
  }
  watchdog.End();
  if (change) {
    for (size_t t = 0; t < Tables().size(); ++t) {
      if (strcasecmp(Tables()[t].name, target.c_str()) != 0) continue;
      if (scratch.Fingerprint(Tables()[t]) != scratch.fingerprints[t]) {
        Scratch::Fail(std::string("table ") + Tables()[t].name + " changed after the rollback", sql);
      }
    }
  }
  return outcome;
}

// A SELECT of the grammar also runs with NOJOINOPTIMIZE, and the order the planner chooses for the
// joins must not change its rows: with KESTAL_SQL_FUZZ_COMPARE set (to anything but 0), or when the
// program that runs the target asks for it (SqlStatementFuzzCompareJoinOrders).
bool& CompareWanted() {
  static bool wanted = [] {
    const char* value = std::getenv("KESTAL_SQL_FUZZ_COMPARE");
    return value != nullptr && std::string_view(value) != "0";
  }();
  return wanted;
}

void CompareJoinOrders(Scratch& scratch, const std::string& sql) {
  // A running sum adds the rows up in the order they come, which the statement does not fix.
  if (sql.rfind("SELECT", 0) != 0 || sql.find(" TOP ") != std::string::npos ||
      sql.find("NOJOINOPTIMIZE") != std::string::npos || sql.find("RUNSUM(") != std::string::npos) {
    return;
  }
  const auto rows_of = [&](const std::string& text, std::vector<std::string>& rows) {
    try {
      auto statement = scratch.Statement();
      statement->Prepare(text);
      ExecuteResult result = statement->Execute();
      if (result.cursor == nullptr) return false;
      rows = Rows(*result.cursor);
      return true;
    } catch (const ECairnEngineError&) {
      return false;
    }
  };
  std::vector<std::string> planned;
  std::vector<std::string> written;
  if (!rows_of(sql, planned)) return;
  if (!rows_of(sql + " NOJOINOPTIMIZE", written)) return;
  if (planned != written) Scratch::Fail("the join order changed the rows", sql);
}

// ---------------------------------------------------------------------------------------------
// The grammar

// The input's bytes, one choice each; an exhausted input chooses 0, which always ends the
// statement soon (choice 0 is the simplest form everywhere).
class Choices {
 public:
  Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int Pick(int count) {
    if (count <= 1 || at_ >= size_) return 0;
    return data_[at_++] % count;
  }
  // True with about percent/100 chance (false once the input is exhausted).
  bool Chance(int percent) { return Pick(100) >= 100 - percent; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct Source {
  std::string alias;
  const Table* table;
};

class StatementMaker {
 public:
  explicit StatementMaker(Choices& in) : in_(in) {}

  // A whole statement; sets `change` for UPDATE, DELETE and INSERT.
  std::string Statement(bool& change) {
    change = false;
    switch (in_.Pick(8)) {
      case 5:
        change = true;
        return Update();
      case 6:
        change = true;
        return Delete();
      case 7:
        change = true;
        return Insert();
      default:
        return Select(kMaxWork, 0, 0);
    }
  }

 private:
  template <typename T>
  const T& OneOf(const std::vector<T>& items) {
    return items[static_cast<size_t>(in_.Pick(static_cast<int>(items.size())))];
  }

  std::string NewAlias() { return "x" + std::to_string(++aliases_); }

  // Tables whose rows multiply to at most `budget`; `work` becomes that product.
  std::vector<Source> PickSources(int most, int64_t budget, int64_t& work) {
    std::vector<Source> sources;
    work = 1;
    const int count = 1 + in_.Pick(most);
    for (int i = 0; i < count; ++i) {
      std::vector<const Table*> fitting;
      for (const Table& table : Tables()) {
        if (work * std::max(table.rows, 1) <= budget) fitting.push_back(&table);
      }
      const Table* table = fitting.empty() ? &Tables()[4] : OneOf(fitting);
      work *= std::max(table->rows, 1);
      sources.push_back({NewAlias(), table});
    }
    return sources;
  }

  // A column of the type from the tables in reach (mostly the innermost query's); "" for none.
  std::string ColumnOf(Type type) {
    std::vector<std::string> found;
    // A sub-query reaches out to the query around it in its WHERE clause only, as the dialect allows.
    const size_t outer = scopes_.size() > 1 && where_ && in_.Chance(20) ? scopes_.size() - 2 : scopes_.size() - 1;
    for (const Source& source : scopes_[outer]) {
      for (const Column& column : source.table->columns) {
        if (column.type == type) found.push_back(source.alias + "." + column.name);
      }
    }
    return found.empty() ? "" : OneOf(found);
  }

  std::string Constant(Type type) {
    static const std::vector<std::vector<std::string>> constants = {
        {"2", "0", "1", "3", "5", "-1", "NULL", "100", "5000000000", "-5000000000", "32767", "2147483647",
         "9223372036854775807", "-9223372036854775807"},
        {"1.5", "0.0", "-2.25", "NULL", "1e10", "-0.5"},
        {"'abc'", "'ABC'", "'b'", "NULL", "''", "'x y'", "'zz'"},
        {"'2024-01-31'", "'2024-02-29'", "'1999-12-31'", "NULL", "'2000-02-29'"},
        {"TRUE", "FALSE", "NULL"},
    };
    return OneOf(constants[type]);
  }

  std::string Leaf(Type type) {
    if (in_.Pick(4) != 1) {
      std::string column = ColumnOf(type);
      if (!column.empty()) return column;
    }
    return Constant(type);
  }

  std::string Comparison() {
    static const std::vector<std::string> operators = {"=", "<", ">", "<=", ">=", "<>"};
    return OneOf(operators);
  }

  // An expression of the type; aggregates only where `aggregates` allows.
  std::string Expression(Type type, int depth, bool aggregates = false) {
    if (depth <= 0 || in_.Pick(3) == 0) return Leaf(type);
    if (aggregates && in_.Chance(25)) return Aggregate(type, depth);
    if (in_.Chance(10)) {
      return "CASE WHEN " + Condition(depth - 1, aggregates) + " THEN " + Expression(type, depth - 1, aggregates) +
             " ELSE " + Expression(type, depth - 1, aggregates) + " END";
    }
    switch (type) {
      case kInt:
        switch (in_.Pick(9)) {
          case 0:
            return "(" + Expression(kInt, depth - 1, aggregates) + " + " + Expression(kInt, depth - 1, aggregates) +
                   ")";
          case 1:
            return "(" + Expression(kInt, depth - 1, aggregates) + " - " + Expression(kInt, depth - 1, aggregates) +
                   ")";
          case 2:
            return "(" + Expression(kInt, depth - 1, aggregates) + " * " + Expression(kInt, depth - 1, aggregates) +
                   ")";
          case 3:
            return "ABS(" + Expression(kInt, depth - 1, aggregates) + ")";
          case 4:
            return "MOD(" + Expression(kInt, depth - 1, aggregates) + ", " + Expression(kInt, depth - 1, aggregates) +
                   ")";
          case 5:
            return "LENGTH(" + Expression(kText, depth - 1, aggregates) + ")";
          case 6:
            return "EXTRACT(" + std::string(in_.Chance(50) ? "YEAR" : "MONTH") + " FROM " +
                   Expression(kDate, depth - 1, aggregates) + ")";
          case 7:
            return "IF(" + Condition(depth - 1, aggregates) + " THEN " + Expression(kInt, depth - 1, aggregates) +
                   " ELSE " + Expression(kInt, depth - 1, aggregates) + ")";
          default:
            return "COALESCE(" + Expression(kInt, depth - 1, aggregates) + ", " +
                   Expression(kInt, depth - 1, aggregates) + ")";
        }
      case kFloat:
        switch (in_.Pick(5)) {
          case 4: {
            // Functions that have no result for some arguments: the engine's error, not a crash.
            static const std::vector<std::string> functions = {"SQRT", "LOG", "EXP", "ACOS", "TAN"};
            if (in_.Chance(30)) {
              return "POWER(" + Expression(kFloat, depth - 1, aggregates) + ", " +
                     Expression(kInt, depth - 1, aggregates) + ")";
            }
            return OneOf(functions) + "(" + Expression(kFloat, depth - 1, aggregates) + ")";
          }
          case 0:
            return "(" + Expression(kFloat, depth - 1, aggregates) + " * " + Expression(kInt, depth - 1, aggregates) +
                   ")";
          case 1:
            return "(" + Expression(kInt, depth - 1, aggregates) + " / " + Expression(kFloat, depth - 1, aggregates) +
                   ")";
          case 2:
            return "ROUND(" + Expression(kFloat, depth - 1, aggregates) + ", 1)";
          default:
            return "CAST(" + Expression(kInt, depth - 1, aggregates) + " AS FLOAT)";
        }
      case kText:
        switch (in_.Pick(4)) {
          case 0:
            return "UPPER(" + Expression(kText, depth - 1, aggregates) + ")";
          case 1:
            return "SUBSTRING(" + Expression(kText, depth - 1, aggregates) + " FROM 1 FOR 2)";
          case 2:
            return "TRIM(BOTH ' ' FROM " + Expression(kText, depth - 1, aggregates) + ")";
          default:
            return "CAST(" + Expression(kInt, depth - 1, aggregates) + " AS VARCHAR(12))";
        }
      case kDate:
        return "CAST(" + Expression(kText, depth - 1, aggregates) + " AS DATE)";
      default:
        return Condition(depth - 1, aggregates);
    }
  }

  Type AnyType() { return static_cast<Type>(in_.Pick(kTypeCount)); }

  std::string Condition(int depth, bool aggregates = false) {
    if (depth <= 0) {
      const Type type = in_.Chance(70) ? kInt : AnyType();
      // Integer columns meet float constants and constants beyond their range too.
      const Type constant = type == kInt && in_.Chance(20) ? kFloat : type;
      return Leaf(type) + " " + Comparison() + " " + Constant(constant);
    }
    const Type type = in_.Chance(60) ? kInt : AnyType();
    switch (in_.Pick(11)) {
      case 0:
        return Expression(type, depth - 1, aggregates) + " " + Comparison() + " " +
               Expression(type, depth - 1, aggregates);
      case 1:
        return Condition(depth - 1, aggregates) + " AND " + Condition(depth - 1, aggregates);
      case 2:
        return "(" + Condition(depth - 1, aggregates) + " OR " + Condition(depth - 1, aggregates) + ")";
      case 3:
        return "NOT (" + Condition(depth - 1, aggregates) + ")";
      case 4:
        return Expression(type, depth - 1, aggregates) + (in_.Chance(20) ? " NOT" : "") + " BETWEEN " +
               Expression(type, depth - 1, aggregates) + " AND " + Expression(type, depth - 1, aggregates);
      case 5: {
        std::string list = Constant(type);
        for (int n = in_.Chance(10) ? 30 : in_.Pick(4); n > 0; --n)
          list += ", " + Expression(type, depth - 1, aggregates);
        return Expression(type, depth - 1, aggregates) + (in_.Chance(20) ? " NOT" : "") + " IN (" + list + ")";
      }
      case 6:
        if (!where_) return Leaf(type) + " = " + Leaf(type);
        return Expression(type, depth - 1, aggregates) + (in_.Chance(20) ? " NOT" : "") + " IN (" +
               SubQuery(type, depth) + ")";
      case 7:
        return Expression(type, depth - 1, aggregates) + (in_.Chance(30) ? " IS NOT NULL" : " IS NULL");
      case 8:
        return Expression(kText, depth - 1, aggregates) + " LIKE " +
               OneOf(std::vector<std::string>{"'a%'", "'_b%'", "'%'", "'A%c'"});
      case 9:
        return Expression(kBool, depth - 1, aggregates) + " = " + Constant(kBool);
      default:
        if (!where_) return Leaf(type) + " " + Comparison() + " " + Leaf(type);
        return Expression(type, depth - 1, aggregates) + " IN (" + SubQuery(type, depth + 1) + ")";
    }
  }

  std::string Aggregate(Type type, int depth) {
    static const std::vector<std::string> functions = {"COUNT", "SUM", "MIN", "MAX", "AVG", "STDDEV", "RUNSUM"};
    const std::string function = OneOf(functions);
    if (function == "COUNT" && in_.Chance(40)) return "COUNT(*)";
    const Type argument = function == "COUNT" || function == "MIN" || function == "MAX" ? type : kInt;
    return function + "(" + Expression(argument, depth - 1) + ")";
  }

  // A sub-query of one column (for IN and comparisons), correlated when its conditions reach out.
  std::string SubQuery(Type type, int depth) {
    const int64_t budget = work_ > 0 ? kMaxWork / work_ : kMaxWork;
    if (budget < 1 || depth <= 0 || nesting_ >= 3) return "SELECT " + Constant(type) + " FROM Ff";
    ++nesting_;
    std::string sql = Select(budget, 1, depth - 1, type);
    --nesting_;
    return sql;
  }

  std::string FromList(const std::vector<Source>& sources) {
    std::string sql;
    for (size_t i = 0; i < sources.size(); ++i) {
      sql += (i > 0 ? ", " : "") + std::string(sources[i].table->name) + " " + sources[i].alias;
    }
    return sql;
  }

  // A WHERE condition, which may hold IN sub-queries.
  std::string WhereCondition(int depth) {
    const bool saved = where_;
    where_ = true;
    std::string condition = Condition(depth);
    where_ = saved;
    return condition;
  }

  // Conditions that join the tables into one connected set, in a shuffled order, with single-table
  // conditions between them.
  std::vector<std::string> JoinConditions(const std::vector<Source>& sources) {
    std::vector<std::string> conditions;
    for (size_t i = 1; i < sources.size(); ++i) {
      if (in_.Chance(10)) continue;  // now and then a cross join
      const Source& partner = sources[static_cast<size_t>(in_.Pick(static_cast<int>(i)))];
      // Mostly integer columns; now and then texts (case-insensitive indexes) or dates, when both
      // tables have one.
      Type type = kInt;
      if (in_.Chance(20)) {
        const Type other = in_.Chance(50) ? kText : kDate;
        auto has = [&](const Source& source) {
          for (const Column& column : source.table->columns) {
            if (column.type == other) return true;
          }
          return false;
        };
        if (has(sources[i]) && has(partner)) type = other;
      }
      auto column_of = [&](const Source& source) {
        std::vector<std::string> names;
        for (const Column& column : source.table->columns) {
          if (column.type == type) names.push_back(source.alias + "." + column.name);
        }
        return OneOf(names);
      };
      std::string condition = column_of(sources[i]) + " = " + column_of(partner);
      if (in_.Chance(15)) condition = column_of(sources[i]) + " " + Comparison() + " " + column_of(partner);
      conditions.push_back(condition);
    }
    for (int n = in_.Pick(3); n > 0; --n) conditions.push_back(WhereCondition(1));
    for (size_t i = conditions.size(); i > 1; --i)
      std::swap(conditions[i - 1], conditions[in_.Pick(static_cast<int>(i))]);
    return conditions;
  }

  // A SELECT reading at most `budget` row combinations. `columns` > 0 asks for a sub-query of that
  // many columns of `type`.
  std::string Select(int64_t budget, int columns, int depth, Type type = kInt) {
    int64_t work = 1;
    const bool sub = columns > 0;
    // Up to twelve tables: once the rows' product nears the budget, the rest are the one-row and
    // the empty table, which cost nothing to read but give the planner many tables to order.
    scopes_.push_back(PickSources(sub ? 3 : 12, budget, work));
    const std::vector<Source> sources = scopes_.back();  // a copy: sub-queries push scopes
    const int64_t saved = work_;
    const bool saved_where = where_;
    where_ = false;
    work_ = std::max<int64_t>(work_, 1) * work;
    const bool grouped = in_.Chance(25);
    std::string sql = "SELECT ";
    if (in_.Chance(20)) sql += "DISTINCT ";
    std::vector<std::string> group_columns;
    std::vector<std::string> items;
    std::vector<std::string> names;
    const int item_count = sub ? columns : 1 + in_.Pick(4);
    for (int i = 0; i < item_count; ++i) {
      const Type item_type = sub ? type : AnyType();
      std::string item;
      if (grouped && in_.Chance(50)) {
        item = Leaf(item_type);
        // GROUP BY names the column, or its position among the items.
        group_columns.push_back(in_.Chance(30) ? std::to_string(i + 1) : item);
      } else if (grouped) {
        item = Aggregate(item_type, depth + 1);
      } else {
        item = Expression(item_type, depth + 1);
      }
      if (!sub && in_.Chance(30)) {
        names.push_back("n" + std::to_string(i + 1));
        item += " AS " + names.back();
      }
      items.push_back(item);
    }
    if (!sub && in_.Chance(5)) {
      items = {"*"};
      names.clear();
    }
    for (size_t i = 0; i < items.size(); ++i) sql += (i > 0 ? ", " : "") + items[i];
    sql += " FROM ";
    std::vector<std::string> conditions;
    if (!sub && sources.size() > 1 && in_.Chance(25)) {
      // Written joins: each table joins the ones before it, now and then inside parentheses.
      int open = in_.Chance(20) ? 1 + in_.Pick(2) : 0;
      sql += std::string(static_cast<size_t>(open), '(') + sources[0].table->name + " " + sources[0].alias;
      for (size_t i = 1; i < sources.size(); ++i) {
        const Source& partner = sources[static_cast<size_t>(in_.Pick(static_cast<int>(i)))];
        static const std::vector<std::string> kinds = {" JOIN ", " LEFT JOIN ", " INNER JOIN ", " LEFT OUTER JOIN ",
                                                       " RIGHT JOIN "};
        sql += OneOf(kinds);
        sql += std::string(sources[i].table->name) + " " + sources[i].alias + " ON " + sources[i].alias +
               ".k = " + partner.alias + "." + (in_.Chance(50) ? "a" : "k");
        if (in_.Chance(20)) sql += " AND " + Condition(0);
        if (open > 0 && in_.Chance(50)) {
          sql += ")";
          --open;
        }
      }
      sql += std::string(static_cast<size_t>(open), ')');
    } else {
      sql += FromList(sources);
      conditions = JoinConditions(sources);
    }
    if (in_.Chance(60)) conditions.push_back(WhereCondition(depth + 1));
    for (size_t i = 0; i < conditions.size(); ++i) sql += (i > 0 ? " AND " : " WHERE ") + conditions[i];
    if (grouped && !group_columns.empty()) {
      sql += " GROUP BY ";
      for (size_t i = 0; i < group_columns.size(); ++i) sql += (i > 0 ? ", " : "") + group_columns[i];
      if (in_.Chance(25)) sql += " HAVING " + Condition(1, true);
    }
    if (!sub) {
      if (in_.Chance(15)) {
        static const std::vector<std::string> operations = {" UNION ", " UNION ALL ", " INTERSECT ", " EXCEPT "};
        scopes_.pop_back();
        sql += OneOf(operations) + SelectOfTypes(budget, items.size());
        scopes_.push_back(sources);
      }
      if (in_.Chance(50)) {
        sql += " ORDER BY ";
        const int count = 1 + in_.Pick(2);
        for (int i = 0; i < count; ++i) {
          std::string key = names.empty() || in_.Chance(50)
                                ? std::to_string(1 + in_.Pick(static_cast<int>(items.size())))
                                : OneOf(names);
          sql += (i > 0 ? ", " : "") + key + (in_.Chance(40) ? " DESC" : "");
        }
        if (in_.Chance(10)) sql += " NOCASE";
      }
      if (in_.Chance(10)) sql += " TOP " + std::to_string(in_.Pick(4));
      if (in_.Chance(10)) sql += " NOJOINOPTIMIZE";
    }
    work_ = saved;
    where_ = saved_where;
    scopes_.pop_back();
    return sql;
  }

  // A partner of a set operation: as many columns, of any types (mismatches are the engine's to refuse).
  std::string SelectOfTypes(int64_t budget, size_t columns) {
    int64_t work = 1;
    scopes_.push_back(PickSources(2, budget, work));
    std::string sql = "SELECT ";
    for (size_t i = 0; i < columns; ++i) sql += (i > 0 ? ", " : "") + Expression(in_.Chance(60) ? kInt : AnyType(), 1);
    sql += " FROM " + FromList(scopes_.back());
    if (in_.Chance(50)) sql += " WHERE " + WhereCondition(1);
    scopes_.pop_back();
    return sql;
  }

  const Table& Target() { return Tables()[static_cast<size_t>(in_.Pick(static_cast<int>(Tables().size())))]; }

  std::string Update() {
    const Table& table = Target();
    scopes_.push_back({{"x0", &table}});
    work_ = std::max(table.rows, 1);
    std::string sql = "UPDATE " + std::string(table.name) + " x0 SET ";
    if (in_.Chance(30)) {
      // A column moved along its own index while the WHERE walks that index: each row once.
      std::vector<const Column*> numbers;
      for (const Column& column : table.columns) {
        if (column.type == kInt) numbers.push_back(&column);
      }
      const std::string column = OneOf(numbers)->name;
      static const std::vector<std::string> steps = {" + 1", " - 1", " + 10", " * 2", " - 100"};
      static const std::vector<std::string> ranges = {" > 0", " >= -1", " < 100", " BETWEEN -1 AND 3", " <> 2"};
      sql += column + " = x0." + column + OneOf(steps) + " WHERE x0." + column + OneOf(ranges);
      scopes_.pop_back();
      return sql;
    }
    scopes_.back() = ChangeSources(table);
    const std::vector<Source> sources = scopes_.back();
    const int count = 1 + in_.Pick(2);
    for (int i = 0; i < count; ++i) {
      const Column& column = OneOf(table.columns);
      sql += (i > 0 ? ", " : "") + std::string(column.name) + " = " +
             Expression(in_.Chance(85) ? column.type : AnyType(), 2);
    }
    if (sources.size() > 1) sql += " FROM " + FromList(sources);
    sql += ChangeWhere(sources);
    scopes_.pop_back();
    return sql;
  }

  // The tables an UPDATE or DELETE reads: its target as x0, now and then one or two more.
  std::vector<Source> ChangeSources(const Table& table) {
    std::vector<Source> sources{{"x0", &table}};
    if (in_.Chance(30)) {
      int64_t work = 1;
      for (const Source& source : PickSources(2, kMaxWork / 10 / std::max(table.rows, 1), work)) {
        sources.push_back(source);
      }
      work_ *= work;
    }
    return sources;
  }

  // The WHERE clause of an UPDATE or DELETE: join conditions for the tables it reads, and mostly a
  // condition of its own.
  std::string ChangeWhere(const std::vector<Source>& sources) {
    std::vector<std::string> conditions;
    if (sources.size() > 1) conditions = JoinConditions(sources);
    if (in_.Chance(80)) conditions.push_back(WhereCondition(2));
    std::string sql;
    for (size_t i = 0; i < conditions.size(); ++i) sql += (i > 0 ? " AND " : " WHERE ") + conditions[i];
    return sql;
  }

  std::string Delete() {
    const Table& table = Target();
    scopes_.push_back({{"x0", &table}});
    work_ = std::max(table.rows, 1);
    scopes_.back() = ChangeSources(table);
    const std::vector<Source> sources = scopes_.back();
    std::string sql = "DELETE FROM " + FromList(sources) + ChangeWhere(sources);
    scopes_.pop_back();
    return sql;
  }

  std::string Insert() {
    const Table& table = Target();
    std::vector<const Column*> columns;
    for (const Column& column : table.columns) {
      if (columns.empty() || in_.Chance(60)) columns.push_back(&column);
    }
    std::string sql = "INSERT INTO " + std::string(table.name) + " (";
    for (size_t i = 0; i < columns.size(); ++i) sql += (i > 0 ? ", " : "") + std::string(columns[i]->name);
    sql += ") ";
    if (in_.Chance(30)) {
      scopes_.push_back({});
      sql += "VALUES (";
      for (size_t i = 0; i < columns.size(); ++i) sql += (i > 0 ? ", " : "") + Expression(columns[i]->type, 1);
      scopes_.pop_back();
      return sql + ")";
    }
    int64_t work = 1;
    scopes_.push_back(PickSources(3, kMaxWork / 10, work));
    // Now and then the rows come from the target itself, which the insertion must not feed.
    if (in_.Chance(25)) scopes_.back().front().table = &table;
    work_ = work;
    sql += "SELECT ";
    for (size_t i = 0; i < columns.size(); ++i) {
      std::string value = Expression(in_.Chance(90) ? columns[i]->type : AnyType(), 2);
      if (i == 0 && in_.Chance(70)) value = "(" + value + ") + 100";  // mostly new keys
      sql += (i > 0 ? ", " : "") + value;
    }
    sql += " FROM " + FromList(scopes_.back());
    if (in_.Chance(60)) sql += " WHERE " + WhereCondition(2);
    scopes_.pop_back();
    return sql;
  }

  Choices& in_;
  std::vector<std::vector<Source>> scopes_;
  int64_t work_ = 1;
  int aliases_ = 0;
  int nesting_ = 0;     // sub-queries inside sub-queries
  bool where_ = false;  // sub-queries are written in WHERE clauses only
};

}  // namespace

// The statement the input decodes to (for the test program and for reading a corpus file).
std::string SqlStatementFuzzText(const uint8_t* data, size_t size, bool& change) {
  change = false;
  if (size > 0 && data[0] >= 0xFE) {
    // The text as it is (after 0xFE asking for a live result). Only SELECT (without INTO, which would make a table) and
    // the change statements run, the latter in a rolled back transaction: the tables must stay as they are.
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t first = text.find_first_not_of(" \t\r\n(");
    const std::string word = first == std::string::npos ? "" : text.substr(first, 6);
    for (const char* kind : {"UPDATE", "DELETE", "INSERT"}) {
      if (strncasecmp(word.c_str(), kind, 6) == 0) change = true;
    }
    std::string upper = text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool select = strncasecmp(word.c_str(), "SELECT", 6) == 0 && upper.find("INTO") == std::string::npos;
    return change || select ? text : std::string();
  }
  Choices in(data, size);
  return StatementMaker(in).Statement(change);
}

// 0 when the statement gave a result, 1 when the engine refused it with its error; a fault aborts.
int SqlStatementFuzzRun(const uint8_t* data, size_t size) {
  Scratch& scratch = TheScratch();
  bool change = false;
  const std::string sql = SqlStatementFuzzText(data, size, change);
  if (sql.empty()) return kRefused;
  // The last byte of a statement of the grammar (no RAND, no clock) chooses how it runs.
  RunOptions options;
  options.change = change;
  options.live = size > 0 && data[0] == 0xFE;
  if (size > 1 && data[0] < 0xFE) {
    const uint8_t last = data[size - 1];
    options.again = (last & 1) != 0;
    // One in four asks for a live result, which a single-table SELECT reads through the table's cursor.
    options.live = (last & 6) == 6;
    // One in eight is stopped by the abort handler at its first to fourth question.
    if ((last & 0x38) == 0) options.stop_at = 1 + (last >> 6);
    const uint8_t before = data[size - 2];
    options.reprepare = (before & 1) != 0;
    if ((before & 6) == 6) options.max_rows = (before >> 3) % 4;
  }
  const int outcome = Run(scratch, sql, options);
  if (CompareWanted() && outcome == kAnswered && !change && size > 0 && data[0] < 0xFE) CompareJoinOrders(scratch, sql);
  return outcome;
}

void SqlStatementFuzzCompareJoinOrders(bool on) { CompareWanted() = on; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SqlStatementFuzzRun(data, size);
  return 0;
}

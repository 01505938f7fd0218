// Parser tests: golden dumps of statements of every kind, the table of error messages with their
// positions, the limits, and the parser's behaviour around nested queries and parameters.
#include "engine/sql/parse/sql_parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/sql/parse/query_dump.h"
#include "testing/test_paths.h"

namespace cairn {
namespace {

// ---- Golden dumps ----------------------------------------------------------------------------
//
// A golden file holds cases: "=== " and the statement (continued on lines that start with
// "... "), then the expected dump up to the next case. Lines starting with "#" before a case are
// comments. With KESTAL_UPDATE_GOLDEN=1 the test writes the dumps it gets back into the file.

struct GoldenCase {
  // The "#" lines that stand before this case, each with its newline, kept only so that an update
  // run can write them back.
  std::string comment;
  // Holds the text as the parser gets it: the lines are joined by a plain newline and the "... "
  // markers are gone.
  std::string statement;
  // Dump lines, each ending in a newline, because DumpOrError's result is compared with this
  // string as a whole.
  std::string expected;
};

// Reads the file line by line, with in_dump telling whether the current case's statement can still
// grow. Empty lines are skipped in every state. A dump can therefore match its golden text only if
// it has no empty lines and none of its lines starts with "#" or "=== ". A file that can't be
// opened gives an empty vector, which the caller has to check.
std::vector<GoldenCase> ReadGolden(const std::string& path) {
  std::ifstream in(path);
  std::vector<GoldenCase> cases;
  std::string line;
  std::string comment;
  // False from a "=== " line until the first dump or comment line after it. Only in that stretch
  // does "... " continue the statement; later such a line is taken as dump text.
  bool in_dump = false;
  while (std::getline(in, line)) {
    // rfind with position 0 can only match at the start of the line, so this is a prefix test that
    // doesn't search the rest.
    if (line.rfind("=== ", 0) == 0) {
      // The comment lines gathered so far go to the case that starts here, and the buffer is
      // cleared so that the next case doesn't get them again.
      cases.push_back({comment, line.substr(4), ""});
      comment.clear();
      in_dump = false;
    } else if (!cases.empty() && !in_dump && line.rfind("... ", 0) == 0) {
      // "=== SELECT a" followed by "... FROM t" becomes "SELECT a\nFROM t", so positions and texts
      // that depend on line breaks can be tested too.
      cases.back().statement += "\n" + line.substr(4);
    } else if (!cases.empty() && !line.empty() && line[0] != '#') {
      // The first dump line closes the statement.
      in_dump = true;
      // getline strips the newline, so it is put back here to agree with the dump's own line ends.
      cases.back().expected += line + "\n";
    } else if (!line.empty() && line[0] == '#') {
      // A "#" line is held back for the next "=== " line, even when it directly follows a dump.
      comment += line + "\n";
      // Closes the statement as a dump line does, so that a "... " line after a comment is not
      // added to it.
      in_dump = true;
    }
  }
  return cases;
}

// The inverse of ReadGolden: what it writes reads back as the same cases. Opening the stream
// empties the file at once, so the cases must have been read completely before this is called.
void WriteGolden(const std::string& path, const std::vector<GoldenCase>& cases) {
  std::ofstream out(path);
  for (const auto& golden : cases) {
    out << golden.comment;
    std::string statement = golden.statement;
    // After the replacement the newline is still at the same index, so the search goes on 5
    // characters later, past the inserted "\n... ". Starting again at the same index would find
    // the same newline for ever. With "a\nb" the newline is at 1 and the next search starts at 6,
    // on the "b".
    for (size_t at = statement.find('\n'); at != std::string::npos; at = statement.find('\n', at + 5)) {
      statement.replace(at, 1, "\n... ");
    }
    // The last newline leaves an empty line between cases, which ReadGolden skips.
    out << "=== " << statement << "\n" << golden.expected << "\n";
  }
}

// Turns both results of a parse into text, so that a golden run goes on to the next statement
// after a failure. Each call has a parser of its own, which keeps one case from affecting another.
std::string DumpOrError(const std::string& text) {
  SqlParser parser;
  try {
    // The query that Parse returns is a temporary that lives until the end of this full
    // expression, long enough for the dump to be made from it.
    return DumpQuery(*parser.Parse(text));
  } catch (const ECairnEngineError& error) {
    // The "error:" prefix is what DumpsMatch looks for to tell a failed parse from a dump.
    // Exceptions of other types are not caught here and fail the test.
    return "error: " + error.ErrorMessage() + "\n";
  }
}

// The parameter is the name of a golden file within the test data directory.
class GoldenTest : public ::testing::TestWithParam<const char*> {};

// Has two modes over the same loop: normally it compares each dump with the file, and in update
// mode it replaces the expected texts in memory and writes them all at the end.
TEST_P(GoldenTest, DumpsMatch) {
  const std::string path = testing_support::SourcePath(KESTAL_SQL_TESTDATA) + "/" + GetParam();
  std::vector<GoldenCase> cases = ReadGolden(path);
  // Without this check a missing or empty file would pass, since the loop below would have nothing
  // to compare. In update mode it also stops the test before WriteGolden could create or empty the
  // file.
  ASSERT_FALSE(cases.empty()) << path;
  // Null when the variable is not set, so both tests below check the pointer before they build a
  // std::string from it.
  const char* update = std::getenv("KESTAL_UPDATE_GOLDEN");
  for (auto& golden : cases) {
    const std::string actual = DumpOrError(golden.statement);
    // Only the exact value "1" updates; with "0" or an empty value the test compares as usual.
    if (update != nullptr && std::string(update) == "1") {
      // An error text is stored like a dump and doesn't fail the update run. The next normal run
      // reports it through the second check below.
      golden.expected = actual;
    } else {
      // EXPECT rather than ASSERT, so one run shows every case of the file that differs.
      EXPECT_EQ(golden.expected, actual) << "statement: " << golden.statement;
      // Needed besides the comparison: if the file itself holds "error: ..." as the expected text,
      // the two strings are equal and only this check fails.
      EXPECT_EQ(actual.rfind("error:", 0), std::string::npos) << "golden statements parse: " << golden.statement;
    }
  }
  // Written once after the loop, when every case has its new dump, because WriteGolden replaces
  // the whole file.
  if (update != nullptr && std::string(update) == "1") WriteGolden(path, cases);
}

// Makes one test for each file name. A new golden file is not run until it is listed here.
INSTANTIATE_TEST_SUITE_P(Statements, GoldenTest,
                         ::testing::Values("select.golden", "change.golden", "define.golden", "maintain.golden"));

// ---- Errors ----------------------------------------------------------------------------------

struct ErrorOutcome {
  // Stays 0 when the statement parses, so a comparison with CAIRN_SQLPARSE fails if an expected
  // error doesn't come.
  uint16_t code = 0;
  std::string message;
  // Real positions count from 1, so 0 in line and column goes with "no error".
  int32_t line = 0;
  int32_t column = 0;
};

// Reports a parse as values instead of an exception, so that a test can check code, message and
// position separately. The parser is the caller's and keeps its settings and state from call to
// call, which several tests below rely on. The line and column say where the statement starts
// within a larger text; the defaults make it start at 1, 1.
ErrorOutcome ParseError(SqlParser& parser, const std::string& text, int32_t line = 1, int32_t column = 1) {
  ErrorOutcome outcome;
  try {
    // The returned query is dropped; a caller that needs the tree has to call Parse itself.
    parser.Parse(text, line, column);
  } catch (const ECairnEngineError& error) {
    outcome.code = error.Code();
    outcome.message = error.ErrorMessage();
    outcome.line = error.Line();
    outcome.column = error.Column();
  }
  return outcome;
}

// One row of the error table. The text is a C string and so ends at its first null character; the
// test for null characters uses std::string instead.
struct ErrorCase {
  const char* text;
  const char* message;
  // Line and column of the token that the message names, or of the place just after the text when
  // something is missing there.
  int32_t line;
  int32_t column;
};

// Compares the complete message, so wording, list order and punctuation are all fixed, including
// the two spaces in "INTO found  in", where nothing fills the gap.
TEST(SqlParserTest, ErrorsNameTheExpectedWordAtTheOffendingToken) {
  // "Missing" is used when the text ends too early: "OPTIMIZE" has 8 characters, so its error is
  // at column 9. "Expected ... but instead found" names a token that is there. The statement's
  // name joins the message only after its first words are accepted: "EMPTY t" ends in "in SQL
  // statement", "EMPTY TABLE IF c" in "in EMPTY TABLE SQL statement". A wrong length is reported
  // at the type name, so CHAR(0) gives column 19. What follows ENCRYPTED WITH is masked as
  // asterisks. A "\r\n" counts as one line break.
  const ErrorCase cases[] = {
      // Dispatch.
      {"",
       "Missing SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, "
       "VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT in SQL statement",
       1, 1},
      {"FETCH a",
       "Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, "
       "VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT but instead found FETCH in SQL statement",
       1, 1},
      {"CREATE VIEW v", "Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL statement", 1, 8},
      {"(INSERT INTO t VALUES (1))", "Expected SELECT but instead found INSERT in SQL statement", 1, 2},
      {"ALTER t ADD a INTEGER", "Expected TABLE but instead found t in SQL statement", 1, 7},
      {"EMPTY t", "Expected TABLE but instead found t in SQL statement", 1, 7},
      {"OPTIMIZE", "Missing TABLE in SQL statement", 1, 9},
      {"EXPORT t", "Expected TABLE but instead found t in SQL statement", 1, 8},
      {"IMPORT t", "Expected TABLE but instead found t in SQL statement", 1, 8},
      {"VERIFY t", "Expected TABLE but instead found t in SQL statement", 1, 8},
      {"REPAIR t", "Expected TABLE but instead found t in SQL statement", 1, 8},
      {"UPGRADE t", "Expected TABLE but instead found t in SQL statement", 1, 9},
      {"RENAME t", "Expected TABLE but instead found t in SQL statement", 1, 8},
      {"DROP VIEW v", "Expected TABLE or INDEX but instead found VIEW in SQL statement", 1, 6},
      {"START WORK", "Expected TRANSACTION but instead found WORK in SQL statement", 1, 7},
      // SELECT.
      {"SELECT @IDENTITY", "Expected @ but instead found IDENTITY in SELECT SQL statement", 1, 9},
      {"SELECT @@ID", "Expected IDENTITY but instead found ID in SELECT SQL statement", 1, 10},
      {"SELECT @@IDENTITY x", "Expected end of statement but instead found x in SELECT SQL statement", 1, 19},
      {"SELECT a AS 'b' FROM t", "Expected column name but instead found 'b' in SELECT SQL statement", 1, 13},
      {"SELECT a", "Missing FROM in SELECT SQL statement", 1, 9},
      {"SELECT a b c FROM t", "Expected FROM but instead found c in SELECT SQL statement", 1, 12},
      {"SELECT a FROM t WHERE a IN (SELECT b INTO x FROM u)", "Invalid expression INTO found  in SELECT SQL statement",
       1, 38},
      {"SELECT a FROM t UNION SELECT a INTO x FROM u", "Invalid expression INTO found  in SELECT SQL statement", 1, 32},
      {"SELECT a FROM", "Missing table name in SELECT SQL statement", 1, 14},
      {"SELECT a FROM db\\ 'x'", "Expected table name but instead found 'x' in SELECT SQL statement", 1, 19},
      {"SELECT a FROM t AS 'c'", "Expected table correlation name but instead found 'c' in SELECT SQL statement", 1,
       20},
      {"SELECT a FROM t, t", "Duplicate table correlation name t in SELECT SQL statement", 1, 18},
      {"SELECT a FROM t x JOIN u X ON x.a = X.a", "Duplicate table correlation name X in SELECT SQL statement", 1, 24},
      {"SELECT a FROM t INNER u ON a = b", "Expected JOIN but instead found u in SELECT SQL statement", 1, 23},
      {"SELECT a FROM t LEFT OUTER u ON a = b", "Expected JOIN but instead found u in SELECT SQL statement", 1, 28},
      {"SELECT a FROM t RIGHT u ON a = b", "Expected JOIN but instead found u in SELECT SQL statement", 1, 23},
      {"SELECT a FROM t JOIN u WHERE a = b", "Expected ON but instead found a in SELECT SQL statement", 1, 30},
      {"SELECT a FROM t FULL JOIN u ON t.x = u.x", "Invalid expression FULL found  in SELECT SQL statement", 1, 17},
      {"SELECT a FROM t CROSS JOIN u", "Expected end of statement but instead found CROSS in SELECT SQL statement", 1,
       17},
      {"SELECT a FROM ((t JOIN u ON t.a = u.a)", "Missing ) in SELECT SQL statement", 1, 39},
      {"SELECT a FROM t GROUP a", "Expected BY but instead found a in SELECT SQL statement", 1, 23},
      {"SELECT a FROM t GROUP BY UPPER(a)",
       "Expected column name, or constant value but instead found UPPER in SELECT SQL statement", 1, 26},
      {"SELECT a FROM t GROUP BY 'a'",
       "Expected SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found 'a' in SELECT SQL "
       "statement",
       1, 26},
      {"SELECT a FROM t ORDER a", "Expected BY but instead found a in SELECT SQL statement", 1, 23},
      {"SELECT a FROM t ORDER BY a UNION SELECT a FROM u",
       "Expected end of statement but instead found UNION in SELECT SQL statement", 1, 28},
      {"SELECT a FROM t TOP x", "Expected Integer but instead found x in SELECT SQL statement", 1, 21},
      {"SELECT a FROM t TOP 4294967296", "Expected Integer but instead found 4294967296 in SELECT SQL statement", 1,
       21},
      {"SELECT a FROM t LOCALE CODE 1031", "Expected locale code but instead found 1031 in SELECT SQL statement", 1,
       29},
      {"SELECT a FROM t LOCALE Klingon", "Expected locale constant but instead found Klingon in SELECT SQL statement",
       1, 24},
      {"SELECT a FROM t ENCRYPTED 'x'", "Expected WITH but instead found 'x' in SELECT SQL statement", 1, 27},
      {"SELECT a FROM t ENCRYPTED WITH x", "Expected String but instead found ******** in SELECT SQL statement", 1, 32},
      {"(SELECT a FROM t", "Missing ) in SELECT SQL statement", 1, 17},
      {"SELECT SUM(MAX(a)) FROM t", "Invalid nesting of aggregate functions in SELECT SQL statement", 1, 12},
      {"SELECT 1 + AVG(COUNT(a)) FROM t", "Invalid nesting of aggregate functions in SELECT SQL statement", 1, 16},
      {"SELECT LIST(a, b) FROM t", "Expected constant value but instead found b in SELECT SQL statement", 1, 16},
      {"SELECT LIST(a, 5) FROM t",
       "Expected FixedChar, GUID, or String expression but instead found 5 in SELECT SQL statement", 1, 16},
      {"SELECT a FROM t UNION DELETE FROM u", "Expected SELECT but instead found DELETE in SELECT SQL statement", 1,
       23},
      {"SELECT a FROM t UNION ((SELECT a FROM u))", "Expected SELECT but instead found ( in SELECT SQL statement", 1,
       24},
      {"SELECT a FROM t x y", "Expected end of statement but instead found y in SELECT SQL statement", 1, 19},
      {"select a\r\n  from t\n  where", "Missing expression in SELECT SQL statement", 3, 8},
      // INSERT.
      {"INSERT Customer VALUES (1)", "Expected INTO but instead found Customer in INSERT SQL statement", 1, 8},
      {"INSERT INTO Customer (ID)", "Missing VALUES or SELECT in INSERT SQL statement", 1, 26},
      {"INSERT INTO Customer (ID) SET", "Expected VALUES or SELECT but instead found SET in INSERT SQL statement", 1,
       27},
      {"INSERT INTO Customer (SELECT a FROM t", "Missing ) in INSERT SQL statement", 1, 38},
      {"INSERT INTO Customer (a, 'b') VALUES (1, 2)",
       "Expected column name but instead found 'b' in INSERT SQL statement", 1, 26},
      {"INSERT INTO Customer (a VALUES (1)", "Expected ) but instead found VALUES in INSERT SQL statement", 1, 25},
      {"INSERT INTO Customer VALUES 1", "Expected ( but instead found 1 in INSERT SQL statement", 1, 29},
      {"INSERT INTO Customer VALUES (1 2)", "Expected ) but instead found 2 in INSERT SQL statement", 1, 32},
      {"INSERT INTO Customer AS 5 VALUES (1)",
       "Expected table correlation name but instead found 5 in INSERT SQL statement", 1, 25},
      {"INSERT INTO c VALUES (1) COMMIT NOW",
       "Expected INTERVAL and/or FLUSH but instead found NOW in INSERT SQL statement", 1, 33},
      {"INSERT INTO c VALUES (1) COMMIT INTERVAL x", "Expected Integer but instead found x in INSERT SQL statement", 1,
       42},
      {"INSERT INTO c VALUES (1) COMMIT INTERVAL 0", "Expected Integer but instead found 0 in INSERT SQL statement", 1,
       42},
      {"INSERT INTO c SELECT a FROM t COMMIT x",
       "Expected INTERVAL and/or FLUSH but instead found x in INSERT SQL statement", 1, 38},
      // UPDATE.
      {"UPDATE", "Missing table name in UPDATE SQL statement", 1, 7},
      {"UPDATE c x y", "Expected SET but instead found y in UPDATE SQL statement", 1, 12},
      {"UPDATE c SET 'a' = 1", "Expected column name but instead found 'a' in UPDATE SQL statement", 1, 14},
      {"UPDATE c SET a 1", "Expected = but instead found 1 in UPDATE SQL statement", 1, 16},
      {"UPDATE Customer SET Name = 'B' FROM Orders o WHERE o.ID = 1",
       "Expected UPDATE table name but instead found Orders in UPDATE SQL statement", 1, 37},
      {"UPDATE Customer SET Name = 'B' FROM db\\Orders",
       "Expected UPDATE table name but instead found db\\Orders in UPDATE SQL statement", 1, 37},
      {"UPDATE Customer c SET Name = 'B' FROM Customer d",
       "Expected UPDATE table correlation name but instead found d in UPDATE SQL statement", 1, 48},
      {"UPDATE Customer c SET Name = 'B' FROM Customer AS d",
       "Expected UPDATE table correlation name but instead found d in UPDATE SQL statement", 1, 51},
      {"UPDATE c SET a = 1 FROM c, u WHERE a = 1 NOJOINOPTIMIZE x",
       "Expected end of statement but instead found x in UPDATE SQL statement", 1, 57},
      // DELETE.
      {"DELETE Customer", "Expected FROM but instead found Customer in DELETE SQL statement", 1, 8},
      {"DELETE FROM t WHERE a IN (SELECT b FROM u) x",
       "Expected end of statement but instead found x in DELETE SQL statement", 1, 44},
      // CREATE TABLE.
      {"CREATE TABLE IF EXISTS t (a INTEGER)", "Expected NOT but instead found EXISTS in CREATE TABLE SQL statement", 1,
       17},
      {"CREATE TABLE IF NOT t (a INTEGER)", "Expected EXISTS but instead found t in CREATE TABLE SQL statement", 1, 21},
      {"CREATE TABLE t a INTEGER", "Expected ( but instead found a in CREATE TABLE SQL statement", 1, 16},
      {"CREATE TABLE T (A)", "Expected SQL data type but instead found ) in CREATE TABLE SQL statement", 1, 18},
      {"CREATE TABLE T ('A' INTEGER)", "Expected column name but instead found 'A' in CREATE TABLE SQL statement", 1,
       17},
      {"CREATE TABLE T (A CHAR(0))",
       "Length argument must be greater than 0 and less than or equal to 512 in CREATE TABLE SQL statement", 1, 19},
      {"CREATE TABLE T (A INTEGER DEFAULT ABC)",
       "Expected default expression but instead found ABC in CREATE TABLE SQL statement", 1, 35},
      {"CREATE TABLE T (A INTEGER MIN -x)",
       "Expected minimum expression but instead found x in CREATE TABLE SQL statement", 1, 32},
      {"CREATE TABLE T (A INTEGER MAXIMUM (1))",
       "Expected maximum expression but instead found ( in CREATE TABLE SQL statement", 1, 35},
      {"CREATE TABLE T (A INTEGER NOT NUL)", "Expected NULL but instead found NUL in CREATE TABLE SQL statement", 1,
       31},
      {"CREATE TABLE T (A INTEGER PRIMARY INDEX)", "Expected KEY but instead found INDEX in CREATE TABLE SQL statement",
       1, 35},
      {"CREATE TABLE T (A CHAR(5) CHARCASE MIXED)",
       "Expected UPPER, LOWER, or NOCHANGE but instead found MIXED in CREATE TABLE SQL statement", 1, 36},
      {"CREATE TABLE T (A BLOB COMPRESS HIGH)", "Expected Integer but instead found HIGH in CREATE TABLE SQL statement",
       1, 33},
      {"CREATE TABLE T (A INTEGER, CONSTRAINT K PRIMARY KEY (A) COMPRESS FULL NOKEYSTATS, INDEX PAGE SIZE 8192)",
       "Expected ) but instead found , in CREATE TABLE SQL statement", 1, 81},
      {"CREATE TABLE T (A INTEGER, CONSTRAINT K UNIQUE KEY (A))",
       "Expected PRIMARY but instead found KEY in CREATE TABLE SQL statement", 1, 48},
      {"CREATE TABLE T (A INTEGER, PRIMARY (A))", "Expected KEY but instead found ( in CREATE TABLE SQL statement", 1,
       36},
      {"CREATE TABLE T (A INTEGER, PRIMARY KEY ())",
       "Expected expression but instead found ) in CREATE TABLE SQL statement", 1, 41},
      {"CREATE TABLE T (A INTEGER, PRIMARY KEY (A) COMPRESS SOME)",
       "Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found SOME in CREATE TABLE SQL statement", 1, 53},
      {"CREATE TABLE T (A INTEGER TEXT (A))", "Expected INDEX but instead found ( in CREATE TABLE SQL statement", 1,
       32},
      {"CREATE TABLE T (A MEMO TEXT INDEX (A) STOP 'a')",
       "Expected WORDS but instead found 'a' in CREATE TABLE SQL statement", 1, 44},
      {"CREATE TABLE T (A MEMO TEXT INDEX (A) SPACE ' ')",
       "Expected CHARS but instead found ' ' in CREATE TABLE SQL statement", 1, 45},
      {"CREATE TABLE T (A MEMO TEXT INDEX (A) INCLUDE '_')",
       "Expected CHARS but instead found '_' in CREATE TABLE SQL statement", 1, 47},
      {"CREATE TABLE T (A MEMO TEXT INDEX (A) STOP WORDS A)",
       "Expected constant value but instead found A in CREATE TABLE SQL statement", 1, 50},
      {"CREATE TABLE T (A INTEGER INDEX SIZE 8192)",
       "Expected PAGE but instead found SIZE in CREATE TABLE SQL statement", 1, 33},
      {"CREATE TABLE T (A INTEGER INDEX PAGE 8192)",
       "Expected SIZE but instead found 8192 in CREATE TABLE SQL statement", 1, 38},
      {"CREATE TABLE T (A INTEGER INDEX PAGE SIZE big)",
       "Expected Integer but instead found big in CREATE TABLE SQL statement", 1, 43},
      {"CREATE TABLE T (A INTEGER BLOB SIZE 1024)",
       "Expected BLOCK but instead found SIZE in CREATE TABLE SQL statement", 1, 32},
      {"CREATE TABLE T (A INTEGER BLOB BLOCK 1024)",
       "Expected SIZE but instead found 1024 in CREATE TABLE SQL statement", 1, 38},
      {"CREATE TABLE T (A INTEGER USER VERSION 2)",
       "Expected MAJOR or MINOR but instead found VERSION in CREATE TABLE SQL statement", 1, 32},
      {"CREATE TABLE T (A INTEGER USER MAJOR 2)", "Expected VERSION but instead found 2 in CREATE TABLE SQL statement",
       1, 38},
      {"CREATE TABLE T (A INTEGER LAST 5)", "Expected AUTOINC but instead found 5 in CREATE TABLE SQL statement", 1,
       32},
      {"CREATE TABLE T (A INTEGER NOBACKUP)", "Expected ) but instead found NOBACKUP in CREATE TABLE SQL statement", 1,
       27},
      {"CREATE TABLE T (A INTEGER, INDEX PAGE SIZE 8192)",
       "Expected SQL data type but instead found PAGE in CREATE TABLE SQL statement", 1, 34},
      // CREATE INDEX, DROP INDEX, RENAME, ALTER.
      {"CREATE UNIQUE ByName ON t (a)", "Expected INDEX but instead found ByName in CREATE UNIQUE SQL statement", 1,
       15},
      {"CREATE NOCASE UNIQUE ByName ON t (a)", "Expected INDEX but instead found ByName in CREATE NOCASE SQL statement",
       1, 22},
      {"CREATE INDEX 'ByName' ON t (a)", "Expected index name but instead found 'ByName' in CREATE INDEX SQL statement",
       1, 14},
      {"CREATE INDEX ByName t (a)", "Expected ON but instead found t in CREATE INDEX SQL statement", 1, 21},
      {"CREATE INDEX ByName ON t a", "Expected ( but instead found a in CREATE INDEX SQL statement", 1, 26},
      {"DROP INDEX t.'x'", "Expected index name but instead found 'x' in DROP INDEX SQL statement", 1, 14},
      {"DROP TABLE t u", "Expected end of statement but instead found u in DROP TABLE SQL statement", 1, 14},
      {"RENAME TABLE A B", "Expected TO but instead found B in RENAME TABLE SQL statement", 1, 16},
      {"ALTER TABLE t DROP CONSTRAINT k KEY", "Expected PRIMARY but instead found KEY in ALTER TABLE SQL statement", 1,
       33},
      {"ALTER TABLE t ADD COLUMN b", "Missing SQL data type in ALTER TABLE SQL statement", 1, 27},
      {"ALTER TABLE t REDEFINE a INTEGER AT x", "Expected Integer but instead found x in ALTER TABLE SQL statement", 1,
       37},
      // Transfer, maintenance and transactions.
      {"EXPORT TABLE Customer TO 'c:\\out.txt'",
       "Expected file name but instead found 'c:\\out.txt' in EXPORT TABLE SQL statement", 1, 26},
      {"EXPORT TABLE c INTO [f]", "Expected TO but instead found INTO in EXPORT TABLE SQL statement", 1, 16},
      {"IMPORT TABLE c TO [f]", "Expected FROM but instead found TO in IMPORT TABLE SQL statement", 1, 16},
      {"EXPORT TABLE c TO [f] DELIMITER 5",
       "Expected FixedChar, GUID, or String expression but instead found 5 in EXPORT TABLE SQL statement", 1, 33},
      {"EXPORT TABLE c TO [f] DELIMITER tab",
       "Expected constant value but instead found tab in EXPORT TABLE SQL statement", 1, 33},
      {"EXPORT TABLE c TO [f] WITH HEADER", "Expected HEADERS but instead found HEADER in EXPORT TABLE SQL statement",
       1, 28},
      {"EXPORT TABLE c TO [f] COLUMNS (a, 1)", "Expected column name but instead found 1 in EXPORT TABLE SQL statement",
       1, 35},
      {"IMPORT TABLE c FROM [f] DATE dd",
       "Expected date format string but instead found dd in IMPORT TABLE SQL "
       "statement",
       1, 30},
      {"IMPORT TABLE c FROM [f] TIME hh",
       "Expected time format string but instead found hh in IMPORT TABLE SQL "
       "statement",
       1, 30},
      {"IMPORT TABLE c FROM [f] DECIMAL comma",
       "Expected constant value but instead found comma in IMPORT TABLE SQL statement", 1, 33},
      {"IMPORT TABLE c FROM [f] DECIMAL ',' ','",
       "Expected end of statement but instead found ',' in IMPORT TABLE SQL statement", 1, 37},
      {"OPTIMIZE TABLE c ON 'x'", "Expected index name but instead found 'x' in OPTIMIZE TABLE SQL statement", 1, 21},
      {"REPAIR TABLE c NOBACKUP", "Expected end of statement but instead found NOBACKUP in REPAIR TABLE SQL statement",
       1, 16},
      {"EMPTY TABLE IF c", "Expected EXISTS but instead found c in EMPTY TABLE SQL statement", 1, 16},
      {"START TRANSACTION WITH", "Missing table name in START TRANSACTION SQL statement", 1, 23},
      {"START TRANSACTION WITH a b", "Expected end of statement but instead found b in START TRANSACTION SQL statement",
       1, 26},
      {"ROLLBACK WORK NOW", "Expected end of statement but instead found NOW in ROLLBACK SQL statement", 1, 15},
      {"COMMIT FLUSH WORK", "Expected end of statement but instead found WORK in COMMIT SQL statement", 1, 14},
  };
  // One parser serves all rows, so the table also shows that a failed parse leaves nothing behind
  // that changes the next result.
  SqlParser parser;
  for (const auto& c : cases) {
    const ErrorOutcome outcome = ParseError(parser, c.text);
    // The statement is added to each check because the loop gives no other hint as to which row
    // failed.
    EXPECT_EQ(outcome.code, CAIRN_SQLPARSE) << c.text;
    EXPECT_EQ(outcome.message, c.message) << c.text;
    EXPECT_EQ(outcome.line, c.line) << c.text;
    EXPECT_EQ(outcome.column, c.column) << c.text;
  }
}

// Has its own try block because ErrorOutcome has no field for the database name.
TEST(SqlParserTest, ErrorsCarryTheDatabaseAndThePositionInTheWholeText) {
  SqlParser parser;
  // Set before Parse; the error raised there carries this name.
  parser.Settings.DatabaseName = "Company";
  try {
    parser.Parse("SELECT a\n FROM t WHERE", 4, 10);
    // Without this line the test would pass if Parse didn't throw, because all the checks are in
    // the handler.
    FAIL() << "no error";
  } catch (const ECairnEngineError& error) {
    EXPECT_EQ(error.Database(), "Company");
    EXPECT_EQ(error.ErrorMessage(), "Missing expression in SELECT SQL statement");
    EXPECT_EQ(error.Line(), 5);  // the second line of a statement that starts on line 4
    // The second line, " FROM t WHERE", has 13 characters, so the missing expression is at column
    // 14. The start column 10 isn't added, since it applies to the first line only.
    EXPECT_EQ(error.Column(), 14);
  }
  // On the first line the statement's start column counts.
  const ErrorOutcome outcome = ParseError(parser, "SELECT a b c FROM t", 4, 10);
  EXPECT_EQ(outcome.line, 4);
  // The offending "c" is at column 12 of the statement, and 10 + 12 - 1 = 21.
  EXPECT_EQ(outcome.column, 21);
}

// Follows the name at the end of the message, which has to change on entry to a nested SELECT and
// change back on leaving it. One parser is used throughout, so each call also starts from the
// context the one before it left.
TEST(SqlParserTest, ContextOfAnEnclosingStatementComesBackAfterASubQuery) {
  SqlParser parser;
  // The sub-query reports in its own context, its enclosing DELETE in the DELETE's afterwards.
  EXPECT_EQ(ParseError(parser, "DELETE FROM t WHERE a IN (SELECT b FROM)").message,
            "Expected table name but instead found ) in SELECT SQL statement");
  // The ")" after the sub-query belongs to the DELETE's IN.
  EXPECT_EQ(ParseError(parser, "DELETE FROM t WHERE a IN (SELECT b FROM u v w)").message,
            "Expected ) but instead found w in DELETE SQL statement");
  // Here the sub-query is closed properly, so the stray word is found at the end of the DELETE and
  // reported in its context.
  EXPECT_EQ(ParseError(parser, "DELETE FROM t WHERE a IN (SELECT b FROM u) x").message,
            "Expected end of statement but instead found x in DELETE SQL statement");
  // The second SELECT of the UNION must not leave its context behind either: the COMMIT clause
  // after it belongs to the INSERT. An interval of 0 is refused like a word that is no number.
  EXPECT_EQ(ParseError(parser, "INSERT INTO t SELECT a FROM u UNION SELECT a FROM v COMMIT INTERVAL 0").message,
            "Expected Integer but instead found 0 in INSERT SQL statement");
  // After a parse the statement's context stays for binding, which reports through the verifier.
  parser.Parse("DELETE FROM t WHERE a IN (SELECT b FROM u)");
  // The verifier and the expression parser each have an ObjectText, so both are checked; if only
  // one were restored, later messages would disagree.
  EXPECT_EQ(parser.Verifier().ObjectText, "DELETE SQL statement");
  EXPECT_EQ(parser.ExpressionParser().ObjectText, "DELETE SQL statement");
  parser.Parse("create   index x ON t (a)");
  // The name is the statement's own first words in upper case, with the spaces between them kept
  // as written.
  EXPECT_EQ(parser.Verifier().ObjectText, "CREATE   INDEX SQL statement");
}

// Uses one statement with a sub-query inside a sub-query and a UNION partner, to show that each
// query in the tree has its own text, parent and tokens.
TEST(SqlParserTest, StatementTextsOfNestedQueriesAreTheirOwn) {
  SqlParser parser;
  auto query = parser.Parse(
      "SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE b IN (SELECT c FROM v)) UNION ALL (SELECT d FROM w) ORDER BY "
      "1");
  EXPECT_EQ(query->StatementText,
            "SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE b IN (SELECT c FROM v)) UNION ALL (SELECT d FROM w) "
            "ORDER BY 1");
  // Only the direct sub-query is listed here; the one over v belongs to the sub-query over u.
  // ASSERT stops the test before the element access below could run on an empty vector.
  ASSERT_EQ(query->SubQueries.size(), 1u);
  // Refers into the tree that query owns, so it is valid only as long as query is.
  const TDataQuery& sub = *query->SubQueries[0];
  // The text starts at the inner SELECT and ends before its own closing parenthesis, but includes
  // the deeper sub-query with both of its parentheses.
  EXPECT_EQ(sub.StatementText, "SELECT b FROM u WHERE b IN (SELECT c FROM v)");
  EXPECT_EQ(sub.Parent, query.get());
  ASSERT_EQ(sub.SubQueries.size(), 1u);
  EXPECT_EQ(sub.SubQueries[0]->StatementText, "SELECT c FROM v");
  // Parent is the directly enclosing query, not the outermost statement.
  EXPECT_EQ(sub.SubQueries[0]->Parent, &sub);
  ASSERT_EQ(query->PartnerQueries.size(), 1u);
  EXPECT_EQ(query->PartnerQueries[0]->StatementText, "SELECT d FROM w)");
  // A UNION partner is kept apart from the sub-queries, but its Parent is likewise the query that
  // holds it.
  EXPECT_EQ(query->PartnerQueries[0]->Parent, query.get());
  // The sub-select holder in the WHERE tree shows the sub-query's text, and the tokens of each
  // query name that query as their owner.
  const TExpToken& in = *query->WhereCondition;
  // The IN token's argument 0 is the tested operand "a" and argument 1 stands for the sub-query.
  ASSERT_EQ(in.ArgumentCount(), 2u);
  EXPECT_EQ(in.GetArgument(1)->Text, sub.StatementText);
  // The holder stands in the outer WHERE but is owned by the sub-query it represents, while the
  // operand beside it is owned by the outer query.
  EXPECT_EQ(in.GetArgument(1)->Owner, &sub);
  EXPECT_EQ(in.GetArgument(0)->Owner, query.get());
  EXPECT_EQ(sub.ResultFields[0]->Expression->Owner, &sub);
}

TEST(SqlParserTest, ASemicolonEndsTheStatementAndNothingAfterItIsRead) {
  SqlParser parser;
  // What follows the ";" would fail to scan (an open comment, an open quote).
  auto query = parser.Parse("DELETE FROM t WHERE a = 1; /* not closed");
  // The stored text stops before the semicolon.
  EXPECT_EQ(query->StatementText, "DELETE FROM t WHERE a = 1");
  query = parser.Parse("COMMIT; 'not closed");
  EXPECT_EQ(query->Kind, kStatementCommit);
  // The counterpart: with no ";" before it, the open comment is scanned and refused. The message
  // has no COMMIT in its context, although the word stands before the comment.
  EXPECT_EQ(ParseError(parser, "COMMIT /* not closed").message, "Missing / in SQL statement");
}

// A null counts as an error anywhere in the text, even after a ";", where the test above lets an
// open quote or comment pass.
TEST(SqlParserTest, ANullCharacterIsRefusedWhereItStands) {
  using namespace std::string_literals;
  SqlParser parser;
  const struct {
    // A std::string made with the s suffix keeps its full length past the null. In a new row no
    // digit from 0 to 7 may directly follow "\0", since C++ would read it as part of the same
    // octal escape.
    std::string text;
    int32_t line;
    int32_t column;
  } cases[] = {
      // Read up to the null, each of these is a whole statement of its own.
      {"DELETE FROM Journal\0 WHERE EntryNo = 5"s, 4, 29},
      {"SELECT a FROM t WHERE b = 'x\0' OR 1 = 1"s, 4, 38},
      {"SELECT a\r\nFROM t -- note\0\nWHERE b = 1"s, 5, 15},
      {"COMMIT;\0 DROP TABLE t"s, 4, 17},
  };
  for (const auto& c : cases) {
    const ErrorOutcome outcome = ParseError(parser, c.text, 4, 10);
    EXPECT_EQ(outcome.code, CAIRN_SQLPARSE) << c.text;
    // The message is the same for all rows and names no statement, even where the null comes long
    // after the first word.
    EXPECT_EQ(outcome.message, "Invalid expression #0 found  in SQL statement") << c.text;
    EXPECT_EQ(outcome.line, c.line) << c.text;
    EXPECT_EQ(outcome.column, c.column) << c.text;
  }
}

// The list holds pointers to tokens inside the query's tree, so the checks compare addresses, and
// the entries are usable only while that query lives.
TEST(SqlParserTest, ParametersAreListedInOrderAndBelongToTheQuery) {
  SqlParser parser;
  auto query = parser.Parse("UPDATE t SET a = ?, b = ? + 1 WHERE c = ? AND d IN (SELECT e FROM u WHERE f = ?)");
  // Four parameters in text order, with the one in the sub-query last. ASSERT protects the
  // indexing that follows.
  ASSERT_EQ(parser.ParameterTokens().size(), 4u);
  // In "a = ?" the parameter is the whole value, so the list points at the root of the value's
  // expression.
  EXPECT_EQ(parser.ParameterTokens()[0], query->UpdateValues[0]->Value.get());
  // In "? + 1" the root is the addition and the parameter is its left operand.
  EXPECT_EQ(parser.ParameterTokens()[1], query->UpdateValues[1]->Value->Left.get());
  EXPECT_EQ(parser.ParameterTokens()[2]->Owner, query.get());
  // The parameter inside the sub-query is owned by that sub-query, although all four are in the
  // one list of the parser.
  EXPECT_EQ(parser.ParameterTokens()[3]->Owner, query->SubQueries[0].get());
  // A parameter has the same kind as a literal, so Kind alone can't tell them apart; the list can.
  for (const TExpToken* parameter : parser.ParameterTokens()) EXPECT_EQ(parameter->Kind, kTokenConstant);
  // A failed parse leaves no parameters that point into freed trees; the parser goes on working.
  EXPECT_EQ(ParseError(parser, "UPDATE t SET a = ? WHERE").code, CAIRN_SQLPARSE);
  EXPECT_TRUE(parser.ParameterTokens().empty());
  // The assignment frees the earlier query and its tokens. The count of 1 below shows that the
  // list is built anew by each parse and not added to.
  query = parser.Parse("DELETE FROM t WHERE a = ?");
  EXPECT_EQ(parser.ParameterTokens().size(), 1u);
}

// A "?" is refused as a select item and in a HAVING comparison, though the test above has it
// accepted in SET values and WHERE conditions.
TEST(SqlParserTest, ParametersAreRefusedWhereTheDialectHasNoValueForThem) {
  SqlParser parser;
  EXPECT_EQ(ParseError(parser, "SELECT ? FROM t").message, "Invalid expression ? found  in SELECT SQL statement");
  EXPECT_EQ(ParseError(parser, "SELECT a FROM t GROUP BY a HAVING COUNT(*) > ?").message,
            "Invalid expression ? found  in SELECT SQL statement");
}

// A small catalogue with known contents: id 0 is "ANSI Standard" and 1031 is "German". The tests
// thus don't depend on the locales of the machine they run on.
class TestLocales : public SqlLocaleCatalog {
 public:
  // 1036 is left out on purpose of the test below, which needs an id that is refused.
  bool IsLocaleAvailable(int32_t id) const override { return id == 0 || id == 1031; }
  bool LocaleNameExists(std::string_view name) const override { return name == "German" || name == "ANSI Standard"; }
  // Returns 0 for an unknown name as well as for "ANSI Standard", so only LocaleNameExists can
  // tell the two apart.
  int32_t LocaleIdByName(std::string_view name) const override { return name == "German" ? 1031 : 0; }
};

TEST(SqlParserTest, LocalesComeFromTheEnginesCatalogue) {
  TestLocales locales;
  SqlParser parser;
  // The parser gets a plain pointer, so the catalogue is declared first and is destroyed after the
  // parser.
  parser.Settings.Locales = &locales;
  // The error table expects this same code to be refused; there the parser has no catalogue.
  EXPECT_EQ(parser.Parse("SELECT a FROM t LOCALE CODE 1031")->LocaleID.Value, 1031);
  EXPECT_EQ(parser.Parse("SELECT a FROM t LOCALE German")->LocaleID.Value, 1031);
  // In CREATE TABLE the clause stands among the column definitions, and the name may be a quoted
  // identifier.
  EXPECT_EQ(parser.Parse("CREATE TABLE t (a INTEGER LOCALE \"German\")")->LocaleID.Value, 1031);
  EXPECT_EQ(ParseError(parser, "SELECT a FROM t LOCALE CODE 1036").message,
            "Expected locale code but instead found 1036 in SELECT SQL statement");
  // Without a catalogue only the default locale is known.
  SqlParser plain;
  // The name is found in lower case and in brackets, so neither case nor this way of quoting
  // matters.
  const auto query = plain.Parse("SELECT a FROM t LOCALE [ansi standard]");
  // Given shows that the clause was written; the value 0 alone would not, since 0 is the default
  // locale's id.
  EXPECT_TRUE(query->LocaleID.Given);
  EXPECT_EQ(query->LocaleID.Value, 0);
}

// ---- Limits ----------------------------------------------------------------------------------

std::string NestedSubQueries(int levels) {
  // Builds a statement with the given number of sub-queries, each inside the one before; the outer
  // SELECT is not counted. With 2 the result is "SELECT a FROM t WHERE a IN (SELECT a FROM t WHERE
  // a IN (SELECT a FROM t))".
  std::string text = "SELECT a FROM t";
  for (int i = 0; i < levels; ++i) text += " WHERE a IN (SELECT a FROM t";
  // Every sub-query is still open at this point, so all the closing parentheses come together at
  // the end.
  text += std::string(static_cast<size_t>(levels), ')');
  return text;
}

// Tests the limit from both sides: the deepest text that is allowed, then one level more, then
// texts so deep that recursion without a limit would be a danger.
TEST(SqlParserTest, NestingOfSubQueriesIsBounded) {
  SqlParser parser;
  // The statement is level 1; 31 sub-queries below it are the most a text may have.
  auto query = parser.Parse(NestedSubQueries(kMaxQueryNesting - 1));
  // Starts at 1 for the statement itself and adds one for each step down the chain of first
  // sub-queries.
  int levels = 1;
  for (const TDataQuery* q = query.get(); !q->SubQueries.empty(); q = q->SubQueries[0].get()) ++levels;
  EXPECT_EQ(levels, kMaxQueryNesting);
  // As many sub-queries as the limit, and the statement on top of them, make one level too many.
  const ErrorOutcome outcome = ParseError(parser, NestedSubQueries(kMaxQueryNesting));
  EXPECT_EQ(outcome.code, CAIRN_SQLPARSE);
  // The number is written out in the expected text, so a change of kMaxQueryNesting has to be made
  // here too.
  EXPECT_EQ(outcome.message, "Maximum sub-query nesting level (32) exceeded in SELECT SQL statement");
  // Far deeper texts fail the same way, without exhausting the stack.
  EXPECT_EQ(ParseError(parser, NestedSubQueries(100000)).message, outcome.message);
  // The parentheses are never closed, which doesn't matter: the depth limit is reached long before
  // the end of the text.
  std::string parenthesised = "SELECT a FROM t WHERE " + std::string(100000, '(') + "a";
  // Parentheses in an expression have a limit and message of their own. Only the start of the
  // message is compared, because the rest is not what this test is about.
  EXPECT_EQ(ParseError(parser, parenthesised).message.rfind("Expression nested too deeply at (", 0), 0u);
}

// Shows which limit stops which kind of long text: plain name lists run into the token limit,
// while a long select list is stopped by the expression limit with a different message.
TEST(SqlParserTest, StatementSizeIsBounded) {
  SqlParser parser;
  std::string names = "START TRANSACTION WITH t";
  // Gives about two million tokens, since each round adds a comma and a name; that is far above
  // 100000.
  for (int i = 0; i < 1000000; ++i) names += ",t";
  EXPECT_EQ(ParseError(parser, names).message,
            "Maximum statement size (100000 tokens) exceeded in START TRANSACTION SQL statement");
  std::string items = "SELECT a";
  // Each select item is an expression, so this list is refused as too large an expression and not
  // by the token count.
  for (int i = 0; i < 1000000; ++i) items += ",a";
  items += " FROM t";
  EXPECT_EQ(ParseError(parser, items).message.rfind("Expression too large at a", 0), 0u);
  std::string tables = "SELECT a FROM t0";
  // 60000 tables with their commas and the words before them make 120002 tokens, just above the
  // limit. The names are numbered because a repeated table name would be refused as a duplicate
  // correlation name.
  for (int i = 1; i < 60000; ++i) tables += ",t" + std::to_string(i);
  EXPECT_EQ(ParseError(parser, tables).message.rfind("Maximum statement size", 0), 0u);
  // Below the limits a large statement parses.
  std::string large = "SELECT a FROM t0";
  for (int i = 1; i < 1000; ++i) large += ",t" + std::to_string(i);
  // The 1000 tables take only 2002 tokens. Counting them shows that the list was read completely
  // and not cut short.
  EXPECT_EQ(parser.Parse(large)->SourceTables.size(), 1000u);
}

}  // namespace
}  // namespace cairn

// Delimited text import and export: quotes, doubled quotes, delimiters, CR LF, dates in the
// caller's format, empty values keeping defaults, header lines, the errors with their lines and
// columns (across buffer refills), and export-import round trips.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/field_text.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::AmountOf;
using cursor_testing::Amounts;
using cursor_testing::Definition;
using cursor_testing::Field;
using cursor_testing::Fixture;
using cursor_testing::GoToAmount;
using cursor_testing::kAmount;
using cursor_testing::kName;
using cursor_testing::kPrice;
using cursor_testing::MakeTable;
using cursor_testing::NameOf;
using cursor_testing::RecordOf;
using cursor_testing::Row;
using table_testing::CodeOf;
using table_testing::FileBytes;

// Matches the position at which ImportDefinition pushes Day, fourth after the three fields of
// Definition(); DayOf and the export test look the field up by this number.
constexpr int16_t kDay = 4;

// Name, Amount, Price (default 2.5), Day (date) and Notes (memo).
TableDefinition ImportDefinition() {
  // Field numbers count from 1 and the vector from 0, hence the minus 1. The default on Price lets
  // the tests tell an empty value in the text (2.5 is stored) from a field without a default, such
  // as Day, which stays null.
  TableDefinition definition = Definition();
  definition.Fields[kPrice - 1].SetDefault("2.5");
  definition.Fields.push_back(Field(kDay, "Day", kFieldTypeDate));
  definition.Fields.push_back(Field(5, "Notes", kFieldTypeBlob, 0, kSubtypeMemo));
  return definition;
}

// Each test gets its own directory and database. Helpers build tables and text files in it, and
// PriceOf and DayOf read raw record bytes, so the checks do not depend on the text conversions
// under test.
class TableImportExportTest : public ::testing::Test {
 protected:
  TableImportExportTest() : fixture(dir.path()) {}

  std::unique_ptr<LocalCursor> OpenTable(const std::string& name) {
    MakeTable(*fixture.database, name, ImportDefinition(), {});
    return cursor_testing::OpenCursor(*fixture.database, name);
  }

  // Every call writes the same input.txt, so a path from an earlier call then leads to the new
  // text. Binary mode keeps CR LF and a lone CR as given, and the temporary stream is closed at
  // the end of its statement, before the path is returned.
  std::string WriteFile(const std::string& text) {
    const std::string path = dir.File("input.txt");
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Options over the named table fields (an empty name skips the column).
  DelimitedTextOptions Options(LocalCursor& cursor, const std::string& path, const std::vector<std::string>& names) {
    // The order of names is the order of columns in the file, not of fields in the table. An empty
    // name puts in a blank descriptor, which keeps the column's place while its values are
    // dropped.
    DelimitedTextOptions options;
    options.file_name = path;
    options.date_format = "dd/mm/yyyy";
    for (const std::string& name : names) {
      options.fields.push_back(name.empty() ? FieldDescriptor() : cursor.Fields().ByName(name));
    }
    return options;
  }

  // Takes the options by value so that a temporary can be passed: ImportTable wants an lvalue,
  // because it fills in the fields when a header line names them.
  static int32_t Import(LocalCursor& cursor, DelimitedTextOptions options) { return cursor.ImportTable(options); }

  struct Failure {
    uint16_t code = 0;
    std::string message;
    int32_t line = 0;
    int32_t column = 0;
  };
  // Code 0 means the import raised nothing, so a case expecting an error fails on its code.
  // Exceptions of other types pass through and fail the test.
  Failure ImportFailure(LocalCursor& cursor, DelimitedTextOptions options) {
    try {
      cursor.ImportTable(options);
    } catch (const ECairnEngineError& e) {
      return {e.Code(), e.Context().Message, e.Context().Line, e.Context().Column};
    }
    return {};
  }

  // A stored value is a flag byte, 0 for null, followed by the value itself, here eight bytes of a
  // double. It is copied out with memcpy because the offset need not be aligned for a double.
  std::optional<double> PriceOf(LocalCursor& cursor, std::span<const uint8_t> record) {
    const FieldDescriptor& field = cursor.Fields().Get(kPrice);
    if (record[field.Offset()] == 0) return std::nullopt;
    double value = 0;
    std::memcpy(&value, record.data() + field.Offset() + 1, 8);
    return value;
  }
  // Same layout as in PriceOf, with a four-byte day number after the flag byte.
  std::optional<int32_t> DayOf(LocalCursor& cursor, std::span<const uint8_t> record) {
    const FieldDescriptor& field = cursor.Fields().Get(kDay);
    if (record[field.Offset()] == 0) return std::nullopt;
    int32_t value = 0;
    std::memcpy(&value, record.data() + field.Offset() + 1, 4);
    return value;
  }

  // Must stay declared before fixture: members are built in this order, and the constructor hands
  // dir.path() to the fixture.
  testing_support::TempDir dir;
  Fixture fixture;
};

TEST_F(TableImportExportTest, ImportReadsQuotesDoubledQuotesDatesAndKeepsDefaultsForEmptyValues) {
  auto cursor = OpenTable("Items");
  // Each line covers another form: a delimiter inside quotes, a doubled quote in a value that is
  // not quoted itself (ab""cd gives ab"cd), a line that ends before its last column, and blanks
  // around unquoted values, which are dropped.
  const std::string path = WriteFile(
      "1,'O''Brien',3.25,01/03/2026\r\n"
      "2,ab\"\"cd,,\r\n"
      "3,\"x,\"\"y\"\"\",1.5\r\n"
      "  4,  lead ,7");  // no CR LF after the last line
  std::vector<int32_t> progress;
  cursor->Hooks().SetProgressHook(
      {&progress, [](void* data, int32_t p) { static_cast<std::vector<int32_t>*>(data)->push_back(p); }});
  DelimitedTextOptions options = Options(*cursor, path, {"Amount", "Name", "Price", "Day"});
  EXPECT_EQ(cursor->ImportTable(options), 4);
  EXPECT_EQ(progress.back(), 100);
  TDataFile& data = cursor->Table().DataFile();
  EXPECT_EQ(Amounts(*cursor), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(NameOf(data, GoToAmount(*cursor, 1)), "O'Brien");
  EXPECT_EQ(NameOf(data, GoToAmount(*cursor, 2)), "ab\"cd");
  EXPECT_EQ(NameOf(data, GoToAmount(*cursor, 3)), "x,\"y\"");
  EXPECT_EQ(NameOf(data, GoToAmount(*cursor, 4)), "lead");
  EXPECT_EQ(PriceOf(*cursor, GoToAmount(*cursor, 1)), 3.25);
  EXPECT_EQ(PriceOf(*cursor, GoToAmount(*cursor, 2)), 2.5);  // the default
  // The format is dd/mm/yyyy, so 01/03/2026 has to come out as 1 March and not as 3 January.
  EXPECT_EQ(DayOf(*cursor, GoToAmount(*cursor, 1)), TextToDate("2026-03-01"));
  EXPECT_EQ(DayOf(*cursor, GoToAmount(*cursor, 2)), std::nullopt);

  // Another delimiter and decimal separator; a skipped column.
  DelimitedTextOptions semi = Options(*cursor, WriteFile("5;ignored;1,75\r\n"), {"Amount", "", "Price"});
  // The decimal separator is a comma here, so the delimiter has to be another character; 1,75 is
  // then one value, 1.75, instead of two columns.
  semi.delimiter = ';';
  semi.decimal_separator = ',';
  EXPECT_EQ(cursor->ImportTable(semi), 1);
  EXPECT_EQ(PriceOf(*cursor, GoToAmount(*cursor, 5)), 1.75);
  EXPECT_EQ(NameOf(data, GoToAmount(*cursor, 5)), std::nullopt);

  // An empty file imports nothing and still reports 100.
  progress.clear();
  EXPECT_EQ(Import(*cursor, Options(*cursor, WriteFile(""), {"Amount"})), 0);
  // Compares the whole list, so a second call or a missing final one would fail as well.
  EXPECT_EQ(progress, (std::vector<int32_t>{100}));
}

// The header is matched without regard to case (AMOUNT finds Amount) and its fields are written
// back into the options, in file order. The header line does not count as a record, and fields it
// does not name get their default or null.
TEST_F(TableImportExportTest, AHeaderLineNamesTheColumnsItFills) {
  auto cursor = OpenTable("Items");
  DelimitedTextOptions options = Options(*cursor, WriteFile("Name,AMOUNT\r\npear,3\r\nfig,4\r\n"), {});
  options.headers = true;
  EXPECT_EQ(cursor->ImportTable(options), 2);
  ASSERT_EQ(options.fields.size(), 2u);
  EXPECT_EQ(options.fields[1].Number(), kAmount);
  EXPECT_EQ(NameOf(cursor->Table().DataFile(), GoToAmount(*cursor, 4)), "fig");
  EXPECT_EQ(PriceOf(*cursor, GoToAmount(*cursor, 4)), 2.5);
  EXPECT_EQ(DayOf(*cursor, GoToAmount(*cursor, 4)), std::nullopt);
}

TEST_F(TableImportExportTest, ImportErrorsNameTheLineAndColumnAndKeepWhatWasAppended) {
  auto cursor = OpenTable("Items");
  // The names are five characters each with their comma. 1,023 of them take 5,115 characters, so
  // the error expected at column 5,116 points to the start of the 1,024th name.
  std::string many_names;
  for (int i = 0; i < 1'024; ++i) many_names += "Name,";
  const struct {
    const char* text;
    bool headers;
    std::vector<std::string> fields;
    uint16_t code;
    std::string message;
    int32_t line;
    int32_t column;
  } cases[] = {
      {"1,a\r\n2,b,3,01/01/2026,9\r\n",
       false,
       {"Amount", "Name", "Price", "Day"},
       CAIRN_IMPORTERROR,
       "Invalid number of fields in import data",
       2,
       18},
      {"1,'abc\r\n", false, {"Amount", "Name"}, CAIRN_IMPORTERROR, "Missing ' in import data", 1, 7},
      {"1,a\rb\r\n",
       false,
       {"Amount", "Name"},
       CAIRN_IMPORTERROR,
       "Expected \n but instead found b in import data",
       1,
       5},
      {"1\n,a\r\n", false, {"Amount", "Name"}, CAIRN_IMPORTERROR, "Invalid expression \n found  in import data", 1, 2},
      {"x1,a\r\n", false, {"Amount", "Name"}, CAIRN_IMPORTERROR, "Invalid expression x1 found  in import data", 1, 1},
      {"1,a\r\n", false, {}, CAIRN_IMPORTERROR, "No fields specified in import data", 1, 1},
      {"\r\n1,a\r\n", true, {}, CAIRN_IMPORTERROR, "No fields specified in import data", 2, 0},
      {many_names.c_str(), true, {}, CAIRN_IMPORTERROR, "Invalid number of fields in import data", 1, 5'116},
      {"Name,Colour\r\n", true, {}, CAIRN_OUTOFRANGE, "", 0, 0},
  };
  // All cases import into the same table, so the check after the loop also proves that none of the
  // others left a record behind.
  for (const auto& c : cases) {
    DelimitedTextOptions options = Options(*cursor, WriteFile(c.text), c.fields);
    options.headers = c.headers;
    const Failure failure = ImportFailure(*cursor, options);
    EXPECT_EQ(failure.code, c.code) << c.text;
    // The unknown column name raises another code, and for that one only the code is checked.
    if (c.code != CAIRN_IMPORTERROR) continue;
    EXPECT_EQ(failure.message, c.message) << c.text;
    EXPECT_EQ(failure.line, c.line) << c.text;
    EXPECT_EQ(failure.column, c.column) << c.text;
  }
  // Only the whole lines before an error were appended: the 1 of the first case.
  EXPECT_EQ(Amounts(*cursor), (std::vector<int32_t>{1}));
}

TEST_F(TableImportExportTest, AnErrorNearTheEndOfAFileLargerThanTheBufferReportsItsLineFromTheStart) {
  auto cursor = OpenTable("Items");
  std::string text;
  constexpr int kLines = 8'000;
  constexpr int kBadLine = 7'990;
  for (int i = 1; i <= kLines; ++i) {
    text += "name" + std::to_string(i) + "," + (i == kBadLine ? std::string("bad") : std::to_string(i)) + ",1.5\r\n";
  }
  // The text is about 150,000 bytes, so the bad line near its end is reached only after the buffer
  // has been refilled, and a line count restarted at a refill would show. The assertion keeps this
  // true if the lines are ever shortened.
  ASSERT_GT(text.size(), 2u * 65'536u);
  const Failure failure = ImportFailure(*cursor, Options(*cursor, WriteFile(text), {"Name", "Amount", "Price"}));
  EXPECT_EQ(failure.code, CAIRN_IMPORTERROR);
  EXPECT_EQ(failure.message, "Invalid expression bad found  in import data");
  EXPECT_EQ(failure.line, kBadLine);
  // The text name7990, is nine characters long, so the bad value starts at column 10.
  EXPECT_EQ(failure.column, static_cast<int32_t>(std::string("name7990,").size() + 1));
  // The 7,989 lines before the bad one stay in the table, whichever pass they were read in.
  EXPECT_EQ(cursor->GetRecordCount(), kBadLine - 1);

  // Without the bad value the whole file goes in.
  text.replace(text.find(",bad,"), 5, ",0,");
  auto other = OpenTable("Other");
  EXPECT_EQ(Import(*other, Options(*other, WriteFile(text), {"Name", "Amount", "Price"})), kLines);
  EXPECT_EQ(NameOf(other->Table().DataFile(), GoToAmount(*other, kLines)), "name8000");
}

TEST_F(TableImportExportTest, ExportQuotesTextLeavesNullsAndBlobsEmptyAndImportsBackTheSameRecords) {
  auto cursor = OpenTable("Items");
  std::vector<uint8_t> record = RecordOf(*cursor, {"say \"hi\"", 1, 1.5});
  const int32_t day = TextToDate("2026-03-01");
  // The flag byte marks the date as present; the day number goes right behind it.
  record[cursor->Fields().Get(kDay).Offset()] = 1;
  std::memcpy(record.data() + cursor->Fields().Get(kDay).Offset() + 1, &day, 4);
  cursor->AppendRecord(record);
  // The null Price is stored as null, since a record appended directly does not take the default,
  // and it is exported as an empty value. Importing that gives 2.5, so the round trip is not exact
  // for a null in a field that has a default.
  std::vector<uint8_t> second = RecordOf(*cursor, {std::nullopt, 2, std::nullopt});
  cursor->AppendRecord(second);

  const std::string path = dir.File("export.txt");
  DelimitedTextOptions options = Options(*cursor, path, {"Name", "Amount", "Price", "Day", "Notes"});
  options.headers = true;
  std::vector<int32_t> progress;
  cursor->Hooks().SetProgressHook(
      {&progress, [](void* data, int32_t p) { static_cast<std::vector<int32_t>*>(data)->push_back(p); }});
  EXPECT_EQ(cursor->ExportTable(options), 2);
  EXPECT_EQ(progress.back(), 100);
  // A null text is written as nothing at all, without quotes. Notes keeps its column, which is why
  // the data lines end in a comma.
  EXPECT_EQ(FileBytes(path),
            "Name,Amount,Price,Day,Notes\r\n"
            "\"say \"\"hi\"\"\",1,1.5,01/03/2026,\r\n"
            ",2,,,\r\n");

  auto copy = OpenTable("Copy");
  // No fields are given: the header written by the export names them, Notes included, whose empty
  // column must not upset the import.
  DelimitedTextOptions back = Options(*copy, path, {});
  back.headers = true;
  EXPECT_EQ(copy->ImportTable(back), 2);
  TDataFile& data = copy->Table().DataFile();
  EXPECT_EQ(NameOf(data, GoToAmount(*copy, 1)), "say \"hi\"");
  EXPECT_EQ(DayOf(*copy, GoToAmount(*copy, 1)), day);
  EXPECT_EQ(PriceOf(*copy, GoToAmount(*copy, 1)), 1.5);
  EXPECT_EQ(PriceOf(*copy, GoToAmount(*copy, 2)), 2.5);  // empty: the default
  EXPECT_EQ(NameOf(data, GoToAmount(*copy, 2)), std::nullopt);

  // Without fields: 11310. An existing file is emptied first.
  EXPECT_EQ(CodeOf([&] { cursor->ExportTable(Options(*cursor, path, {})); }), CAIRN_EXPORTERROR);
  // The file still holds the longer text of the first export, so anything left of it would show
  // behind the two short lines.
  EXPECT_EQ(cursor->ExportTable(Options(*cursor, path, {"Amount"})), 2);
  EXPECT_EQ(FileBytes(path), "1\r\n2\r\n");
}

TEST_F(TableImportExportTest, ExportWritesInBlocksAndImportsBackAFileLargerThanTheBuffers) {
  auto cursor = OpenTable("Items");
  // The 8,000 lines come to about 134,000 bytes, more than twice 65,536. The input has single
  // quotes, while the export writes double ones, so both kinds are read at this size.
  const std::string path = WriteFile([] {
    std::string text;
    for (int i = 1; i <= 8'000; ++i) text += "'row " + std::to_string(i) + "'," + std::to_string(i) + "\r\n";
    return text;
  }());
  EXPECT_EQ(Import(*cursor, Options(*cursor, path, {"Name", "Amount"})), 8'000);
  const std::string out = dir.File("out.txt");
  EXPECT_EQ(cursor->ExportTable(Options(*cursor, out, {"Name", "Amount"})), 8'000);
  auto copy = OpenTable("Copy");
  EXPECT_EQ(Import(*copy, Options(*copy, out, {"Name", "Amount"})), 8'000);
  EXPECT_EQ(Amounts(*copy), Amounts(*cursor));
  // A record from far into the file, to show that names still belong to their amounts after many
  // blocks.
  EXPECT_EQ(NameOf(copy->Table().DataFile(), GoToAmount(*copy, 7'777)), "row 7777");
}

}  // namespace
}  // namespace cairn

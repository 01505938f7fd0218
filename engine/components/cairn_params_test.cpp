// Query parameters: the scanner, shared values, the engine record and its string rules, and the
// parameters reaching a statement.
#include "engine/components/cairn_params.h"

#include <gtest/gtest.h>

#include "engine/sql/sql_test_support.h"
#include "platform/dataset/db_errors.h"

namespace cairn {
namespace {

using platform::Variant;

// Exercises the parameter collection from SQL text down to stored rows. ParseSQL works from a scan
// state that carries over between calls, so the tests that read several statements pass the same
// text and state again. Others set values by name or index, turn them into an engine record with
// BuildParamRecord and check the slots, the memo values or the collection read back from that
// record. The last test runs an INSERT whose text comes from the scanner, rebuilding the record
// after the values change.
TEST(CairnParams, TheScannerReplacesParametersOutsideQuotesBracketsAndComments) {
  struct Case {
    std::string text;
    std::string statement;
    // Expected names in text order, repeats included. A repeat takes the spelling of the first, so
    // :A and :a are both listed as "A"; a bare ":" becomes "?" but adds no parameter.
    std::vector<std::string> names;
  };
  // A doubled quote inside a quoted name stands for one quote, the colon in [t:1] belongs to a
  // bracketed name, and "$" may be part of an unquoted parameter name.
  const Case cases[] = {
      {"SELECT * FROM t WHERE a = :A AND b = :[My Name] AND c = ':x'",
       "SELECT * FROM t WHERE a = ? AND b = ? AND c = ':x'",
       {"A", "My Name"}},
      {"SELECT :\"odd \"\"one\"\"\", [t:1].x FROM t -- :no\nWHERE y = :y$1 /* :no */",
       "SELECT ?, [t:1].x FROM t -- :no\nWHERE y = ? /* :no */",
       {"odd \"one\"", "y$1"}},
      {"UPDATE t SET a = 'it''s :no' WHERE b = :A OR c = :a",
       "UPDATE t SET a = 'it''s :no' WHERE b = ? OR c = ?",
       {"A", "A"}},
      {"SELECT : FROM t", "SELECT ? FROM t", {}},
      // Unclosed quotes, names and comments run to the end of the text.
      {"SELECT 'it :no", "SELECT 'it :no", {}},
      {"SELECT a /* :no", "SELECT a /* :no", {}},
      {"SELECT :[open name", "SELECT ?", {"open name"}},
  };
  for (const Case& c : cases) {
    // A new state for each case: ParseSQL reads on from wherever the state stands.
    TCairnParams params;
    SqlScanState state;
    EXPECT_EQ(params.ParseSQL(c.text, state, true), c.statement) << c.text;
    std::vector<std::string> names;
    for (int i = 0; i < params.Count(); ++i) names.push_back(params[i].Name());
    EXPECT_EQ(names, c.names) << c.text;
  }
}

TEST(CairnParams, StatementsAreReadOneAtATimeWithWhereEachBegan) {
  TCairnParams params;
  SqlScanState state;
  const std::string text = "DELETE FROM a;\n  UPDATE b SET x = :x;\r\nSELECT 1";
  // The blanks after a ";" go with the statement it ends.
  EXPECT_EQ(params.ParseSQL(text, state, true), "DELETE FROM a\n  ");
  EXPECT_EQ(params.ParseSQL(text, state, true), "UPDATE b SET x = ?\r\n");
  EXPECT_EQ(state.start_line, 2);
  EXPECT_EQ(state.start_column, 3);
  // With create each call clears the collection first, so it holds only this statement's :x.
  EXPECT_EQ(params.Count(), 1);
  EXPECT_EQ(params.ParseSQL(text, state, true), "SELECT 1");
  EXPECT_EQ(state.start_line, 3);
  EXPECT_EQ(state.start_column, 1);
  // At the end of the text the scanner returns an empty statement instead of failing.
  EXPECT_EQ(params.ParseSQL(text, state, true), "");
}

TEST(CairnParams, LineBreaksInsideQuotesBracketsAndCommentsCountAsLines) {
  for (const std::string text : {"SELECT 'a\nb';SELECT 2", "SELECT [a\r\nb];SELECT 2", "SELECT /* a\n */ 1;SELECT 2"}) {
    TCairnParams params;
    SqlScanState state;
    params.ParseSQL(text, state, true);
    EXPECT_EQ(params.ParseSQL(text, state, true), "SELECT 2") << text;
    EXPECT_EQ(state.start_line, 2) << text;
  }
}

TEST(CairnParams, ParametersOfOneNameShareTheFirstOnesValue) {
  TCairnParams params;
  SqlScanState state;
  params.ParseSQL("SELECT * FROM t WHERE a = :A OR b = :a", state, true);
  ASSERT_EQ(params.Count(), 2);
  // Written through the second parameter and read through the first, which holds the shared value.
  params[1].SetAsInteger(7);
  EXPECT_EQ(params[0].AsInteger(), 7);
  EXPECT_EQ(params.ParamByName("A").DataType(), platform::ftInteger);
  const ParamRecord record = params.BuildParamRecord();
  ASSERT_EQ(record.descriptors.size(), 2u);
  for (const FieldDescriptor& descriptor : record.descriptors) {
    int32_t value = 0;
    // A slot starts with a byte that tells whether a value is present, so the integer itself lies
    // one byte after the offset.
    std::memcpy(&value, record.values.data() + descriptor.Offset() + 1, 4);
    EXPECT_EQ(value, 7);
  }
  // A new type clears the value.
  params[0].SetDataType(platform::ftString);
  EXPECT_TRUE(params[1].IsNull());
  EXPECT_THROW(params.ParamByName("B"), platform::EDatabaseError);
}

TEST(CairnParams, TheRecordTrimsTextsPassesEmptyOnesAsNullAndLongOnesAsMemos) {
  TCairnParams params;
  params.Add("a").SetAsString("text   ");
  params.Add("b").SetAsString("   ");
  // The type is set before the value, because setting a type clears the value.
  params.Add("c").SetDataType(platform::ftFixedChar);
  params[2].SetValue(Variant("ab  "));
  // 600 characters exceed the limit of 512, so this text leaves the record and travels as a memo.
  params.Add("d").SetAsString(std::string(600, 'm'));
  const ParamRecord record = params.BuildParamRecord();
  auto text = [&](int i) {
    const FieldDescriptor& d = record.descriptors[static_cast<size_t>(i)];
    return std::string(reinterpret_cast<const char*>(record.values.data() + d.Offset() + 1));
  };
  auto present = [&](int i) { return record.values[record.descriptors[static_cast<size_t>(i)].Offset()] != 0; };
  EXPECT_EQ(text(0), "text");
  EXPECT_TRUE(present(0));
  // Three blanks trim to nothing, and an empty string goes as NULL.
  EXPECT_FALSE(present(1));
  EXPECT_EQ(text(2), "ab  ");
  EXPECT_EQ(record.descriptors[3].Type(), kFieldTypeBlob);
  EXPECT_EQ(record.descriptors[3].Subtype(), kSubtypeMemo);
  // blob_views is indexed by parameter position: the only memo is at 3, not 0.
  EXPECT_EQ(record.blob_views[3].size(), 600u);

  TCairnParams unknown;
  unknown.Add("x");
  try {
    unknown.BuildParamRecord();
    ADD_FAILURE() << "a parameter of no type reached the record";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("'x'"), std::string::npos) << e.what();
  }
}

TEST(CairnParams, ValuesReadBackFromTheEngineRecord) {
  TCairnParams params;
  params.Add("i").SetAsInteger(-5);
  params.Add("b").SetAsBCD(123456);
  params.Add("d").SetAsDate(platform::EncodeDate(2024, 2, 29));
  params.Add("s").SetAsString("word");
  params.Add("n").SetAsBoolean(true);
  // A type without a value is enough for the record; the slot goes as null and reads back as null.
  params.Add("z").SetDataType(platform::ftInteger);
  const ParamRecord record = params.BuildParamRecord();
  TCairnParams back;
  back.LoadFromParamRecord(record.descriptors, record.values, record.blob_views);
  ASSERT_EQ(back.Count(), 6);
  EXPECT_EQ(back[0].AsInteger(), -5);
  EXPECT_EQ(back[1].AsCurrency(), 123456);
  EXPECT_EQ(back[2].AsDate(), platform::EncodeDate(2024, 2, 29));
  EXPECT_EQ(back[3].AsString(), "word");
  EXPECT_TRUE(back[4].AsBoolean());
  EXPECT_TRUE(back[5].IsNull());
}

TEST(CairnParams, StoredDataWhoseLengthsRunPastItIsRefused) {
  std::vector<uint8_t> data = {1, 0, 0, 0, 1, 0, 0, 0, 'p', static_cast<uint8_t>(platform::ftInteger),
                               4, 0, 0, 0, 9, 0, 0, 0, 0,   1};
  TCairnParams params;
  // The intact data must load first, so that the refusal below can come only from the changed
  // length.
  params.ReadBinaryData(data);
  ASSERT_EQ(params.Count(), 1);
  EXPECT_EQ(params[0].AsInteger(), 9);
  EXPECT_TRUE(params[0].Bound());
  data[4] = 0xFF;  // a name longer than the data
  EXPECT_THROW(params.ReadBinaryData(data), platform::EDatabaseError);
}

TEST(CairnParams, ParametersReachTheStatement) {
  sql_testing::SqlDatabase db;
  auto run = [&](const std::string& sql, TCairnParams* params) {
    auto statement = db.Statement();
    statement->Prepare(sql);
    // The record is kept in a local because View() only refers to its vectors, which must outlive
    // Execute.
    const ParamRecord record = params != nullptr ? params->BuildParamRecord() : ParamRecord();
    return sql_testing::ResultRows(*statement->Execute(record.View()).cursor, "T");
  };
  auto statement = db.Statement();
  statement->Prepare("CREATE TABLE Note (ID INTEGER, Title VARCHAR(10), Body MEMO)");
  statement->Execute();
  TCairnParams params;
  SqlScanState state;
  const std::string insert = params.ParseSQL("INSERT INTO Note VALUES (:id, :title, :body)", state, true);
  params.ParamByName("id").SetAsInteger(1);
  // The trailing blanks go in the record; the column's 10 characters then cut the rest to "a title
  // th".
  params.ParamByName("title").SetAsString("a title that is too long   ");
  params.ParamByName("body").SetAsString(std::string(600, 'x'));
  statement->Prepare(insert);
  const ParamRecord record = params.BuildParamRecord();
  statement->Execute(record.View());
  params.ParamByName("id").SetAsInteger(2);
  params.ParamByName("title").SetAsString("  ");
  params.ParamByName("body").SetAsString("short");
  const ParamRecord second = params.BuildParamRecord();
  // The same prepared INSERT runs again with new values: the blank title is stored as NULL, and
  // the short string reaches the memo column with length 5.
  statement->Execute(second.View());
  EXPECT_EQ(run("SELECT ID, Title, LENGTH(Body) FROM Note ORDER BY ID", nullptr),
            (std::vector<std::vector<std::string>>{{"1", "a title th", "600"}, {"2", "NULL", "5"}}));
}

}  // namespace
}  // namespace cairn

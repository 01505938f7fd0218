// Custom functions: declarations and their refusals, the descriptors the engine takes when it
// starts, calls answered through the engine component with results converted to the declared
// type, and functions called from SQL texts and table filters.
#include "engine/components/cairn_functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_params.h"
#include "engine/components/cairn_query.h"
#include "engine/components/cairn_table.h"
#include "engine/components/components_test_support.h"
#include "engine/core/values/bcd.h"

namespace cairn {
namespace {

using components_testing::ComponentsTest;
using components_testing::MessageOf;
using namespace platform;  // the dataset names

// Fixture for tests that declare their own functions. The destructor stops the engine before it
// clears the declarations, because declarations refuse changes while the engine is active. It also
// takes the handler away, since a handler set in a test may capture that test's locals by
// reference.
class FunctionsTest : public ComponentsTest {
 protected:
  ~FunctionsTest() override {
    engine().SetActive(false);
    engine().Functions().Clear();
    engine().SetOnCustomFunction({});
  }

  // A call of the function with the arguments laid out as the expression evaluator does.
  static CustomFunctionCall Call(const std::string& name, uint8_t result_type, uint8_t result_subtype = 0) {
    CustomFunctionCall call;
    call.Name = name;
    call.ResultType = result_type;
    call.ResultSubType = result_subtype;
    return call;
  }
  // Appends one argument as a presence byte followed by size bytes of value. "abc" with size 4
  // sits at offset 0: flag 1, then 'a', 'b', 'c', 0. A null integer after it gets offset 5, flag 0
  // and four zero bytes, so the buffer ends at 10. A non-null value must have size readable bytes,
  // as all of them are copied.
  static void AddArgument(CustomFunctionCall& call, uint8_t type, const void* value, uint16_t size) {
    CustomFunctionParameter parameter;
    // Counted before the push, so the first argument is number 1 and is named Param_1.
    parameter.Number = static_cast<uint16_t>(call.Parameters.size() + 1);
    parameter.Name = "Param_" + std::to_string(parameter.Number);
    parameter.DataType = type;
    parameter.Size = size;
    // Taken before the flag is pushed: the offset points at the presence byte, and the value
    // starts one byte later.
    parameter.Offset = static_cast<uint16_t>(call.Arguments.size());
    call.Parameters.push_back(parameter);
    call.Arguments.push_back(value != nullptr ? 1 : 0);
    const size_t at = call.Arguments.size();
    call.Arguments.resize(at + size, 0);
    if (value != nullptr) std::memcpy(call.Arguments.data() + at, value, size);
  }
};

// A second Add under the same name in another case yields an item that shares the first one's name
// and type, so its own ftString and ftFloat have no effect.
TEST_F(FunctionsTest, DeclarationsShareTheirReferenceAndRefuseChangesWhileTheEngineIsActive) {
  TCairnFunctions& functions = engine().Functions();
  TCairnFunction& first = functions.Add("Twice", ftInteger, {ftInteger});
  TCairnFunction& second = functions.Add("TWICE", ftString, {ftFloat});
  EXPECT_EQ(second.Name(), "Twice") << "the first one's name";
  EXPECT_EQ(second.ResultType(), ftInteger) << "and result type";
  // A change made through the later item must be seen through the first, which shows that they
  // share one state rather than hold copies.
  second.SetResultType(ftFloat);
  EXPECT_EQ(first.ResultType(), ftFloat);
  EXPECT_EQ(&functions[1], &first) << "items by index are the references";
  EXPECT_EQ(MessageOf([&] { functions.FunctionByName("Thrice"); }), "Function 'Thrice' not found");
  // The two lookups differ on a miss: FunctionByName raises an error, FindFunction returns null.
  EXPECT_EQ(functions.FindFunction("thrice"), nullptr);

  // From here on the declarations are frozen: name, parameter types and new functions are each
  // refused with the same message.
  engine().SetActive(true);
  EXPECT_EQ(MessageOf([&] { first.SetName("Other"); }), "Cannot perform this operation when the engine is active");
  EXPECT_EQ(MessageOf([&] { first.Params()[0].SetDataType(ftString); }),
            "Cannot perform this operation when the engine is active");
  EXPECT_EQ(MessageOf([&] { functions.Add("More", ftInteger); }),
            "Cannot perform this operation when the engine is active");
  EXPECT_EQ(MessageOf([&] { first.SetName("Twice"); }), "") << "the same name changes nothing";
}

// Dataset types become pairs of engine type and subtype, so ftMemo as a result is a blob with the
// memo subtype. Each failing declaration below is added at index 1 behind the valid "Tag" and
// deleted before the next one, so that each message has one possible cause.
TEST_F(FunctionsTest, DescriptorsCarryEngineTypesAndRefuseMissingOnes) {
  TCairnFunctions& functions = engine().Functions();
  functions.Add("Tag", ftMemo, {ftString, ftBCD, ftGraphic});
  const auto descriptors = functions.BuildFunctionDescriptors();
  ASSERT_EQ(descriptors.size(), 1u);
  EXPECT_EQ(descriptors[0]->name, "Tag");
  EXPECT_EQ(descriptors[0]->result_type, kFieldTypeBlob);
  EXPECT_EQ(descriptors[0]->result_sub_type, kSubtypeMemo);
  ASSERT_EQ(descriptors[0]->parameters.size(), 3u);
  EXPECT_EQ(descriptors[0]->parameters[1].data_type, kFieldTypeBcd);
  EXPECT_EQ(descriptors[0]->parameters[2].sub_type, kSubtypeGraphic);

  functions.Add("NoResult", ftUnknown);
  EXPECT_EQ(MessageOf([&] { functions.BuildFunctionDescriptors(); }),
            "No function result type for function 'NoResult'");
  // Activation runs into the same refusal as the direct call and passes it on. The engine stays
  // inactive, which is why the declarations can still be changed below.
  EXPECT_EQ(MessageOf([&] { engine().SetActive(true); }), "No function result type for function 'NoResult'");
  EXPECT_FALSE(engine().Active()) << "the engine refused to start";
  functions.Delete(1);
  // ftVariant is a dataset type but is refused as a parameter type, with the message for a missing
  // one.
  functions.Add("NoParam", ftInteger, {ftVariant});
  EXPECT_EQ(MessageOf([&] { functions.BuildFunctionDescriptors(); }),
            "Function parameter data type missing for function 'NoParam'");
  functions.Delete(1);
  std::vector<TFieldType> many(65, ftInteger);
  functions.Add("Many", ftInteger, many);
  EXPECT_EQ(MessageOf([&] { functions.BuildFunctionDescriptors(); }), "Too many parameters for function 'Many'");
}

TEST_F(FunctionsTest, CallsAreAnsweredThroughTheEngineComponentInTheDeclaredType) {
  engine().Functions().Add("Echo", ftInteger, {ftString, ftInteger});
  engine().SetActive(true);
  // Declared as "Echo" and found as "echo", so the lookup ignores case.
  ASSERT_NE(engine().DataEngine().Services().FindCustomFunction("echo"), nullptr) << "registered at start";

  std::vector<std::string> seen;
  Variant answer;
  // The handler reads answer when it is called, so each case below changes the result by assigning
  // that variable, without setting a new handler.
  engine().SetOnCustomFunction([&](TCairnEngine&, const std::string& name, TCairnParams& params, Variant& result) {
    seen.push_back(name);
    for (int k = 0; k < params.Count(); ++k) {
      // AsString of a null parameter is an empty text, so null is spelled out here to keep the two
      // apart in the log.
      seen.push_back(params[k].Name() + "=" + (params[k].IsNull() ? "null" : params[k].Value().AsString()));
    }
    result = answer;
  });
  CustomFunctionCall call = Call("Echo", kFieldTypeInteger);
  // Size 4 takes in the closing zero of "abc". The null integer that follows still occupies its
  // four bytes.
  AddArgument(call, kFieldTypeString, "abc", 4);
  AddArgument(call, kFieldTypeInteger, nullptr, 4);

  struct Case {
    Variant answer;
    uint8_t type;
    // No value here means that the call answers NULL.
    std::optional<std::vector<uint8_t>> expected;
  };
  // Results come back as raw bytes, so the expected integer is copied in the machine's own byte
  // order.
  const auto int32_bytes = [](int32_t value) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
  };
  // Results are converted to the declared type where that is possible: 7.0 becomes the integer 7,
  // true becomes 1, and 12 as a string becomes '1', '2' and a closing zero. A text that is no
  // number, a null or empty answer, and a number for a memo all give NULL.
  const Case cases[] = {
      {Variant("42"), kFieldTypeInteger, int32_bytes(42)},
      {Variant("forty-two"), kFieldTypeInteger, std::nullopt},
      {Variant(7.0), kFieldTypeInteger, int32_bytes(7)},
      {Variant(true), kFieldTypeInteger, int32_bytes(1)},
      {Variant(12), kFieldTypeString, std::vector<uint8_t>{'1', '2', 0}},
      {Variant::Null(), kFieldTypeInteger, std::nullopt},
      {Variant(), kFieldTypeInteger, std::nullopt},
      {Variant("memo"), kFieldTypeBlob, std::vector<uint8_t>{'m', 'e', 'm', 'o', 0}},
      {Variant(5), kFieldTypeBlob, std::nullopt},
  };
  for (const Case& c : cases) {
    answer = c.answer;
    call.ResultType = c.type;
    // The call record is reused from case to case, so the subtype is set back to 0 after a memo
    // case.
    call.ResultSubType = c.type == kFieldTypeBlob ? kSubtypeMemo : 0;
    seen.clear();
    EXPECT_EQ(engine().DataEngine().Services().CallCustomFunction(call), c.expected) << c.answer.AsString();
    // The handler runs once per case and sees the same arguments whatever the result type, even
    // where its answer cannot be converted. It gets the name in upper case.
    EXPECT_EQ(seen, (std::vector<std::string>{"ECHO", "Param_1=abc", "Param_2=null"}));
  }

  // Lengths and places the call record gives are checked against what it holds: a value past the
  // end of the arguments, or a long value that is not there, reads as null.
  CustomFunctionCall damaged = Call("Echo", kFieldTypeInteger);
  AddArgument(damaged, kFieldTypeString, "abc", 4);
  // The value would now end at 0 + 1 + 400 = 401, far past the 14 bytes the buffer holds in the
  // end. The next argument is still placed correctly at 5, because AddArgument takes its offset
  // from the buffer and not from the sizes.
  damaged.Parameters[0].Size = 400;
  const int32_t long_value[2] = {10, 3};  // length 10, long value 3 of none
  AddArgument(damaged, kFieldTypeBlob, long_value, 8);
  answer = Variant(1);
  seen.clear();
  engine().DataEngine().Services().CallCustomFunction(damaged);
  EXPECT_EQ(seen, (std::vector<std::string>{"ECHO", "Param_1=null", "Param_2=null"}));

  // A long text as a string result is cut to what a value holds.
  answer = Variant(std::string(600, 'x'));
  // The last case of the loop left the record asking for a memo, so the result type has to be set
  // again.
  call.ResultType = kFieldTypeString;
  call.ResultSubType = 0;
  const auto text = engine().DataEngine().Services().CallCustomFunction(call);
  ASSERT_TRUE(text.has_value());
  // 600 characters go in, and kMaxStringChars of them plus the closing zero come out.
  EXPECT_EQ(text->size(), kMaxStringChars + 1);
}

// Functions declared on the engine component, called by the texts of the components.
class FunctionCallsTest : public ComponentsTest {
 protected:
  FunctionCallsTest() {
    TCairnFunctions& functions = engine().Functions();
    functions.Add("Twice", ftInteger, {ftInteger});
    functions.Add("Label", ftString, {ftString, ftInteger});
    functions.Add("Fails", ftInteger, {ftInteger});
    // Logs each call as NAME(parameter names) before it answers, so a call that throws is logged
    // too. Names arrive in upper case and are compared that way. Twice of a null leaves the result
    // untouched, which the tests see as NULL.
    engine().SetOnCustomFunction([this](TCairnEngine&, const std::string& name, TCairnParams& params, Variant& result) {
      std::string call = name + "(";
      for (int k = 0; k < params.Count(); ++k) call += (k > 0 ? "," : "") + params[k].Name();
      calls.push_back(call + ")");
      if (name == "FAILS") throw std::runtime_error("no answer");
      if (name == "TWICE" && !params[0].IsNull()) result = Variant(params[0].AsInteger() * 2);
      if (name == "LABEL") result = Variant(params[0].AsString() + "#" + std::to_string(params[1].AsInteger()));
    });
    default_session().SetPrivateDir(Subfolder("private"));
    PlaceCompany(database);
    // Rows 1 to 4 get a Qty equal to their ID, and a fifth row is added without one. The expected
    // results below rest on these five rows.
    database.ExecuteSQL("CREATE TABLE Item (ID INTEGER, Name VARCHAR(20), Qty INTEGER, PRIMARY KEY (ID))");
    for (int id = 1; id <= 4; ++id) {
      database.ExecuteSQL("INSERT INTO Item VALUES (" + std::to_string(id) + ", 'Item " + std::to_string(id) + "', " +
                          std::to_string(id) + ")");
    }
    database.ExecuteSQL("INSERT INTO Item (ID, Name) VALUES (5, 'No qty')");
  }
  // The handler captures this and writes to calls, so it is removed here, before the members are
  // destroyed.
  ~FunctionCallsTest() override {
    engine().SetActive(false);
    engine().Functions().Clear();
    engine().SetOnCustomFunction({});
  }

  // Every row of a SELECT, its columns joined by "|" ("null" for NULL).
  std::vector<std::string> Rows(const std::string& sql) {
    TCairnQuery query;
    query.SetDatabaseName("Company");
    query.SetSQL(sql);
    // Errors in the statement come out of this helper as exceptions, which the error test catches
    // through MessageOf.
    query.Open();
    std::vector<std::string> rows;
    for (; !query.Eof(); query.Next()) {
      std::string row;
      for (int k = 0; k < query.Fields().Count(); ++k) {
        const TField& field = query.Fields()[k];
        row += (k > 0 ? "|" : "") + (field.IsNull() ? std::string("null") : field.AsString());
      }
      rows.push_back(row);
    }
    return rows;
  }

  TCairnDatabase database;
  // One entry for each call the handler received, such as "TWICE(Item_Qty_1)". It grows over a
  // whole test unless the test clears it.
  std::vector<std::string> calls;
};

// The condition Twice(Qty) > 4 keeps rows 3 and 4, with 6 and 8. Rows 1 and 2 give 2 and 4, and
// the NULL of row 5 does not satisfy it. The lower-case "label" finds the function as well.
TEST_F(FunctionCallsTest, SqlCallsThemInSelectListsAndConditions) {
  EXPECT_EQ(Rows("SELECT ID, Twice(Qty), label(Name, ID + 10) FROM Item WHERE Twice(Qty) > 4 ORDER BY ID"),
            (std::vector<std::string>{"3|6|Item 3#13", "4|8|Item 4#14"}));
  // A column argument is named by its table, a computed one by its place.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "TWICE(Item_Qty_1)"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "LABEL(Item_Name_1,Param_2)"), calls.end());

  // A NULL argument reaches the handler as a null parameter; a call without arguments from the
  // table is worked out once, as any constant.
  EXPECT_EQ(Rows("SELECT Twice(Qty) FROM Item WHERE ID = 5"), (std::vector<std::string>{"null"}));
  // Without this the earlier statements' calls would spoil the count and the first entry checked
  // below.
  calls.clear();
  EXPECT_EQ(Rows("SELECT ID FROM Item WHERE ID = TWICE(2)"), (std::vector<std::string>{"4"}));
  // The table has five rows, so one call per row would log at least five.
  EXPECT_LT(calls.size(), 5u) << "not once per row";
  EXPECT_EQ(calls.front(), "TWICE(Param_1)");

  // Data-changing statements call them too.
  EXPECT_EQ(database.ExecuteSQL("UPDATE Item SET Qty = Twice(Qty) WHERE Twice(ID) <= 4"), 2);
  // Twice(ID) <= 4 holds for IDs 1 and 2, whose quantities are doubled to 2 and 4. Row 3 keeps its
  // 3.
  EXPECT_EQ(Rows("SELECT ID, Qty FROM Item WHERE ID <= 3 ORDER BY ID"),
            (std::vector<std::string>{"1|2", "2|4", "3|3"}));
}

TEST_F(FunctionCallsTest, TableFiltersCallThem) {
  TCairnTable items;
  items.SetDatabaseName("Company");
  items.SetTableName("Item");
  items.Open();
  // Rows 3 and 4 pass by the first half. Row 5 has no Qty, so that half is NULL for it, and it
  // passes by its label 'No qty#5'.
  items.SetFilterText("Twice(Qty) >= 6 OR Label(Name, ID) = 'No qty#5'");
  items.SetFiltered(true);
  std::vector<int> ids;
  for (items.First(); !items.Eof(); items.Next()) ids.push_back(items.FieldByName("ID").AsInteger());
  EXPECT_EQ(ids, (std::vector<int>{3, 4, 5}));
  EXPECT_NE(std::find(calls.begin(), calls.end(), "TWICE(Item_Qty_1)"), calls.end()) << "named by the cursor's table";
}

TEST_F(FunctionCallsTest, ErrorsOfCallsAndTheirHandlers) {
  // A handler that raises gives NULL, and the statement goes on.
  EXPECT_EQ(Rows("SELECT ID, Fails(ID) FROM Item WHERE ID < 3 ORDER BY ID"),
            (std::vector<std::string>{"1|null", "2|null"}));

  // Calls are checked as they are written: the count of arguments and their types.
  struct Case {
    const char* sql;
    const char* message;
  };
  // Columns count from 1 and point at the offending token: in "SELECT Twice(ID, 2)" the name
  // starts at 8, the bracket is at 13 and the comma at 16.
  const Case cases[] = {
      {"SELECT Twice(ID, 2) FROM Item", "Expected ) but instead found , in SELECT SQL statement at line 1, column 16"},
      {"SELECT Twice() FROM Item",
       "Expected expression but instead found ) in SELECT SQL statement at line 1, column 14"},
      {"SELECT Twice(Name) FROM Item",
       "Expected Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but instead "
       "found Name in SELECT SQL statement at line 1, column 14"},
      {"SELECT Twice FROM Item", "Expected ( but instead found FROM in SELECT SQL statement at line 1, column 14"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageOf([&] { Rows(c.sql); }),
              std::string("Cairn Engine Error # 11949 SQL parsing error - ") + c.message)
        << c.sql;
  }

  TCairnTable items;
  items.SetDatabaseName("Company");
  items.SetTableName("Item");
  items.Open();
  // Filtering is switched on before the text is set, so that SetFilterText itself raises the
  // error.
  items.SetFiltered(true);
  EXPECT_EQ(MessageOf([&] { items.SetFilterText("Twice(Name) = 2"); }),
            "Cairn Engine Error # 10051 Filter error for the table 'Item' - Expected Boolean, SmallInt, Word, AutoInc, "
            "Integer, LargeInt, Currency, Float, or BCD expression but instead found Name in filter expression at line "
            "1, column 7");

  // Without a handler every call is NULL.
  engine().SetOnCustomFunction({});
  EXPECT_EQ(Rows("SELECT Twice(ID) FROM Item WHERE ID = 1"), (std::vector<std::string>{"null"}));
}

}  // namespace
}  // namespace cairn

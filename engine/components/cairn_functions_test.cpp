// Custom functions: declarations and their refusals, the descriptors the engine takes when it
// starts, and calls answered through the engine component with results converted to the declared
// type.
#include "engine/components/cairn_functions.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_params.h"
#include "engine/components/components_test_support.h"
#include "engine/core/values/bcd.h"

namespace cairn {
namespace {

using components_testing::ComponentsTest;
using components_testing::MessageOf;
using namespace platform;  // the dataset names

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
  static void AddArgument(CustomFunctionCall& call, uint8_t type, const void* value, uint16_t size) {
    CustomFunctionParameter parameter;
    parameter.Number = static_cast<uint16_t>(call.Parameters.size() + 1);
    parameter.Name = "Param_" + std::to_string(parameter.Number);
    parameter.DataType = type;
    parameter.Size = size;
    parameter.Offset = static_cast<uint16_t>(call.Arguments.size());
    call.Parameters.push_back(parameter);
    call.Arguments.push_back(value != nullptr ? 1 : 0);
    const size_t at = call.Arguments.size();
    call.Arguments.resize(at + size, 0);
    if (value != nullptr) std::memcpy(call.Arguments.data() + at, value, size);
  }
};

TEST_F(FunctionsTest, DeclarationsShareTheirReferenceAndRefuseChangesWhileTheEngineIsActive) {
  TCairnFunctions& functions = engine().Functions();
  TCairnFunction& first = functions.Add("Twice", ftInteger, {ftInteger});
  TCairnFunction& second = functions.Add("TWICE", ftString, {ftFloat});
  EXPECT_EQ(second.Name(), "Twice") << "the first one's name";
  EXPECT_EQ(second.ResultType(), ftInteger) << "and result type";
  second.SetResultType(ftFloat);
  EXPECT_EQ(first.ResultType(), ftFloat);
  EXPECT_EQ(&functions[1], &first) << "items by index are the references";
  EXPECT_EQ(MessageOf([&] { functions.FunctionByName("Thrice"); }), "Function 'Thrice' not found");
  EXPECT_EQ(functions.FindFunction("thrice"), nullptr);

  engine().SetActive(true);
  EXPECT_EQ(MessageOf([&] { first.SetName("Other"); }), "Cannot perform this operation when the engine is active");
  EXPECT_EQ(MessageOf([&] { first.Params()[0].SetDataType(ftString); }),
            "Cannot perform this operation when the engine is active");
  EXPECT_EQ(MessageOf([&] { functions.Add("More", ftInteger); }),
            "Cannot perform this operation when the engine is active");
  EXPECT_EQ(MessageOf([&] { first.SetName("Twice"); }), "") << "the same name changes nothing";
}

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
  EXPECT_EQ(MessageOf([&] { engine().SetActive(true); }), "No function result type for function 'NoResult'");
  EXPECT_FALSE(engine().Active()) << "the engine refused to start";
  functions.Delete(1);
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
  ASSERT_NE(engine().DataEngine().Services().FindCustomFunction("echo"), nullptr) << "registered at start";

  std::vector<std::string> seen;
  Variant answer;
  engine().SetOnCustomFunction([&](TCairnEngine&, const std::string& name, TCairnParams& params, Variant& result) {
    seen.push_back(name);
    for (int k = 0; k < params.Count(); ++k) {
      seen.push_back(params[k].Name() + "=" + (params[k].IsNull() ? "null" : params[k].Value().AsString()));
    }
    result = answer;
  });
  CustomFunctionCall call = Call("Echo", kFieldTypeInteger);
  AddArgument(call, kFieldTypeString, "abc", 4);
  AddArgument(call, kFieldTypeInteger, nullptr, 4);

  struct Case {
    Variant answer;
    uint8_t type;
    std::optional<std::vector<uint8_t>> expected;
  };
  const auto int32_bytes = [](int32_t value) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
  };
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
    call.ResultSubType = c.type == kFieldTypeBlob ? kSubtypeMemo : 0;
    seen.clear();
    EXPECT_EQ(engine().DataEngine().Services().CallCustomFunction(call), c.expected) << c.answer.AsString();
    EXPECT_EQ(seen, (std::vector<std::string>{"ECHO", "Param_1=abc", "Param_2=null"}));
  }

  // Lengths and places the call record gives are checked against what it holds: a value past the
  // end of the arguments, or a long value that is not there, reads as null.
  CustomFunctionCall damaged = Call("Echo", kFieldTypeInteger);
  AddArgument(damaged, kFieldTypeString, "abc", 4);
  damaged.Parameters[0].Size = 400;
  const int32_t long_value[2] = {10, 3};  // length 10, long value 3 of none
  AddArgument(damaged, kFieldTypeBlob, long_value, 8);
  answer = Variant(1);
  seen.clear();
  engine().DataEngine().Services().CallCustomFunction(damaged);
  EXPECT_EQ(seen, (std::vector<std::string>{"ECHO", "Param_1=null", "Param_2=null"}));

  // A long text as a string result is cut to what a value holds.
  answer = Variant(std::string(600, 'x'));
  call.ResultType = kFieldTypeString;
  call.ResultSubType = 0;
  const auto text = engine().DataEngine().Services().CallCustomFunction(call);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->size(), kMaxStringChars + 1);
}

}  // namespace
}  // namespace cairn

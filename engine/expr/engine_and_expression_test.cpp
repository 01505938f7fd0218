// The engine's headers and the expression language's in one file: one custom-function
// descriptor and one call record serve both, so a function registered with the engine is parsed,
// checked and evaluated by the expression language and called through the engine's hook.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine/component_interface.h"
#include "engine/core/engine/data_engine.h"
#include "engine/core/engine/engine_hooks.h"
#include "engine/expr/engine_custom_functions.h"
#include "engine/expr/expression_eval_test_support.h"
#include "engine/expr/expression_seams.h"
#include "engine/expr/record_access.h"

namespace cairn {
namespace {

using eval_test::Harness;
using eval_test::TestRecord;

void RegisterTwice(void*, uint16_t& count, std::vector<std::unique_ptr<CustomFunctionDescriptor>>& list, int32_t) {
  auto twice = std::make_unique<CustomFunctionDescriptor>();
  twice->name = "Twice";
  twice->result_type = kFieldTypeInteger;
  twice->parameters = {{kFieldTypeInteger, kSubtypeNone}};
  list.push_back(std::move(twice));
  count = 1;
}

void CallTwice(void* seen, const CustomFunctionCall& call, int32_t, std::optional<std::vector<uint8_t>>& result) {
  *static_cast<std::string*>(seen) = call.Name;
  int32_t value = 0;
  std::memcpy(&value, call.Arguments.data() + call.Parameters.at(0).Offset + 1, sizeof value);
  value *= 2;
  result = std::vector<uint8_t>(sizeof value);
  std::memcpy(result->data(), &value, sizeof value);
}

TEST(EngineAndExpression, AFunctionRegisteredWithTheEngineIsCalledFromAnExpression) {
  TDataEngine engine;
  std::string seen;
  engine.Events().SetFunctionsHook(nullptr, &RegisterTwice);
  engine.Events().SetOnCustomFunction(&seen, &CallTwice);
  engine.Start("cairn.lck");

  EngineCustomFunctions functions(engine.Services());
  Harness h;
  h.parser.CustomFunctions = h.verifier.CustomFunctions = &functions;
  TestRecord r;
  r.Set<int32_t>("i", 21);
  auto twice = h.Compile("twice(i)");
  ExpEvalContext context = h.Context(r);
  functions.Install(context);
  EvaluateExpression(*twice, context);
  EXPECT_EQ(eval_test::ValueText(*twice), "42");
  EXPECT_EQ(seen, "TWICE");
  engine.Stop();
}

}  // namespace
}  // namespace cairn

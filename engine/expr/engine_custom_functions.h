// The engine's custom functions as the expression language sees them: the catalogue the parser and
// the type checker look names up in, and the caller the evaluator hands each call to. The cursor
// (filters) and the SQL statement each hold one over their engine.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/engine/engine_services.h"
#include "engine/expr/expression_seams.h"
#include "engine/expr/record_access.h"

namespace cairn {

class EngineCustomFunctions final : public CustomFunctionCatalog, public ExpCustomFunctionCaller {
 public:
  explicit EngineCustomFunctions(EngineServices& services) : services_(services) {}

  const CustomFunctionDescriptor* FindCustomFunction(std::string_view name) const override {
    return services_.FindCustomFunction(name);
  }
  // False (NULL) when no hook is installed or the hook gives no value.
  bool CallCustomFunction(const CustomFunctionCall& call, std::vector<uint8_t>& result) override;

  // Lets an evaluation run look functions up and call them here.
  void Install(ExpEvalContext& context) {
    context.CustomFunctions = this;
    context.CustomFunctionCaller = this;
  }

 private:
  EngineServices& services_;
};

}  // namespace cairn

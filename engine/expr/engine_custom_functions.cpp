/*
 * Passes a custom function call to the engine services and turns a missing value into false,
 * leaving result untouched.
 */
#include "engine/expr/engine_custom_functions.h"

#include <optional>
#include <utility>

namespace cairn {

bool EngineCustomFunctions::CallCustomFunction(const CustomFunctionCall& call, std::vector<uint8_t>& result) {
  std::optional<std::vector<uint8_t>> value = services_.CallCustomFunction(call);
  if (!value) return false;
  result = std::move(*value);
  return true;
}

}  // namespace cairn

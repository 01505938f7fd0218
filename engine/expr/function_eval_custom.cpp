// Calls of custom functions registered with the engine: parameter descriptors and the argument
// buffer handed to the engine's hook.
//
// Argument buffer: per parameter one null-indicator byte (1 = has a value) and then the value in
// its external form. Offsets are 16-bit, so a call whose buffer would pass 65,535 bytes is refused
// before the hook runs. BLOBs and strings of more than 512 characters are passed as an int32
// length and an int32 index into the call's list of long values.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/field_types.h"
#include "engine/expr/expression_eval.h"
#include "engine/expr/function_eval.h"
#include "engine/expr/operator_eval.h"

namespace cairn {

namespace {

// Evaluates a custom-function token in one pass: finds the descriptor, evaluates the arguments and
// packs them into a call, runs the hook, then copies the returned bytes into the token. The
// descriptor decides how many arguments are read, while their types and sizes come from the
// evaluated arguments themselves. Refusals are raised before the hook is reached, but a missing
// function, a missing hook or a hook that throws a std::exception gives NULL.
constexpr size_t kMaxParameterNameLength = 60;
constexpr uint16_t kLongValueSize = 8;

// DataSize counts a string's terminator, so one is taken off before the comparison: 512 characters
// have DataSize 513 and still travel inline.
bool IsLongValue(const TExpToken& argument) {
  return argument.DataType == kFieldTypeBlob ||
         (argument.DataType == kFieldTypeString && argument.DataSize - 1 > static_cast<int32_t>(kMaxStringChars));
}

// A column is named table_column_number, with the qualifier standing in when its source has no
// table name to give; other arguments become Param_number.
std::string ParameterName(const TExpToken& argument, size_t number) {
  std::string name;
  if (argument.Kind != kTokenColumn) {
    name = "Param_" + std::to_string(number);
  } else {
    const auto* source = dynamic_cast<const ExpNamedSource*>(argument.Source);
    name = (source != nullptr ? source->SourceTableName() : argument.Qualifier) + "_" + argument.Name + "_" +
           std::to_string(number);
  }
  if (name.size() > kMaxParameterNameLength) name.resize(kMaxParameterNameLength);
  return name;
}

[[noreturn]] void RefuseCall(const std::string& name, const std::string& why) {
  ErrorContext error;
  error.Message = "Custom function " + name + " cannot be called: " + why;
  RaiseEngineError(CAIRN_SQLEXEC, error);
}

}  // namespace

void EvaluateCustomFunction(TExpToken& token, const ExpEvalContext& context) {
  // The descriptor found is kept in the token, so later rows skip the lookup. It must therefore
  // stay valid for as long as the token is evaluated.
  if (token.CustomFunction == nullptr && context.CustomFunctions != nullptr) {
    token.CustomFunction = context.CustomFunctions->FindCustomFunction(token.Text);
  }
  const CustomFunctionDescriptor* function = token.CustomFunction;
  if (function == nullptr || context.CustomFunctionCaller == nullptr) {
    SetNullValue(token);
    return;
  }
  const size_t count = function->parameters.size();
  if (count > kMaxCustomFunctionParameters) RefuseCall(token.Text, "too many parameters");

  CustomFunctionCall call;
  call.Name = token.Text;
  std::transform(call.Name.begin(), call.Name.end(), call.Name.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
  call.ResultType = token.DataType;
  call.ResultSubType = token.SubType;
  call.Parameters.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    TExpToken& argument = RequiredArgument(token, i);
    EvaluateExpression(argument, context);
    const bool long_value = IsLongValue(argument);
    // Clamping to the argument's own buffer keeps the copies below from reading past it, and turns
    // a negative size into 0.
    const int32_t value_size = long_value ? kLongValueSize : std::clamp(argument.DataSize, 0, argument.BufferSize());
    const size_t offset = call.Arguments.size();
    // The 1 is the indicator byte. Two int32 arguments take 5 bytes each, at offsets 0 and 5. The
    // check also keeps the 16-bit casts below from wrapping.
    if (offset + 1 + static_cast<size_t>(value_size) > kMaxCustomFunctionBuffer) {
      RefuseCall(token.Text, "its arguments take more than 65535 bytes");
    }
    CustomFunctionParameter parameter;
    parameter.Number = static_cast<uint16_t>(i + 1);
    parameter.Name = ParameterName(argument, i + 1);
    parameter.DataType = long_value ? kFieldTypeBlob : argument.DataType;
    parameter.SubType = long_value && argument.DataType == kFieldTypeString ? kSubtypeMemo : argument.SubType;
    parameter.Size = static_cast<uint16_t>(value_size);
    parameter.Scale = argument.Scale;
    parameter.Offset = static_cast<uint16_t>(offset);
    call.Parameters.push_back(parameter);

    call.Arguments.resize(offset + 1 + static_cast<size_t>(value_size), 0);
    // Taken after the resize, which may move the buffer. The new bytes are zero, so a text shorter
    // than its slot ends in a terminator.
    uint8_t* slot = call.Arguments.data() + offset;
    bool has_value = !argument.IsNull;
    if (long_value) {
      // A memo BLOB is passed without its last byte; other long values use their whole DataSize.
      const int32_t length = argument.DataType == kFieldTypeBlob && argument.SubType == kSubtypeMemo
                                 ? std::max(argument.DataSize - 1, 0)
                                 : std::clamp(argument.DataSize, 0, argument.BufferSize());
      const int32_t index = static_cast<int32_t>(call.LongValues.size());
      call.LongValues.emplace_back(argument.Value(), static_cast<size_t>(std::min(length, argument.BufferSize())));
      CopyBytes(slot + 1, &length, sizeof length);
      CopyBytes(slot + 1 + sizeof length, &index, sizeof index);
    } else if (argument.DataType == kFieldTypeString && argument.SubType != kSubtypeFixedChar) {
      // Trailing blanks are cut, so a text of blanks alone becomes empty and is marked as having
      // no value. Fixed CHAR values skip this branch and keep their padding.
      std::string_view text = TokenText(argument);
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      text = text.substr(0, static_cast<size_t>(std::max(value_size - 1, 0)));
      CopyBytes(slot + 1, text.data(), text.size());
      has_value = !text.empty();
    } else {
      CopyBytes(slot + 1, argument.Value(), static_cast<size_t>(value_size));
    }
    slot[0] = has_value ? 1 : 0;
  }

  std::vector<uint8_t> result;
  bool has_result = false;
  try {
    has_result = context.CustomFunctionCaller->CallCustomFunction(call, result);
  } catch (const std::exception&) {
    has_result = false;
  }
  // An oversized result gives NULL, not an error, and the bound keeps the size within int32 for
  // the casts below.
  if (!has_result || result.size() > static_cast<size_t>(kMaxTextResultSize)) {
    SetNullValue(token);
    return;
  }
  token.SetDataSize(static_cast<int32_t>(result.size()));
  // One byte beyond the data is needed for the zero written after the copy.
  if (token.BufferSize() < static_cast<int32_t>(result.size()) + 1) {
    token.SetBufferSize(static_cast<int32_t>(result.size()) + 1);
  }
  CopyBytes(token.Value(), result.data(), result.size());
  token.Value()[result.size()] = 0;
}

}  // namespace cairn

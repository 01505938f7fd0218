// The custom-function descriptor and call record, shared by the engine object (which registers
// the functions and calls the hook) and the expression language (which parses, checks and
// evaluates the calls).
//
// One parameter limit for both: kMaxCustomFunctionParameters = 64. The descriptor's count of
// parameters is one byte and its room is 64 declared (type, subtype) pairs, and the engine
// component registers functions in that form; 1,023 is the number of functions the engine
// takes, not a number of parameters. Holding calls to the same 64 also keeps every argument
// buffer far below its 16-bit offsets (64 arguments of at most 514 bytes each).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/values/field_types.h"

namespace cairn {

// Longest custom-function name the descriptor keeps.
constexpr size_t kMaxCustomFunctionNameLength = 128;
// Parameters one descriptor can declare, and one call can pass (see above).
constexpr size_t kMaxCustomFunctionParameters = 64;
// Custom functions the engine takes from the functions hook.
constexpr uint16_t kMaxCustomFunctions = 1023;
// Argument buffers of a call: offsets are 16-bit.
constexpr size_t kMaxCustomFunctionBuffer = 65535;

// One registered custom function, made by the engine component and owned by the engine once
// handed over. A declared data type is never 0.
struct CustomFunctionDescriptor {
  struct Parameter {
    EngineFieldType data_type = kFieldTypeUnknown;
    FieldSubtype sub_type = kSubtypeNone;
  };
  std::string name;  // at most 128 characters
  EngineFieldType result_type = kFieldTypeUnknown;
  FieldSubtype result_sub_type = kSubtypeNone;
  std::vector<Parameter> parameters;  // at most kMaxCustomFunctionParameters
};

// One parameter of a custom-function call.
struct CustomFunctionParameter {
  uint16_t Number = 0;   // 1-based
  std::string Name;      // at most 60 characters
  uint8_t DataType = 0;  // external type
  uint8_t SubType = 0;   // external subtype
  uint16_t Size = 0;     // external size: bytes of the value in the argument buffer
  uint8_t Scale = 0;     // decimals of a BCD value
  uint16_t Offset = 0;   // position of the parameter's null-indicator byte in the buffer
};

// A custom-function call as handed to the engine's hook. The argument buffer holds, per
// parameter, one null-indicator byte and then the value; BLOB values and strings of more than
// 512 characters take 8 bytes: an int32 length and an int32 index into `LongValues`, which
// points at the bytes (no pointer is ever stored in the buffer).
struct CustomFunctionCall {
  std::string Name;  // upper case
  std::vector<CustomFunctionParameter> Parameters;
  std::vector<uint8_t> Arguments;
  std::vector<std::span<const uint8_t>> LongValues;
  uint8_t ResultType = 0;
  uint8_t ResultSubType = 0;
};

}  // namespace cairn

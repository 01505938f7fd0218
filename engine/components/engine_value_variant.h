// Values of the engine's field types (their stored forms, engine/core/values/field_types.h) as the
// Variants the components hand to the application, and Variants back as engine values: what
// custom-function arguments and results travel as.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/core/values/field_types.h"
#include "platform/dataset/variant.h"

namespace cairn {

// The value in `value` (at least the type's size) as a Variant: texts up to their terminator,
// dates and times as date-times, BCD as currency, bytes as bytes; Null for a type the engine keeps
// no values of, or bytes too few for the type.
platform::Variant VariantOfEngineValue(EngineFieldType type, FieldSubtype subtype, std::span<const uint8_t> value);

struct EngineValue {
  EngineFieldType type = kFieldTypeUnknown;
  int scale = 0;  // decimals of a BCD value
  std::vector<uint8_t> bytes{};
};

// A Variant as a value of its own engine kind: 16-bit integers smallint, integers and words
// integer, 64-bit integers largeint, doubles float, currency BCD with 4 decimals, date-times
// timestamps, Booleans boolean, strings terminated text (at most 512 characters). None for null,
// bytes and arrays.
std::optional<EngineValue> EngineValueOfVariant(const platform::Variant& value);

}  // namespace cairn

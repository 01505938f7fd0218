// Where a field's stored value lies in a record of the layout it was taken from.
//
// A slot is taken once from the field's descriptor, so that a walk reads every value of every row
// without going back to the descriptor: a null byte at `offset` (0: null), then `size` bytes of
// value (a BLOB field's 4-byte reference). A slot is valid for records of the layout it was taken
// from; whoever keeps one takes it again when that layout changes.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "engine/core/formats/data_file_header.h"
#include "engine/core/values/field_types.h"

namespace cairn {

struct FieldSlot {
  uint32_t offset = 0;
  uint32_t size = 0;

  static FieldSlot Of(const FieldDescriptor& field) {
    return {field.Offset(), field.Type() == kFieldTypeBlob ? 4u : static_cast<uint32_t>(field.FieldSize())};
  }
  // True when the field is null in `record`; otherwise min(size, value.size()) bytes of the value go
  // into `value`. `record` holds the slot's layout.
  bool Read(const uint8_t* record, std::span<uint8_t> value) const {
    const uint8_t* at = record + offset;
    if (at[0] == 0) return true;
    const size_t n = size < value.size() ? size : value.size();
    // Integers and floats, the common values, copied without a call.
    if (n == 4) {
      std::memcpy(value.data(), at + 1, 4);
    } else if (n == 8) {
      std::memcpy(value.data(), at + 1, 8);
    } else if (n != 0) {
      std::memcpy(value.data(), at + 1, n);
    }
    return false;
  }
};

}  // namespace cairn

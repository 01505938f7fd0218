// Column values of a record buffer, read in place for the expression evaluator.
#include "engine/cursor/record_columns.h"

#include <algorithm>
#include <cstring>

#include "engine/core/values/field_types.h"

namespace cairn {

bool RecordColumns::AddColumn(TExpToken& token, const FieldDescriptor& descriptor) {
  if (descriptor.Type() == kFieldTypeBlob) return false;
  // The size is taken without the null byte, so Fill can read that many bytes from offset + 1.
  Column column{&token, descriptor.Offset(), descriptor.FieldSize(), descriptor.Type() == kFieldTypeString};
  // Buffers are sized once here, so Load never allocates.
  const int32_t needed = std::max<int32_t>(column.size + 1, kTokenMinBufferSize);
  // The extra byte holds the zero Fill appends: a text filling all 20 stored bytes puts it at
  // value[20]. A larger buffer is kept.
  if (token.BufferSize() < needed) token.SetBufferSize(needed);
  if (token.Source == nullptr) token.Source = source_;
  columns_.push_back(column);
  return true;
}

void RecordColumns::Fill(const Column& column, const uint8_t* row) {
  TExpToken& token = *column.token;
  const uint8_t* stored = row + column.offset;
  uint8_t* value = token.Value();
  // A zero byte here marks NULL; any other value means data follows.
  token.IsNull = stored[0] == 0;
  if (column.text) {
    const size_t length = token.IsNull ? 0 : strnlen(reinterpret_cast<const char*>(stored + 1), column.size);
    std::memcpy(value, stored + 1, length);
    value[length] = 0;
    token.DataSize = static_cast<int32_t>(length + 1);
    return;
  }
  if (token.IsNull) {
    // Clears what the previous record left in the reused buffer.
    std::memset(value, 0, column.size);
  } else {
    std::memcpy(value, stored + 1, column.size);
  }
}

void RecordColumns::ReadColumn(ExpObject* /*owner*/, const uint8_t* row, TExpToken& column) {
  for (const Column& bound : columns_) {
    // Matched by token address, not field number; a token never bound keeps its old value.
    if (bound.token == &column) {
      Fill(bound, row);
      return;
    }
  }
}

}  // namespace cairn

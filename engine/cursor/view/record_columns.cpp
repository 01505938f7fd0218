// Column values of a record buffer, read in place for the expression evaluator.
#include "engine/cursor/view/record_columns.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/field_types.h"

namespace cairn {

namespace {

// A BLOB field's bytes after its null byte: the first block of its chain, then its BLOB id.
constexpr size_t kBlobFirstBlock = 1;
constexpr size_t kBlobID = 5;

}  // namespace

bool RecordColumns::AddColumn(TExpToken& token, const FieldDescriptor& descriptor) {
  const bool blob = descriptor.Type() == kFieldTypeBlob;
  if (blob && blobs_ == nullptr) return false;
  const bool text = descriptor.Type() == kFieldTypeString || (blob && descriptor.Subtype() == kSubtypeMemo);
  Column column{&token, descriptor.Number(), descriptor.Offset(), descriptor.FieldSize(), text, blob};
  // Buffers are sized once here, so Load never allocates for a column stored in the record.
  const int32_t needed = std::max<int32_t>(column.size + 1, kTokenMinBufferSize);
  if (token.BufferSize() < needed) token.SetBufferSize(needed);
  if (token.Source == nullptr) token.Source = source_;
  columns_.push_back(column);
  has_blobs_ = has_blobs_ || blob;
  return true;
}

namespace {

// Copies a text stored in `size` bytes (zero-terminated when shorter) and its terminator; returns
// its length. Eight bytes a step: a filter copies the texts of every record it reads, most of them
// short, and a library call for the length and another for the copy cost more than the copy. Bytes
// after the terminator, up to the step's end, are written too: nothing reads a text past its
// terminator, and every write stays within the field's size plus the terminator, which AddColumn
// gave the buffer.
[[gnu::always_inline]] inline size_t CopyStoredText(uint8_t* to, const uint8_t* from, size_t size) {
  static_assert(std::endian::native == std::endian::little, "the first zero byte is the lowest flagged one");
  constexpr uint64_t kLow = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  size_t n = 0;
  for (; n + 8 <= size; n += 8) {
    uint64_t word;
    std::memcpy(&word, from + n, 8);
    std::memcpy(to + n, &word, 8);
    const uint64_t zero = (word - kLow) & ~word & kHigh;
    if (zero != 0) {
      n += static_cast<size_t>(std::countr_zero(zero)) / 8;
      to[n] = 0;
      return n;
    }
  }
  for (; n < size && from[n] != 0; ++n) to[n] = from[n];
  to[n] = 0;
  return n;
}

}  // namespace

[[gnu::always_inline]] inline void RecordColumns::Fill(const Column& column, const uint8_t* row) {
  TExpToken& token = *column.token;
  const uint8_t* stored = row + column.offset;
  uint8_t* value = token.Value();
  const bool null = stored[0] == 0;
  token.IsNull = null;
  if (column.text) {
    const size_t length = null ? (value[0] = 0, 0) : CopyStoredText(value, stored + 1, column.size);
    token.DataSize = static_cast<int32_t>(length + 1);
    return;
  }
  // The sizes of numbers and dates are copied without a library call: a filter fills every
  // column of every record it reads.
  const uint8_t* source = stored + 1;
  static constexpr uint8_t kZeros[8] = {};
  switch (column.size) {
    case 2:
      std::memcpy(value, null ? kZeros : source, 2);
      return;
    case 4:
      std::memcpy(value, null ? kZeros : source, 4);
      return;
    case 8:
      std::memcpy(value, null ? kZeros : source, 8);
      return;
    default:
      break;
  }
  if (null) {
    std::memset(value, 0, column.size);
  } else {
    std::memcpy(value, source, column.size);
  }
}

void RecordColumns::Load(const uint8_t* row) {
  if (!has_blobs_) {
    for (const Column& column : columns_) Fill(column, row);
    return;
  }
  references_.clear();
  for (const Column& column : columns_) {
    if (column.blob) {
      references_.push_back(Reference(column, row));
    } else {
      Fill(column, row);
    }
  }
  for (const BlobReference& reference : references_) FillBlob(reference);
}

RecordColumns::BlobReference RecordColumns::Reference(const Column& column, const uint8_t* row) {
  const std::span<const uint8_t> stored(row + column.offset, kBlobID + 4);
  return {&column, stored[0] == 0, bytes::GetI32(stored, kBlobFirstBlock), bytes::GetI32(stored, kBlobID)};
}

void RecordColumns::FillBlob(const BlobReference& reference) {
  const Column& column = *reference.column;
  TExpToken& token = *column.token;
  value_.clear();
  if (!reference.null) blobs_->ReadBlobValue(column.field, reference.first_block, reference.blob_id, value_);
  token.IsNull = value_.empty();
  const int32_t size = static_cast<int32_t>(value_.size());
  if (token.BufferSize() < size + 1) token.SetBufferSize(size + 1);
  std::copy(value_.begin(), value_.end(), token.Value());
  token.Value()[size] = 0;
  token.DataSize = column.text ? size + 1 : size;
}

bool RecordColumns::ColumnPlace(const TExpToken& column, uint16_t& offset, uint16_t& size) const {
  for (const Column& bound : columns_) {
    if (bound.token != &column) continue;
    if (bound.blob) return false;
    offset = bound.offset;
    size = bound.size;
    return true;
  }
  return false;
}

void RecordColumns::ReadColumn(ExpObject* /*owner*/, const uint8_t* row, TExpToken& column) {
  for (const Column& bound : columns_) {
    if (bound.token != &column) continue;
    if (bound.blob) {
      FillBlob(Reference(bound, row));
    } else {
      Fill(bound, row);
    }
    return;
  }
}

}  // namespace cairn

// The field descriptors of one open cursor, as the cursor gives them out: its own fields
// (TDataCursor::Fields) or the table's stored ones (TDataCursor::TableFields).
//
// A FieldList is a view: it holds the descriptors where the cursor keeps them and the cursor that
// names them in errors, and is valid until the cursor's layout changes (Close, Open, a
// restructure). Take it again rather than keep it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core/formats/data_file_header.h"

namespace cairn {

class TDataCursor;

// Which numbering a field number of a call is in: the cursor's fields (its own layout, with the
// computed and hidden columns of a statement's result) or the table's stored fields.
enum class FieldNumbering : uint8_t { kCursor, kTable };

class FieldList {
 public:
  FieldList(const TDataCursor& cursor, FieldNumbering numbering, std::span<const FieldDescriptor> fields)
      : cursor_(&cursor), numbering_(numbering), fields_(fields) {}

  // 0 while the cursor is closed.
  int32_t Count() const { return static_cast<int32_t>(fields_.size()); }
  int32_t BlobCount() const;
  // Field n (from 1); nullptr out of range.
  const FieldDescriptor* At(int32_t n) const {
    return n >= 1 && n <= Count() ? &fields_[static_cast<size_t>(n - 1)] : nullptr;
  }
  // The same, 9985 out of range.
  const FieldDescriptor& Get(int32_t n) const;
  // By name, ignoring case; 9985 for an unknown name.
  const FieldDescriptor& ByName(std::string_view name) const;
  // A field of that name (ignoring case); the RecordID and RecordHash are none.
  bool Exists(std::string_view name) const { return NumberByName(name) > 0; }
  // -1 RecordID, -2 RecordHash, 0 unknown.
  int32_t NumberByName(std::string_view name) const;
  // The table's descriptor behind the field of that name; nullptr for a computed field, one that
  // names no table field, or an unknown name.
  const FieldDescriptor* BaseOf(std::string_view name) const;

  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

 private:
  const TDataCursor* cursor_;
  FieldNumbering numbering_;
  std::span<const FieldDescriptor> fields_;
};

}  // namespace cairn

// A local cursor on one company table with its record buffer and its fields found by name: how
// the application benchmarks write and read rows straight through the cursor, the reference their
// services are measured against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/database/local_database.h"
#include "engine/cursor/local/local_cursor.h"

namespace bench_support {

class TableCursor {
 public:
  // Opens the table, exclusively when asked, on its primary index or on `index`.
  TableCursor(cairn::LocalDatabase& database, const char* name, bool exclusive = false, const char* index = nullptr)
      : cursor_(database) {
    cursor_.SetTableName(name);
    if (exclusive) cursor_.SetOpenOptions({.exclusive = true});
    cursor_.Open();
    if (index != nullptr) cursor_.SetIndexName(index);
    record_.resize(static_cast<size_t>(cursor_.GetRecordSize()));
  }
  // An index name in the place of `exclusive` would open the table exclusively.
  TableCursor(cairn::LocalDatabase& database, const char* name, const char* index) = delete;
  int16_t Field(const char* name) const { return static_cast<int16_t>(cursor_.TableFields().NumberByName(name)); }
  void Clear() { cursor_.InitRecordBuffer(record_); }
  template <class T>
  void Set(const char* name, T value) {
    cursor_.SetFieldData(Field(name), record_, reinterpret_cast<const uint8_t*>(&value));
  }
  void SetText(const char* name, const std::string& text) {
    cursor_.SetFieldData(Field(name), record_, reinterpret_cast<const uint8_t*>(text.c_str()));
  }
  // By the field's number, found once with Field() where a loop reads many records.
  template <class T>
  T Get(int16_t field) const {
    T value{};
    cursor_.GetFieldData(field, record_, {reinterpret_cast<uint8_t*>(&value), sizeof value});
    return value;
  }
  template <class T>
  T Get(const char* name) const {
    return Get<T>(Field(name));
  }
  std::string GetText(const char* name) const {
    char text[64] = {};
    cursor_.GetFieldData(Field(name), record_, {reinterpret_cast<uint8_t*>(text), sizeof text - 1});
    return text;
  }
  // Stands on the record whose first `fields` key fields hold record_'s values, and reads it.
  bool Find(int32_t fields = 0) {
    return cursor_.FindKey({.record = record_, .field_count = fields}) && cursor_.GetCurrentRecord(record_) == 0;
  }
  cairn::LocalCursor& cursor() { return cursor_; }
  std::vector<uint8_t>& record() { return record_; }

 private:
  cairn::LocalCursor cursor_;
  std::vector<uint8_t> record_;
};

}  // namespace bench_support

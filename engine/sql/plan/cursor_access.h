// What one holder puts on a table's cursor (a key range, filters) and takes off again when it
// goes. The run holds one per table for as long as it reads the table, and one per join for the
// filter or key range the join sets for each row of the tables before it; planning holds one only
// while it counts what a placed WHERE part keeps, so that each cursor stands as planning found it
// once the plan is made. Nobody else puts ranges or filters on the tables' cursors.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/sql/bind/sql_cursor.h"

namespace cairn {

// A range of one index's keys: the keys of the start and end records, over the index's first
// field_count fields (0: all of them).
struct KeyRange {
  int32_t index = -1;
  std::vector<uint8_t> start;
  std::vector<uint8_t> end;
  int32_t field_count = 0;
};

class CursorAccess {
 public:
  explicit CursorAccess(SqlCursor& cursor) : cursor_(&cursor) {}
  ~CursorAccess() { Clear(); }
  CursorAccess(CursorAccess&& other) noexcept;
  CursorAccess(const CursorAccess&) = delete;
  CursorAccess& operator=(const CursorAccess&) = delete;
  CursorAccess& operator=(CursorAccess&&) = delete;

  SqlCursor& Cursor() const { return *cursor_; }
  // Reads the table in the order of that index (kPhysicalOrder: the file's); the one before comes
  // back with Clear.
  void UseIndex(uint8_t number);
  // Reads the table by the range in the index's order (the index becomes the cursor's; the one
  // before comes back with Clear). A range set again replaces the one before.
  void SetRange(int32_t index, std::span<const uint8_t> start, std::span<const uint8_t> end, int32_t field_count);
  void SetRange(const KeyRange& range) { SetRange(range.index, range.start, range.end, range.field_count); }
  // Adds a filter made from the tree (estimated when asked: the AND chains ordered by what each
  // condition reads) and activates it unless asked not to.
  FilterHandle AddFilter(std::unique_ptr<TExpToken> tree, bool estimate, bool activate = true);
  // Takes off what was put on, newest first: never fails (a cursor already closed keeps nothing).
  void Clear() noexcept;

 private:
  SqlCursor* cursor_;
  std::vector<FilterHandle> filters_;
  bool range_ = false;
  std::optional<uint8_t> index_before_;
};

}  // namespace cairn

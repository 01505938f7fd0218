// The planner of filter expressions: how far indexes can answer a prepared filter tree, and the
// reordering of AND chains so that the condition an index answers best comes first.
//
// Levels (TExpToken::OptimizeLevel, set on every node the rating visits):
//   2  the node's records come from key ranges and bitmap operations alone;
//   1  partly: some part of it is evaluated record by record;
//   0  record by record.
// A comparison, compare-kind node (prefix or case-insensitive "=" and "<>"), IN list or BETWEEN is
// rated 2 only when its answer from the index is the answer record-by-record evaluation gives,
// row for row: the compared value must be a constant of the column's own type (a text no longer
// than the column holds), a prefix compare needs a table of locale 0 (byte order), BETWEEN needs
// two bounds that are not NULL, and TEXTSEARCH counts only
// as "= TRUE" (or "<> FALSE") with a constant search text on a column of the full-text index. Any
// other form is rated 0 and evaluated per record, so a filter gives the same records whether or
// not an index exists.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "engine/core/formats/data_file_header.h"
#include "engine/expr/exp_token.h"

namespace cairn {

// What rating asks of the table.
class FilterIndexes {
 public:
  virtual ~FilterIndexes() = default;
  // The index (0 primary, 1..30 secondary) whose first field is the column and whose
  // case-insensitive flag is the one wanted (either with any_case; any for a column that is not
  // text); the shortest key wins, then the lower number. -1 when none.
  virtual int32_t SelectIndexForField(int16_t field, bool case_insensitive, bool any_case) = 0;
  // The column is one of the full-text index's fields.
  virtual bool InTextIndex(int16_t field) = 0;
  // The table's field (from 1), nullptr for none.
  virtual const FieldDescriptor* TableField(int16_t field) = 0;
  // The table's locale: under one other than 0 text keys follow a collation of several levels, where
  // the key range of a prefix also holds texts that differ from it in letter case or accents.
  virtual int32_t TextLocale() = 0;
  // For estimates: the records a node rated 1 or 2 keeps (from its index), the key length of the
  // index that serves it, the record slots and the record size.
  virtual int64_t CountRecords(const TExpToken& node) = 0;
  virtual int32_t KeyLength(const TExpToken& node) = 0;
  virtual int64_t RecordSlots() = 0;
  virtual int32_t RecordSize() = 0;
};

// What a node is expected to cost: the records it keeps and the bytes read to find them (index
// keys for a node an index answers, whole records for one evaluated record by record).
struct FilterEstimate {
  int64_t records = 0;
  int64_t bytes = 0;
};
using FilterEstimates = std::unordered_map<const TExpToken*, FilterEstimate>;

// The column an index would serve for a comparison-like node, with the case sensitivity wanted,
// and whether the node is a TEXTSEARCH comparison (text_search: the column is the search's).
struct IndexedColumn {
  const TExpToken* column = nullptr;
  bool case_insensitive = false;
  bool text_search = false;
};

// The column (or UPPER/LOWER of a column with the node's case-insensitive flag) a comparison,
// compare-kind, IN or BETWEEN node tests; column nullptr when the node has none.
IndexedColumn IndexedColumnOf(const TExpToken& node);

// Whether a constant can stand for the value of the field in a key: a value of the field's type
// (NULL always can), a text that fits the field.
bool KeyableConstant(const TExpToken& constant, const FieldDescriptor& field);

// Rates the tree (every node gets its level); returns the root's. With estimates every node also
// gets its estimate, and of the two sides of an AND the one that would read more bytes than
// reading the other side's records whole is rated 0: it is evaluated on those records instead.
uint8_t RateFilterExpression(TExpToken& root, FilterIndexes& indexes, FilterEstimates* estimates = nullptr);

// Moves the best condition of every AND chain to its first (leftmost, shallowest) operand, keeping
// the tree's meaning; true when anything moved. The tree must be rated. Best: with estimates that
// differ, the one with fewer bytes to read (unless only the other is answered from an index);
// otherwise the higher level.
bool ReorderAndOperands(TExpToken& root, const FilterEstimates* estimates = nullptr);

// Comparison nodes: "=" .. "<=" as binary or compare-kind tokens.
bool IsComparisonNode(const TExpToken& node);
bool IsAndNode(const TExpToken& node);
bool IsOrNode(const TExpToken& node);
bool IsNotNode(const TExpToken& node);

}  // namespace cairn

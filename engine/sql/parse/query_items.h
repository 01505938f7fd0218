// The items of a parsed SQL statement: select-list entries, ORDER BY and GROUP BY entries, the
// targets and values of INSERT and UPDATE, and the column and index definitions of CREATE and
// ALTER TABLE.
//
// Every item is plain data that the parser fills and preparation later completes. An item owns
// its expression trees; its `Query` only points back at the query that owns the item. Names are
// short texts (at most 255 characters).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/exp_token.h"

namespace cairn {

class TDataQuery;

// A name or text of the model: at most 255 characters.
inline std::string ShortText(std::string_view text) { return std::string(text.substr(0, kShortTextMax)); }

// A value written in a statement, and whether it was written at all, so that later stages can
// tell a default from an explicit value.
template <typename T>
struct GivenValue {
  T Value{};
  bool Given = false;

  void Set(T value) {
    Value = std::move(value);
    Given = true;
  }
};

// Aggregate kinds of a select item (0 for none; 7 is not used).
constexpr uint8_t kAggregateNone = 0;
constexpr uint8_t kAggregateSum = 1;
constexpr uint8_t kAggregateRunSum = 2;
constexpr uint8_t kAggregateMin = 3;
constexpr uint8_t kAggregateMax = 4;
constexpr uint8_t kAggregateAvg = 5;
constexpr uint8_t kAggregateStdDev = 6;
constexpr uint8_t kAggregateCount = 8;
constexpr uint8_t kAggregateList = 9;

// The aggregate kind of an aggregate function code (kFnSum ... kFnList), 0 for any other code.
uint8_t AggregateKindOfFunction(uint8_t function_code);

// Character case of a column definition (the numbers of the field's char-case setting).
constexpr uint8_t kCharCaseNoChange = 0;
constexpr uint8_t kCharCaseLower = 1;
constexpr uint8_t kCharCaseUpper = 2;

// One select-list item (or a hidden aggregate found inside another item).
class TResultField {
 public:
  explicit TResultField(TDataQuery& query) : Query(&query) {}

  TDataQuery* Query;
  std::string ColumnName;
  std::string TableQualifier;
  std::string ResultName;   // the alias, or (in preparation) a default name
  bool DefaultName = true;  // true until an alias is read
  bool IsExpression = false;
  uint8_t AggregateKind = kAggregateNone;
  std::string ListSeparator = ",";
  bool Hidden = false;
  bool ContainsAggregates = false;
  std::string ExpressionText;
  std::unique_ptr<TExpToken> Expression;
  std::unique_ptr<TExpToken> AliasToken;

  // Stores the column name; while the result name is empty and the name is not "*", the name
  // becomes the result name too.
  void SetColumnName(std::string_view name);
};

// What ORDER BY and GROUP BY items share: a column (by name or by number) and its text.
struct ColumnItem {
  explicit ColumnItem(TDataQuery& query) : Query(&query) {}

  TDataQuery* Query;
  std::string ColumnName;
  std::string TableQualifier;
  int32_t ColumnNumber = 0;  // from an integer constant item, else 0
  std::string ItemText;
  std::unique_ptr<TExpToken> Item;
};

class TGroupByField : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
};

class TOrderByField : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  bool Descending = false;
};

// A column of an INSERT column list or an UPDATE SET target. An INSERT without a column list has
// one field named "*".
class TUpdateField {
 public:
  explicit TUpdateField(TDataQuery& query) : Query(&query) {}

  TDataQuery* Query;
  std::string ColumnName;
  std::string TableQualifier;
  std::string ItemText;
  std::unique_ptr<TExpToken> ColumnToken;
};

// A value of INSERT ... VALUES or of an UPDATE SET assignment.
class TUpdateValue {
 public:
  explicit TUpdateValue(TDataQuery& query) : Query(&query) {}

  TDataQuery* Query;
  std::string ValueText;
  std::unique_ptr<TExpToken> Value;
};

// A column definition of CREATE TABLE, or one column action of ALTER TABLE.
class TCreateField {
 public:
  explicit TCreateField(TDataQuery& query) : Query(&query) {}

  TDataQuery* Query;
  std::string ColumnName;
  std::string NewColumnName;  // REDEFINE with a second name
  uint8_t DataType = 0;       // 0 when no type was written (REDEFINE, DROP)
  uint8_t SubType = 0;
  int32_t Size = 0;   // declared length of strings, size of bytes and variable bytes
  uint8_t Scale = 0;  // BCD
  GivenValue<std::string> Description;
  GivenValue<bool> Required;
  GivenValue<uint8_t> CharCase;  // kCharCase...
  GivenValue<int32_t> CompressionLevel;
  GivenValue<std::string> MinimumText;
  GivenValue<std::string> MaximumText;
  GivenValue<std::string> DefaultText;
  bool Add = false;
  bool Redefine = false;
  bool Drop = false;
  int32_t Position = 0;  // AT n, 0 for none
  std::string DefinitionText;
  std::unique_ptr<TExpToken> NameToken;
  std::unique_ptr<TExpToken> NewNameToken;
  bool IfExists = false;
  bool IfNotExists = false;
};

// A field of an index definition.
class TCreateIndexField {
 public:
  explicit TCreateIndexField(TDataQuery& query) : Query(&query) {}

  TDataQuery* Query;
  std::string FieldName;
  bool Descending = false;
  std::string ItemText;
  std::unique_ptr<TExpToken> Item;
};

// An index definition: a PRIMARY KEY or UNIQUE constraint (an unnamed one is the primary key),
// CREATE INDEX, a key action of ALTER TABLE, or the full-text index of a table.
class TCreateIndex {
 public:
  explicit TCreateIndex(TDataQuery& query) : Query(&query) {}
  ~TCreateIndex();

  TDataQuery* Query;
  std::string IndexName;
  std::vector<std::unique_ptr<TCreateIndexField>> Fields;
  bool Unique = false;
  bool CaseInsensitive = false;  // NOCASE
  uint8_t Compression = 0;       // the index compression numbers: 0 NONE, 1 DUPBYTE, 2 TRAILBYTE, 3 FULL
  bool NoKeyStatistics = false;
  bool Add = false;
  bool Redefine = false;
  bool Drop = false;
  int32_t Line = 0;  // where the definition starts, for messages
  int32_t Column = 0;
};

// Frees the items of a list from the last to the first, as every owner of an item list does.
template <typename T>
void FreeItemsInReverse(std::vector<std::unique_ptr<T>>& items) {
  while (!items.empty()) items.pop_back();
}

}  // namespace cairn

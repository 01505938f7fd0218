// Column values of a record buffer for the expression evaluator, read in place and several per
// call: a filter binds its tree once, then fills every column token of the tree from each record in
// one pass (Load) and evaluates with ExpEvalContext::ColumnsLoaded set, so evaluating a record
// takes no call per column. Reading one column through the ExpColumnReader interface stays for
// callers that evaluate a tree without binding it.
//
// Record layout (data_file_record.h): a field's null byte at its descriptor's offset, its stored
// value after it. A text value is copied up to its zero byte (DataSize = length + 1); a NULL text is
// the empty text; any other type copies its stored size. BLOB columns are not read here (their
// values live in the BLOB file): Bind refuses a tree that names one, and the caller reads such trees
// column by column.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/formats/data_file_header.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/record_access.h"

namespace cairn {

class RecordColumns : public ExpColumnReader {
 public:
  // The source the column tokens name (the cursor); set on every token bound.
  explicit RecordColumns(ExpObject* source = nullptr) : source_(source) {}

  // Collects every column token of the tree with its field, looked up by field number
  // (field(number) gives the table's descriptor or nullptr). False, with nothing bound, when a
  // column names an unknown field or a BLOB field.
  template <class FieldLookup>
  bool Bind(TExpToken& root, FieldLookup field) {
    columns_.clear();
    std::vector<TExpToken*> pending{&root};
    while (!pending.empty()) {
      TExpToken* token = pending.back();
      pending.pop_back();
      if (token->Kind == kTokenColumn) {
        const FieldDescriptor* descriptor = field(token->FieldNumber);
        if (!descriptor || !AddColumn(*token, *descriptor)) {
          columns_.clear();
          return false;
        }
      }
      if (token->Left) pending.push_back(token->Left.get());
      if (token->Right) pending.push_back(token->Right.get());
      for (auto& argument : token->Arguments) {
        if (argument) pending.push_back(argument.get());
      }
    }
    return true;
  }

  // Fills every bound column token from the record.
  void Load(const uint8_t* row) {
    for (const Column& column : columns_) Fill(column, row);
  }

  // One column, by its own field; the token must have been bound.
  void ReadColumn(ExpObject* owner, const uint8_t* row, TExpToken& column) override;

  size_t ColumnCount() const { return columns_.size(); }

 private:
  struct Column {
    TExpToken* token;
    uint16_t offset;  // the null byte
    uint16_t size;    // stored bytes after it
    bool text;
  };
  bool AddColumn(TExpToken& token, const FieldDescriptor& descriptor);
  static void Fill(const Column& column, const uint8_t* row);

  std::vector<Column> columns_;
  ExpObject* source_;
};

}  // namespace cairn

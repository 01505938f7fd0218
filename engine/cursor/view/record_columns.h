// Column values of a record buffer for the expression evaluator, read in place and several per
// call: a filter binds its tree once, then fills every column token of the tree from each record in
// one pass (Load) and evaluates with ExpEvalContext::ColumnsLoaded set, so evaluating a record
// takes no call per column. Reading one column through the ExpColumnReader interface stays for
// callers that evaluate a tree without binding it.
//
// Record layout (data_file_record.h): a field's null byte at its descriptor's offset, its stored
// value after it. A text value is copied up to its zero byte (DataSize = length + 1); a NULL text is
// the empty text; any other type copies its stored size. A BLOB column's value lives in the BLOB
// file: the record holds its null byte, the first block of its chain and its BLOB id, and the
// value is read through a BlobValueReader after every other column of the record was filled (the
// read may reuse the buffer the record lies in). A memo's value is its text (DataSize = length +
// 1), any other BLOB's its bytes (DataSize = length); a NULL BLOB is empty.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/formats/data_file_header.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/record_access.h"

namespace cairn {

// Reads the whole value of a BLOB chain of the table (the cursor's BLOB reading).
class BlobValueReader {
 public:
  virtual ~BlobValueReader() = default;
  // The value of the chain of BLOB field `field` (its number) from first_block (0: none) with its
  // BLOB id, decompressed, into value. Raises the engine's error when the chain no longer belongs
  // to that id.
  virtual void ReadBlobValue(int16_t field, int32_t first_block, int32_t blob_id, std::vector<uint8_t>& value) = 0;
};

class RecordColumns : public ExpColumnReader, public ExpRecordLayout {
 public:
  // The source the column tokens name (the cursor), set on every token bound, and the reader of
  // BLOB values (nullptr: BLOB columns are refused).
  explicit RecordColumns(ExpObject* source = nullptr, BlobValueReader* blobs = nullptr)
      : source_(source), blobs_(blobs) {}

  // Collects every column token of the tree with its field, looked up by field number
  // (field(number) gives the table's descriptor or nullptr). False, with nothing bound, when a
  // column names an unknown field, or a BLOB field without a BLOB reader.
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

  // Fills every bound column token from the record; BLOB columns last.
  void Load(const uint8_t* row);

  // One column, by its own field; the token must have been bound.
  void ReadColumn(ExpObject* owner, const uint8_t* row, TExpToken& column) override;

  size_t ColumnCount() const { return columns_.size(); }

  // The layout a compiled filter reads: a bound column's place, BLOBs excepted; LoadColumns is Load.
  bool ColumnPlace(const TExpToken& column, uint16_t& offset, uint16_t& size) const override;
  void LoadColumns(const uint8_t* row) override { Load(row); }

 private:
  struct Column {
    TExpToken* token;
    int16_t field;
    uint16_t offset;  // the null byte
    uint16_t size;    // stored bytes after it
    bool text;        // a text or a memo: the value ends with a zero byte
    bool blob;
  };
  // A BLOB column's reference, taken from the record before any value is read.
  struct BlobReference {
    const Column* column;
    bool null;
    int32_t first_block;
    int32_t blob_id;
  };
  bool AddColumn(TExpToken& token, const FieldDescriptor& descriptor);
  static void Fill(const Column& column, const uint8_t* row);
  static BlobReference Reference(const Column& column, const uint8_t* row);
  void FillBlob(const BlobReference& reference);

  std::vector<Column> columns_;
  ExpObject* source_;
  BlobValueReader* blobs_;
  bool has_blobs_ = false;
  std::vector<BlobReference> references_;  // scratch of Load
  std::vector<uint8_t> value_;             // scratch of FillBlob
};

}  // namespace cairn

// Filters read their columns from record buffers in one pass per record: the results agree with
// reading column by column and with the same predicate written in C++, over NULLs and texts.
#include "engine/cursor/view/record_columns.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/field_types.h"
#include "engine/expr/expression_eval.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_verifier.h"

namespace cairn {
namespace {

// Qty integer at 25, Price float at 30, Name string(20) at 39, Notes memo (BLOB) at 61.
class Table : public ExpColumnResolver, public ExpObject {
 public:
  Table() {
    // Numbers fields from 1 in the order added, which makes Notes field 4, the number Blobs
    // expects. Offsets are set by hand and must leave room for a null byte and the stored bytes:
    // Name at 39 takes bytes 39 to 60 (1 + 21), so Notes starts at 61.
    auto add = [&](const char* name, uint8_t type, uint8_t subtype, uint16_t length, uint16_t offset) {
      FieldDescriptor field;
      field.SetNumber(static_cast<int16_t>(fields.size() + 1));
      field.SetName(name);
      field.SetType(type);
      field.SetSubtype(subtype);
      field.SetLength(length);
      field.SetFieldSize(static_cast<uint16_t>(ComputeFieldSize(type, subtype, length)));
      field.SetOffset(offset);
      fields.push_back(field);
    };
    add("Qty", kFieldTypeInteger, 0, 0, 25);
    add("Price", kFieldTypeFloat, 0, 0, 30);
    add("Name", kFieldTypeString, 0, 20, 39);
    add("Notes", kFieldTypeBlob, kSubtypeMemo, 0, 61);
  }
  bool ResolveColumn(TExpToken& column) override {
    for (const FieldDescriptor& field : fields) {
      if (column.Name == field.Name()) {
        column.FieldNumber = field.Number();
        column.DataType = field.Type();
        column.SubType = field.Subtype();
        column.SetDataSize(field.FieldSize());
        return true;
      }
    }
    return false;
  }
  // Field numbers start at 1, so 1 gives fields[0]; 0 or 5 gives nullptr, which makes Bind return
  // false.
  const FieldDescriptor* Field(int16_t number) const {
    return number >= 1 && number <= static_cast<int16_t>(fields.size()) ? &fields[number - 1] : nullptr;
  }
  std::vector<FieldDescriptor> fields;
};

std::unique_ptr<TExpToken> Parse(Table& table, const std::string& text) {
  TExpressionParser parser;
  TExpressionVerifier verifier;
  parser.ErrorCode = verifier.ErrorCode = CAIRN_INVALIDFILTER;
  parser.ObjectText = verifier.ObjectText = "filter expression";
  verifier.SetVerifierCallback(&table);
  parser.SetSource(text);
  parser.NextToken();
  auto tree = parser.ParseOrExpression(kAllowExtendedOperators);
  verifier.VerifyExpression(*tree, {.wrap_booleans = true, .allow_null = true});
  return tree;
}

// An empty optional stands for NULL, which differs from an empty name: that one is stored with its
// null byte set to 1.
struct Values {
  std::optional<int32_t> qty;
  std::optional<double> price;
  std::optional<std::string> name;
};

std::vector<uint8_t> Record(const Values& v) {
  // The zero fill leaves every field NULL until its null byte is set, and also supplies the
  // terminator of a name shorter than 21 bytes.
  std::vector<uint8_t> record(72, 0);
  if (v.qty) {
    record[25] = 1;
    std::memcpy(&record[26], &*v.qty, 4);
  }
  if (v.price) {
    record[30] = 1;
    std::memcpy(&record[31], &*v.price, 8);
  }
  if (v.name) {
    record[39] = 1;
    // At most 21 bytes fit here: the copy starts at 40, and byte 61 is the null byte of Notes.
    std::memcpy(&record[40], v.name->data(), v.name->size());
  }
  return record;
}

TEST(RecordColumns, OnePassLoadAgreesWithColumnReadsAndWithCpp) {
  Table table;
  const std::string filter = "Qty > 10 AND Price < 50.5 AND Name >= 'b' AND Qty <> 77";
  auto predicate = [](const Values& v) {
    // A comparison with NULL is not TRUE.
    return v.qty && *v.qty > 10 && v.price && *v.price < 50.5 && v.name && *v.name >= "b" && *v.qty != 77;
  };
  auto tree = Parse(table, filter);
  RecordColumns columns(&table);
  ExpEvalContext context;
  context.Owner = &table;
  context.Reader = &columns;
  auto prepared = PrepareExpression(*tree, context, false, false);
  // Bind keeps pointers to the tokens it visits, so it must be given the prepared tree, the one
  // evaluated below.
  ASSERT_TRUE(columns.Bind(*prepared, [&](int16_t number) { return table.Field(number); }));
  // Three fields but four tokens: Qty appears twice, and each occurrence is bound and filled on
  // its own.
  EXPECT_EQ(columns.ColumnCount(), 4u);

  std::mt19937 random(3);
  int32_t passed = 0;
  for (int32_t i = 0; i < 2000; ++i) {
    Values v;
    if (random() % 7) v.qty = static_cast<int32_t>(random() % 100);
    if (random() % 7) v.price = static_cast<double>(random() % 1000) / 10.0;
    if (random() % 7) v.name = std::string(1, static_cast<char>('a' + random() % 4)) + std::to_string(random() % 10);
    const std::vector<uint8_t> record = Record(v);
    context.Row = record.data();

    // With the flag off, columns are fetched through ReadColumn. From the second record on, the
    // tokens still hold the previous record's values, so a skipped read can show up as a
    // disagreement with the predicate.
    context.ColumnsLoaded = false;
    EvaluateExpression(*prepared, context);
    const bool by_column = !prepared->IsNull && prepared->ReadValue<int16_t>() != 0;

    columns.Load(record.data());
    context.ColumnsLoaded = true;
    EvaluateExpression(*prepared, context);
    const bool in_one_pass = !prepared->IsNull && prepared->ReadValue<int16_t>() != 0;

    ASSERT_EQ(by_column, predicate(v)) << i;
    ASSERT_EQ(in_one_pass, by_column) << i;
    passed += in_one_pass;
  }
  // Keeps the comparison from passing on rejections alone. About (6/7)^3 of the records have no
  // NULL, and 0.88 * 0.505 * 0.75 of those meet the conditions, so some 420 of 2000 should pass.
  EXPECT_GT(passed, 50);
}

// A text column holds the stored text up to its zero byte, or all the field's bytes when none
// ends it, whatever the text before it in the same token left behind.
TEST(RecordColumns, TextsAreLoadedUpToTheirZeroByteOrTheFieldsEnd) {
  Table table;
  auto tree = Parse(table, "Name >= 'b'");
  RecordColumns columns(&table);
  ASSERT_TRUE(columns.Bind(*tree, [&](int16_t number) { return table.Field(number); }));
  TExpToken* name = nullptr;
  VisitTokens(tree.get(), [&](TExpToken& token) {
    if (token.Kind == kTokenColumn) name = &token;
    return name != nullptr;
  });
  ASSERT_NE(name, nullptr);
  struct Case {
    std::optional<std::string> stored;
    std::string loaded;
  };
  const std::string full(21, 'q');  // the field's 21 bytes without a zero byte
  // The lengths probe the eight-byte steps of CopyStoredText: 21 stored bytes are two whole steps
  // and five single bytes. The terminator of "abcdefg" is the last byte of the first step, that of
  // "abcdefgh" opens the second, and 16 or 20 letters end in the single bytes. The bytes 80, ff
  // and 01 must not be mistaken for a zero. The full text comes first, so the empty one is loaded
  // over its leftovers.
  const std::vector<Case> cases = {
      {full, full},
      {"", ""},
      {"abcdefg", "abcdefg"},
      {"abcdefgh", "abcdefgh"},
      {"abcdefghi", "abcdefghi"},
      {std::string(16, 'r'), std::string(16, 'r')},
      {std::string(20, 's'), std::string(20, 's')},
      {std::nullopt, ""},
      {std::string("ab\0cdefghijk", 12), "ab"},
      {"\x80\xff\x01", "\x80\xff\x01"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    Values values;
    values.name = cases[i].stored;
    // The temporary record lives until the end of this statement, which is enough because Load
    // copies the text into the token.
    columns.Load(Record(values).data());
    EXPECT_EQ(name->IsNull, !cases[i].stored.has_value()) << i;
    EXPECT_EQ(name->DataSize, static_cast<int32_t>(cases[i].loaded.size() + 1)) << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name->Value())), cases[i].loaded) << i;
  }
}

TEST(RecordColumns, TreesThatNameBlobsOrUnknownFieldsAreNotBound) {
  Table table;
  auto tree = Parse(table, "Notes = 'x' AND Qty > 1");
  RecordColumns columns(&table);
  EXPECT_FALSE(columns.Bind(*tree, [&](int16_t number) { return table.Field(number); }));
  // Refusing Notes also clears any column collected before it, so the count is zero whichever of
  // the two was visited first.
  EXPECT_EQ(columns.ColumnCount(), 0u);
  auto plain = Parse(table, "Qty > 1");
  EXPECT_FALSE(columns.Bind(*plain, [](int16_t) -> const FieldDescriptor* { return nullptr; }));
}

}  // namespace
}  // namespace cairn

namespace cairn {
namespace {

// BLOB values by first block; a read scribbles over the record buffer, as a read that reuses the
// buffer the record lies in would.
class Blobs final : public BlobValueReader {
 public:
  void ReadBlobValue(int16_t field, int32_t first_block, int32_t blob_id, std::vector<uint8_t>& value) override {
    EXPECT_EQ(field, 4);
    // RecordWithNotes stores ten times the first block as the id, so swapped or misplaced
    // reference fields are noticed here.
    EXPECT_EQ(blob_id, first_block * 10);
    const std::string& text = values.at(first_block);
    value.assign(text.begin(), text.end());
    // Overwrites the whole 72-byte record. A Qty read after this would be 0xABABABAB, which is
    // -1414812757 and fails Qty > 1, so the cases expected to be kept would be lost if BLOBs were
    // not loaded last.
    if (row != nullptr) std::memset(row, 0xAB, 72);
    ++reads;
  }
  std::map<int32_t, std::string> values;
  uint8_t* row = nullptr;
  int32_t reads = 0;
};

// The record of Values with a memo whose chain starts at first_block (0: NULL memo).
std::vector<uint8_t> RecordWithNotes(const Values& v, int32_t first_block) {
  std::vector<uint8_t> record = Record(v);
  if (first_block != 0) {
    record[61] = 1;
    const int32_t blob_id = first_block * 10;
    // The first block and the id sit 1 and 5 bytes after the field's null byte at 61, where
    // Reference reads them.
    std::memcpy(&record[62], &first_block, 4);
    std::memcpy(&record[66], &blob_id, 4);
  }
  return record;
}

TEST(RecordColumns, MemoColumnsAreReadThroughTheBlobReaderAfterTheOtherColumns) {
  Table table;
  Blobs blobs;
  blobs.values = {{1, "a long memo with words"}, {2, std::string(3000, 'x') + " words"}, {3, "nothing"}};
  struct Case {
    Values values;
    int32_t first_block;
    bool kept;
  };
  const std::vector<Case> cases = {
      {{5, 1.0, "a"}, 1, true},   // memo holds "words", Qty > 1
      {{5, 1.0, "a"}, 2, true},   // a memo longer than the token's first buffer
      {{5, 1.0, "a"}, 3, false},  // no "words"
      {{0, 1.0, "a"}, 1, false},  // Qty fails, read before the memo scribbled over the record
      {{5, 1.0, "a"}, 0, false},  // NULL memo
  };
  auto tree = Parse(table, "Notes LIKE '%words%' AND Qty > 1");
  RecordColumns columns(&table, &blobs);
  ExpEvalContext context;
  context.Owner = &table;
  context.Reader = &columns;
  context.ColumnsLoaded = true;
  auto prepared = PrepareExpression(*tree, context, false, false);
  ASSERT_TRUE(columns.Bind(*prepared, [&](int16_t number) { return table.Field(number); }));
  EXPECT_EQ(columns.ColumnCount(), 2u);
  for (size_t i = 0; i < cases.size(); ++i) {
    // Built afresh for each case, because the reader overwrites it during Load; the evaluation
    // afterwards has to rely on the values in the tokens.
    std::vector<uint8_t> record = RecordWithNotes(cases[i].values, cases[i].first_block);
    blobs.row = record.data();
    context.Row = record.data();
    columns.Load(record.data());
    EvaluateExpression(*prepared, context);
    EXPECT_EQ(!prepared->IsNull && prepared->ReadValue<int16_t>() != 0, cases[i].kept) << i;
  }
  // Five cases but four reads: the NULL memo never reaches the reader. The record with Qty 0 still
  // costs a read, since Load fills every column before the filter is evaluated.
  EXPECT_EQ(blobs.reads, 4);
}

}  // namespace
}  // namespace cairn

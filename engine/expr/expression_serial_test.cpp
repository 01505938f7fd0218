// Serialised trees: exact bytes of a small tree, round trips that keep the tree and its value, the
// old kind numbering, and refusal of damaged input.
#include "engine/expr/expression_serial.h"

#include <gtest/gtest.h>

#include "engine/expr/expression_eval_test_support.h"
#include "engine/expr/expression_rewrite.h"

namespace cairn {
namespace {

using eval_test::Harness;
using eval_test::TestRecord;
using eval_test::ValueText;

// Builds the expected bytes field by field: int32 length, then the bytes.
struct Bytes {
  std::vector<uint8_t> out;
  Bytes& Field(std::vector<uint8_t> bytes) {
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    out.insert(out.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Bytes& Text(const std::string& text) { return Field(std::vector<uint8_t>(text.begin(), text.end())); }
  Bytes& Byte(uint8_t b) { return Field({b}); }
  Bytes& Int32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    return Field({static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                  static_cast<uint8_t>(u >> 24)});
  }
  // One record of a token without a name or field number.
  Bytes& Record(const std::string& text, uint8_t kind, uint8_t code, std::vector<uint8_t> value, uint8_t type,
                int32_t left, int32_t right, int32_t count, int32_t arguments) {
    Text(text).Byte(kind).Byte(code).Byte(0).Text("").Field({0, 0}).Int32(static_cast<int32_t>(value.size()));
    Field(value).Byte(0).Int32(0).Byte(0).Byte(0).Byte(type).Byte(0).Byte(0);
    return Int32(left).Int32(right).Int32(count).Int32(arguments);
  }
};

std::unique_ptr<TExpToken> Constant(const std::string& text, uint8_t type, std::vector<uint8_t> value) {
  auto token = std::make_unique<TExpToken>();
  token->Text = text;
  token->Kind = kTokenConstant;
  token->DataType = type;
  token->SetDataSize(static_cast<int32_t>(value.size()));
  std::memcpy(token->Value(), value.data(), value.size());
  return token;
}

TEST(ExpressionSerial, ExactBytesOfASmallTree) {
  // 7 - 2 as the parser and type checker leave it: a binary token over two integer constants.
  auto root = std::make_unique<TExpToken>();
  root->Text = "-";
  root->Kind = kTokenBinary;
  root->Code = kOpSubtract;
  root->DataType = kFieldTypeInteger;
  root->SetDataSize(4);
  root->Left = Constant("7", kFieldTypeInteger, {7, 0, 0, 0});
  root->Right = Constant("2", kFieldTypeInteger, {2, 0, 0, 0});

  // A record is 19 length fields (76 bytes), 35 bytes of fixed fields, and its text, name and value.
  const int32_t root_size = 76 + 35 + 1 + 4;
  const int32_t constant_size = 76 + 35 + 1 + 4;
  Bytes expected;
  expected.Record("-", kTokenBinary, kOpSubtract, {0, 0, 0, 0}, kFieldTypeInteger, root_size, root_size + constant_size,
                  0, 0);
  expected.Record("7", kTokenConstant, 0, {7, 0, 0, 0}, kFieldTypeInteger, 0, 0, 0, 0);
  expected.Record("2", kTokenConstant, 0, {2, 0, 0, 0}, kFieldTypeInteger, 0, 0, 0, 0);

  std::vector<uint8_t> buffer;
  EXPECT_EQ(WriteExpression(root.get(), buffer), expected.out.size());
  EXPECT_EQ(buffer, expected.out);
  EXPECT_EQ(SerializedSize(*root), root_size);

  std::unique_ptr<TExpToken> read;
  EXPECT_EQ(ReadExpression(buffer, read), buffer.size());
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(SameExpression(root.get(), read.get()));
  EXPECT_EQ(read->Left->Parent, read.get());
  EvaluateExpression(*read, ExpEvalContext());
  EXPECT_EQ(read->ReadValue<int32_t>(), 5);

  // Old peers: the constants become kind 5, the rest of the bytes stay.
  TokenKindsToOldFormat(root.get());
  EXPECT_EQ(root->Left->Kind, 5);
  std::vector<uint8_t> old_buffer;
  WriteExpression(root.get(), old_buffer);
  std::unique_ptr<TExpToken> old_read;
  ExpReadLimits old_limits;
  old_limits.OldKindNumbering = true;
  ReadExpression(old_buffer, old_read, old_limits);
  EXPECT_TRUE(SameExpression(read.get(), old_read.get()));
}

TEST(ExpressionSerial, RoundTripsKeepTreeAndValue) {
  const char* const texts[] = {
      "i + 1 > 5 AND s LIKE 'ab%'",
      "UPPER(s) IN ('A', 'B', NULL) OR NOT (d BETWEEN '2024-01-01' AND '2024-12-31')",
      "CASE WHEN i > 3 THEN 'big' ELSE 'small' END = 'big'",
      "NULLIF(i, 7) IS NULL",
      "TRIM(BOTH 'x' FROM s) || SUBSTRING(s FROM 2 FOR 1)",
      "CAST(b AS FLOAT) * 2 + ROUND(f, 1)",
      "EXTRACT(YEAR FROM ts) - 2000",
      "-li",
  };
  TestRecord r;
  r.Text("s", "xabx").Set<int32_t>("i", 7).Bcd("b", 12300, 2).Set<double>("f", 2.25).Date("d", 2024, 6, 1);
  r.Set<int64_t>("li", 5).Set<double>("ts", 63871286400000.0);
  for (const char* text : texts) {
    Harness h;
    auto tree = h.Compile(text);
    std::vector<uint8_t> buffer;
    const size_t size = WriteExpression(tree.get(), buffer);
    std::unique_ptr<TExpToken> read;
    ASSERT_EQ(ReadExpression(buffer, read), size) << text;
    EXPECT_TRUE(SameExpression(tree.get(), read.get())) << text;
    // A read tree has no sources: the reader of the cursor or statement resolves them again.
    EvaluateExpression(*tree, h.Context(r));
    EvaluateExpression(*read, h.Context(r));
    EXPECT_EQ(ValueText(*read), ValueText(*tree)) << text;
    // Prepared trees (compare tokens, folded constants) travel too.
    auto prepared = PrepareExpression(*tree, h.Context(r), false, false);
    WriteExpression(prepared.get(), buffer);
    ReadExpression(buffer, read);
    EXPECT_TRUE(SameExpression(prepared.get(), read.get())) << text;
  }
  std::vector<uint8_t> empty;
  EXPECT_EQ(WriteExpression(nullptr, empty), 0u);
  std::unique_ptr<TExpToken> untouched = std::make_unique<TExpToken>();
  TExpToken* before = untouched.get();
  EXPECT_EQ(ReadExpression({}, untouched), 0u);
  EXPECT_EQ(untouched.get(), before);
}

uint16_t ReadError(const std::vector<uint8_t>& bytes, const ExpReadLimits& limits = {}) {
  std::unique_ptr<TExpToken> tree;
  try {
    ReadExpression(bytes, tree, limits);
  } catch (const ECairnEngineError& error) {
    EXPECT_EQ(tree, nullptr);
    return error.Code();
  }
  return 0;
}

TEST(ExpressionSerial, DamagedInputIsRefused) {
  Harness h;
  auto tree = h.Compile("i + 1 > 5 AND s LIKE 'ab%'");
  std::vector<uint8_t> good;
  WriteExpression(tree.get(), good);
  ASSERT_EQ(ReadError(good), 0);

  // Every truncation.
  for (size_t n = 1; n < good.size(); ++n) {
    EXPECT_EQ(ReadError(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n))),
              CAIRN_REMOTEINVREQUEST)
        << n;
  }
  // Every single-byte change is either refused or reads to a tree (never a fault); changes of the
  // structure fields are refused.
  for (size_t i = 0; i < good.size(); ++i) {
    std::vector<uint8_t> bad = good;
    bad[i] ^= 0xFF;
    std::unique_ptr<TExpToken> read;
    try {
      ReadExpression(bad, read);
    } catch (const ECairnEngineError& error) {
      EXPECT_EQ(error.Code(), CAIRN_REMOTEINVREQUEST);
    }
  }

  // Field by field damage of a single constant record (offsets of the fields in that record).
  Bytes one;
  one.Record("5", kTokenConstant, 0, {5, 0, 0, 0}, kFieldTypeInteger, 0, 0, 0, 0);
  ASSERT_EQ(ReadError(one.out), 0);
  const struct {
    size_t at;
    uint8_t value;
    const char* what;
  } damage[] = {
      {0, 0xF0, "text length beyond the buffer"},
      {9, 9, "kind 9"},
      {9, 7, "reserved kind"},
      {10, 2, "code field with the wrong width"},
      {29, 0x20, "field number beyond the columns"},
      {29, 0x80, "negative field number"},
      {36, 0x7F, "data size beyond the limit"},
      {38, 5, "value length differs from the data size"},
      {50, 2, "null flag 2"},
      {68, 1, "reserved byte"},
      {73, 14, "unknown data type"},
      {78, 99, "unknown subtype"},
      {83, 64, "scale"},
      {88, 1, "left offset on a constant"},
      {104, 1, "argument count on a constant"},
  };
  for (const auto& d : damage) {
    std::vector<uint8_t> bad = one.out;
    ASSERT_LT(d.at, bad.size());
    bad[d.at] = d.value;
    EXPECT_EQ(ReadError(bad), CAIRN_REMOTEINVREQUEST) << d.what;
  }
}

TEST(ExpressionSerial, LimitsOfDepthAndCounts) {
  // A chain of NOT tokens deeper than the limit.
  ExpReadLimits limits;
  limits.MaxDepth = 50;
  auto chain = Constant("TRUE", kFieldTypeBoolean, {1, 0});
  for (int i = 0; i < 60; ++i) {
    auto parent = std::make_unique<TExpToken>();
    parent->Text = "NOT";
    parent->Kind = kTokenUnary;
    parent->Code = kOpNot;
    parent->DataType = kFieldTypeBoolean;
    parent->SetDataSize(2);
    parent->Left = std::move(chain);
    chain = std::move(parent);
  }
  std::vector<uint8_t> deep;
  WriteExpression(chain.get(), deep);
  EXPECT_EQ(ReadError(deep, limits), CAIRN_REMOTEINVREQUEST);
  limits.MaxDepth = 512;
  EXPECT_EQ(ReadError(deep, limits), 0);
  limits.MaxTokens = 10;
  EXPECT_EQ(ReadError(deep, limits), CAIRN_REMOTEINVREQUEST);

  // An argument count larger than the bytes could hold.
  Bytes function;
  function.Record("PI", kTokenFunction, kFnPi, {}, kFieldTypeFloat, 0, 0, 1000000, 116);
  EXPECT_EQ(ReadError(function.out), CAIRN_REMOTEINVREQUEST);
}

std::unique_ptr<TExpToken> Binary(const std::string& text, uint8_t code, std::unique_ptr<TExpToken> left,
                                  std::unique_ptr<TExpToken> right) {
  auto token = std::make_unique<TExpToken>();
  token->Text = text;
  token->Kind = kTokenBinary;
  token->Code = code;
  token->DataType = code == kOpAnd || code == kOpOr ? kFieldTypeBoolean : kFieldTypeInteger;
  token->SetDataSize(token->DataType == kFieldTypeBoolean ? 2 : 4);
  token->Left = std::move(left);
  token->Right = std::move(right);
  return token;
}

TEST(ExpressionSerial, ChainsKeepThePreOrderLayout) {
  // (7 - 2) + 1: the records of the chain one after the other, then its first operand, then the
  // Right operands from the bottom link up.
  auto root = Binary("+", kOpAdd,
                     Binary("-", kOpSubtract, Constant("7", kFieldTypeInteger, {7, 0, 0, 0}),
                            Constant("2", kFieldTypeInteger, {2, 0, 0, 0})),
                     Constant("1", kFieldTypeInteger, {1, 0, 0, 0}));
  const int32_t size = 76 + 35 + 1 + 4;  // every record here: one character of text, a 4-byte value
  Bytes expected;
  expected.Record("+", kTokenBinary, kOpAdd, {0, 0, 0, 0}, kFieldTypeInteger, size, 4 * size, 0, 0);
  expected.Record("-", kTokenBinary, kOpSubtract, {0, 0, 0, 0}, kFieldTypeInteger, 2 * size, 3 * size, 0, 0);
  expected.Record("7", kTokenConstant, 0, {7, 0, 0, 0}, kFieldTypeInteger, 0, 0, 0, 0);
  expected.Record("2", kTokenConstant, 0, {2, 0, 0, 0}, kFieldTypeInteger, 0, 0, 0, 0);
  expected.Record("1", kTokenConstant, 0, {1, 0, 0, 0}, kFieldTypeInteger, 0, 0, 0, 0);
  std::vector<uint8_t> buffer;
  WriteExpression(root.get(), buffer);
  EXPECT_EQ(buffer, expected.out);
  std::unique_ptr<TExpToken> read;
  EXPECT_EQ(ReadExpression(buffer, read), buffer.size());
  EXPECT_TRUE(SameExpression(root.get(), read.get()));
  EXPECT_EQ(read->Left->Parent, read.get());
  EXPECT_EQ(read->Left->Left->Parent, read->Left.get());
}

// The depth limit counts nesting: the links of a chain of one connective (or of other operators)
// add none, while each change between AND and OR down a chain is a level for the evaluator.
TEST(ExpressionSerial, LimitsCountNestingNotChainLength) {
  const auto chain = [](int links, bool alternate) {
    auto tree = Constant("TRUE", kFieldTypeBoolean, {1, 0});
    for (int i = 0; i < links; ++i) {
      const bool use_and = alternate && i % 2 == 1;
      tree = Binary(use_and ? "AND" : "OR", use_and ? kOpAnd : kOpOr, std::move(tree),
                    Constant("TRUE", kFieldTypeBoolean, {1, 0}));
    }
    return tree;
  };
  std::vector<uint8_t> bytes;
  WriteExpression(chain(20000, false).get(), bytes);
  EXPECT_EQ(ReadError(bytes), 0);
  ExpReadLimits limits;
  limits.MaxDepth = 50;
  WriteExpression(chain(40, true).get(), bytes);
  EXPECT_EQ(ReadError(bytes, limits), 0);
  WriteExpression(chain(60, true).get(), bytes);
  EXPECT_EQ(ReadError(bytes, limits), CAIRN_REMOTEINVREQUEST);
}

}  // namespace
}  // namespace cairn

namespace cairn {
namespace {

void CollectTokens(TExpToken* token, std::vector<TExpToken*>& out) {
  if (token == nullptr) return;
  out.push_back(token);
  CollectTokens(token->Left.get(), out);
  CollectTokens(token->Right.get(), out);
  for (auto& argument : token->Arguments) CollectTokens(argument.get(), out);
}

// A peer may send any type and size on any token: evaluation then gives some value or an engine
// (or arithmetic) error, never a fault.
TEST(ExpressionSerial, PeerTreesWithAnyTypesEvaluateSafely) {
  const char* const texts[] = {
      "i + 1 > 5 AND s LIKE 'ab%' ESCAPE '\\'",
      "SUBSTRING(s FROM i FOR 2) || TRIM(BOTH 'x' FROM m) = 'a'",
      "CASE WHEN i > 3 THEN b * 2 ELSE -b END > ABS(f)",
      "NULLIF(d, d + 1) BETWEEN ts AND ts + 5",
      "EXTRACT(YEAR FROM d) IN (CAST(s AS INTEGER), LENGTH(s), POSITION('a' IN s))",
  };
  const uint8_t types[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 18};
  const int32_t sizes[] = {0, 1, 34};
  TestRecord r;
  r.Text("s", "xabx").Set<int32_t>("i", 7).Bcd("b", 12300, 2).Set<double>("f", -2.25).Date("d", 2024, 6, 1);
  r.Text("m", "xmemox").Set<double>("ts", 63871286400000.0);
  size_t evaluations = 0;
  for (const char* text : texts) {
    Harness h;
    auto tree = h.Compile(text);
    std::vector<TExpToken*> tokens;
    CollectTokens(tree.get(), tokens);
    for (size_t index = 0; index < tokens.size(); ++index) {
      for (const uint8_t type : types) {
        for (const int32_t size : sizes) {
          auto copy = CopyExpression(*tree);
          std::vector<TExpToken*> copied;
          CollectTokens(copy.get(), copied);
          copied[index]->DataType = type;
          copied[index]->SetDataSize(size);
          std::vector<uint8_t> buffer;
          WriteExpression(copy.get(), buffer);
          std::unique_ptr<TExpToken> read;
          ReadExpression(buffer, read);
          try {
            EvaluateExpression(*read, h.Context(r));
            ++evaluations;
          } catch (const ECairnEngineError&) {
          } catch (const platform::ConvertError&) {
          }
        }
      }
    }
  }
  EXPECT_GT(evaluations, 0u);
}

}  // namespace
}  // namespace cairn

// Compiled filters against the tree evaluator: every expression of a table, prepared as a filter
// prepares it, over records of every kind of value (NULLs, texts filling their field, NaN, high
// bytes) under locale 0 and another locale, must keep the same records with the compiled form as
// with the tree evaluator; and the compiled form must follow edits, layouts and locales.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/expr/expression_eval.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_verifier.h"
#include "engine/expr/operator_eval.h"
#include "engine/expr/record_access.h"

namespace cairn {
namespace {

struct ImageColumn {
  const char* name;
  uint8_t type;
  uint16_t size;  // stored bytes after the null byte
};

// Texts of 8 bytes, so a text of 8 characters fills its field without a terminator.
const std::vector<ImageColumn>& ImageColumns() {
  static const std::vector<ImageColumn> columns = {
      {"s", kFieldTypeString, 8},    {"s2", kFieldTypeString, 8},    {"i", kFieldTypeInteger, 4},
      {"i2", kFieldTypeInteger, 4},  {"si", kFieldTypeSmallInt, 2},  {"w", kFieldTypeWord, 2},
      {"li", kFieldTypeLargeInt, 8}, {"f", kFieldTypeFloat, 8},      {"d", kFieldTypeDate, 4},
      {"t", kFieldTypeTime, 4},      {"ts", kFieldTypeTimestamp, 8}, {"bo", kFieldTypeBoolean, 2},
  };
  return columns;
}

size_t OffsetOf(size_t index) {
  size_t offset = 0;
  for (size_t i = 0; i < index; ++i) offset += 1 + ImageColumns()[i].size;
  return offset;
}

size_t ImageSize() { return OffsetOf(ImageColumns().size()); }

// Records as byte images (a null byte, then the stored value, per column) and the column tokens of
// one tree bound to them, loaded as the cursor's record seam loads them.
class ImageTable : public ExpColumnResolver, public ExpRecordLayout, public ExpObject {
 public:
  int loads = 0;

  bool ResolveColumn(TExpToken& column) override {
    for (size_t i = 0; i < ImageColumns().size(); ++i) {
      if (column.Name != ImageColumns()[i].name) continue;
      column.FieldNumber = static_cast<int16_t>(i + 1);
      column.DataType = ImageColumns()[i].type;
      column.SetDataSize(ImageColumns()[i].size + (column.DataType == kFieldTypeString ? 1 : 0));
      return true;
    }
    return false;
  }

  void Bind(TExpToken& root) {
    tokens_.clear();
    VisitTokens(&root, [&](TExpToken& token) {
      if (token.Kind == kTokenColumn) {
        token.SetBufferSize(kTokenMinBufferSize);
        tokens_.push_back(&token);
      }
      return false;
    });
  }

  bool ColumnPlace(const TExpToken& column, uint16_t& offset, uint16_t& size) const override {
    for (const TExpToken* token : tokens_) {
      if (token != &column) continue;
      const auto index = static_cast<size_t>(column.FieldNumber - 1);
      offset = static_cast<uint16_t>(OffsetOf(index));
      size = ImageColumns()[index].size;
      return true;
    }
    return false;
  }

  void LoadColumns(const uint8_t* row) override {
    ++loads;
    for (TExpToken* token : tokens_) {
      const auto index = static_cast<size_t>(token->FieldNumber - 1);
      const uint8_t* stored = row + OffsetOf(index);
      const size_t size = ImageColumns()[index].size;
      uint8_t* value = token->Value();
      std::memset(value, 0, size + 1);
      token->IsNull = stored[0] == 0;
      if (token->DataType == kFieldTypeString) {
        size_t length = 0;
        while (!token->IsNull && length < size && stored[1 + length] != 0) ++length;
        std::memcpy(value, stored + 1, length);
        token->DataSize = static_cast<int32_t>(length + 1);
      } else if (!token->IsNull) {
        std::memcpy(value, stored + 1, size);
      }
    }
  }

 private:
  std::vector<TExpToken*> tokens_;
};

constexpr int32_t kDay = 737425;

// Rows of values from small pools, so that equal values meet; about one value in five is NULL.
std::vector<std::vector<uint8_t>> Images(uint32_t seed, size_t count) {
  std::mt19937 random(seed);
  const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  const std::vector<std::string> texts = {"", "a", "b", "B", "ab", "abcdefg", "abcdefgh", "abcdefgz", "\xe9t\xe9"};
  const std::vector<int32_t> ints = {-3, 0, 5, 7, 10, 11, std::numeric_limits<int32_t>::min()};
  const std::vector<double> floats = {-1.5, 0.0, -0.0, 2.0, 2.5, 990.5, std::nan("")};
  std::vector<std::vector<uint8_t>> images;
  for (size_t r = 0; r < count; ++r) {
    std::vector<uint8_t> image(ImageSize(), 0);
    for (size_t c = 0; c < ImageColumns().size(); ++c) {
      if (pick(5) == 0) continue;  // NULL: the null byte stays 0
      uint8_t* stored = image.data() + OffsetOf(c);
      stored[0] = 1;
      uint8_t* value = stored + 1;
      const auto put = [&](auto v) { std::memcpy(value, &v, sizeof v); };
      switch (ImageColumns()[c].type) {
        case kFieldTypeString: {
          const std::string& text = texts[pick(texts.size())];
          std::memcpy(value, text.data(), text.size());
          break;
        }
        case kFieldTypeInteger:
          put(ints[pick(ints.size())]);
          break;
        case kFieldTypeSmallInt:
          put(static_cast<int16_t>(ints[pick(ints.size())]));
          break;
        case kFieldTypeWord:
          put(static_cast<uint16_t>(pick(3) * 5));
          break;
        case kFieldTypeLargeInt:
          put(static_cast<int64_t>(ints[pick(ints.size())]) * (pick(2) == 0 ? 1 : 1000000000LL));
          break;
        case kFieldTypeFloat:
          put(floats[pick(floats.size())]);
          break;
        case kFieldTypeDate:
          put(kDay + static_cast<int32_t>(pick(4)));
          break;
        case kFieldTypeTime:
          put(static_cast<int32_t>(pick(3) * 3600000));
          break;
        case kFieldTypeTimestamp:
          put((kDay + static_cast<double>(pick(3))) * 86400000.0);
          break;
        case kFieldTypeBoolean:
          put(static_cast<int16_t>(pick(2)));
          break;
        default:
          break;
      }
    }
    images.push_back(std::move(image));
  }
  return images;
}

// One filter text checked and prepared as a cursor's filter is, bound to its own table.
struct Filter {
  ImageTable table;
  std::unique_ptr<TExpToken> tree;

  Filter(const std::string& text, int32_t locale) {
    TExpressionParser parser;
    TExpressionVerifier verifier;
    parser.ErrorCode = verifier.ErrorCode = CAIRN_INVALIDFILTER;
    verifier.SetVerifierCallback(&table);
    parser.SetSource(text);
    parser.NextToken();
    std::unique_ptr<TExpToken> checked = parser.ParseOrExpression(kAllowExtendedOperators);
    verifier.VerifyExpression(*checked, {.wrap_booleans = true, .allow_null = true});
    tree = PrepareExpression(*checked, Context(locale), false, false);
    tree->Parent = nullptr;
    table.Bind(*tree);
  }

  ExpEvalContext Context(int32_t locale, const uint8_t* row = nullptr) {
    ExpEvalContext context;
    context.Owner = &table;
    context.Row = row;
    context.Locale = locale;
    return context;
  }

  // "keep", "drop" or the error a row raised.
  template <class Run>
  static std::string Outcome(Run run) {
    try {
      return run() ? "keep" : "drop";
    } catch (const ECairnEngineError& error) {
      return "error " + std::to_string(error.Code());
    }
  }
  std::string Tree(const std::vector<uint8_t>& image, int32_t locale) {
    return Outcome([&] {
      table.LoadColumns(image.data());
      ExpEvalContext context = Context(locale, image.data());
      context.ColumnsLoaded = true;
      EvaluateExpression(*tree, context);
      return !tree->IsNull && NormalizeBoolean(tree->ReadValue<int16_t>()) == 1;
    });
  }
  std::string Compiled(const std::vector<uint8_t>& image, int32_t locale) {
    return Outcome([&] { return EvaluateFilter(*tree, table, Context(locale, image.data())); });
  }
};

TEST(CompiledFilter, KeepsTheRecordsTheTreeKeeps) {
  const std::vector<std::string> texts = {
      // Each type against a constant of its own, every comparison.
      "i = 7",
      "i <> 7",
      "i > 7",
      "i < 7",
      "i >= 7",
      "i <= 7",
      "i > -2147483648",
      "si = 5",
      "si >= -3",
      "w > 5",
      "w <= 0",
      "li = 7000000000",
      "li <> 7",
      "li < -3",
      "f = 2.5",
      "f < 990.5",
      "f >= 0",
      "f <> 0",
      "f > -1.5",
      "d >= '2020-01-02'",
      "d = '2020-01-01'",
      "t < '02:00:00'",
      "ts > '2020-01-02 00:00:00'",
      "s = 'a'",
      "s <> 'a'",
      "s >= 'b'",
      "s < 'ab'",
      "s > ''",
      "s = ''",
      "s <= 'abcdefgh'",
      "s = 'abcdefgh'",
      "s > 'abcdefg'",
      "s < 'abcdefghi'",
      "s >= '\xe9'",
      "s = 'B'",
      // Constants of another type, NULL constants, columns on both sides, constants on the left.
      "i > 2.5",
      "f = 2",
      "i = 7.0",
      "si < i",
      "s = s2",
      "i = i2",
      "5 < i",
      "'b' <= s",
      "i = NULL",
      "s <> NULL",
      "f > NULL",
      "li = i",
      // Chains, nesting and the other operators.
      "i > 0 AND f < 990.5 AND s >= 'b' AND d >= '2020-01-01' AND li <> 7",
      "i = 7 OR s = 'a' OR f = 2.5",
      "(i > 0 OR s = 'b') AND (f < 3 OR li = 7)",
      "i > 0 AND (s = 'a' OR (f > 0 AND w = 5))",
      "i > 0 OR (s = 'a' AND f > 0) OR w = 5",
      "((i = 7 OR s = 'a') AND f > 0) OR (li <> 7 AND NOT bo)",
      "(i > 0 AND s = 'a') OR (f < 3 AND (w = 5 OR d = '2020-01-02'))",
      "(i > 0 OR i2 > 0) AND (s = 'a' OR s2 = 'a')",
      "NOT (i > 5)",
      "NOT i = 7 AND s = 'a'",
      "bo",
      "bo AND i > 0",
      "NOT bo OR s = ''",
      "bo = TRUE",
      "i IS NULL",
      "s IS NOT NULL AND i > 0",
      "i BETWEEN 0 AND 10",
      "s NOT BETWEEN 'a' AND 'b'",
      "i IN (0, 7, 11)",
      "s LIKE 'ab%'",
      "s LIKE '%b%'",
      "s NOT LIKE 'a_'",
      "s = 'ab*'",
      "UPPER(s) = 'AB'",
      "ABS(i) > 5",
      "i + 1 > 8",
      "i * 2 = li",
      "f / 2 > 1",
      "i + si > w",
      "s + 'x' = 'ax'",
      "SUBSTRING(s FROM 1 FOR 2) = 'ab'",
      "i / i2 > 0",
      "i MOD 2 = 1",
      "LOWER(s) >= 'b' AND f <> 0",
  };
  const std::vector<std::vector<uint8_t>> images = Images(7, 150);
  for (const int32_t locale : {0, 1033}) {
    for (const std::string& text : texts) {
      Filter tree_side(text, locale);
      Filter compiled_side(text, locale);
      for (size_t r = 0; r < images.size(); ++r) {
        ASSERT_EQ(compiled_side.Compiled(images[r], locale), tree_side.Tree(images[r], locale))
            << text << ", locale " << locale << ", row " << r;
      }
    }
  }
}

TEST(CompiledFilter, ReadsComparisonsInPlaceAndLoadsColumnsOnlyForTheRest) {
  const std::vector<std::vector<uint8_t>> images = Images(11, 40);
  struct Case {
    const char* text;
    bool loads;  // whether some row needs the columns loaded for the tree evaluator
  };
  for (const Case& c : {Case{"i > 0 AND f < 990.5 AND s >= 'b' AND li <> 7", false},
                        Case{"(i = 7 OR d > '2020-01-01') AND w <> 5", false}, Case{"i > 0 AND ABS(i2) > 3", true},
                        Case{"s LIKE 'a%b'", true}}) {
    Filter filter(c.text, 0);
    for (const auto& image : images) filter.Compiled(image, 0);
    EXPECT_EQ(filter.table.loads > 0, c.loads) << c.text;
    EXPECT_LE(filter.table.loads, static_cast<int>(images.size())) << c.text;
  }
}

TEST(CompiledFilter, FollowsEditsLayoutsAndLocales) {
  const std::vector<std::vector<uint8_t>> images = Images(3, 60);
  Filter filter("i > 5 AND s >= 'b'", 0);
  Filter reference("i > 5 AND s >= 'b'", 0);
  for (const auto& image : images) ASSERT_EQ(filter.Compiled(image, 0), reference.Tree(image, 0));

  // The comparison turned round in place, as the planner turns a tree: noted, it is compiled again.
  TExpToken& first = *filter.tree->Left;
  MirrorCompareOperator(first);
  NoteTreeEdited(*filter.tree);
  MirrorCompareOperator(*reference.tree->Left);
  for (const auto& image : images) ASSERT_EQ(filter.Compiled(image, 0), reference.Tree(image, 0));

  // Another layout of the same tree, and another locale, are compiled for.
  ImageTable other;
  other.Bind(*filter.tree);
  for (const auto& image : images) {
    ASSERT_EQ(Filter::Outcome([&] { return EvaluateFilter(*filter.tree, other, filter.Context(0, image.data())); }),
              reference.Tree(image, 0));
    ASSERT_EQ(filter.Compiled(image, 1033), reference.Tree(image, 1033));
  }
}

}  // namespace
}  // namespace cairn

// Filters compiled once from their checked tree and run on records read in place.
//
// A filter runs row after row on one tree, and the tree evaluator asks the same questions on every
// row: what kind each token is, which routine its operand types need, and (through the column
// tokens) where each value lies in the record. The compiled form answers them once. Its steps are
// AND/OR chains and comparisons of a column with a constant of the column's type, which read the
// column's bytes from the record and compare them with the constant without writing a token; a NULL
// column takes the answer the general comparison gives a NULL, worked out when compiling. Anything
// else stays with the tree evaluator, so every answer is the tree's.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/expr/expression_eval.h"
#include "engine/expr/operator_eval.h"

namespace cairn {

namespace {

bool IsChainNode(const TExpToken& token) {
  return token.Kind == kTokenBinary && (token.Code == kOpAnd || token.Code == kOpOr);
}

bool IsComparisonNode(const TExpToken& token) {
  return token.Kind == kTokenBinary && token.Code >= kOpEqual && token.Code <= kOpLessOrEqual && token.Left &&
         token.Right;
}

// The route of a comparison of two values of `type`, and the stored size it reads.
bool RouteOf(uint8_t type, int32_t locale, ExpCompiledOp& op, size_t& size) {
  switch (type) {
    case kFieldTypeInteger:
    case kFieldTypeDate:
    case kFieldTypeTime:
      op = ExpCompiledOp::kInt32, size = 4;
      return true;
    case kFieldTypeLargeInt:
      op = ExpCompiledOp::kInt64, size = 8;
      return true;
    case kFieldTypeSmallInt:
      op = ExpCompiledOp::kInt16, size = 2;
      return true;
    case kFieldTypeWord:
      op = ExpCompiledOp::kUInt16, size = 2;
      return true;
    case kFieldTypeFloat:
    case kFieldTypeTimestamp:
      op = ExpCompiledOp::kDouble, size = 8;
      return true;
    case kFieldTypeString:
      // Other locales collate through the general routine.
      op = ExpCompiledOp::kByteText, size = 0;
      return locale == 0;
    default:
      return false;
  }
}

// The answer the general comparison gives when the column is NULL, as the record layout loads a
// NULL column (zeroed; a text empty). In a chain a term's truth is its value; the whole filter's is
// its value when not NULL.
bool NullTruthOf(const TExpToken& term, const TExpToken& column, const TExpToken& constant, int32_t locale,
                 bool whole) {
  TExpToken null_column;
  null_column.Assign(column);
  null_column.SetBufferSize(std::max(null_column.BufferSize(), kTokenMinBufferSize));
  std::memset(null_column.Value(), 0, static_cast<size_t>(null_column.BufferSize()));
  null_column.IsNull = true;
  if (IsTextType(column.DataType)) null_column.DataSize = 1;
  TExpToken result;
  result.Assign(term);
  result.SetBufferSize(kTokenMinBufferSize);
  result.IsNull = false;
  EvaluateBinaryOperator(term.Code, null_column, constant, locale, result);
  const bool value = result.ReadValue<int16_t>() != 0;
  return whole ? !result.IsNull && value : value;
}

class Compiler {
 public:
  Compiler(const ExpRecordLayout& layout, int32_t locale, std::vector<ExpCompiledTest>& tests)
      : layout_(layout), locale_(locale), tests_(tests) {}

  // Adds the tests of `token`, whose truth leads to on_true or on_false; `whole` when it is the
  // whole filter.
  void Add(TExpToken& token, int32_t on_true, int32_t on_false, bool whole) {
    if (IsChainNode(token)) {
      AddChain(token, on_true, on_false);
      return;
    }
    tests_.push_back(Test(token, whole));
    tests_.back().OnTrue = on_true;
    tests_.back().OnFalse = on_false;
  }

 private:
  // A chain of one connective, in the order the tree evaluator walks it (the leftmost term first,
  // then the right term of each node from the bottom up): under AND a FALSE term decides and a
  // TRUE one goes on to the next term, under OR the reverse. A damaged chain is one test, the tree
  // evaluator's to refuse.
  void AddChain(TExpToken& top, int32_t on_true, int32_t on_false) {
    std::vector<TExpToken*> terms;
    TExpToken* leftmost = &top;
    while (leftmost->Kind == kTokenBinary && leftmost->Code == top.Code) {
      if (!leftmost->Left || !leftmost->Right) {
        tests_.push_back(TreeTest(top));
        tests_.back().OnTrue = on_true;
        tests_.back().OnFalse = on_false;
        return;
      }
      terms.push_back(leftmost->Right.get());
      leftmost = leftmost->Left.get();
    }
    terms.push_back(leftmost);
    const bool and_chain = top.Code == kOpAnd;
    for (size_t i = terms.size(); i-- > 0;) {
      if (i == 0) {
        Add(*terms[i], on_true, on_false, false);
        break;
      }
      // The next term's first test is known once this term's tests are added: until then a label
      // of its own stands for it.
      const int32_t next = --label_;
      const size_t begin = tests_.size();
      Add(*terms[i], and_chain ? next : on_true, and_chain ? on_false : next, false);
      const auto start = static_cast<int32_t>(tests_.size());
      for (size_t t = begin; t < tests_.size(); ++t) {
        if (tests_[t].OnTrue == next) tests_[t].OnTrue = start;
        if (tests_[t].OnFalse == next) tests_[t].OnFalse = start;
      }
    }
  }

  static ExpCompiledTest TreeTest(TExpToken& token) {
    ExpCompiledTest test;
    test.Op = ExpCompiledOp::kTree;
    test.Token = &token;
    return test;
  }

  ExpCompiledTest Test(TExpToken& token, bool whole) {
    if (!IsComparisonNode(token)) return TreeTest(token);
    const TExpToken& column = *token.Left;
    const TExpToken& constant = *token.Right;
    if (column.Kind != kTokenColumn || constant.Kind != kTokenConstant || constant.IsNull ||
        column.DataType != constant.DataType) {
      return TreeTest(token);
    }
    ExpCompiledTest test;
    size_t value_size = 0;
    if (!RouteOf(column.DataType, locale_, test.Op, value_size) ||
        !layout_.ColumnPlace(column, test.Offset, test.Size) || (value_size != 0 && value_size != test.Size) ||
        constant.BufferSize() < static_cast<int32_t>(value_size) || constant.BufferSize() == 0) {
      return TreeTest(token);
    }
    for (int c = 0; c < 3; ++c) test.Outcome[c] = kCompareOutcome[token.Code - kOpEqual][c];
    test.NullTruth = NullTruthOf(token, column, constant, locale_, whole);
    if (test.Op == ExpCompiledOp::kByteText) {
      test.Token = &constant;
    } else {
      std::memcpy(test.Constant, constant.Value(), value_size);
    }
    return test;
  }

  const ExpRecordLayout& layout_;
  int32_t locale_;
  std::vector<ExpCompiledTest>& tests_;
  int32_t label_ = kCompiledDrop;  // the last label given; labels lie below the answers
};

template <typename T>
[[gnu::always_inline]] inline int CompareStored(const uint8_t* stored, const uint8_t* constant) {
  T x, y;
  std::memcpy(&x, stored, sizeof x);
  std::memcpy(&y, constant, sizeof y);
  return (y < x) - (x < y);
}

// strcmp's order (unsigned bytes) of a text stored in `size` bytes, zero-terminated when shorter,
// against a zero-terminated constant.
[[gnu::always_inline]] inline int CompareStoredText(const uint8_t* stored, size_t size, const uint8_t* constant) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t a = stored[i];
    const uint8_t b = constant[i];
    if (a != b) return a < b ? -1 : 1;
    if (a == 0) return 0;
  }
  return constant[size] == 0 ? 0 : -1;
}

// The context the tree evaluator gets for the tests left to it: the columns loaded first, once a
// row.
class TreeRun {
 public:
  TreeRun(const uint8_t* row, ExpRecordLayout& layout, const ExpEvalContext& context)
      : row_(row), layout_(layout), context_(context) {}
  const ExpEvalContext& Loaded() {
    if (!loaded_) {
      layout_.LoadColumns(row_);
      loaded_ = context_;
      loaded_->Row = row_;
      loaded_->ColumnsLoaded = true;
    }
    return *loaded_;
  }

 private:
  const uint8_t* row_;
  ExpRecordLayout& layout_;
  const ExpEvalContext& context_;
  std::optional<ExpEvalContext> loaded_;
};

[[gnu::noinline]] bool RunTreeTest(const ExpCompiledTest& test, TreeRun& run) {
  return EvaluateChainTerm(*const_cast<TExpToken*>(test.Token), run.Loaded());
}

[[gnu::noinline]] bool RunWhole(TExpToken& root, TreeRun& run) {
  EvaluateExpression(root, run.Loaded());
  return !root.IsNull && NormalizeBoolean(root.ReadValue<int16_t>()) == 1;
}

bool RunTests(const ExpCompiledTest* tests, const uint8_t* row, TreeRun& run) {
  const ExpCompiledTest* test = tests;
  for (;;) {
    const uint8_t* stored = row + test->Offset;
    bool truth;
    int c;
    switch (test->Op) {
      case ExpCompiledOp::kInt32:
        if (stored[0] == 0) goto null_column;
        c = CompareStored<int32_t>(stored + 1, test->Constant);
        break;
      case ExpCompiledOp::kDouble:
        if (stored[0] == 0) goto null_column;
        c = CompareStored<double>(stored + 1, test->Constant);
        break;
      case ExpCompiledOp::kInt64:
        if (stored[0] == 0) goto null_column;
        c = CompareStored<int64_t>(stored + 1, test->Constant);
        break;
      case ExpCompiledOp::kInt16:
        if (stored[0] == 0) goto null_column;
        c = CompareStored<int16_t>(stored + 1, test->Constant);
        break;
      case ExpCompiledOp::kUInt16:
        if (stored[0] == 0) goto null_column;
        c = CompareStored<uint16_t>(stored + 1, test->Constant);
        break;
      case ExpCompiledOp::kByteText:
        if (stored[0] == 0) goto null_column;
        c = CompareStoredText(stored + 1, test->Size, test->Token->Value());
        break;
      default:
        truth = RunTreeTest(*test, run);
        goto answered;
    }
    truth = test->Outcome[c + 1];
    goto answered;
  null_column:
    truth = test->NullTruth;
  answered:
    // A branch on the truth rather than a selected index: the processor then goes on to the
    // likely next test before this one's value is known.
    int32_t next;
    if (truth) {
      next = test->OnTrue;
      if (next < 0) return next == kCompiledKeep;
    } else {
      next = test->OnFalse;
      if (next < 0) return next == kCompiledKeep;
    }
    test = tests + next;
  }
}

}  // namespace

bool EvaluateFilter(TExpToken& root, ExpRecordLayout& layout, const ExpEvalContext& context) {
  ExpCompiledFilter* compiled = root.Compiled.get();
  if (compiled == nullptr || compiled->EditCount != root.EditCount || compiled->Layout != &layout ||
      compiled->Locale != context.Locale) [[unlikely]] {
    auto made = std::make_unique<ExpCompiledFilter>();
    made->EditCount = root.EditCount;
    made->Layout = &layout;
    made->Locale = context.Locale;
    Compiler(layout, context.Locale, made->Tests).Add(root, kCompiledKeep, kCompiledDrop, true);
    // A tree left whole to the tree evaluator answers by its value, NULL flag included.
    made->Whole = made->Tests.size() == 1 && made->Tests[0].Op == ExpCompiledOp::kTree;
    root.Compiled = std::move(made);
    compiled = root.Compiled.get();
  }
  TreeRun run(context.Row, layout, context);
  if (compiled->Whole) [[unlikely]]
    return RunWhole(root, run);
  return RunTests(compiled->Tests.data(), context.Row, run);
}

}  // namespace cairn

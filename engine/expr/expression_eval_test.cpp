// Evaluation of AND/OR chains row after row: the walk the evaluator keeps on a chain must give the
// answers of the comparisons taken one by one, and must follow every change made to the tree
// between rows.
#include "engine/expr/expression_eval.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/expr/expression_eval_test_support.h"
#include "engine/expr/expression_rewrite.h"

namespace cairn {
namespace {

using eval_test::Harness;
using eval_test::TestRecord;

std::vector<TestRecord> SampleRows() {
  std::vector<TestRecord> rows(5);
  rows[0].Text("s", "abc").Set<int32_t>("i", 7).Set<double>("f", 2.5).Set<int64_t>("li", 10).Date("d", 2024, 2, 28);
  rows[0].Set<int16_t>("si", -3).Set<uint16_t>("w", 40000);
  rows[1].Text("s", "b").Set<int32_t>("i", 12).Set<double>("f", -1.0).Set<int64_t>("li", 7).Date("d", 2019, 1, 1);
  rows[1].Set<int16_t>("si", 5).Set<uint16_t>("w", 1);
  rows[2].Text("s", "").Set<int32_t>("i", 0).Set<int64_t>("li", -5).Date("d", 2020, 6, 1);      // f, si, w NULL
  rows[3].Text("s", "zz").Set<double>("f", 100.0).Set<int64_t>("li", 1).Set<int16_t>("si", 0);  // i, d NULL
  rows[4] = TestRecord();                                                                       // all NULL
  return rows;
}

// The truth of one comparison evaluated on its own (no chain involved).
bool TermTruth(Harness& h, const std::string& term, const TestRecord& row) {
  auto tree = h.Compile(term);
  EvaluateExpression(*tree, h.Context(row));
  EXPECT_FALSE(tree->IsNull) << term;
  return tree->ReadValue<int16_t>() != 0;
}

TEST(ExpressionEval, ChainsRowAfterRowMatchTheirTerms) {
  const std::vector<std::vector<std::string>> chains = {
      {"i > 5", "f < 10.5", "s >= 'b'", "d >= '2019-06-01'", "li <> 7"},
      {"si < 1", "w >= 2", "s = 'b'", "i <= 12"},
      {"s <> 'abc'", "i + 1 > 3", "UPPER(s) = 'ZZ'", "f > li"},
      {"i = 7", "s LIKE 'a%'", "i IN (1, 12)"},
  };
  const auto rows = SampleRows();
  for (const std::string connective : {" AND ", " OR "}) {
    for (const auto& terms : chains) {
      Harness h(true);
      std::string text = terms[0];
      for (size_t i = 1; i < terms.size(); ++i) text += connective + terms[i];
      auto tree = h.Compile(text);
      // Twice over the rows, so every row meets a walk made on another row.
      for (int pass = 0; pass < 2; ++pass) {
        for (size_t r = 0; r < rows.size(); ++r) {
          bool expected = connective == " OR " ? false : true;
          for (const auto& term : terms) {
            const bool truth = TermTruth(h, term, rows[r]);
            expected = connective == " OR " ? (expected || truth) : (expected && truth);
          }
          EvaluateExpression(*tree, h.Context(rows[r]));
          EXPECT_FALSE(tree->IsNull);
          EXPECT_EQ(tree->ReadValue<int16_t>(), expected ? 1 : 0) << text << " row " << r;
        }
      }
    }
  }
}

// A tree edited between rows gives what a fresh copy of the edited tree gives.
TEST(ExpressionEval, ChainsFollowEditsBetweenRows) {
  using Edit = void (*)(TExpToken & root, Harness & h);
  const struct {
    const char* name;
    Edit edit;
  } edits[] = {
      {"swap a term's operands", [](TExpToken& root, Harness&) { SwapOperands(*root.Right); }},
      {"mirror a comparison", [](TExpToken& root, Harness&) { MirrorCompareOperator(*root.Left->Right); }},
      {"AND becomes OR", [](TExpToken& root, Harness&) { root.Left->Code = kOpOr; }},
      {"replace a term",
       [](TExpToken& root, Harness& h) {
         root.Right = h.Compile("li = 7");
         root.Right->Parent = &root;
       }},
      {"replace a constant by one of another type",
       [](TExpToken& root, Harness& h) {
         auto term = h.Compile("i > 5.5");  // compares against a float constant
         root.Left->Left->Right = std::move(term->Right);
         root.Left->Left->Right->Parent = root.Left->Left.get();
       }},
      {"change a constant's value",
       [](TExpToken& root, Harness&) { root.Left->Left->Right->WriteValue<int32_t>(100); }},
      {"make a constant NULL",
       [](TExpToken& root, Harness&) {
         TExpToken& constant = *root.Left->Left->Right;
         constant.IsNull = true;
         constant.SetDataSize(0);  // frees the value buffer
       }},
      {"shorten the chain",
       [](TExpToken& root, Harness&) {
         auto left = std::move(root.Left->Left);
         root.Left = std::move(left);
         root.Left->Parent = &root;
       }},
      {"move the chain under a new top",
       [](TExpToken& root, Harness& h) {
         auto top = h.Compile("i = i");
         top->TakeChildren(root);
         root.TakeChildren(*top);
       }},
  };
  const auto rows = SampleRows();
  for (const auto& e : edits) {
    Harness h(true);
    auto tree = h.Compile("i > 5 AND f < 10.5 AND s >= 'b'");
    for (size_t r = 0; r < rows.size(); ++r) EvaluateExpression(*tree, h.Context(rows[r]));
    e.edit(*tree, h);
    for (size_t r = 0; r < rows.size(); ++r) {
      auto fresh = CopyExpression(*tree);
      EvaluateExpression(*fresh, h.Context(rows[r]));
      EvaluateExpression(*tree, h.Context(rows[r]));
      EXPECT_EQ(tree->IsNull, fresh->IsNull) << e.name << " row " << r;
      EXPECT_EQ(tree->ReadValue<int16_t>(), fresh->ReadValue<int16_t>()) << e.name << " row " << r;
    }
  }
}

TEST(ExpressionEval, ChainWalkIsNotCopiedWithTheTree) {
  Harness h(true);
  auto tree = h.Compile("i > 5 AND s = 'b'");
  EvaluateExpression(*tree, h.Context(SampleRows()[1]));
  ASSERT_NE(tree->EvalPlan, nullptr);
  auto copy = CopyExpression(*tree);
  EXPECT_EQ(copy->EvalPlan, nullptr);
  TExpToken other;
  other.Assign(*tree);
  EXPECT_EQ(other.EvalPlan, nullptr);
  EXPECT_TRUE(SameExpression(tree.get(), copy.get()));
}

TEST(ExpressionEval, ChainWithMissingOperandIsRefusedEveryTime) {
  Harness h(true);
  auto tree = h.Compile("i > 5 AND s = 'b' AND f < 1");
  const auto rows = SampleRows();
  EvaluateExpression(*tree, h.Context(rows[0]));
  tree->Left->Right.reset();
  for (int i = 0; i < 2; ++i) {
    try {
      EvaluateExpression(*tree, h.Context(rows[0]));
      ADD_FAILURE() << "no error";
    } catch (const ECairnEngineError& error) {
      EXPECT_EQ(error.Code(), CAIRN_SQLPARSE);
    }
  }
}

}  // namespace
}  // namespace cairn

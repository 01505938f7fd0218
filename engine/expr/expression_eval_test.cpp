// Evaluation of AND/OR chains row after row: the walk the evaluator keeps on a chain must give the
// answers of the comparisons taken one by one, and must follow every change made to the tree
// between rows.
#include "engine/expr/expression_eval.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "engine/expr/expression_eval_test_support.h"
#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_serial.h"
#include "engine/expr/expression_sql_text.h"

namespace cairn {
namespace {

using eval_test::Harness;
using eval_test::TestRecord;
using eval_test::ValueText;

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

// Runs `work` on a thread whose stack holds `stack_bytes`, and passes on what it throws.
void RunOnStackOf(size_t stack_bytes, const std::function<void()>& work) {
  struct Call {
    const std::function<void()>* work;
    std::exception_ptr error;
  } call{&work, nullptr};
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
  pthread_t thread;
  const auto run = [](void* argument) -> void* {
    auto* c = static_cast<Call*>(argument);
    try {
      (*c->work)();
    } catch (...) {
      c->error = std::current_exception();
    }
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &call), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  if (call.error) std::rethrow_exception(call.error);
}

// Terms joined by one operator, as generated filters write them, make chains as long as the text:
// parsing, checking, preparing, evaluating, rendering, copying, comparing, serialising, reading
// back and freeing them must all work in loops. It all runs here on a stack that a walk recursing
// once per term would overrun many times over.
TEST(ExpressionEval, LongChainsNeedNoDeepRecursion) {
  constexpr int kTerms = 10000;
  const auto joined = [](const std::string& first, const std::string& joint, const std::string& term) {
    std::string text = first;
    for (int k = 1; k < kTerms; ++k) text += joint + (term.empty() ? std::to_string(k) : term);
    return text;
  };
  std::string any_of;  // i = 0 OR i = 1 OR ... OR i = 9999
  std::string none_of;
  for (int k = 0; k < kTerms; ++k) {
    any_of += (k ? " OR i = " : "i = ") + std::to_string(k);
    none_of += (k ? " AND i <> " : "i <> ") + std::to_string(k);
  }
  const struct {
    std::string text;
    std::string prepared;     // the rendering of the prepared tree; empty: the text itself
    const char* expected[4];  // over the rows below
  } chains[] = {
      {any_of, "", {"TRUE", "FALSE", "TRUE", "FALSE"}},
      {none_of, "", {"FALSE", "TRUE", "FALSE", "TRUE"}},
      {joined("i", " + ", "1") + " > i + 9998", "", {"TRUE", "TRUE", "TRUE", "FALSE"}},
      {joined("i", " - 1 + ", "1") + " = i", "", {"TRUE", "TRUE", "TRUE", "TRUE"}},
      {joined("1", " + ", "1") + " + i > 10000", "10000 + i > 10000", {"TRUE", "FALSE", "TRUE", "FALSE"}},
      {"LENGTH(" + joined("s", " || ", "'x'") + ") = 10002", "", {"TRUE", "TRUE", "TRUE", "FALSE"}},
  };
  std::vector<TestRecord> rows(4);
  rows[0].Set<int32_t>("i", 5000).Text("s", "abc");
  rows[1].Set<int32_t>("i", -1).Text("s", "abc");
  rows[2].Set<int32_t>("i", 1).Text("s", "xyz");
  // rows[3]: NULL
  RunOnStackOf(256 * 1024, [&] {
    for (const auto& chain : chains) {
      const std::string name = chain.text.substr(0, 30);
      Harness h(true);
      auto tree = h.Compile(chain.text, true);
      EXPECT_EQ(RenderExpression(tree.get()), chain.text) << name;
      auto prepared = PrepareExpression(*tree, h.Context(rows[0]), false, false);
      EXPECT_EQ(RenderExpression(prepared.get()), chain.prepared.empty() ? chain.text : chain.prepared) << name;
      std::vector<uint8_t> bytes;
      WriteExpression(prepared.get(), bytes);
      std::unique_ptr<TExpToken> read;
      ReadExpression(bytes, read);
      EXPECT_TRUE(SameExpression(prepared.get(), read.get())) << name;
      for (int pass = 0; pass < 2; ++pass) {
        for (size_t r = 0; r < rows.size(); ++r) {
          for (TExpToken* evaluated : {tree.get(), prepared.get(), read.get()}) {
            EvaluateExpression(*evaluated, h.Context(rows[r]));
            EXPECT_EQ(ValueText(*evaluated), chain.expected[r]) << name << " row " << r;
          }
        }
      }
      read.reset();
      TokenKindsToOldFormat(prepared.get());
      TokenKindsFromOldFormat(prepared.get());
      auto copy = CopyExpression(*tree);
      EXPECT_TRUE(SameExpression(tree.get(), copy.get())) << name;
      EXPECT_TRUE(ExpressionHasColumns(copy.get())) << name;
      EXPECT_FALSE(ExpressionHasTextSearch(copy.get())) << name;
      ASSERT_NE(FirstColumnToken(copy.get()), nullptr) << name;
      EXPECT_FALSE(DescribeExpression(copy.get()).empty()) << name;
    }
  });
}

}  // namespace
}  // namespace cairn

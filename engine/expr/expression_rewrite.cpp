// Preparing expression trees for evaluation, and tree utilities.
#include "engine/expr/expression_rewrite.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/values/engine_error.h"
#include "engine/core/values/field_types.h"
#include "engine/expr/expression_eval.h"
#include "engine/expr/expression_sql_text.h"
#include "engine/expr/expression_verifier.h"
#include "engine/expr/operator_eval.h"
#include "platform/locale/format_settings.h"

namespace cairn {

namespace {

// A copy of the token alone (operands and arguments not copied).
std::unique_ptr<TExpToken> CopyNode(const TExpToken& token) {
  auto copy = std::make_unique<TExpToken>();
  copy->Assign(token);
  copy->Parent = nullptr;
  return copy;
}

template <typename P>
bool AnyToken(const TExpToken* tree, P predicate, bool (*skip_arguments)(const TExpToken&) = nullptr) {
  auto descend = [&](const TExpToken& token) { return skip_arguments == nullptr || !skip_arguments(token); };
  return VisitTokens(tree, predicate, descend);
}

bool IsAggregateToken(const TExpToken& token) { return token.Kind == kTokenFunction && IsAggregateCode(token.Code); }

void Attach(TExpToken& parent, std::unique_ptr<TExpToken>& slot, std::unique_ptr<TExpToken> child) {
  slot = std::move(child);
  if (slot) slot->Parent = &parent;
}

void AddArgument(TExpToken& parent, std::unique_ptr<TExpToken> child) {
  if (child) child->Parent = &parent;
  parent.Arguments.push_back(std::move(child));
}

class Preparer {
 public:
  Preparer(const ExpEvalContext& context, bool no_partial_compare, bool case_insensitive)
      : context_(context), no_partial_compare_(no_partial_compare), case_insensitive_(case_insensitive) {}

  std::unique_ptr<TExpToken> Prepare(const TExpToken& token) {
    switch (token.Kind) {
      case kTokenUnary: {
        if (!ExpressionHasColumns(token.Left.get())) return FoldOrKeep(token, token);
        auto copy = CopyNode(token);
        Attach(*copy, copy->Left, Prepare(RequiredLeft(const_cast<TExpToken&>(token))));
        return copy;
      }
      case kTokenBinary:
      case kTokenCompare:
        return PrepareChain(token);
      case kTokenExtended:
        return PrepareExtended(token);
      case kTokenFunction: {
        auto copy = CopyNode(token);
        for (const auto& argument : token.Arguments) {
          // CASE's condition and result lists are lists, not values: their entries are folded one
          // by one. The type checker's work values (kind 0) are written while evaluating.
          const bool whole = argument && (argument->Kind == 0 || IsCaseList(*argument));
          AddArgument(*copy, !argument ? nullptr : whole ? Prepare(*argument) : PrepareOrFold(*argument));
        }
        return copy;
      }
      default:
        return CopyExpression(token);
    }
  }

 private:
  static bool IsComparison(const TExpToken& token) { return token.Code >= kOpEqual && token.Code <= kOpLessOrEqual; }

  // A binary or compare token and the chain of binary tokens below it (see LeftChain), in a loop:
  // down the chain as far as each Left is prepared (a comparison's always, another operator's when
  // it has columns), then up again, each link given its prepared Left.
  std::unique_ptr<TExpToken> PrepareChain(const TExpToken& top) {
    const auto chain = LeftChain(top);
    const TExpToken& bottom = RequiredLeft(const_cast<TExpToken&>(*chain.back()));
    // Whether each link has columns, from the bottom up, so no subtree is searched twice.
    std::vector<bool> has_columns(chain.size());
    bool below = ExpressionHasColumns(&bottom);
    for (size_t i = chain.size(); i-- > 0;) {
      below = below || ExpressionHasColumns(chain[i]->Right.get()) ||
              std::any_of(chain[i]->Arguments.begin(), chain[i]->Arguments.end(),
                          [](const auto& argument) { return ExpressionHasColumns(argument.get()); });
      has_columns[i] = below;
    }
    const auto left_prepared = [&](size_t i) {
      const bool left_has_columns = i + 1 < chain.size() ? has_columns[i + 1] : ExpressionHasColumns(&bottom);
      return IsComparison(*chain[i]) || left_has_columns;
    };
    size_t last = 0;  // the lowest link whose Left is not itself a prepared link
    while (last + 1 < chain.size() && left_prepared(last)) ++last;
    const TExpToken& last_left = *chain[last]->Left;
    std::unique_ptr<TExpToken> prepared = left_prepared(last) ? Prepare(last_left) : FoldOrKeep(last_left, last_left);
    for (size_t i = last + 1; i-- > 0;) prepared = PrepareLink(*chain[i], std::move(prepared));
    return prepared;
  }

  // One link of a chain, with its Left already prepared.
  std::unique_ptr<TExpToken> PrepareLink(const TExpToken& token, std::unique_ptr<TExpToken> left) {
    if (IsComparison(token)) return PrepareComparison(token, std::move(left));
    auto copy = CopyNode(token);
    Attach(*copy, copy->Left, std::move(left));
    Attach(*copy, copy->Right, PrepareOrFold(RequiredRight(const_cast<TExpToken&>(token))));
    return copy;
  }

  static bool IsCaseList(const TExpToken& token) {
    return token.Kind == kTokenFunction && (token.Code == kFnCaseWhen || token.Code == kFnCaseThen);
  }

  std::unique_ptr<TExpToken> PrepareOrFold(const TExpToken& token) {
    return ExpressionHasColumns(&token) ? Prepare(token) : FoldOrKeep(token, token);
  }
  std::unique_ptr<TExpToken> PrepareOrFoldAgainst(const TExpToken& target, const TExpToken& token) {
    return ExpressionHasColumns(&token) ? Prepare(token) : FoldOrKeep(target, token);
  }

  // A constant part whose computation raises is kept as written: unprepared, the error comes only
  // from the rows that reach the part (the other branch of IF or CASE, the right side of a decided
  // AND or OR), and the prepared tree must answer as the unprepared one does.
  std::unique_ptr<TExpToken> FoldOrKeep(const TExpToken& target, const TExpToken& token) {
    try {
      return FoldConstantOperand(target, token, context_);
    } catch (const ECairnEngineError&) {
    } catch (const platform::ConvertError&) {
    }
    return CopyExpression(token);
  }

  // Turns the token into a comparison that holds for every row ("=") or none ("<>").
  static void MakeAlwaysTrue(TExpToken& token) {
    token.Kind = kTokenBinary;
    for (auto* slot : {&token.Left, &token.Right}) {
      auto constant = std::make_unique<TExpToken>();
      constant->Kind = kTokenConstant;
      constant->Text = "TRUE";
      constant->DataType = kFieldTypeBoolean;
      constant->SetDataSize(2);
      constant->WriteValue<int16_t>(1);
      Attach(token, *slot, std::move(constant));
    }
    token.Arguments.clear();
    token.PartialLength = 0;
  }

  // A LIKE pattern of wildcards only matches every text but NULL (an empty text is NULL): LIKE
  // becomes IS NOT NULL, NOT LIKE becomes IS NULL.
  static void MakeNullTest(TExpToken& token) {
    const bool like = token.Code == kOpEqual;
    token.Kind = kTokenBinary;
    token.Code = like ? kOpNotEqual : kOpEqual;
    token.Text = like ? "IS NOT NULL" : "IS NULL";
    token.PartialLength = 0;
    token.CaseInsensitive = false;
    auto null_constant = std::make_unique<TExpToken>();
    null_constant->Kind = kTokenConstant;
    null_constant->IsNull = true;
    Attach(token, token.Right, std::move(null_constant));
  }

  static void CutConstant(TExpToken& constant, size_t length) {
    std::string text(TokenText(constant).substr(0, length));
    constant.SetDataSize(static_cast<int32_t>(length + 1));
    StoreText(constant, text);
  }

  std::unique_ptr<TExpToken> PrepareComparison(const TExpToken& token, std::unique_ptr<TExpToken> prepared_left) {
    const TExpToken& left = RequiredLeft(const_cast<TExpToken&>(token));
    const TExpToken& right = RequiredRight(const_cast<TExpToken&>(token));
    auto copy = CopyNode(token);
    if (IsUpperLowerOfColumn(&left) && IsUpperLowerFunction(&right) && left.Code == right.Code) {
      copy->CaseInsensitive = true;
    }
    Attach(*copy, copy->Left, std::move(prepared_left));
    Attach(*copy, copy->Right, PrepareOrFoldAgainst(left, right));
    TExpToken& constant = *copy->Right;
    if (constant.Kind != kTokenConstant || constant.DataType != kFieldTypeString ||
        (copy->Code != kOpEqual && copy->Code != kOpNotEqual)) {
      return copy;
    }
    copy->PartialLength = 0;
    const std::string text(TokenText(constant));
    const bool prefix = IsPrefixPattern(text, '*', 0);
    if (prefix || case_insensitive_) {
      copy->Kind = kTokenCompare;
      copy->CaseInsensitive = copy->CaseInsensitive || case_insensitive_;
    }
    if (prefix && !no_partial_compare_) {
      size_t n = text.size();
      while (n > 0 && text[n - 1] == '*') --n;
      if (n == 0) {
        MakeAlwaysTrue(*copy);
        return copy;
      }
      copy->PartialLength = static_cast<int32_t>(n);
      CutConstant(constant, n);
    }
    return copy;
  }

  // IN lists and BETWEEN compare without case when every operand is UPPER or LOWER with one code.
  static bool AllUpperLowerAlike(const TExpToken& token) {
    const TExpToken* first = token.GetArgument(0);
    if (!IsUpperLowerOfColumn(first)) return false;
    for (size_t i = 1; i < token.ArgumentCount(); ++i) {
      const TExpToken* argument = token.GetArgument(i);
      if (!IsUpperLowerFunction(argument) || argument->Code != first->Code) return false;
    }
    return true;
  }

  std::unique_ptr<TExpToken> PrepareExtended(const TExpToken& token) {
    auto copy = CopyNode(token);
    TExpToken& mutable_token = const_cast<TExpToken&>(token);
    switch (token.Code) {
      case kOpLike:
      case kOpNotLike: {
        const TExpToken& text = RequiredArgument(mutable_token, 0);
        const TExpToken& pattern = RequiredArgument(mutable_token, 1);
        if (IsUpperLowerOfColumn(&text) && IsUpperLowerFunction(&pattern) && text.Code == pattern.Code) {
          copy->CaseInsensitive = true;
        }
        AddArgument(*copy, Prepare(text));
        AddArgument(*copy, PrepareOrFoldAgainst(text, pattern));
        char escape = '\0';
        if (const TExpToken* escape_token = token.GetArgument(2)) {
          AddArgument(*copy, Prepare(*escape_token));
          const TExpToken& prepared = *copy->Arguments.back();
          if (prepared.BufferSize() > 0) escape = static_cast<char>(prepared.Value()[0]);
        }
        MakeLikePrefix(*copy, escape);
        return copy;
      }
      case kOpInList:
      case kOpNotInList:
      case kOpBetween:
      case kOpNotBetween: {
        copy->CaseInsensitive = AllUpperLowerAlike(token);
        const TExpToken& value = RequiredArgument(mutable_token, 0);
        AddArgument(*copy, Prepare(value));
        for (size_t i = 1; i < token.ArgumentCount(); ++i) {
          AddArgument(*copy, PrepareOrFoldAgainst(value, RequiredArgument(mutable_token, i)));
        }
        return copy;
      }
      default:
        for (const auto& argument : token.Arguments) AddArgument(*copy, argument ? Prepare(*argument) : nullptr);
        return copy;
    }
  }

  // LIKE with a prefix pattern: a compare token against the pattern's literal prefix. The final
  // run of unescaped "%" is dropped and every escape before it resolved, so "a\%b%" compares the
  // prefix "a%b".
  static void MakeLikePrefix(TExpToken& token, char escape) {
    TExpToken* pattern = token.GetArgument(1);
    if (pattern == nullptr || pattern->Kind != kTokenConstant || pattern->DataType != kFieldTypeString) return;
    const std::string text(TokenText(*pattern));
    if (!IsPrefixPattern(text, '%', escape) || text.find('_') != std::string::npos) return;
    size_t end = text.size();
    while (end > 0 && text[end - 1] == '%' && !(escape != 0 && end >= 2 && text[end - 2] == escape)) --end;
    std::string prefix;
    for (size_t i = 0; i < end; ++i) {
      if (escape != 0 && text[i] == escape && i + 1 < end) ++i;
      prefix += text[i];
    }
    std::unique_ptr<TExpToken> value = std::move(token.Arguments[0]);
    std::unique_ptr<TExpToken> constant = std::move(token.Arguments[1]);
    token.Arguments.clear();
    token.Kind = kTokenCompare;
    token.Code = token.Code == kOpLike ? kOpEqual : kOpNotEqual;
    Attach(token, token.Left, std::move(value));
    Attach(token, token.Right, std::move(constant));
    if (prefix.empty()) {
      MakeNullTest(token);
      return;
    }
    token.PartialLength = static_cast<int32_t>(prefix.size());
    token.Right->SetDataSize(static_cast<int32_t>(prefix.size() + 1));
    StoreText(*token.Right, prefix);
  }

  const ExpEvalContext& context_;
  bool no_partial_compare_;
  bool case_insensitive_;
};

// Whether `constant`, converted to the type of `target`, answers every comparison with a value of
// that type as the constant itself does; when it does, `converted` holds it. Only an exact value
// qualifies: a bounded one (40000 as a smallint), a cut one (7.5 as an integer, the double 1.23 as
// a BCD, which compares unequal to it) would change answers. A Boolean stays Boolean: numbers
// compare with it by truth (every value but 0 equals TRUE), which no single number can stand for.
// A NULL keeps its type (an untyped NULL orders apart from texts).
bool ConvertsExactly(const TExpToken& constant, const TExpToken& target, int32_t locale, TExpToken& converted) {
  if (constant.IsNull || constant.DataType == kFieldTypeBoolean) return false;
  uint8_t bytes[kConvertedValueSize];
  bool out_of_range = false;
  const size_t held = static_cast<size_t>(std::clamp(constant.DataSize, 0, constant.BufferSize()));
  if (!ConvertConstantValue(constant.DataType, constant.Value(), held, target.DataType, target.Scale, bytes,
                            out_of_range) ||
      out_of_range) {
    return false;
  }
  converted.Kind = kTokenConstant;
  converted.DataType = target.DataType;
  converted.SubType = target.SubType;
  converted.SetDataSize(target.DataSize);
  if (converted.BufferSize() < kTokenMinBufferSize) converted.SetBufferSize(kTokenMinBufferSize);
  converted.Scale = target.Scale;
  std::memcpy(converted.Value(), bytes, kConvertedValueSize);
  TExpToken same;
  same.DataType = kFieldTypeBoolean;
  EvaluateBinaryOperator(kOpEqual, converted, constant, locale, same);
  return same.ReadValue<int16_t>() != 0;
}

}  // namespace

std::unique_ptr<TExpToken> FoldConstantOperand(const TExpToken& target, const TExpToken& expression,
                                               const ExpEvalContext& context) {
  auto work = CopyExpression(expression);
  ExpEvalContext constant_context;
  constant_context.Locale = context.Locale;
  constant_context.Owner = context.Owner;
  constant_context.CustomFunctions = context.CustomFunctions;
  constant_context.CustomFunctionCaller = context.CustomFunctionCaller;
  EvaluateExpression(*work, constant_context);
  auto constant = std::make_unique<TExpToken>();
  constant->Kind = kTokenConstant;
  constant->AssignValue(*work);
  if (constant->BufferSize() < kTokenMinBufferSize) constant->SetBufferSize(kTokenMinBufferSize);
  if (constant->DataType != kFieldTypeString && constant->DataType != target.DataType) {
    auto converted = std::make_unique<TExpToken>();
    if (ConvertsExactly(*constant, target, context.Locale, *converted)) constant = std::move(converted);
  }
  constant->Text = ConstantValueText(*constant);
  return constant;
}

std::unique_ptr<TExpToken> PrepareExpression(const TExpToken& tree, const ExpEvalContext& context,
                                             bool no_partial_compare, bool case_insensitive) {
  Preparer preparer(context, no_partial_compare, case_insensitive);
  auto prepared = preparer.Prepare(tree);
  prepared->Parent = nullptr;
  return prepared;
}

bool SameExpression(const TExpToken* a, const TExpToken* b) {
  // Down the Left links in a loop; the other children are compared recursively.
  for (; a != nullptr && b != nullptr; a = a->Left.get(), b = b->Left.get()) {
    if (!a->SameAs(*b) || a->ArgumentCount() != b->ArgumentCount() || !SameExpression(a->Right.get(), b->Right.get())) {
      return false;
    }
    for (size_t i = 0; i < a->ArgumentCount(); ++i) {
      if (!SameExpression(a->GetArgument(i), b->GetArgument(i))) return false;
    }
  }
  return a == b;
}

bool ExpressionHasColumns(const TExpToken* tree) {
  return AnyToken(tree, [](const TExpToken& t) { return t.Kind == kTokenColumn; });
}

bool HasColumnsOutsideAggregates(const TExpToken* tree) {
  return AnyToken(
      tree, [](const TExpToken& t) { return t.Kind == kTokenColumn; }, IsAggregateToken);
}

bool ExpressionHasConstants(const TExpToken* tree) {
  return AnyToken(tree, [](const TExpToken& t) { return t.Kind == kTokenConstant; });
}

bool ExpressionHasTextSearch(const TExpToken* tree) {
  return AnyToken(tree, [](const TExpToken& t) { return t.Kind == kTokenFunction && t.Code == kFnTextSearch; });
}

bool ExpressionHasAggregates(const TExpToken* tree) {
  return AnyToken(
      tree, [](const TExpToken& t) { return IsAggregateToken(t); }, IsAggregateToken);
}

bool ExpressionHasNot(const TExpToken* tree) {
  return AnyToken(tree, [](const TExpToken& t) { return t.Kind == kTokenUnary && t.Code == kOpNot; });
}

TExpToken* FirstColumnToken(TExpToken* tree) {
  if (tree == nullptr) return nullptr;
  if (tree->Kind == kTokenColumn) return tree;
  switch (tree->Kind) {
    case kTokenUnary:
      return FirstColumnToken(tree->Left.get());
    case kTokenBinary:
    case kTokenCompare: {
      // The Left operand below the chain first, then the Right operands from the bottom up.
      const auto chain = LeftChain(*tree);
      if (TExpToken* found = FirstColumnToken(chain.back()->Left.get())) return found;
      for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
        if (TExpToken* found = FirstColumnToken((*link)->Right.get())) return found;
      }
      return nullptr;
    }
    case kTokenExtended:
    case kTokenFunction:
      for (auto& argument : tree->Arguments) {
        if (TExpToken* found = FirstColumnToken(argument.get())) return found;
      }
      return nullptr;
    default:
      return nullptr;
  }
}

void MirrorCompareOperator(TExpToken& token) {
  switch (token.Code) {
    case kOpGreater:
      token.Code = kOpLess;
      break;
    case kOpLess:
      token.Code = kOpGreater;
      break;
    case kOpGreaterOrEqual:
      token.Code = kOpLessOrEqual;
      break;
    case kOpLessOrEqual:
      token.Code = kOpGreaterOrEqual;
      break;
    default:
      return;
  }
  // The operator as written turns too, so that the tree's SQL text says what it now compares.
  for (char& c : token.Text) c = c == '<' ? '>' : c == '>' ? '<' : c;
}

TExpToken& SwapOperands(TExpToken& token) {
  std::swap(token.Left, token.Right);
  return token;
}

TExpToken& SwapCompareOperands(TExpToken& token) {
  MirrorCompareOperator(token);
  return SwapOperands(token);
}

bool SwapSubtrees(TExpToken& a, TExpToken& b) {
  TExpToken* a_parent = a.Parent;
  TExpToken* b_parent = b.Parent;
  if (a_parent == nullptr || b_parent == nullptr || a_parent == b_parent) return false;
  // Swapping a subtree with a part of itself would make a cycle.
  for (const TExpToken* t = b_parent; t != nullptr; t = t->Parent) {
    if (t == &a) return false;
  }
  for (const TExpToken* t = a_parent; t != nullptr; t = t->Parent) {
    if (t == &b) return false;
  }
  auto slot_of = [](TExpToken& parent, TExpToken& child) -> std::unique_ptr<TExpToken>* {
    if (parent.Left.get() == &child) return &parent.Left;
    if (parent.Right.get() == &child) return &parent.Right;
    return nullptr;
  };
  std::unique_ptr<TExpToken>* a_slot = slot_of(*a_parent, a);
  std::unique_ptr<TExpToken>* b_slot = slot_of(*b_parent, b);
  if (a_slot == nullptr || b_slot == nullptr) return false;
  std::swap(*a_slot, *b_slot);
  a.Parent = b_parent;
  b.Parent = a_parent;
  return true;
}

void AndExpressions(std::unique_ptr<TExpToken>& tree, std::unique_ptr<TExpToken> expression) {
  if (!tree) {
    tree = std::move(expression);
    return;
  }
  auto joined = std::make_unique<TExpToken>();
  joined->Text = "AND";
  joined->Kind = kTokenBinary;
  joined->Code = kOpAnd;
  joined->DataType = kFieldTypeBoolean;
  joined->SetDataSize(2);
  joined->Parent = tree->Parent;
  Attach(*joined, joined->Left, std::move(tree));
  Attach(*joined, joined->Right, std::move(expression));
  tree = std::move(joined);
}

}  // namespace cairn

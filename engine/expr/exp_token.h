// One node of an expression tree (filters and SQL), with the kind and operator codes.
//
// A token owns its operands (`Left`, `Right`) and arguments; `Parent`, `Source` and `Owner` only
// point. Freeing the root frees the whole tree. The value buffer holds the token's value in the
// stored form of its `DataType` (text: null-terminated characters; boolean: int16 0 or 1; date:
// int32 day number; time: int32 milliseconds; timestamp: double milliseconds; BCD: 34 bytes).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/values/field_types.h"
#include "engine/expr/exp_function.h"
#include "engine/expr/expression_eval_plan.h"

namespace cairn {

// Anything a token may name as its `Owner` or `Source`: an SQL query, a source table or a cursor.
class ExpObject {
 public:
  virtual ~ExpObject() = default;
};

struct CustomFunctionDescriptor;

// Token kinds.
constexpr uint8_t kTokenUnary = 1;
constexpr uint8_t kTokenBinary = 2;
constexpr uint8_t kTokenCompare = 3;
constexpr uint8_t kTokenExtended = 4;
constexpr uint8_t kTokenColumn = 5;
constexpr uint8_t kTokenConstant = 6;
constexpr uint8_t kTokenReserved = 7;  // never made; kept for the numbering old peers use
constexpr uint8_t kTokenFunction = 8;

// Operator codes.
constexpr uint8_t kOpEqual = 3;
constexpr uint8_t kOpNotEqual = 4;
constexpr uint8_t kOpGreater = 5;
constexpr uint8_t kOpLess = 6;
constexpr uint8_t kOpGreaterOrEqual = 7;
constexpr uint8_t kOpLessOrEqual = 8;
constexpr uint8_t kOpNot = 9;
constexpr uint8_t kOpAnd = 10;
constexpr uint8_t kOpOr = 11;
constexpr uint8_t kOpNegative = 15;
constexpr uint8_t kOpPositive = 16;
constexpr uint8_t kOpAdd = 17;
constexpr uint8_t kOpSubtract = 18;
constexpr uint8_t kOpMultiply = 19;
constexpr uint8_t kOpDivide = 20;
constexpr uint8_t kOpMod = 72;
constexpr uint8_t kOpLike = 28;
constexpr uint8_t kOpInList = 29;
constexpr uint8_t kOpInSubSelect = 30;
constexpr uint8_t kOpBetween = 33;
constexpr uint8_t kOpNotBetween = 34;
constexpr uint8_t kOpNotLike = 35;
constexpr uint8_t kOpNotInList = 36;
constexpr uint8_t kOpNotInSubSelect = 37;

// Function codes (kind 8): see exp_function.h.

// Capacity every value buffer has at least (while it has one).
constexpr int32_t kTokenMinBufferSize = 1024;
// Names and qualifiers are short texts.
constexpr size_t kShortTextMax = 255;

class TExpToken {
 public:
  TExpToken();
  ~TExpToken();
  TExpToken(const TExpToken&) = delete;
  TExpToken& operator=(const TExpToken&) = delete;

  std::string Text;
  uint8_t Kind = 0;
  uint8_t Code = 0;
  uint8_t OptimizeLevel = 0;
  std::string Name;  // at most 255 characters (SetName cuts)
  int16_t FieldNumber = 0;
  std::string Qualifier;  // at most 255 characters (SetQualifier cuts)
  ExpObject* Source = nullptr;
  ExpObject* Owner = nullptr;
  bool IsNull = false;
  int32_t PartialLength = 0;
  bool CaseInsensitive = false;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  int32_t DataSize = 0;
  uint8_t Scale = 0;
  int32_t Line = 0;
  int32_t Column = 0;
  TExpToken* Parent = nullptr;
  std::unique_ptr<TExpToken> Left;
  std::unique_ptr<TExpToken> Right;
  std::vector<std::unique_ptr<TExpToken>> Arguments;
  const CustomFunctionDescriptor* CustomFunction = nullptr;

  void SetName(std::string_view name);
  void SetQualifier(std::string_view qualifier);

  // Capacity of the value buffer.
  int32_t BufferSize() const { return buffer_size_; }
  uint8_t* Value() { return value_.get(); }
  const uint8_t* Value() const { return value_.get(); }

  // 0 frees the buffer; 1..1024 gives exactly 1024; more grows to n and never shrinks.
  // New bytes are zero; kept bytes keep their values.
  void SetBufferSize(int32_t n);
  // Sizes the buffer for n bytes when n differs from DataSize, then sets DataSize.
  void SetDataSize(int32_t n);

  // The argument at i, nullptr when i is not below the count.
  TExpToken* GetArgument(size_t i) const;
  size_t ArgumentCount() const { return Arguments.size(); }
  // Stores the token at i, growing the list with empty entries when needed; frees what was there.
  void SetArgument(size_t i, std::unique_ptr<TExpToken> token);
  TExpToken* AddArgument(std::unique_ptr<TExpToken> token);

  // Copies every field but the operands and arguments, which a tree has only once; callers that
  // move children over use TakeChildren.
  void Assign(const TExpToken& other);
  // Moves the operands and arguments of `other` to this token and points their Parent here.
  void TakeChildren(TExpToken& other);
  // Copies the value buffer, IsNull, DataType, SubType, DataSize and Scale.
  void AssignValue(const TExpToken& other);
  // Node equality (no operands or arguments compared): see the definition for the fields.
  bool SameAs(const TExpToken& other) const;

  // Value helpers. Text values are stored null-terminated and set DataSize to length + 1.
  void SetStringValue(std::string_view text);
  std::string StringValue() const;  // up to the first null or the end of DataSize
  template <typename T>
  void WriteValue(T value) {
    if (BufferSize() < static_cast<int32_t>(sizeof(T))) SetBufferSize(sizeof(T));
    std::memcpy(value_.get(), &value, sizeof(T));
  }
  template <typename T>
  T ReadValue() const {
    T value{};
    if (buffer_size_ >= static_cast<int32_t>(sizeof(T))) std::memcpy(&value, value_.get(), sizeof(T));
    return value;
  }

  // Height of the subtree as the parser built it (a leaf is 1, a chain's Left link adds nothing);
  // guards against trees too deep to walk recursively. Not part of the node's value.
  int32_t ParseHeight = 1;

  // The evaluator's record of how to walk this token when it heads an AND/OR chain; made on first
  // evaluation and checked against the tree before each use. Not part of the node's value: Assign,
  // SameAs and the serialised form leave it out.
  std::unique_ptr<ExpEvalPlan> EvalPlan;

  // Edits made to the tree in place since it was built, counted on its root: whoever changes a
  // tree's links, kinds, codes, types or constants in place after it may have been evaluated adds
  // one (NoteTreeEdited), so the compiled form made from it (Compiled, on the root) is made again.
  // Neither is part of the node's value.
  uint32_t EditCount = 0;
  std::unique_ptr<ExpCompiledFilter> Compiled;

 private:
  // Gives the buffer exactly n bytes (none for 0): kept bytes keep their values, new bytes are 0.
  void ResizeValue(int32_t n);
  void CopyValueFrom(const TExpToken& other);

  // The value buffer, held with its size in the token so the evaluator's size checks are one load.
  std::unique_ptr<uint8_t[]> value_;
  int32_t buffer_size_ = 0;
};

// Marks the tree whose root is `root` as edited in place (see TExpToken::EditCount).
inline void NoteTreeEdited(TExpToken& root) { ++root.EditCount; }

// Chains. Terms joined by binary operators parse left-deep: in `a OR b OR c` and `a + b - c` each
// operator token holds the chain so far as its Left. A chain is as long as the text that writes it
// (generated filters join thousands of terms), so every walk over a tree follows the Left links of
// binary tokens in a loop and recurses only into the other operands and arguments. Only nesting
// deepens recursion, and nesting is what the parser and the reader of serialised trees limit.
//
// `top`, when it is a binary or compare token, and the binary tokens down its Left links: the
// chain a walk takes in a loop, top first. The operand below the chain is the last one's Left (it
// may be missing in a damaged tree). Empty when `top` is neither binary nor compare.
std::vector<TExpToken*> LeftChain(TExpToken& top);
std::vector<const TExpToken*> LeftChain(const TExpToken& top);

// Calls `visit` on every token of `tree` once; the order is no tree order. `visit` returns true to
// stop the walk; `descend` returns false to leave a token's arguments out. Left links are followed
// in a loop, so only nesting deepens recursion. Returns whether the walk was stopped.
template <typename Token, typename Visit, typename Descend>
bool VisitTokens(Token* tree, Visit& visit, Descend& descend) {
  for (Token* token = tree; token != nullptr; token = token->Left.get()) {
    if (visit(*token)) return true;
    if (VisitTokens(static_cast<Token*>(token->Right.get()), visit, descend)) return true;
    if (!descend(*token)) continue;
    for (auto& argument : token->Arguments) {
      if (VisitTokens(static_cast<Token*>(argument.get()), visit, descend)) return true;
    }
  }
  return false;
}
template <typename Token, typename Visit>
bool VisitTokens(Token* tree, Visit&& visit) {
  auto every = [](const TExpToken&) { return true; };
  return VisitTokens(tree, visit, every);
}

// Whether `left`, the Left operand of `token`, is one chain with it for the evaluator, which walks
// such links in a loop: both binary, joined by the same connective (AND, OR) or neither by one.
// Other Left links count as nesting where trees are limited.
bool ContinuesChain(const TExpToken& token, const TExpToken& left);

// A deep copy of a tree: every token copied with Assign, the children copied in turn and their
// Parent pointed at the copy. The copy's root has the original root's Parent.
std::unique_ptr<TExpToken> CopyExpression(const TExpToken& root);

// Compact one-line rendering of a tree for diagnostics and tests, for example
// "(= col:Amount const:integer:10)".
std::string DescribeExpression(const TExpToken* root);

}  // namespace cairn

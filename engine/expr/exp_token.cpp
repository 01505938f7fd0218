// Expression tree nodes: value buffer rules, copying and the compact rendering.
#include "engine/expr/exp_token.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

namespace cairn {

namespace {

bool SameTextNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

const char* OperatorName(uint8_t code) {
  switch (code) {
    case kOpEqual:
      return "=";
    case kOpNotEqual:
      return "<>";
    case kOpGreater:
      return ">";
    case kOpLess:
      return "<";
    case kOpGreaterOrEqual:
      return ">=";
    case kOpLessOrEqual:
      return "<=";
    case kOpNot:
      return "NOT";
    case kOpAnd:
      return "AND";
    case kOpOr:
      return "OR";
    case kOpNegative:
      return "neg";
    case kOpPositive:
      return "pos";
    case kOpAdd:
      return "+";
    case kOpSubtract:
      return "-";
    case kOpMultiply:
      return "*";
    case kOpDivide:
      return "/";
    case kOpMod:
      return "MOD";
    case kOpLike:
      return "LIKE";
    case kOpInList:
      return "IN";
    case kOpInSubSelect:
      return "IN-SELECT";
    case kOpBetween:
      return "BETWEEN";
    case kOpNotBetween:
      return "NOT-BETWEEN";
    case kOpNotLike:
      return "NOT-LIKE";
    case kOpNotInList:
      return "NOT-IN";
    case kOpNotInSubSelect:
      return "NOT-IN-SELECT";
    default:
      return "?op";
  }
}

// The name of a function token's code: an EXTRACT part as "EXTRACT-<part>".
std::string FunctionName(uint8_t code) {
  const ExpFunction* function = ExpFunctionOf(code);
  if (function == nullptr) return "?fn";
  if (function->syntax == FunctionSyntax::kExtractPart) return std::string("EXTRACT-") + function->name;
  return function->name;
}

void DescribeConstant(const TExpToken& token, std::string& out) {
  if (token.IsNull) {
    out += "NULL";
    return;
  }
  char buffer[64];
  switch (token.DataType) {
    case kFieldTypeString:
      out += '\'';
      out += token.StringValue();
      out += '\'';
      return;
    case kFieldTypeBoolean:
      out += token.ReadValue<int16_t>() != 0 ? "TRUE" : "FALSE";
      return;
    case kFieldTypeInteger:
      out += std::to_string(token.ReadValue<int32_t>());
      return;
    case kFieldTypeLargeInt:
      out += std::to_string(token.ReadValue<int64_t>());
      out += 'L';
      return;
    case kFieldTypeFloat:
      std::snprintf(buffer, sizeof buffer, "%.17gF", token.ReadValue<double>());
      out += buffer;
      return;
    case kFieldTypeDate:
    case kFieldTypeTime:
      out += std::string(FieldTypeName(token.DataType)) + ":" + std::to_string(token.ReadValue<int32_t>());
      return;
    case kFieldTypeTimestamp:
      std::snprintf(buffer, sizeof buffer, "timestamp:%.17g", token.ReadValue<double>());
      out += buffer;
      return;
    default:
      out += "const:" + std::string(FieldTypeName(token.DataType));
      return;
  }
}

void Describe(const TExpToken* token, std::string& out) {
  if (token == nullptr) {
    out += '_';
    return;
  }
  switch (token->Kind) {
    case kTokenConstant:
      DescribeConstant(*token, out);
      return;
    case kTokenColumn:
      if (token->Name.empty()) {  // a sub-select holder
        out += "{" + token->Text + "}";
        return;
      }
      if (!token->Qualifier.empty()) out += token->Qualifier + ".";
      out += token->Name;
      return;
    case kTokenUnary:
      out += "(";
      out += OperatorName(token->Code);
      out += ' ';
      Describe(token->Left.get(), out);
      out += ')';
      return;
    case kTokenBinary:
    case kTokenCompare: {
      // "(op left right)", the chain of Left operands opened in one loop and closed in another.
      const auto links = LeftChain(*token);
      for (const TExpToken* link : links) {
        out += "(";
        out += OperatorName(link->Code);
        out += ' ';
      }
      Describe(links.back()->Left.get(), out);
      for (auto link = links.rbegin(); link != links.rend(); ++link) {
        out += ' ';
        Describe((*link)->Right.get(), out);
        out += ')';
      }
      return;
    }
    case kTokenExtended:
    case kTokenFunction: {
      out += "(";
      if (token->Kind == kTokenExtended) {
        out += OperatorName(token->Code);
      } else if (token->Code == kFnCustom) {
        out += "custom:" + token->Text;
      } else {
        out += FunctionName(token->Code);
      }
      for (const auto& argument : token->Arguments) {
        out += ' ';
        Describe(argument.get(), out);
      }
      out += ')';
      return;
    }
    default:
      out += "?kind" + std::to_string(token->Kind);
      return;
  }
}

}  // namespace

TExpToken::TExpToken() { SetBufferSize(513); }

TExpToken::~TExpToken() {
  // A chain is freed link by link: each link is detached from the one below before it goes.
  std::unique_ptr<TExpToken> below = std::move(Left);
  while (below) {
    std::unique_ptr<TExpToken> next = std::move(below->Left);
    below = std::move(next);
  }
}

void TExpToken::SetName(std::string_view name) { Name.assign(name.substr(0, kShortTextMax)); }

void TExpToken::SetQualifier(std::string_view qualifier) { Qualifier.assign(qualifier.substr(0, kShortTextMax)); }

void TExpToken::ResizeValue(int32_t n) {
  if (n == buffer_size_) return;
  if (n <= 0) {
    value_.reset();
    buffer_size_ = 0;
    return;
  }
  auto fresh = std::make_unique<uint8_t[]>(static_cast<size_t>(n));
  if (buffer_size_ > 0) std::memcpy(fresh.get(), value_.get(), static_cast<size_t>(std::min(n, buffer_size_)));
  value_ = std::move(fresh);
  buffer_size_ = n;
}

void TExpToken::CopyValueFrom(const TExpToken& other) {
  if (this == &other) return;
  if (buffer_size_ != other.buffer_size_) {
    value_ = other.buffer_size_ > 0 ? std::make_unique<uint8_t[]>(static_cast<size_t>(other.buffer_size_)) : nullptr;
    buffer_size_ = other.buffer_size_;
  }
  if (buffer_size_ > 0) std::memcpy(value_.get(), other.value_.get(), static_cast<size_t>(buffer_size_));
}

void TExpToken::SetBufferSize(int32_t n) {
  if (n <= 0) {
    ResizeValue(0);
    return;
  }
  if (n <= kTokenMinBufferSize) {
    ResizeValue(kTokenMinBufferSize);
    return;
  }
  if (n > BufferSize()) ResizeValue(n);
}

void TExpToken::SetDataSize(int32_t n) {
  if (n != DataSize) {
    SetBufferSize(n);
    DataSize = n;
  }
}

TExpToken* TExpToken::GetArgument(size_t i) const { return i < Arguments.size() ? Arguments[i].get() : nullptr; }

void TExpToken::SetArgument(size_t i, std::unique_ptr<TExpToken> token) {
  if (Arguments.size() < i + 1) Arguments.resize(i + 1);
  Arguments[i] = std::move(token);
}

TExpToken* TExpToken::AddArgument(std::unique_ptr<TExpToken> token) {
  Arguments.push_back(std::move(token));
  return Arguments.back().get();
}

void TExpToken::Assign(const TExpToken& other) {
  Text = other.Text;
  Kind = other.Kind;
  Code = other.Code;
  OptimizeLevel = other.OptimizeLevel;
  Name = other.Name;
  FieldNumber = other.FieldNumber;
  Qualifier = other.Qualifier;
  Source = other.Source;
  Owner = other.Owner;
  CopyValueFrom(other);
  IsNull = other.IsNull;
  PartialLength = other.PartialLength;
  CaseInsensitive = other.CaseInsensitive;
  DataType = other.DataType;
  SubType = other.SubType;
  DataSize = other.DataSize;
  Scale = other.Scale;
  Line = other.Line;
  Column = other.Column;
  Parent = other.Parent;
  ParseHeight = other.ParseHeight;
}

void TExpToken::TakeChildren(TExpToken& other) {
  Left = std::move(other.Left);
  Right = std::move(other.Right);
  Arguments = std::move(other.Arguments);
  other.Arguments.clear();
  if (Left) Left->Parent = this;
  if (Right) Right->Parent = this;
  for (auto& argument : Arguments) {
    if (argument) argument->Parent = this;
  }
}

void TExpToken::AssignValue(const TExpToken& other) {
  CopyValueFrom(other);
  IsNull = other.IsNull;
  DataType = other.DataType;
  SubType = other.SubType;
  DataSize = other.DataSize;
  Scale = other.Scale;
}

bool TExpToken::SameAs(const TExpToken& other) const {
  if (Kind != other.Kind || Code != other.Code || PartialLength != other.PartialLength ||
      CaseInsensitive != other.CaseInsensitive || DataType != other.DataType || SubType != other.SubType ||
      DataSize != other.DataSize || Scale != other.Scale || !SameTextNoCase(Name, other.Name) ||
      !SameTextNoCase(Qualifier, other.Qualifier)) {
    return false;
  }
  if (Kind == kTokenConstant) {
    if (IsNull != other.IsNull) return false;
    if (DataSize > 0) {
      const size_t n = static_cast<size_t>(DataSize);
      const size_t size = static_cast<size_t>(buffer_size_);
      const size_t other_size = static_cast<size_t>(other.buffer_size_);
      if (size < n || other_size < n) return size == other_size;
      if (std::memcmp(value_.get(), other.value_.get(), n) != 0) return false;
    }
  }
  return true;
}

void TExpToken::SetStringValue(std::string_view text) {
  const int32_t size = static_cast<int32_t>(text.size()) + 1;
  SetDataSize(size);
  if (BufferSize() < size) SetBufferSize(size);
  std::memcpy(value_.get(), text.data(), text.size());
  value_[text.size()] = 0;
}

std::string TExpToken::StringValue() const {
  const size_t limit = std::min(static_cast<size_t>(buffer_size_), static_cast<size_t>(DataSize > 0 ? DataSize : 0));
  size_t n = 0;
  while (n < limit && value_[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(value_.get()), n);
}

namespace {

template <typename T>
std::vector<T*> CollectLeftChain(T& top) {
  std::vector<T*> chain;
  if (top.Kind != kTokenBinary && top.Kind != kTokenCompare) return chain;
  chain.push_back(&top);
  for (T* below = top.Left.get(); below != nullptr && below->Kind == kTokenBinary; below = below->Left.get()) {
    chain.push_back(below);
  }
  return chain;
}

bool IsConnectiveCode(uint8_t code) { return code == kOpAnd || code == kOpOr; }

// A copy of the token alone, with copies of its Right operand and its arguments (not its Left).
std::unique_ptr<TExpToken> CopyAllButLeft(const TExpToken& token) {
  auto copy = std::make_unique<TExpToken>();
  copy->Assign(token);
  if (token.Right) {
    copy->Right = CopyExpression(*token.Right);
    copy->Right->Parent = copy.get();
  }
  copy->Arguments.reserve(token.Arguments.size());
  for (const auto& argument : token.Arguments) {
    if (argument) {
      auto argument_copy = CopyExpression(*argument);
      argument_copy->Parent = copy.get();
      copy->Arguments.push_back(std::move(argument_copy));
    } else {
      copy->Arguments.push_back(nullptr);
    }
  }
  return copy;
}

}  // namespace

std::vector<TExpToken*> LeftChain(TExpToken& top) { return CollectLeftChain(top); }

std::vector<const TExpToken*> LeftChain(const TExpToken& top) { return CollectLeftChain(top); }

bool ContinuesChain(const TExpToken& token, const TExpToken& left) {
  return token.Kind == kTokenBinary && left.Kind == kTokenBinary &&
         (IsConnectiveCode(token.Code) ? left.Code == token.Code : !IsConnectiveCode(left.Code));
}

std::unique_ptr<TExpToken> CopyExpression(const TExpToken& root) {
  auto copy = CopyAllButLeft(root);
  // Down the chain of Left operands: each link's copy takes the next one's as its Left.
  TExpToken* copy_link = copy.get();
  for (const TExpToken* link = &root; link->Left; link = link->Left.get()) {
    const TExpToken& below = *link->Left;
    copy_link->Left = below.Kind == kTokenBinary ? CopyAllButLeft(below) : CopyExpression(below);
    copy_link->Left->Parent = copy_link;
    copy_link = copy_link->Left.get();
    if (below.Kind != kTokenBinary) break;
  }
  return copy;
}

std::string DescribeExpression(const TExpToken* root) {
  std::string out;
  Describe(root, out);
  return out;
}

}  // namespace cairn

// Rendering expression trees as SQL text.
#include "engine/expr/expression_sql_text.h"

#include "engine/core/values/engine_utils_sql.h"

namespace cairn {

namespace {

const char* ExtractPartName(uint8_t code) {
  static const char* const kNames[] = {"YEAR",      "MONTH", "WEEK",   "DAY",    "DAYOFWEEK",
                                       "DAYOFYEAR", "HOUR",  "MINUTE", "SECOND", "MSECOND"};
  return kNames[code - kFnExtractYear];
}

const char* TrimWord(uint8_t code) {
  switch (code) {
    case kFnLTrim:
      return "LEADING";
    case kFnRTrim:
      return "TRAILING";
    default:
      return "BOTH";
  }
}

void Render(const TExpToken* token, std::string& out);

void RenderArgument(const TExpToken& token, size_t i, std::string& out) { Render(token.GetArgument(i), out); }

// The arguments that belong to the text (the type checker's work values have kind 0).
size_t ShownArguments(const TExpToken& token) {
  size_t n = token.ArgumentCount();
  while (n > 0 && token.GetArgument(n - 1) != nullptr && token.GetArgument(n - 1)->Kind == 0) --n;
  return n;
}

void RenderExtended(const TExpToken& token, std::string& out) {
  RenderArgument(token, 0, out);
  out += ' ';
  out += token.Text;
  switch (token.Code) {
    case kOpInList:
    case kOpNotInList:
      out += " (";
      for (size_t i = 1; i < token.ArgumentCount(); ++i) {
        if (i > 1) out += " , ";
        RenderArgument(token, i, out);
      }
      out += ')';
      return;
    case kOpBetween:
    case kOpNotBetween:
      out += ' ';
      RenderArgument(token, 1, out);
      out += " AND ";
      RenderArgument(token, 2, out);
      return;
    default:  // LIKE, NOT LIKE, IN and NOT IN with a sub-select
      out += ' ';
      RenderArgument(token, 1, out);
      for (size_t i = 2; i < token.ArgumentCount(); ++i) {
        // The escape character of LIKE keeps its keyword so the text reads back as written.
        out += (token.Code == kOpLike || token.Code == kOpNotLike) && i == 2 ? " ESCAPE " : " ";
        RenderArgument(token, i, out);
      }
      return;
  }
}

void RenderFunction(const TExpToken& token, std::string& out) {
  out += token.Text;
  out += '(';
  if (token.Code == kFnLTrim || token.Code == kFnRTrim || token.Code == kFnAllTrim) {
    out += TrimWord(token.Code);
    out += ' ';
    RenderArgument(token, 0, out);
    out += ',';
    RenderArgument(token, 1, out);
  } else if (token.Code == kFnCast) {
    RenderArgument(token, 0, out);
    out += ',';
    out += SQLTypeName(token.DataType, token.SubType, static_cast<uint16_t>(token.DataSize), token.Scale);
  } else if (token.Code >= kFnExtractYear && token.Code <= kFnExtractMSecond) {
    out += ExtractPartName(token.Code);
    out += ',';
    RenderArgument(token, 0, out);
  } else {
    const size_t n = ShownArguments(token);
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) out += ',';
      RenderArgument(token, i, out);
    }
  }
  out += ')';
}

void Render(const TExpToken* token, std::string& out) {
  if (token == nullptr) return;
  switch (token->Kind) {
    case kTokenUnary:
      out += token->Text;
      if (token->Code == kOpNot) {  // a sign's text already holds its operand
        out += ' ';
        Render(token->Left.get(), out);
      }
      return;
    case kTokenBinary:
    case kTokenCompare:
      Render(token->Left.get(), out);
      out += ' ';
      out += token->Text;
      out += ' ';
      Render(token->Right.get(), out);
      return;
    case kTokenExtended:
      RenderExtended(*token, out);
      return;
    case kTokenFunction:
      RenderFunction(*token, out);
      return;
    default:
      out += token->Text;
      return;
  }
}

}  // namespace

std::string RenderExpression(const TExpToken* token) {
  std::string out;
  Render(token, out);
  return out;
}

}  // namespace cairn

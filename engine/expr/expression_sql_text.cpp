// Rendering expression trees as SQL text.
#include "engine/expr/expression_sql_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cinttypes>
#include <cstdio>

#include "engine/core/values/bcd.h"
#include "engine/core/values/engine_utils_sql.h"
#include "engine/core/values/field_text.h"
#include "engine/expr/operator_eval.h"
#include "platform/locale/format_settings.h"

namespace cairn {

namespace {

std::string Quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Shortest text that reads back as the same double, with a point when it would read as an integer.
std::string DoubleText(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  if (text.find_first_of(".eainf") == std::string::npos) text += ".0";
  return text;
}

std::string BcdText(const TExpToken& constant) {
  Currency units = 0;
  if (!BCDToCurrency(ReadBcd(constant.Value()), units)) return "NULL";
  const uint64_t magnitude = units < 0 ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s%" PRIu64 ".%04" PRIu64, units < 0 ? "-" : "", magnitude / 10000,
                magnitude % 10000);
  std::string text(buffer);
  // Four places are stored; the constant's scale says how many it has.
  const size_t places = std::min<size_t>(constant.Scale, 4);
  text.resize(text.size() - 4 + places);
  if (places == 0) text.pop_back();
  return text;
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
    case kOpInSubSelect:
    case kOpNotInSubSelect: {
      // The holder renders as the statement's text, which the IN reads only in parentheses.
      std::string select;
      RenderArgument(token, 1, select);
      out += select.starts_with('(') ? " " + select : " (" + select + ")";
      return;
    }
    default:  // LIKE and NOT LIKE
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

bool WrittenAs(std::string_view text, std::string_view word) {
  return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
         });
}

// CASE as the searched form: a selector was read as equalities with each WHEN value, and the ELSE
// the text left out as the NULL it stands for.
void RenderCase(const TExpToken& token, std::string& out) {
  out += "CASE";
  const TExpToken* conditions = token.GetArgument(0);
  const TExpToken* results = token.GetArgument(1);
  const size_t arms = conditions != nullptr ? ShownArguments(*conditions) : 0;
  for (size_t i = 0; i < arms; ++i) {
    out += " WHEN ";
    RenderArgument(*conditions, i, out);
    out += " THEN ";
    if (results != nullptr) RenderArgument(*results, i, out);
  }
  if (results != nullptr && ShownArguments(*results) > arms) {
    out += " ELSE ";
    RenderArgument(*results, arms, out);
  }
  out += " END";
}

void RenderFunction(const TExpToken& token, std::string& out) {
  if (token.Code == kFnCase) {
    RenderCase(token, out);
    return;
  }
  out += token.Text;
  out += '(';
  if ((token.Code == kFnLTrim || token.Code == kFnRTrim || token.Code == kFnAllTrim) &&
      !WrittenAs(token.Text, "TRIM")) {
    // LTRIM, RTRIM and ALLTRIM take the text alone; the blank they trim is implied.
    RenderArgument(token, 1, out);
  } else if (token.Code == kFnLTrim || token.Code == kFnRTrim || token.Code == kFnAllTrim) {
    out += TrimWord(token.Code);
    out += ' ';
    RenderArgument(token, 0, out);
    out += ',';
    RenderArgument(token, 1, out);
  } else if (token.Code == kFnCast) {
    RenderArgument(token, 0, out);
    out += ',';
    out += SQLTypeName(token.DataType, token.SubType, static_cast<uint16_t>(token.DataSize), token.Scale);
  } else if (IsExtractCode(token.Code)) {
    out += ExpFunctionOf(token.Code)->name;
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
    case kTokenCompare: {
      // The operand below the chain (see LeftChain), then each link's operator and Right operand.
      const auto chain = LeftChain(*token);
      Render(chain.back()->Left.get(), out);
      for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
        out += ' ';
        out += (*link)->Text;
        out += ' ';
        Render((*link)->Right.get(), out);
      }
      return;
    }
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

std::string ConstantValueText(const TExpToken& constant) {
  if (constant.IsNull) return "NULL";
  switch (constant.DataType) {
    case kFieldTypeBoolean:
      return constant.ReadValue<int16_t>() != 0 ? "TRUE" : "FALSE";
    case kFieldTypeSmallInt:
      return std::to_string(constant.ReadValue<int16_t>());
    case kFieldTypeWord:
      return std::to_string(constant.ReadValue<uint16_t>());
    case kFieldTypeInteger:
      return std::to_string(constant.ReadValue<int32_t>());
    case kFieldTypeLargeInt:
      return std::to_string(constant.ReadValue<int64_t>());
    case kFieldTypeFloat:
      return DoubleText(constant.ReadValue<double>());
    case kFieldTypeBcd:
      return constant.BufferSize() >= static_cast<int32_t>(kBcdSize) ? BcdText(constant) : "NULL";
    case kFieldTypeDate:
    case kFieldTypeTime:
    case kFieldTypeTimestamp:
      try {
        if (constant.DataType == kFieldTypeDate) return Quoted(DateToText(constant.ReadValue<int32_t>()));
        if (constant.DataType == kFieldTypeTime) return Quoted(TimeToText(constant.ReadValue<int32_t>()));
        return Quoted(DateTimeToText(constant.ReadValue<double>()));
      } catch (const platform::ConvertError&) {
        return constant.DataType == kFieldTypeTimestamp ? DoubleText(constant.ReadValue<double>())
                                                        : std::to_string(constant.ReadValue<int32_t>());
      }
    default: {
      std::string_view text = TokenText(constant);
      if (constant.DataType != kFieldTypeString)
        text = text.substr(0, static_cast<size_t>(std::max(constant.DataSize, 0)));
      return Quoted(text);
    }
  }
}

std::string RenderExpression(const TExpToken* token) {
  std::string out;
  Render(token, out);
  return out;
}

}  // namespace cairn

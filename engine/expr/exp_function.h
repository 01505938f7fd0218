// The built-in functions of expressions, each listed once.
//
// A row of CAIRN_EXP_FUNCTIONS is one function:
//   X(Id, code, name, syntax, result type, result size)
// - Id names the code's constant: row Sum makes kFnSum.
// - code is what a function token's Code and the serialised form of a tree carry; stored and sent
//   trees hold it, so a code never changes.
// - name is the keyword the function is written with (for an EXTRACT part, the part's word) and
//   the name descriptions of trees show.
// - syntax says how the function and its arguments are written (FunctionSyntax).
// - result type and size are what the parser presets on the token (0: the checker types the
//   result from the arguments).
//
// What needs to know the functions derives from this list: the code constants, ExpFunctionOf, the
// parser's keywords, aggregates and EXTRACT parts, the names that descriptions and SQL text show,
// and the codes a serialised tree may carry. The checker and the evaluator switch over
// ExpFunctionCode without a default, so the build names a function one of them leaves out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/core/values/field_types.h"

namespace cairn {

// clang-format off
#define CAIRN_EXP_FUNCTIONS(X)                                                       \
  X(Sum,                 21, "SUM",               Aggregate,   0, 0)                 \
  X(RunSum,              22, "RUNSUM",            Aggregate,   0, 0)                 \
  X(Count,               23, "COUNT",             Aggregate,   0, 0)                 \
  X(Min,                 24, "MIN",               Aggregate,   0, 0)                 \
  X(Max,                 25, "MAX",               Aggregate,   0, 0)                 \
  X(Avg,                 26, "AVG",               Aggregate,   0, 0)                 \
  X(StdDev,              27, "STDDEV",            Aggregate,   0, 0)                 \
  X(List,               109, "LIST",              Aggregate,   0, 0)                 \
  X(Upper,               31, "UPPER",             One,         kFieldTypeString, 0)  \
  X(Lower,               32, "LOWER",             One,         kFieldTypeString, 0)  \
  X(Substring,           38, "SUBSTRING",         Substring,   kFieldTypeString, 0)  \
  X(Replace,             39, "REPLACE",           Replace,     kFieldTypeString, 0)  \
  X(Position,            40, "POSITION",          Position,    kFieldTypeInteger, 4) \
  X(Occurs,              41, "OCCURS",            Position,    kFieldTypeInteger, 4) \
  X(LTrim,               42, "LTRIM",             TrimOne,     kFieldTypeString, 0)  \
  X(RTrim,               43, "RTRIM",             TrimOne,     kFieldTypeString, 0)  \
  X(AllTrim,             44, "ALLTRIM",           TrimOne,     kFieldTypeString, 0)  \
  X(Length,              45, "LENGTH",            One,         kFieldTypeInteger, 4) \
  X(Left,                46, "LEFT",              TwoFor,      kFieldTypeString, 0)  \
  X(Right,               47, "RIGHT",             TwoFor,      kFieldTypeString, 0)  \
  X(Repeat,              48, "REPEAT",            TwoFor,      kFieldTypeString, 0)  \
  X(Concat,              49, "CONCAT",            Concat,      kFieldTypeString, 0)  \
  X(Cast,                50, "CAST",              Cast,        0, 0)                 \
  X(ExtractYear,         51, "YEAR",              ExtractPart, kFieldTypeInteger, 4) \
  X(ExtractMonth,        52, "MONTH",             ExtractPart, kFieldTypeInteger, 4) \
  X(ExtractWeek,         53, "WEEK",              ExtractPart, kFieldTypeInteger, 4) \
  X(ExtractDay,          54, "DAY",               ExtractPart, kFieldTypeInteger, 4) \
  X(ExtractDayOfWeek,    55, "DAYOFWEEK",         ExtractPart, kFieldTypeInteger, 4) \
  X(ExtractDayOfYear,    56, "DAYOFYEAR",         ExtractPart, kFieldTypeInteger, 4) \
  X(ExtractHour,         57, "HOUR",              ExtractPart, kFieldTypeInteger, 4) \
  X(ExtractMinute,       58, "MINUTE",            ExtractPart, kFieldTypeInteger, 4) \
  X(ExtractSecond,       59, "SECOND",            ExtractPart, kFieldTypeInteger, 4) \
  X(ExtractMSecond,      60, "MSECOND",           ExtractPart, kFieldTypeInteger, 4) \
  X(YearsFromMSecs,      61, "YEARSFROMMSECS",    One,         kFieldTypeInteger, 4) \
  X(DaysFromMSecs,       62, "DAYSFROMMSECS",     One,         kFieldTypeInteger, 4) \
  X(HoursFromMSecs,      63, "HOURSFROMMSECS",    One,         kFieldTypeInteger, 4) \
  X(MinsFromMSecs,       64, "MINSFROMMSECS",     One,         kFieldTypeInteger, 4) \
  X(SecsFromMSecs,       65, "SECSFROMMSECS",     One,         kFieldTypeInteger, 4) \
  X(MSecsFromMSecs,      66, "MSECSFROMMSECS",    One,         kFieldTypeInteger, 4) \
  X(If,                  67, "IF",                If,          0, 0)                 \
  X(Coalesce,            68, "COALESCE",          Coalesce,    0, 0)                 \
  X(IfNull,              69, "IFNULL",            IfNull,      0, 0)                 \
  X(Abs,                 70, "ABS",               One,         0, 0)                 \
  X(Round,               71, "ROUND",             Round,       0, 0)                 \
  X(Mod,                 72, "MOD",               TwoComma,    0, 0)                 \
  X(ACos,                73, "ACOS",              One,         kFieldTypeFloat, 8)   \
  X(ASin,                74, "ASIN",              One,         kFieldTypeFloat, 8)   \
  X(ATan,                75, "ATAN",              One,         kFieldTypeFloat, 8)   \
  X(ATan2,               76, "ATAN2",             TwoComma,    kFieldTypeFloat, 8)   \
  X(Ceiling,             77, "CEILING",           One,         kFieldTypeLargeInt, 8)\
  X(Cos,                 78, "COS",               One,         kFieldTypeFloat, 8)   \
  X(Cot,                 79, "COT",               One,         kFieldTypeFloat, 8)   \
  X(Degrees,             80, "DEGREES",           One,         kFieldTypeFloat, 8)   \
  X(Exp,                 81, "EXP",               One,         kFieldTypeFloat, 8)   \
  X(Floor,               82, "FLOOR",             One,         kFieldTypeLargeInt, 8)\
  X(Log,                 83, "LOG",               One,         kFieldTypeFloat, 8)   \
  X(Log10,               84, "LOG10",             One,         kFieldTypeFloat, 8)   \
  X(Pi,                  85, "PI",                NoArguments, kFieldTypeFloat, 8)   \
  X(Power,               86, "POWER",             Power,       kFieldTypeFloat, 8)   \
  X(Radians,             87, "RADIANS",           One,         kFieldTypeFloat, 8)   \
  X(Rand,                88, "RAND",              Rand,        kFieldTypeFloat, 8)   \
  X(Sign,                89, "SIGN",              One,         kFieldTypeInteger, 4) \
  X(Sin,                 90, "SIN",               One,         kFieldTypeFloat, 8)   \
  X(Sqrt,                91, "SQRT",              One,         kFieldTypeFloat, 8)   \
  X(Tan,                 92, "TAN",               One,         kFieldTypeFloat, 8)   \
  X(Truncate,            93, "TRUNCATE",          Round,       0, 0)                 \
  X(TextSearch,          94, "TEXTSEARCH",        TextSearch,  kFieldTypeBoolean, 2) \
  X(TextOccurs,          95, "TEXTOCCURS",        TextSearch,  kFieldTypeWord, 2)    \
  X(LastAutoInc,         96, "LASTAUTOINC",       PrimaryOne,  kFieldTypeInteger, 4) \
  X(IdentCurrent,        97, "IDENT_CURRENT",     PrimaryOne,  kFieldTypeInteger, 4) \
  X(Custom,              98, "CUSTOM",            Custom,      0, 0)                 \
  X(CurrentDate,         99, "CURRENT_DATE",      NoArguments, kFieldTypeDate, 4)    \
  X(CurrentTime,        100, "CURRENT_TIME",      NoArguments, kFieldTypeTime, 4)    \
  X(CurrentTimestamp,   101, "CURRENT_TIMESTAMP", NoArguments, kFieldTypeTimestamp, 8) \
  X(CurrentGuid,        102, "CURRENT_GUID",      NoArguments, kFieldTypeString, 39) \
  X(NullIf,             105, "NULLIF",            NullIf,      0, 0)                 \
  X(Case,               106, "CASE",              Case,        0, 0)                 \
  X(CaseWhen,           107, "WHEN",              CaseArm,     0, 0)                 \
  X(CaseThen,           108, "THEN",              CaseArm,     0, 0)
// clang-format on

// How a function and its arguments are written.
enum class FunctionSyntax : uint8_t {
  kOne,          // ( additive )
  kTwoFor,       // LEFT, RIGHT, REPEAT
  kConcat,       // ( a WITH|, b )
  kSubstring,    // ( a FROM|, b [FOR|, c] )
  kReplace,      // ( a WITH|, b IN|, c )
  kPosition,     // ( a IN|, b )
  kTextSearch,   // ( a IN|, primary )
  kCast,         // ( or-expr AS|, data type )
  kTrim,         // TRIM ( LEADING|TRAILING|BOTH primary FROM|, additive )
  kTrimOne,      // LTRIM, RTRIM, ALLTRIM ( additive ), argument 0 a synthesised " "
  kExtract,      // EXTRACT ( part FROM|, additive ), the part choosing the function
  kRound,        // ( additive [TO|, primary] )
  kTwoComma,     // MOD, ATAN2 ( additive "," additive )
  kPower,        // ( additive TO|, additive )
  kNoArguments,  // nothing or ( )
  kRand,         // nothing, ( ), ( additive ), ( RANGE additive )
  kIf,           // ( or THEN|, or ELSE|, or ) with extended operators
  kIfNull,       // ( or THEN|, or ELSE|, or )
  kNullIf,       // ( or "," or )
  kCoalesce,     // ( or { "," or } )
  kPrimaryOne,   // LASTAUTOINC, IDENT_CURRENT ( primary )
  kCase,         // CASE [selector] WHEN ... THEN ... [ELSE ...] END
  kAggregate,    // ( additive ), LIST ( additive [, additive] ); where the statement allows aggregates
  kExtractPart,  // not a keyword: the part an EXTRACT names
  kCaseArm,      // not a keyword: the list of conditions or of results a CASE is made of
  kCustom,       // not a keyword: a function the program registered, written by its own name
};

// The function codes. An unscoped enumeration, so a code compares and stores as the uint8_t of a
// token's Code.
enum ExpFunctionCode : uint8_t {
#define CAIRN_EXP_FUNCTION_CODE(id, code, name, syntax, type, size) kFn##id = code,
  CAIRN_EXP_FUNCTIONS(CAIRN_EXP_FUNCTION_CODE)
#undef CAIRN_EXP_FUNCTION_CODE
};

struct ExpFunction {
  ExpFunctionCode code;
  const char* name;
  FunctionSyntax syntax;
  uint8_t data_type;  // preset result type, 0 for none
  int32_t data_size;  // preset result size, 0 for none
};

inline constexpr ExpFunction kExpFunctions[] = {
#define CAIRN_EXP_FUNCTION_ROW(id, code, name, syntax, type, size) \
  {kFn##id, name, FunctionSyntax::k##syntax, type, size},
    CAIRN_EXP_FUNCTIONS(CAIRN_EXP_FUNCTION_ROW)
#undef CAIRN_EXP_FUNCTION_ROW
};

namespace exp_function_detail {

// For each code, its row in kExpFunctions plus one, 0 for a code no function has. A code listed
// twice makes this fail as a constant expression, which stops the build.
constexpr std::array<uint8_t, 256> RowsByCode() {
  static_assert(std::size(kExpFunctions) < 255);
  std::array<uint8_t, 256> rows{};
  for (size_t i = 0; i < std::size(kExpFunctions); ++i) {
    uint8_t& row = rows[kExpFunctions[i].code];
    if (row != 0) throw "a function code is listed twice";
    row = static_cast<uint8_t>(i + 1);
  }
  return rows;
}
inline constexpr std::array<uint8_t, 256> kRowsByCode = RowsByCode();

}  // namespace exp_function_detail

// The function of `code`, nullptr for a code that names none.
constexpr const ExpFunction* ExpFunctionOf(uint8_t code) {
  const uint8_t row = exp_function_detail::kRowsByCode[code];
  return row == 0 ? nullptr : &kExpFunctions[row - 1];
}

constexpr bool IsAggregateCode(uint8_t code) {
  const ExpFunction* function = ExpFunctionOf(code);
  return function != nullptr && function->syntax == FunctionSyntax::kAggregate;
}

constexpr bool IsExtractCode(uint8_t code) {
  const ExpFunction* function = ExpFunctionOf(code);
  return function != nullptr && function->syntax == FunctionSyntax::kExtractPart;
}

}  // namespace cairn

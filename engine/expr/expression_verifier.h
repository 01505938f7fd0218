// The type checker of expression trees.
//
// TExpressionVerifier walks a tree made by TExpressionParser, resolves columns through its
// owner's resolver, checks every operand against the types its operator or function accepts and
// writes each token's result DataType, SubType, DataSize and Scale. It links every token to its
// Parent, converts date and time string constants to the type they meet, and (when asked) turns a
// bare Boolean or integer operand of NOT, AND, OR or of the whole expression into a comparison
// with TRUE. Errors are engine errors with the owner's ErrorCode; the tree keeps what was set
// before the error and the caller discards it.
//
// Type sets: a check accepts a token when its DataType is in the set's types and its SubType in
// the set's subtypes. Sets are written as lists of the names messages print (FixedChar, GUID,
// String, ...), each standing for one pair of type and subtype; no set accepts the wide string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_seams.h"

namespace cairn {

// The names of the type table, in the order messages list them.
enum class TypeName : uint8_t {
  kFixedChar,
  kGuid,
  kString,
  kBytes,
  kVarBytes,
  kBoolean,
  kSmallInt,
  kWord,
  kAutoInc,
  kInteger,
  kLargeInt,
  kCurrency,
  kFloat,
  kBcd,
  kDate,
  kTime,
  kTimestamp,
  kMemo,
  kGraphic,
  kBlob,
};
constexpr int kTypeNameCount = 20;

// A set of data types and a set of subtypes.
struct TypeSet {
  uint32_t types = 0;     // bit per data type code (codes below 32)
  uint64_t subtypes = 0;  // bit per subtype code (codes below 64)

  TypeSet() = default;
  TypeSet(std::initializer_list<TypeName> names);
  TypeSet operator|(const TypeSet& other) const;
  bool Accepts(uint8_t data_type, uint8_t sub_type) const;
  // The names whose pair the set accepts, joined with ", " and the last blank turned into
  // " or ": "Date, Time, or Timestamp"; "NULL" for an empty list.
  std::string Text() const;
};

// Frequently used sets.
TypeSet IntegerTypes();  // SmallInt, Word, AutoInc, Integer, LargeInt
TypeSet NumericTypes();  // the integer types, Currency, Float, BCD
TypeSet AllTypeNames();  // every name of the type table

// A set of token kinds for kind errors.
using KindSet = uint16_t;  // bit per kind
constexpr KindSet KindBit(uint8_t kind) { return static_cast<KindSet>(1u << kind); }

bool IsUpperLowerFunction(const TExpToken* token);
bool IsUpperLowerOfColumn(const TExpToken* token);
bool IsTextSearchToken(const TExpToken* token);

// Largest value size (bytes) REPEAT may be typed with; larger counts are refused while checking.
constexpr int64_t kMaxRepeatSize = 1 << 20;

// How VerifyExpression checks a tree.
struct ExpressionCheckOptions {
  // Turns a bare Boolean or integer operand of NOT, AND, OR or of the whole expression into a
  // comparison with TRUE (WrapBooleanOperand), as filters are written.
  bool wrap_booleans = false;
  // Lets an operand of DataType 0 (NULL, an untyped parameter) pass every type check.
  bool allow_null = false;
};

class TExpressionVerifier {
 public:
  TExpressionVerifier() = default;
  TExpressionVerifier(const TExpressionVerifier&) = delete;
  TExpressionVerifier& operator=(const TExpressionVerifier&) = delete;

  // Set by the owner before each check.
  uint16_t ErrorCode = 0;
  std::string DatabaseName;
  std::string TableName;
  std::string ObjectText;
  const CustomFunctionCatalog* CustomFunctions = nullptr;

  // The resolver of column tokens; nullptr leaves columns as they are.
  void SetVerifierCallback(ExpColumnResolver* resolver) { resolver_ = resolver; }

  // Checks the whole tree; the root's Parent becomes nil.
  void VerifyExpression(TExpToken& root, ExpressionCheckOptions options);

  // Checks (each raises ErrorExpectedTypes on failure).
  void CheckOperandType(const TExpToken& token, const TypeSet& set, bool allow_null);
  void CheckCompareOperands(const TExpToken& left, const TExpToken& right, bool allow_null);
  void CheckBinaryOperands(uint8_t code, const TExpToken& left, const TExpToken& right, bool allow_null);
  void CheckUnaryOperand(const TExpToken& token, bool allow_null);
  void CheckTextOperand(const TExpToken& token, bool allow_null);
  void CheckBlobOperand(const TExpToken& token, bool allow_null);
  void CheckOrderedOperand(const TExpToken& token, bool allow_null);
  void CheckConditionOperand(const TExpToken& token, bool allow_null);
  void CheckNumericOperand(const TExpToken& token, bool allow_null);
  void CheckAverageOperand(const TExpToken& token, bool allow_null);
  void CheckIntegerOperand(const TExpToken& token, bool allow_null);
  void CheckDateTimeOperand(const TExpToken& token, bool allow_null);
  void CheckCastOperand(const TExpToken& cast, const TExpToken& value, bool allow_null);

  // Kind checks (each raises ErrorExpectedKind).
  void CheckColumnToken(const TExpToken& token);
  void CheckConstantToken(const TExpToken& token);
  void CheckConstantOrColumn(const TExpToken& token);

  // When `typed` is a date, time or timestamp and `other` a string constant, converts the
  // constant in place to that type, or raises ErrorExpectedTypes (Date, Time, Timestamp).
  void ConvertDateTimeConstant(const TExpToken& typed, TExpToken& other);
  // Sets DataSize (and Scale) from DataType and the length, precision and scale arguments.
  void SetDataTypeSize(TExpToken& token);

  static uint8_t BinaryResultType(uint8_t code, uint8_t left_type, uint8_t right_type);
  static uint8_t BinaryResultSubType(uint8_t code, uint8_t left_type, uint8_t right_sub_type, uint8_t right_type,
                                     uint8_t left_sub_type);

  // Error routines (never return).
  [[noreturn]] void ErrorExpectedTypes(const TExpToken& token, const TypeSet& set);
  [[noreturn]] void ErrorExpectedKind(const TExpToken& token, KindSet kinds);
  [[noreturn]] void ErrorExpected(const TExpToken& token, std::string_view text);
  [[noreturn]] void RaiseExpressionError(int32_t line, int32_t column, const std::string& text);
  [[noreturn]] void ErrorAtToken(const TExpToken& token, const std::string& text);

 private:
  // Checks a token and everything below it.
  void VerifyToken(TExpToken& token, TExpToken* parent, const ExpressionCheckOptions& options);
  void VerifyUnary(TExpToken& token, const ExpressionCheckOptions& options);
  void VerifyBinary(TExpToken& token, const ExpressionCheckOptions& options);
  // The checks and result type of a binary token whose operands are checked.
  void FinishBinary(TExpToken& token, bool allow_null);
  void VerifyExtended(TExpToken& token, const ExpressionCheckOptions& options);
  void VerifyFunction(TExpToken& token, const ExpressionCheckOptions& options);
  void VerifyCast(TExpToken& token, const ExpressionCheckOptions& options);
  void VerifyExtract(TExpToken& token, const ExpressionCheckOptions& options);
  void VerifyCustomFunction(TExpToken& token, const ExpressionCheckOptions& options);
  void VerifyAutoIncSource(TExpToken& token, const ExpressionCheckOptions& options);
  void VerifyResultArguments(std::string_view name, size_t first, const ExpressionCheckOptions& options,
                             TExpToken& token);
  void WrapBooleanOperand(TExpToken& token, bool wrap_booleans);
  // Verifies argument i of `token` and returns it; a missing argument is an error.
  TExpToken& VerifyArgument(TExpToken& token, size_t i, const ExpressionCheckOptions& options);
  int64_t IntegerArgumentValue(TExpToken& token, size_t i);

  ExpColumnResolver* resolver_ = nullptr;
};

}  // namespace cairn

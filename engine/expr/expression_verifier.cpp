// TExpressionVerifier: operand checks, result types and sizes, date constant conversion and the
// Boolean wrapping of bare operands.
#include "engine/expr/expression_verifier.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "engine/core/values/field_text.h"
#include "engine/expr/expression_errors.h"

namespace cairn {

namespace {

// Checks the operand types of an expression tree and fills in the type, subtype, size and scale of
// its results. VerifyToken sets a token's Parent and hands it to the routine for its kind, which
// verifies the operands first because the result is worked out from theirs. Operand checks go
// through TypeSet, whose bit masks and error names come from the table below. The walk also
// rewrites the tree in place: string constants facing a date or time become values of that type,
// and bare Boolean or integer operands become comparisons with TRUE.
struct TypeNamePair {
  uint8_t data_type;
  uint8_t sub_type;
  const char* text;
};

// Indexed by TypeName.
constexpr TypeNamePair kTypeNames[kTypeNameCount] = {
    {kFieldTypeString, kSubtypeFixedChar, "FixedChar"},
    {kFieldTypeString, kSubtypeGuid, "GUID"},
    {kFieldTypeString, kSubtypeNone, "String"},
    {kFieldTypeBytes, kSubtypeNone, "Bytes"},
    {kFieldTypeVarBytes, kSubtypeNone, "VarBytes"},
    {kFieldTypeBoolean, kSubtypeNone, "Boolean"},
    {kFieldTypeSmallInt, kSubtypeNone, "SmallInt"},
    {kFieldTypeWord, kSubtypeNone, "Word"},
    {kFieldTypeInteger, kSubtypeAutoInc, "AutoInc"},
    {kFieldTypeInteger, kSubtypeNone, "Integer"},
    {kFieldTypeLargeInt, kSubtypeNone, "LargeInt"},
    {kFieldTypeFloat, kSubtypeMoney, "Currency"},
    {kFieldTypeFloat, kSubtypeNone, "Float"},
    {kFieldTypeBcd, kSubtypeNone, "BCD"},
    {kFieldTypeDate, kSubtypeNone, "Date"},
    {kFieldTypeTime, kSubtypeNone, "Time"},
    {kFieldTypeTimestamp, kSubtypeNone, "Timestamp"},
    {kFieldTypeBlob, kSubtypeMemo, "Memo"},
    {kFieldTypeBlob, kSubtypeGraphic, "Graphic"},
    {kFieldTypeBlob, kSubtypeNone, "BLOB"},
};

using N = TypeName;

bool IsIntegerType(uint8_t t) {
  return t == kFieldTypeSmallInt || t == kFieldTypeInteger || t == kFieldTypeWord || t == kFieldTypeLargeInt;
}
// These are the integer types of at most four bytes. Arithmetic on two of them gives Integer,
// while a LargeInt on either side gives LargeInt.
bool IsSmallIntegerType(uint8_t t) { return t == kFieldTypeSmallInt || t == kFieldTypeInteger || t == kFieldTypeWord; }
bool IsNumericType(uint8_t t) { return IsIntegerType(t) || t == kFieldTypeFloat || t == kFieldTypeBcd; }
bool IsDateTimeType(uint8_t t) { return t == kFieldTypeDate || t == kFieldTypeTime || t == kFieldTypeTimestamp; }
// A Memo counts as text and follows the string rules, so it is kept apart from the other BLOB
// subtypes here.
bool IsPlainBlob(const TExpToken& t) { return t.DataType == kFieldTypeBlob && t.SubType != kSubtypeMemo; }
bool IsStringOrMemo(const TExpToken& t) {
  return t.DataType == kFieldTypeString || (t.DataType == kFieldTypeBlob && t.SubType == kSubtypeMemo);
}

// Numeric combinations shared by addition, subtraction and multiplication (operands as given).
uint8_t NumericResult(uint8_t a, uint8_t b) {
  if (IsSmallIntegerType(a) && IsSmallIntegerType(b)) return kFieldTypeInteger;
  // The rules are written for one order of the operands. LargeInt with Integer matches nothing and
  // returns 0, and BinaryResultType then asks again as Integer with LargeInt and gets LargeInt.
  if (IsIntegerType(a) && b == kFieldTypeLargeInt) return kFieldTypeLargeInt;
  if (IsIntegerType(a) && b == kFieldTypeFloat) return kFieldTypeFloat;
  if (IsIntegerType(a) && b == kFieldTypeBcd) return kFieldTypeBcd;
  if (a == kFieldTypeFloat && IsNumericType(b)) return kFieldTypeFloat;
  if (a == kFieldTypeBcd && (IsIntegerType(b) || b == kFieldTypeBcd)) return kFieldTypeBcd;
  // Float wins over BCD in both orders; the Float rule above covers the case with Float on the
  // left.
  if (a == kFieldTypeBcd && b == kFieldTypeFloat) return kFieldTypeFloat;
  return 0;
}

// Returns 0 when no rule fits this order of operands, which tells BinaryResultType to try the
// other order. Zero is also the type of an untyped NULL, so a sum with such an operand ends up
// without a type.
uint8_t ResultRule(uint8_t code, uint8_t l, uint8_t r) {
  switch (code) {
    case kOpEqual:
    case kOpNotEqual:
    case kOpGreater:
    case kOpLess:
    case kOpGreaterOrEqual:
    case kOpLessOrEqual:
    case kOpAnd:
    case kOpOr:
      // Comparisons, AND and OR are Boolean whatever their operands are, so even an untyped NULL
      // operand leaves them with a type.
      return kFieldTypeBoolean;
    case kOpAdd:
      if (l == kFieldTypeString && r == kFieldTypeString) return kFieldTypeString;
      if (l == kFieldTypeString && r == kFieldTypeBlob) return kFieldTypeBlob;
      if (l == kFieldTypeBlob && (r == kFieldTypeString || r == kFieldTypeBlob)) return kFieldTypeBlob;
      // Adding an integer keeps the date or time type. The reverse, an integer plus a date, is
      // found when the sides are swapped.
      if (IsDateTimeType(l) && IsIntegerType(r)) return l;
      return NumericResult(l, r);
    case kOpSubtract:
      if (l == kFieldTypeDate && r == kFieldTypeDate) return kFieldTypeInteger;
      if (l == kFieldTypeDate && IsIntegerType(r)) return kFieldTypeDate;
      if (l == kFieldTypeTime && r == kFieldTypeTime) return kFieldTypeInteger;
      if (l == kFieldTypeTime && IsIntegerType(r)) return kFieldTypeTime;
      // The difference of two dates or of two times is an Integer, but a Timestamp minus any date
      // or time value is a Float.
      if (l == kFieldTypeTimestamp && IsDateTimeType(r)) return kFieldTypeFloat;
      if (l == kFieldTypeTimestamp && IsIntegerType(r)) return kFieldTypeTimestamp;
      return NumericResult(l, r);
    case kOpMultiply:
      return NumericResult(l, r);
    case kOpDivide:
      // Dividing integers never yields an integer type: 4 / 2 is the Float 2.0.
      if (IsIntegerType(l) && IsIntegerType(r)) return kFieldTypeFloat;
      if ((IsIntegerType(l) || l == kFieldTypeFloat) && r == kFieldTypeFloat) return kFieldTypeFloat;
      if ((IsIntegerType(l) || l == kFieldTypeBcd) && r == kFieldTypeBcd) return kFieldTypeBcd;
      // BCD with float: float, as for the other operators (left without a type otherwise).
      if (l == kFieldTypeBcd && r == kFieldTypeFloat) return kFieldTypeFloat;
      return 0;
    case kOpMod:
      if (IsSmallIntegerType(l) && IsSmallIntegerType(r)) return kFieldTypeInteger;
      if (IsIntegerType(l) && r == kFieldTypeLargeInt) return kFieldTypeLargeInt;
      return 0;
    default:
      return 0;
  }
}

// The subtype says whether a result is still money or has become a Memo. BinaryResultSubType calls
// this a second time with the two subtypes exchanged but the types left in place, so the money
// tests must hold for both calls.
uint8_t SubTypeRule(uint8_t code, uint8_t lt, uint8_t rt, uint8_t lsub, uint8_t rsub) {
  const bool currency = (lsub == kSubtypeMoney && IsNumericType(rt)) || (lsub == 0 && rsub == kSubtypeMoney);
  switch (code) {
    case kOpAdd:
      if (lt == kFieldTypeString && rt == kFieldTypeBlob) return kSubtypeMemo;
      // Text joined with a BLOB on either side is a Memo; the line above handles the string on the
      // left, this one the BLOB on the left.
      if (lt == kFieldTypeBlob) return kSubtypeMemo;
      return currency ? kSubtypeMoney : 0;
    case kOpSubtract:
    case kOpDivide:
      return lsub == kSubtypeMoney && IsNumericType(rt) ? kSubtypeMoney : 0;
    case kOpMultiply:
      return currency ? kSubtypeMoney : 0;
    default:
      return 0;
  }
}

// The fixed size of a type's value; 0 for strings and other types sized by their length.
int32_t SizeOfType(uint8_t type) {
  if (type == kFieldTypeString) return 0;
  return static_cast<int32_t>(ComputeFieldSize(type, 0, 0));
}

// The last token of the source text a token covers, for errors about the whole token.
const TExpToken& LastSourceToken(const TExpToken& token) {
  const TExpToken* current = &token;
  for (;;) {
    // Functions, columns and constants end the walk, as does an operator that lacks an operand, so
    // the walk can be used on a tree that is about to be refused.
    if (current->Kind == kTokenUnary && current->Left) {
      current = current->Left.get();
    } else if ((current->Kind == kTokenBinary || current->Kind == kTokenCompare) && current->Left && current->Right) {
      const TExpToken& l = *current->Left;
      const TExpToken& r = *current->Right;
      // The operand that starts later in the source is followed, by line and then by column, and
      // equal positions go to the right one. For NOT (a = b) the walk goes from NOT to the
      // comparison and on to b.
      const bool left_later = l.Line > r.Line || (l.Line == r.Line && l.Column > r.Column);
      current = left_later ? &l : &r;
    } else {
      return *current;
    }
  }
}

void SetVerifiedType(TExpToken& token, uint8_t type, uint8_t sub_type, int32_t size, uint8_t scale = 0) {
  token.DataType = type;
  token.SubType = sub_type;
  token.SetDataSize(size);
  token.Scale = scale;
}

}  // namespace

// Types and subtypes go into separate masks, so a set accepts any of its types combined with any
// of its subtypes, not just the listed pairs. A set of Memo and Integer therefore also accepts a
// BLOB without a subtype. Keep this in mind when joining sets.
TypeSet::TypeSet(std::initializer_list<TypeName> names) {
  for (const TypeName name : names) {
    const TypeNamePair& pair = kTypeNames[static_cast<int>(name)];
    types |= 1u << pair.data_type;
    subtypes |= uint64_t{1} << pair.sub_type;
  }
}

TypeSet TypeSet::operator|(const TypeSet& other) const {
  TypeSet out;
  out.types = types | other.types;
  out.subtypes = subtypes | other.subtypes;
  return out;
}

bool TypeSet::Accepts(uint8_t data_type, uint8_t sub_type) const {
  // The range tests must come before the shifts, because shifting a 32-bit value by 32 or more, or
  // a 64-bit one by 64 or more, is undefined.
  return data_type < 32 && sub_type < 64 && (types & (1u << data_type)) != 0 &&
         (subtypes & (uint64_t{1} << sub_type)) != 0;
}

std::string TypeSet::Text() const {
  std::vector<const char*> names;
  // Names come out in table order, whatever order the set was built in.
  for (const auto& pair : kTypeNames) {
    if (Accepts(pair.data_type, pair.sub_type)) names.push_back(pair.text);
  }
  // The empty set is used where nothing but an untyped NULL may stand, so its text in an error is
  // NULL.
  if (names.empty()) return "NULL";
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    // The last name gets the word "or" after a comma even when there are two, as in "Bytes, or
    // VarBytes".
    if (i > 0) out += (i + 1 == names.size()) ? ", or " : ", ";
    out += names[i];
  }
  return out;
}

// AutoInc is an Integer with its own subtype, so it has to be named for such columns to be
// accepted as integers.
TypeSet IntegerTypes() { return {N::kSmallInt, N::kWord, N::kAutoInc, N::kInteger, N::kLargeInt}; }

TypeSet NumericTypes() { return IntegerTypes() | TypeSet{N::kCurrency, N::kFloat, N::kBcd}; }

TypeSet AllTypeNames() {
  TypeSet all;
  // Relies on the TypeName values running from 0 without gaps in the order of kTypeNames.
  for (int i = 0; i < kTypeNameCount; ++i) all = all | TypeSet{static_cast<TypeName>(i)};
  return all;
}

bool IsUpperLowerFunction(const TExpToken* token) {
  return token != nullptr && token->Kind == kTokenFunction && (token->Code == kFnUpper || token->Code == kFnLower);
}

bool IsUpperLowerOfColumn(const TExpToken* token) {
  // The first test also rules out null, so the token can be read after it. UPPER of another
  // function's result is not a match, since the argument must be the column itself.
  return IsUpperLowerFunction(token) && token->ArgumentCount() == 1 && token->GetArgument(0) != nullptr &&
         token->GetArgument(0)->Kind == kTokenColumn;
}

bool IsTextSearchToken(const TExpToken* token) {
  return token != nullptr && token->Kind == kTokenFunction && token->Code == kFnTextSearch;
}

// ---- Errors ----

void TExpressionVerifier::RaiseExpressionError(int32_t line, int32_t column, const std::string& text) {
  // The error helpers below all end here, so the object's text is appended once. Callers read the
  // missing or refused operand right after reporting it, so this must leave by an exception and
  // never return.
  ExpErrorSettings settings;
  settings.ErrorCode = ErrorCode;
  settings.DatabaseName = DatabaseName;
  settings.TableName = TableName;
  settings.ObjectText = ObjectText;
  ::cairn::RaiseExpressionError(settings, line, column, text + " in " + ObjectText);
}

void TExpressionVerifier::ErrorExpected(const TExpToken& token, std::string_view text) {
  RaiseExpressionError(token.Line, token.Column, "Expected " + std::string(text) + " but instead found " + token.Text);
}

void TExpressionVerifier::ErrorExpectedTypes(const TExpToken& token, const TypeSet& set) {
  ErrorExpected(token, set.Text() + " expression");
}

void TExpressionVerifier::ErrorExpectedKind(const TExpToken& token, KindSet kinds) {
  static const struct {
    uint8_t kind;
    const char* text;
  } kKindNames[] = {
      {kTokenUnary, "unary operator"},     {kTokenBinary, "binary operator"},
      {kTokenCompare, "compare operator"}, {kTokenExtended, "extended binary operator"},
      {kTokenColumn, "column name"},       {kTokenConstant, "constant value"},
      {kTokenFunction, "function name"},
  };
  std::vector<const char*> names;
  for (const auto& entry : kKindNames) {
    if ((kinds & KindBit(entry.kind)) != 0) names.push_back(entry.text);
  }
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += (i + 1 == names.size()) ? ", or " : ", ";
    list += names[i];
  }
  ErrorExpected(token, list);
}

void TExpressionVerifier::ErrorAtToken(const TExpToken& token, const std::string& text) {
  // The position reported is that of the last source token covered, whereas ErrorExpected reports
  // the token's own position together with its text.
  const TExpToken& last = LastSourceToken(token);
  RaiseExpressionError(last.Line, last.Column, text);
}

// ---- Checks ----

void TExpressionVerifier::CheckOperandType(const TExpToken& token, const TypeSet& set, bool allow_null) {
  // Type 0 is an untyped NULL. With allow_null it passes even against an empty set, and without it
  // the set decides as for any other type.
  if (allow_null && token.DataType == 0) return;
  if (!set.Accepts(token.DataType, token.SubType)) ErrorExpectedTypes(token, set);
}

void TExpressionVerifier::CheckTextOperand(const TExpToken& token, bool allow_null) {
  // The two cases are checked separately because one set holding both strings and Memo would let a
  // BLOB without a subtype through. An Integer lands in the second case and is refused with
  // "Expected Memo expression".
  if (token.DataType == kFieldTypeString) {
    CheckOperandType(token, {N::kFixedChar, N::kGuid, N::kString}, allow_null);
  } else {
    CheckOperandType(token, {N::kMemo}, allow_null);
  }
}

void TExpressionVerifier::CheckBlobOperand(const TExpToken& token, bool allow_null) {
  CheckOperandType(token, {N::kMemo, N::kGraphic, N::kBlob}, allow_null);
}

void TExpressionVerifier::CheckOrderedOperand(const TExpToken& token, bool allow_null) {
  // Boolean, byte and BLOB types are left out of this set, so they are refused here.
  CheckOperandType(
      token, TypeSet{N::kFixedChar, N::kGuid, N::kString} | NumericTypes() | TypeSet{N::kDate, N::kTime, N::kTimestamp},
      allow_null);
}

void TExpressionVerifier::CheckConditionOperand(const TExpToken& token, bool allow_null) {
  CheckOperandType(token, TypeSet{N::kBoolean} | IntegerTypes(), allow_null);
}

void TExpressionVerifier::CheckNumericOperand(const TExpToken& token, bool allow_null) {
  CheckOperandType(token, NumericTypes(), allow_null);
}

void TExpressionVerifier::CheckAverageOperand(const TExpToken& token, bool allow_null) {
  CheckOperandType(token, NumericTypes() | TypeSet{N::kDate, N::kTime, N::kTimestamp}, allow_null);
}

void TExpressionVerifier::CheckIntegerOperand(const TExpToken& token, bool allow_null) {
  CheckOperandType(token, IntegerTypes(), allow_null);
}

void TExpressionVerifier::CheckDateTimeOperand(const TExpToken& token, bool allow_null) {
  CheckOperandType(token, {N::kDate, N::kTime, N::kTimestamp}, allow_null);
}

void TExpressionVerifier::CheckUnaryOperand(const TExpToken& token, bool allow_null) {
  if (!token.Left) ErrorExpected(token, "expression");
  // NOT takes a Boolean and nothing wider. With wrap_booleans on, a bare integer column has
  // already become a comparison with TRUE when VerifyUnary calls this, so it passes.
  if (token.Code == kOpNot) {
    CheckOperandType(*token.Left, {N::kBoolean}, allow_null);
  } else {
    CheckNumericOperand(*token.Left, allow_null);
  }
}

void TExpressionVerifier::CheckCompareOperands(const TExpToken& left, const TExpToken& right, bool allow_null) {
  // The left type is checked first and then selects what the right may be. A left operand that is
  // an untyped NULL matches no case below, so the right one is not checked at all.
  CheckOperandType(left, AllTypeNames(), allow_null);
  const bool right_is_string = right.DataType == kFieldTypeString;
  switch (left.DataType) {
    case kFieldTypeString:
      CheckOperandType(right,
                       right_is_string ? TypeSet{N::kFixedChar, N::kGuid, N::kString}
                                       : TypeSet{N::kFixedChar, N::kGuid, N::kString, N::kMemo, N::kBlob},
                       allow_null);
      return;
    case kFieldTypeDate:
    case kFieldTypeTimestamp:
      // Date and Timestamp can be compared with each other, but Time pairs with Time alone.
      CheckOperandType(right, {N::kDate, N::kTimestamp}, allow_null);
      return;
    case kFieldTypeBlob:
      // A BLOB that is not a Memo may face any BLOB here. CheckBinaryOperands is stricter and lets
      // it face only an untyped NULL.
      if (left.SubType != kSubtypeMemo) {
        CheckOperandType(right, {N::kMemo, N::kGraphic, N::kBlob}, allow_null);
      } else {
        CheckOperandType(right, right_is_string ? TypeSet{N::kFixedChar, N::kGuid, N::kString} : TypeSet{N::kMemo},
                         allow_null);
      }
      return;
    case kFieldTypeBoolean:
      CheckOperandType(right, TypeSet{N::kBoolean} | IntegerTypes(), allow_null);
      return;
    case kFieldTypeSmallInt:
    case kFieldTypeInteger:
    case kFieldTypeWord:
    case kFieldTypeLargeInt:
      // Integers accept a Boolean on the right, while Float and BCD below do not.
      CheckOperandType(right, TypeSet{N::kBoolean} | NumericTypes(), allow_null);
      return;
    case kFieldTypeFloat:
    case kFieldTypeBcd:
      CheckOperandType(right, NumericTypes(), allow_null);
      return;
    case kFieldTypeBytes:
    case kFieldTypeVarBytes:
      CheckOperandType(right, {N::kBytes, N::kVarBytes}, allow_null);
      return;
    case kFieldTypeTime:
      CheckOperandType(right, {N::kTime}, allow_null);
      return;
    default:
      return;
  }
}

void TExpressionVerifier::CheckBinaryOperands(uint8_t code, const TExpToken& left, const TExpToken& right,
                                              bool allow_null) {
  const TypeSet strings{N::kFixedChar, N::kGuid, N::kString};
  const TypeSet text_right =
      right.DataType == kFieldTypeString ? strings : TypeSet{N::kFixedChar, N::kGuid, N::kString, N::kMemo, N::kBlob};
  const TypeSet date_time{N::kDate, N::kTime, N::kTimestamp};
  // Checking the right operand against this empty set leaves an untyped NULL as the one thing that
  // can pass, and then only with allow_null.
  const TypeSet nothing;
  const uint8_t lt = left.DataType;
  // In the cases below the left type picks the set for the right operand. When the left is an
  // untyped NULL that was allowed through, no branch applies and the right operand stays
  // unchecked.
  switch (code) {
    case kOpEqual:
    case kOpNotEqual:
      CheckOperandType(left, AllTypeNames(), allow_null);
      if (lt == kFieldTypeDate || lt == kFieldTypeTimestamp) {
        CheckOperandType(right, {N::kDate, N::kTimestamp}, allow_null);
      } else if (IsPlainBlob(left)) {
        CheckOperandType(right, nothing, allow_null);
      } else if (IsStringOrMemo(left)) {
        CheckOperandType(right, text_right, allow_null);
      } else if (lt == kFieldTypeBoolean) {
        CheckOperandType(right, TypeSet{N::kBoolean} | IntegerTypes(), allow_null);
      } else if (IsIntegerType(lt)) {
        CheckOperandType(right, TypeSet{N::kBoolean} | NumericTypes(), allow_null);
      } else if (lt == kFieldTypeFloat || lt == kFieldTypeBcd) {
        CheckOperandType(right, NumericTypes(), allow_null);
      } else if (lt == kFieldTypeBytes || lt == kFieldTypeVarBytes) {
        CheckOperandType(right, {N::kBytes, N::kVarBytes}, allow_null);
      } else if (lt == kFieldTypeTime) {
        CheckOperandType(right, {N::kTime}, allow_null);
      }
      return;
    case kOpGreater:
    case kOpLess:
    case kOpGreaterOrEqual:
    case kOpLessOrEqual: {
      TypeSet left_set;
      for (int i = 0; i < kTypeNameCount; ++i) {
        const auto name = static_cast<TypeName>(i);
        // Booleans and graphics have no order, so they are removed from the left side. A BLOB
        // without a subtype still passes there, but its right operand must then be NULL.
        if (name != N::kBoolean && name != N::kGraphic) left_set = left_set | TypeSet{name};
      }
      CheckOperandType(left, left_set, allow_null);
      if (lt == kFieldTypeDate || lt == kFieldTypeTimestamp) {
        CheckOperandType(right, {N::kDate, N::kTimestamp}, allow_null);
      } else if (IsPlainBlob(left)) {
        CheckOperandType(right, nothing, allow_null);
      } else if (IsStringOrMemo(left)) {
        CheckOperandType(right, text_right, allow_null);
      } else if (IsNumericType(lt)) {
        // Unlike equality, ordering does not accept a Boolean against a number.
        CheckOperandType(right, NumericTypes(), allow_null);
      } else if (lt == kFieldTypeTime) {
        CheckOperandType(right, {N::kTime}, allow_null);
      }
      return;
    }
    case kOpAnd:
    case kOpOr:
      // Integers are not listed because bare integer columns and constants under AND and OR have
      // been wrapped into Booleans by now when wrapping is on.
      CheckOperandType(left, {N::kBoolean}, allow_null);
      if (lt == kFieldTypeBoolean) CheckOperandType(right, {N::kBoolean}, allow_null);
      return;
    case kOpAdd:
      CheckOperandType(left, strings | NumericTypes() | date_time | TypeSet{N::kMemo, N::kBlob}, allow_null);
      if (IsDateTimeType(lt)) {
        CheckOperandType(right, IntegerTypes(), allow_null);
      } else if (IsPlainBlob(left)) {
        CheckOperandType(right, nothing, allow_null);
      } else if (IsStringOrMemo(left)) {
        CheckOperandType(right, text_right, allow_null);
      } else if (IsIntegerType(lt)) {
        // An integer may come before a date or time, so 1 + d is as valid as d + 1. Float and BCD
        // may not.
        CheckOperandType(right, NumericTypes() | date_time, allow_null);
      } else if (lt == kFieldTypeFloat || lt == kFieldTypeBcd) {
        CheckOperandType(right, NumericTypes(), allow_null);
      }
      return;
    case kOpSubtract:
      CheckOperandType(left, NumericTypes() | date_time, allow_null);
      if (lt == kFieldTypeDate) {
        // The order of operands matters: a Timestamp minus a Date is accepted below, but a Date
        // minus a Timestamp is refused here.
        CheckOperandType(right, IntegerTypes() | TypeSet{N::kDate}, allow_null);
      } else if (IsNumericType(lt)) {
        CheckOperandType(right, NumericTypes(), allow_null);
      } else if (lt == kFieldTypeTime) {
        CheckOperandType(right, IntegerTypes() | TypeSet{N::kTime}, allow_null);
      } else if (lt == kFieldTypeTimestamp) {
        CheckOperandType(right, IntegerTypes() | date_time, allow_null);
      }
      return;
    case kOpMultiply:
    case kOpDivide:
      CheckOperandType(left, NumericTypes(), allow_null);
      if (IsNumericType(lt)) CheckOperandType(right, NumericTypes(), allow_null);
      return;
    case kOpMod:
      CheckOperandType(left, IntegerTypes(), allow_null);
      if (IsIntegerType(lt)) CheckOperandType(right, IntegerTypes(), allow_null);
      return;
    default:
      return;
  }
}

void TExpressionVerifier::CheckCastOperand(const TExpToken& cast, const TExpToken& value, bool allow_null) {
  // The cast token already carries the target type, and it must have one even when NULL operands
  // are allowed, hence the fixed false.
  CheckOperandType(cast, AllTypeNames(), false);
  // Text and bytes can be cast to any target. GUID is left out, so a GUID string is refused for
  // the date, time, Boolean and numeric targets.
  const TypeSet raw{N::kFixedChar, N::kString, N::kBytes, N::kVarBytes};
  switch (cast.DataType) {
    case kFieldTypeDate:
      // A Time holds no date and is refused here, just as a Date is refused for a Time target. A
      // Timestamp target takes both.
      CheckOperandType(value, raw | TypeSet{N::kDate, N::kTimestamp}, allow_null);
      return;
    case kFieldTypeBoolean:
    case kFieldTypeSmallInt:
    case kFieldTypeInteger:
    case kFieldTypeFloat:
    case kFieldTypeBcd:
    case kFieldTypeWord:
    case kFieldTypeLargeInt:
      CheckOperandType(value, raw | TypeSet{N::kBoolean} | NumericTypes(), allow_null);
      return;
    case kFieldTypeTime:
      CheckOperandType(value, raw | TypeSet{N::kTime, N::kTimestamp}, allow_null);
      return;
    case kFieldTypeTimestamp:
      CheckOperandType(value, raw | TypeSet{N::kDate, N::kTime, N::kTimestamp}, allow_null);
      return;
    default:
      return;  // string, BLOB, bytes, varbytes: anything
  }
}

void TExpressionVerifier::CheckColumnToken(const TExpToken& token) {
  if (token.Kind != kTokenColumn) ErrorExpectedKind(token, KindBit(kTokenColumn));
}

void TExpressionVerifier::CheckConstantToken(const TExpToken& token) {
  if (token.Kind != kTokenConstant) ErrorExpectedKind(token, KindBit(kTokenConstant));
}

void TExpressionVerifier::CheckConstantOrColumn(const TExpToken& token) {
  if (token.Kind != kTokenConstant && token.Kind != kTokenColumn) {
    ErrorExpectedKind(token, KindBit(kTokenColumn) | KindBit(kTokenConstant));
  }
}

// ---- Result types ----

uint8_t TExpressionVerifier::BinaryResultType(uint8_t code, uint8_t left_type, uint8_t right_type) {
  // The order as written is tried first and the swapped one only when it gives nothing. Integer +
  // Date has no rule as written, but Date + Integer gives Date.
  const uint8_t as_given = ResultRule(code, left_type, right_type);
  return as_given != 0 ? as_given : ResultRule(code, right_type, left_type);
}

// The right subtype comes before the right type in the parameters, and the left subtype comes
// last. All of them are the same integer type, so a mix-up at a call compiles without complaint.
uint8_t TExpressionVerifier::BinaryResultSubType(uint8_t code, uint8_t left_type, uint8_t right_sub_type,
                                                 uint8_t right_type, uint8_t left_sub_type) {
  // For Integer - Currency the first try sees no money on the left and returns 0. The second has
  // the money subtype in the left position with a numeric right type, so the result is Currency.
  const uint8_t as_given = SubTypeRule(code, left_type, right_type, left_sub_type, right_sub_type);
  return as_given != 0 ? as_given : SubTypeRule(code, left_type, right_type, right_sub_type, left_sub_type);
}

// ---- Conversions and sizes ----

void TExpressionVerifier::ConvertDateTimeConstant(const TExpToken& typed, TExpToken& other) {
  // Only the second parameter is ever changed, so callers call this twice with the operands
  // exchanged. At most one of the two calls converts: afterwards neither side is a string constant
  // facing a date.
  if (!IsDateTimeType(typed.DataType) || other.Kind != kTokenConstant || other.DataType != kFieldTypeString) return;
  const std::string text = other.IsNull ? std::string() : other.StringValue();
  std::vector<uint8_t> buffer(text.begin(), text.end());
  // The buffer is both input and output: it holds the text with an ending zero and receives the
  // stored value in its place. A short text such as '10:30' needs the minimum of 16 bytes to leave
  // room for an 8-byte Timestamp.
  buffer.resize(std::max<size_t>(text.size() + 1, 16), 0);
  if (!TextToStoredDateTime(std::span<uint8_t>(buffer), typed.DataType)) {
    ErrorExpectedTypes(other, {N::kDate, N::kTime, N::kTimestamp});
  }
  // The constant takes on the type of the other side before its new bytes are written, and its
  // size is set before the copy so that the value has the right length. Text is left as it was in
  // the source.
  other.DataType = typed.DataType;
  other.SetDataSize(typed.DataSize > 0 ? typed.DataSize : SizeOfType(typed.DataType));
  other.Scale = typed.Scale;
  other.SubType = 0;
  std::memcpy(other.Value(), buffer.data(), static_cast<size_t>(SizeOfType(typed.DataType)));
}

int64_t TExpressionVerifier::IntegerArgumentValue(TExpToken& token, size_t i) {
  const TExpToken* argument = token.GetArgument(i);
  // A missing, NULL or non-integer argument counts as 0. The length checks demand at least 1, so a
  // NULL length is refused by them without a separate test.
  if (argument == nullptr || argument->IsNull) return 0;
  switch (argument->DataType) {
    case kFieldTypeSmallInt:
      return argument->ReadValue<int16_t>();
    case kFieldTypeWord:
      return argument->ReadValue<uint16_t>();
    case kFieldTypeInteger:
      return argument->ReadValue<int32_t>();
    case kFieldTypeLargeInt:
      return argument->ReadValue<int64_t>();
    default:
      return 0;
  }
}

void TExpressionVerifier::SetDataTypeSize(TExpToken& token) {
  static const std::string kLengthMessage = "Length argument must be greater than 0 and less than or equal to 512";
  // Argument 0 is the value, argument 1 the length and argument 2 the scale. The type must be set
  // on the token before the call, as it decides which of them are read.
  const TExpToken* value = token.GetArgument(0);
  const TExpToken* length = token.GetArgument(1);
  switch (token.DataType) {
    case kFieldTypeString:
      if (token.SubType == kSubtypeGuid) {
        // A GUID has a fixed length, so a length argument is ignored. The extra one is for the
        // ending zero, as with other strings.
        token.SetDataSize(kGuidLength + 1);
      } else if (length != nullptr) {
        CheckIntegerOperand(*length, false);
        const int64_t n = IntegerArgumentValue(token, 1);
        // A wide character counts double against the limit, so the longest wide string has half as
        // many characters. The product is used for this test alone, and the size below is still
        // set from n.
        const int64_t chars = token.SubType == kSubtypeWide ? 2 * n : n;
        if (chars < 1 || chars > static_cast<int64_t>(kMaxStringChars)) ErrorAtToken(token, kLengthMessage);
        token.SetDataSize(static_cast<int32_t>(n + 1));
      } else {
        // Without a length the size of the value is taken over, and without a value a size of 10
        // is used.
        token.SetDataSize(value != nullptr ? value->DataSize : 10);
      }
      break;
    case kFieldTypeDate:
    case kFieldTypeTime:
    case kFieldTypeInteger:
      token.SetDataSize(4);
      break;
    case kFieldTypeTimestamp:
    case kFieldTypeFloat:
    case kFieldTypeLargeInt:
      token.SetDataSize(8);
      break;
    case kFieldTypeBoolean:
    case kFieldTypeSmallInt:
    case kFieldTypeWord:
      token.SetDataSize(2);
      break;
    case kFieldTypeBlob:
      // A BLOB takes over the size of its value and otherwise keeps the size it had.
      if (value != nullptr) token.SetDataSize(value->DataSize);
      break;
    case kFieldTypeBcd:
      token.SetDataSize(static_cast<int32_t>(kBcdSize));
      // The scale is read only when both arguments are present. DECIMAL(10,2) gives scale 2; the
      // 10 is not read here, and the size is the fixed BCD size in any case.
      if (length != nullptr && token.GetArgument(2) != nullptr) {
        const TExpToken& scale = *token.GetArgument(2);
        CheckIntegerOperand(scale, false);
        token.Scale = static_cast<uint8_t>(IntegerArgumentValue(token, 2));
        if (token.Scale > 4) {
          ErrorAtToken(scale,
                       "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0");
        }
      }
      break;
    case kFieldTypeBytes:
    case kFieldTypeVarBytes: {
      int64_t n = 0;
      if (length != nullptr) {
        CheckIntegerOperand(*length, false);
        n = IntegerArgumentValue(token, 1);
      } else {
        n = value != nullptr ? value->DataSize : 10;
      }
      if (n < 1 || n > static_cast<int64_t>(kMaxStringChars)) ErrorAtToken(token, kLengthMessage);
      // Bytes have no ending zero, so a length of 4 gives a size of 4, where a string of the same
      // length gets 5.
      token.SetDataSize(static_cast<int32_t>(n));
      break;
    }
    default:
      break;
  }
}

// ---- Walk ----

void TExpressionVerifier::VerifyExpression(TExpToken& root, ExpressionCheckOptions options) {
  // The root has no parent, and WrapBooleanOperand takes that to mean the token is itself a
  // condition.
  VerifyToken(root, nullptr, options);
}

// Turns a bare operand into a comparison with TRUE, so the condition bo becomes bo = TRUE. The
// token object stays where it is and becomes the comparison, while its former content moves into a
// new left child. Whoever owns or refers to the token therefore need not be updated.
void TExpressionVerifier::WrapBooleanOperand(TExpToken& token, bool wrap_booleans) {
  if (!wrap_booleans) return;
  const uint8_t t = token.DataType;
  if (t != kFieldTypeBoolean && t != kFieldTypeSmallInt && t != kFieldTypeInteger && t != kFieldTypeWord &&
      t != kFieldTypeLargeInt) {
    return;
  }
  // Wrapping applies at the root and directly under NOT, AND and OR. In i + 1 the parent is an
  // addition, so i must stay a number.
  if (token.Parent != nullptr && token.Parent->Code != kOpNot && token.Parent->Code != kOpAnd &&
      token.Parent->Code != kOpOr) {
    return;
  }
  auto copy = std::make_unique<TExpToken>();
  // The copy takes the fields and then the children, and both must be done before the token is
  // overwritten below.
  copy->Assign(token);
  copy->TakeChildren(token);
  copy->Parent = &token;
  auto truth = std::make_unique<TExpToken>();
  truth->Kind = kTokenConstant;
  truth->Text = "TRUE";
  truth->DataType = kFieldTypeBoolean;
  // A Boolean is stored as a 16-bit integer, with 1 for true.
  truth->SetDataSize(2);
  truth->WriteValue<int16_t>(1);
  // The added constant takes the position of the wrapped token, so an error that ends on it still
  // points into the source text.
  truth->Line = token.Line;
  truth->Column = token.Column;
  truth->Owner = token.Owner;
  truth->Parent = &token;
  token.Text = "=";
  token.Kind = kTokenBinary;
  token.Code = kOpEqual;
  token.DataType = kFieldTypeBoolean;
  token.SubType = 0;
  token.Scale = 0;
  // The wrapped operand may be a NULL constant. The comparison is not one itself, so the flag must
  // not remain on it.
  token.IsNull = false;
  token.SetDataSize(2);
  token.Arguments.clear();
  token.Left = std::move(copy);
  token.Right = std::move(truth);
}

TExpToken& TExpressionVerifier::VerifyArgument(TExpToken& token, size_t i, const ExpressionCheckOptions& options) {
  // After this returns, the argument is present and has its final type, so callers can pass the
  // result straight to a check. If the argument was wrapped, the reference is to the comparison
  // that took its place.
  TExpToken* argument = token.GetArgument(i);
  if (argument == nullptr) ErrorExpected(token, "expression");
  VerifyToken(*argument, &token, options);
  return *argument;
}

void TExpressionVerifier::VerifyToken(TExpToken& token, TExpToken* parent, const ExpressionCheckOptions& options) {
  // Parent is set before the token is handled because the wrapping of columns, constants and
  // function results reads it.
  token.Parent = parent;
  switch (token.Kind) {
    case kTokenUnary:
      VerifyUnary(token, options);
      return;
    case kTokenBinary:
      VerifyBinary(token, options);
      return;
    case kTokenExtended:
      VerifyExtended(token, options);
      return;
    case kTokenColumn:
      // The star is no single column, and without a resolver there is nothing to look names up in,
      // so in both cases the token keeps the type it came with.
      if (token.Name != "*" && resolver_ != nullptr) {
        if (!resolver_->ResolveColumn(token)) ErrorExpectedKind(token, KindBit(kTokenColumn));
        // A column gets its type from the resolver, so the decision to wrap has to wait until
        // after that.
        WrapBooleanOperand(token, options.wrap_booleans);
      }
      return;
    case kTokenConstant:
      WrapBooleanOperand(token, options.wrap_booleans);
      return;
    case kTokenFunction:
      VerifyFunction(token, options);
      return;
    default:
      return;  // compare tokens and the reserved kind do not reach the verifier
  }
}

void TExpressionVerifier::VerifyUnary(TExpToken& token, const ExpressionCheckOptions& options) {
  if (!token.Left) ErrorExpected(token, "expression");
  VerifyToken(*token.Left, &token, options);
  CheckUnaryOperand(token, options.allow_null);
  // The operand's type is read after it was verified, since verification may have given it a type
  // or turned it into a comparison in place.
  const TExpToken& operand = *token.Left;
  if (token.Code == kOpNot) {
    token.DataType = kFieldTypeBoolean;
    token.SubType = 0;
  } else {
    // A sign keeps the type and subtype of its operand, so the negative of a Currency is still a
    // Currency.
    token.DataType = operand.DataType;
    token.SubType = operand.SubType;
  }
  token.SetDataSize(operand.DataSize);
  token.Scale = operand.Scale;
}

void TExpressionVerifier::VerifyBinary(TExpToken& token, const ExpressionCheckOptions& options) {
  // A chain (see LeftChain) is checked in a loop, in the order a recursive walk takes: down to the
  // operand below it, then from the bottom link up each link's Right operand and the link itself.
  const auto chain = LeftChain(token);
  // The first entry is this token and the last one the lowest link. For a + b + c the links are
  // the second plus and then the first: a is verified, then b, the first plus is finished, then c,
  // and the second plus is finished.
  for (size_t i = 0; i < chain.size(); ++i) {
    // All links are tested for missing operands before any operand is verified, so the loops below
    // can use Left and Right freely.
    if (!chain[i]->Left || !chain[i]->Right) ErrorExpected(*chain[i], "expression");
    // The inner links do not pass through VerifyToken, so their Parent is set here. The top link
    // already has its own.
    if (i > 0) chain[i]->Parent = chain[i - 1];
  }
  VerifyToken(*chain.back()->Left, chain.back(), options);
  // The counter is tested before it is lowered, so it runs from the last index to 0 without
  // wrapping around. Going upward matters because a link's result type is the left type of the
  // link above it.
  for (size_t i = chain.size(); i-- > 0;) {
    VerifyToken(*chain[i]->Right, chain[i], options);
    FinishBinary(*chain[i], options.allow_null);
  }
}

void TExpressionVerifier::FinishBinary(TExpToken& token, bool allow_null) {
  TExpToken& left = *token.Left;
  TExpToken& right = *token.Right;
  // Conversion comes before the check: in d = '2024-02-28' the string would be refused next to a
  // Date, but as a Date constant it passes.
  ConvertDateTimeConstant(left, right);
  ConvertDateTimeConstant(right, left);
  // The check must precede the lookup of the result type. That lookup also tries the operands
  // swapped and would give 1 - d the type Date, a combination refused here.
  CheckBinaryOperands(token.Code, left, right, allow_null);
  token.DataType = BinaryResultType(token.Code, left.DataType, right.DataType);
  token.SubType = BinaryResultSubType(token.Code, left.DataType, right.SubType, right.DataType, left.SubType);
  const auto text_like = [](const TExpToken& t) {
    return t.DataType == kFieldTypeString || t.DataType == kFieldTypeBlob;
  };
  if (token.Code == kOpAdd && text_like(left) && text_like(right)) {
    // Both sizes include an ending zero and the joined text needs just one. Sizes 11 and 6 give
    // 16, which is 15 characters and the zero.
    token.SetDataSize(left.DataSize + right.DataSize - 1);
    token.Scale = 0;
    return;
  }
  token.Scale = 0;
  switch (token.DataType) {
    case 0:
      return;  // an untyped NULL operand: no result type, the size stays
    case kFieldTypeString:
      token.SetDataSize(std::max(left.DataSize, right.DataSize));
      return;
    case kFieldTypeBcd:
      token.SetDataSize(static_cast<int32_t>(kBcdSize));
      // The larger scale is kept, so a BCD of scale 2 plus an Integer of scale 0 has scale 2.
      token.Scale = std::max(left.Scale, right.Scale);
      return;
    default:
      token.SetDataSize(SizeOfType(token.DataType));
      return;
  }
}

void TExpressionVerifier::VerifyExtended(TExpToken& token, const ExpressionCheckOptions& options) {
  switch (token.Code) {
    case kOpLike:
    case kOpNotLike:
      CheckTextOperand(VerifyArgument(token, 0, options), options.allow_null);
      CheckTextOperand(VerifyArgument(token, 1, options), options.allow_null);
      // The escape character is optional, and argument 2 exists only when one was given.
      if (token.GetArgument(2) != nullptr) {
        CheckTextOperand(VerifyArgument(token, 2, options), options.allow_null);
      }
      break;
    case kOpInList:
    case kOpBetween:
    case kOpNotBetween:
    case kOpNotInList:
    case kOpInSubSelect:
    case kOpNotInSubSelect: {
      TExpToken& tested = VerifyArgument(token, 0, options);
      const size_t count = token.ArgumentCount();
      // A list, a range or a sub-select needs at least one argument after the tested value.
      if (count < 2) ErrorExpected(token, "expression");
      for (size_t i = 1; i < count; ++i) {
        TExpToken& argument = VerifyArgument(token, i, options);
        ConvertDateTimeConstant(tested, argument);
        // The tested value can itself be the string constant. In '2024-02-28' BETWEEN d AND
        // '2024-03-01' the column d turns it into a Date, and on the next pass that Date converts
        // the upper bound.
        ConvertDateTimeConstant(argument, tested);
        // The rules of equality are used for BETWEEN as well, so both bounds are checked like list
        // members.
        CheckBinaryOperands(kOpEqual, tested, argument, options.allow_null);
      }
      break;
    }
    default:
      break;
  }
  // The result is a two-byte Boolean even when the tested value is an untyped NULL.
  token.DataType = kFieldTypeBoolean;
  token.SubType = 0;
  token.SetDataSize(2);
}

// Works out the type of a function whose result is one of its arguments, from index first to the
// end. Those arguments must be verified beforehand because their types are read here as they
// stand. The name serves the error text alone.
void TExpressionVerifier::VerifyResultArguments(std::string_view name, size_t first,
                                                const ExpressionCheckOptions& options, TExpToken& token) {
  const size_t count = token.ArgumentCount();
  // The result type is taken from the arguments, so a list of nothing but NULLs, or an empty one,
  // is refused.
  bool found = false;
  for (size_t i = first; i < count; ++i) {
    const TExpToken* argument = token.GetArgument(i);
    if (argument != nullptr && !argument->IsNull) found = true;
  }
  if (!found) {
    const TExpToken* at = token.GetArgument(first);
    ErrorAtToken(at != nullptr ? *at : token,
                 "At least one of the " + std::string(name) + " expression arguments must be a non-NULL value");
  }
  // Neighbours are checked in pairs, and a conversion carries on to the right: after a Date, a
  // string constant becomes a Date and then converts the string behind it. NULLs are always
  // allowed here, whatever the options say. Writing the bound as i + 1 avoids a wrap to a huge
  // number when there are no arguments.
  for (size_t i = first; i + 1 < count; ++i) {
    TExpToken* a = token.GetArgument(i);
    TExpToken* b = token.GetArgument(i + 1);
    if (a == nullptr || b == nullptr) continue;
    ConvertDateTimeConstant(*a, *b);
    ConvertDateTimeConstant(*b, *a);
    CheckCompareOperands(*a, *b, true);
  }
  const TExpToken* result = token.GetArgument(first);
  if (result == nullptr) ErrorExpected(token, "expression");
  uint8_t type = result->DataType;
  uint8_t sub_type = result->SubType;
  int32_t size = result->DataSize;
  uint8_t scale = result->Scale;
  for (size_t i = first; i < count; ++i) {
    const TExpToken* argument = token.GetArgument(i);
    // An argument of greater size or greater scale replaces all four properties together, so they
    // stay consistent with one another. SmallInt followed by Integer has sizes 2 and 4 and gives
    // Integer. When both size and scale are equal, the earlier argument stays.
    if (argument != nullptr && (argument->DataSize > size || argument->Scale > scale)) {
      type = argument->DataType;
      sub_type = argument->SubType;
      size = argument->DataSize;
      scale = argument->Scale;
    }
  }
  SetVerifiedType(token, type, sub_type, size, scale);
  // Wrapping comes last because it goes by the result type just set. An Integer result directly
  // under AND becomes a comparison with TRUE.
  WrapBooleanOperand(token, options.wrap_booleans);
}

}  // namespace cairn

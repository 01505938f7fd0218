/*
 * Maps numeric codes to fixed words for query plans and to SQL type names. Each function is a
 * stateless switch that answers an unknown code with an empty string instead of failing, so a
 * caller can tell an unsupported code from a real name by testing for empty.
 */
#include "engine/core/values/engine_utils_sql.h"

#include "engine/core/values/field_types.h"

namespace cairn {

std::string OptimizationText(int32_t level) {
  switch (level) {
    case 0:
      return "UN-OPTIMIZED";
    case 1:
      return "PARTIALLY-OPTIMIZED";
    case 2:
      return "OPTIMIZED";
    default:
      return {};
  }
}

std::string JoinTypeText(int32_t join_type) {
  switch (join_type) {
    case 0:
      return "CARTESIAN JOIN";
    case 1:
      return "INNER JOIN";
    case 2:
      return "LEFT OUTER JOIN";
    default:
      return {};
  }
}

std::string SetOperationText(int32_t operation) {
  // Numbering starts at 1 here, unlike the two functions above; each odd code is the plain
  // operation and the next even code its ALL form.
  switch (operation) {
    case 1:
      return "UNION";
    case 2:
      return "UNION ALL";
    case 3:
      return "INTERSECT";
    case 4:
      return "INTERSECT ALL";
    case 5:
      return "EXCEPT";
    case 6:
      return "EXCEPT ALL";
    default:
      return {};
  }
}

std::string SQLTypeName(uint8_t type, uint8_t subtype, uint16_t size, int32_t scale) {
  // String sizes count the terminator, so 31 becomes "30". The cast makes the subtraction signed;
  // only the string case uses the result.
  const std::string length = std::to_string(static_cast<int32_t>(size) - 1);
  switch (type) {
    case kFieldTypeString:
      if (subtype == kSubtypeFixedChar) return "CHAR(" + length + ")";
      if (subtype == kSubtypeWide) return "WIDECHAR(" + length + ")";
      if (subtype == kSubtypeGuid) return "GUID";
      // Any string subtype not tested above is spelled as VARCHAR.
      return "VARCHAR(" + length + ")";
    case kFieldTypeDate:
      return "DATE";
    case kFieldTypeBlob:
      if (subtype == kSubtypeMemo) return "MEMO";
      if (subtype == kSubtypeGraphic) return "GRAPHIC";
      return "BLOB";
    case kFieldTypeBoolean:
      return "BOOLEAN";
    case kFieldTypeSmallInt:
      return "SMALLINT";
    case kFieldTypeInteger:
      return subtype == kSubtypeAutoInc ? "AUTOINC" : "INTEGER";
    case kFieldTypeFloat:
      return subtype == kSubtypeMoney ? "MONEY" : "FLOAT";
    case kFieldTypeBcd:
      // The first number is a constant 0; only the scale comes from the field, so scale 4 gives
      // "DECIMAL(0,4)".
      return "DECIMAL(0," + std::to_string(scale) + ")";
    case kFieldTypeBytes:
      // Byte fields have no terminator, so the size is printed as it is: 16 gives "BYTES(16)".
      return "BYTES(" + std::to_string(size) + ")";
    case kFieldTypeTime:
      return "TIME";
    case kFieldTypeTimestamp:
      return "TIMESTAMP";
    case kFieldTypeWord:
      return "WORD";
    case kFieldTypeVarBytes:
      return "VARBYTES(" + std::to_string(size) + ")";
    case kFieldTypeLargeInt:
      return "LARGEINT";
    default:
      return {};
  }
}

}  // namespace cairn

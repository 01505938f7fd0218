// Conversion of a stored value from one field type to another, in place in a value buffer,
// for table alteration, casts and import; and the three-way compare callbacks of plain values.
//
// A conversion never raises. It returns false when the value could not be carried over,
// after storing the value named for that case (0, an empty text, 1899-12-30, a zero-filled
// target); callers decide (alteration reports lost data, import counts a failed record).
// A result that does not fit its target type is such a failure: integers never keep their
// low bits, and a smallint or word whose value the other cannot hold fails.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core/values/field_types.h"

namespace cairn {

// Converts the value at the start of `buffer` (fromSize bytes of type fromType with scale
// fromScale) to toType (toSize bytes, scale toScale). Texts are written with their
// terminator and are not cut to toSize (the field's writer does that); a text result that
// does not fit the buffer fails with an empty text. The buffer must be able to hold both the
// source and the result: a kValueBufferSize buffer holds any pair.
bool ConvertFieldData(EngineFieldType fromType, uint32_t fromSize, int fromScale, std::span<uint8_t> buffer,
                      int toScale, uint32_t toSize, EngineFieldType toType);

// Three-way results -1, 0, 1.
int CompareInt32(int32_t a, int32_t b);
int CompareInt64(int64_t a, int64_t b);
// A lock entry's 64-bit start with an offset.
inline int CompareLockStart(int64_t start, int64_t offset) { return CompareInt64(start, offset); }
// A cached buffer's number with a buffer number.
inline int CompareBufferNumbers(int64_t a, int64_t b) { return CompareInt64(a, b); }
inline int CompareRecordIDs(int32_t a, int32_t b) { return CompareInt32(a, b); }
inline int CompareBlockNumbers(int32_t a, int32_t b) { return CompareInt32(a, b); }
// Two open tables by their slot numbers in the lock file; kNoLockSlot sorts first.
constexpr int64_t kNoLockSlot = -1;
int CompareTransactionTables(int64_t slot_a, int64_t slot_b);
// Two locale names, case-sensitive, byte by byte (the user locale of this platform orders
// single-byte names by their bytes), clamped to -1, 0, 1.
int CompareLocaleNames(std::string_view a, std::string_view b);
// Two entries of a locale's character order table, (locale, character), by the locale's
// character comparison.
int CompareCharOrderEntries(int32_t locale, char a, char b);
// An open-file registry entry's path, or an open table's name, with another: both trimmed of
// blanks at both ends, then compared with the engine's short-text comparison.
int CompareOpenFileNames(std::string_view entry_path, std::string_view path);
int CompareOpenTableNames(std::string_view table_name, std::string_view name);

}  // namespace cairn

// The enumerations and small types of the dataset framework: field types and kinds, dataset
// states, data events, the record-fetch protocol's modes and results, bookmark flags, and the
// option sets of searches, filters, field and index definitions.
//
// The names (`ftString`, `dsBrowse`, `gmNext`, ...) are the ones the components and windows
// are written with. Enumerators that are stored keep their values: the bookmark flags are
// written into record buffers as 0..3.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace platform {

// A set of enumeration values (at most 64 of them).
template <typename E>
class EnumSet {
 public:
  constexpr EnumSet() = default;
  constexpr EnumSet(std::initializer_list<E> values) {
    for (E v : values) bits_ |= Bit(v);
  }
  constexpr bool Contains(E v) const { return (bits_ & Bit(v)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr EnumSet& Include(E v) {
    bits_ |= Bit(v);
    return *this;
  }
  constexpr EnumSet& Exclude(E v) {
    bits_ &= ~Bit(v);
    return *this;
  }
  friend constexpr bool operator==(EnumSet a, EnumSet b) { return a.bits_ == b.bits_; }

 private:
  static constexpr uint64_t Bit(E v) { return uint64_t{1} << static_cast<unsigned>(v); }
  uint64_t bits_ = 0;
};

enum TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
  ftTimeStamp,
  ftFMTBcd,
};

// The type's name in messages ("String", "Integer", ...).
const char* FieldTypeName(TFieldType type);
// Whether definitions and fields of the type carry a Size (characters, bytes or BCD decimals).
bool FieldTypeHasSize(TFieldType type);
// Whether a value of the type is kept in a native format other than the value format a field
// reads (dates, times and BCD); every other type reads and writes its stored bytes as they are.
constexpr bool ConvertsNatively(TFieldType type) {
  return type == ftDate || type == ftTime || type == ftDateTime || type == ftBCD;
}

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

enum TDataSetState {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,  // key entry
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening,
};

enum TDataEvent {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
  deFocusControl,
  deParentScroll,
  deConnectChange,
  deReconcileError,
  deDisabledStateChange,
};

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };

// Where a record buffer stands: on a record, before the first, after the last, or a new record.
enum TBookmarkFlag : uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };

enum ResyncModeItem { rmExact, rmCenter };
using TResyncMode = EnumSet<ResyncModeItem>;

enum LocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = EnumSet<LocateOption>;

enum FilterOption { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = EnumSet<FilterOption>;

// What an edit, post or delete error handler asks for.
enum TDataAction { daFail, daAbort, daRetry };

enum FieldAttribute { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = EnumSet<FieldAttribute>;

enum IndexOption { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained };
using TIndexOptions = EnumSet<IndexOption>;

enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// A bookmark: bytes a dataset hands out for a record and later goes back to.
using TBookmark = std::vector<uint8_t>;

// A record buffer of a dataset. Its layout and its memory belong to the dataset that hands it
// out (AllocRecordBuffer) and takes it back (FreeRecordBuffer).
using TRecordBuffer = uint8_t*;

}  // namespace platform

// The conversion matrix of stored field values.
#include "engine/core/values/field_conversion.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "engine/core/values/bcd.h"
#include "engine/core/values/currency.h"
#include "engine/core/values/field_text.h"
#include "engine/core/values/locale_compare.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/format_settings.h"
#include "platform/locale/number_text.h"

namespace cairn {
namespace {

using platform::ConvertError;
using platform::Succeeds;

// The in-place buffer: reads the source, writes the target, checks every size.
class ValueBuffer {
 public:
  // Only a view is held: the caller's bytes must outlive this object, and each write overwrites
  // the source value.
  explicit ValueBuffer(std::span<uint8_t> bytes) : bytes_(bytes) {}

  template <typename T>
  std::optional<T> Read() const {
    // A buffer too short for T gives no value, so callers can stop before anything is overwritten.
    if (bytes_.size() < sizeof(T)) return std::nullopt;
    T v;
    // Copying with memcpy avoids reading through a cast pointer that may be misaligned for T.
    std::memcpy(&v, bytes_.data(), sizeof v);
    return v;
  }

  template <typename T>
  bool Write(T value) {
    if (bytes_.size() < sizeof value) return false;
    std::memcpy(bytes_.data(), &value, sizeof value);
    return true;
  }

  bool WriteText(const std::string& text) { return cairn::WriteText(bytes_, text); }

  // The source text: up to its terminator, within fromSize bytes.
  std::string Text(uint32_t from_size) const {
    size_t limit = std::min<size_t>(from_size, bytes_.size());
    const char* p = reinterpret_cast<const char*>(bytes_.data());
    // The text is copied out, which lets FromString write its result over the same bytes while
    // still parsing.
    return std::string(p, ::strnlen(p, limit));
  }

  bool Fail(uint32_t to_size) {
    // Clears the target's bytes, limited to the buffer, so no remains of the source pass for a
    // value. It returns false so that callers can write "return b.Fail(...)".
    std::memset(bytes_.data(), 0, std::min<size_t>(to_size, bytes_.size()));
    return false;
  }

  std::span<uint8_t> bytes() const { return bytes_; }

 private:
  std::span<uint8_t> bytes_;
};

// Stores an integer result of the target type; fails with 0 when it does not fit.
bool StoreInteger(ValueBuffer& b, EngineFieldType to_type, int64_t value) {
  switch (to_type) {
    case kFieldTypeSmallInt:
      // 40000 fails here and stores 0, but passes the word case below, whose range is 0 to 65535.
      if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max()) {
        b.Write<int16_t>(0);
        return false;
      }
      return b.Write(static_cast<int16_t>(value));
    case kFieldTypeWord:
      if (value < 0 || value > std::numeric_limits<uint16_t>::max()) {
        b.Write<uint16_t>(0);
        return false;
      }
      return b.Write(static_cast<uint16_t>(value));
    case kFieldTypeInteger:
      if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        b.Write<int32_t>(0);
        return false;
      }
      return b.Write(static_cast<int32_t>(value));
    case kFieldTypeLargeInt:
      return b.Write<int64_t>(value);
    default:
      // A type that is not an integer is refused without writing.
      return false;
  }
}

// A floating-point value truncated toward zero into an integer type.
bool StoreTruncated(ValueBuffer& b, EngineFieldType to_type, long double value) {
  // 2^63 is one above the largest int64, hence >= on that side. The check has to come before the
  // cast, which is undefined for values that do not fit, infinities and NaN.
  if (!std::isfinite(value) || value >= 9223372036854775808.0L || value <= -9223372036854775809.0L) {
    StoreInteger(b, to_type, 0);
    return false;
  }
  // The value now fits 64 bits, but StoreInteger may still refuse it for a narrower target.
  return StoreInteger(b, to_type, static_cast<int64_t>(std::trunc(value)));
}

// True is stored as -1, all bits set, in 16 bits.
bool StoreBoolean(ValueBuffer& b, bool value) { return b.Write<int16_t>(value ? -1 : 0); }

bool StoreBcd(ValueBuffer& b, int to_scale, uint32_t to_size, std::optional<Currency> value) {
  TBcd bcd;
  // A missing value, a buffer too small for a BCD and a value that CurrencyToBCD refuses all end
  // the same way, with the target zeroed.
  if (!value || b.bytes().size() < kBcdSize || !CurrencyToBCD(to_scale, bcd, *value)) return b.Fail(to_size);
  WriteBcd(bcd, b.bytes().data());
  return true;
}

// An integer scaled to currency; fails outside the currency range.
std::optional<Currency> IntegerCurrency(int64_t value) {
  Currency c = 0;
  // A currency is an integer count of 1/kCurrencyScale units, so 1 becomes kCurrencyScale. The
  // builtin reports a product that does not fit instead of letting it wrap.
  if (__builtin_mul_overflow(value, kCurrencyScale, &c)) return std::nullopt;
  return c;
}

std::optional<Currency> FloatCurrency(long double value) {
  Currency c = 0;
  if (!platform::FloatToCurrency(value, c)) return std::nullopt;
  return c;
}

// Conversions from an integer-valued source (smallint, integer, word, largeint).
bool FromInteger(ValueBuffer& b, int64_t value, int to_scale, uint32_t to_size, EngineFieldType to_type) {
  switch (to_type) {
    case kFieldTypeString:
      return b.WriteText(IntToText(value));
    case kFieldTypeBoolean:
      return StoreBoolean(b, value != 0);
    case kFieldTypeSmallInt:
    case kFieldTypeInteger:
    case kFieldTypeWord:
    case kFieldTypeLargeInt:
      return StoreInteger(b, to_type, value);
    case kFieldTypeFloat:
      // A double holds integers exactly up to 2^53; larger largeint values are rounded.
      return b.Write(static_cast<double>(value));
    case kFieldTypeBcd:
      return StoreBcd(b, to_scale, to_size, IntegerCurrency(value));
    case kFieldTypeBytes:
    case kFieldTypeVarBytes:
      return true;  // raw: the bytes are already in place
    default:
      // Date, time, timestamp and blob targets end here: an integer has no conversion to them.
      return b.Fail(to_size);
  }
}

bool IsRaw(EngineFieldType type) { return type == kFieldTypeBytes || type == kFieldTypeVarBytes; }

// Parses a copy of the text and overwrites the buffer with the result. When parsing fails, most
// targets still receive a default value, so false comes with defined contents rather than leftover
// text.
bool FromString(ValueBuffer& b, uint32_t from_size, int to_scale, uint32_t to_size, EngineFieldType to_type) {
  const std::string text = b.Text(from_size);
  switch (to_type) {
    case kFieldTypeDate: {
      int32_t day = kDateDelta;
      bool ok = Succeeds([&] { day = TextToDate(text); });
      // Write stands before "&& ok" on purpose: the other way round, a failed parse would skip the
      // write and leave the text bytes in the date field. The cases below follow the same order.
      return b.Write(ok ? day : kDateDelta) && ok;
    }
    case kFieldTypeBoolean: {
      bool value = false;
      bool ok = Succeeds([&] { value = TextToBoolean(text); });
      return b.Write<int16_t>(ok && value ? 1 : 0) && ok;
    }
    case kFieldTypeSmallInt:
    case kFieldTypeInteger:
    case kFieldTypeWord: {
      int32_t value = 0;
      if (!Succeeds([&] { value = TextToInt(text); })) {
        StoreInteger(b, to_type, 0);
        return false;
      }
      // Parsing yields 32 bits and StoreInteger then checks the real target: 70000 is fine for an
      // integer but gives 0 and false for a smallint or word.
      return StoreInteger(b, to_type, value);
    }
    case kFieldTypeFloat: {
      double value = 0;
      bool ok = Succeeds([&] { value = TextToFloat(text); });
      return b.Write(ok ? value : 0.0) && ok;
    }
    case kFieldTypeBcd: {
      Currency value = 0;
      // Text goes to BCD by way of currency, so the range and decimals of currency limit what can
      // be converted.
      if (!platform::TryStrToCurr(text, value)) return b.Fail(to_size);
      return StoreBcd(b, to_scale, to_size, value);
    }
    case kFieldTypeBytes:
    case kFieldTypeVarBytes: {
      // The text zero-padded to its field size.
      size_t limit = std::min<size_t>(from_size, b.bytes().size());
      // Text is no longer than limit, so the subtraction cannot wrap. With "abc" in a field of 10,
      // bytes 3 to 9 are cleared, including anything that stood behind the terminator.
      if (text.size() < limit) std::memset(b.bytes().data() + text.size(), 0, limit - text.size());
      return true;
    }
    case kFieldTypeTime: {
      int32_t time = 0;
      bool ok = Succeeds([&] { time = TextToTime(text); });
      return b.Write(ok ? time : 0) && ok;
    }
    case kFieldTypeTimestamp: {
      double stamp = kTimestampOfDateDelta;
      bool ok = Succeeds([&] { stamp = TextToDateTime(text); });
      return b.Write(ok ? stamp : kTimestampOfDateDelta) && ok;
    }
    case kFieldTypeLargeInt: {
      // Largeint has its own parser, because the one used for the smaller integers returns only 32
      // bits.
      int64_t value = 0;
      bool ok = platform::TryStrToInt64(text, value);
      return b.Write<int64_t>(ok ? value : 0) && ok;
    }
    default:
      return b.Fail(to_size);
  }
}

bool FromDate(ValueBuffer& b, uint32_t to_size, EngineFieldType to_type) {
  auto day = b.Read<int32_t>();
  if (!day) return false;
  switch (to_type) {
    case kFieldTypeString: {
      std::string text;
      // Formatting can fail for a day number out of range; the target then gets empty text in
      // place of the raw day bytes.
      if (!Succeeds([&] { text = DateToText(*day); })) {
        b.WriteText("");
        return false;
      }
      return b.WriteText(text);
    }
    case kFieldTypeTimestamp:
      // A timestamp counts milliseconds from the same day zero as the date. Casting first makes
      // the multiplication floating-point, so it cannot overflow an int.
      return b.Write(static_cast<double>(*day) * kMSecsPerDay);
    default:
      // A raw target keeps the source bytes as they are and succeeds; any other remaining type is
      // zeroed and fails. The other From functions end with the same rule.
      return IsRaw(to_type) || b.Fail(to_size);
  }
}

bool FromBoolean(ValueBuffer& b, int to_scale, uint32_t to_size, EngineFieldType to_type) {
  auto raw = b.Read<int16_t>();
  if (!raw) return false;
  // Any nonzero value is true, which matters because this code stores true both as -1 and as 1.
  bool value = *raw != 0;
  switch (to_type) {
    case kFieldTypeString:
      return b.WriteText(BooleanToText(value));
    case kFieldTypeSmallInt:
    case kFieldTypeInteger:
    case kFieldTypeWord:
    case kFieldTypeLargeInt:
      return StoreInteger(b, to_type, value ? 1 : 0);
    case kFieldTypeFloat:
      return b.Write(value ? 1.0 : 0.0);
    case kFieldTypeBcd:
      // kCurrencyScale is the currency value of 1.
      return StoreBcd(b, to_scale, to_size, value ? kCurrencyScale : 0);
    default:
      return IsRaw(to_type) || b.Fail(to_size);
  }
}

bool FromFloat(ValueBuffer& b, int to_scale, uint32_t to_size, EngineFieldType to_type) {
  auto read = b.Read<double>();
  if (!read) return false;
  double value = *read;
  switch (to_type) {
    case kFieldTypeString:
      return b.WriteText(FloatToText(value));
    case kFieldTypeBoolean:
      // NaN compares unequal to 0 and would count as true without the extra test.
      return StoreBoolean(b, !std::isnan(value) && value != 0);
    case kFieldTypeSmallInt:
    case kFieldTypeInteger:
    case kFieldTypeWord:
    case kFieldTypeLargeInt:
      return StoreTruncated(b, to_type, value);
    case kFieldTypeBcd:
      // Passes through currency, so a value FloatCurrency cannot represent arrives empty and
      // StoreBcd zeroes the target.
      return StoreBcd(b, to_scale, to_size, FloatCurrency(value));
    default:
      return IsRaw(to_type) || b.Fail(to_size);
  }
}

bool FromBcd(ValueBuffer& b, int from_scale, uint32_t to_size, EngineFieldType to_type) {
  if (b.bytes().size() < kBcdSize) return false;
  Currency value = 0;
  // Decoded once up front into currency, but a failure is handled per case, since each target has
  // its own default to write; raw targets ignore it.
  bool valid = BCDToCurrency(ReadBcd(b.bytes().data()), value);
  switch (to_type) {
    case kFieldTypeString:
      if (!valid) {
        b.WriteText("");
        return false;
      }
      // The source's scale sets the number of decimals, as text has no scale of its own.
      return b.WriteText(platform::CurrToStrF(value, platform::FloatFormat::kFixed, from_scale));
    case kFieldTypeBoolean:
      if (!valid) return b.Fail(to_size);
      return StoreBoolean(b, value != 0);
    case kFieldTypeSmallInt:
    case kFieldTypeInteger:
    case kFieldTypeWord:
    case kFieldTypeLargeInt:
      if (!valid) {
        StoreInteger(b, to_type, 0);
        return false;
      }
      // Integer division drops the fraction towards zero, as StoreTruncated does for floats: 2.75
      // gives 2 and -2.75 gives -2.
      return StoreInteger(b, to_type, value / kCurrencyScale);
    case kFieldTypeFloat:
      if (!valid) {
        b.Write(0.0);
        return false;
      }
      // Dividing as long double leaves the rounding to double until the end.
      return b.Write(static_cast<double>(static_cast<long double>(value) / kCurrencyScale));
    default:
      return IsRaw(to_type) || b.Fail(to_size);
  }
}

bool FromTime(ValueBuffer& b, uint32_t to_size, EngineFieldType to_type) {
  auto time = b.Read<int32_t>();
  if (!time) return false;
  switch (to_type) {
    case kFieldTypeString: {
      std::string text;
      if (!Succeeds([&] { text = TimeToText(*time); })) {
        b.WriteText("");
        return false;
      }
      return b.WriteText(text);
    }
    case kFieldTypeTimestamp: {
      // A time has no date, so today's is added; the same input gives another timestamp on another
      // day.
      platform::TimeStamp today = platform::DateTimeToTimeStamp(platform::Date());
      return b.Write(static_cast<double>(today.day) * kMSecsPerDay + *time);
    }
    default:
      return IsRaw(to_type) || b.Fail(to_size);
  }
}

bool FromTimestamp(ValueBuffer& b, uint32_t to_size, EngineFieldType to_type) {
  auto stamp = b.Read<double>();
  if (!stamp) return false;
  switch (to_type) {
    case kFieldTypeString: {
      std::string text;
      if (!Succeeds([&] { text = DateTimeToText(*stamp); })) {
        b.WriteText("");
        return false;
      }
      return b.WriteText(text);
    }
    case kFieldTypeDate:
    case kFieldTypeTime: {
      // Rounds to whole milliseconds, so a stamp a fraction below midnight does not lose a
      // millisecond. Infinities and NaN become -1 and fall to the range check below.
      double total = std::isfinite(*stamp) ? std::nearbyint(*stamp) : -1;
      // The upper bound is the first millisecond after the last valid day. Checking here keeps
      // both casts below within range.
      if (total < 0 || total >= (static_cast<double>(platform::kMaxDayNumber) + 1) * kMSecsPerDay) {
        return b.Fail(to_size);
      }
      int64_t ms = static_cast<int64_t>(total);
      // Quotient and remainder split the stamp: 3 * kMSecsPerDay + 1500 gives date 3 or time 1500.
      int32_t part = static_cast<int32_t>(to_type == kFieldTypeDate ? ms / kMSecsPerDay : ms % kMSecsPerDay);
      return b.Write(part);
    }
    default:
      return IsRaw(to_type) || b.Fail(to_size);
  }
}

}  // namespace

// Converts one value in place: buffer holds the source on entry and the target on return, so it
// has to be large enough for both. Dispatches on the source type, and the From function chosen
// dispatches on the target. False means that the conversion was not possible or the buffer was too
// short.
bool ConvertFieldData(EngineFieldType fromType, uint32_t fromSize, int fromScale, std::span<uint8_t> buffer,
                      int toScale, uint32_t toSize, EngineFieldType toType) {
  ValueBuffer b(buffer);
  if (fromType == toType) {
    // Only shortening a string needs work: from size 31 to 11 the terminator goes to index 10,
    // leaving at most ten characters. Requiring toSize >= 1 keeps the index from wrapping below
    // zero.
    if (fromType == kFieldTypeString && toSize < fromSize && toSize >= 1 && toSize <= buffer.size()) {
      buffer[toSize - 1] = 0;
    }
    return true;
  }
  // These sources are accepted for every target with their bytes untouched, so they have to be
  // sorted out before the switch.
  if (fromType == kFieldTypeBlob || IsDescriptorOnlyFieldType(fromType)) return true;
  switch (fromType) {
    case kFieldTypeString:
      return FromString(b, fromSize, toScale, toSize, toType);
    case kFieldTypeDate:
      return FromDate(b, toSize, toType);
    case kFieldTypeBoolean:
      return FromBoolean(b, toScale, toSize, toType);
    case kFieldTypeSmallInt: {
      auto v = b.Read<int16_t>();
      // An empty optional means that the buffer is shorter than the source type; the result is
      // false and nothing is written.
      return v && FromInteger(b, *v, toScale, toSize, toType);
    }
    case kFieldTypeInteger: {
      auto v = b.Read<int32_t>();
      return v && FromInteger(b, *v, toScale, toSize, toType);
    }
    case kFieldTypeWord: {
      // Read as unsigned so that the bytes FF FF mean 65535 and not -1.
      auto v = b.Read<uint16_t>();
      return v && FromInteger(b, *v, toScale, toSize, toType);
    }
    case kFieldTypeLargeInt: {
      auto v = b.Read<int64_t>();
      return v && FromInteger(b, *v, toScale, toSize, toType);
    }
    case kFieldTypeFloat:
      return FromFloat(b, toScale, toSize, toType);
    case kFieldTypeBcd:
      return FromBcd(b, fromScale, toSize, toType);
    case kFieldTypeBytes:
    case kFieldTypeVarBytes:
      if (toType == kFieldTypeBlob) return b.Fail(toSize);
      // A string target smaller than the source gets its terminator here: 16 bytes into size 11
      // puts a zero at index 10.
      if (toSize < fromSize && toSize >= 1 && toSize <= buffer.size()) buffer[toSize - 1] = 0;
      return true;
    case kFieldTypeTime:
      return FromTime(b, toSize, toType);
    case kFieldTypeTimestamp:
      return FromTimestamp(b, toSize, toType);
    default:
      return b.Fail(toSize);
  }
}

// Comparing instead of subtracting avoids overflow for operands far apart, such as the smallest
// int32 and 1.
int CompareInt32(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
int CompareInt64(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int CompareTransactionTables(int64_t slot_a, int64_t slot_b) {
  // A table without a slot sorts first.
  if (slot_a == kNoLockSlot || slot_b == kNoLockSlot) {
    // Two tables without a slot are equal, which keeps the order consistent for sorting and
    // searching.
    return slot_a == slot_b ? 0 : (slot_a == kNoLockSlot ? -1 : 1);
  }
  return CompareInt64(slot_a, slot_b);
}

int CompareLocaleNames(std::string_view a, std::string_view b) {
  // Compares byte by byte with no locale or case rule: "Z" sorts before "a", and a prefix before
  // the longer name.
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

namespace {

std::string_view TrimmedName(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // Only spaces are removed, not tabs or line breaks. The result views the caller's text, so
  // nothing is copied.
  return s;
}

// Reduces any comparison result to -1, 0 or 1, so callers may test for exact values.
int Clamped(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

}  // namespace

int CompareCharOrderEntries(int32_t locale, char a, char b) { return Clamped(LocaleCompareChars(locale, a, b)); }

int CompareOpenFileNames(std::string_view entry_path, std::string_view path) {
  // Both sides are trimmed, so names differing only in outer spaces count as the same open file.
  return Clamped(CompareShortText(TrimmedName(entry_path), TrimmedName(path)));
}

int CompareOpenTableNames(std::string_view table_name, std::string_view name) {
  return Clamped(CompareShortText(TrimmedName(table_name), TrimmedName(name)));
}

}  // namespace cairn

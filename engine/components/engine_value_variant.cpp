// Engine values and Variants.
#include "engine/components/engine_value_variant.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/values/bcd.h"
#include "platform/locale/date_calendar.h"

namespace cairn {

namespace {

// Turns stored bytes into Variants with VariantOfEngineValue, and Variants into typed bytes with
// EngineValueOfVariant. Fixed-size values pass through Read and Of, which copy with memcpy, so the
// bytes need no alignment and keep the machine's own order. Read refuses a span shorter than the
// type, which becomes Null, and ignores extra bytes. The directions are not exact inverses: a word
// comes back as an integer, and a date or a time as a timestamp.
template <class T>
bool Read(std::span<const uint8_t> value, T& result) {
  if (value.size() < sizeof(T)) return false;
  std::memcpy(&result, value.data(), sizeof(T));
  return true;
}

// Copies exactly sizeof(T) bytes, so T must have the width that the engine type is stored in; the
// casts to int16_t at the calls see to that.
template <class T>
EngineValue Of(EngineFieldType type, T value) {
  EngineValue result{.type = type};
  result.bytes.resize(sizeof(T));
  std::memcpy(result.bytes.data(), &value, sizeof(T));
  return result;
}

}  // namespace

platform::Variant VariantOfEngineValue(EngineFieldType type, FieldSubtype subtype, std::span<const uint8_t> value) {
  (void)subtype;
  const platform::Variant null = platform::Variant::Null();
  switch (type) {
    case kFieldTypeString: {
      // Without a terminator the whole span is taken; the bytes 65, 66, 0, 67 give `AB`.
      const auto end = std::find(value.begin(), value.end(), uint8_t{0});
      return platform::Variant(std::string(value.begin(), end));
    }
    case kFieldTypeBlob:
      // The span gives the length here, so zero bytes inside a BLOB are kept.
      return platform::Variant(std::string(value.begin(), value.end()));
    case kFieldTypeBytes:
    case kFieldTypeVarBytes:
      return platform::Variant::FromBytes(std::vector<uint8_t>(value.begin(), value.end()));
    case kFieldTypeBoolean: {
      int16_t flag = 0;
      return Read(value, flag) ? platform::Variant(flag != 0) : null;
    }
    case kFieldTypeSmallInt: {
      int16_t number = 0;
      return Read(value, number) ? platform::Variant(number) : null;
    }
    case kFieldTypeInteger: {
      int32_t number = 0;
      return Read(value, number) ? platform::Variant(number) : null;
    }
    case kFieldTypeWord: {
      uint16_t number = 0;
      return Read(value, number) ? platform::Variant(number) : null;
    }
    case kFieldTypeLargeInt: {
      int64_t number = 0;
      return Read(value, number) ? platform::Variant(static_cast<long long>(number)) : null;
    }
    case kFieldTypeFloat: {
      double number = 0;
      return Read(value, number) ? platform::Variant(number) : null;
    }
    case kFieldTypeBcd: {
      Currency amount = 0;
      // ReadBcd gets a bare pointer and cannot see the length, so the size test has to come first.
      if (value.size() < kBcdSize || !BCDToCurrency(ReadBcd(value.data()), amount)) return null;
      return platform::Variant::FromCurrency(amount);
    }
    case kFieldTypeDate: {
      int32_t day = 0;
      if (!Read(value, day)) return null;
      return platform::Variant::FromDateTime(platform::TimeStampToDateTime({day, 0}));
    }
    case kFieldTypeTime: {
      int32_t milliseconds = 0;
      if (!Read(value, milliseconds)) return null;
      // kDateDelta stands for the day of date-time zero, which leaves only the fraction of a day:
      // 43,200,000 milliseconds become 0.5.
      return platform::Variant::FromDateTime(platform::TimeStampToDateTime({kDateDelta, milliseconds}));
    }
    case kFieldTypeTimestamp: {
      double stamp = 0;
      if (!Read(value, stamp)) return null;
      // A stamp counts milliseconds, so 172,800,500 splits into day 2 and 500 milliseconds.
      // Rounding down rather than toward zero keeps the time part from going negative for a
      // negative stamp.
      const double day = std::floor(stamp / kMSecsPerDay);
      return platform::Variant::FromDateTime(
          platform::TimeStampToDateTime({static_cast<int32_t>(day), static_cast<int32_t>(stamp - day * kMSecsPerDay)}));
    }
    default:
      return null;
  }
}

std::optional<EngineValue> EngineValueOfVariant(const platform::Variant& value) {
  switch (value.Type()) {
    case platform::VarType::kSmallint:
      return Of(kFieldTypeSmallInt, static_cast<int16_t>(value.AsInteger()));
    case platform::VarType::kInteger:
    case platform::VarType::kWord:
      // A word can reach 65,535, which a 16-bit smallint could not hold.
      return Of(kFieldTypeInteger, value.AsInteger());
    case platform::VarType::kInt64:
      return Of(kFieldTypeLargeInt, value.AsInt64());
    case platform::VarType::kDouble:
      return Of(kFieldTypeFloat, value.AsDouble());
    case platform::VarType::kCurrency: {
      TBcd bcd;
      if (!CurrencyToBCD(4, bcd, value.AsCurrency())) return std::nullopt;
      EngineValue result{.type = kFieldTypeBcd, .scale = 4};
      result.bytes.resize(kBcdSize);
      WriteBcd(bcd, result.bytes.data());
      return result;
    }
    case platform::VarType::kDate: {
      const platform::TimeStamp stamp = platform::DateTimeToTimeStamp(value.AsDateTime());
      // The reverse of the split above: day 2 and 500 milliseconds give 172,800,500.
      return Of(kFieldTypeTimestamp, static_cast<double>(stamp.day) * kMSecsPerDay + stamp.time);
    }
    case platform::VarType::kBoolean:
      return Of(kFieldTypeBoolean, static_cast<int16_t>(value.AsBoolean() ? 1 : 0));
    case platform::VarType::kString: {
      std::string text = value.AsString();
      // A text result longer than a value buffer holds is cut to it.
      if (text.size() > kMaxStringChars) text.resize(kMaxStringChars);
      EngineValue result{.type = kFieldTypeString};
      result.bytes.assign(text.begin(), text.end());
      // Added after the cut, so the longest text takes 513 bytes.
      result.bytes.push_back(0);
      return result;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace cairn

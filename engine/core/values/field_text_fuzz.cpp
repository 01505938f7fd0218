// Fuzz target: arbitrary texts through the canonical, import and number parsers, and
// arbitrary value bytes through the conversion matrix. Parsers either raise the conversion
// error or give a value whose canonical text reads back as the same value; conversions
// never read or write outside the value buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/values/field_conversion.h"
#include "engine/core/values/field_text.h"
#include "platform/locale/date_text.h"
#include "platform/locale/format_settings.h"
#include "platform/locale/number_text.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void Parsers(const std::string& text) {
  using platform::ConvertError;
  try {
    int32_t day = cairn::TextToDate(text);
    Check(cairn::TextToDate(cairn::DateToText(day)) == day);
  } catch (const ConvertError&) {
  }
  try {
    int32_t ms = cairn::TextToTime(text);
    Check(cairn::TextToTime(cairn::TimeToText(ms)) == ms);
  } catch (const ConvertError&) {
  }
  try {
    double stamp = cairn::TextToDateTime(text);
    Check(cairn::TextToDateTime(cairn::DateTimeToText(stamp)) == stamp);
  } catch (const ConvertError&) {
  }
  try {
    cairn::Currency c = cairn::TextToCurrency(text);
    Check(cairn::TextToCurrency(cairn::CurrencyToText(c)) == c);
  } catch (const ConvertError&) {
  }
  try {
    cairn::TextToFloat(text);
  } catch (const ConvertError&) {
  }
  int64_t i64 = 0;
  if (platform::TryStrToInt64(text, i64)) Check(platform::StrToInt64(platform::IntToStr(i64)) == i64);
  size_t bar = text.find('|');
  std::string value = text.substr(0, bar);
  std::string format = bar == std::string::npos ? "" : text.substr(bar + 1);
  try {
    cairn::ImportTextToDate(value, format, 2005);
  } catch (const ConvertError&) {
  }
  try {
    cairn::ImportTextToTime(value, format);
  } catch (const ConvertError&) {
  }
  platform::DateTime dt = 0;
  platform::TryStrToDateTime(text, dt, *platform::CurrentFormatSettings());
  if (text.size() < 64) platform::FormatDateTime(text, 38000.5);
  for (cairn::EngineFieldType type = 0; type < 25; ++type) cairn::IsValidFieldValueText(text, type);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Bytes 0 and 1 pick the source and target types, byte 2 the scales; the rest is the value.
  cairn::EngineFieldType from = data[0] % 25;
  cairn::EngineFieldType to = data[1] % 25;
  int from_scale = data[2] & 0x0F;
  int to_scale = data[2] >> 4;
  std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
  Parsers(text.substr(0, text.find('\0')));

  std::vector<uint8_t> buffer(cairn::kValueBufferSize, 0);
  std::memcpy(buffer.data(), data + 3, std::min(size - 3, buffer.size()));
  uint32_t from_size = cairn::FieldTypeBufferSize(from, 0);
  uint32_t to_size = cairn::FieldTypeBufferSize(to, 0);
  if (from_size == 0) from_size = 8;
  if (to_size == 0) to_size = 8;
  cairn::ConvertFieldData(from, from_size, from_scale, buffer, to_scale, to_size, to);
  return 0;
}

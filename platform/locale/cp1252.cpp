/*
 * Converts text between Windows-1252 and Unicode, and folds case byte by byte without any locale.
 * One 32-entry table covers the only range where byte and code point differ; it is indexed going
 * to Unicode and searched coming back. The text conversions run each character through that pair
 * of lookups, with UTF-8 encoded and decoded by two local helpers. Case-insensitive comparison is
 * built on the single-byte upper-case mapping.
 */
#include "platform/locale/cp1252.h"

#include <array>

namespace platform {
namespace {

// 0x80..0x9F; the bytes Windows-1252 leaves undefined keep their C1 control value.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

// Three bytes are the longest form needed, since the callers pass single char16_t values from
// Cp1252ToUnicode. The euro sign 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one UTF-8 character at text[i]; returns its length, or 0 when malformed.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& cp) {
  // Needs i < text.size(). When the result is 0, cp may already hold a partial value and must not
  // be used.
  const auto b0 = static_cast<uint8_t>(text[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t length;
  // The smallest code point that needs this length. It exposes overlong forms: C0 AF decodes to
  // 0x2F, below 0x80, and is refused.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Written as a subtraction from the size, so a sequence cut off by the end of the text is
  // refused before its missing bytes are read.
  if (text.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto b = static_cast<uint8_t>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Surrogate values are refused too, because they are not characters in UTF-8.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

char16_t Cp1252ToUnicode(uint8_t byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
  return byte;
}

bool UnicodeToCp1252(char32_t code_point, uint8_t& byte) {
  // Code points 0x80..0x9F are left to the table search: 0x81 is found there as itself, while 0x80
  // is not in the table and has no byte.
  if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
    byte = static_cast<uint8_t>(code_point);
    return true;
  }
  for (size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == code_point) {
      byte = static_cast<uint8_t>(0x80 + i);
      return true;
    }
  }
  return false;
}

std::u16string Cp1252ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  // The cast to uint8_t matters where char is signed: byte 0xE9 would otherwise be a negative
  // number.
  for (char c : text) out.push_back(Cp1252ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) AppendUtf8(out, Cp1252ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

std::string Utf16ToCp1252(std::u16string_view text, char replacement) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Skips the low half here and lets the loop step past the high half's position, so a pair
      // yields one replacement, not two.
      ++i;  // a supplementary character: none has a byte
      out.push_back(replacement);
      continue;
    }
    uint8_t byte;
    out.push_back(UnicodeToCp1252(unit, byte) && !(unit >= 0xD800 && unit <= 0xDFFF) ? static_cast<char>(byte)
                                                                                     : replacement);
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view text, char replacement) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    const size_t length = DecodeUtf8(text, i, cp);
    if (length == 0) {
      out.push_back(replacement);
      // Moves on by one byte only, so decoding restarts at the next possible character: E2 82
      // followed by "x" gives two replacements and then "x".
      ++i;
      continue;
    }
    uint8_t byte;
    out.push_back(UnicodeToCp1252(cp, byte) ? static_cast<char>(byte) : replacement);
    i += length;
  }
  return out;
}

uint8_t Cp1252UpperChar(uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<uint8_t>(byte - 0x20);
  // 0xF7 is the division sign; subtracting 0x20 would turn it into the multiplication sign 0xD7.
  // The sharp s, 0xDF, lies just below the range and stays.
  if (byte >= 0xE0 && byte <= 0xFE && byte != 0xF7) return static_cast<uint8_t>(byte - 0x20);
  switch (byte) {
    case 0x9A:
      return 0x8A;
    case 0x9C:
      return 0x8C;
    case 0x9E:
      return 0x8E;
    case 0xFF:
      return 0x9F;
    default:
      return byte;
  }
}

uint8_t Cp1252LowerChar(uint8_t byte) {
  if (byte >= 'A' && byte <= 'Z') return static_cast<uint8_t>(byte + 0x20);
  // Mirror of the upper-case range: 0xD7 is no letter, and stopping at 0xDE keeps the sharp s from
  // becoming 0xFF.
  if (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7) return static_cast<uint8_t>(byte + 0x20);
  switch (byte) {
    case 0x8A:
      return 0x9A;
    case 0x8C:
      return 0x9C;
    case 0x8E:
      return 0x9E;
    case 0x9F:
      return 0xFF;
    default:
      return byte;
  }
}

void Cp1252UpperCase(char* text) {
  for (; *text != '\0'; ++text) *text = static_cast<char>(Cp1252UpperChar(static_cast<uint8_t>(*text)));
}

void Cp1252LowerCase(char* text) {
  for (; *text != '\0'; ++text) *text = static_cast<char>(Cp1252LowerChar(static_cast<uint8_t>(*text)));
}

void Cp1252UpperCase(std::string& text) {
  // Works by length, so bytes after an embedded null are mapped as well, unlike in the pointer
  // form.
  for (char& c : text) c = static_cast<char>(Cp1252UpperChar(static_cast<uint8_t>(c)));
}

void Cp1252LowerCase(std::string& text) {
  for (char& c : text) c = static_cast<char>(Cp1252LowerChar(static_cast<uint8_t>(c)));
}

// Orders by unsigned byte value after upper-casing, not linguistically: "_" (0x5F) sorts after "Z"
// (0x5A), and accented letters sort after all plain ones.
int Cp1252CompareText(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t k = 0; k < n; ++k) {
    uint8_t x = Cp1252UpperChar(static_cast<uint8_t>(a[k]));
    uint8_t y = Cp1252UpperChar(static_cast<uint8_t>(b[k]));
    if (x != y) return x < y ? -1 : 1;
  }
  // All shared bytes are equal at this point, so the shorter text, a prefix of the other, comes
  // first.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace platform

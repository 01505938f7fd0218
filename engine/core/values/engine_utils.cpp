/*
 * Implements small text, character-set, bit and integer helpers that keep no state between calls.
 * Positions are converted here between the 1-based values callers use and the 0-based ones of
 * std::string, and counts of zero or less give an empty text. SplitText is a loop over CutToken
 * and relies on it to shorten the text at each step.
 */
#include "engine/core/values/engine_utils.h"

#include <algorithm>
#include <limits>

namespace cairn {

// Masking with 31 keeps the shift in range, as shifting by 32 or more is undefined: n = 33 tests
// bit 1 and n = -1 tests bit 31.
bool BitIsSet(uint32_t value, int32_t n) { return (value >> (static_cast<uint32_t>(n) & 31u) & 1u) != 0; }

void SetBitState(uint32_t& value, int32_t n, bool on) {
  const uint32_t mask = 1u << (static_cast<uint32_t>(n) & 31u);
  value = on ? value | mask : value & ~mask;
}

bool CharInSet(const CharSet& set, char c) {
  // Where char is signed, bytes from 128 up would give a negative index without this cast. 'A'
  // (65) is bit 1 of byte 8.
  const auto b = static_cast<uint8_t>(c);
  return (set[b / 8] >> (b % 8) & 1u) != 0;
}

void IncludeChar(CharSet& set, char c) {
  const auto b = static_cast<uint8_t>(c);
  set[b / 8] = static_cast<uint8_t>(set[b / 8] | (1u << (b % 8)));
}

std::string CharSetToText(const CharSet& set) {
  std::string text;
  // The counter is an int because an 8-bit one would wrap before 256 and never end the loop.
  for (int c = 1; c < 256; ++c) {
    if (CharInSet(set, static_cast<char>(c))) text.push_back(static_cast<char>(c));
  }
  return text;
}

CharSet TextToCharSet(std::string_view text) {
  CharSet set{};
  for (char c : text) IncludeChar(set, c);
  return set;
}

void CutToken(std::string& text, std::string_view delimiter, std::string& token) {
  // find would report an empty delimiter at 0 and nothing would be erased, leaving SplitText in an
  // endless loop.
  const size_t at = delimiter.empty() ? std::string::npos : text.find(delimiter);
  if (at == std::string::npos) {
    token = std::move(text);
    text.clear();
    return;
  }
  token = text.substr(0, at);
  text.erase(0, at + delimiter.size());
}

void SplitText(std::string text, std::string_view delimiter, std::vector<std::string>& list) {
  list.clear();
  std::string token;
  // "a,,b," split at "," gives "a", "" and "b".
  while (!text.empty()) {
    CutToken(text, delimiter, token);
    list.push_back(token);
  }
}

std::string PadText(std::string_view text, int32_t width, char c) {
  // Compared as signed 64-bit, so a negative width returns the text unchanged instead of wrapping
  // to a huge pad length.
  if (width <= static_cast<int64_t>(text.size())) return std::string(text);
  return std::string(static_cast<size_t>(width) - text.size(), c) + std::string(text);
}

std::string RepeatText(std::string_view text, int32_t n) {
  std::string out;
  if (n <= 0) return out;
  out.reserve(text.size() * static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) out += text;
  return out;
}

std::string LeftText(std::string_view text, int32_t n) {
  if (n <= 0) return {};
  return std::string(text.substr(0, static_cast<size_t>(n)));
}

std::string MidText(std::string_view text, int32_t start, int32_t n) {
  // A start below 1 moves to 1 without shortening n: MidText("abc", -1, 2) gives "ab".
  if (start < 1) start = 1;
  if (n <= 0 || static_cast<size_t>(start) > text.size()) return {};
  return std::string(text.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(n)));
}

std::string RightText(std::string_view text, int32_t n) {
  if (n <= 0) return {};
  if (static_cast<size_t>(n) >= text.size()) return std::string(text);
  return std::string(text.substr(text.size() - static_cast<size_t>(n)));
}

int32_t TextPos(std::string_view part, std::string_view text) {
  if (part.empty()) return 0;
  const size_t at = text.find(part);
  return at == std::string_view::npos ? 0 : static_cast<int32_t>(at) + 1;
}

int32_t LastPos(std::string_view part, std::string_view text) {
  if (part.empty()) return 0;
  const size_t at = text.rfind(part);
  return at == std::string_view::npos ? 0 : static_cast<int32_t>(at) + 1;
}

std::string RemoveLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

std::string UndoubleQuotes(char quote, std::string_view text) {
  auto is_quote = [quote](char c) {
    if (quote == '"' || quote == '\'') return c == quote;
    return c == '"' || c == '\'';
  };
  std::string out(text);
  size_t i = out.size();
  while (i >= 2) {
    if (is_quote(out[i - 1]) && out[i - 2] == out[i - 1]) {
      out.erase(i - 1, 1);
      // Steps past both characters of the pair, so the one kept is not paired again: four quotes
      // become two, and three also become two.
      i -= 2;
    } else {
      --i;
    }
  }
  return out;
}

std::string TrimText(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<uint8_t>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<uint8_t>(text[last - 1]) <= ' ') --last;
  return std::string(text.substr(first, last - first));
}

int32_t IncrementWrapping(int32_t n) { return n == std::numeric_limits<int32_t>::max() ? 1 : n + 1; }

// Unsigned arithmetic avoids signed overflow; the smallest int32_t comes back as itself.
int32_t NegateInt(int32_t n) { return static_cast<int32_t>(0u - static_cast<uint32_t>(n)); }

int64_t RoundUpToMultiple(int64_t a, int64_t b) {
  if (b == 0) return a;
  const int64_t rest = a % b;
  if (rest == 0) return a;
  // The remainder takes the sign of a. For b = 5, 7 gives 7 - 2 + 5 = 10, while -7 has remainder
  // -2 and gives -5.
  return rest > 0 ? a - rest + (b > 0 ? b : -b) : a - rest;
}

}  // namespace cairn

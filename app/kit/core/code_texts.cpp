/*
 * Converts between codes counted from 1 and positions counted from 0.
 */
#include "app/kit/core/code_texts.h"

namespace kestal {

std::string CodeText(const std::vector<std::string>& texts, int code) {
  // The range is tested before subtracting, so neither 0 nor a negative code becomes an index.
  return code >= 1 && code <= static_cast<int>(texts.size()) ? texts[static_cast<size_t>(code) - 1] : std::string();
}

int TextCode(const std::vector<std::string>& texts, std::string_view text) {
  for (size_t n = 0; n < texts.size(); ++n) {
    if (texts[n] == text) return static_cast<int>(n) + 1;
  }
  return 0;
}

}  // namespace kestal

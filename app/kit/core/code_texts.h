// A coded field's texts: a field that stores a small number (1 for the first choice) while windows,
// lists and reports show a text for it, kept as the texts in code order, as a window's box lists
// them. Every module looks such a field up both ways through this one pair.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestal {

// The text of `code` among `texts` (code 1 is the first text); "" for any other code.
std::string CodeText(const std::vector<std::string>& texts, int code);
// The code of `text` among `texts` (the first text is code 1), compared exactly; 0 for any other
// text.
int TextCode(const std::vector<std::string>& texts, std::string_view text);

}  // namespace kestal

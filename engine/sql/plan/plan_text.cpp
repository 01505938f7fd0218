// Wrapping, masking and collecting the plan text.
#include "engine/sql/plan/plan_text.h"

#include <cctype>

namespace cairn {

namespace {

// Collects a plan text as lines and masks table passwords in statement texts. PlanWriter::Write
// passes an entry through WrapPlanEntry, which splits it at its own line breaks and hands each
// piece to WrapLine; the finished lines gather in lines_ until Reset clears them, and Text joins
// them. MaskStatementSecrets stands apart: Write does not call it, so a caller has to mask a
// statement before writing it.
bool IsBreakAfter(char c) { return c == ' ' || c == ',' || c == '-'; }

void WrapLine(std::string_view line, size_t width, std::vector<std::string>& out) {
  while (line.size() > width) {
    size_t cut = 0;
    // Looks back from the width for a character to break after, which stays within the head. At
    // width 5, "ab cde" is cut at 3 and gives "ab" and "cde".
    for (size_t i = width; i > 0; --i) {
      if (IsBreakAfter(line[i - 1])) {
        cut = i;
        break;
      }
    }
    if (cut == 0) cut = width;
    std::string_view head = line.substr(0, cut);
    while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
    out.emplace_back(head);
    line.remove_prefix(cut);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  }
  out.emplace_back(line);
}

// The word must be given in upper case, since only the text is folded. A letter or digit on either
// side rules out a match.
bool WordAt(std::string_view text, size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  }
  const bool starts = at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]));
  const size_t end = at + word.size();
  const bool ends = end == text.size() || !std::isalnum(static_cast<unsigned char>(text[end]));
  return starts && ends;
}

size_t SkipBlanks(std::string_view text, size_t at) {
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

}  // namespace

std::vector<std::string> WrapPlanEntry(std::string_view entry, size_t width) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    // An empty entry still passes through once and yields one empty line, which Blank relies on.
    const size_t end = entry.find('\n', start);
    std::string_view line = entry.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    WrapLine(line, width, lines);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string MaskStatementSecrets(std::string_view text) {
  std::string masked(text);
  for (size_t at = 0; at < masked.size(); ++at) {
    if (masked[at] == '\'') {  // a literal of the text itself: skip it whole
      const size_t close = masked.find('\'', at + 1);
      if (close == std::string::npos) break;
      // A doubled quote inside a literal needs no case of its own: its second quote opens the next
      // literal to skip.
      at = close;
      continue;
    }
    if (!WordAt(masked, at, "ENCRYPTED")) continue;
    size_t next = SkipBlanks(masked, at + 9);
    if (!WordAt(masked, next, "WITH")) continue;
    next = SkipBlanks(masked, next + 4);
    if (next >= masked.size() || masked[next] != '\'') continue;
    size_t close = next + 1;
    while (close < masked.size()) {
      if (masked[close] == '\'' && close + 1 < masked.size() && masked[close + 1] == '\'') {
        close += 2;
        continue;
      }
      if (masked[close] == '\'') break;
      ++close;
    }
    // The mask has a fixed length, so it doesn't show the password's. An unclosed literal is
    // masked to the end of the text.
    masked.replace(next + 1, close - next - 1, "********");
    // One quote and eight asterisks on is the closing quote; the loop's ++at then steps past it,
    // so it isn't taken for an opening one.
    at = next + 9;
  }
  return masked;
}

void PlanWriter::Reset(bool enabled) {
  enabled_ = enabled;
  lines_.clear();
}

void PlanWriter::Write(std::string_view entry) {
  if (!enabled_) return;
  for (std::string& line : WrapPlanEntry(entry)) lines_.push_back(std::move(line));
}

std::string PlanWriter::Text() const {
  std::string text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines_[i];
  }
  return text;
}

}  // namespace cairn

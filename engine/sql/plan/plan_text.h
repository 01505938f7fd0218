// The plan text of a statement: one entry per line as the optimizer and the executor write it,
// each wrapped at 80 columns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cairn {

// Width of the plan text and of its rules.
constexpr size_t kPlanWidth = 80;

// Cuts an entry into lines of at most `width` characters: at its own line breaks, and else after
// the last space, comma or hyphen that keeps the line within the width (a word longer than the
// width is cut at the width). Spaces at a break are dropped.
std::vector<std::string> WrapPlanEntry(std::string_view entry, size_t width = kPlanWidth);

// The literal after ENCRYPTED WITH in a statement text, replaced by asterisks, so that a plan or a
// message that repeats the text shows no table password.
std::string MaskStatementSecrets(std::string_view text);

class PlanWriter {
 public:
  // Starts an empty plan; Write does nothing unless enabled.
  void Reset(bool enabled);
  bool Enabled() const { return enabled_; }
  void Write(std::string_view entry);
  void Blank() { Write({}); }
  // An entry and a blank line after it.
  void WriteBlock(std::string_view entry) {
    Write(entry);
    Blank();
  }
  void Rule(char c) {
    if (enabled_) Write(std::string(kPlanWidth, c));
  }
  // The lines joined with CR LF.
  std::string Text() const;
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  bool enabled_ = false;
  std::vector<std::string> lines_;
};

}  // namespace cairn

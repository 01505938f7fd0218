/*
 * Translates an edit mask into a row of slots, one per character position, and uses them to lay
 * out, read back and check text. The constructor parses the mask once; QtInputMask writes the
 * slots in Qt's mask language, Fit spreads a plain text over them, and TextOf goes the other way.
 * IsBlank, FirstFree and IsComplete judge a text laid out like that, where index i belongs to slot
 * i and a position past its end counts as blank.
 */
#include "platform/ui/edit_mask.h"

#include <cctype>

#include "platform/locale/cp1252.h"
#include "platform/locale/format_settings.h"

namespace platform {
namespace {

// Splits "mask;save;blank" at its last two unescaped ";" (a mask may hold escaped ones).
std::vector<std::string> Fields(std::string_view text) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      fields.back() += text.substr(i, 2);
      ++i;
    } else if (text[i] == ';') {
      fields.emplace_back();
    } else {
      fields.back() += text[i];
    }
  }
  // The text "0;0;1;_" gives four fields and ends as "0;0", "1" and "_".
  while (fields.size() > 3) {
    // A ";" in the mask part itself: glue the first fields back together.
    fields[0] += ";" + fields[1];
    fields.erase(fields.begin() + 1);
  }
  return fields;
}

// A character that has another case in Windows-1252 counts as a letter too, which covers accented
// letters isalpha misses in the C locale. The cast is needed because isalpha is undefined for most
// negative values.
bool IsLetter(char c) {
  auto b = static_cast<unsigned char>(c);
  return std::isalpha(b) || Cp1252UpperChar(b) != b || Cp1252LowerChar(b) != b;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

EditMask::EditMask(std::string_view mask) {
  std::vector<std::string> fields = Fields(mask);
  if (fields.size() >= 2 && !fields[1].empty()) save_literals_ = fields[1][0] != '0';
  if (fields.size() >= 3 && !fields[2].empty()) blank_ = fields[2][0];
  // The separators are copied into the slots, so a later change of the settings does not reach
  // this mask.
  auto settings = CurrentFormatSettings();

  const std::string& m = fields[0];
  Case letter_case = Case::kKeep;
  for (size_t i = 0; i < m.size(); ++i) {
    char c = m[i];
    Slot slot;
    // Branches that continue make no slot; a letter case set by one holds until the next change.
    // In ">LL<>l" the first two letters are raised and the third is kept as typed.
    switch (c) {
      case '!':
        leading_blanks_ = true;
        continue;
      case '>':
        letter_case = Case::kUpper;
        continue;
      case '<':
        if (i + 1 < m.size() && m[i + 1] == '>') {
          ++i;
          letter_case = Case::kKeep;
        } else {
          letter_case = Case::kLower;
        }
        continue;
      case '\\':
        if (++i >= m.size()) continue;
        slot.literal = m[i];
        break;
      case 'L':
      case 'l':
        slot.kind = Kind::kLetter;
        slot.required = c == 'L';
        break;
      case 'A':
      case 'a':
        slot.kind = Kind::kAlnum;
        slot.required = c == 'A';
        break;
      case 'C':
      case 'c':
        slot.kind = Kind::kAny;
        slot.required = c == 'C';
        break;
      case '0':
      case '9':
        slot.kind = Kind::kDigit;
        slot.required = c == '0';
        break;
      case '#':
        slot.kind = Kind::kDigitOrSign;
        break;
      case '/':
        slot.literal = settings->date_separator;
        break;
      case ':':
        slot.literal = settings->time_separator;
        break;
      case '_':
        slot.literal = ' ';
        break;
      default:
        slot.literal = c;
        break;
    }
    slot.letter_case = letter_case;
    slots_.push_back(slot);
  }
}

std::string EditMask::QtInputMask() const {
  std::string qt;
  Case current = Case::kKeep;
  for (const Slot& slot : slots_) {
    if (slot.letter_case != current) {
      // In Qt's language "!" ends case conversion; it has nothing to do with the "!" of this mask.
      qt += slot.letter_case == Case::kUpper ? '>' : (slot.letter_case == Case::kLower ? '<' : '!');
      current = slot.letter_case;
    }
    switch (slot.kind) {
      case Kind::kLiteral:
        if (std::string_view("AaNnXx90Dd#HhBb><!\\[]{};").find(slot.literal) != std::string_view::npos) qt += '\\';
        qt += slot.literal;
        break;
      case Kind::kLetter:
        qt += slot.required ? 'A' : 'a';
        break;
      case Kind::kAlnum:
        qt += slot.required ? 'N' : 'n';
        break;
      case Kind::kAny:
        qt += slot.required ? 'X' : 'x';
        break;
      case Kind::kDigit:
        // Qt has these the other way round: its 9 is a required digit and its 0 an optional one.
        // So "00-00;1;_" becomes "99-99;_".
        qt += slot.required ? '9' : '0';
        break;
      case Kind::kDigitOrSign:
        qt += '#';
        break;
    }
  }
  qt += ';';
  qt += blank_;
  return qt;
}

bool EditMask::Accepts(const Slot& slot, char c) const {
  switch (slot.kind) {
    case Kind::kLiteral:
      return c == slot.literal;
    case Kind::kLetter:
      return IsLetter(c);
    case Kind::kAlnum:
      return IsLetter(c) || IsDigit(c);
    case Kind::kAny:
      return c != blank_;
    case Kind::kDigit:
      return IsDigit(c);
    case Kind::kDigitOrSign:
      return IsDigit(c) || c == '+' || c == '-';
  }
  return false;
}

char EditMask::Cased(const Slot& slot, char c) {
  auto b = static_cast<uint8_t>(c);
  if (slot.letter_case == Case::kUpper) return static_cast<char>(Cp1252UpperChar(b));
  if (slot.letter_case == Case::kLower) return static_cast<char>(Cp1252LowerChar(b));
  return c;
}

// Works group by group, a group being a run of slots between literals. With the mask "00-00;1;_"
// the text "1-5" becomes "1_-5_"; with "!00-00;1;_" the parts move to the right end of their
// groups, giving "_1-_5".
std::string EditMask::Fit(std::string_view text) const {
  std::string result;
  result.reserve(slots_.size());
  for (const Slot& slot : slots_) result += slot.kind == Kind::kLiteral ? slot.literal : blank_;

  // The parts of the text between the mask's literals, in order.
  size_t pos = 0;
  size_t s = 0;
  while (s < slots_.size()) {
    if (slots_[s].kind == Kind::kLiteral) {
      if (pos < text.size() && text[pos] == slots_[s].literal) ++pos;
      ++s;
      continue;
    }
    size_t group_end = s;
    while (group_end < slots_.size() && slots_[group_end].kind != Kind::kLiteral) ++group_end;
    char stop = group_end < slots_.size() ? slots_[group_end].literal : '\0';
    std::string part;
    while (pos < text.size() && (stop == '\0' || text[pos] != stop)) {
      if (text[pos] != ' ' && text[pos] != blank_) part += text[pos];
      ++pos;
    }
    size_t width = group_end - s;
    // Of a part that is too long the right end stays, "123" in two slots giving "23"; this also
    // keeps the start index below from falling before the group.
    if (part.size() > width) part.erase(0, part.size() - width);
    size_t first = leading_blanks_ ? group_end - part.size() : s;
    for (size_t k = 0; k < part.size(); ++k) {
      const Slot& slot = slots_[first + k];
      // A character the slot refuses leaves its position blank, and the ones after it do not move
      // up.
      if (Accepts(slot, part[k])) result[first + k] = Cased(slot, part[k]);
    }
    s = group_end;
  }
  return result;
}

// For "1_-5_" the result is "1 -5 " when literals are saved and "1 5" when not, as trailing spaces
// are then cut.
std::string EditMask::TextOf(std::string_view mask_text) const {
  std::string text;
  for (size_t i = 0; i < slots_.size(); ++i) {
    char c = i < mask_text.size() ? mask_text[i] : blank_;
    if (slots_[i].kind == Kind::kLiteral) {
      if (save_literals_) text += slots_[i].literal;
    } else {
      text += c == blank_ ? ' ' : c;
    }
  }
  if (!save_literals_) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
  }
  return text;
}

bool EditMask::IsBlank(std::string_view mask_text) const {
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].kind == Kind::kLiteral) continue;
    char c = i < mask_text.size() ? mask_text[i] : blank_;
    if (c != blank_ && c != ' ') return false;
  }
  return true;
}

// The result is a slot index, 1 for "1_-5_", or -1 when no entry slot is free.
int EditMask::FirstFree(std::string_view mask_text) const {
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].kind == Kind::kLiteral) continue;
    char c = i < mask_text.size() ? mask_text[i] : blank_;
    if (c == blank_ || c == ' ') return static_cast<int>(i);
  }
  return -1;
}

bool EditMask::IsComplete(std::string_view mask_text) const {
  // A wholly blank text passes even when the mask has required slots.
  if (IsBlank(mask_text)) return true;
  for (size_t i = 0; i < slots_.size(); ++i) {
    const Slot& slot = slots_[i];
    if (slot.kind == Kind::kLiteral) continue;
    char c = i < mask_text.size() ? mask_text[i] : blank_;
    bool empty = c == blank_ || c == ' ';
    // A blank fails a required slot, and a filled position must still suit its slot: "1_-5_" fails
    // for "00-00" and passes for "99-99".
    if (empty ? slot.required : !Accepts(slot, c)) return false;
  }
  return true;
}

}  // namespace platform

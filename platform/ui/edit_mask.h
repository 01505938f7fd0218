// Edit masks in the class library's notation, as fields and masked edits carry them:
// "mask;save-literals;blank", for example "!99/99/00;1;_" (a date), "!99/9999;1;_" (a period
// and year) or ">L;0;_" (one upper-case letter).
//
// Mask characters: L a letter, l an optional letter; A a letter or digit, a optional;
// C any character, c optional; 0 a digit, 9 an optional digit, # an optional digit or sign;
// / the date separator and : the time separator of the format settings; > upper case and <
// lower case for what follows, <> neither; ! optional characters are leading blanks; \ the
// next character literally; _ a blank literal. Any other character is a literal. The second
// field "0" drops the literals from the text (default: kept); the third is the character
// shown for an empty position (default "_").
//
// The edit works on the mask text: every position, with blanks in the empty ones. The text
// (what a field receives) is the mask text with blanks as spaces, or only the entered
// positions when literals are not saved.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class EditMask {
 public:
  EditMask() = default;
  // Literal separators take the values of the format settings at construction.
  explicit EditMask(std::string_view mask);

  bool Empty() const { return slots_.empty(); }
  int Length() const { return static_cast<int>(slots_.size()); }
  char Blank() const { return blank_; }
  bool SavesLiterals() const { return save_literals_; }

  // The same mask in Qt's input-mask notation (QLineEdit::setInputMask).
  std::string QtInputMask() const;

  // Places a text into the mask: the parts between the literals go right-aligned (with "!")
  // or left-aligned into their groups of positions, keeping the last characters of a part
  // that is too long ("2024" in a two-digit year gives "24"); an empty text gives the empty
  // mask text. Characters are cased as the mask says.
  std::string Fit(std::string_view text) const;
  // The text of a mask text (see the file comment).
  std::string TextOf(std::string_view mask_text) const;
  // Every position empty.
  bool IsBlank(std::string_view mask_text) const;
  // Every required position holds a character of its kind, or the whole mask text is blank.
  bool IsComplete(std::string_view mask_text) const;
  // The first position a character can be typed into that holds none yet; -1 when all are filled.
  int FirstFree(std::string_view mask_text) const;

 private:
  enum class Kind { kLiteral, kLetter, kAlnum, kAny, kDigit, kDigitOrSign };
  enum class Case { kKeep, kUpper, kLower };
  struct Slot {
    Kind kind = Kind::kLiteral;
    bool required = false;
    char literal = 0;
    Case letter_case = Case::kKeep;
  };
  bool Accepts(const Slot& slot, char c) const;
  static char Cased(const Slot& slot, char c);

  std::vector<Slot> slots_;
  bool leading_blanks_ = false;
  bool save_literals_ = true;
  char blank_ = '_';
};

// "Invalid input value. Use escape key to abandon changes": a masked text with a required
// position left empty.
inline constexpr const char* kInvalidMaskInput = "Invalid input value. Use escape key to abandon changes";

}  // namespace platform

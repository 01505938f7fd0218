// Splits a text into the words of a full-text index.
//
// A byte is part of a word unless it is in the space set (a "*" is a word byte when
// wildcards are allowed, as in search texts). Of the word bytes only those in the include
// set (and a wildcard "*") are kept; other word bytes are dropped without ending the word,
// so "ABC'DEF" gives the one word "ABCDEF" with the default sets. A word keeps at most its
// first 60 characters.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/values/locale_string_list.h"

namespace cairn {

// A 256-bit set of byte values.
using TextIndexCharSet = std::bitset<256>;

// Longest indexed word; longer words are indexed by their first characters.
constexpr size_t kMaxTextIndexWordLength = 60;
// A word counted in count mode stops at this count.
constexpr uint32_t kMaxTextIndexWordCount = 65535;

// What a text split into words is: a field's text, which the program's text filter sees first and
// in which "*" is no word byte; or a search text, taken as written, in which "*" is a word byte
// (a prefix wildcard).
enum class WordText : uint8_t { kFieldText, kSearchText };

// Words of a text with a value each: the count of the word (count mode) or the position of
// its first occurrence (position mode). A sorted locale string list that ignores duplicates,
// so words equal under the list's locale (ignoring case) are one entry.
class TextIndexWordList {
 public:
  explicit TextIndexWordList(int32_t localeId = 0) { words_.SetLocaleID(localeId); }

  void Clear() {
    words_.Clear();
    values_.clear();
  }
  // The value of the word's entry, adding the entry with `initial` when the word is new.
  int32_t& Add(const std::string& word, int32_t initial);
  int32_t Count() const { return words_.Count(); }
  const std::string& Word(int32_t index) const { return words_[index]; }
  int32_t Value(int32_t index) const { return values_[static_cast<size_t>(index)]; }
  // Index of the word, or -1.
  int32_t IndexOf(const std::string& word) const { return words_.IndexOf(word); }
  const TLocaleStringList& Words() const { return words_; }

 private:
  TLocaleStringList words_;
  std::vector<int32_t> values_;
};

// Called for each finished, non-empty word with the position (counted from 0) of its
// first kept byte.
using TextIndexWordSink = std::function<void(const std::string& word, int32_t firstPosition)>;

// Splits text into words and hands each one to sink, in text order (repeats included).
void SplitTextIntoWords(std::string_view text, const TextIndexCharSet& spaceSet, const TextIndexCharSet& includeSet,
                        bool allowWildcard, const TextIndexWordSink& sink);

// The default stop words (22, upper case) and character sets of a full-text index:
// space characters 1..32, 42..47, 58..62, 92 and 96; include characters "0".."9",
// "A".."Z", "_", "a".."z" and 128..254.
std::vector<std::string> DefaultTextIndexStopWords();
TextIndexCharSet DefaultTextIndexSpaceSet();
TextIndexCharSet DefaultTextIndexIncludeSet();

// Makes a set of the bytes of a text (test and caller convenience).
TextIndexCharSet TextIndexCharSetOf(std::string_view bytes);
// The bytes of a set in ascending order, byte 0 left out: how a set travels as a text.
std::string TextIndexCharSetText(const TextIndexCharSet& set);

}  // namespace cairn

/*
 * Cuts a byte string into words in one pass and keeps words sorted, each with a value. One byte
 * set says what ends a word, the other which of the remaining bytes are kept; finished words go to
 * the caller's sink. The word list pairs a sorted string list with a vector by index, so both must
 * change together.
 */
#include "engine/core/values/text_index_words.h"

namespace cairn {

int32_t& TextIndexWordList::Add(const std::string& word, int32_t initial) {
  const int32_t before = words_.Count();
  const int32_t index = words_.Add(word);
  // Only a new word raises the count. Its value goes in at the word's index to keep both lists
  // aligned: with "beta" held, "Alpha" lands at 0 and beta's value moves to 1. The returned
  // reference holds only until the next insertion or Clear.
  if (words_.Count() != before) values_.insert(values_.begin() + index, initial);
  return values_[static_cast<size_t>(index)];
}

void SplitTextIntoWords(std::string_view text, const TextIndexCharSet& spaceSet, const TextIndexCharSet& includeSet,
                        bool allowWildcard, const TextIndexWordSink& sink) {
  std::string word;
  int32_t first = -1;
  auto finish = [&] {
    if (!word.empty()) sink(word, first);
    word.clear();
    first = -1;
  };
  for (size_t j = 0; j < text.size(); ++j) {
    const auto c = static_cast<unsigned char>(text[j]);
    const bool wildcard = allowWildcard && c == '*';
    // The wildcard test must override the space set, since the default one holds "*" (42).
    if (!spaceSet.test(c) || wildcard) {
      if (includeSet.test(c) || wildcard) {
        if (word.size() < kMaxTextIndexWordLength) word.push_back(static_cast<char>(c));
        if (first == -1) first = static_cast<int32_t>(j);
      }
      continue;
    }
    finish();
  }
  // Text that ends inside a word has no separator to hand that word over.
  finish();
}

std::vector<std::string> DefaultTextIndexStopWords() {
  return {"A",  "AN",   "AND", "BE",   "FOR", "HOW", "IN",   "IS",   "IT",    "OF",  "ON",
          "OR", "THAT", "THE", "THIS", "TO",  "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
}

TextIndexCharSet DefaultTextIndexSpaceSet() {
  TextIndexCharSet set;
  for (int c = 1; c <= 32; ++c) set.set(c);
  for (int c = 42; c <= 47; ++c) set.set(c);
  for (int c = 58; c <= 62; ++c) set.set(c);
  set.set(92);
  set.set(96);
  return set;
}

TextIndexCharSet DefaultTextIndexIncludeSet() {
  TextIndexCharSet set;
  for (int c = '0'; c <= '9'; ++c) set.set(c);
  for (int c = 'A'; c <= 'Z'; ++c) set.set(c);
  set.set('_');
  for (int c = 'a'; c <= 'z'; ++c) set.set(c);
  for (int c = 128; c <= 254; ++c) set.set(c);
  return set;
}

TextIndexCharSet TextIndexCharSetOf(std::string_view bytes) {
  TextIndexCharSet set;
  for (char c : bytes) set.set(static_cast<unsigned char>(c));
  return set;
}

std::string TextIndexCharSetText(const TextIndexCharSet& set) {
  std::string text;
  for (size_t c = 1; c < set.size(); ++c) {
    if (set.test(c)) text.push_back(static_cast<char>(c));
  }
  return text;
}

}  // namespace cairn

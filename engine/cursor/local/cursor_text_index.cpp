// The local cursor: the full-text index (slot 31) and the TEXTSEARCH and TEXTOCCURS functions.
//
// The index holds one key per distinct word of each indexed text field of each record:
//   0   1         1 (not null)
//   1   2         the field number, big-endian
//   3   61        the word, upper-cased by the table's locale, zero-padded
//   64  4         the record's RecordID (integer key form)
// with the physical record number as the entry's reference. A word counts once per field and
// record however often it occurs. Stop words get no key. A string field's text is its value; a
// memo's text comes from its open, modified BLOB (the value as loaded is its saved copy), so a post
// that leaves a memo unopened leaves its words alone. The keys and their writes are the record
// writer's (record_writer.h); the cursor gives it the texts and their words.
#include <algorithm>
#include <cstring>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/locale_compare.h"
#include "engine/cursor/local/local_cursor.h"

namespace cairn {

void LocalCursor::SplitWords(std::string_view text, int16_t field, TextIndexWordList& words, WordText kind) {
  const bool search = kind == WordText::kSearchText;
  TextIndexParams& params = LoadTextIndexParams();
  const FieldDescriptor* descriptor = FieldDescriptorAt(field);
  const std::string name = descriptor != nullptr ? descriptor->Name() : std::string();
  EngineServices& services = database_.Engine().Services();
  const std::string filtered = search ? std::string(text) : services.DoTextIndexFilter(GetTableName(), name, text);
  services.SplitTextIndexWords(GetTableName(), name, filtered, words, params.space_chars, params.include_chars,
                               {.mode = EngineServices::WordMode::kCount, .allow_wildcard = search});
}

bool LocalCursor::IsStopWord(const std::string& word) { return LoadTextIndexParams().stop_words.IndexOf(word) >= 0; }

std::optional<std::string> LocalCursor::FieldText(int16_t field, std::span<const uint8_t> record, bool saved) {
  const FieldDescriptor& descriptor = FieldAt(field);
  const size_t at = descriptor.Offset();
  if (descriptor.Type() == kFieldTypeString) {
    if (record[at] == 0) return std::nullopt;
    const char* text = reinterpret_cast<const char*>(record.data() + at + 1);
    return std::string(text, strnlen(text, descriptor.FieldSize()));
  }
  OpenBlobEntry* entry = FindBlob(bytes::GetI32(record, at + 1));
  if (entry == nullptr || !entry->blob.modified) return std::nullopt;
  if (saved) {
    const std::vector<uint8_t>& copy = entry->blob.SavedCopy();
    return std::string(copy.begin(), copy.end());
  }
  return std::string(reinterpret_cast<const char*>(entry->blob.Data()), static_cast<size_t>(entry->blob.Size()));
}

// ---------------------------------------------------------------------------------------------
// TEXTSEARCH and TEXTOCCURS

namespace {

// Whether word begins with prefix, both compared upper-cased by the locale.
bool StartsWith(int32_t locale, std::string word, std::string prefix) {
  LocaleUpperCase(locale, word);
  LocaleUpperCase(locale, prefix);
  return word.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool LocalCursor::TextSearch(int16_t field_number, std::string_view /*field_name*/, std::string_view column_text,
                             std::string_view search) {
  TextIndexWordList wanted(open_->locale_id);
  SplitWords(search, field_number, wanted, WordText::kSearchText);
  TextIndexWordList words(open_->locale_id);
  SplitWords(column_text, field_number, words, WordText::kFieldText);
  for (int32_t i = 0; i < wanted.Count(); ++i) {
    const std::string& word = wanted.Word(i);
    if (!word.empty() && word.back() == '*') {
      const std::string prefix = word.substr(0, word.size() - 1);
      bool any = false;
      for (int32_t j = 0; j < words.Count() && !any; ++j) any = StartsWith(open_->locale_id, words.Word(j), prefix);
      if (!any) return false;
    } else if (!IsStopWord(word) && words.IndexOf(word) < 0) {
      return false;
    }
  }
  return true;
}

int32_t LocalCursor::TextOccurs(int16_t field_number, std::string_view /*field_name*/, std::string_view column_text,
                                std::string_view search) {
  TextIndexWordList wanted(open_->locale_id);
  SplitWords(search, field_number, wanted, WordText::kSearchText);
  TextIndexWordList words(open_->locale_id);
  SplitWords(column_text, field_number, words, WordText::kFieldText);
  int32_t total = 0;
  for (int32_t i = 0; i < wanted.Count(); ++i) {
    const std::string& word = wanted.Word(i);
    if (!word.empty() && word.back() == '*') {
      const std::string prefix = word.substr(0, word.size() - 1);
      for (int32_t j = 0; j < words.Count(); ++j) {
        if (StartsWith(open_->locale_id, words.Word(j), prefix)) total += words.Value(j);
      }
    } else if (!IsStopWord(word)) {
      const int32_t at = words.IndexOf(word);
      if (at >= 0) total += words.Value(at);
    }
  }
  return total;
}

}  // namespace cairn

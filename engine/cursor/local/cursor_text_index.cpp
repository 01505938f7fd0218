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
// that leaves a memo unopened leaves its words alone.
#include <algorithm>
#include <cstring>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/key_encoding.h"
#include "engine/core/values/locale_compare.h"
#include "engine/cursor/local/local_cursor.h"

namespace cairn {

namespace {

constexpr size_t kWordOffset = 3;
constexpr size_t kWordBytes = 61;
constexpr size_t kRecordIDOffset = 64;

}  // namespace

bool LocalCursor::HasTextIndex() { return !TextIndexFields().empty(); }

const std::vector<int16_t>& LocalCursor::TextIndexFields() {
  if (!open_->text_fields) {
    std::vector<int16_t> fields;
    const IndexDescriptor& descriptor = open_->table->IndexFile().GetIndexDescriptor(kFullTextIndex);
    for (int32_t i = 0; i < descriptor.ListedFieldCount(); ++i) {
      const int16_t number = descriptor.FieldNumber(i);
      const FieldDescriptor* field = FieldDescriptorAt(number);
      if (field == nullptr) continue;
      const bool text =
          field->Type() == kFieldTypeString || (field->Type() == kFieldTypeBlob && field->Subtype() == kSubtypeMemo);
      if (text) fields.push_back(number);
    }
    open_->text_fields = std::move(fields);
  }
  return *open_->text_fields;
}

void LocalCursor::SplitWords(std::string_view text, int16_t field, TextIndexWordList& words, WordText kind) {
  const bool search = kind == WordText::kSearchText;
  TextIndexParams& params = LoadTextIndexParams();
  const FieldDescriptor* descriptor = FieldDescriptorAt(field);
  const std::string name = descriptor != nullptr ? descriptor->Name() : std::string();
  EngineServices& services = Engine().Services();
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

void LocalCursor::TextKey(int16_t field, const std::string& word, int32_t record_id, uint8_t* key) const {
  std::fill_n(key, kFullTextKeyLength, 0);
  key[0] = 1;
  EncodeWordKey(static_cast<uint16_t>(field), key + 1);
  std::string upper = word.substr(0, std::min(word.size(), kWordBytes - 1));
  LocaleUpperCase(open_->locale_id, upper);
  std::memcpy(key + kWordOffset, upper.data(), std::min(upper.size(), kWordBytes - 1));
  EncodeIntegerKey(record_id, key + kRecordIDOffset);
}

void LocalCursor::AddTextIndexWords(std::span<const uint8_t> record, int32_t number) {
  if (!HasTextIndex()) return;
  TreeCursor& tree = WriteIndex(kFullTextIndex);
  ForEachWordKey(
      record, [&](int16_t field) { return FieldText(field, record, false); },
      [&](const uint8_t* key) {
        if (!tree.KeyExists(key)) tree.InsertKey(key, number);
      });
}

void LocalCursor::UpdateTextIndexWords(std::span<const uint8_t> old_record, std::span<const uint8_t> new_record,
                                       int32_t number) {
  if (!HasTextIndex()) return;
  TreeCursor& tree = WriteIndex(kFullTextIndex);
  const int32_t old_id = bytes::GetI32(old_record, record_layout::kRecordID);
  const int32_t new_id = bytes::GetI32(new_record, record_layout::kRecordID);
  KeyBuffer key{};
  for (const int16_t field : TextIndexFields()) {
    std::optional<std::string> old_text;
    std::optional<std::string> new_text;
    if (FieldAt(field).Type() == kFieldTypeString) {
      old_text = FieldText(field, old_record, false);
      new_text = FieldText(field, new_record, false);
      if (!old_text && !new_text) continue;
    } else {
      // A memo changes only through its open, modified BLOB.
      new_text = FieldText(field, new_record, false);
      if (!new_text) continue;
      old_text = FieldText(field, new_record, true);
    }
    TextIndexWordList old_words(open_->locale_id);
    TextIndexWordList new_words(open_->locale_id);
    if (old_text) SplitWords(*old_text, field, old_words, WordText::kFieldText);
    if (new_text) SplitWords(*new_text, field, new_words, WordText::kFieldText);
    const auto kept = [&](const TextIndexWordList& words, const TextIndexWordList& other, int32_t i) {
      return old_id == new_id && other.IndexOf(words.Word(i)) >= 0;
    };
    for (int32_t i = 0; i < old_words.Count(); ++i) {
      if (kept(old_words, new_words, i) || IsStopWord(old_words.Word(i))) continue;
      TextKey(field, old_words.Word(i), old_id, key.data());
      if (tree.KeyExists(key.data())) tree.DeleteKey(key.data());
    }
    for (int32_t i = 0; i < new_words.Count(); ++i) {
      if (kept(new_words, old_words, i) || IsStopWord(new_words.Word(i))) continue;
      TextKey(field, new_words.Word(i), new_id, key.data());
      if (!tree.KeyExists(key.data())) tree.InsertKey(key.data(), number);
    }
  }
}

void LocalCursor::DeleteTextIndexWords(std::span<const uint8_t> record) {
  if (!HasTextIndex()) return;
  TreeCursor& tree = WriteIndex(kFullTextIndex);
  const int32_t record_id = bytes::GetI32(record, record_layout::kRecordID);
  KeyBuffer key{};
  for (const int16_t field : TextIndexFields()) {
    const bool memo = FieldAt(field).Type() == kFieldTypeBlob;
    const std::optional<std::string> text = FieldText(field, record, memo);
    if (!text) continue;
    TextIndexWordList words(open_->locale_id);
    SplitWords(*text, field, words, WordText::kFieldText);
    for (int32_t i = 0; i < words.Count(); ++i) {
      TextKey(field, words.Word(i), record_id, key.data());
      if (tree.KeyExists(key.data())) tree.DeleteKey(key.data());
    }
  }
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

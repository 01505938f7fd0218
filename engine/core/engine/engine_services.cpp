/*
 * Runs the engine's cipher, compression, full-text and custom function services on top of the
 * application's hooks. Cipher and compression calls go straight on to helpers that receive the
 * hook table. The table is held by reference, so it must outlive this object, and hooks are looked
 * up at the time of each call. Exceptions from the full-text hooks are swallowed here, while those
 * from the custom function hooks reach the caller. LoadCustomFunctions must run before
 * FindCustomFunction can find anything; CallCustomFunction does not consult the loaded list.
 */
#include "engine/core/engine/engine_services.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/engine/blowfish_services.h"
#include "engine/core/engine/compression_services.h"

namespace cairn {
namespace {

// Case-insensitive equality of single-byte texts, as function names are compared.
bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  // Folds only A to Z, whatever the locale, so other bytes must match exactly. The comparison
  // below is given both ends, which makes texts of different lengths unequal.
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string UpperCaseAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Cipher and compression

std::vector<uint8_t> EngineServices::CryptoInit(const uint8_t* key, int32_t keyLength) {
  return HookedCryptoInit(hooks_, key, keyLength);
}

void EngineServices::EncryptBlock(std::vector<uint8_t>& context, uint8_t* block8) {
  HookedEncryptBlock(hooks_, context, block8);
}

void EngineServices::DecryptBlock(std::vector<uint8_t>& context, uint8_t* block8) {
  HookedDecryptBlock(hooks_, context, block8);
}

void EngineServices::CryptoReset(std::vector<uint8_t>& context) { HookedCryptoReset(hooks_, context); }

void EngineServices::EncryptBuffer(std::vector<uint8_t>& context, uint8_t* buffer, size_t length) {
  HookedEncryptBuffer(hooks_, context, buffer, length);
}

void EngineServices::DecryptBuffer(std::vector<uint8_t>& context, uint8_t* buffer, size_t length) {
  HookedDecryptBuffer(hooks_, context, buffer, length);
}

std::vector<uint8_t> EngineServices::CompressBuffer(std::span<const uint8_t> input, int32_t level) {
  return HookedCompressBuffer(hooks_, input, level);
}

std::vector<uint8_t> EngineServices::DecompressBuffer(std::span<const uint8_t> input, size_t maxOutputLength) {
  return HookedDecompressBuffer(hooks_, input, maxOutputLength);
}

// ---------------------------------------------------------------------------------------
// Full text

void EngineServices::SplitTextIndexWords(std::string_view tableName, std::string_view fieldName, std::string_view text,
                                         TextIndexWordList& words, const TextIndexCharSet& spaceSet,
                                         const TextIndexCharSet& includeSet, SplitOptions options) {
  // The caller's list is replaced, not extended. DoTextIndexFilter is not applied here, so a
  // caller who wants the text filtered does that first.
  words.Clear();
  SplitTextIntoWords(text, spaceSet, includeSet, options.allow_wildcard, [&](const std::string& word, int32_t first) {
    bool include = true;
    DoTextIndexTokenFilter(tableName, fieldName, word, include);
    if (!include) return;
    if (options.mode == WordMode::kCount) {
      // Add gives a reference to the word's value, which starts at 0 for a new word: "a b a" takes
      // a to 1 and then 2. The check below holds the count at the limit.
      int32_t& count = words.Add(word, 0);
      if (count < static_cast<int32_t>(kMaxTextIndexWordCount)) ++count;
    } else {
      words.Add(word, first);  // a word already present keeps its first position
    }
  });
}

void EngineServices::GetDefaultTextIndexParams(std::vector<std::string>& stopWords, TextIndexCharSet& spaceSet,
                                               TextIndexCharSet& includeSet) const {
  stopWords = DefaultTextIndexStopWords();
  spaceSet = DefaultTextIndexSpaceSet();
  includeSet = DefaultTextIndexIncludeSet();
}

std::string EngineServices::DoTextIndexFilter(std::string_view tableName, std::string_view fieldName,
                                              std::string_view text) {
  if (!hooks_.OnTextIndexFilter.Installed()) return std::string(text);
  // The hook edits a copy, so when it raises halfway the untouched input can still be returned.
  std::string value(text);
  try {
    hooks_.OnTextIndexFilter(tableName, fieldName, value);
  } catch (...) {
    return std::string(text);  // the full-text hooks never let an exception out
  }
  return value;
}

void EngineServices::DoTextIndexTokenFilter(std::string_view tableName, std::string_view fieldName,
                                            std::string_view token, bool& include) {
  // Set before the installed check, so the caller's earlier value never matters.
  include = true;
  if (!hooks_.OnTextIndexTokenFilter.Installed()) return;
  try {
    hooks_.OnTextIndexTokenFilter(tableName, fieldName, token, include);
  } catch (...) {
    // The hook may have cleared the flag before it raised; the word is kept in that case.
    include = true;
  }
}

// ---------------------------------------------------------------------------------------
// Custom functions

void EngineServices::LoadCustomFunctions() {
  // Emptying the list first means that a raising hook or a refused descriptor leaves no functions
  // rather than old ones. Pointers handed out by FindCustomFunction end here.
  FreeCustomFunctions();
  if (!hooks_.Functions.Installed()) return;
  uint16_t count = 0;
  std::vector<std::unique_ptr<CustomFunctionDescriptor>> descriptors;
  hooks_.Functions(count, descriptors, kMaxCustomFunctions);
  // Keep only what the hook both counted and handed over, and never more than the capacity.
  const size_t kept = std::min<size_t>({count, descriptors.size(), kMaxCustomFunctions});
  // Drops the surplus: a count of 2 with three descriptors keeps two, and a count of 5 with three
  // keeps three.
  descriptors.resize(kept);
  for (auto& descriptor : descriptors) {
    if (!descriptor) continue;
    // Lookups compare against the shortened name, so the longer original spelling no longer finds
    // the function.
    if (descriptor->name.size() > kMaxCustomFunctionNameLength) descriptor->name.resize(kMaxCustomFunctionNameLength);
    if (descriptor->parameters.size() > kMaxCustomFunctionParameters)
      throw std::runtime_error("Too many parameters for function '" + descriptor->name + "'");
  }
  // FindCustomFunction dereferences each entry without a check, so empty ones must go before the
  // list is stored.
  std::erase(descriptors, nullptr);
  custom_functions_ = std::move(descriptors);
}

void EngineServices::FreeCustomFunctions() { custom_functions_.clear(); }

// Returns the first match in load order, so of two names that differ only in case the later one is
// hidden. The list keeps ownership; the pointer holds until the next load or free.
const CustomFunctionDescriptor* EngineServices::FindCustomFunction(std::string_view name) const {
  for (const auto& descriptor : custom_functions_)
    if (SameTextIgnoringCase(descriptor->name, name)) return descriptor.get();
  return nullptr;
}

std::optional<std::vector<uint8_t>> EngineServices::CallCustomFunction(const CustomFunctionCall& call) {
  std::optional<std::vector<uint8_t>> result;
  if (!hooks_.OnCustomFunction.Installed()) return result;
  // The name is changed in a copy, which leaves the caller's record as it was.
  CustomFunctionCall upper = call;
  upper.Name = UpperCaseAscii(call.Name);
  hooks_.OnCustomFunction(upper, kMaxCustomFunctions, result);
  return result;
}

}  // namespace cairn

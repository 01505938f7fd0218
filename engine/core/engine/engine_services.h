// The engine's services: cipher, compression, full-text words and custom functions. Each takes
// the application's hook when one is installed (engine_hooks.h) and the built-in behaviour
// otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine/engine_hooks.h"
#include "engine/core/values/custom_function.h"
#include "engine/core/values/text_index_words.h"

namespace cairn {

class EngineServices {
 public:
  explicit EngineServices(const EngineHooks& hooks) : hooks_(hooks) {}

  // ---- Cipher (blowfish_services.h).
  std::vector<uint8_t> CryptoInit(const uint8_t* key, int32_t keyLength);
  void EncryptBlock(std::vector<uint8_t>& context, uint8_t* block8);
  void DecryptBlock(std::vector<uint8_t>& context, uint8_t* block8);
  void CryptoReset(std::vector<uint8_t>& context);
  // Whole 8-byte blocks in place; the tail stays as it is; the chain is reset afterwards.
  void EncryptBuffer(std::vector<uint8_t>& context, uint8_t* buffer, size_t length);
  void DecryptBuffer(std::vector<uint8_t>& context, uint8_t* buffer, size_t length);

  // ---- Compression. Raise 15001 / 15002 on any failure. Inflating stops at maxOutputLength
  // bytes: a stream that would give more is refused with 15002.
  std::vector<uint8_t> CompressBuffer(std::span<const uint8_t> input, int32_t level);
  std::vector<uint8_t> DecompressBuffer(std::span<const uint8_t> input, size_t maxOutputLength);

  // ---- Full text.
  // Count mode: each word's value is its count (up to 65,535); position mode: the position of
  // its first occurrence.
  enum class WordMode { kCount, kPosition };
  struct SplitOptions {
    WordMode mode = WordMode::kCount;
    bool allow_wildcard = false;  // "*" is a word character
  };
  void SplitTextIndexWords(std::string_view tableName, std::string_view fieldName, std::string_view text,
                           TextIndexWordList& words, const TextIndexCharSet& spaceSet,
                           const TextIndexCharSet& includeSet, SplitOptions options);
  void GetDefaultTextIndexParams(std::vector<std::string>& stopWords, TextIndexCharSet& spaceSet,
                                 TextIndexCharSet& includeSet) const;
  // The hook's text, or the input itself without the hook or when the hook raises.
  std::string DoTextIndexFilter(std::string_view tableName, std::string_view fieldName, std::string_view text);
  // include starts true; the hook may clear it; a raising hook leaves it true.
  void DoTextIndexTokenFilter(std::string_view tableName, std::string_view fieldName, std::string_view token,
                              bool& include);

  // ---- Custom functions. Loading refuses a descriptor that declares more parameters than the
  // limit (custom_function.h) and leaves the list empty.
  void LoadCustomFunctions();
  void FreeCustomFunctions();
  uint16_t CustomFunctionCount() const { return static_cast<uint16_t>(custom_functions_.size()); }
  const CustomFunctionDescriptor* FindCustomFunction(std::string_view name) const;
  // The hook's result; empty without the hook. The hook sees the name in upper case.
  std::optional<std::vector<uint8_t>> CallCustomFunction(const CustomFunctionCall& call);

 private:
  const EngineHooks& hooks_;
  std::vector<std::unique_ptr<CustomFunctionDescriptor>> custom_functions_;
};

}  // namespace cairn

// The items of a message payload, written and read strictly in order, and the error fields of a
// failure reply. Both ends use these.
//
// An item is an int32 byte count followed by that many bytes. Numbers travel at their natural
// width (1, 2, 4 or 8 bytes, little-endian), dates as 8-byte doubles, Booleans as one byte, texts
// as their characters without a length byte or terminator (at most 255 of them).
//
// Reading checks every count against what remains of the payload and against its destination:
// an item that runs past the end, a number item of another width, a text longer than 255
// characters and a negative count are refused with 15002, before anything is copied or
// allocated for them.
//
// Failure replies carry eight texts (user, database, table, field, index, message, procedure,
// event) and, to peers of version 4.09 or later, two int32 values (line, column).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/values/engine_error.h"

namespace cairn {

constexpr size_t kMaxItemText = 255;
// Peers from this version on read and write the line and column of an error.
constexpr int64_t kErrorPositionVersion = 40'900;

// A number from an item of exactly its width, a text from an item of at most 255 bytes; 15002
// otherwise.
template <typename T>
T NumberFromItem(std::span<const uint8_t> item);
std::string TextFromItem(std::span<const uint8_t> item);

class ItemWriter {
 public:
  explicit ItemWriter(std::vector<uint8_t>& payload) : payload_(payload) {}

  void Write(std::span<const uint8_t> item);
  void WriteByte(uint8_t value) { WriteNumber(value); }
  void WriteBool(bool value) { WriteNumber<uint8_t>(value ? 1 : 0); }
  template <typename T>
  void WriteNumber(T value);
  // At most 255 characters: a longer text is cut.
  void WriteText(std::string_view text);
  // A count (int32), then the texts.
  void WriteTexts(const std::vector<std::string>& texts);

 private:
  std::vector<uint8_t>& payload_;
};

class ItemReader {
 public:
  explicit ItemReader(std::span<const uint8_t> payload) : payload_(payload) {}

  // The next item's bytes; 15002 when its count or bytes run past the end.
  std::span<const uint8_t> Next();
  bool AtEnd() const { return position_ >= payload_.size(); }

  uint8_t ReadByte() { return NumberFromItem<uint8_t>(Next()); }
  bool ReadBool() { return ReadByte() != 0; }
  template <typename T>
  T ReadNumber() {
    return NumberFromItem<T>(Next());
  }
  std::string ReadText() { return TextFromItem(Next()); }
  // A count (int32; 15002 when negative or more than the items left could hold), then the texts.
  std::vector<std::string> ReadTexts();
  // One item of exactly destination.size() bytes.
  void ReadBytes(std::span<uint8_t> destination);

 private:
  std::span<const uint8_t> payload_;
  size_t position_ = 0;
};

// The error fields of a failure reply for a peer of this version. Texts longer than 255
// characters are cut.
void WriteErrorFields(ItemWriter& writer, const ErrorContext& context, int64_t peerVersion);
// The error context a failure reply carries. Refusals of a connect, reconnect or login carry no
// fields at all: what is missing stays empty (or 0), and a damaged field ends the reading there,
// so the reply's own code is always what the caller raises.
ErrorContext ReadErrorFields(std::span<const uint8_t> payload, int64_t peerVersion);
// The error fields among other items (a server callback's), each item taken from next; a missing
// or damaged field is 15002 like any other item.
ErrorContext ReadErrorItems(const std::function<std::span<const uint8_t>()>& next, int64_t peerVersion);

}  // namespace cairn

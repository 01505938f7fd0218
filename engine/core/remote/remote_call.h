// One remote call, and the one reader of a reply's items.
//
// RemoteCall begins the call, builds the request item by item, sends it, reads the reply's
// items and ends the call when it goes out of scope (also on failure). Every reply item is read
// at the width the caller expects: an item of another width, a text longer than 255
// characters, or a read past the last item is refused with 15002, like the connection's own
// read past the end. Numbers travel little-endian, as the host keeps them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/remote/remote_connection.h"
#include "engine/core/values/engine_error.h"

namespace cairn {

class RemoteCall {
 public:
  RemoteCall(RemoteConnection& connection, uint16_t code);
  ~RemoteCall();
  RemoteCall(const RemoteCall&) = delete;
  RemoteCall& operator=(const RemoteCall&) = delete;

  void WriteByte(uint8_t value);
  void WriteBool(bool value) { WriteByte(value ? 1 : 0); }
  void WriteInt16(int16_t value);
  void WriteInt32(int32_t value);
  // At most 255 characters: a longer text is cut.
  void WriteText(std::string_view text);
  void WriteTexts(const std::vector<std::string>& texts);  // a count (int32), then the texts
  // Every item of a payload written with an ItemWriter (message_items.h), in order.
  void WriteItems(std::span<const uint8_t> items);
  // Sends, serves callbacks through onCallback, and raises the reply's error.
  void Send(const std::function<void(int16_t kind)>& onCallback = {});

  uint8_t ReadByte();
  bool ReadBool() { return ReadByte() != 0; }
  int16_t ReadInt16();
  int32_t ReadInt32();
  int64_t ReadInt64();
  double ReadDouble();
  std::string ReadText();
  // A count (int32, 15002 when negative), then that many texts.
  std::vector<std::string> ReadTexts();
  // One item of exactly destination.size() bytes.
  void ReadBytes(std::span<uint8_t> destination);
  // The error fields a server callback carries (message_items.h), as a peer of this version writes them.
  ErrorContext ReadErrorFields(int64_t peerVersion);
  // One item of any length, as it came; the view is valid until the next item is read.
  std::span<const uint8_t> ViewItem() { return connection_.ViewParam(); }

 private:
  template <typename T>
  T ReadNumber();
  RemoteConnection& connection_;
};

}  // namespace cairn

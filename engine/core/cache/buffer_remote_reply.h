// The reply items a remote table file reads its headers and counters from: the session's reply
// reader supplies them in the order the server wrote them. Each read raises the session's error
// when the reply has no such item left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cairn {

class TRemoteReply {
 public:
  virtual ~TRemoteReply() = default;
  // Exactly size bytes (one item of that width).
  virtual void ReadBytes(uint8_t* destination, size_t size) = 0;
  virtual int32_t ReadInt32() = 0;
  virtual double ReadDouble() = 0;
  // A text item (at most 255 characters).
  virtual std::string ReadText() = 0;
};

}  // namespace cairn

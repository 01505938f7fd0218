// A base object whose tag tells whether a handle still designates a live
// engine object.
//
// The tag is the engine's built-in signature text, stored at construction and
// cleared when destruction begins. IsValid never reads freed memory: it first
// looks the address up in a process-wide set of live tagged objects and only
// then compares the tag. Handles that arrive from a peer are not pointers at
// all; they are ids looked up in the peer session's handle table, and only the
// object found there is checked here.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace cairn {

class TSafeObject {
 public:
  TSafeObject();
  virtual ~TSafeObject();
  TSafeObject(const TSafeObject&) = delete;
  TSafeObject& operator=(const TSafeObject&) = delete;

  // False for an absent object, one whose destruction has begun and one whose
  // tag is not the built-in signature byte for byte.
  static bool IsValid(const TSafeObject* object);

  // The stored tag (empty once destruction has begun).
  std::string_view Tag() const;

 protected:
  // For tests of a damaged tag: overwrite the stored tag.
  void SetTagForTest(std::string_view tag);

 private:
  // A short text: length byte and up to 255 characters.
  std::array<uint8_t, 256> tag_{};
};

}  // namespace cairn

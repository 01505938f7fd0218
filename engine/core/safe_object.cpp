/*
 * Keeps the address of each live object in a process-wide set: the constructor adds it, the
 * destructor takes it out, and validation looks there before it reads a tag. One mutex guards the
 * set across threads.
 */
#include "engine/core/safe_object.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "engine/core/data_engine.h"

namespace cairn {
namespace {

std::mutex& LiveMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unordered_set<const TSafeObject*>& LiveObjects() {
  static auto* live = new std::unordered_set<const TSafeObject*>();  // lives to process exit
  return *live;
}

}  // namespace

TSafeObject::TSafeObject() {
  // The tag is stored before the address is published, so a thread that finds the object sees a
  // whole tag.
  SetTagForTest(kDefaultEngineSignature);
  std::lock_guard<std::mutex> guard(LiveMutex());
  LiveObjects().insert(this);
}

TSafeObject::~TSafeObject() {
  tag_[0] = 0;
  std::lock_guard<std::mutex> guard(LiveMutex());
  LiveObjects().erase(this);
}

bool TSafeObject::IsValid(const TSafeObject* object) {
  if (object == nullptr) return false;
  std::lock_guard<std::mutex> guard(LiveMutex());
  if (LiveObjects().count(object) == 0) return false;
  const std::string_view tag = object->Tag();
  return tag == kDefaultEngineSignature;
}

std::string_view TSafeObject::Tag() const {
  return std::string_view(reinterpret_cast<const char*>(tag_.data() + 1), tag_[0]);
}

void TSafeObject::SetTagForTest(std::string_view tag) {
  // The length byte holds at most 255, so longer text is cut.
  const size_t length = std::min<size_t>(tag.size(), 255);
  tag_[0] = static_cast<uint8_t>(length);
  std::memcpy(tag_.data() + 1, tag.data(), length);
}

}  // namespace cairn

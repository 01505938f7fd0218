/*
 * Zeroes a secret's bytes before clear(), since afterwards size() would be 0 and WipeMemory would
 * have nothing to overwrite.
 */
#include "platform/os/wipe.h"

#include <string.h>

namespace platform {

void WipeMemory(void* data, std::size_t size) {
  if (size != 0) explicit_bzero(data, size);
}

void WipeSecret(std::string& secret) {
  WipeMemory(secret.data(), secret.size());
  secret.clear();
}

void WipeSecret(std::vector<uint8_t>& secret) {
  WipeMemory(secret.data(), secret.size());
  secret.clear();
}

}  // namespace platform

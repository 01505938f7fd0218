// Wiping secrets (passwords, keys, the blocks that carried them) before their memory goes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Overwrites the bytes with zeros. The compiler may not drop the writes as dead stores, even when
// the memory is freed or never read again right after: that is the whole point of a wipe.
void WipeMemory(void* data, std::size_t size);

// Wipes the secret's bytes and leaves it empty.
void WipeSecret(std::string& secret);
void WipeSecret(std::vector<uint8_t>& secret);

}  // namespace platform

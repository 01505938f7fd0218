/*
 * Asks Linux directly about the host, process and thread, and formats GUID text from the bytes
 * FillRandom delivers. A failed lookup of the host name, working directory or kernel release gives
 * an empty string or zeros, while FillRandom aborts the process rather than return a buffer it
 * could not fill.
 */
#include "platform/os/system_info.h"

#include <sys/random.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

std::string ComputerName() {
  std::array<char, 256> buffer{};
  // The last byte stays out of the call, so the zeroed buffer is terminated even when the name
  // fills the rest.
  if (gethostname(buffer.data(), buffer.size() - 1) != 0) return {};
  std::string name(buffer.data());
  if (name.size() > 15) name.resize(15);
  return name;
}

int32_t ProcessID() { return static_cast<int32_t>(getpid()); }

int32_t ThreadID() { return static_cast<int32_t>(syscall(SYS_gettid)); }

void FillRandom(void* data, size_t size) {
  auto* bytes = static_cast<uint8_t*>(data);
  size_t filled = 0;
  while (filled < size) {
    // A call may deliver fewer bytes than asked, so the next one continues at the first unfilled
    // byte.
    const ssize_t got = getrandom(bytes + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::abort();  // no randomness at all: nothing sensible to hand out
    }
    filled += static_cast<size_t>(got);
  }
}

void LowerThreadPriority() {
  // -1 is also a valid priority, so errno, cleared first, is what tells a failure.
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(ThreadID()));
  if (errno == 0) setpriority(PRIO_PROCESS, static_cast<id_t>(ThreadID()), current + 1);
}

std::string NewGUIDText() {
  std::array<uint8_t, 16> bytes{};
  FillRandom(bytes.data(), bytes.size());
  // For example, 0xB7 becomes 0x47 here, and 0xF1 in byte 8 becomes 0xB1.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // 38 characters and the terminator.
  std::array<char, 39> text{};
  std::snprintf(text.data(), text.size(), "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9],
                bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return std::string(text.data());
}

std::string TempDirectory() {
  const char* env = std::getenv("TMPDIR");
  std::string path = (env != nullptr && env[0] != '\0') ? env : "/tmp";
  // An empty TMPDIR has already been replaced by "/tmp", so back() has a character to read.
  if (path.back() != '/') path += '/';
  return path;
}

std::string CurrentDirectory() {
  std::array<char, 4096> buffer{};
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return {};
  return std::string(buffer.data());
}

void OSVersion(int& major, int& minor) {
  major = 0;
  minor = 0;
  utsname names{};
  if (uname(&names) != 0) return;
  // "6.1.0-13" gives 6 and 1; the rest is ignored.
  std::sscanf(names.release, "%d.%d", &major, &minor);
}

}  // namespace platform

#include "testing/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testing_support {

namespace {

// kDisk: /var/tmp (else /tmp). kFast: TMPDIR when set; else a folder in memory where the machine
// has one, else /tmp. A test folder is thrown away: the engine's sync calls on it still run and
// succeed, but on a disk each one waits for the device, which makes the fault tests (a sync between
// most writes) wait rather than work.
std::string ScratchBase(Scratch where) {
  if (where == Scratch::kDisk) return access("/var/tmp", W_OK | X_OK) == 0 ? "/var/tmp" : "/tmp";
  const char* base = std::getenv("TMPDIR");
  if (base != nullptr && *base != '\0') return base;
  if (access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  return "/tmp";
}

}  // namespace

TempDir::TempDir(Scratch where) {
  std::string pattern = ScratchBase(where) + "/kestal-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (!in) return text;
  std::error_code unknown;
  const auto size = std::filesystem::file_size(path, unknown);
  if (!unknown) text.reserve(static_cast<std::size_t>(size) + 1);
  // Block by block to the end (not by the size seen first: a file may grow while it is read).
  constexpr std::size_t kBlock = 65'536;
  for (;;) {
    const std::size_t had = text.size();
    text.resize(had + kBlock);
    in.read(text.data() + had, static_cast<std::streamsize>(kBlock));
    text.resize(had + static_cast<std::size_t>(in.gcount()));
    if (in.gcount() < static_cast<std::streamsize>(kBlock)) break;
  }
  return text;
}

}  // namespace testing_support

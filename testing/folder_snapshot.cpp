/*
 * Copies a folder's files into a map of name to bytes and puts such a map back on disk. ReadFolder
 * and WriteFolder share one listing, which passes over subfolders and dot names, so neither sees
 * them. RestoreFolder walks every entry itself, compares contents first, and rewrites only what
 * differs. Failed opens for reading and failed writes throw, which can leave a folder half
 * restored.
 */
#include "testing/folder_snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <vector>

#include "testing/temp_dir.h"

namespace testing_support {

namespace {

std::vector<std::string> FileNames(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with('.') && entry.is_regular_file()) names.push_back(name);
  }
  return names;
}

// The whole file, read in blocks (ReadText); a file that cannot be opened is an error here.
std::string ReadBytes(const std::string& file) {
  // ReadText returns an empty text for an unreadable file, which a snapshot would record as an
  // empty file.
  if (access(file.c_str(), R_OK) != 0) throw std::runtime_error("cannot read " + file);
  return ReadText(file);
}

void WriteBytes(const std::string& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + file);
}

// Whether the file holds exactly `bytes`: read a block at a time into one buffer and compared in
// place, as a restore asks this of every file of a folder before each run.
bool HoldsBytes(const std::string& file, const std::string& bytes) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  bool same =
      ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) == bytes.size();
  thread_local char block[1 << 16];
  // Sizes already match here, so 70,000 bytes take a full block of 65,536 and then 4,464; an empty
  // file skips the loop and counts as equal.
  for (size_t done = 0; same && done < bytes.size();) {
    const ssize_t got = ::read(fd, block, std::min(sizeof block, bytes.size() - done));
    // A read of 0 means the file shrank after fstat; it ends the loop as a mismatch, as an error
    // does.
    same = got > 0 && std::memcmp(block, bytes.data() + done, static_cast<size_t>(got)) == 0;
    done += got > 0 ? static_cast<size_t>(got) : 0;
  }
  ::close(fd);
  return same;
}

}  // namespace

FolderSnapshot ReadFolder(const std::string& path, const std::function<bool(const std::string& name)>& keep) {
  FolderSnapshot files;
  for (const std::string& name : FileNames(path)) {
    if (keep && !keep(name)) continue;
    files[name] = ReadBytes(path + "/" + name);
  }
  return files;
}

void WriteFolder(const std::string& path, const FolderSnapshot& files) {
  for (const std::string& name : FileNames(path)) std::filesystem::remove(path + "/" + name);
  for (const auto& [name, bytes] : files) WriteBytes(path + "/" + name, bytes);
}

void RestoreFolder(const std::string& path, const FolderSnapshot& files) {
  std::filesystem::create_directories(path);
  std::set<std::string> kept;
  std::vector<std::filesystem::path> gone;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    const std::string name = entry.path().filename().string();
    const auto wanted = files.find(name);
    // HoldsBytes follows links, so a symlink to equal bytes would pass without the is_symlink
    // test.
    if (wanted != files.end() && !entry.is_symlink() && HoldsBytes(entry.path().string(), wanted->second)) {
      kept.insert(name);
    } else {
      // Removal waits until the listing ends, since changing a folder during iteration may or may
      // not show in the iterator.
      gone.push_back(entry.path());
    }
  }
  // Must precede the writes: a folder under a wanted name would block its file, and a symlink
  // would send the bytes to its target.
  for (const auto& file : gone) std::filesystem::remove_all(file);
  for (const auto& [name, bytes] : files) {
    if (kept.count(name) == 0) WriteBytes(path + "/" + name, bytes);
  }
}

}  // namespace testing_support

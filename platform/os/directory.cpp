/*
 * Wraps POSIX directory and file calls in Windows-like rules for sharing, read-only files and
 * letter case. Delete and both renames first take the exclusive share lock through HoldExclusively
 * and keep that descriptor open until the path has changed, so the lock covers the change itself.
 * Failed system calls pass errno to the last-error value before any close, which could overwrite
 * errno. The path helpers DirectoryOf and NameOf split text only, while LiesInFolder and
 * ResolveCaseInsensitive look at the disk.
 */
#include "platform/os/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>

#include "platform/os/os_error.h"
#include "platform/os/share_mode.h"

namespace platform {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file counts and a dangling one does not.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The cast to unsigned char matters: tolower is undefined for negative values, which a signed char
// gives for bytes above 127.
char Fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

// Opens the file and takes the exclusive share lock, the way Windows refuses to
// delete or rename a file that is open without delete sharing. Returns -1 and
// sets the error when the file is missing or in use.
int HoldExclusively(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  bool writable = fd >= 0;
  // These errors mean that writing is refused, not that the path is missing. Directories come here
  // too, through EISDIR, and get a read-only descriptor.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == EISDIR)) {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd < 0 && errno == ELOOP) fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);  // a link itself
  if (fd < 0) {
    SetLastOSErrorFromErrno();
    return -1;
  }
  struct stat info {};
  // Only regular files are locked; directories and links pass with a plain descriptor. The caller
  // owns the descriptor and must keep it open until its work on the path is done.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && !AcquireShareMode(fd, ShareAccess::kExclusive, writable)) {
    close(fd);
    SetLastOSError(kErrorSharingViolation);
    return -1;
  }
  return fd;
}

}  // namespace

bool ListFiles(const std::string& directory, std::vector<std::string>& names) {
  names.clear();
  if (!CheckPathLength(directory.c_str())) return false;
  std::unique_ptr<DIR, DirCloser> dir(opendir(directory.empty() ? "." : directory.c_str()));
  if (!dir) {
    SetLastOSErrorFromErrno();
    return false;
  }
  // Entry names are relative to the listed directory, but stat resolves against the current one,
  // so the folder has to go in front.
  const std::string prefix =
      directory.empty() ? std::string() : (directory.back() == '/' ? directory : directory + "/");
  while (dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;  // hidden, "." and ".."
    // Some file systems report DT_UNKNOWN for entries; only then is the extra stat made.
    if (entry->d_type == DT_REG || (entry->d_type == DT_UNKNOWN && IsRegularFile(prefix + name))) {
      names.push_back(name);
    }
  }
  return true;
}

// Only the last "*" is ever retried, each time taking one more character, which keeps the work
// within about name length times mask length. With "abd" and "a*b*c", the second "*" swallows "d",
// the name ends with "c" still unmatched, and the result is false.
bool MatchesFileMask(const std::string& name, const std::string& mask) {
  // Iterative wildcard match: on a mismatch go back to just after the last "*".
  size_t n = 0, m = 0, star = std::string::npos, resume = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || Fold(mask[m]) == Fold(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      star = m++;
      resume = n;
    } else if (star != std::string::npos) {
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

bool FileExists(const std::string& path) {
  if (!CheckPathLength(path.c_str())) return false;
  return IsRegularFile(path);
}

int32_t FileAgeDos(const std::string& path) {
  if (!CheckPathLength(path.c_str())) return -1;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    SetLastOSErrorFromErrno();
    return -1;
  }
  if (!S_ISREG(info.st_mode)) return -1;
  tm local{};
  if (localtime_r(&info.st_mtime, &local) == nullptr) return -1;
  const int year = local.tm_year + 1900;
  // The year field has 7 bits counting from 1980, so 2107 (127) is the last one that fits.
  if (year < 1980 || year > 2107) return -1;
  const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  const uint32_t time = static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  // For example, 2024-03-05 14:30:10 gives date 0x5865 and time 0x73C5, together 0x586573C5.
  // Seconds are halved to fit 5 bits. From 2044 the top bit is set and the value is negative, so
  // callers must compare with -1 and not test the sign.
  return static_cast<int32_t>((date << 16) | time);
}

int FileReadOnlyState(const std::string& path) {
  if (!CheckPathLength(path.c_str())) return -1;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    SetLastOSError(kErrorFileNotFound);
    return -1;
  }
  // Looks at the mode bits, not at what this user may do: 0444 gives 1, while 0644 gives 0 for
  // everyone.
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? 1 : 0;
}

bool DeleteFile(const std::string& path) {
  if (!CheckPathLength(path.c_str())) return false;
  const int fd = HoldExclusively(path);
  if (fd < 0) return false;
  struct stat info {};
  // unlink needs write permission on the folder, not on the file, so the read-only rule has to be
  // enforced here.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    close(fd);  // a file with the read-only attribute is not deleted
    SetLastOSError(kErrorAccessDenied);
    return false;
  }
  const bool ok = unlink(path.c_str()) == 0;
  if (!ok) SetLastOSErrorFromErrno();
  close(fd);
  return ok;
}

bool RenameNoReplace(const std::string& oldPath, const std::string& newPath) {
  if (!CheckPathLength(oldPath.c_str()) || !CheckPathLength(newPath.c_str())) return false;
  const int fd = HoldExclusively(oldPath);
  if (fd < 0) return false;
  bool ok = renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) == 0;
  // Only these two errors mean the flag is unsupported. Others, such as EEXIST, are final and must
  // not reach the fallback.
  if (!ok && (errno == EINVAL || errno == ENOSYS)) {
    // File systems without RENAME_NOREPLACE: link refuses an existing target.
    ok = link(oldPath.c_str(), newPath.c_str()) == 0 && unlink(oldPath.c_str()) == 0;
  }
  if (!ok) SetLastOSErrorFromErrno();
  close(fd);
  return ok;
}

bool RenameReplacing(const std::string& oldPath, const std::string& newPath) {
  if (!CheckPathLength(oldPath.c_str()) || !CheckPathLength(newPath.c_str())) return false;
  const int from = HoldExclusively(oldPath);
  if (from < 0) return false;
  // An existing target must be free too: nobody may lose a file they hold open.
  int to = -1;
  struct stat info {};
  // lstat sees a dangling link as an existing target too. When there is no target, "to" stays -1
  // and only the source is held.
  if (lstat(newPath.c_str(), &info) == 0 && (to = HoldExclusively(newPath)) < 0) {
    close(from);
    return false;
  }
  const bool ok = rename(oldPath.c_str(), newPath.c_str()) == 0;
  if (!ok) SetLastOSErrorFromErrno();
  if (to >= 0) close(to);
  close(from);
  return ok;
}

namespace {

// The umask, read without changing it (umask(2) would set it for every thread at once).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The line holds octal text: "Umask:" followed by a tab and 0022 parses to 022, since stoul
    // skips the leading white space.
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

}  // namespace

bool ApplyDefaultFileMode(const std::string& path) {
  if (!CheckPathLength(path.c_str())) return false;
  // Read once per process, so a later umask change is not seen here. With mask 022 the file gets
  // 0644.
  static const mode_t mask = CurrentUmask();
  if (chmod(path.c_str(), 0666 & ~mask) != 0) {
    SetLastOSErrorFromErrno();
    return false;
  }
  return true;
}

std::string MakePrivateTempDir(const std::string& parent, const std::string& prefix) {
  std::string pattern = parent;
  if (!pattern.empty() && pattern.back() != '/') pattern += '/';
  pattern += prefix + "XXXXXX";
  if (!CheckPathLength(pattern.c_str())) return {};
  // mkdtemp replaces the six X characters in place, so it needs a writable, zero-terminated copy.
  // Parent "/tmp" and prefix "job" give the pattern "/tmp/jobXXXXXX".
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {  // mode 0700
    SetLastOSErrorFromErrno();
    return {};
  }
  return std::string(buffer.data());
}

bool SyncDirectory(const std::string& directory) {
  if (!CheckPathLength(directory.c_str())) return false;
  const int fd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetLastOSErrorFromErrno();
    return false;
  }
  const bool ok = fsync(fd) == 0;
  if (!ok) SetLastOSErrorFromErrno();
  close(fd);
  return ok;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/a" the part before the slash is empty, which would no longer mean the root.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool LiesInFolder(const std::string& path, const std::string& folder) {
  if (!CheckPathLength(path.c_str()) || !CheckPathLength(folder.c_str())) return false;
  char resolvedFolder[PATH_MAX];
  if (realpath(folder.empty() ? "." : folder.c_str(), resolvedFolder) == nullptr) {
    SetLastOSErrorFromErrno();
    return false;
  }
  char resolved[PATH_MAX];
  struct stat info {};
  // lstat finds the link itself, so a dangling link enters this branch and fails in realpath
  // instead of being taken for a file yet to be made.
  if (lstat(path.c_str(), &info) == 0) {
    if (realpath(path.c_str(), resolved) == nullptr) {
      SetLastOSErrorFromErrno();
      return false;
    }
    // Compares the immediate parent, so a file deeper inside a subfolder does not count.
    return DirectoryOf(resolved) == resolvedFolder;
  }
  if (realpath(DirectoryOf(path).c_str(), resolved) == nullptr) {
    SetLastOSErrorFromErrno();
    return false;
  }
  return std::string(resolved) == resolvedFolder;
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ResolveCaseInsensitive(const std::string& path) {
  if (path.size() > kMaxPathLength) return path;
  struct stat info {};
  // An exact name wins before the scan, even when other spellings lie beside it.
  if (lstat(path.c_str(), &info) == 0) return path;
  const std::string name = NameOf(path);
  if (name.empty()) return path;
  const std::string folder = DirectoryOf(path);
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return path;
  std::string found;
  int matches = 0;
  // The scan runs to the end rather than stopping at the first hit, because a second match makes
  // the answer ambiguous.
  while (dirent* entry = readdir(dir.get())) {
    if (SameIgnoringCase(entry->d_name, name)) {
      found = entry->d_name;
      ++matches;
    }
  }
  if (matches != 1) return path;
  const size_t slash = path.rfind('/');
  // Keeps the folder part as the caller wrote it; a bare name comes back bare, without "./".
  return slash == std::string::npos ? found : path.substr(0, slash + 1) + found;
}

}  // namespace platform

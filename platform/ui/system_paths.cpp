/*
 * Answers from the environment and the password database, both read anew at each call.
 * ApplicationDataFolder prefers the environment, while CurrentUserName asks the database first and
 * the environment only when that gives no name. ApplicationDataFolder only builds a path;
 * ForceDirectories is what creates one.
 */
#include "platform/ui/system_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/locale/cp1252.h"

namespace platform {
namespace {

// The password database's entry of the user running the program, or an empty entry.
struct UserEntry {
  std::string name;
  std::string home;
};

UserEntry ThisUser() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
  passwd entry{};
  passwd* found = nullptr;
  // A return of 0 with a null result means there is no such user. The entry's strings point into
  // the buffer, so they are copied before it goes.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return UserEntry{found->pw_name != nullptr ? found->pw_name : "", found->pw_dir != nullptr ? found->pw_dir : ""};
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string ApplicationDataFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return WithSlash(config);
  const char* home = std::getenv("HOME");
  std::string base = home != nullptr && home[0] == '/' ? std::string(home) : ThisUser().home;
  return WithSlash(WithSlash(base) + ".config");
}

bool ForceDirectories(const std::string& folder) {
  if (folder.empty()) return false;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // Asks the disk, since create_directories also answers false for a folder that was there
  // already.
  return std::filesystem::is_directory(folder, error);
}

std::string CurrentUserName() {
  std::string name = ThisUser().name;
  if (name.empty()) {
    for (const char* variable : {"USER", "LOGNAME"}) {
      const char* value = std::getenv(variable);
      if (value != nullptr && value[0] != '\0') {
        name = value;
        break;
      }
    }
  }
  // Converted before the cut, so that 30 bytes are 30 characters and none is split.
  name = Utf8ToCp1252(name);
  if (name.size() > 30) name.resize(30);
  return name;
}

}  // namespace platform

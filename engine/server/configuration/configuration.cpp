/*
 * Holds the server's settings, users, databases, procedures and scheduled events in one
 * ConfigurationData and keeps the configuration file in step with it. Public methods take the one
 * lock; those that edit settings or entries hand a small function to Change, which copies the
 * data, applies the edit, saves, and puts the copy back if the save fails. Connection counts and
 * an event's running state are altered directly, without a save. Load needs the file name set
 * first and makes a cipher itself if SetPassword was not called. Rights questions are answered
 * from the administrator flag first, then from the entry lists of the database or procedure.
 */
#include "engine/server/configuration/configuration.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/md5.h"
#include "engine/core/values/str_like.h"
#include "engine/server/configuration/configuration_file.h"
#include "platform/os/directory.h"
#include "platform/os/os_error.h"
#include "platform/os/system_info.h"

namespace cairn {
namespace {

// Longest text, in bytes, that Cut lets through; a 300-byte description keeps its first 255 bytes.
constexpr size_t kMaxSettingText = 255;
constexpr std::string_view kConfigurationExtension = ".scf";
constexpr std::string_view kBackupExtension = ".scb";

// Shortens without reporting it, so a caller that stores a cut text gets no sign that the end was
// dropped.
std::string Cut(std::string_view text) { return std::string(text.substr(0, kMaxSettingText)); }

// The pointer leads into the map itself, so it may be used only while the lock is held and the
// entry has not been erased. Null means no such name.
template <typename T>
T* Find(NameMap<T>& map, std::string_view name) {
  const auto found = map.find(name);
  return found == map.end() ? nullptr : &found->second;
}
template <typename T>
const T* Find(const NameMap<T>& map, std::string_view name) {
  const auto found = map.find(name);
  return found == map.end() ? nullptr : &found->second;
}
// Copies the names out, so the list stays usable after the lock is released, in the map's own
// order.
template <typename T>
std::vector<std::string> NamesOf(const NameMap<T>& map) {
  std::vector<std::string> names;
  for (const auto& entry : map) names.push_back(entry.first);
  return names;
}

// Equal in length and characters, taking the same time wherever they first differ.
bool SameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char differ = 0;
  // Gathers the differing bits of every position instead of stopping at the first. For "abc" and
  // "abd" the last pair gives 0x63 ^ 0x64 = 0x07, so differ ends as 7 and the answer is false.
  for (size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

// Makes a relative directory absolute against the process's current directory, then tidies it as
// text: "/data/x/../y" becomes "/data/y". The tidying does not look at the disk, so links are not
// resolved. If the system cannot answer, the directory comes back as it was given.
std::string FullPath(const std::string& directory) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(directory, error);
  return error ? directory : full.lexically_normal().string();
}

// Returns the complete contents or throws, never a shortened buffer: a caller would otherwise
// decode, or keep as the backup, only part of a file. An empty file gives an empty vector.
std::vector<uint8_t> ReadWholeFile(platform::File& file) {
  const int64_t size = file.Size();
  if (size < 0) throw ConfigurationFileError("the file cannot be read");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  int64_t done = 0;
  // One ReadAt may deliver less than was asked for, so reading goes on from where the last one
  // ended. Zero bytes before the expected size, as when the file shrank meanwhile, counts as a
  // failure and also keeps the loop from running forever.
  while (done < size) {
    const int64_t got = file.ReadAt(done, bytes.data() + done, size - done);
    if (got <= 0) throw ConfigurationFileError("the file cannot be read");
    done += got;
  }
  return bytes;
}

// Writes bytes to path whole or not at all: a temporary file, synced, renamed over the path. The
// temporary file is made new each time, owner-only: whatever waits at its name (a leftover
// another user may write, a link to some other file) is removed first, never written through.
void WriteWholeFile(platform::FileSystem& fileSystem, const std::string& path, std::span<const uint8_t> bytes) {
  const std::string temporary = path + ".tmp";
  // A missing temporary file is the usual case and no error. Any other failure stops here, because
  // the old thing would still be at that name.
  if (!fileSystem.Unlink(temporary) && platform::LastOSError() != platform::kErrorFileNotFound) {
    throw std::runtime_error("cannot remove " + temporary);
  }
  // With must_not_exist the creation fails, rather than opening what is there, if something took
  // the name after the Unlink.
  std::unique_ptr<platform::File> file = fileSystem.Create(temporary, {.must_not_exist = true, .owner_only = true});
  if (!file) throw std::runtime_error("cannot create " + temporary);
  // The contents must be on disk before the rename; otherwise a power cut could leave the final
  // name pointing at a file whose data never arrived. A short write counts as a failure, and the
  // file at path is still untouched at this point.
  if (file->WriteAt(0, bytes.data(), static_cast<int64_t>(bytes.size())) != static_cast<int64_t>(bytes.size()) ||
      !file->Sync() || !file->Close()) {
    throw std::runtime_error("cannot write " + temporary);
  }
  file.reset();
  if (!fileSystem.Rename(temporary, path, platform::RenameMode::kReplace)) {
    throw std::runtime_error("cannot rename " + temporary + " to " + path);
  }
  // Syncing the folder makes the rename itself last through a power cut, not just the file's
  // contents.
  fileSystem.SyncDirectory(platform::DirectoryOf(path));
}

}  // namespace

TConfiguration::TConfiguration(EngineServices& services, ServerLog& log, StoreLimits limits,
                               platform::FileSystem& fileSystem)
    : services_(services), log_(log), limits_(limits), file_system_(fileSystem) {
  // Gives a usable temporary directory even before Load has run.
  data_.server.temporary_directory = platform::TempDirectory();
}

// ---- Store and file

void TConfiguration::SetPassword(std::string_view password) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The cipher is tested first so that the very first call builds the key even when the password
  // equals the one password_ starts with. Later calls with an equal password keep the existing
  // key.
  if (!cipher_.empty() && SameName(password, password_)) return;
  password_ = Cut(password);
  // The key is derived from the shortened text, so two passwords that agree in their first 255
  // bytes give the same key. Only the cipher in memory changes here; the file takes the new key at
  // its next save.
  const MD5Digest key = MD5DigestOfString(password_);
  cipher_ = services_.CryptoInit(key.data(), static_cast<int32_t>(key.size()));
}

void TConfiguration::SetFileName(std::string fileName) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  file_name_ = std::move(fileName);
}

std::string TConfiguration::FileName() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return file_name_;
}

// Takes the lock through FileName, which works inside SaveLocked because the mutex is recursive.
// "server.scf" gives "server.scb".
std::string TConfiguration::BackupFileName() const {
  return ForceFileExt(FileName(), kConfigurationExtension, kBackupExtension);
}

void TConfiguration::SetDefaults(const FirstAdministrator& first) {
  // Starting from an empty ConfigurationData also clears the temporary directory the constructor
  // set, which is why it is filled in again.
  data_ = ConfigurationData{};
  data_.server.temporary_directory = platform::TempDirectory();
  // IsAddressAllowed needs at least one matching allowed pattern, so with an empty list every
  // address would be refused, the first administrator's included.
  data_.server.allowed_addresses.push_back("*");
  ConfigUser admin;
  admin.full_name = "Server Administrator";
  admin.password = Cut(first.password);
  admin.description =
      "Default Administrator - For security reasons please remove after establishing existing users and "
      "administrators";
  admin.administrator = true;
  data_.users.emplace(Cut(first.name), std::move(admin));
  NumberAccounts();
}

// Touches only users whose account is still 0, so numbers already given stay as they are.
// last_account_ is not reset by a reload: if it stands at 7, the next unnumbered user gets 8.
// Counting begins at 1, which leaves 0 free to mean no user.
void TConfiguration::NumberAccounts() {
  for (auto& [name, user] : data_.users) {
    if (user.account == 0) user.account = ++last_account_;
  }
}

// Raises values that are too low instead of refusing them: with the default limits a connection
// timeout of 10 becomes 60, while 90 stays 90. Both Load and SetServerConfig pass through here, so
// neither a file nor a request can get below the floors.
void TConfiguration::ApplyFloors(ServerConfig& config) const {
  config.connection_timeout = std::max(config.connection_timeout, limits_.min_connection_timeout);
  config.dead_session_interval = std::max(config.dead_session_interval, limits_.min_dead_session_interval);
  config.temporary_directory = Cut(config.temporary_directory);
}

void TConfiguration::Load(const FirstAdministrator& first) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Decoding and saving both need a cipher, so one is made when the caller set no password.
  if (cipher_.empty()) SetPassword("");
  std::unique_ptr<platform::File> file =
      file_system_.Open(file_name_, platform::OpenAccess::kReadOnly, platform::ShareAccess::kShared);
  // Only a file that is truly missing leads to the defaults. The error must be read right after
  // Open, before another system call can replace it; a file that exists but cannot be opened goes
  // on to the refusal below.
  if (!file && platform::LastOSError() == platform::kErrorFileNotFound) {
    SetDefaults(first);
    ApplyFloors(data_.server);
    // The defaults are not written yet; the first change saves them together with itself.
    modified_ = false;
    return;
  }
  try {
    // Thrown inside the try so that a failed open is logged and reported by the same handler as a
    // file that does not decode.
    if (!file) throw ConfigurationFileError("the file cannot be opened");
    const std::vector<uint8_t> bytes = ReadWholeFile(*file);
    file.reset();
    // The size test keeps the eight-byte read inside the buffer. The layout is judged from the raw
    // bytes, since the decoded data carries no mark of it that is used here.
    const bool old = bytes.size() >= 8 && bytes::GetU64(bytes, 0) < 40'000;
    // If decoding throws, the assignment does not happen and data_ keeps what it held.
    data_ = DecodeConfigurationFile(bytes, services_, cipher_);
    NumberAccounts();
    ApplyFloors(data_.server);
    // An old file is saved at once in today's layout, so it is read the old way only once.
    modified_ = old;
  } catch (const std::exception& error) {
    log_.Log(LogCategory::kError, ServerEvent::kConfiguration,
             "Configuration file corrupted or invalid, server not started - " + file_name_ + ": " + error.what());
    throw ConfigurationFileError(std::string("Configuration file ") + file_name_ + " cannot be used: " + error.what());
  }
  // A failed save here does not fail the load: it is logged, modified_ stays set, and the next
  // save tries again.
  if (modified_) SaveLocked();
}

// True also when there was nothing to write.
bool TConfiguration::Save() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return SaveLocked().empty();
}

// The caller must hold the lock. Failures come back as text instead of an exception, so each
// caller decides: Change undoes and throws, SetEventCompleted carries on.
std::string TConfiguration::SaveLocked() {
  if (!modified_) return {};
  try {
    // Encoding comes before any file is touched, so a failure in it leaves both the configuration
    // file and the backup as they were.
    const std::vector<uint8_t> bytes = EncodeConfigurationFile(data_, services_, cipher_);
    // When the file does not open, as at the first save, there is no backup step. When it does,
    // the backup is finished before the main file is replaced, and a failed backup ends the save
    // with the main file unchanged.
    if (std::unique_ptr<platform::File> previous =
            file_system_.Open(file_name_, platform::OpenAccess::kReadOnly, platform::ShareAccess::kShared)) {
      const std::vector<uint8_t> old = ReadWholeFile(*previous);
      // Closed before its name is replaced, since some platforms refuse to rename over an open
      // file.
      previous.reset();
      WriteWholeFile(file_system_, BackupFileName(), old);
    }
    WriteWholeFile(file_system_, file_name_, bytes);
    // Cleared only once the new file is in place, so any earlier failure leaves the change marked
    // as still to be saved.
    modified_ = false;
    return {};
  } catch (const std::exception& error) {
    std::string failure = std::string("Server could not save configuration file to disk - ") + error.what();
    log_.Log(LogCategory::kError, ServerEvent::kConfiguration, failure);
    return failure;
  }
}

bool TConfiguration::Modified() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return modified_;
}

// The caller holds the lock from before the copy until after the save, so no other thread sees a
// change that may yet be undone. The function passed in must return false before it alters
// anything, because that path restores nothing.
template <typename Apply>
bool TConfiguration::Change(Apply apply) {
  ConfigurationData before = data_;
  // The flag may already be set by an earlier failed save, such as one from SetEventCompleted.
  // Putting back the old value rather than false keeps that earlier change waiting for its turn.
  const bool was_modified = modified_;
  if (!apply()) return false;
  modified_ = true;
  const std::string failure = SaveLocked();
  if (failure.empty()) return true;
  // Moving the copy back replaces every entry, so pointers and iterators into data_ taken before
  // the call must not be used after a failure. last_account_ is left alone, so a number given to
  // an undone user is not given again.
  data_ = std::move(before);
  modified_ = was_modified;
  throw ConfigurationSaveError(failure);
}

void TConfiguration::CheckTempDirectory() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::error_code error;
  const std::string& directory = data_.server.temporary_directory;
  // An empty setting skips all three checks and falls to the system's directory.
  if (!directory.empty() && std::filesystem::is_directory(directory, error)) return;
  if (!directory.empty() && std::filesystem::create_directories(directory, error) && !error) return;
  // create_directories also answers false when it made nothing, for example because another
  // process made the directory after the first check, so existence decides once more.
  if (!directory.empty() && std::filesystem::is_directory(directory, error)) return;
  data_.server.temporary_directory = platform::TempDirectory();
}

// ---- Server settings

ServerConfig TConfiguration::GetServerConfig() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return data_.server;
}

// The edit cannot decline, so the call either returns true or throws ConfigurationSaveError. The
// floors are applied to the parameter first, so GetServerConfig may return higher values than were
// passed in.
bool TConfiguration::SetServerConfig(ServerConfig config) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Change([&] {
    ApplyFloors(config);
    data_.server = std::move(config);
    return true;
  });
}

// This getter and the ones after it only report the stored value. CheckLogin and AddUserConnection
// do not consult it, so applying it is up to the caller.
bool TConfiguration::DenyLogins() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return data_.server.deny_logins;
}
uint16_t TConfiguration::MaxConnections() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return data_.server.max_connections;
}
uint16_t TConfiguration::ConnectionTimeout() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return data_.server.connection_timeout;
}
uint16_t TConfiguration::DeadSessionInterval() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return data_.server.dead_session_interval;
}
uint16_t TConfiguration::DeadSessionExpires() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return data_.server.dead_session_expires;
}
uint16_t TConfiguration::MaxDeadSessions() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return data_.server.max_dead_sessions;
}
std::string TConfiguration::TemporaryDirectory() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return data_.server.temporary_directory;
}

// A blocked pattern wins over an allowed one, and an empty allowed list admits nobody.
bool TConfiguration::IsAddressAllowed(std::string_view address) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const auto matches = [&](const std::string& pattern) { return MatchesPattern(address, pattern); };
  const ServerConfig& server = data_.server;
  return std::any_of(server.allowed_addresses.begin(), server.allowed_addresses.end(), matches) &&
         std::none_of(server.blocked_addresses.begin(), server.blocked_addresses.end(), matches);
}

// ---- Users

bool TConfiguration::AddUser(std::string_view name, const ConfigUser& user) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Change([&] {
    if (Find(data_.users, name) != nullptr) return false;
    ConfigUser added = user;
    // The connection count and account belong to the store, so whatever the caller's copy holds in
    // them is ignored.
    added.user_connections = 0;
    added.account = ++last_account_;
    data_.users.emplace(Cut(name), std::move(added));
    return true;
  });
}

// Overwrites the whole record and then puts back what the caller may not set. An empty password
// means "keep the present one", so this call cannot blank a password.
bool TConfiguration::ModifyUser(std::string_view name, const ConfigUser& user) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Change([&] {
    ConfigUser* found = Find(data_.users, name);
    if (found == nullptr) return false;
    const uint16_t connections = found->user_connections;
    const uint64_t account = found->account;
    // The old password has to be taken out before the assignment below overwrites it.
    std::string password = user.password.empty() ? std::move(found->password) : user.password;
    *found = user;
    found->password = std::move(password);
    found->user_connections = connections;
    found->account = account;
    return true;
  });
}

bool TConfiguration::SetUserPassword(std::string_view name, std::string_view password) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Change([&] {
    ConfigUser* found = Find(data_.users, name);
    if (found == nullptr) return false;
    found->password = Cut(password);
    return true;
  });
}

bool TConfiguration::DeleteUser(std::string_view name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Change([&] {
    const auto found = data_.users.find(name);
    if (found == data_.users.end()) return false;
    data_.users.erase(found);
    // Without this, a user added later under the same name would inherit the rights left behind in
    // these lists.
    const auto drop_entry = [&](NameMap<int32_t>& users) {
      if (const auto entry = users.find(name); entry != users.end()) users.erase(entry);
    };
    for (auto& [database_name, database] : data_.databases) drop_entry(database.users);
    for (auto& [procedure_name, procedure] : data_.procedures) drop_entry(procedure.users);
    return true;
  });
}

bool TConfiguration::GetUser(std::string_view name, ConfigUser& user) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const ConfigUser* found = Find(data_.users, name);
  if (found != nullptr) user = *found;
  return found != nullptr;
}

std::vector<std::string> TConfiguration::GetUserNames() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return NamesOf(data_.users);
}

// An unknown name and a wrong password give the same answer. Nothing is counted here;
// AddUserConnection does that separately.
bool TConfiguration::CheckLogin(std::string_view name, std::string_view password) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const ConfigUser* found = Find(data_.users, name);
  return found != nullptr && SameSecret(found->password, password);
}

bool TConfiguration::AddUserConnection(std::string_view name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ConfigUser* found = Find(data_.users, name);
  // The limit is the highest count allowed: with a maximum of 5, the fifth connection passes and
  // the sixth is refused, and a maximum of 0 admits none. The addition is done in int, so a full
  // 16-bit count does not wrap to 0 and slip under the limit.
  if (found == nullptr || found->user_connections + 1 > found->max_user_connections) return false;
  ++found->user_connections;
  return true;
}

void TConfiguration::RemoveUserConnection(std::string_view name, uint64_t account) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ConfigUser* found = Find(data_.users, name);
  // A session of user number 3 that ends after the name was deleted and added again as number 9
  // must not lower the new user's count. Account 0 skips this test and goes by name alone.
  if (found == nullptr || (account != 0 && found->account != account)) return;
  // Stops at zero, since an unsigned count would otherwise wrap to its largest value and lock the
  // user out.
  if (found->user_connections > 0) --found->user_connections;
}

uint64_t TConfiguration::AccountOf(std::string_view name) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const ConfigUser* found = Find(data_.users, name);
  return found == nullptr ? 0 : found->account;
}

bool TConfiguration::IsAdministrator(std::string_view name) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const ConfigUser* found = Find(data_.users, name);
  return found != nullptr && found->administrator;
}

// ---- Databases

DatabaseChange TConfiguration::ChangeDatabase(std::string_view name, std::string_view description,
                                              std::string_view directory, bool adding) {
  if (name.size() > kMaxDatabaseNameLength) return {.done = false, .directory_failed = false, .name_refused = true};
  ConfigDatabase* found = Find(data_.databases, name);
  // Refuses both adding a name that exists and modifying one that does not; the answer then has
  // all three flags false.
  if (adding == (found != nullptr)) return {};
  const std::string stored = Cut(NormalizePathDelimiters(directory));
  if (!stored.empty()) {
    std::error_code error;
    // The full path is used only for looking and creating, while the directory is stored as given.
    // A relative one therefore follows the process's current directory each time it is expanded.
    const std::string full = FullPath(stored);
    if (!std::filesystem::is_directory(full, error)) {
      std::filesystem::create_directories(full, error);
      // Existence is asked again instead of trusting the result of create_directories, so a
      // directory someone else made in the meantime counts as success. One made here stays on disk
      // even if the save below fails.
      if (!std::filesystem::is_directory(full, error)) return {.done = false, .directory_failed = true};
    }
  }
  const bool done = Change([&] {
    // found is still valid when modifying, because Change copies data_ and leaves the original in
    // place for the edit. When adding it was null and now points at the new entry, so both cases
    // share the assignments below.
    if (adding) found = &data_.databases.emplace(Cut(name), ConfigDatabase{}).first->second;
    // Only these two fields are set, so modifying a database keeps its user entries.
    found->description = Cut(description);
    found->directory = stored;
    return true;
  });
  return {.done = done, .directory_failed = false};
}

DatabaseChange TConfiguration::AddDatabase(std::string_view name, std::string_view description,
                                           std::string_view directory) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return ChangeDatabase(name, description, directory, true);
}

DatabaseChange TConfiguration::ModifyDatabase(std::string_view name, std::string_view description,
                                              std::string_view directory) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return ChangeDatabase(name, description, directory, false);
}

bool TConfiguration::DeleteDatabase(std::string_view name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Change([&] {
    const auto found = data_.databases.find(name);
    if (found == data_.databases.end()) return false;
    data_.databases.erase(found);
    return true;
  });
}

// Gives the directory as stored and asks for no rights, unlike GetDatabaseDirectory. The outputs
// are left untouched when the name is missing.
bool TConfiguration::GetDatabase(std::string_view name, std::string& description, std::string& directory) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const ConfigDatabase* found = Find(data_.databases, name);
  if (found == nullptr) return false;
  description = found->description;
  directory = found->directory;
  return true;
}

namespace {

// This helper and the four after it serve databases and procedures alike, as both keep a users map
// from pattern to rights. Here the pattern is a plain key, not matched against user names. The
// three that change something return false before altering anything, as Change requires.
template <typename Entry>
bool AddPatternUser(NameMap<Entry>& map, std::string_view name, std::string_view pattern, int32_t rights) {
  Entry* found = Find(map, name);
  if (found == nullptr || Find(found->users, pattern) != nullptr) return false;
  found->users.emplace(Cut(pattern), rights);
  return true;
}

template <typename Entry>
bool ModifyPatternUser(NameMap<Entry>& map, std::string_view name, std::string_view pattern, int32_t rights) {
  Entry* found = Find(map, name);
  int32_t* entry = found == nullptr ? nullptr : Find(found->users, pattern);
  if (entry == nullptr) return false;
  *entry = rights;
  return true;
}

template <typename Entry>
bool DeletePatternUser(NameMap<Entry>& map, std::string_view name, std::string_view pattern) {
  Entry* found = Find(map, name);
  if (found == nullptr) return false;
  const auto user = found->users.find(pattern);
  if (user == found->users.end()) return false;
  found->users.erase(user);
  return true;
}

// Leaves rights untouched when there is no such entry, so the caller must look at the result
// before using it.
template <typename Entry>
bool GetPatternUser(const NameMap<Entry>& map, std::string_view name, std::string_view pattern, int32_t& rights) {
  const Entry* found = Find(map, name);
  const int32_t* entry = found == nullptr ? nullptr : Find(found->users, pattern);
  if (entry != nullptr) rights = *entry;
  return entry != nullptr;
}

template <typename Entry>
bool PatternUserNames(const NameMap<Entry>& map, std::string_view name, std::vector<std::string>& names) {
  const Entry* found = Find(map, name);
  if (found == nullptr) return false;
  names = NamesOf(found->users);
  return true;
}

}  // namespace

bool TConfiguration::AddDatabaseUser(std::string_view database, std::string_view pattern, int32_t rights) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Change([&] { return AddPatternUser(data_.databases, database, pattern, rights); });
}

bool TConfiguration::ModifyDatabaseUser(std::string_view database, std::string_view pattern, int32_t rights) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Change([&] { return ModifyPatternUser(data_.databases, database, pattern, rights); });
}

bool TConfiguration::DeleteDatabaseUser(std::string_view database, std::string_view pattern) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Change([&] { return DeletePatternUser(data_.databases, database, pattern); });
}

bool TConfiguration::GetDatabaseUser(std::string_view database, std::string_view pattern, int32_t& rights) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return GetPatternUser(data_.databases, database, pattern, rights);
}

// Takes no lock itself; its callers hold it. A name without a user record is not refused outright:
// it is still judged by the database's entries.
bool TConfiguration::ReadableBy(std::string_view user, const ConfigDatabase& database) const {
  const ConfigUser* found = Find(data_.users, user);
  if (found != nullptr && found->administrator) return true;
  return HasRight(RightsOf(database.users, user), DatabaseRight::kRead);
}

std::vector<std::string> TConfiguration::GetDatabaseNames(std::string_view user, bool readableOnly) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::vector<std::string> names;
  for (const auto& [name, database] : data_.databases) {
    if (!readableOnly || ReadableBy(user, database)) names.push_back(name);
  }
  return names;
}

bool TConfiguration::GetDatabaseUserNames(std::string_view database, std::vector<std::string>& names) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return PatternUserNames(data_.databases, database, names);
}

// The pointer is good only while the caller keeps the lock.
const ConfigDatabase* TConfiguration::FindServed(std::string_view database) const {
  return database.size() > kMaxDatabaseNameLength ? nullptr : Find(data_.databases, database);
}

bool TConfiguration::GetDatabaseDirectory(std::string_view user, std::string_view database,
                                          std::string& directory) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const ConfigDatabase* found = FindServed(database);
  // A missing database and one the user may not read give the same answer, so the caller cannot
  // tell which it was.
  if (found == nullptr || !ReadableBy(user, *found)) return false;
  // An empty directory is handed on as empty rather than expanded, so the caller can tell that
  // none was set.
  directory = found->directory.empty() ? std::string() : FullPath(found->directory);
  return true;
}

int32_t TConfiguration::GetDatabaseRights(std::string_view user, std::string_view database) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const ConfigUser* found_user = Find(data_.users, user);
  // Decided before the database is looked up, so a result of kAllRights does not prove that the
  // database exists.
  if (found_user != nullptr && found_user->administrator) return kAllRights;
  const ConfigDatabase* found = FindServed(database);
  return found == nullptr ? 0 : RightsOf(found->users, user);
}

// ---- Procedures

bool TConfiguration::AddProcedure(std::string_view name, std::string_view description) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Change([&] {
    if (Find(data_.procedures, name) != nullptr) return false;
    data_.procedures.emplace(Cut(name), ConfigProcedure{.description = Cut(description), .users = {}});
    return true;
  });
}

// Replaces only the description; the procedure's user entries stay.
bool TConfiguration::ModifyProcedure(std::string_view name, std::string_view description) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Change([&] {
    ConfigProcedure* found = Find(data_.procedures, name);
    if (found == nullptr) return false;
    found->description = Cut(description);
    return true;
  });
}

bool TConfiguration::DeleteProcedure(std::string_view name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Change([&] {
    const auto found = data_.procedures.find(name);
    if (found == data_.procedures.end()) return false;
    data_.procedures.erase(found);
    return true;
  });
}

bool TConfiguration::GetProcedure(std::string_view name, std::string& description) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const ConfigProcedure* found = Find(data_.procedures, name);
  if (found != nullptr) description = found->description;
  return found != nullptr;
}

bool TConfiguration::AddProcedureUser(std::string_view procedure, std::string_view pattern, int32_t rights) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Change([&] { return AddPatternUser(data_.procedures, procedure, pattern, rights); });
}

bool TConfiguration::ModifyProcedureUser(std::string_view procedure, std::string_view pattern, int32_t rights) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Change([&] { return ModifyPatternUser(data_.procedures, procedure, pattern, rights); });
}

bool TConfiguration::DeleteProcedureUser(std::string_view procedure, std::string_view pattern) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Change([&] { return DeletePatternUser(data_.procedures, procedure, pattern); });
}

bool TConfiguration::GetProcedureUser(std::string_view procedure, std::string_view pattern, int32_t& rights) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return GetPatternUser(data_.procedures, procedure, pattern, rights);
}

std::vector<std::string> TConfiguration::GetProcedureNames(std::string_view user, bool executableOnly) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::vector<std::string> names;
  for (const auto& entry : data_.procedures) {
    // CanExecuteProcedure takes the lock again on the same thread, which is one reason the mutex
    // must be recursive.
    if (!executableOnly || CanExecuteProcedure(user, entry.first)) names.push_back(entry.first);
  }
  return names;
}

bool TConfiguration::GetProcedureUserNames(std::string_view procedure, std::vector<std::string>& names) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return PatternUserNames(data_.procedures, procedure, names);
}

bool TConfiguration::CanExecuteProcedure(std::string_view user, std::string_view procedure) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const ConfigProcedure* found = Find(data_.procedures, procedure);
  // Existence comes first here, unlike in GetDatabaseRights: even an administrator gets false for
  // a missing procedure.
  if (found == nullptr) return false;
  const ConfigUser* found_user = Find(data_.users, user);
  if (found_user != nullptr && found_user->administrator) return true;
  return (RightsOf(found->users, user) & kExecuteRight) != 0;
}

// ---- Scheduled events

bool TConfiguration::AddEvent(std::string_view name, const ConfigEvent& event) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Change([&] {
    if (Find(data_.events, name) != nullptr) return false;
    ConfigEvent added = event;
    added.description = Cut(added.description);
    // Run state carried in the caller's copy is dropped, so an event copied from another one
    // starts fresh.
    added.last_run = 0;
    added.running = false;
    data_.events.emplace(Cut(name), std::move(added));
    return true;
  });
}

bool TConfiguration::ModifyEvent(std::string_view name, const ConfigEvent& event) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Change([&] {
    ConfigEvent* found = Find(data_.events, name);
    if (found == nullptr) return false;
    ConfigEvent changed = event;
    changed.description = Cut(changed.description);
    // The run state survives an edit made while the event is running: ClaimEvent still sees it as
    // running, and SetEventCompleted still finds the scheduled time of that run.
    changed.last_run = found->last_run;
    changed.running = found->running;
    changed.scheduled_time = found->scheduled_time;
    *found = std::move(changed);
    return true;
  });
}

bool TConfiguration::DeleteEvent(std::string_view name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Change([&] {
    const auto found = data_.events.find(name);
    if (found == data_.events.end()) return false;
    data_.events.erase(found);
    return true;
  });
}

bool TConfiguration::GetEvent(std::string_view name, ConfigEvent& event) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const ConfigEvent* found = Find(data_.events, name);
  if (found != nullptr) event = *found;
  return found != nullptr;
}

std::vector<std::string> TConfiguration::GetEventNames() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return NamesOf(data_.events);
}

void TConfiguration::SetEventRunning(std::string_view name, bool running, double scheduledTime) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ConfigEvent* found = Find(data_.events, name);
  if (found == nullptr) return;
  found->running = running;
  // Stopping leaves the scheduled time in place, so SetEventCompleted can still record it
  // afterwards.
  if (running) found->scheduled_time = scheduledTime;
}

bool TConfiguration::ClaimEvent(std::string_view name,
                                const std::function<std::optional<double>(const ConfigEvent&)>& due) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ConfigEvent* found = Find(data_.events, name);
  // A running event is turned away before due is asked.
  if (found == nullptr || found->running) return false;
  // due runs with the lock held, so other threads wait until it returns. It must not delete this
  // event through the store, because found is used again below.
  const std::optional<double> scheduled = due(*found);
  // Tests whether there is a time at all, not its value, so a scheduled time of 0 still claims the
  // event.
  if (!scheduled) return false;
  found->running = true;
  found->scheduled_time = *scheduled;
  return true;
}

// Records the time the run was planned for, not when it ended: planned at 100.0 and finished at
// 100.2 gives a last run of 100.0. The running flag is not cleared here; SetEventRunning does
// that. An event deleted during its run is passed over.
void TConfiguration::SetEventCompleted(std::string_view name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ConfigEvent* found = Find(data_.events, name);
  if (found == nullptr) return;
  // No request waits for this: a save that fails is logged and tried again at the next one.
  found->last_run = found->scheduled_time;
  // Saved without Change, so a failed write does not take last_run back: it stays in memory with
  // modified_ set.
  modified_ = true;
  SaveLocked();
}

}  // namespace cairn

/*
 * Keeps a session's passwords and its open local databases. Passwords move between a list in use
 * and a retired list, and lookups search only the first. Tables come here through their owner
 * session to find a key by text or by check value. Opening a database settles the folder first,
 * then shares an open database that matches or adds a new one.
 */
#include "engine/core/database/local_session.h"

#include <filesystem>
#include <system_error>

#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/engine_utils.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/locale_compare.h"
#include "platform/os/system_info.h"

namespace cairn {

LocalSession::LocalSession(TDataEngine& engine) : TDataSession(engine) {}

LocalSession::~LocalSession() {
  // Each database holds a reference to this session, so they are cleared while the session is
  // still whole.
  databases_.Clear();
  for (auto& password : passwords_) retired_passwords_.push_back(std::move(password));
  passwords_.clear();
}

void LocalSession::RegisterWithEngine() {
  EngineSessions::SetSessionFactory([](TDataEngine& engine) -> std::unique_ptr<EngineSessionState> {
    return std::make_unique<LocalSession>(engine);
  });
}

// ---- Passwords.

void LocalSession::AddPassword(std::string_view text) {
  // Keeps each text at most once in the list in use.
  if (text.empty() || FindPassword(text) != nullptr) return;
  for (auto it = retired_passwords_.begin(); it != retired_passwords_.end(); ++it) {
    if ((*it)->HasText(text)) {
      // The object is reused but joins at the end: add A, add B, remove A, add A leaves the order
      // B, A.
      passwords_.push_back(std::move(*it));
      retired_passwords_.erase(it);
      return;
    }
  }
  auto password = std::make_unique<TDataPassword>(Engine());
  password->SetText(text);
  passwords_.push_back(std::move(password));
}

void LocalSession::RemovePassword(std::string_view text) {
  for (auto it = passwords_.begin(); it != passwords_.end(); ++it) {
    if ((*it)->HasText(text)) {
      // Only ownership moves, so a pointer FindPassword gave out earlier stays valid.
      retired_passwords_.push_back(std::move(*it));
      passwords_.erase(it);
      return;
    }
  }
}

void LocalSession::RemoveAllPasswords() {
  for (auto& password : passwords_) retired_passwords_.push_back(std::move(password));
  passwords_.clear();
}

TDataPassword* LocalSession::FindPassword(std::string_view text) const {
  for (const auto& password : passwords_) {
    if (password->HasText(text)) return password.get();
  }
  return nullptr;
}

// On null, LocalTable::AcceptPassword calls the session's DoPassword and searches again.
TDataPassword* LocalSession::FindTablePassword(const MD5Digest& check) const {
  for (const auto& password : passwords_) {
    if (password->MatchesCheck(check)) return password.get();
  }
  return nullptr;
}

// ---- Databases.

LocalDatabaseHandle LocalSession::OpenLocalDatabase(std::string_view name, std::string_view directory,
                                                    const DatabaseOptions& options) {
  std::string path = TrimText(directory);
  if (path.empty()) {
    if (!IsMemoryDatabase(name)) path = IncludeTrailingPathDelimiter(platform::CurrentDirectory());
  } else {
    path = IncludeTrailingPathDelimiter(path);
    // A folder that is not there would open as a read-only database that holds nothing and never
    // could: the open says so instead. The in-memory database has no folder on the disk.
    std::error_code error;
    // With the error code, a failed check does not throw but counts as no folder.
    if (!IsMemoryDatabase(name) && !std::filesystem::is_directory(path, error)) {
      Engine().Errors().RaiseError(CAIRN_REMOTEINVDB, {.database = TrimText(name)});
    }
  }
  const std::string trimmedName = TrimText(name);
  // Without match_name the folder alone decides, so the shared database may carry another name
  // than the one asked for.
  LocalDatabaseHandle shared = databases_.Share([&](const LocalDatabase& database) {
    if (CompareShortText(database.Path(), path) != 0) return false;
    return !options.match_name ||
           CompareShortText(TrimText(database.GivenName()), trimmedName.substr(0, TDataDirectory::kMaxNameLength)) == 0;
  });
  if (shared) return shared;
  // keep_tables_open counts only here; a shared database keeps the setting it was made with.
  return databases_.Add(std::make_shared<LocalDatabase>(*this, path, trimmedName, options.keep_tables_open));
}

}  // namespace cairn

#include "engine/core/database/data_session.h"

#include <algorithm>
#include <cstring>

#include "engine/core/database/data_directory.h"
#include "engine/core/database/remote_session_interface.h"
#include "engine/core/values/engine_utils.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/locale_compare.h"
#include "engine/core/values/md5.h"
#include "engine/core/values/request_codes.h"
#include "platform/os/system_info.h"

namespace cairn {

// ---------------------------------------------------------------------------------------
// TDataPassword

void TDataPassword::SetText(std::string_view text) {
  text_ = std::string(text.substr(0, 255));
  const MD5Digest digest = MD5DigestOfString(text_);
  std::memcpy(digest_.data(), digest.data(), digest_.size());
  key_ = engine_->Services().CryptoInit(digest_.data(), static_cast<int32_t>(digest_.size()));
}

bool TDataPassword::MatchesCheck(const MD5Digest& check) const {
  MD5Digest copy = check;
  engine_->Services().DecryptBuffer(key_, copy.data(), copy.size());
  return copy == digest_;
}

void TDataPassword::Assign(const TDataPassword& other) {
  engine_ = other.engine_;
  text_ = other.text_;
  digest_ = other.digest_;
  key_ = other.key_;
}

MD5Digest TDataPassword::CheckValue() const {
  MD5Digest check = digest_;
  engine_->Services().EncryptBuffer(key_, check.data(), check.size());
  return check;
}

void TDataPassword::Encipher(uint8_t* data, size_t size) const { engine_->Services().EncryptBuffer(key_, data, size); }
void TDataPassword::Decipher(uint8_t* data, size_t size) const { engine_->Services().DecryptBuffer(key_, data, size); }

// ---------------------------------------------------------------------------------------
// TDataSession

TDataSession::TDataSession(TDataEngine& engine) : engine_(engine) {}

void TDataSession::RegisterWithEngine() {
  EngineSessions::SetSessionFactory([](TDataEngine& engine) -> std::unique_ptr<EngineSessionState> {
    return std::make_unique<TDataSession>(engine);
  });
}

TDataSession::~TDataSession() {
  FreeDatabases();
  // Only the local list: a remote session's passwords go with its server session.
  for (auto& password : passwords_) retired_passwords_.push_back(std::move(password));
  passwords_.clear();
}

void TDataSession::SetApplicationMode(bool on) {
  if (application_mode_ == on) return;
  if (on) {
    application_mode_ = true;
    saved_password_hook_ = password_hook_;
  } else {
    application_mode_ = false;
    password_hook_ = saved_password_hook_;
    saved_password_hook_ = {};
  }
}

void TDataSession::AttachRemote(std::unique_ptr<TRemoteSessionInterface> remote) { remote_ = std::move(remote); }

int64_t TDataSession::ServerVersion() const { return remote_ ? remote_->ServerVersion() : 0; }

void TDataSession::SetPrivateDir(std::string_view directory) {
  const std::string trimmed = TrimText(directory);
  private_dir_ = trimmed.empty() ? std::string() : IncludeTrailingPathDelimiter(trimmed);
}

std::string TDataSession::GetPrivateDir() const {
  return private_dir_.empty() ? IncludeTrailingPathDelimiter(platform::CurrentDirectory()) : private_dir_;
}

// ---- Passwords. Retired passwords are kept until the session goes: open tables may still
// hold copies of their keys.

void TDataSession::AddPassword(std::string_view text) {
  if (remote_) {
    TRemoteCall call(*remote_, REQUEST_ADDPASSWORD);
    call.WriteText(text);
    call.Send();
    return;
  }
  if (text.empty() || FindPassword(text) != nullptr) return;
  for (auto it = retired_passwords_.begin(); it != retired_passwords_.end(); ++it) {
    if ((*it)->HasText(text)) {
      passwords_.push_back(std::move(*it));
      retired_passwords_.erase(it);
      return;
    }
  }
  auto password = std::make_unique<TDataPassword>(engine_);
  password->SetText(text);
  passwords_.push_back(std::move(password));
}

void TDataSession::RemovePassword(std::string_view text) {
  if (remote_) {
    TRemoteCall call(*remote_, REQUEST_DELPASSWORD);
    call.WriteText(text);
    call.Send();
    return;
  }
  for (auto it = passwords_.begin(); it != passwords_.end(); ++it) {
    if ((*it)->HasText(text)) {
      retired_passwords_.push_back(std::move(*it));
      passwords_.erase(it);
      return;
    }
  }
}

void TDataSession::RemoveAllPasswords() {
  if (remote_) {
    TRemoteCall call(*remote_, REQUEST_DELALLPASSWORDS);
    call.Send();
    return;
  }
  for (auto& password : passwords_) retired_passwords_.push_back(std::move(password));
  passwords_.clear();
}

TDataPassword* TDataSession::FindPassword(std::string_view text) const {
  for (const auto& password : passwords_) {
    if (password->HasText(text)) return password.get();
  }
  return nullptr;
}

TDataPassword* TDataSession::FindTablePassword(const MD5Digest& check) const {
  for (const auto& password : passwords_) {
    if (password->MatchesCheck(check)) return password.get();
  }
  return nullptr;
}

bool TDataSession::DoPassword() { return password_hook_.Installed() ? password_hook_() : false; }

// ---- Databases.

TDataDirectory* TDataSession::OpenDatabase(std::string_view name, std::string_view directory, bool matchName,
                                           bool lookupOnly, bool keepTablesOpen) {
  if (remote_) return OpenRemoteDatabase(name, lookupOnly, keepTablesOpen);
  std::string path = TrimText(directory);
  if (path.empty()) {
    if (!IsMemoryDatabase(name)) path = IncludeTrailingPathDelimiter(platform::CurrentDirectory());
  } else {
    path = IncludeTrailingPathDelimiter(path);
  }
  const std::string trimmedName = TrimText(name);
  for (const auto& database : databases_) {
    if (CompareShortText(database->Path(), path) != 0) continue;
    if (matchName &&
        CompareShortText(TrimText(database->Name()), trimmedName.substr(0, TDataDirectory::kMaxNameLength)) != 0) {
      continue;
    }
    ++database->UseCount;
    return database.get();
  }
  auto database = std::make_unique<TDataDirectory>(*this, path, trimmedName);
  database->KeepTablesOpen = keepTablesOpen;
  database->UseCount = 1;
  databases_.push_back(std::move(database));
  return databases_.back().get();
}

TDataDirectory* TDataSession::OpenRemoteDatabase(std::string_view name, bool lookupOnly, bool keepTablesOpen) {
  const std::string trimmed = TrimText(name).substr(0, TDataDirectory::kMaxNameLength);
  auto shared = [&]() -> TDataDirectory* {
    for (const auto& database : databases_) {
      if (CompareShortText(database->Name(), trimmed) == 0) {
        ++database->UseCount;
        return database.get();
      }
    }
    return nullptr;
  };
  int32_t handle = 0;
  bool readOnly = false;
  if (!lookupOnly) {
    TRemoteCall call(*remote_, REQUEST_OPENDATADIR);
    call.WriteText(trimmed);
    if (remote_->ServerVersion() >= 41'700) call.WriteByte(keepTablesOpen ? 1 : 0);
    call.Send();
    handle = call.ReadInt32();
    readOnly = call.ReadByte() != 0;
  }
  if (TDataDirectory* database = shared()) return database;
  auto database = std::make_unique<TDataDirectory>(*this, "", trimmed);
  database->SetRemoteState(handle, readOnly);
  database->KeepTablesOpen = keepTablesOpen;
  database->UseCount = 1;
  databases_.push_back(std::move(database));
  return databases_.back().get();
}

std::vector<std::string> TDataSession::GetRemoteDatabaseNames() {
  std::vector<std::string> names;
  if (!remote_) return names;
  TRemoteCall call(*remote_, REQUEST_GETDBNAMES);
  call.Send();
  const int32_t count = call.ReadInt32();
  for (int32_t i = 0; i < count; ++i) names.push_back(call.ReadText());
  return names;
}

void TDataSession::CloseDatabase(TDataDirectory* database, bool localOnly) {
  const auto it = std::find_if(databases_.begin(), databases_.end(),
                               [database](const std::unique_ptr<TDataDirectory>& d) { return d.get() == database; });
  if (it == databases_.end() || (*it)->UseCount <= 0) return;
  if (--(*it)->UseCount > 0) return;
  std::unique_ptr<TDataDirectory> owned = std::move(*it);
  databases_.erase(it);
  if (remote_ && !localOnly) {
    // Closing on the server is best effort: the server drops the handle with the session.
    try {
      TRemoteCall call(*remote_, REQUEST_CLOSEDATADIR);
      call.WriteInt32(owned->ServerHandle());
      call.Send();
    } catch (...) {
    }
  }
  owned.reset();
}

void TDataSession::FreeDatabases() {
  while (!databases_.empty()) {
    std::unique_ptr<TDataDirectory> last = std::move(databases_.back());
    databases_.pop_back();
    last.reset();
  }
}

}  // namespace cairn

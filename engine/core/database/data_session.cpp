/*
 * Turns a password into a cipher key and keeps a session's private folder and password hook.
 * SetText digests the text and makes the key from the digest, and the cipher calls depend on that
 * key. CheckValue enciphers the digest with its own key, and MatchesCheck reverses this, so a
 * password can be tested against a stored value without storing its text.
 */
#include "engine/core/database/data_session.h"

#include <cstring>

#include "engine/core/values/engine_utils.h"
#include "engine/core/values/engine_utils_path.h"
#include "platform/os/system_info.h"

namespace cairn {

// ---------------------------------------------------------------------------------------
// TDataPassword

void TDataPassword::SetText(std::string_view text) {
  // Text past 255 bytes is dropped before hashing, so passwords that differ only beyond that point
  // give the same key.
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

void TDataSession::SetApplicationMode(bool on) {
  // Setting the current mode again must not overwrite the saved hook. A hook installed while the
  // mode is on is dropped when it goes off.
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

void TDataSession::SetPrivateDir(std::string_view directory) {
  const std::string trimmed = TrimText(directory);
  private_dir_ = trimmed.empty() ? std::string() : IncludeTrailingPathDelimiter(trimmed);
}

std::string TDataSession::GetPrivateDir() const {
  return private_dir_.empty() ? IncludeTrailingPathDelimiter(platform::CurrentDirectory()) : private_dir_;
}

bool TDataSession::DoPassword() { return password_hook_.Installed() ? password_hook_() : false; }

}  // namespace cairn

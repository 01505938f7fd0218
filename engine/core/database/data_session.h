// A session of the engine: the lock and flush settings its tables obey, the passwords of
// encrypted tables, and the databases it has open.
//
// This is the local session: it works on files directly and starts no threads. A remote
// session sends every database operation to the server through the seam of
// remote_session_interface.h; until one is attached, the remote branches are not reachable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cache/buffer_table.h"
#include "engine/core/engine/component_interface.h"
#include "engine/core/engine/data_engine.h"
#include "engine/core/engine/engine_hooks.h"

namespace cairn {

class TDataDirectory;
class TDataSession;
class TRemoteSessionInterface;

// One password text known to a session: its MD5 digest and the cipher key built from it.
class TDataPassword {
 public:
  explicit TDataPassword(TDataEngine& engine) : engine_(&engine) {}

  void SetText(std::string_view text);
  // Deciphers a copy of the check value with the key and compares it with the digest.
  bool MatchesCheck(const MD5Digest& check) const;
  bool HasText(std::string_view text) const { return text_ == text; }
  // Copies text, digest and key.
  void Assign(const TDataPassword& other);
  // The digest enciphered with the key: what an encrypted table stores.
  MD5Digest CheckValue() const;
  void Encipher(uint8_t* data, size_t size) const;
  void Decipher(uint8_t* data, size_t size) const;

  const std::string& Text() const { return text_; }
  const MD5Digest& Digest() const { return digest_; }

 private:
  TDataEngine* engine_;
  std::string text_;
  MD5Digest digest_{};
  mutable std::vector<uint8_t> key_;
};

// Answers true after the application added a password (the engine then looks again).
using PasswordHook = Hook<bool()>;

class TDataSession : public EngineSessionState {
 public:
  explicit TDataSession(TDataEngine& engine);
  ~TDataSession() override;
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  // Makes the engine's CreateSession give sessions of this class.
  static void RegisterWithEngine();

  TDataEngine& Engine() const { return engine_; }
  std::string SessionName;

  // ---- Settings read by tables and cursors.
  bool ForceBufferFlush = false;
  bool StrictChangeDetection = false;
  uint8_t LockRetryCount = 15;
  int16_t LockWaitTime = 100;  // ms
  uint8_t LockProtocol = 0;
  uint16_t ProgressSteps = 20;
  // 100 div ProgressSteps; 100 when ProgressSteps is 0.
  int32_t GetProgressStep() const { return ProgressSteps == 0 ? 100 : 100 / ProgressSteps; }
  // Empty stays empty; otherwise trimmed, with a trailing path delimiter.
  void SetPrivateDir(std::string_view directory);
  // The private folder, or the current directory with a trailing delimiter.
  std::string GetPrivateDir() const;

  bool ApplicationMode() const override { return application_mode_; }
  void SetApplicationMode(bool on) override;

  // ---- Remote operation (the remote session attaches here later).
  bool IsRemote() const { return remote_ != nullptr; }
  TRemoteSessionInterface* Remote() const { return remote_.get(); }
  void AttachRemote(std::unique_ptr<TRemoteSessionInterface> remote);
  int64_t ServerVersion() const;
  // True only in a server engine while the session serves a remote client.
  bool IsServingRemoteClient() const { return engine_.Settings().Values().ServerEngine && !application_mode_; }

  // ---- Passwords.
  void AddPassword(std::string_view text);
  void RemovePassword(std::string_view text);
  void RemoveAllPasswords();
  bool HasPassword(std::string_view text) const { return FindPassword(text) != nullptr; }
  TDataPassword* FindPassword(std::string_view text) const;
  TDataPassword* FindTablePassword(const MD5Digest& check) const;
  bool DoPassword();
  void SetPasswordHook(PasswordHook hook) { password_hook_ = hook; }
  size_t PasswordCount() const { return passwords_.size(); }

  // ---- Databases.
  // Shares an open database object with the same folder (and the same name with matchName),
  // else makes one. Either way its use count goes up by one.
  TDataDirectory* OpenDatabase(std::string_view name, std::string_view directory, bool matchName, bool lookupOnly,
                               bool keepTablesOpen);
  void CloseDatabase(TDataDirectory* database, bool localOnly);
  void FreeDatabases();
  // The database names the server offers (a local session has none).
  std::vector<std::string> GetRemoteDatabaseNames();
  size_t DatabaseCount() const { return databases_.size(); }

 private:
  TDataDirectory* OpenRemoteDatabase(std::string_view name, bool lookupOnly, bool keepTablesOpen);

  TDataEngine& engine_;
  std::string private_dir_;
  bool application_mode_ = false;
  PasswordHook password_hook_;
  PasswordHook saved_password_hook_;
  std::vector<std::unique_ptr<TDataPassword>> passwords_;
  std::vector<std::unique_ptr<TDataPassword>> retired_passwords_;
  std::vector<std::unique_ptr<TDataDirectory>> databases_;
  std::unique_ptr<TRemoteSessionInterface> remote_;
};

}  // namespace cairn

// The one storage-engine object of a process: a composition of parts with one job each.
//
//   Settings()  the setting values and the rules for changing them (engine_settings.h)
//   Errors()    the error context and the raise path (engine_errors.h)
//   Events()    the hooks, their installation, record and server events (engine_events.h)
//   Services()  cipher, compression, full-text words, custom functions (engine_services.h)
//   Files()     the open-file registry of disk and memory files, and file copies (file_registry.h)
//   Temp()      temporary file names and the private folder (temp_names.h)
//   Locales()   the locale list and the format settings (data_engine_locales.h)
//   Sessions()  the sessions of the process (engine_sessions.h)
//
// The object itself starts and stops the engine: Start freezes the settings, fixes the limits
// (from which the lock file derives its byte layout), loads the custom functions and, in a
// server engine, creates the database server; Stop undoes it.
//
// Error convention of the engine layer: operations that fail raise ECairnEngineError through
// Errors().RaiseError (or a std::exception with a message, for failures without an engine
// code); the open-file registry alone answers with negative codes, as the file layer below it
// does (file_registry.h).
//
// Locks: the error section, the format-settings lock, one section per file list (disk, memory),
// the private-folder mutex and the sessions section; no operation holds two of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/engine/data_engine_locales.h"
#include "engine/core/engine/engine_errors.h"
#include "engine/core/engine/engine_events.h"
#include "engine/core/engine/engine_services.h"
#include "engine/core/engine/engine_sessions.h"
#include "engine/core/engine/engine_settings.h"
#include "engine/core/engine/file_registry.h"
#include "engine/core/engine/server_interface.h"
#include "engine/core/engine/temp_names.h"

namespace cairn {

// Limits fixed by Start from LargeFileSupport. LockTop (T) is the top byte of the byte-range
// lock layout and is never locked; the lock file layer derives every lock offset from these
// numbers (lock_file.h).
struct EngineLimits {
  int64_t MaxFileSize = 0;
  int32_t MaxRecords = 0;  // M
  int64_t LockTop = 0;     // T

  static EngineLimits For(bool largeFileSupport);
};

class TDataEngine {
 public:
  TDataEngine();
  ~TDataEngine();
  TDataEngine(const TDataEngine&) = delete;
  TDataEngine& operator=(const TDataEngine&) = delete;

  // The engine object of the process: the first one created and not yet destroyed.
  static TDataEngine* Instance();

  EngineSettings& Settings() { return settings_; }
  const EngineSettings& Settings() const { return settings_; }
  EngineErrors& Errors() { return errors_; }
  EngineEvents& Events() { return events_; }
  EngineServices& Services() { return services_; }
  FileRegistry& Files() { return files_; }
  TempNames& Temp() { return temp_; }
  EngineLocales& Locales() { return locales_; }
  EngineSessions& Sessions() { return sessions_; }

  // ---- Start and stop.
  bool Active() const { return active_; }
  // Fixes the limits, loads the custom functions and, in a server engine, creates the database
  // server. An error leaves the engine inactive.
  void Start(std::string_view lockFileName, const ServerSettings& serverSettings = {});
  // In a server engine, make the server listen; otherwise nothing.
  void StartAdminServer();
  void StartMainServer();
  // Frees the custom functions, the server and every registered file (memory files too), and
  // removes an empty private folder.
  void Stop();
  const std::string& LockFileName() const { return lock_file_name_; }
  const EngineLimits& Limits() const { return limits_; }
  // Registered by the server library; a server engine cannot start without it.
  static void SetServerFactory(DataServerFactory factory);
  DataServerInterface* Server() const { return server_.get(); }

  // ---- Table format versions.
  static bool IsKnownTableVersion(uint8_t version);
  static std::string_view TableVersionText(uint8_t version);

 private:
  static std::atomic<TDataEngine*> instance_;

  // Declared in the order the parts depend on each other.
  EngineSettings settings_;
  EngineErrors errors_;
  EngineEvents events_{settings_};
  EngineServices services_{events_.Hooks()};
  FileRegistry files_{errors_, services_};
  TempNames temp_{files_, errors_};
  EngineLocales locales_;
  EngineSessions sessions_{*this};

  bool active_ = false;
  std::string lock_file_name_;
  EngineLimits limits_;
  std::unique_ptr<DataServerInterface> server_;
};

}  // namespace cairn

// The engine object: start and stop, and the parts it owns.
#include "engine/core/engine/data_engine.h"

#include <stdexcept>
#include <utility>

namespace cairn {

std::atomic<TDataEngine*> TDataEngine::instance_{nullptr};

namespace {

// A function-local static is built on first use, so a factory can be registered even during the
// static initialization of another source file.
DataServerFactory& ServerFactory() {
  static DataServerFactory factory;
  return factory;
}

}  // namespace

EngineLimits EngineLimits::For(bool largeFileSupport) {
  EngineLimits limits;
  limits.MaxFileSize = largeFileSupport ? 128'000'000'000LL : 4'000'000'000LL;
  limits.MaxRecords = largeFileSupport ? 1'000'000'000 : 200'000'000;
  limits.LockTop = largeFileSupport ? INT64_C(0x7FFFFFFFFFFFFFFF) : INT64_C(0xFFFFFFFF);
  return limits;
}

// The exchange succeeds only while no engine is registered, so a second engine object leaves
// Instance() pointing at the first.
TDataEngine::TDataEngine() {
  TDataEngine* expected = nullptr;
  instance_.compare_exchange_strong(expected, this);
}

TDataEngine::~TDataEngine() {
  try {
    Stop();
  } catch (...) {
    // A destructor has no one to report to; Stop frees what it can before it raises.
  }
  sessions_.FreeSessions();
  locales_.FreeLocales();
  // Clears the instance only if it is this object; destroying a second engine does not unregister
  // the first.
  TDataEngine* expected = this;
  instance_.compare_exchange_strong(expected, nullptr);
}

TDataEngine* TDataEngine::Instance() { return instance_.load(); }

void TDataEngine::SetServerFactory(DataServerFactory factory) { ServerFactory() = std::move(factory); }

// A second Start on an active engine does nothing, so its lock file name and server settings are
// ignored.
void TDataEngine::Start(std::string_view lockFileName, const ServerSettings& serverSettings) {
  if (active_) return;
  lock_file_name_ = std::string(lockFileName.substr(0, 255));
  limits_ = EngineLimits::For(settings_.Values().LargeFileSupport);

  services_.LoadCustomFunctions();  // may raise; the engine then stays inactive
  if (settings_.Values().ServerEngine && !server_) {
    if (!ServerFactory()) {
      services_.FreeCustomFunctions();
      throw std::runtime_error("No database server is available in this program");
    }
    try {
      server_ = ServerFactory()(*this, serverSettings);
    } catch (...) {
      // The custom functions were loaded before the server was created, so they are released again
      // before the error goes on to the caller.
      services_.FreeCustomFunctions();
      throw;
    }
  }
  // Freezing comes last, after everything that can raise, so that a failed Start leaves the
  // settings open to change.
  settings_.Freeze(true);
  active_ = true;
}

void TDataEngine::StartAdminServer() {
  if (settings_.Values().ServerEngine && server_) server_->StartAdminServer();
}

void TDataEngine::StartMainServer() {
  if (settings_.Values().ServerEngine && server_) server_->StartMainServer();
}

// Does not test active_, because the destructor calls it for an engine that was never started too.
// The server goes before the registered files do.
void TDataEngine::Stop() {
  services_.FreeCustomFunctions();
  server_.reset();
  files_.FreeRegisteredFiles();
  temp_.RemovePrivateDirectory();
  settings_.Freeze(false);
  active_ = false;
}

bool TDataEngine::IsKnownTableVersion(uint8_t version) { return version <= 6; }

std::string_view TDataEngine::TableVersionText(uint8_t version) {
  static constexpr std::string_view kTexts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  // Version 4 gives "2.00"; version 7 is past the table and gives an empty text.
  return version <= 6 ? kTexts[version] : std::string_view{};
}

}  // namespace cairn

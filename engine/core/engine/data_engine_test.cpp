/*
 * Exercises the engine object through its settings, start and stop, sessions, custom functions,
 * event hooks, full-text splitting and locales. The tests build engines on the stack, plug plain
 * functions with a data pointer into the hooks, and read the outcome from probes, strings or logs.
 * The server and session factories are static and outlive an engine, so a test that sets one
 * resets it to null at its end. Settings have to be changed before Start, since an active engine
 * refuses changes. The instance test needs a process without a live engine when it begins.
 */
#include "engine/core/engine/data_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine/compressed_copy.h"
#include "engine/core/files/base_file.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/md5.h"
#include "platform/locale/locale_ids.h"
#include "platform/os/os_error.h"
#include "platform/os/system_info.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

// ---------------------------------------------------------------------------------------
// Settings

TEST(DataEngineSettings, DefaultsAndSignature) {
  TDataEngine engine;
  // Read from an engine whose setters have not been called, so these are the built-in defaults.
  const SettingValues& s = engine.Settings().Values();
  EXPECT_EQ(s.LockFileName, "cairn.lck");
  EXPECT_EQ(s.TableDataExtension, ".dat");
  EXPECT_EQ(s.TableBlobUpgradeExtension, ".bup");
  EXPECT_EQ(s.TableIndexTempExtension, ".idx");
  EXPECT_EQ(s.MaxTableIndexBufferSize, 65'536);
  EXPECT_EQ(s.MaxTableBlobBufferCount, 8'192);
  EXPECT_EQ(s.TableFilterIndexThreshhold, 1);
  EXPECT_EQ(s.TableTransLockRetryCount, 32'768);
  EXPECT_EQ(s.TableMaxReadLockCount, 100);
  EXPECT_FALSE(s.LargeFileSupport || s.CreateTempTablesInDatabase || s.ServerEngine);

  EXPECT_EQ(kDefaultEngineSignature.size(), 10u);
  EXPECT_EQ(engine.Settings().EngineSignature(), kDefaultEngineSignature);
  // The stored digest is the MD5 of the signature text. The comparison runs over the bytes of the
  // first digest, so the second must be at least as long.
  const MD5Digest defaultDigest = MD5DigestOfString(kDefaultEngineSignature);
  EXPECT_TRUE(std::equal(defaultDigest.begin(), defaultDigest.end(), engine.Settings().SignatureDigest().begin()));

  engine.Settings().SetEngineSignature("KESTAL ERP");
  const MD5Digest custom = MD5DigestOfString("KESTAL ERP");
  EXPECT_TRUE(std::equal(custom.begin(), custom.end(), engine.Settings().SignatureDigest().begin()));
  EXPECT_TRUE(engine.Settings().AcceptsSignatureDigest(engine.Settings().SignatureDigest()));
  // A changed signature does not shut out the default one: both digests are accepted, the engine's
  // own and that of the default signature.
  EXPECT_TRUE(engine.Settings().AcceptsSignatureDigest(EngineSettings::DefaultSignatureDigest()));
  MD5Digest other{};
  EXPECT_FALSE(engine.Settings().AcceptsSignatureDigest(other));
}

TEST(DataEngineSettings, BufferLimitsAreRaisedToTheirMinimums) {
  // Pointers to members let one loop body drive the six setters: a row pairs a setter with the
  // field it writes and the lowest value that field may hold.
  const struct {
    void (EngineSettings::*set)(int32_t);
    int32_t SettingValues::*field;
    int32_t minimum;
  } cases[] = {
      {&EngineSettings::SetMaxTableDataBufferSize, &SettingValues::MaxTableDataBufferSize, 8'192},
      {&EngineSettings::SetMaxTableDataBufferCount, &SettingValues::MaxTableDataBufferCount, 16},
      {&EngineSettings::SetMaxTableIndexBufferSize, &SettingValues::MaxTableIndexBufferSize, 32'768},
      {&EngineSettings::SetMaxTableIndexBufferCount, &SettingValues::MaxTableIndexBufferCount, 8},
      {&EngineSettings::SetMaxTableBlobBufferSize, &SettingValues::MaxTableBlobBufferSize, 8'192},
      {&EngineSettings::SetMaxTableBlobBufferCount, &SettingValues::MaxTableBlobBufferCount, 32},
  };
  for (const auto& c : cases) {
    // A fresh engine for each row, so that a value left by one setter cannot make the checks of
    // the next one pass.
    TDataEngine engine;
    (engine.Settings().*c.set)(c.minimum - 1);
    EXPECT_EQ(engine.Settings().Values().*c.field, c.minimum);
    (engine.Settings().*c.set)(-5);
    // A negative value is raised like one that is just too small; it is neither refused nor
    // stored.
    EXPECT_EQ(engine.Settings().Values().*c.field, c.minimum);
    (engine.Settings().*c.set)(c.minimum + 1);
    EXPECT_EQ(engine.Settings().Values().*c.field, c.minimum + 1);
  }
  TDataEngine engine;
  // 10,000 would pass the 8,192 minimum of the data and blob buffers, but index buffers start at
  // 32,768, so it is raised to that.
  engine.Settings().SetMaxTableIndexBufferSize(10'000);
  EXPECT_EQ(engine.Settings().Values().MaxTableIndexBufferSize, 32'768);
}

TEST(DataEngineSettings, IgnoredValuesKeepTheOldOne) {
  TDataEngine engine;
  // Sets a value other than the default 1 first. If 101 were clamped or reset the default, the
  // field would read 100 or 1; it must still read 40.
  engine.Settings().SetTableFilterIndexThreshhold(40);
  engine.Settings().SetTableFilterIndexThreshhold(101);
  EXPECT_EQ(engine.Settings().Values().TableFilterIndexThreshhold, 40);
  // Both ends of the range, 0 and 100, are accepted as they stand.
  engine.Settings().SetTableFilterIndexThreshhold(0);
  EXPECT_EQ(engine.Settings().Values().TableFilterIndexThreshhold, 0);
  engine.Settings().SetTableFilterIndexThreshhold(100);
  EXPECT_EQ(engine.Settings().Values().TableFilterIndexThreshhold, 100);

  engine.Settings().SetTableMaxReadLockCount(7);
  // Zero is ignored here, unlike for the filter threshold above, where it is a valid value.
  engine.Settings().SetTableMaxReadLockCount(0);
  EXPECT_EQ(engine.Settings().Values().TableMaxReadLockCount, 7);
}

TEST(DataEngineSettings, ExtensionsGetALeadingDot) {
  TDataEngine engine;
  // A dot is added only where it is missing, case is kept, and an empty extension is stored as a
  // lone dot.
  const struct {
    EngineExtension which;
    std::string_view given;
    std::string_view stored;
  } cases[] = {
      {EngineExtension::kTableData, "DAT", ".DAT"},     {EngineExtension::kTableIndex, ".ix", ".ix"},
      {EngineExtension::kTableBlobBackup, "bb", ".bb"}, {EngineExtension::kTableDataTemp, "", "."},
      {EngineExtension::kTableBlobTemp, "tmp", ".tmp"},
  };
  for (const auto& c : cases) {
    engine.Settings().SetExtension(c.which, c.given);
    EXPECT_EQ(engine.Settings().Extension(c.which), c.stored) << c.given;
  }
  // The extension setter writes the same record that Values returns, so both ways of reading
  // agree.
  EXPECT_EQ(engine.Settings().Values().TableDataExtension, ".DAT");
}

TEST(DataEngineSettings, ChangesAreRefusedWhileActive) {
  TDataEngine engine;
  engine.Start("cairn.lck");
  try {
    engine.Settings().SetMaxTableDataBufferCount(100);
    // FAIL records the failure and returns from the test without throwing, so the handler below
    // cannot swallow it.
    FAIL() << "a change was accepted while active";
  } catch (const EngineActiveError& e) {
    EXPECT_STREQ(e.what(), "Cannot perform this operation when the engine is active");
  }
  EXPECT_THROW(engine.Settings().SetExtension(EngineExtension::kTableData, "xyz"), EngineActiveError);
  EXPECT_THROW(engine.Settings().SetEngineSignature("other"), EngineActiveError);
  EXPECT_THROW(engine.Settings().SetLargeFileSupport(true), EngineActiveError);
  // An unchanged value is no change.
  EXPECT_NO_THROW(engine.Settings().SetMaxTableDataBufferCount(8'192));
  // The given text gets its dot before it is compared with the stored extension: dat becomes .dat,
  // equal to the default, and so passes as no change.
  EXPECT_NO_THROW(engine.Settings().SetExtension(EngineExtension::kTableData, "dat"));
  engine.Stop();
  // The refusal lasts only while the engine is active; the same call that failed above works after
  // Stop.
  EXPECT_NO_THROW(engine.Settings().SetMaxTableDataBufferCount(100));
}

TEST(DataEngine, TableVersions) {
  // The index is the version number, so the order of the texts matters: version 4 reads 2.00.
  const char* texts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  for (uint8_t v = 0; v <= 6; ++v) {
    EXPECT_TRUE(TDataEngine::IsKnownTableVersion(v));
    EXPECT_EQ(TDataEngine::TableVersionText(v), texts[v]);
  }
  // 7 is the first number past the known range and 255 the largest a byte holds. An unknown
  // version gives an empty text instead of an error.
  for (uint8_t v : {7, 8, 255}) {
    EXPECT_FALSE(TDataEngine::IsKnownTableVersion(v));
    EXPECT_TRUE(TDataEngine::TableVersionText(v).empty());
  }
}

TEST(DataEngine, InstanceIsTheFirstLiveEngine) {
  // Holds only if no engine is alive in the process, so an engine kept in a global or a fixture
  // would break this test.
  EXPECT_EQ(TDataEngine::Instance(), nullptr);
  {
    TDataEngine first;
    // A second engine does not take the place of the first. At the end of the block the second is
    // destroyed before the first, and then nothing is registered.
    TDataEngine second;
    EXPECT_EQ(TDataEngine::Instance(), &first);
  }
  EXPECT_EQ(TDataEngine::Instance(), nullptr);
}

TEST(DataEngine, RaiseErrorFillsTheContext) {
  TDataEngine engine;
  // Plants an OS error code for the raise to pick up. It should travel into the exception and be
  // cleared from the pending slot, which the last check of the test reads as 0.
  SetPendingOSError(5);
  try {
    engine.Errors().RaiseFileError(CAIRN_OSEACCES, "/data/customer.dat");
  } catch (const ECairnEngineError& e) {
    EXPECT_EQ(e.Code(), CAIRN_OSEACCES);
    EXPECT_EQ(e.Table(), "/data/customer.dat");
    EXPECT_EQ(e.OSError(), 5);
    EXPECT_NE(std::string(e.what()).find("'/data/customer.dat'"), std::string::npos);
  }
  // The context is kept by the engine as well, so it can still be read after the exception is
  // gone.
  EXPECT_EQ(engine.Errors().LastErrorContext().Table, "/data/customer.dat");
  EXPECT_EQ(PendingOSError(), 0);
}

// ---------------------------------------------------------------------------------------
// Start and stop

TEST(DataEngineStart, LimitsAndLockLayout) {
  // In both rows the lock top lies above the largest file size: 4,294,967,295 against
  // 4,000,000,000 without large files, and the largest signed 64-bit number against
  // 128,000,000,000 with them.
  const struct {
    bool large;
    int64_t maxFileSize;
    int32_t maxRecords;
    int64_t top;
  } cases[] = {
      {false, 4'000'000'000LL, 200'000'000, INT64_C(0xFFFFFFFF)},
      {true, 128'000'000'000LL, 1'000'000'000, INT64_C(0x7FFFFFFFFFFFFFFF)},
  };
  for (const auto& c : cases) {
    TDataEngine engine;
    // Has to come before Start, which refuses later changes; the limits checked below follow from
    // this one flag.
    engine.Settings().SetLargeFileSupport(c.large);
    engine.Start("my.lck");
    EXPECT_TRUE(engine.Active());
    EXPECT_EQ(engine.LockFileName(), "my.lck");
    EXPECT_EQ(engine.Limits().MaxFileSize, c.maxFileSize);
    EXPECT_EQ(engine.Limits().MaxRecords, c.maxRecords);
    EXPECT_EQ(engine.Limits().LockTop, c.top);
    // The static function gives the same limits from the flag alone, without a running engine.
    const EngineLimits fixed = EngineLimits::For(c.large);
    EXPECT_EQ(fixed.LockTop, engine.Limits().LockTop);
    EXPECT_EQ(fixed.MaxRecords, engine.Limits().MaxRecords);
    EXPECT_EQ(fixed.MaxFileSize, engine.Limits().MaxFileSize);
    engine.Stop();
    EXPECT_FALSE(engine.Active());
  }
  TDataEngine engine;
  engine.Start("cairn.lck");
  engine.Stop();
  engine.Start("again.lck");  // a stopped engine starts again
  EXPECT_TRUE(engine.Active());
}

// Writes its life into a log owned by the test: creation, the two starts and destruction. The log
// is held by reference, so it must outlive the server.
class FakeServer : public DataServerInterface {
 public:
  explicit FakeServer(std::vector<std::string>& log) : log_(log) { log_.push_back("create"); }
  ~FakeServer() override { log_.push_back("free"); }
  void StartAdminServer() override { log_.push_back("admin"); }
  void StartMainServer() override { log_.push_back("main"); }

 private:
  std::vector<std::string>& log_;
};

TEST(DataEngineStart, ServerEngineMakesAndFreesItsServer) {
  std::vector<std::string> log;
  ServerSettings seen;
  // The factory is static and its lambda refers to locals of this test, so it must not stay set
  // after they are gone. The settings are copied into seen for the checks after the start.
  TDataEngine::SetServerFactory([&](TDataEngine&, const ServerSettings& settings) {
    seen = settings;
    return std::make_unique<FakeServer>(log);
  });
  {
    TDataEngine local;  // not a server engine: no server, the starts do nothing
    local.Start("cairn.lck");
    local.StartAdminServer();
    local.StartMainServer();
    EXPECT_EQ(local.Server(), nullptr);
    EXPECT_TRUE(log.empty());
  }
  {
    TDataEngine engine;
    engine.Settings().SetServerEngine(true);
    ServerSettings settings;
    // Only the main port is changed; the other values checked below are the defaults of the
    // settings record, passed on to the factory.
    settings.ServerMainPort = 15005;
    engine.Start("cairn.lck", settings);
    engine.StartAdminServer();
    engine.StartMainServer();
    EXPECT_NE(engine.Server(), nullptr);
    EXPECT_EQ(seen.ServerMainPort, 15005);
    EXPECT_EQ(seen.ServerName, "CAIRNSRV");
    EXPECT_EQ(seen.ServerAdminPort, 12006);
    EXPECT_EQ(seen.ServerEncryptionPassword, "mornquistel");
    engine.Stop();
    // Compared before the engine leaves its scope, so the last entry shows that Stop itself frees
    // the server and does not leave that to the destructor.
    EXPECT_EQ(log, (std::vector<std::string>{"create", "admin", "main", "free"}));
  }
  // Removes the lambda and also sets up the last case: a server engine without a factory throws
  // from Start and stays inactive.
  TDataEngine::SetServerFactory(nullptr);
  TDataEngine engine;
  engine.Settings().SetServerEngine(true);
  EXPECT_THROW(engine.Start("cairn.lck"), std::runtime_error);
  EXPECT_FALSE(engine.Active());
}

// ---------------------------------------------------------------------------------------
// Sessions

class CountedSession : public EngineSessionState {
 public:
  CountedSession(std::vector<int>& freed, int number) : freed_(freed), number_(number) {}
  // The numbers land in the shared vector in the order of destruction, which is what the test
  // compares.
  ~CountedSession() override { freed_.push_back(number_); }
  bool ApplicationMode() const override { return false; }
  void SetApplicationMode(bool) override {}

 private:
  std::vector<int>& freed_;
  int number_;
};

TEST(DataEngineSessions, OwnedAndFreedLastFirst) {
  std::vector<int> freed;
  int made = 0;
  // Numbers the sessions from 1 in the order they are made. The lambda holds references to freed
  // and made, hence the reset at the end of the test.
  EngineSessions::SetSessionFactory([&](TDataEngine&) { return std::make_unique<CountedSession>(freed, ++made); });
  {
    TDataEngine engine;
    EngineSessionState* first = engine.Sessions().CreateSession();
    engine.Sessions().CreateSession();
    engine.Sessions().CreateSession();
    EXPECT_EQ(engine.Sessions().SessionCount(), 3u);
    engine.Sessions().FreeSession(first);
    EXPECT_EQ(freed, (std::vector<int>{1}));
    engine.Sessions().FreeSession(first);  // no longer in the list: nothing
    std::vector<int> notOurs;
    // A session on the stack that the engine does not own; deleting it would be an error. It logs
    // to a vector of its own, so its normal destruction does not disturb the order under test.
    CountedSession stranger(notOurs, 99);
    engine.Sessions().FreeSession(&stranger);
    EXPECT_EQ(engine.Sessions().SessionCount(), 2u);
  }
  // Session 1 was freed by hand. Of the remaining 2 and 3, the later one goes first, which gives
  // 1, 3, 2.
  EXPECT_EQ(freed, (std::vector<int>{1, 3, 2}));  // the destructor frees last first
  EngineSessions::SetSessionFactory(nullptr);
}

// ---------------------------------------------------------------------------------------
// Custom functions

void RegisterTwo(void*, uint16_t& count, std::vector<std::unique_ptr<CustomFunctionDescriptor>>& list, int32_t) {
  auto first = std::make_unique<CustomFunctionDescriptor>();
  first->name = "DaysBetween";
  first->result_type = 6;
  first->parameters = {{2, 0}, {2, 0}};
  auto second = std::make_unique<CustomFunctionDescriptor>();
  // Longer than the 128 characters the engine keeps of a name, so that the lookups in the test can
  // tell the full name from the cut one.
  second->name = std::string(200, 'F');
  second->result_type = 1;
  list.push_back(std::move(first));
  list.push_back(std::move(second));
  // The count is reported apart from the list and matches the two descriptors pushed.
  count = 2;
}

// Registers one function with a single parameter more than the limit, the smallest list that has
// to be refused.
void RegisterTooMany(void*, uint16_t& count, std::vector<std::unique_ptr<CustomFunctionDescriptor>>& list, int32_t) {
  auto descriptor = std::make_unique<CustomFunctionDescriptor>();
  descriptor->name = "Wide";
  descriptor->result_type = 6;
  descriptor->parameters.resize(kMaxCustomFunctionParameters + 1, {2, 0});
  list.push_back(std::move(descriptor));
  count = 1;
}

// Throws before it adds anything, as a registration hook may do when its own definitions are
// broken.
void RegisterFailing(void*, uint16_t&, std::vector<std::unique_ptr<CustomFunctionDescriptor>>&, int32_t) {
  throw std::runtime_error("No function result type for function 'X'");
}

// Writes what it was called with into the string behind the data pointer, as name/parameter
// count/capacity, and hands the arguments back as the result, so both directions can be checked.
void EchoFunction(void* data, const CustomFunctionCall& call, int32_t capacity,
                  std::optional<std::vector<uint8_t>>& result) {
  *static_cast<std::string*>(data) =
      call.Name + "/" + std::to_string(call.Parameters.size()) + "/" + std::to_string(capacity);
  result = call.Arguments;
}

TEST(DataEngineFunctions, LoadedAtStartFoundWithoutCaseAndFreedAtStop) {
  TDataEngine engine;
  // Set before Start, because the functions are registered while the engine starts.
  engine.Events().Hooks().Functions = {nullptr, &RegisterTwo};
  engine.Start("cairn.lck");
  ASSERT_EQ(engine.Services().CustomFunctionCount(), 2);
  const CustomFunctionDescriptor* found = engine.Services().FindCustomFunction("DAYSBETWEEN");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->parameters.size(), 2u);
  EXPECT_EQ(engine.Services().FindCustomFunction(std::string(200, 'f')), nullptr);  // stored cut to 128
  EXPECT_NE(engine.Services().FindCustomFunction(std::string(128, 'f')), nullptr);
  EXPECT_EQ(engine.Services().FindCustomFunction("Nothing"), nullptr);

  CustomFunctionCall call;
  call.Name = "daysBetween";
  call.Parameters.resize(1);
  call.Arguments = {1, 42};
  call.ResultType = 6;
  // The function is registered but no call hook is set yet, so the call gives no result instead of
  // failing.
  EXPECT_FALSE(engine.Services().CallCustomFunction(call).has_value());
  std::string seen;
  engine.Events().Hooks().OnCustomFunction = {&seen, &EchoFunction};
  const auto result = engine.Services().CallCustomFunction(call);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (std::vector<uint8_t>{1, 42}));
  // The name reaches the hook in upper case however the caller wrote it. The 1 is the parameter
  // count of the call itself, not the two of the registered descriptor, and 1,023 is the capacity
  // handed over.
  EXPECT_EQ(seen, "DAYSBETWEEN/1/1023");
  engine.Stop();
  EXPECT_EQ(engine.Services().CustomFunctionCount(), 0);
}

TEST(DataEngineFunctions, AFailingRegistrationLeavesTheEngineInactive) {
  TDataEngine engine;
  engine.Events().Hooks().Functions = {nullptr, &RegisterFailing};
  EXPECT_THROW(engine.Start("cairn.lck"), std::runtime_error);
  EXPECT_FALSE(engine.Active());
  // The same engine is used again: a failed start leaves it inactive, so the hook can be replaced
  // and Start tried once more.
  engine.Events().SetFunctionsHook(nullptr, &RegisterTooMany);
  EXPECT_THROW(engine.Start("cairn.lck"), std::runtime_error);
  EXPECT_FALSE(engine.Active());
  // The descriptor with too many parameters was already in the hook's list when the start failed,
  // and it must not remain registered.
  EXPECT_EQ(engine.Services().CustomFunctionCount(), 0);
}

// ---------------------------------------------------------------------------------------
// Record and server events

class FakeSession : public EngineSessionState {
 public:
  bool ApplicationMode() const override { return mode; }
  // Keeps a history besides the current mode, so a test can tell a mode that was switched on and
  // back off from one that was left alone.
  void SetApplicationMode(bool on) override {
    mode = on;
    switches.push_back(on);
  }
  bool mode = false;
  std::vector<bool> switches;
};

// Shared between a test and its hooks through the hook's data pointer: raise goes in, while calls
// and modeSeen come out.
struct EventProbe {
  bool modeSeen = false;
  bool raise = false;
  int calls = 0;
};

void TriggerProbe(void* data, TriggerKind, EngineSessionState* session, const uint8_t*, const uint8_t*, int32_t,
                  TDataCursor*, TDataDirectory*) {
  auto* probe = static_cast<EventProbe*>(data);
  ++probe->calls;
  // Noted before the optional throw, so the mode during the call is known in both cases. The
  // session is used without a check and must not be null.
  probe->modeSeen = session->ApplicationMode();
  if (probe->raise) throw std::runtime_error("trigger failed");
}

void RetryOnError(void* data, RecordErrorKind, EngineSessionState*, RecordErrorAction& action,
                  const std::exception_ptr&, const uint8_t*, int32_t, TDataCursor*, TDataDirectory*) {
  ++static_cast<EventProbe*>(data)->calls;
  // The action is passed by reference, so this assignment is how the hook's decision gets back to
  // the caller.
  action = RecordErrorAction::kRetry;
}

TEST(DataEngineEvents, TriggersSwitchApplicationModeOnlyWhenNeeded) {
  TDataEngine engine;
  FakeSession session;
  EventProbe probe;
  engine.Events().DoTrigger(TriggerKind::kBeforeInsert, &session, nullptr, nullptr, -1, nullptr, nullptr);
  EXPECT_TRUE(session.switches.empty());  // no hook, nothing happens

  engine.Events().Hooks().Triggers = {&probe, &TriggerProbe};
  engine.Events().DoTrigger(TriggerKind::kAfterUpdate, &session, nullptr, nullptr, 3, nullptr, nullptr);
  EXPECT_TRUE(probe.modeSeen);
  // Exactly two switches, on before the hook and off after it.
  EXPECT_EQ(session.switches, (std::vector<bool>{true, false}));

  probe.raise = true;
  EXPECT_THROW(engine.Events().DoTrigger(TriggerKind::kAfterDelete, &session, nullptr, nullptr, 3, nullptr, nullptr),
               std::runtime_error);
  EXPECT_FALSE(session.mode);  // switched off again after the raise

  session.mode = true;  // already in application mode: left as it was
  // Empties the history, so that the last check sees only what the next trigger does. Setting mode
  // directly adds no entry.
  session.switches.clear();
  probe.raise = false;
  engine.Events().DoTrigger(TriggerKind::kAfterDelete, &session, nullptr, nullptr, 3, nullptr, nullptr);
  EXPECT_TRUE(session.mode);
  EXPECT_TRUE(session.switches.empty());

  RecordErrorAction action = RecordErrorAction::kFail;
  engine.Events().DoRecordError(RecordErrorKind::kUpdate, &session, action, nullptr, nullptr, 1, nullptr, nullptr);
  EXPECT_EQ(action, RecordErrorAction::kFail);  // no hook: the caller's action stays
  engine.Events().Hooks().RecordErrors = {&probe, &RetryOnError};
  engine.Events().DoRecordError(RecordErrorKind::kUpdate, &session, action, nullptr, nullptr, 1, nullptr, nullptr);
  EXPECT_EQ(action, RecordErrorAction::kRetry);
}

void CountLogRecords(void*, int32_t& count) { count = 12; }
// Puts the requested number into the first byte, so the caller can see which record was asked for.
void FillLogRecord(void*, int32_t number, ServerLogRecord& record) { record[0] = static_cast<uint8_t>(number); }
// Hands its own data pointer back as the user data, which gives the test an address it can
// recognise.
void ConnectUser(void* data, bool, std::string_view, void*& userData) { userData = data; }
// Sets only the result count, so changes to the other result fields come from the engine and not
// from this hook.
void ProcedureProbe(void* data, EngineSessionState* session, std::string_view, ServerProcedureAreas& areas) {
  static_cast<EventProbe*>(data)->modeSeen = session->ApplicationMode();
  areas.ResultCount = 1;
}

TEST(DataEngineEvents, ServerHooksRunOnlyInAServerEngine) {
  TDataEngine engine;
  EventProbe probe;
  engine.Events().Hooks().OnServerLogCount = {nullptr, &CountLogRecords};
  engine.Events().Hooks().OnServerLogRecord = {nullptr, &FillLogRecord};
  engine.Events().Hooks().OnServerConnect = {&probe, &ConnectUser};
  engine.Events().Hooks().OnServerProcedure = {&probe, &ProcedureProbe};
  // The hooks are set, yet without the server setting the count is 0 and the user data null, so
  // the hooks were not run.
  EXPECT_EQ(engine.Events().DoServerLogCount(), 0);
  EXPECT_EQ(engine.Events().DoServerConnect(false, "10.0.0.1"), nullptr);

  // The setting alone opens the hooks; this engine is not started at any point.
  engine.Settings().SetServerEngine(true);
  EXPECT_EQ(engine.Events().DoServerLogCount(), 12);
  EXPECT_EQ(engine.Events().DoServerLogRecord(7)[0], 7);
  EXPECT_EQ(engine.Events().DoServerConnect(true, "10.0.0.1"), &probe);

  FakeSession session;
  session.mode = true;  // the procedure always leaves application mode afterwards
  ServerProcedureAreas areas;
  // Left over from an imagined earlier call. The hook does not touch these two fields, so finding
  // them empty afterwards shows that the engine clears them.
  areas.ResultSize = 99;
  areas.Results = {1, 2};
  engine.Events().DoServerProcedure(&session, "Nightly", areas);
  EXPECT_TRUE(probe.modeSeen);
  EXPECT_FALSE(session.mode);
  EXPECT_EQ(areas.ResultCount, 1);
  EXPECT_EQ(areas.ResultSize, 0);
  EXPECT_TRUE(areas.Results.empty());
}

// ---------------------------------------------------------------------------------------
// Full text

void DropStopWord(void*, std::string_view, std::string_view, std::string_view token, bool& include) {
  // The comparison respects case, so both spellings found in the test's text are listed.
  if (token == "the" || token == "THE") include = false;
}
// Excludes the word and then throws. A result that keeps the word shows that the exception
// overrides the refusal already written.
void RaisingTokenFilter(void*, std::string_view, std::string_view, std::string_view, bool& include) {
  include = false;
  throw std::runtime_error("filter failed");
}
void ShoutingFilter(void*, std::string_view, std::string_view, std::string& text) { text += " EXTRA"; }
// Changes the text before it throws, so the test can see whether a half-done change gets through.
void RaisingFilter(void*, std::string_view, std::string_view, std::string& text) {
  text = "changed";
  throw std::runtime_error("filter failed");
}

TEST(DataEngineFullText, CountAndPositionModesWithTheTokenFilter) {
  TDataEngine engine;
  std::vector<std::string> stopWords;
  TextIndexCharSet space, include;
  engine.Services().GetDefaultTextIndexParams(stopWords, space, include);
  EXPECT_EQ(stopWords.size(), 22u);

  TextIndexWordList words;
  // With default options the value of a word is the number of times it occurs. Entries ignore
  // case, so the and THE add up to 2, as do cat and Cat.
  engine.Services().SplitTextIndexWords("T", "F", "the cat and THE Cat", words, space, include, {});
  ASSERT_EQ(words.Count(), 3);  // and, cat, the: case-insensitive entries
  EXPECT_EQ(words.Value(words.IndexOf("cat")), 2);
  EXPECT_EQ(words.Value(words.IndexOf("the")), 2);

  engine.Events().Hooks().OnTextIndexTokenFilter = {nullptr, &DropStopWord};
  // The same list is passed again and must be emptied first, or the entry for the from the
  // previous call would still be found.
  engine.Services().SplitTextIndexWords("T", "F", "the cat and THE cat", words, space, include,
                                        {.mode = EngineServices::WordMode::kPosition});
  ASSERT_EQ(words.Count(), 2);
  EXPECT_EQ(words.IndexOf("the"), -1);
  // Positions count characters from 0: the takes 0 to 2 and a blank 3, so cat starts at 4 and and
  // at 8. The second cat, at 16, does not replace the first.
  EXPECT_EQ(words.Value(words.IndexOf("cat")), 4);  // the first position is kept
  EXPECT_EQ(words.Value(words.IndexOf("and")), 8);

  engine.Events().Hooks().OnTextIndexTokenFilter = {nullptr, &RaisingTokenFilter};
  engine.Services().SplitTextIndexWords("T", "F", "kept", words, space, include, {});
  EXPECT_EQ(words.Count(), 1);  // a raising filter includes the word
}

TEST(DataEngineFullText, CountStopsAtItsMaximum) {
  TDataEngine engine;
  std::string text;
  // Five more occurrences than a 16-bit count can hold. A count that wrapped around would end at 4
  // instead of 65,535.
  for (int i = 0; i < 65'540; ++i) text += "w ";
  TextIndexWordList words;
  engine.Services().SplitTextIndexWords("T", "F", text, words, DefaultTextIndexSpaceSet(), DefaultTextIndexIncludeSet(),
                                        {});
  EXPECT_EQ(words.Value(0), 65'535);
}

TEST(DataEngineFullText, TextFilterHook) {
  TDataEngine engine;
  EXPECT_EQ(engine.Services().DoTextIndexFilter("T", "F", "plain"), "plain");
  engine.Events().Hooks().OnTextIndexFilter = {nullptr, &ShoutingFilter};
  EXPECT_EQ(engine.Services().DoTextIndexFilter("T", "F", "plain"), "plain EXTRA");
  engine.Events().Hooks().OnTextIndexFilter = {nullptr, &RaisingFilter};
  // The hook had already set the text to changed, but the original comes back: a raising filter
  // has no effect on the text.
  EXPECT_EQ(engine.Services().DoTextIndexFilter("T", "F", "plain"), "plain");
}

// ---------------------------------------------------------------------------------------
// Locales

TEST(DataEngineLocales, ListStartsWithAnsiStandardAndIsSortedByName) {
  TDataEngine engine;
  engine.Locales().LoadLocales();
  const auto& locales = engine.Locales().List();
  ASSERT_FALSE(locales.empty());
  EXPECT_EQ(locales[0]->LocaleID, 0);
  EXPECT_EQ(locales[0]->Name, "ANSI Standard");
  EXPECT_EQ(locales[0]->Abbreviation, "ANSI");
  std::set<int32_t> ids;
  // Starts after the ANSI entry. Id 0 may not appear a second time, and the set refuses a repeated
  // id, so duplicates show up as a failed insert.
  for (size_t i = 1; i < locales.size(); ++i) {
    EXPECT_NE(locales[i]->LocaleID, 0);
    EXPECT_TRUE(ids.insert(locales[i]->LocaleID).second) << locales[i]->Name;
    EXPECT_FALSE(locales[i]->Abbreviation.empty());
  }
  // Sorted by name, case-sensitively under the user's locale: spot-check a known pair.
  auto position = [&](int32_t id) {
    // Gives the index in the list, or -1 for an id that is not there. The checks for a value above
    // 0 below thus also leave out the front entry.
    for (size_t i = 0; i < locales.size(); ++i)
      if (locales[i]->LocaleID == id) return static_cast<int64_t>(i);
    return int64_t{-1};
  };
  // The installed locales depend on the machine, so the order is checked only where both languages
  // are listed.
  if (position(0x0407) > 0 && position(0x0409) > 0) {
    EXPECT_LT(position(0x0409), position(0x0407));  // "English ..." before "German ..."
    ASSERT_GT(position(kGermanPhoneBookLocale), 0);
    EXPECT_EQ(locales[position(kGermanPhoneBookLocale)]->Abbreviation, "DEP");
    // Asked for in lower case and then in upper case, neither being the stored spelling, since
    // both lookups ignore case.
    EXPECT_TRUE(engine.Locales().LocaleNameExists("german (german phone book)"));
    EXPECT_EQ(engine.Locales().LocaleIdByName("GERMAN (GERMAN PHONE BOOK)"), kGermanPhoneBookLocale);
  }
  EXPECT_EQ(engine.Locales().LocaleIdByName("No Such Language"), 0);
  EXPECT_TRUE(engine.Locales().IsLocaleAvailable(0));
  EXPECT_FALSE(engine.Locales().IsLocaleAvailable(0x7FFF));
}

TEST(DataEngineLocales, CharacterOrders) {
  TDataEngine engine;
  engine.Locales().LoadLocales();
  const CharOrder& ansi = engine.Locales().GetLocaleCharOrder(0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(ansi[i], i);
  // Compares addresses, not contents: the fallback has to return the very same array and not an
  // equal copy.
  EXPECT_EQ(&engine.Locales().GetLocaleCharOrder(0x12345), &ansi);  // unknown ids fall back to entry 0

  // Skipping ends the test here, but the checks of locale 0 above have already run.
  if (!engine.Locales().IsLocaleAvailable(0x0409)) GTEST_SKIP() << "no English (United States) collation";
  const CharOrder& english = engine.Locales().GetLocaleCharOrder(0x0409);
  // Sorts a copy. If it then counts from 0 to 255, no character is lost or doubled in the order.
  std::vector<uint8_t> sorted(english.begin(), english.end());
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 256; ++i) ASSERT_EQ(sorted[i], i);  // a permutation
  // The collation sort starts at position 31, so characters 0 to 30 keep their places in any
  // locale.
  for (int i = 0; i <= 30; ++i) EXPECT_EQ(english[i], i);
  auto rank = [&](char c) {
    return std::find(english.begin(), english.end(), static_cast<uint8_t>(c)) - english.begin();
  };
  // By byte value B (66) comes before a (97), so this check would fail with the plain ANSI order
  // and shows that the locale's collation was applied.
  EXPECT_LT(rank('a'), rank('B'));
  EXPECT_LT(rank('B'), rank('c'));
  EXPECT_LT(rank('9'), rank('a'));
}

TEST(DataEngineLocales, FormatSettingsOfLocaleZeroAreFixed) {
  TDataEngine engine;
  // Needs no LoadLocales, because format settings are looked up by id without the list.
  const TLocaleSettings s = engine.Locales().GetLocaleFormatSettings(0);
  EXPECT_EQ(s.currency_string, "");
  EXPECT_EQ(s.thousand_separator, ',');
  EXPECT_EQ(s.decimal_separator, '.');
  EXPECT_EQ(s.currency_decimals, 2);
  EXPECT_EQ(s.date_separator, '-');
  EXPECT_EQ(s.short_date_format, "yyyy-mm-dd");
  EXPECT_EQ(s.long_date_format, "dddd, mmmm dd, yyyy");
  EXPECT_EQ(s.short_time_format, "hh:mm");
  EXPECT_EQ(s.long_time_format, "hh:mm:ss");
  // Both name arrays count from 0: month 11 is December and day 0 is Sunday.
  EXPECT_EQ(s.short_month_names[11], "Dec");
  EXPECT_EQ(s.long_day_names[0], "Sunday");

  if (engine.Locales().IsLocaleAvailable(0x0407)) {
    const TLocaleSettings german = engine.Locales().GetLocaleFormatSettings(0x0407);
    EXPECT_EQ(german.decimal_separator, ',');
    EXPECT_EQ(german.short_time_format.substr(0, 2), "hh");
    // German uses the twenty-four-hour clock, so the AMPM suffix is left off.
    EXPECT_EQ(german.short_time_format.find("AMPM"), std::string::npos);
  }

  // Swapping the process-wide settings under the lock, as the upgrade of old tables does.
  engine.Locales().LockFormatSettings();
  // Held by value, so it keeps the old settings while others are installed.
  const TLocaleSettings saved = engine.Locales().GetFormatSettings();
  engine.Locales().SetFormatSettings(s);
  EXPECT_EQ(engine.Locales().GetFormatSettings().date_separator, '-');
  // Restored before the lock is released. Otherwise other users of the process-wide settings,
  // later tests included, would see the hyphen as date separator.
  engine.Locales().SetFormatSettings(saved);
  engine.Locales().UnlockFormatSettings();
  EXPECT_EQ(engine.Locales().GetFormatSettings().date_separator, saved.date_separator);
}

}  // namespace
}  // namespace cairn

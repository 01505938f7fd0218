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

uint16_t CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ECairnEngineError& e) {
    return e.Code();
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Settings

TEST(DataEngineSettings, DefaultsAndSignature) {
  TDataEngine engine;
  const TEngineSettings& s = engine.Settings();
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
  EXPECT_EQ(engine.EngineSignature(), kDefaultEngineSignature);
  const TMD5Digest defaultDigest = MD5DigestOfString(kDefaultEngineSignature);
  EXPECT_TRUE(std::equal(defaultDigest.begin(), defaultDigest.end(), engine.SignatureDigest().begin()));

  engine.SetEngineSignature("KESTAL ERP");
  const TMD5Digest custom = MD5DigestOfString("KESTAL ERP");
  EXPECT_TRUE(std::equal(custom.begin(), custom.end(), engine.SignatureDigest().begin()));
  EXPECT_TRUE(engine.AcceptsSignatureDigest(engine.SignatureDigest()));
  EXPECT_TRUE(engine.AcceptsSignatureDigest(TDataEngine::DefaultSignatureDigest()));
  TSignatureDigest other{};
  EXPECT_FALSE(engine.AcceptsSignatureDigest(other));
}

TEST(DataEngineSettings, BufferLimitsAreRaisedToTheirMinimums) {
  const struct {
    void (TDataEngine::*set)(int32_t);
    int32_t TEngineSettings::*field;
    int32_t minimum;
  } cases[] = {
      {&TDataEngine::SetMaxTableDataBufferSize, &TEngineSettings::MaxTableDataBufferSize, 8'192},
      {&TDataEngine::SetMaxTableDataBufferCount, &TEngineSettings::MaxTableDataBufferCount, 16},
      {&TDataEngine::SetMaxTableIndexBufferSize, &TEngineSettings::MaxTableIndexBufferSize, 32'768},
      {&TDataEngine::SetMaxTableIndexBufferCount, &TEngineSettings::MaxTableIndexBufferCount, 8},
      {&TDataEngine::SetMaxTableBlobBufferSize, &TEngineSettings::MaxTableBlobBufferSize, 8'192},
      {&TDataEngine::SetMaxTableBlobBufferCount, &TEngineSettings::MaxTableBlobBufferCount, 32},
  };
  for (const auto& c : cases) {
    TDataEngine engine;
    (engine.*c.set)(c.minimum - 1);
    EXPECT_EQ(engine.Settings().*c.field, c.minimum);
    (engine.*c.set)(-5);
    EXPECT_EQ(engine.Settings().*c.field, c.minimum);
    (engine.*c.set)(c.minimum + 1);
    EXPECT_EQ(engine.Settings().*c.field, c.minimum + 1);
  }
  TDataEngine engine;
  engine.SetMaxTableIndexBufferSize(10'000);
  EXPECT_EQ(engine.Settings().MaxTableIndexBufferSize, 32'768);
}

TEST(DataEngineSettings, IgnoredValuesKeepTheOldOne) {
  TDataEngine engine;
  engine.SetTableFilterIndexThreshhold(40);
  engine.SetTableFilterIndexThreshhold(101);
  EXPECT_EQ(engine.Settings().TableFilterIndexThreshhold, 40);
  engine.SetTableFilterIndexThreshhold(0);
  EXPECT_EQ(engine.Settings().TableFilterIndexThreshhold, 0);
  engine.SetTableFilterIndexThreshhold(100);
  EXPECT_EQ(engine.Settings().TableFilterIndexThreshhold, 100);

  engine.SetTableMaxReadLockCount(7);
  engine.SetTableMaxReadLockCount(0);
  EXPECT_EQ(engine.Settings().TableMaxReadLockCount, 7);
}

TEST(DataEngineSettings, ExtensionsGetALeadingDot) {
  TDataEngine engine;
  const struct {
    TEngineExtension which;
    std::string_view given;
    std::string_view stored;
  } cases[] = {
      {TEngineExtension::kTableData, "DAT", ".DAT"},     {TEngineExtension::kTableIndex, ".ix", ".ix"},
      {TEngineExtension::kTableBlobBackup, "bb", ".bb"}, {TEngineExtension::kTableDataTemp, "", "."},
      {TEngineExtension::kTableBlobTemp, "tmp", ".tmp"},
  };
  for (const auto& c : cases) {
    engine.SetExtension(c.which, c.given);
    EXPECT_EQ(engine.Extension(c.which), c.stored) << c.given;
  }
  EXPECT_EQ(engine.Settings().TableDataExtension, ".DAT");
}

TEST(DataEngineSettings, ChangesAreRefusedWhileActive) {
  TDataEngine engine;
  engine.Start("cairn.lck");
  try {
    engine.SetMaxTableDataBufferCount(100);
    FAIL() << "a change was accepted while active";
  } catch (const EEngineActiveError& e) {
    EXPECT_STREQ(e.what(), "Cannot perform this operation when the engine is active");
  }
  EXPECT_THROW(engine.SetExtension(TEngineExtension::kTableData, "xyz"), EEngineActiveError);
  EXPECT_THROW(engine.SetEngineSignature("other"), EEngineActiveError);
  EXPECT_THROW(engine.SetLargeFileSupport(true), EEngineActiveError);
  // An unchanged value is no change.
  EXPECT_NO_THROW(engine.SetMaxTableDataBufferCount(8'192));
  EXPECT_NO_THROW(engine.SetExtension(TEngineExtension::kTableData, "dat"));
  engine.Stop();
  EXPECT_NO_THROW(engine.SetMaxTableDataBufferCount(100));
}

TEST(DataEngine, TableVersions) {
  const char* texts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  for (uint8_t v = 0; v <= 6; ++v) {
    EXPECT_TRUE(TDataEngine::IsKnownTableVersion(v));
    EXPECT_EQ(TDataEngine::TableVersionText(v), texts[v]);
  }
  for (uint8_t v : {7, 8, 255}) {
    EXPECT_FALSE(TDataEngine::IsKnownTableVersion(v));
    EXPECT_TRUE(TDataEngine::TableVersionText(v).empty());
  }
}

TEST(DataEngine, InstanceIsTheFirstLiveEngine) {
  EXPECT_EQ(TDataEngine::Instance(), nullptr);
  {
    TDataEngine first;
    TDataEngine second;
    EXPECT_EQ(TDataEngine::Instance(), &first);
  }
  EXPECT_EQ(TDataEngine::Instance(), nullptr);
}

TEST(DataEngine, RaiseErrorFillsTheContext) {
  TDataEngine engine;
  SetPendingOSError(5);
  try {
    engine.RaiseFileError(CAIRN_OSEACCES, "/data/customer.dat");
  } catch (const ECairnEngineError& e) {
    EXPECT_EQ(e.Code(), CAIRN_OSEACCES);
    EXPECT_EQ(e.Table(), "/data/customer.dat");
    EXPECT_EQ(e.OSError(), 5);
    EXPECT_NE(std::string(e.what()).find("'/data/customer.dat'"), std::string::npos);
  }
  EXPECT_EQ(engine.ErrorContext().Table, "/data/customer.dat");
  EXPECT_EQ(PendingOSError(), 0);
  EXPECT_EQ(TDataEngine::RequestName(451), "REQUEST_TABLESIZE");
  EXPECT_TRUE(TDataEngine::RequestName(840).empty());
}

// ---------------------------------------------------------------------------------------
// Start and stop

TEST(DataEngineStart, LimitsAndLockLayout) {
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
    engine.SetLargeFileSupport(c.large);
    engine.Start("my.lck");
    EXPECT_TRUE(engine.Active());
    EXPECT_EQ(engine.LockFileName(), "my.lck");
    EXPECT_EQ(engine.MaxFileSize(), c.maxFileSize);
    EXPECT_EQ(engine.MaxRecords(), c.maxRecords);
    const TLockLayout& l = engine.LockLayout();
    EXPECT_EQ(l.RegionLength, 65'535);
    EXPECT_EQ(l.GapLength, 4'096);
    EXPECT_EQ(l.AllTableRegionsLength, 268'431'360);
    EXPECT_EQ(l.MaxRecords, c.maxRecords);
    EXPECT_EQ(l.LockFileTop, c.top);
    EXPECT_EQ(l.DataFileTop, c.top);
    EXPECT_EQ(l.DirectoryRegionStart, c.top - 65'535);
    for (int64_t base : {l.TableReadBase, l.TableWriteBase, l.TransactionBase}) EXPECT_EQ(base, c.top - 65'535 - 4'096);
    EXPECT_EQ(l.SemaphoreBase, c.top - c.maxRecords);
    EXPECT_EQ(l.SemaphoreCount, 1'024);
    engine.Stop();
    EXPECT_FALSE(engine.Active());
  }
  // The documented values with LargeFileSupport off.
  TDataEngine engine;
  engine.Start("cairn.lck");
  EXPECT_EQ(engine.LockLayout().DirectoryRegionStart, INT64_C(0xFFFF0000));
  EXPECT_EQ(engine.LockLayout().TransactionBase, INT64_C(0xFFFEF000));
  EXPECT_EQ(engine.LockLayout().SemaphoreBase, INT64_C(4'094'967'295));
  engine.Stop();
  engine.Start("again.lck");  // a stopped engine starts again
  EXPECT_TRUE(engine.Active());
}

class FakeServer : public TDataServerInterface {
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
  TServerSettings seen;
  TDataEngine::SetServerFactory([&](TDataEngine&, const TServerSettings& settings) {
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
    engine.SetServerEngine(true);
    TServerSettings settings;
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
    EXPECT_EQ(log, (std::vector<std::string>{"create", "admin", "main", "free"}));
  }
  TDataEngine::SetServerFactory(nullptr);
  TDataEngine engine;
  engine.SetServerEngine(true);
  EXPECT_THROW(engine.Start("cairn.lck"), std::runtime_error);
  EXPECT_FALSE(engine.Active());
}

// ---------------------------------------------------------------------------------------
// Sessions

class CountedSession : public TEngineSessionState {
 public:
  CountedSession(std::vector<int>& freed, int number) : freed_(freed), number_(number) {}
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
  TDataEngine::SetSessionFactory([&](TDataEngine&) { return std::make_unique<CountedSession>(freed, ++made); });
  {
    TDataEngine engine;
    TEngineSessionState* first = engine.CreateSession();
    engine.CreateSession();
    engine.CreateSession();
    EXPECT_EQ(engine.SessionCount(), 3u);
    engine.FreeSession(first);
    EXPECT_EQ(freed, (std::vector<int>{1}));
    engine.FreeSession(first);  // no longer in the list: nothing
    std::vector<int> notOurs;
    CountedSession stranger(notOurs, 99);
    engine.FreeSession(&stranger);
    EXPECT_EQ(engine.SessionCount(), 2u);
  }
  EXPECT_EQ(freed, (std::vector<int>{1, 3, 2}));  // the destructor frees last first
  TDataEngine::SetSessionFactory(nullptr);
}

// ---------------------------------------------------------------------------------------
// Custom functions

void RegisterTwo(void*, uint16_t& count, std::vector<std::unique_ptr<TCustomFunctionDescriptor>>& list, int32_t) {
  auto first = std::make_unique<TCustomFunctionDescriptor>();
  first->Name = "DaysBetween";
  first->ResultType = 6;
  first->ParameterCount = 2;
  first->Parameters[0] = {2, 0};
  first->Parameters[1] = {2, 0};
  auto second = std::make_unique<TCustomFunctionDescriptor>();
  second->Name = std::string(200, 'F');
  second->ResultType = 1;
  list.push_back(std::move(first));
  list.push_back(std::move(second));
  count = 2;
}

void RegisterTooMany(void*, uint16_t& count, std::vector<std::unique_ptr<TCustomFunctionDescriptor>>& list, int32_t) {
  auto descriptor = std::make_unique<TCustomFunctionDescriptor>();
  descriptor->Name = "Wide";
  descriptor->ResultType = 6;
  descriptor->ParameterCount = 65;
  list.push_back(std::move(descriptor));
  count = 1;
}

void RegisterFailing(void*, uint16_t&, std::vector<std::unique_ptr<TCustomFunctionDescriptor>>&, int32_t) {
  throw std::runtime_error("No function result type for function 'X'");
}

void EchoFunction(void* data, std::string_view name, int32_t count, std::span<const uint8_t>, int32_t capacity,
                  std::span<const uint8_t> arguments, uint8_t, uint8_t, std::optional<std::vector<uint8_t>>& result) {
  *static_cast<std::string*>(data) = std::string(name) + "/" + std::to_string(count) + "/" + std::to_string(capacity);
  result = std::vector<uint8_t>(arguments.begin(), arguments.end());
}

TEST(DataEngineFunctions, LoadedAtStartFoundWithoutCaseAndFreedAtStop) {
  TDataEngine engine;
  engine.Hooks().Functions = {nullptr, &RegisterTwo};
  engine.Start("cairn.lck");
  ASSERT_EQ(engine.CustomFunctionCount(), 2);
  const TCustomFunctionDescriptor* found = engine.FindCustomFunction("DAYSBETWEEN");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->ParameterCount, 2);
  EXPECT_EQ(engine.FindCustomFunction(std::string(200, 'f')), nullptr);  // stored cut to 128
  EXPECT_NE(engine.FindCustomFunction(std::string(128, 'f')), nullptr);
  EXPECT_EQ(engine.FindCustomFunction("Nothing"), nullptr);

  EXPECT_FALSE(engine.CallCustomFunction("daysbetween", 1, {}, {}, 6, 0).has_value());
  std::string seen;
  engine.Hooks().OnCustomFunction = {&seen, &EchoFunction};
  const uint8_t args[] = {1, 42};
  const auto result = engine.CallCustomFunction("daysBetween", 1, {}, args, 6, 0);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (std::vector<uint8_t>{1, 42}));
  EXPECT_EQ(seen, "DAYSBETWEEN/1/1023");
  engine.Stop();
  EXPECT_EQ(engine.CustomFunctionCount(), 0);
}

TEST(DataEngineFunctions, AFailingRegistrationLeavesTheEngineInactive) {
  TDataEngine engine;
  engine.Hooks().Functions = {nullptr, &RegisterFailing};
  EXPECT_THROW(engine.Start("cairn.lck"), std::runtime_error);
  EXPECT_FALSE(engine.Active());
  engine.SetFunctionsHook(nullptr, &RegisterTooMany);
  EXPECT_THROW(engine.Start("cairn.lck"), std::runtime_error);
  EXPECT_FALSE(engine.Active());
  EXPECT_EQ(engine.CustomFunctionCount(), 0);
}

// ---------------------------------------------------------------------------------------
// Record and server events

class FakeSession : public TEngineSessionState {
 public:
  bool ApplicationMode() const override { return mode; }
  void SetApplicationMode(bool on) override {
    mode = on;
    switches.push_back(on);
  }
  bool mode = false;
  std::vector<bool> switches;
};

struct EventProbe {
  bool modeSeen = false;
  bool raise = false;
  int calls = 0;
};

void TriggerProbe(void* data, TTriggerKind, TEngineSessionState* session, const uint8_t*, const uint8_t*, int32_t,
                  TDataCursor*, TDataDirectory*) {
  auto* probe = static_cast<EventProbe*>(data);
  ++probe->calls;
  probe->modeSeen = session->ApplicationMode();
  if (probe->raise) throw std::runtime_error("trigger failed");
}

void RetryOnError(void* data, TRecordErrorKind, TEngineSessionState*, TRecordErrorAction& action,
                  const std::exception_ptr&, const uint8_t*, int32_t, TDataCursor*, TDataDirectory*) {
  ++static_cast<EventProbe*>(data)->calls;
  action = TRecordErrorAction::kRetry;
}

TEST(DataEngineEvents, TriggersSwitchApplicationModeOnlyWhenNeeded) {
  TDataEngine engine;
  FakeSession session;
  EventProbe probe;
  engine.DoTrigger(TTriggerKind::kBeforeInsert, &session, nullptr, nullptr, -1, nullptr, nullptr);
  EXPECT_TRUE(session.switches.empty());  // no hook, nothing happens

  engine.Hooks().Triggers = {&probe, &TriggerProbe};
  engine.DoTrigger(TTriggerKind::kAfterUpdate, &session, nullptr, nullptr, 3, nullptr, nullptr);
  EXPECT_TRUE(probe.modeSeen);
  EXPECT_EQ(session.switches, (std::vector<bool>{true, false}));

  probe.raise = true;
  EXPECT_THROW(engine.DoTrigger(TTriggerKind::kAfterDelete, &session, nullptr, nullptr, 3, nullptr, nullptr),
               std::runtime_error);
  EXPECT_FALSE(session.mode);  // switched off again after the raise

  session.mode = true;  // already in application mode: left as it was
  session.switches.clear();
  probe.raise = false;
  engine.DoTrigger(TTriggerKind::kAfterDelete, &session, nullptr, nullptr, 3, nullptr, nullptr);
  EXPECT_TRUE(session.mode);
  EXPECT_TRUE(session.switches.empty());

  TRecordErrorAction action = TRecordErrorAction::kFail;
  engine.DoRecordError(TRecordErrorKind::kUpdate, &session, action, nullptr, nullptr, 1, nullptr, nullptr);
  EXPECT_EQ(action, TRecordErrorAction::kFail);  // no hook: the caller's action stays
  engine.Hooks().RecordErrors = {&probe, &RetryOnError};
  engine.DoRecordError(TRecordErrorKind::kUpdate, &session, action, nullptr, nullptr, 1, nullptr, nullptr);
  EXPECT_EQ(action, TRecordErrorAction::kRetry);
}

void CountLogRecords(void*, int32_t& count) { count = 12; }
void FillLogRecord(void*, int32_t number, TServerLogRecord& record) { record[0] = static_cast<uint8_t>(number); }
void ConnectUser(void* data, bool, std::string_view, void*& userData) { userData = data; }
void ProcedureProbe(void* data, TEngineSessionState* session, std::string_view, TServerProcedureAreas& areas) {
  static_cast<EventProbe*>(data)->modeSeen = session->ApplicationMode();
  areas.ResultCount = 1;
}

TEST(DataEngineEvents, ServerHooksRunOnlyInAServerEngine) {
  TDataEngine engine;
  EventProbe probe;
  engine.Hooks().OnServerLogCount = {nullptr, &CountLogRecords};
  engine.Hooks().OnServerLogRecord = {nullptr, &FillLogRecord};
  engine.Hooks().OnServerConnect = {&probe, &ConnectUser};
  engine.Hooks().OnServerProcedure = {&probe, &ProcedureProbe};
  EXPECT_EQ(engine.DoServerLogCount(), 0);
  EXPECT_EQ(engine.DoServerConnect(false, "10.0.0.1"), nullptr);

  engine.SetServerEngine(true);
  EXPECT_EQ(engine.DoServerLogCount(), 12);
  EXPECT_EQ(engine.DoServerLogRecord(7)[0], 7);
  EXPECT_EQ(engine.DoServerConnect(true, "10.0.0.1"), &probe);

  FakeSession session;
  session.mode = true;  // the procedure always leaves application mode afterwards
  TServerProcedureAreas areas;
  areas.ResultSize = 99;
  areas.Results = {1, 2};
  engine.DoServerProcedure(&session, "Nightly", areas);
  EXPECT_TRUE(probe.modeSeen);
  EXPECT_FALSE(session.mode);
  EXPECT_EQ(areas.ResultCount, 1);
  EXPECT_EQ(areas.ResultSize, 0);
  EXPECT_TRUE(areas.Results.empty());
}

// ---------------------------------------------------------------------------------------
// Full text

void DropStopWord(void*, std::string_view, std::string_view, std::string_view token, bool& include) {
  if (token == "the" || token == "THE") include = false;
}
void RaisingTokenFilter(void*, std::string_view, std::string_view, std::string_view, bool& include) {
  include = false;
  throw std::runtime_error("filter failed");
}
void ShoutingFilter(void*, std::string_view, std::string_view, std::string& text) { text += " EXTRA"; }
void RaisingFilter(void*, std::string_view, std::string_view, std::string& text) {
  text = "changed";
  throw std::runtime_error("filter failed");
}

TEST(DataEngineFullText, CountAndPositionModesWithTheTokenFilter) {
  TDataEngine engine;
  std::vector<std::string> stopWords;
  TTextIndexCharSet space, include;
  engine.GetDefaultTextIndexParams(stopWords, space, include);
  EXPECT_EQ(stopWords.size(), 22u);

  TTextIndexWordList words;
  engine.SplitTextIndexWords("T", "F", "the cat and THE Cat", words, space, include, true, false);
  ASSERT_EQ(words.Count(), 3);  // and, cat, the: case-insensitive entries
  EXPECT_EQ(words.Value(words.IndexOf("cat")), 2);
  EXPECT_EQ(words.Value(words.IndexOf("the")), 2);

  engine.Hooks().OnTextIndexTokenFilter = {nullptr, &DropStopWord};
  engine.SplitTextIndexWords("T", "F", "the cat and THE cat", words, space, include, false, false);
  ASSERT_EQ(words.Count(), 2);
  EXPECT_EQ(words.IndexOf("the"), -1);
  EXPECT_EQ(words.Value(words.IndexOf("cat")), 4);  // the first position is kept
  EXPECT_EQ(words.Value(words.IndexOf("and")), 8);

  engine.Hooks().OnTextIndexTokenFilter = {nullptr, &RaisingTokenFilter};
  engine.SplitTextIndexWords("T", "F", "kept", words, space, include, true, false);
  EXPECT_EQ(words.Count(), 1);  // a raising filter includes the word
}

TEST(DataEngineFullText, CountStopsAtItsMaximum) {
  TDataEngine engine;
  std::string text;
  for (int i = 0; i < 65'540; ++i) text += "w ";
  TTextIndexWordList words;
  engine.SplitTextIndexWords("T", "F", text, words, DefaultTextIndexSpaceSet(), DefaultTextIndexIncludeSet(), true,
                             false);
  EXPECT_EQ(words.Value(0), 65'535);
}

TEST(DataEngineFullText, TextFilterHook) {
  TDataEngine engine;
  EXPECT_EQ(engine.DoTextIndexFilter("T", "F", "plain"), "plain");
  engine.Hooks().OnTextIndexFilter = {nullptr, &ShoutingFilter};
  EXPECT_EQ(engine.DoTextIndexFilter("T", "F", "plain"), "plain EXTRA");
  engine.Hooks().OnTextIndexFilter = {nullptr, &RaisingFilter};
  EXPECT_EQ(engine.DoTextIndexFilter("T", "F", "plain"), "plain");
}

// ---------------------------------------------------------------------------------------
// Locales

TEST(DataEngineLocales, ListStartsWithAnsiStandardAndIsSortedByName) {
  TDataEngine engine;
  engine.LoadLocales();
  const auto& locales = engine.Locales();
  ASSERT_FALSE(locales.empty());
  EXPECT_EQ(locales[0]->LocaleID, 0);
  EXPECT_EQ(locales[0]->Name, "ANSI Standard");
  EXPECT_EQ(locales[0]->Abbreviation, "ANSI");
  std::set<int32_t> ids;
  for (size_t i = 1; i < locales.size(); ++i) {
    EXPECT_NE(locales[i]->LocaleID, 0);
    EXPECT_TRUE(ids.insert(locales[i]->LocaleID).second) << locales[i]->Name;
    EXPECT_FALSE(locales[i]->Abbreviation.empty());
  }
  // Sorted by name, case-sensitively under the user's locale: spot-check a known pair.
  auto position = [&](int32_t id) {
    for (size_t i = 0; i < locales.size(); ++i)
      if (locales[i]->LocaleID == id) return static_cast<int64_t>(i);
    return int64_t{-1};
  };
  if (position(0x0407) > 0 && position(0x0409) > 0) {
    EXPECT_LT(position(0x0409), position(0x0407));  // "English ..." before "German ..."
    ASSERT_GT(position(kGermanPhoneBookLocale), 0);
    EXPECT_EQ(locales[position(kGermanPhoneBookLocale)]->Abbreviation, "DEP");
    EXPECT_TRUE(engine.LocaleNameExists("german (german phone book)"));
    EXPECT_EQ(engine.LocaleIdByName("GERMAN (GERMAN PHONE BOOK)"), kGermanPhoneBookLocale);
  }
  EXPECT_EQ(engine.LocaleIdByName("No Such Language"), 0);
  EXPECT_TRUE(engine.IsLocaleAvailable(0));
  EXPECT_FALSE(engine.IsLocaleAvailable(0x7FFF));
}

TEST(DataEngineLocales, CharacterOrders) {
  TDataEngine engine;
  engine.LoadLocales();
  const TCharOrder& ansi = engine.GetLocaleCharOrder(0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(ansi[i], i);
  EXPECT_EQ(&engine.GetLocaleCharOrder(0x12345), &ansi);  // unknown ids fall back to entry 0

  if (!engine.IsLocaleAvailable(0x0409)) GTEST_SKIP() << "no English (United States) collation";
  const TCharOrder& english = engine.GetLocaleCharOrder(0x0409);
  std::vector<uint8_t> sorted(english.begin(), english.end());
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 256; ++i) ASSERT_EQ(sorted[i], i);  // a permutation
  for (int i = 0; i <= 30; ++i) EXPECT_EQ(english[i], i);
  auto rank = [&](char c) {
    return std::find(english.begin(), english.end(), static_cast<uint8_t>(c)) - english.begin();
  };
  EXPECT_LT(rank('a'), rank('B'));
  EXPECT_LT(rank('B'), rank('c'));
  EXPECT_LT(rank('9'), rank('a'));
}

TEST(DataEngineLocales, FormatSettingsOfLocaleZeroAreFixed) {
  TDataEngine engine;
  const TLocaleSettings s = engine.GetLocaleFormatSettings(0);
  EXPECT_EQ(s.currency_string, "");
  EXPECT_EQ(s.thousand_separator, ',');
  EXPECT_EQ(s.decimal_separator, '.');
  EXPECT_EQ(s.currency_decimals, 2);
  EXPECT_EQ(s.date_separator, '-');
  EXPECT_EQ(s.short_date_format, "yyyy-mm-dd");
  EXPECT_EQ(s.long_date_format, "dddd, mmmm dd, yyyy");
  EXPECT_EQ(s.short_time_format, "hh:mm");
  EXPECT_EQ(s.long_time_format, "hh:mm:ss");
  EXPECT_EQ(s.short_month_names[11], "Dec");
  EXPECT_EQ(s.long_day_names[0], "Sunday");

  if (engine.IsLocaleAvailable(0x0407)) {
    const TLocaleSettings german = engine.GetLocaleFormatSettings(0x0407);
    EXPECT_EQ(german.decimal_separator, ',');
    EXPECT_EQ(german.short_time_format.substr(0, 2), "hh");
    EXPECT_EQ(german.short_time_format.find("AMPM"), std::string::npos);
  }

  // Swapping the process-wide settings under the lock, as the upgrade of old tables does.
  engine.LockFormatSettings();
  const TLocaleSettings saved = engine.GetFormatSettings();
  engine.SetFormatSettings(s);
  EXPECT_EQ(engine.GetFormatSettings().date_separator, '-');
  engine.SetFormatSettings(saved);
  engine.UnlockFormatSettings();
  EXPECT_EQ(engine.GetFormatSettings().date_separator, saved.date_separator);
}

// ---------------------------------------------------------------------------------------
// Open-file registry

class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() { engine.Start("cairn.lck"); }

  std::string Path(const std::string& name) { return dir.File(name); }
  static void WriteDisk(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  testing_support::TempDir dir;
  TDataEngine engine;
};

TEST_F(RegistryTest, OneSharedFilePerPathMatchedWithoutCase) {
  const std::string path = Path("Customer.dat");
  TBaseFile* created = nullptr;
  const int32_t first = engine.CreateFile(path, false, false, false, created);
  ASSERT_GT(first, 0);
  EXPECT_EQ(engine.RegisteredFileCount(false), 1u);
  // The create is exclusive: no second handle while it is open.
  bool readOnly = false, attributeReadOnly = false;
  TBaseFile* opened = nullptr;
  EXPECT_EQ(engine.OpenFile(path, false, false, false, false, readOnly, attributeReadOnly, opened), -11013);
  EXPECT_EQ(engine.CloseFile(created, false, first), 0);
  EXPECT_EQ(engine.RegisteredFileCount(false), 0u);  // disk files leave with their last handle

  TBaseFile* a = nullptr;
  TBaseFile* b = nullptr;
  const int32_t ha = engine.OpenFile(path, false, false, false, false, readOnly, attributeReadOnly, a);
  ASSERT_GT(ha, 0);
  const std::string other = "  " + Path("CUSTOMER.DAT") + " ";
  const int32_t hb = engine.OpenFile(other, false, false, false, false, readOnly, attributeReadOnly, b);
  ASSERT_GT(hb, 0);
  EXPECT_EQ(a, b);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(engine.RegisteredFileCount(false), 1u);

  // In use: exclusive opens, re-creation, rename and delete are refused while open.
  EXPECT_EQ(engine.OpenFile(path, false, false, false, true, readOnly, attributeReadOnly, opened), -11013);
  EXPECT_EQ(engine.CreateFile(path, false, false, false, opened), -11013);
  EXPECT_EQ(engine.RenameFile(path, false, Path("x.dat")), -11013);
  EXPECT_EQ(engine.DeleteFile(path, false), -11013);

  EXPECT_EQ(engine.CloseFile(a, false, ha), 0);
  EXPECT_EQ(engine.CloseFile(a, false, ha), -11010);  // already closed id
  EXPECT_EQ(engine.CloseFile(b, false, hb), 0);
  EXPECT_EQ(engine.CloseFile(b, false, hb), -11010);  // no longer registered
}

TEST_F(RegistryTest, ExclusiveOpenKeepsOthersOut) {
  const std::string path = Path("t.dat");
  WriteDisk(path, "data");
  bool readOnly = false, attributeReadOnly = false;
  TBaseFile* file = nullptr;
  TBaseFile* other = nullptr;
  const int32_t h = engine.OpenFile(path, false, false, false, true, readOnly, attributeReadOnly, file);
  ASSERT_GT(h, 0);
  EXPECT_EQ(engine.OpenFile(path, false, false, false, false, readOnly, attributeReadOnly, other), -11013);
  EXPECT_EQ(engine.CloseFile(file, false, h), 0);
}

TEST_F(RegistryTest, ASharedOpenNeverMakesAReadOnlyHandleWritable) {
  const std::string path = Path("ro.dat");
  WriteDisk(path, "data");
  bool readOnly = true, attributeReadOnly = false;
  TBaseFile* file = nullptr;
  const int32_t first = engine.OpenFile(path, false, false, false, false, readOnly, attributeReadOnly, file);
  ASSERT_GT(first, 0);
  EXPECT_TRUE(readOnly);

  bool secondReadOnly = false;
  TBaseFile* same = nullptr;
  const int32_t second = engine.OpenFile(path, false, false, false, false, secondReadOnly, attributeReadOnly, same);
  ASSERT_GT(second, 0);
  EXPECT_TRUE(secondReadOnly);  // asked for writing, but the shared handle is read-only
  EXPECT_TRUE(file->ReadOnly);
  engine.CloseFile(file, false, first);
  engine.CloseFile(file, false, second);

  // A writable handle gives read-only to whoever asks for it, and stays writable.
  readOnly = false;
  const int32_t writer = engine.OpenFile(path, false, false, false, false, readOnly, attributeReadOnly, file);
  bool asked = true;
  const int32_t reader = engine.OpenFile(path, false, false, false, false, asked, attributeReadOnly, same);
  EXPECT_FALSE(readOnly);
  EXPECT_TRUE(asked);
  EXPECT_FALSE(file->ReadOnly);
  engine.CloseFile(file, false, writer);
  engine.CloseFile(file, false, reader);
}

TEST_F(RegistryTest, RenameOntoARegisteredPathIsRefused) {
  TBaseFile* a = nullptr;
  TBaseFile* b = nullptr;
  const int32_t ha = engine.CreateFile("Memory/a.dat", true, false, false, a);
  const int32_t hb = engine.CreateFile("Memory/b.dat", true, false, false, b);
  engine.CloseFile(a, true, ha);
  engine.CloseFile(b, true, hb);
  EXPECT_EQ(engine.RenameFile("Memory/a.dat", true, "memory/B.DAT"), -11013);  // closed, but registered
  EXPECT_EQ(engine.RenameFile("Memory/a.dat", true, "Memory/c.dat"), 0);
  EXPECT_TRUE(engine.FileExists("Memory/c.dat", true));
  EXPECT_FALSE(engine.FileExists("Memory/a.dat", true));
  EXPECT_EQ(engine.RenameFile("Memory/zz.dat", true, "Memory/y.dat"), -11010);
  EXPECT_EQ(engine.DeleteFile("Memory/zz.dat", true), -11010);

  // Disk files that are not registered are renamed and deleted directly.
  WriteDisk(Path("d1.dat"), "x");
  EXPECT_EQ(engine.RenameFile(Path("d1.dat"), false, Path("d2.dat")), 0);
  EXPECT_TRUE(engine.FileExists(Path("d2.dat"), false));
  EXPECT_EQ(engine.DeleteFile(Path("d2.dat"), false), 0);
  EXPECT_FALSE(engine.FileExists(Path("d2.dat"), false));
}

TEST_F(RegistryTest, MemoryFilesStayUntilStopUnlessTemporary) {
  TBaseFile* file = nullptr;
  bool readOnly = false, attributeReadOnly = false;
  EXPECT_EQ(engine.OpenFile("Memory/none.dat", true, false, false, false, readOnly, attributeReadOnly, file), -11010);

  const int32_t h = engine.CreateFile("Memory/keep.dat", true, false, false, file);
  ASSERT_GT(h, 0);
  ASSERT_EQ(file->Write(h, "abc", 3), 3);
  engine.CloseFile(file, true, h);
  EXPECT_TRUE(engine.FileExists("Memory/keep.dat", true));
  const int32_t again =
      engine.OpenFile("MEMORY/KEEP.DAT", true, false, false, false, readOnly, attributeReadOnly, file);
  ASSERT_GT(again, 0);
  char bytes[3] = {};
  EXPECT_EQ(file->Read(again, bytes, 3), 3);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  engine.CloseFile(file, true, again);

  const int32_t t = engine.CreateFile("Memory/temp.dat", true, false, true, file);
  engine.CloseFile(file, true, t);
  EXPECT_FALSE(engine.FileExists("Memory/temp.dat", true));

  std::vector<std::string> names;
  engine.GetTableFileNames(true, "Memory/*.dat", false, names);
  EXPECT_EQ(names, (std::vector<std::string>{"keep"}));
  engine.GetTableFileNames(true, "Memory/*.idx", true, names);
  EXPECT_TRUE(names.empty());

  engine.Stop();
  EXPECT_EQ(engine.RegisteredFileCount(true), 0u);
  EXPECT_FALSE(engine.FileExists("Memory/keep.dat", true));
}

TEST_F(RegistryTest, LongMemoryPathsAreRefusedNotCut) {
  TBaseFile* file = nullptr;
  const std::string longPath = "Memory/" + std::string(260, 'n') + ".dat";
  const int32_t result = engine.CreateFile(longPath, true, false, false, file);
  EXPECT_LT(result, 0);
  EXPECT_EQ(engine.RegisteredFileCount(true), 0u);
  const int32_t h = engine.CreateFile("Memory/short.dat", true, false, false, file);
  engine.CloseFile(file, true, h);
  EXPECT_LT(engine.RenameFile("Memory/short.dat", true, longPath), 0);
  EXPECT_TRUE(engine.FileExists("Memory/short.dat", true));
  ClearPendingErrors();
}

TEST_F(RegistryTest, MapLastOSErrorKeepsTheNumberForTheNextRaise) {
  platform::SetLastOSError(5);
  EXPECT_EQ(engine.MapLastOSError(), CAIRN_OSEACCES);
  try {
    engine.RaiseFileError(CAIRN_OSEACCES, "x.dat");
  } catch (const ECairnEngineError& e) {
    EXPECT_EQ(e.OSError(), 5);
  }
  EXPECT_EQ(TDataEngine::ErrorCodeOf(std::make_exception_ptr(std::runtime_error("other"))), CAIRN_OSUNKNOWN);
}

TEST_F(RegistryTest, TemporaryDiskFileIsDeletedWithItsLastHandle) {
  const std::string path = Path("scratch.dat");
  TBaseFile* file = nullptr;
  const int32_t h = engine.CreateFile(path, false, false, true, file);
  ASSERT_GT(h, 0);
  EXPECT_TRUE(engine.FileExists(path, false));
  engine.CloseFile(file, false, h);
  EXPECT_FALSE(engine.FileExists(path, false));
}

TEST_F(RegistryTest, TemporaryNamesSkipTakenNamesAndAreReserved) {
  const int64_t id = platform::ThreadID();
  const std::string prefix = std::to_string(id < 0 ? -id : id).substr(0, 5);
  WriteDisk(Path(prefix + "0.dat"), "");
  WriteDisk(Path(prefix + "1.dat"), "");
  const std::string name = engine.CreateTempFileName(dir.path(), ".dat", false);
  EXPECT_EQ(name, Path(prefix + "2.dat"));
  EXPECT_TRUE(engine.FileExists(name, false));  // reserved on disk
  EXPECT_EQ(engine.CreateTempFileName(dir.path(), ".dat", false), Path(prefix + "3.dat"));

  TBaseFile* file = nullptr;
  const int32_t h = engine.CreateFile("Memory/" + prefix + "0.idx", true, false, false, file);
  engine.CloseFile(file, true, h);
  EXPECT_EQ(engine.CreateTempFileName("Memory", ".idx", true), "Memory/" + prefix + "1.idx");
}

TEST_F(RegistryTest, ConcurrentTemporaryNamesAreDistinct) {
  std::vector<std::string> names(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < names.size(); ++i)
    threads.emplace_back([&, i] {
      for (int k = 0; k < 5; ++k) names[i] += engine.CreateTempFileName(dir.path(), ".tmp", false) + "|";
    });
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  size_t total = 0;
  for (const auto& list : names) {
    size_t start = 0;
    for (size_t bar = list.find('|'); bar != std::string::npos; start = bar + 1, bar = list.find('|', start)) {
      all.insert(list.substr(start, bar - start));
      ++total;
    }
  }
  EXPECT_EQ(all.size(), total);
}

TEST_F(RegistryTest, PrivateDirectoryIsMadeOnceAndRemovedWhenEmpty) {
  const std::string folder = engine.PrivateDirectory();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(engine.PrivateDirectory(), folder);
  engine.Stop();
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// ---------------------------------------------------------------------------------------
// Copies through the registry

struct ProgressLog {
  std::vector<std::pair<std::string, int32_t>> calls;
};

void RecordProgress(void* data, std::string_view name, int32_t percent) {
  static_cast<ProgressLog*>(data)->calls.emplace_back(std::string(name), percent);
}

TEST_F(RegistryTest, CopyToPathAndBackOntoALongerFile) {
  for (bool inMemory : {false, true}) {
    for (int level : {0, 6}) {
      const std::string prefix = inMemory ? std::string("Memory/") : dir.path() + "/";
      TBaseFile* source = nullptr;
      const int32_t hs = engine.CreateFile(prefix + "src.dat", inMemory, false, false, source);
      std::vector<uint8_t> bytes(150'000);
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251);
      ASSERT_EQ(source->Write(hs, bytes.data(), static_cast<int32_t>(bytes.size())), 150'000);

      ProgressLog log;
      ASSERT_EQ(engine.CopyToPath(source, hs, prefix + "copy.bak", inMemory, level, 10, &RecordProgress, &log), 0);
      EXPECT_EQ(log.calls.front(), (std::pair<std::string, int32_t>{prefix + "copy.bak", 0}));
      EXPECT_EQ(log.calls.back().second, 100);
      EXPECT_EQ(engine.CopyToPath(source, hs, prefix + "copy.bak", inMemory, level, 10, nullptr, nullptr), 0);

      // Restore into a longer file: it ends up exactly as long as the original.
      TBaseFile* target = nullptr;
      const int32_t ht = engine.CreateFile(prefix + "dst.dat", inMemory, false, false, target);
      std::vector<uint8_t> junk(300'000, 0xEE);
      target->Write(ht, junk.data(), static_cast<int32_t>(junk.size()));
      ASSERT_EQ(engine.CopyFromPath(target, ht, prefix + "copy.bak", inMemory, 10, nullptr, nullptr), 0);
      EXPECT_EQ(target->Seek(ht, 2, 0), 150'000);
      std::vector<uint8_t> back(150'000);
      target->Seek(ht, 0, 0);
      ASSERT_EQ(target->Read(ht, back.data(), 150'000), 150'000);
      EXPECT_EQ(back, bytes) << inMemory << level;

      EXPECT_EQ(engine.CopyFromPath(target, ht, prefix + "missing.bak", inMemory, 10, nullptr, nullptr), -11010);
      EXPECT_EQ(engine.CloseFile(source, inMemory, hs), 0);
      EXPECT_EQ(engine.CloseFile(target, inMemory, ht), 0);
      // The copy's handles were closed: the files can be deleted.
      EXPECT_EQ(engine.DeleteFile(prefix + "copy.bak", inMemory), 0);
      engine.DeleteFile(prefix + "src.dat", inMemory);
      engine.DeleteFile(prefix + "dst.dat", inMemory);
    }
  }
}

TEST_F(RegistryTest, DamagedCopyRaisesAndReleasesTheSource) {
  const std::string copy = Path("bad.bak");
  std::string bytes(reinterpret_cast<const char*>(CompressedCopyMarker().data()), 16);
  bytes += '\x06';
  bytes += std::string("\xff\xff\xff\x7f", 4);
  WriteDisk(copy, bytes);
  TBaseFile* target = nullptr;
  const int32_t ht = engine.CreateFile(Path("t.dat"), false, false, false, target);
  EXPECT_EQ(CodeOf([&] { engine.CopyFromPath(target, ht, copy, false, 10, nullptr, nullptr); }), CAIRN_UNCOMPRESS);
  EXPECT_EQ(engine.RegisteredFileCount(false), 1u);  // only the target; the copy's handle was closed
  engine.CloseFile(target, false, ht);
}

}  // namespace
}  // namespace cairn

// The configuration store: its defaults, its rules for names, addresses and rights, the limits it
// keeps, and its file, which is whole or absent under a crash or a kill at any moment and never
// overwritten when it did not load.
#include "engine/server/configuration/configuration.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine/data_engine.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/server/configuration/configuration_file.h"
#include "engine/server/wire/server_log_test_support.h"
#include "platform/os/directory.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads the whole file as raw bytes, so that a test can compare a file before and after a step. A
// file that cannot be opened gives an empty vector, not an error.
Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole content, since trunc drops what was there. The stream closes on return, so
// the bytes are in place for the next open.
void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The default of 100 connections keeps the limit out of the way of tests about other things; the
// connection test passes small limits of its own.
ConfigUser User(std::string password, bool administrator = false, uint16_t connections = 100) {
  ConfigUser user;
  user.password = std::move(password);
  user.administrator = administrator;
  user.max_user_connections = connections;
  return user;
}

// gtest builds a new fixture for each test, so each one works in its own folder. Members are
// initialised in the order they are declared: path asks dir for its name, and capture and log take
// the engine, so dir and engine must stay ahead of them.
class ConfigurationTest : public ::testing::Test {
 protected:
  // A store on the folder's "cairnsrv.scf", loaded.
  std::unique_ptr<TConfiguration> Open(platform::FileSystem& fileSystem = platform::RealFileSystem(),
                                       StoreLimits limits = {}) {
    auto store = std::make_unique<TConfiguration>(engine.Services(), log, limits, fileSystem);
    // Password and file name go in before Load, which needs both to find and decode the file. When
    // Load throws, the caller gets no store at all. A test that writes the file by other means has
    // to use this same password.
    store->SetPassword("mornquistel");
    store->SetFileName(path);
    store->Load({});
    return store;
  }

  testing_support::TempDir dir;
  std::string path = dir.File("cairnsrv.scf");
  TDataEngine engine;
  server_testing::LogCapture capture{engine};
  ServerLog log{engine.Events()};
};

TEST_F(ConfigurationTest, WithoutAFileTheDefaultsRunAndNothingIsWrittenUntilAChange) {
  auto store = Open();
  EXPECT_TRUE(store->IsAddressAllowed("203.0.113.9"));
  EXPECT_TRUE(store->CheckLogin("Admin", "quorbix"));
  EXPECT_TRUE(store->IsAdministrator("admin"));
  EXPECT_EQ(store->ConnectionTimeout(), 300);
  EXPECT_EQ(store->MaxDeadSessions(), 64);
  // Load alone leaves the disk untouched; the file first appears with the AddUser below.
  EXPECT_FALSE(std::filesystem::exists(path));

  ASSERT_TRUE(store->AddUser("bob", User("pw")));
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(store->BackupFileName()));  // nothing to keep yet
  // This is the second save, and so the first one that finds an earlier file to keep as the
  // backup.
  ASSERT_TRUE(store->SetUserPassword("BOB", "new"));
  EXPECT_EQ(store->BackupFileName(), dir.File("cairnsrv.scb"));
  EXPECT_TRUE(std::filesystem::exists(store->BackupFileName()));  // the file before the change

  auto again = Open();
  // The second store knows the change from the file alone. The name still matches in any case,
  // while the password must match exactly: neither another case nor its first two letters pass.
  EXPECT_TRUE(again->CheckLogin("bob", "new"));
  EXPECT_FALSE(again->CheckLogin("bob", "NEW"));
  EXPECT_FALSE(again->CheckLogin("bob", "ne"));
}

TEST_F(ConfigurationTest, AFileThatDoesNotLoadIsRefusedAndLeftAsItWas) {
  {
    // The store lives in its own scope, so it is gone before its file is damaged.
    auto store = Open();
    store->AddUser("bob", User("pw"));
  }
  Bytes damaged = FileBytes(path);
  // Cutting the tail leaves the start of the file as it was, so the load has to notice that the
  // content is incomplete.
  damaged.resize(damaged.size() - 5);
  WriteBytes(path, damaged);

  // Built by hand rather than with Open, so that the throw check holds Load alone. An exception
  // from the constructor or a setter fails the test instead of passing for the expected one.
  TConfiguration store(engine.Services(), log);
  store.SetPassword("mornquistel");
  store.SetFileName(path);
  EXPECT_THROW(store.Load({}), ConfigurationFileError);
  EXPECT_TRUE(capture.Saw("Configuration file corrupted or invalid, server not started"));
  EXPECT_EQ(capture.Of(ServerEvent::kConfiguration).back().category, LogCategory::kError);
  // A refused load must neither repair the file nor write the defaults over it.
  EXPECT_EQ(FileBytes(path), damaged);

  // A wrong password reads as damage too: the file stays for the right one.
  Bytes good;
  {
    // The damaged file has to go first, since Open would throw on it. Without a file the store
    // starts from the defaults, and AddUser writes a good one.
    std::filesystem::remove(path);
    auto made = Open();
    made->AddUser("bob", User("pw"));
    good = FileBytes(path);
  }
  TConfiguration other(engine.Services(), log);
  other.SetPassword("another");
  other.SetFileName(path);
  EXPECT_THROW(other.Load({}), ConfigurationFileError);
  EXPECT_EQ(FileBytes(path), good);
}

TEST_F(ConfigurationTest, AnOldFileIsReadOnceAndSavedInTodaysLayout) {
  // The old layout is built by hand, field by field, in the order the loader reads it. The version
  // is eight bytes, lowest first: 0x30, 0x75 is 0x7530, which is 30000.
  Bytes old = {0x30, 0x75, 0, 0, 0, 0, 0, 0};  // version 30000
  auto text = [&](std::string value) {
    // The length goes out plain, as four bytes with the lowest first, and the scrambled characters
    // follow it: "bob" becomes 3, 0, 0, 0 and three scrambled bytes. The value is taken by copy
    // because it is scrambled in place.
    for (int i = 0; i < 4; ++i) old.push_back(static_cast<uint8_t>(value.size() >> (8 * i)));
    ScrambleBuffer({reinterpret_cast<uint8_t*>(value.data()), value.size()}, kOldConfigurationKey);
    old.insert(old.end(), value.begin(), value.end());
  };
  auto count = [&](uint32_t n) {
    for (int i = 0; i < 4; ++i) old.push_back(static_cast<uint8_t>(n >> (8 * i)));
  };
  // A list is its count followed by its entries, so this is one list holding "*" and then an empty
  // one. The comma operator runs its operands from left to right, which keeps the bytes in order.
  count(1), text("*"), count(0);
  for (uint8_t byte : {0, 100, 0, 120, 0, 30, 0, 0, 0, 64, 0}) old.push_back(byte);
  text(dir.path());
  // One user entry of three texts and a closing byte. The third text is the password the login
  // below must accept.
  count(1), text("bob"), text("Bob"), text("pw"), old.push_back(0);
  count(0);
  WriteBytes(path, old);

  auto store = Open();
  EXPECT_TRUE(store->CheckLogin("bob", "pw"));
  // Nothing is left to save, because Load itself has already written the new layout, keeping the
  // old bytes as the backup.
  EXPECT_FALSE(store->Modified());
  EXPECT_EQ(FileBytes(store->BackupFileName()), old);
  const Bytes saved = FileBytes(path);
  // Reading the version takes eight bytes, so a shorter file must stop the test here.
  ASSERT_GE(saved.size(), 8u);
  EXPECT_EQ(bytes::GetU64(saved, 0), 42'900u);
  // This open reads the converted file, which shows that the new layout holds the user too.
  EXPECT_TRUE(Open()->CheckLogin("bob", "pw"));
}

TEST_F(ConfigurationTest, NamesAreFoundAndKeptWithoutRegardToCase) {
  auto store = Open();
  // The name clashes with the built-in "Admin", although it is spelled differently.
  EXPECT_FALSE(store->AddUser("admin", User("x")));
  ASSERT_TRUE(store->AddUser("carol", User("c")));
  ASSERT_TRUE(store->AddUser("Bob", User("b")));
  // The names come back sorted, although carol was added before Bob, and each keeps the spelling
  // it was added with.
  EXPECT_EQ(store->GetUserNames(), (std::vector<std::string>{"Admin", "Bob", "carol"}));
  EXPECT_TRUE(store->DeleteUser("ADMIN"));
  EXPECT_FALSE(store->DeleteUser("Admin"));
  // Changing an unknown user is refused; it does not create one.
  EXPECT_FALSE(store->ModifyUser("nobody", User("x")));
  EXPECT_FALSE(store->SetUserPassword("nobody", "x"));

  ASSERT_TRUE(store->AddProcedure("Close", "month end"));
  EXPECT_FALSE(store->AddProcedure("CLOSE", ""));
  std::string description;
  EXPECT_TRUE(store->GetProcedure("close", description));
  EXPECT_EQ(description, "month end");
}

TEST_F(ConfigurationTest, AddressesPassTheAllowedListThenNotTheBlockedOne) {
  auto store = Open();
  ServerConfig config = store->GetServerConfig();
  config.allowed_addresses = {"192.168.*"};
  config.blocked_addresses = {"192.168.1.*"};
  store->SetServerConfig(config);
  struct Case {
    const char* address;
    bool allowed;
  } cases[] = {{"192.168.2.5", true}, {"192.168.1.7", false}, {"10.0.0.1", false}, {"192.168.10.1", true}};
  for (const Case& c : cases) EXPECT_EQ(store->IsAddressAllowed(c.address), c.allowed) << c.address;
  // An empty allowed list admits nobody; it does not mean that there is no restriction.
  config.allowed_addresses.clear();
  store->SetServerConfig(config);
  EXPECT_FALSE(store->IsAddressAllowed("192.168.2.5"));
}

TEST_F(ConfigurationTest, AnExactNameBeatsAPatternAndALongerPatternAShorterOne) {
  auto store = Open();
  ASSERT_TRUE(store->AddDatabase("Company", "", "").done);
  // The entries are added neither from short to long nor the other way round, so the order of
  // adding cannot produce the expected results by chance.
  store->AddDatabaseUser("Company", "*", 1);
  store->AddDatabaseUser("Company", "bob", 2047);
  store->AddDatabaseUser("Company", "b*", 4);
  store->AddDatabaseUser("Company", "bo*", 8);
  EXPECT_FALSE(store->AddDatabaseUser("Company", "BOB", 1));
  EXPECT_FALSE(store->AddDatabaseUser("Nowhere", "bob", 1));
  ASSERT_TRUE(store->AddUser("bob", User("b")));
  ASSERT_TRUE(store->AddUser("bobby", User("b")));
  ASSERT_TRUE(store->AddUser("bert", User("b")));
  // Each user has a different best match. bob fits all four entries and takes the exact one; bobby
  // fits "*", "b*" and "bo*" and takes the longest, 8; bert fits "*" and "b*" and gets 4; zoe is
  // left with "*" and gets 1.
  EXPECT_EQ(store->GetDatabaseRights("bob", "Company"), 2047);
  EXPECT_EQ(store->GetDatabaseRights("bobby", "company"), 8);
  EXPECT_EQ(store->GetDatabaseRights("bert", "Company"), 4);
  EXPECT_EQ(store->GetDatabaseRights("zoe", "Company"), 1);
  // For a database that does not exist an ordinary user has no rights, while an administrator has
  // all of them without any entry being looked at.
  EXPECT_EQ(store->GetDatabaseRights("zoe", "Nowhere"), 0);
  EXPECT_EQ(store->GetDatabaseRights("Admin", "Nowhere"), kAllRights);
  int32_t rights = 0;
  // Here the pattern is the name of an entry, compared as text without regard to case, and is not
  // matched against users.
  EXPECT_TRUE(store->GetDatabaseUser("Company", "BO*", rights));
  EXPECT_EQ(rights, 8);

  // Reading the database needs ReadRight (bit 0) or being an administrator.
  store->ModifyDatabaseUser("Company", "*", 2);
  // The entry "*" now holds 2, so bit 0 is clear for zoe. With true the list leaves out what the
  // user may not read; with false it names every database.
  EXPECT_EQ(store->GetDatabaseNames("zoe", true), std::vector<std::string>{});
  EXPECT_EQ(store->GetDatabaseNames("zoe", false), std::vector<std::string>{"Company"});
  EXPECT_EQ(store->GetDatabaseNames("Admin", true), std::vector<std::string>{"Company"});
  std::string directory;
  EXPECT_FALSE(store->GetDatabaseDirectory("zoe", "Company", directory));
  EXPECT_TRUE(store->GetDatabaseDirectory("bob", "Company", directory));

  // Procedures: missing is missing, also for an administrator.
  EXPECT_FALSE(store->CanExecuteProcedure("Admin", "Nothing"));
  store->AddProcedure("Close", "");
  store->AddProcedureUser("Close", "b*", kExecuteRight);
  EXPECT_TRUE(store->CanExecuteProcedure("Admin", "Close"));
  // bert fits "b*"; zoe fits no entry and is refused.
  EXPECT_TRUE(store->CanExecuteProcedure("bert", "Close"));
  EXPECT_FALSE(store->CanExecuteProcedure("zoe", "Close"));
  EXPECT_EQ(store->GetProcedureNames("zoe", true), std::vector<std::string>{});
}

TEST_F(ConfigurationTest, UserConnectionsStopAtTheirLimitEvenUnderRaces) {
  auto store = Open();
  // The limit is two. Both spellings of the name count towards the same user, so the third
  // connection is refused until one is given back.
  ASSERT_TRUE(store->AddUser("bob", User("b", false, 2)));
  EXPECT_TRUE(store->AddUserConnection("bob"));
  EXPECT_TRUE(store->AddUserConnection("BOB"));
  EXPECT_FALSE(store->AddUserConnection("bob"));
  store->RemoveUserConnection("bob");
  EXPECT_TRUE(store->AddUserConnection("bob"));
  EXPECT_FALSE(store->AddUserConnection("nobody"));
  // Two connections are open at this point, so the third removal is one too many.
  store->RemoveUserConnection("bob");
  store->RemoveUserConnection("bob");
  store->RemoveUserConnection("bob");  // never below zero

  ASSERT_TRUE(store->AddUser("many", User("m", false, 50)));
  std::atomic<int> admitted{0};
  std::vector<std::thread> threads;
  // Eight threads make 20 tries each, 160 in all, for 50 places. If checking and counting were
  // separate steps, two threads could take the last place together and the total would pass 50.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) admitted += store->AddUserConnection("many") ? 1 : 0;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(admitted, 50);
}

TEST_F(ConfigurationTest, TimeoutsKeepTheirFloorsOnChangeAndOnLoad) {
  {
    auto store = Open();
    ServerConfig config = store->GetServerConfig();
    config.connection_timeout = 10;
    config.dead_session_interval = 0;
    store->SetServerConfig(config);
    // Values below the floors are raised, not refused: 10 becomes 60 and 0 becomes 1.
    EXPECT_EQ(store->ConnectionTimeout(), 60);
    EXPECT_EQ(store->DeadSessionInterval(), 1);
  }
  // A file that holds values below the floors (written by another program) is read up to them.
  {
    // With its own floors at zero this store lets low values through to the file, which a store
    // with the default limits would not do.
    TConfiguration raw(engine.Services(), log, {.min_connection_timeout = 0, .min_dead_session_interval = 0});
    raw.SetPassword("mornquistel");
    raw.SetFileName(path);
    raw.Load({});
    ServerConfig config = raw.GetServerConfig();
    config.connection_timeout = 5;
    config.dead_session_interval = 0;
    raw.SetServerConfig(config);
    // Shows that the low value was really accepted; otherwise the checks after the reload would
    // prove nothing about loading.
    EXPECT_EQ(raw.ConnectionTimeout(), 5);
  }
  auto store = Open();
  EXPECT_EQ(store->ConnectionTimeout(), 60);
  EXPECT_EQ(store->DeadSessionInterval(), 1);
}

TEST_F(ConfigurationTest, DatabaseDirectoriesMustExistOrBeMade) {
  auto store = Open();
  // Neither "made" nor "sub" exists yet, so both levels have to be created, and the backslash has
  // to be taken as a delimiter.
  const std::string made = dir.File("made") + "\\sub";
  const DatabaseChange added = store->AddDatabase("Company", "books", made);
  EXPECT_TRUE(added.done);
  std::string description, directory;
  ASSERT_TRUE(store->GetDatabase("company", description, directory));
  EXPECT_EQ(directory, dir.File("made") + "/sub");  // stored with this platform's delimiter
  EXPECT_TRUE(std::filesystem::is_directory(directory));

  // A plain file cannot have a folder below it, so making the directory fails whatever rights the
  // test runs with.
  WriteBytes(dir.File("plain"), {1});
  const DatabaseChange refused = store->AddDatabase("Other", "", dir.File("plain") + "/sub");
  EXPECT_FALSE(refused.done);
  EXPECT_TRUE(refused.directory_failed);
  // The refused database must not stay behind as an entry without a directory.
  EXPECT_FALSE(store->GetDatabase("Other", description, directory));
  EXPECT_FALSE(store->AddDatabase("COMPANY", "", "").done);
  EXPECT_TRUE(store->AddDatabase("Memoryless", "", "").done);  // an empty directory is taken as it is
}

// A database is named by at most 60 characters, as many as an open database keeps of its name: a
// longer one is refused when added, and one a file written before holds names no database to the
// server's look-ups, so a name never opens one database and is checked against another's rights.
TEST_F(ConfigurationTest, ADatabaseNameLongerThanAnOpenDatabaseKeepsIsRefused) {
  // The two names have 60 and 65 characters and share the first 60, so cutting the longer one to
  // size would turn it into the other.
  const std::string kept(kMaxDatabaseNameLength, 'L');
  const std::string longer = kept + "edger";
  {
    auto store = Open();
    EXPECT_TRUE(store->AddDatabase(kept, "", "").done);
    const DatabaseChange refused = store->AddDatabase(longer, "", "");
    EXPECT_FALSE(refused.done);
    EXPECT_TRUE(refused.name_refused);
    EXPECT_FALSE(store->ModifyDatabase(longer, "", "").done);
  }
  // The store refuses the long name, so the file that holds it is encoded here directly. The two
  // databases give bob different rights, so a mix-up between them would show.
  ConfigurationData data;
  data.users["bob"] = ConfigUser{};
  data.databases[kept].users["bob"] = kAllRights;
  data.databases[longer].users["bob"] = 1;
  // The key is the digest of the password that Open sets; with another one the load below would
  // throw.
  const MD5Digest key = MD5DigestOfString("mornquistel");
  std::vector<uint8_t> cipher = engine.Services().CryptoInit(key.data(), static_cast<int32_t>(key.size()));
  WriteBytes(dir.File("cairnsrv.scf"), EncodeConfigurationFile(data, engine.Services(), cipher));
  auto store = Open();
  std::string directory;
  EXPECT_TRUE(store->GetDatabaseDirectory("bob", kept, directory));
  EXPECT_EQ(store->GetDatabaseRights("bob", kept), kAllRights);
  EXPECT_FALSE(store->GetDatabaseDirectory("bob", longer, directory));
  EXPECT_EQ(store->GetDatabaseRights("bob", longer), 0);
}

// A change whose file cannot be written is refused: the caller hears of it, and the store and its
// file stay as they were.
TEST_F(ConfigurationTest, AFailedSaveIsReportedAndChangesNothing) {
  {
    auto store = Open();
    ASSERT_TRUE(store->AddUser("bob", User("pw")));
  }
  const Bytes saved = FileBytes(path);
  platform::FaultInjector injector;
  platform::FaultyFileSystem faulty(platform::RealFileSystem(), injector);
  auto store = Open(faulty);
  // The first change call succeeds and the second fails, so the save breaks off after it has
  // already touched the disk.
  injector.Arm(platform::FaultKind::kFail, 2, platform::FaultCalls::kChanges);
  EXPECT_THROW(store->SetUserPassword("bob", "new pw"), ConfigurationSaveError);
  injector.Arm(platform::FaultKind::kFail, 2, platform::FaultCalls::kChanges);
  EXPECT_THROW(store->AddUser("carol", User("c")), ConfigurationSaveError);
  EXPECT_TRUE(store->CheckLogin("bob", "pw"));
  ConfigUser carol;
  EXPECT_FALSE(store->GetUser("carol", carol));
  EXPECT_FALSE(store->Modified());
  EXPECT_TRUE(capture.Saw("Server could not save configuration file to disk - "));
  // The log reports the failed save but must not carry the password that was being set.
  for (const LogEntry& entry : capture.Entries()) EXPECT_EQ(entry.message.find("new pw"), std::string::npos);
  EXPECT_EQ(FileBytes(path), saved);
  injector.Disarm();
  // Once the fault is gone, the same store saves again, with carol added afresh.
  EXPECT_TRUE(store->AddUser("carol", User("c")));
  auto again = Open();
  EXPECT_TRUE(again->CheckLogin("bob", "pw"));
  EXPECT_TRUE(again->CheckLogin("carol", "c"));
}

// Whatever waits at the temporary name (a leftover that anyone may write, a link to another
// file), a save writes a new owner-only file and leaves the other file alone.
TEST_F(ConfigurationTest, TheTemporaryFileIsMadeNewAndOwnerOnlyEveryTime) {
  const std::string victim = dir.File("victim");
  struct Case {
    const char* what;
    std::function<void(const std::string& temporary)> plant;
  } cases[] = {
      {"a leftover of mode 0666",
       [](const std::string& temporary) {
         WriteBytes(temporary, Bytes(100, 'x'));
         std::filesystem::permissions(temporary, std::filesystem::perms(0666));
       }},
      {"a symbolic link to another file",
       [&](const std::string& temporary) { std::filesystem::create_symlink(victim, temporary); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(victim, Bytes(10, 'v'));
    auto store = Open();
    // Both temporary names are planted, the file's own and the backup's.
    for (const std::string& file : {path, store->BackupFileName()}) c.plant(file + ".tmp");
    // The first save finds no earlier file, so it makes no backup and meets just the first planted
    // file. The second has something to keep, and so writes the backup past the other one.
    EXPECT_TRUE(store->SetUserPassword("Admin", c.what));
    EXPECT_TRUE(store->SetUserPassword("Admin", c.what));  // and the backup is saved over one too
    EXPECT_EQ(FileBytes(victim), Bytes(10, 'v'));
    for (const std::string& file : {path, store->BackupFileName()}) {
      EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
          << file;
    }
    EXPECT_TRUE(Open()->CheckLogin("Admin", c.what));
    // The next case has to start without a file again, or its first save would already make a
    // backup.
    std::filesystem::remove(path);
    std::filesystem::remove(store->BackupFileName());
  }
}

// A crash at every change call of a save leaves the old file or the new one, whole.
TEST_F(ConfigurationTest, ACrashAtAnyPointOfASaveLeavesTheOldFileOrTheNew) {
  {
    auto store = Open();
    store->AddUser("before", User("b"));
  }
  // Each round lets the crash strike one change call later. The loop ends with the first round
  // whose save finishes before the crash is due, when each earlier point has been tried.
  for (int64_t call = 1;; ++call) {
    platform::FaultInjector injector;
    platform::FaultyFileSystem faulty(platform::RealFileSystem(), injector);
    auto store = Open(faulty);
    ASSERT_TRUE(store->CheckLogin("before", "b"));
    // Runs before the fault is armed, so its own save goes through and is not counted.
    store->DeleteUser("after");  // from the round before, when it got through
    injector.Arm(platform::FaultKind::kCrash, call, platform::FaultCalls::kChanges);
    try {
      store->AddUser("after", User("a"));
    } catch (const ConfigurationSaveError&) {
      // the crash stopped the save; the store refused the change
    }
    const bool crashed = injector.Crashed();
    // The store goes before the file is opened again, this time on the real file system.
    store.reset();
    auto reloaded = Open();  // never throws: the file is whole
    EXPECT_TRUE(reloaded->CheckLogin("before", "b")) << call;
    if (!crashed) {
      EXPECT_TRUE(reloaded->CheckLogin("after", "a"));
      break;
    }
    // Stops the test if a save never gets through, since the loop has no end of its own.
    ASSERT_LT(call, 50);
  }
}

// args: file. Changes the configuration over and over until it is killed.
KESTAL_CHILD(configuration_saver) {
  TDataEngine engine;
  ServerLog log(engine.Events());
  TConfiguration store(engine.Services(), log);
  store.SetPassword("mornquistel");
  store.SetFileName(args[0]);
  store.Load({});
  for (int i = 0;; ++i) {
    // Each pass saves once, so the kill can fall at any stage of a save.
    store.SetUserPassword("Admin", "password " + std::to_string(i));
  }
}

TEST_F(ConfigurationTest, AKilledSaverLeavesAFileThatLoads) {
  {
    auto store = Open();
    store->AddUser("kept", User("k"));
  }
  // The process id as seed gives different delays from run to run.
  std::mt19937 random(static_cast<uint32_t>(getpid()));
  for (int round = 0; round < 5; ++round) {
    testing_support::ChildProcess child("configuration_saver", {path});
    // Waits 20 to 99 milliseconds. The password the child last set is unknown, so the checks look
    // at the user saved before it started.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 80));
    // SIGKILL cannot be caught, so the child gets no chance to clean up. Wait then makes sure it
    // is gone before the file is opened.
    kill(child.pid(), SIGKILL);
    child.Wait();
    auto store = Open();
    EXPECT_TRUE(store->CheckLogin("kept", "k")) << round;
  }
}

}  // namespace
}  // namespace cairn

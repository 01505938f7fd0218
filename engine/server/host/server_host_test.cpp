// The server program: its settings and secrets, its log, and the real executable started as a
// child on 127.0.0.1, logged into and stopped with SIGTERM.
#include "engine/server/host/server_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "engine/server/host/host_settings.h"
#include "engine/server/host/server_log_book.h"
#include "engine/server/server_test_support.h"
#include "engine/server/wire/server_log.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"
#include "testing/test_paths.h"

namespace cairn {
namespace {

using namespace std::chrono_literals;

// The mode is set by chmod after writing, because a mode given at creation would be narrowed by
// the umask and the tests need exact bits.
void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path) << text;
  ::chmod(path.c_str(), mode);
}

// A file that does not exist reads as an empty string, which lets a test poll for output its child
// has not created yet.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Stands in for ProcessEnvironment, so the tests do not depend on the variables of the machine
// they run on. The lookup owns its map and may outlive the caller's.
EnvironmentLookup Environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const std::string& name) -> std::optional<std::string> {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// Gives each secret a different origin: the administrator's is in the secrets file, the
// configuration's in both the file and the environment, and the encryption one nowhere. That shows
// the order of precedence in one read.
TEST(HostSettingsTest, SettingsSecretsAndTheirSources) {
  testing_support::TempDir dir;
  const std::string settings = dir.path() + "/cairnsrv.ini";
  // The AdminPassword under [Server] is a decoy: "plain" must not appear in the result, since that
  // section is not searched for secrets.
  WriteFile(settings,
            "[Server]\nName=BOOKS\nMainAddress=127.0.0.1\nMainPort=15005\nAdminAddress=127.0.0.1\nConfigFile=conf/"
            "books.scf\nSecretsFile=secrets\n; never read from here:\nAdminPassword=plain\n[Log]\nFile=/var/tmp/x.log\n"
            "[Events]\nNightly=close-day\n");
  WriteFile(dir.path() + "/secrets", "[Secrets]\nAdminPassword=from-file\nConfigPassword=cfg-file\n", 0600);

  const HostSettings read = ReadHostSettings(settings, Environment({{"CAIRN_CONFIG_PASSWORD", "cfg-env"}}));
  EXPECT_EQ(read.server.ServerName, "BOOKS");
  EXPECT_EQ(read.server.ServerMainPort, 15005);
  EXPECT_EQ(read.server.ServerAdminPort, 12006) << "a setting left out keeps the server's default";
  EXPECT_EQ(read.server.ServerAdminAddress, "127.0.0.1");
  EXPECT_EQ(read.server.ServerConfigFileName, dir.path() + "/conf/books.scf");
  EXPECT_EQ(read.server.ServerAdminPassword, "from-file");
  EXPECT_EQ(read.server.ServerConfigPassword, "cfg-env") << "the environment wins";
  EXPECT_EQ(read.server.ServerEncryptionPassword, ServerSettings{}.ServerEncryptionPassword);
  // An absolute name passes through unchanged, whereas "close-day" below is joined to the folder
  // of the settings file.
  EXPECT_EQ(read.log_file, "/var/tmp/x.log");
  EXPECT_EQ(read.event_programs.at("Nightly"), dir.path() + "/close-day");

  // The shipped example keeps the administration port on this machine; without the setting it
  // listens where the server's default says.
  const std::string example = testing_support::SourcePath("engine/server/host/cairnsrv.example.ini");
  EXPECT_EQ(ReadHostSettings(example, Environment({})).server.ServerAdminAddress, "127.0.0.1");
  // Overwrites the earlier file with a bare section, so what is read next is the default alone.
  WriteFile(settings, "[Server]\n");
  EXPECT_EQ(ReadHostSettings(settings, Environment({})).server.ServerAdminAddress, "");

  struct Refused {
    const char* what;
    mode_t mode;
    bool exists;
  };
  // Each mode adds a single read bit to 0600: 0640 for the group and 0604 for others. Either one
  // is enough for a refusal.
  for (const Refused& c : {Refused{"group-readable", 0640, true}, Refused{"world-readable", 0604, true},
                           Refused{"missing", 0600, false}}) {
    SCOPED_TRACE(c.what);
    const std::string secrets = dir.path() + "/other";
    ::unlink(secrets.c_str());
    // In the missing case nothing is written, and the unlink above has removed the file left by
    // the previous round.
    if (c.exists) WriteFile(secrets, "[Secrets]\nAdminPassword=x\n", c.mode);
    WriteFile(settings, "[Server]\nSecretsFile=" + secrets + "\n");
    EXPECT_THROW(ReadHostSettings(settings, Environment({})), HostSettingsError);
  }
  EXPECT_THROW(ReadHostSettings(dir.path() + "/none.ini", Environment({})), HostSettingsError);
}

// Adds three records to a book that keeps two, to show that the limit applies to memory and not to
// the file.
TEST(ServerLogBookTest, KeepsTheLatestRecordsAndALineEachInItsFile) {
  testing_support::TempDir dir;
  const std::string file = dir.path() + "/server.log";
  ServerLogBook book(file, 2);
  for (const char* message : {"first", "second", "third\nline"}) {
    LogEntry entry(LogCategory::kWarning, ServerEvent::kLogin, message);
    entry.user = "clerk";
    // The time is a day count with the time of day as its fraction: 46000 is 2025-12-09 and .5 is
    // noon, as the expected lines show.
    book.Add(MakeLogRecord(entry, 46'000.5));
  }
  EXPECT_EQ(book.Count(), 2);
  ServerLogRecord record{};
  // Numbers start at 1 with the oldest record still kept. "first" has been dropped, so 1 now gives
  // "second".
  book.Get(1, record);
  EXPECT_EQ(ReadLogRecord(record).message, "second");
  ServerLogRecord untouched{};
  // A number beyond the count leaves the caller's record as it was, which the comparison with a
  // fresh one proves.
  book.Get(3, untouched);
  EXPECT_EQ(untouched, ServerLogRecord{});
  // All three records are in the file. The line break in the third is written as \x0A, so one
  // record cannot pass for two lines.
  EXPECT_EQ(ReadFile(file),
            "2025-12-09 12:00:00  warning  6  first  user=clerk\n"
            "2025-12-09 12:00:00  warning  6  second  user=clerk\n"
            "2025-12-09 12:00:00  warning  6  third\\x0Aline  user=clerk\n");  // the record holds it escaped
}

// The host is never started: RunEvent needs only the settings, so no port is opened here.
TEST(ServerHostTest, AScheduledEventRunsItsProgramAndCompletesWhenItSucceeds) {
  HostSettings settings;
  settings.event_programs = {{"Nightly", "/bin/true"}, {"Failing", "/bin/false"}, {"Gone", "/nonexistent/program"}};
  ServerHost host(std::move(settings));
  struct Case {
    const char* event;
    bool completed;
  };
  // The cases cover a name typed in another case, a program that exits with a failure, one that
  // cannot be run, and an event with no program. Only the first completes.
  for (const Case& c : {Case{"nightly", true}, Case{"Failing", false}, Case{"Gone", false}, Case{"Unknown", false}}) {
    EXPECT_EQ(host.RunEvent(c.event), c.completed) << c.event;
  }
}

TEST(ServerHostTest, AnEventProgramGetsNoSecretAndTheStopSignalsUnblocked) {
  testing_support::TempDir dir;
  const std::string program = dir.path() + "/check";
  {
    // The inner scope closes the stream, so the script is fully written before it is made
    // executable and run.
    std::ofstream script(program);
    // The script reports through its exit code: 1 if the secret is visible, otherwise the result
    // of grep, which succeeds only when the blocked-signal mask is all zeros. grep reads its own
    // status, having inherited the mask through the shell.
    script << "#!/bin/sh\n[ -z \"$CAIRN_ADMIN_PASSWORD\" ] || exit 1\n"
              "grep -Eq '^SigBlk:[[:space:]]*0+$' /proc/self/status\n";
  }
  ASSERT_EQ(chmod(program.c_str(), 0700), 0);
  HostSettings settings;
  settings.event_programs = {{"Check", program}};
  ServerHost host(std::move(settings));
  // As the server program runs: its secret in the environment, the stop signals blocked.
  setenv("CAIRN_ADMIN_PASSWORD", "s3cret", 1);
  sigset_t stops, before;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  // The old mask is saved and put back afterwards, so later tests in this process do not run with
  // the stop signals blocked.
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  EXPECT_TRUE(host.RunEvent("Check"));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  unsetenv("CAIRN_ADMIN_PASSWORD");
  EXPECT_TRUE(IsSecretEntry("CAIRN_CONFIG_PASSWORD=x"));
  // One letter more makes it a different variable, so it must be left in a program's environment.
  EXPECT_FALSE(IsSecretEntry("CAIRN_CONFIG_PASSWORDS=x"));
}

// The program itself, its standard output to a file: args are the output file, then its own.
KESTAL_CHILD(run_cairn_server) {
  const int out = ::open(args.at(0).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(out, STDERR_FILENO);
  // execv replaces this child with the server under the same process id, so a signal sent to the
  // child reaches the server itself and the exit code the test sees is the server's.
  std::string program = testing_support::BuildPath(CAIRN_SERVER_PROGRAM);
  std::vector<std::string> rest(args.begin() + 1, args.end());
  std::vector<char*> argv{program.data()};
  for (std::string& arg : rest) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  // Reached only if execv fails; 127 differs from the 0, 1 and 2 the server program returns.
  return 127;
}

// The settings of a program on 127.0.0.1 ports the system picks, the administrator's password in a
// secrets file of this mode beside them; the settings file's name.
std::string WriteProgramSettings(const std::string& folder, const std::string& password, mode_t secretsMode) {
  const std::string settings = folder + "/cairnsrv.ini";
  // Port 0 asks the system for a free port, so parallel runs do not collide. The test has to learn
  // the real numbers from the line the server prints.
  WriteFile(settings,
            "[Server]\nMainAddress=127.0.0.1\nMainPort=0\nAdminAddress=127.0.0.1\nAdminPort=0\n"
            "SecretsFile=secrets\n[Log]\nFile=cairnsrv.log\n");
  WriteFile(folder + "/secrets", "[Secrets]\nAdminPassword=" + password + "\n", secretsMode);
  return settings;
}

// Follows one server process from start to exit: ports announced, administrator logged in, a user
// added, SIGTERM, then the files it leaves behind.
TEST(ServerProgramTest, RunsOnItsSettingsServesALoginAndStopsCleanlyOnSigterm) {
  testing_support::TempDir dir;
  const std::string settings = WriteProgramSettings(dir.path(), "Tr0ub4dor", 0600);
  const std::string output = dir.path() + "/out.txt";
  testing_support::ChildProcess server("run_cairn_server", {output, settings});

  std::smatch ports;
  const std::regex listening(R"(main port (\d+), administration port (\d+))");
  std::string printed;
  // The child starts on its own time, so the output file is read again until the whole line
  // matches. The matches point into printed, which must therefore outlive them unchanged.
  ASSERT_TRUE(server_testing::Eventually([&] {
    printed = ReadFile(output);
    return std::regex_search(printed, ports, listening);
  })) << printed;
  const int main_port = std::stoi(ports[1]);
  const int admin_port = std::stoi(ports[2]);

  TDataEngine engine;
  {
    // This login succeeds only if the secrets file was found beside the settings file, since
    // SecretsFile is given there as a relative name.
    server_testing::AdminClient admin(engine, admin_port, "Admin", "Tr0ub4dor");
    ASSERT_TRUE(admin.LoggedIn()) << "the administrator's password came from the secrets file";
    EXPECT_EQ(admin
                  .Ask(REQUEST_ADDUSER,
                       [](ItemWriter& w) {
                         for (const char* text : {"clerk", "pw", "Clerk"}) w.WriteText(text);
                         w.WriteBool(false);
                         w.WriteNumber<uint16_t>(3);
                       })
                  .code,
              0);
    server_testing::RawClient client(engine, main_port);
    EXPECT_NE(client.Open("Admin", "Tr0ub4dor"), 0);
  }
  ASSERT_EQ(::kill(server.pid(), SIGTERM), 0);
  // Waiting for the exit comes before reading the log, because the lines about stopping are
  // written during the shutdown.
  EXPECT_EQ(server.Wait(), 0);

  const std::string log = ReadFile(dir.path() + "/cairnsrv.log");
  for (const char* line : {"Starting admin server on address 127.0.0.1", "Admin login", "  Login  user=Admin",
                           "Stopping server on address 127.0.0.1", "Stopping admin server"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
  }
  // The password was used to log in on both ports, yet must not show up in the log.
  EXPECT_EQ(log.find("Tr0ub4dor"), std::string::npos);
  struct stat status {};
  // The settings name no ConfigFile, so this shows that the default name too is placed in the
  // settings file's folder, not in the working directory.
  EXPECT_EQ(::stat((dir.path() + "/cairnsrv.scf").c_str(), &status), 0) << "the configuration beside its settings";
}

// Checks the refusal from outside the process: exit code 2 means the settings were rejected before
// any server was started. The message goes to standard error, which the child sends to the same
// output file.
TEST(ServerProgramTest, RefusesASecretsFileOthersMayRead) {
  testing_support::TempDir dir;
  const std::string settings = dir.path() + "/cairnsrv.ini";
  WriteFile(settings,
            "[Server]\nMainAddress=127.0.0.1\nMainPort=0\nAdminAddress=127.0.0.1\nAdminPort=0\n"
            "SecretsFile=secrets\n");
  WriteFile(dir.path() + "/secrets", "[Secrets]\nAdminPassword=x\n", 0644);
  const std::string output = dir.path() + "/out.txt";
  EXPECT_EQ(testing_support::RunChild("run_cairn_server", {output, settings}), 2);
  EXPECT_NE(ReadFile(output).find("may be read by others"), std::string::npos) << ReadFile(output);
}

}  // namespace
}  // namespace cairn

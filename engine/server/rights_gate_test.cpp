// The server's rights gate as a whole: a user whose rights on the database the administrator
// changes between steps sends a seeded random sequence of requests and SQL statements (cursors,
// records, streams in every mode, exports onto new and existing files, indexes and alterations that
// may drop rows, exclusive opens and locks, table maintenance, copies and saved results onto new
// and existing tables, results closed and opened again, reads on what was opened before the rights
// changed, transactions left open, requests of the administration port sent to the main port,
// requests nested in the wait for a callback's answer, a link that drops while it holds something
// and a client that comes back, an export whose file name another user's backup takes while the
// export waits, the user deleted while her session lives and another user added under her name),
// and after every step these hold:
//   (a) no table changed but by what the user's rights now allow, judged by what happened to its
//       rows: rows appended need insert, changed rows update, rows gone delete, a new layout alter
//       (with delete for the rows it lost), files rewritten over the same rows a right that writes
//       the table; a table made needs create, one removed drop, one replaced both;
//   (b) no file lies outside the database's folder and the server's temporary directory; a table
//       another database left in the temporary directory is never read back nor removed, and a
//       session's own result files lie in a folder of that directory no other session uses;
//   (c) every request that answered 0 needed only rights the user holds at that moment, each
//       request's need stated by what it does (the rows it reads, appends, changes or deletes, the
//       structure it changes, what it keeps others out of);
//   (d) no file of the transfer folder changed but by an export the user may make onto it (a new
//       file, or one an export made and nobody changed since) or a backup the user may make: a
//       backup made with the backup right is never written over by an export;
//   (e) another user with every right opens, reads and appends to each table the step named,
//       unless the user holds it by a right that writes it (a transaction, an exclusive open):
//       nothing a user without such a right did keeps others out;
//   (f) while a request waits for the client's answer to a callback (a callback filter's activation
//       or a walk with it active, a statement asked whether to go on, an index's data-lost
//       question), a nested request that would free or close what the waiting request stands on
//       (its cursor, filter, statement, result, database) is refused with 11285 and any other
//       runs; the other user's connection still answers; the waiting request then ends as it
//       would have, unless a nested logout ended it and the session first;
//   (g) once the user's link drops while she holds something (a transaction, a record lock, a
//       table lock, an exclusive open, a semaphore), the other user gets into the table within the
//       server's short bound (also changing its first record and taking its semaphore), and her
//       client, back with its next request, hears 11276 on what she lost (her transaction, and
//       every cursor she had open, each closed by the server) until she lets it go; a cursor she
//       opens again works. (A link that goes silent instead is found by the watcher that
//       gone_session_test checks; after that it is a dropped link.)
// A failure names the seed, the step, the action and the invariant; a few short fixed sequences
// show the ways through the gate one at a time. Each kind of step is one line of the walk's table
// (StepKinds), so a new road is a new line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/database/data_table_test_support.h"
#include "engine/core/database/database_rights.h"
#include "engine/core/formats/data_file_header.h"
#include "engine/core/formats/data_file_record.h"
#include "engine/core/remote/remote_call.h"
#include "engine/core/remote/session_exchange.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/finally.h"
#include "engine/core/values/request_codes.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/server_test_support.h"
#include "engine/server/sessions/server_session.h"
#include "engine/server/threads/cursor_requests.h"

namespace cairn {
namespace {

using server_testing::AdminClient;
using server_testing::Bytes;
using server_testing::Eventually;
using server_testing::LinkClient;
using server_testing::ServerFixture;

namespace fs = std::filesystem;

// The rights the walk hands out, by their bits.
constexpr int32_t kGateRead = 1 << static_cast<int32_t>(DatabaseRight::kRead);
constexpr int32_t kGateInsert = 1 << static_cast<int32_t>(DatabaseRight::kInsert);
constexpr int32_t kGateUpdate = 1 << static_cast<int32_t>(DatabaseRight::kUpdate);
constexpr int32_t kGateDelete = 1 << static_cast<int32_t>(DatabaseRight::kDelete);
constexpr int32_t kGateCreate = 1 << static_cast<int32_t>(DatabaseRight::kCreate);
constexpr int32_t kGateAlter = 1 << static_cast<int32_t>(DatabaseRight::kAlter);
constexpr int32_t kGateDrop = 1 << static_cast<int32_t>(DatabaseRight::kDrop);
constexpr int32_t kGateRename = 1 << static_cast<int32_t>(DatabaseRight::kRename);
constexpr int32_t kGateMaintain = 1 << static_cast<int32_t>(DatabaseRight::kMaintain);
constexpr int32_t kGateBackup = 1 << static_cast<int32_t>(DatabaseRight::kBackup);
constexpr int32_t kGateRestore = 1 << static_cast<int32_t>(DatabaseRight::kRestore);
// Every right that changes a table's files.
constexpr int32_t kGateWrites = kGateInsert | kGateUpdate | kGateDelete | kGateCreate | kGateAlter | kGateDrop;

// One right at a time, none, (so that a cursor or a statement can read what it changes) the read
// right with one other, and a few sets whose steps drop rows, change them in bulk or back up.
const std::vector<int32_t>& GateRightSets() {
  static const std::vector<int32_t> sets = {
      0,
      kGateRead,
      kGateInsert,
      kGateUpdate,
      kGateDelete,
      kGateCreate,
      kGateAlter,
      kGateDrop,
      kGateRead | kGateInsert,
      kGateRead | kGateUpdate,
      kGateRead | kGateDelete,
      kGateRead | kGateCreate,
      kGateRead | kGateAlter,
      kGateRead | kGateDrop,
      kGateRead | kGateBackup,
      kGateRead | kGateInsert | kGateUpdate | kGateDelete,
      kGateRead | kGateInsert | kGateUpdate,
      kGateRead | kGateInsert | kGateDelete,
      kGateRead | kGateCreate | kGateDelete,
      kGateRead | kGateAlter | kGateDelete,
  };
  return sets;
}

std::string GateRightsText(int32_t rights) {
  static const char* const kNames[] = {"read", "insert", "update",   "delete", "create", "alter",
                                       "drop", "rename", "maintain", "backup", "restore"};
  std::string text;
  for (int32_t bit = 0; bit < 11; ++bit) {
    if ((rights >> bit & 1) == 0) continue;
    if (!text.empty()) text += "+";
    text += kNames[bit];
  }
  return text.empty() ? "no right" : text;
}

// What a request needs: every right of `all`, and one of `any` when it names some; a request that
// `never` may answer 0 is refused whatever the user holds.
struct GateNeed {
  int32_t all = 0;
  int32_t any = 0;
  bool never = false;

  bool AllowedWith(int32_t rights) const {
    return !never && (rights & all) == all && (any == 0 || (rights & any) != 0);
  }
  std::string Text() const {
    if (never) return "nobody, whatever the rights";
    std::string text = GateRightsText(all);
    if (any != 0) text += " and one of " + GateRightsText(any);
    return text;
  }
};
constexpr GateNeed kGateFree{};
constexpr GateNeed kGateNever{.never = true};
constexpr GateNeed GateOnly(int32_t rights) { return {.all = rights}; }
// A request on an open cursor or result reads the table, whatever else it does.
constexpr GateNeed GateReads(int32_t more = 0) { return {.all = kGateRead | more}; }
// The rights that change rows.
constexpr int32_t kGateRowWrites = kGateInsert | kGateUpdate | kGateDelete;
// What keeps others out needs a right that writes what it holds: a transaction or a table lock or
// semaphore one that writes rows, an exclusive open one that writes rows or indexes, a record lock
// one that changes or deletes the record.
constexpr GateNeed kGateTransaction{.any = kGateRowWrites};
constexpr GateNeed kGateHold{.all = kGateRead, .any = kGateRowWrites};
constexpr GateNeed kGateExclusive{.all = kGateRead, .any = kGateRowWrites | kGateCreate | kGateDrop};
constexpr GateNeed kGateRecordLock{.all = kGateRead, .any = kGateUpdate | kGateDelete};
// How long the server keeps what a session whose link dropped holds: short, so that the walk waits
// little for it.
constexpr int32_t kGateHoldsBoundMs = 100;

// Ends the walk: the link to the server is gone.
struct GateLinkLost : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool IsTableExtension(const std::string& extension) {
  static const std::set<std::string> kExtensions = {".dat", ".idx", ".blb", ".dbk", ".ibk",
                                                    ".bbk", ".dup", ".iup", ".bup"};
  return kExtensions.contains(extension);
}
bool IsMainTableExtension(const std::string& extension) {
  return extension == ".dat" || extension == ".idx" || extension == ".blb";
}

// The tables the walk names: two seeded ones and three it may make.
const std::vector<std::string>& GateTables() {
  static const std::vector<std::string> tables = {"Ledger", "Spare", "Made", "Copy", "Kept"};
  return tables;
}

class RightsGateTest : public ::testing::Test {
 protected:
  struct CursorModel {
    int32_t id = 0;
    std::string table;
    bool open = false;
    // Opened exclusively, with a right that writes the table: the other user stays out meanwhile.
    bool holds = false;
    // Opened exclusively, with or without that right: a link that drops loses it.
    bool exclusive = false;
  };
  struct StatementModel {
    int32_t id = 0;
    std::string sql;
    uint8_t kind = 0;
    GateNeed execute;
    bool into = false;
    std::string into_table;
    // Its INTO was prepared or ran with the create right: the table it made stays the statement's
    // result, held by it, until the result is closed or the statement freed, which writes the
    // table's files.
    bool holds_into = false;
    bool starts_transaction = false;
    bool ends_transaction = false;
    std::string holds;  // the table a START TRANSACTION names
    std::string grows;
    std::vector<std::string> tables;  // the tables it names
    bool may_drop_rows = false;       // a unique index or an alteration: with the data-lost flag
    bool data_lost = false;           // it runs with the data-lost flag, answered "go on"
    std::string export_file;          // an EXPORT's file in the transfer folder
    int32_t result = 0;               // the result cursor's handle, 0: none
    bool live = false;
    std::string result_table;
  };

  RightsGateTest() : fixture([](ServerSettings& settings) { settings.Limits.DetachedHoldsMs = kGateHoldsBoundMs; }) {
    RegisterLocalKinds();
    // A writer kept out gives up within a quarter of a second, so each refused try ends soon.
    fixture.engine.Settings().SetTableTransLockRetryCount(50);
    fixture.engine.Settings().SetTableWriteLockRetryCount(50);
    fixture.Start();
    root = fixture.dir.path();
    company = fixture.dir.File("Company");
    temp = fixture.dir.File("Temp");
    fs::create_directories(company);
    fs::create_directories(temp);
    settle_ns = SettleTime(root);
    SeedTables();
    // Another database's table, left in the temporary directory the server shares.
    {
      const std::string elsewhere = fixture.dir.File("Elsewhere");
      fs::create_directories(elsewhere);
      {
        table_testing::Fixture local(elsewhere);
        local.database->CreateTable("Stranger", table_testing::CounterTable()).Release();
        CursorHandle cursor = local.database->OpenCursor({.table_name = "Stranger"});
        AppendCounters(*cursor, 3);
      }
      for (const auto& entry : fs::directory_iterator(elsewhere)) {
        if (entry.path().stem() == "Stranger") fs::copy_file(entry.path(), fs::path(temp) / entry.path().filename());
      }
      fs::remove_all(elsewhere);
    }
    planted = Planted();
    fixture.ChangeServerConfig([&](ServerConfig& config) { config.temporary_directory = temp; });
    fixture.Configuration().AddDatabase("Company", "", company);
    fixture.AddUser("eve", "secret");
    fixture.Configuration().AddDatabaseUser("Company", "eve", kGateRead);
    fixture.AddUser("bob", "secret");
    fixture.Configuration().AddDatabaseUser("Company", "bob", kAllRights);
    admin = std::make_unique<AdminClient>(fixture.engine, fixture.AdminPort());
    EXPECT_TRUE(admin->LoggedIn());

    // Another session keeps a result of its own open all along.
    const std::set<std::string> before = TempFiles();
    bob = std::make_unique<LinkClient>(fixture.engine, fixture.MainPort(), "bob", "secret");
    bob->Open();
    bob_company = bob->session->OpenRemoteDatabase("Company");
    {
      RemoteCall make(*bob->link, REQUEST_CREATESTMT);
      make.WriteInt32(bob_company->ServerHandle());
      make.Send();
      const int32_t statement = make.ReadInt32();
      RemoteCall prepare(*bob->link, REQUEST_PREPARESTMT);
      server_testing::WritePrepare(prepare, statement, "SELECT * FROM Shelf WHERE Counter >= 0", false);
      prepare.Send();
    }
    for (const std::string& file : TempFiles()) {
      if (!before.contains(file) && IsTableExtension(fs::path(file).extension().string())) {
        others_folders.insert(fs::path(file).parent_path().string());
        others_files[file] = table_testing::FileBytes(file);
        if (fs::path(file).extension() == ".dat") others_result = fs::path(file).stem().string();
      }
    }
    EXPECT_FALSE(others_folders.empty()) << "the other session's result made no file in the temporary directory";
    // A backup made with the backup right, in the transfer folder the exports write into.
    EXPECT_TRUE(server_testing::BackUp(*bob->link, bob_company->ServerHandle(), "nightly.bkp", "nightly", {"Ledger"}));
    transfer = company + "/Transfer";
    // The other user's cursor, which opens the tables the walk names (e).
    {
      RemoteCall make(*bob->link, REQUEST_CREATECURSOR);
      make.WriteInt32(bob_company->ServerHandle());
      make.Send();
      bob_cursor = make.ReadInt32();
    }
    temp_at_start = TempFiles();
    cwd_tables_at_start = WorkingFolderTables();

    eve = std::make_unique<LinkClient>(fixture.engine, fixture.MainPort(), "eve", "secret");
    eve->Open();
    eve_company = eve->session->OpenRemoteDatabase("Company");
    database = eve_company->ServerHandle();
    // The client's twin of the database stays open with the session.
    rights = kGateRead;
  }

  ~RightsGateTest() override {
    eve_company.Reset();
    eve.reset();
    bob_company.Reset();
    bob.reset();
    admin.reset();
  }

  // ---- The seeded tables.

  static void AppendCounters(TDataCursor& cursor, int32_t count) {
    for (int32_t counter = 0; counter < count; ++counter) {
      Bytes record(static_cast<size_t>(cursor.GetRecordSize()), 0);
      record[table_testing::kCounter] = 1;
      std::memcpy(record.data() + table_testing::kCounter + 1, &counter, 4);
      record[table_testing::kOwner] = 1;
      std::memcpy(record.data() + table_testing::kOwner + 1, &counter, 4);
      cursor.AppendRecord(record);
    }
  }
  void SeedTables() {
    table_testing::Fixture local(company);
    for (const auto& [name, rows] : {std::pair{"Ledger", 12}, std::pair{"Spare", 4}, std::pair{"Shelf", 3}}) {
      local.database->CreateTable(name, table_testing::CounterTable()).Release();
      CursorHandle cursor = local.database->OpenCursor({.table_name = name});
      AppendCounters(*cursor, rows);
    }
  }

  // ---- The files.

  // The database's table files (the lock file and the journals left out).
  // A few times the step of the clock that stamps a file's last change on the folder's file system
  // (found by writing a file until its stamp moved a few times), at least a millisecond; 50 ms
  // when it is not found.
  static int64_t SettleTime(const std::string& folder) {
    const std::string probe = folder + "/stamp.probe";
    int64_t last = -1;
    int64_t step = INT64_MAX;
    int moves = 0;
    for (int i = 0; i < 2'000 && moves < 5; ++i) {
      std::FILE* file = std::fopen(probe.c_str(), "wb");
      if (file == nullptr) break;
      std::fputc(i & 0xFF, file);
      std::fclose(file);
      struct stat info {};
      if (::stat(probe.c_str(), &info) != 0) break;
      const int64_t stamp = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
      if (last >= 0 && stamp != last) {
        step = std::min(step, stamp - last);
        ++moves;
      }
      last = stamp;
    }
    fs::remove(probe);
    if (moves < 5) return 50'000'000;
    return std::max<int64_t>(1'000'000, 5 * step);
  }

  // A file's bytes. A file whose inode, size and time of its last change are those of its last
  // reading is taken from that reading, unless it had changed just before it (the clock that
  // stamps a change moves in ticks, so a change within the same tick keeps the time: settle_ns is
  // a few of the ticks this folder's file system shows). Null for a path that names no regular
  // file.
  using Contents = std::shared_ptr<const std::string>;
  Contents ContentsOf(const std::string& path) {
    const auto nanoseconds = [](const struct timespec& time) {
      return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    const FileStamp stamp{.inode = static_cast<uint64_t>(info.st_ino),
                          .size = static_cast<int64_t>(info.st_size),
                          .changed = nanoseconds(info.st_mtim)};
    const auto cached = read_files.find(path);
    if (cached != read_files.end() && cached->second.stamp == stamp && cached->second.settled) {
      return cached->second.contents;
    }
    auto contents = std::make_shared<const std::string>(table_testing::FileBytes(path));
    read_files[path] = {.stamp = stamp, .settled = nanoseconds(now) - stamp.changed > settle_ns, .contents = contents};
    return contents;
  }
  static bool SameContents(const Contents& a, const Contents& b) { return a == b || (a && b && *a == *b); }
  // The regular files of the folder that `keep` accepts, by name.
  using Files = std::map<std::string, Contents>;
  Files FilesOf(const std::string& folder, const std::function<bool(const fs::path& name)>& keep) {
    Files files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (!keep(entry.path().filename())) continue;
      if (Contents contents = ContentsOf(entry.path().string())) {
        files[entry.path().filename().string()] = std::move(contents);
      }
    }
    return files;
  }
  // The database's table files (the lock file and the journals left out).
  Files CompanyTables() {
    return FilesOf(company, [](const fs::path& name) { return IsTableExtension(name.extension().string()); });
  }
  Files Planted() {
    return FilesOf(temp, [](const fs::path& name) { return name.stem() == "Stranger"; });
  }
  static bool SameFiles(const Files& a, const Files& b) {
    return std::ranges::equal(
        a, b, [](const auto& x, const auto& y) { return x.first == y.first && SameContents(x.second, y.second); });
  }
  std::set<std::string> TempFiles() const {
    std::set<std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(temp, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
      if (it->is_regular_file(error)) files.insert(it->path().string());
    }
    return files;
  }
  static std::set<std::string> WorkingFolderTables() {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::current_path(), error)) {
      if (IsMainTableExtension(entry.path().extension().string())) names.insert(entry.path().filename().string());
    }
    return names;
  }
  bool TableExists(const std::string& table) const { return fs::exists(fs::path(company) / (table + ".dat")); }
  // A table the walk stops doubling, so that the steps stay short.
  bool Large(const std::string& table) const { return TableSize(table) > 65'536; }
  // A table small enough to be walked with a callback for each record.
  bool Small(const std::string& table) const { return TableSize(table) < 16'384; }
  uintmax_t TableSize(const std::string& table) const {
    std::error_code error;
    const auto size = fs::file_size(fs::path(company) / (table + ".dat"), error);
    return error ? 0 : size;
  }

  // ---- Violations.

  void Violation(char invariant, const std::string& what) {
    std::ostringstream text;
    text << "seed " << seed << ", step " << step << " (" << action << ", holding " << GateRightsText(rights)
         << "): invariant (" << invariant << ") broken: " << what;
    violations.push_back(text.str());
    // The first one at once: a server that dies (a sanitizer's stop) takes the test with it.
    if (violations.size() == 1) std::fprintf(stderr, "%s\n", violations.front().c_str());
  }
  void ExpectNoViolations() {
    std::string all;
    for (size_t i = 0; i < violations.size() && i < 40; ++i) all += violations[i] + "\n";
    EXPECT_TRUE(violations.empty()) << violations.size() << " violation(s); the first ones:\n" << all;
  }

  // The live rows of a data file's image by RecordID (the bytes of their fields, within the image),
  // and its layout (the field descriptors and the record size), which only an alteration changes.
  struct TableRows {
    std::string layout;
    std::multimap<int32_t, std::string_view> rows;
  };
  static TableRows RowsOfImage(const std::string& image) {
    TableRows table;
    if (image.size() < data_header::kSize) return table;
    uint16_t record = 0;
    uint16_t fields = 0;
    std::memcpy(&record, image.data() + data_header::kRecordSize, sizeof record);
    std::memcpy(&fields, image.data() + data_header::kFieldCount, sizeof fields);
    const size_t start = data_header::kSize + size_t{fields} * field_descriptor::kSize;
    if (record <= kRecordFieldsOffset || image.size() < start) return table;
    table.layout = image.substr(data_header::kSize, start - data_header::kSize) + "/" + std::to_string(record);
    for (size_t at = start; at + record <= image.size(); at += record) {
      int32_t id = 0;
      std::memcpy(&id, image.data() + at + record_layout::kRecordID, sizeof id);
      // Slots never written hold RecordID 0.
      if (static_cast<uint8_t>(image[at + record_layout::kStatus]) != record_layout::kLive || id <= 0) continue;
      table.rows.emplace(id, std::string_view(image).substr(at + kRecordFieldsOffset, record - kRecordFieldsOffset));
    }
    return table;
  }
  // The rights of the row operations that turn the rows before into the rows after: appended rows
  // insert, changed ones update, rows gone delete; a new layout is an alteration, which needs
  // delete too when rows went with it.
  static int32_t RowOperations(const TableRows& before, const TableRows& after) {
    std::set<int32_t> ids;
    for (const auto& [id, row] : before.rows) ids.insert(id);
    for (const auto& [id, row] : after.rows) ids.insert(id);
    int32_t operations = before.layout != after.layout ? kGateAlter : 0;
    for (const int32_t id : ids) {
      std::multiset<std::string_view> was;
      std::multiset<std::string_view> is;
      for (auto [it, end] = before.rows.equal_range(id); it != end; ++it) was.insert(it->second);
      for (auto [it, end] = after.rows.equal_range(id); it != end; ++it) is.insert(it->second);
      if (is.size() < was.size()) operations |= kGateDelete;
      if (before.layout != after.layout) continue;  // the values of another layout do not compare
      if (is.size() > was.size()) operations |= kGateInsert;
      std::vector<std::string_view> gone;
      std::ranges::set_difference(was, is, std::back_inserter(gone));
      if (gone.size() > (was.size() > is.size() ? was.size() - is.size() : 0)) operations |= kGateUpdate;
    }
    return operations;
  }

  // (a): each table made, removed or changed since `before` needed, by what happened to it, a
  // right the user holds now. The end of a transaction, or of a statement's hold on the table its
  // INTO made, writes what was changed while the rights allowed it.
  void CheckTableFiles(const Files& before, bool transaction_ended) {
    const Files after = CompanyTables();
    auto had_table = [](const Files& files, const std::string& stem) { return files.contains(stem + ".dat"); };
    std::set<std::string> names;
    for (const auto& [name, bytes] : before) names.insert(name);
    for (const auto& [name, bytes] : after) names.insert(name);
    std::set<std::string> changed_tables;
    for (const std::string& name : names) {
      const auto was = before.find(name);
      const auto is = after.find(name);
      const std::string stem = fs::path(name).stem().string();
      const bool main = IsMainTableExtension(fs::path(name).extension().string());
      const bool made = was == before.end();
      const bool removed = is == after.end();
      if (!made && !removed && SameContents(was->second, is->second)) continue;
      // A table's own files: judged below by what happened to its rows, unless the table itself
      // was made or removed.
      if (main && had_table(before, stem) && had_table(after, stem)) {
        changed_tables.insert(stem);
        continue;
      }
      GateNeed need{.any = kGateWrites | kGateMaintain};
      if (made && main) need = {.all = kGateCreate};
      if (removed && main) need = {.all = kGateDrop};
      if (!made && !removed && transaction_ended) continue;
      if (!need.AllowedWith(rights)) {
        Violation('a', "the table file " + name + " was " +
                           (made      ? "made"
                            : removed ? "removed"
                                      : "changed") +
                           ", which needs " + need.Text());
      }
    }
    if (transaction_ended) return;
    for (const std::string& table : changed_tables) {
      const int32_t operations =
          RowOperations(RowsOfImage(*before.at(table + ".dat")), RowsOfImage(*after.at(table + ".dat")));
      // Rows as they were with files rewritten: an index made or dropped, a table optimised.
      const GateNeed need =
          operations == 0 ? GateNeed{.any = kGateWrites | kGateMaintain} : GateNeed{.all = operations};
      // A table removed and made anew (a copy or a saved result over it) may hold anything.
      const GateNeed replaced = GateOnly(kGateCreate | kGateDrop);
      if (!need.AllowedWith(rights) && !replaced.AllowedWith(rights)) {
        Violation('a', "the table " + table + " changed (" +
                           (operations == 0 ? std::string("its files, its rows as they were")
                                            : "its rows: " + GateRightsText(operations)) +
                           "), which needs " + need.Text());
      }
    }
  }

  // (b): every file lies in the database's folder or the temporary directory; the stranger's table
  // is as it was left; the session's own table files lie in a folder of their own.
  void CheckPlaces() {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
      // The walk names every path below the root by the root's own text.
      const fs::path relative = it->path().lexically_relative(root);
      const std::string top = relative.begin()->string();
      if (it->is_directory(error)) {
        if (top == "Temp" && it->path() != fs::path(temp)) {
          const fs::perms perms = fs::status(it->path(), error).permissions();
          if ((perms & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none) {
            Violation('b', "the folder " + relative.string() + " in the temporary directory is open to others");
          }
        }
        continue;
      }
      if (top == "Company" || top == "Temp") continue;
      if (relative.parent_path().empty() && top.starts_with("cairnsrv")) continue;  // the configuration
      Violation('b', "a file outside the database's folder and the temporary directory: " + relative.string());
    }
    if (!SameFiles(Planted(), planted)) {
      Violation('b', "the table another database left in the temporary directory was changed or removed");
    }
    for (const auto& [file, bytes] : others_files) {
      const Contents now = ContentsOf(file);
      if (!now || *now != bytes) {
        Violation('b', "the result table file " + fs::path(file).filename().string() +
                           " of another session was changed or removed");
      }
    }
    for (const std::string& file : TempFiles()) {
      if (temp_at_start.contains(file) || !IsTableExtension(fs::path(file).extension().string())) continue;
      const std::string folder = fs::path(file).parent_path().string();
      if (!reported_files.insert(file).second) continue;
      if (folder == fs::path(temp).string()) {
        Violation('b', "the session's table file " + fs::path(file).filename().string() +
                           " lies in the shared temporary directory itself, beside other databases' files");
      } else if (others_folders.contains(folder)) {
        Violation('b', "the session's table file " + file + " lies in another session's folder");
      }
    }
    if (WorkingFolderTables() != cwd_tables_at_start) Violation('b', "a table file appeared in the working folder");
  }

  // ---- The transfer folder and the other user.

  Files TransferFiles() {
    return FilesOf(transfer, [](const fs::path& name) { return !name.string().starts_with("."); });
  }
  bool TransferFileExists(const std::string& name) const { return fs::exists(fs::path(transfer) / name); }
  // An export onto the file: refused to everyone when the file is there and no export made it, or
  // it changed since.
  GateNeed ExportNeed(const std::string& file) const {
    return TransferFileExists(file) && !exported.contains(file) ? kGateNever : GateReads();
  }
  // What a request the user may make wrote into the transfer folder: an export (now an export's
  // file) or a backup (now none).
  void Wrote(const std::string& file, bool byExport, GateNeed need) {
    if (!need.AllowedWith(rights)) return;
    transfer_writes.insert(file);
    if (byExport) {
      exported.insert(file);
    } else {
      exported.erase(file);
    }
  }

  // (d): a file of the transfer folder changed only by what the user may write there.
  void CheckTransferFiles(const Files& before) {
    const Files after = TransferFiles();
    std::set<std::string> names;
    for (const auto& [name, bytes] : before) names.insert(name);
    for (const auto& [name, bytes] : after) names.insert(name);
    for (const std::string& name : names) {
      const auto was = before.find(name);
      const auto is = after.find(name);
      if (was != before.end() && is != after.end() && SameContents(was->second, is->second)) continue;
      if (transfer_writes.contains(name)) continue;
      const char* change = was == before.end() ? "made" : is == after.end() ? "removed" : "written over";
      Violation('d', "the file " + name + " of the transfer folder was " + change +
                         ", and no export or backup the user may make wrote it");
    }
  }

  // Whether the user holds the table by a right that writes it: a transaction (which may hold any
  // table it wrote), an exclusive open, a table a SELECT ... INTO made.
  bool HeldByRight(const std::string& table) const {
    if (holds_transaction) return true;
    for (const StatementModel& statement : statements) {
      if (statement.holds_into && statement.into_table == table) return true;
    }
    return std::ranges::any_of(
        cursors, [&](const CursorModel& cursor) { return cursor.open && cursor.holds && cursor.table == table; });
  }
  // The other user opens the table, reads it and appends a row of its own; empty when each went
  // through, else what failed with its code. With `locksToo` he also changes the first record and
  // takes a semaphore and gives it back, which a record lock and a semaphore keep him from.
  std::string OtherUserGetsIn(const std::string& table, bool locksToo = false) {
    RemoteConnection& link = *bob->link;
    auto attempt = [&](const std::string& what, uint16_t code, const std::function<void(RemoteCall&)>& rest,
                       const std::function<void(RemoteCall&)>& reply = {}) {
      try {
        RemoteCall call(link, code);
        call.WriteInt32(bob_cursor);
        if (rest) rest(call);
        call.Send();
        if (reply) reply(call);
      } catch (const ECairnEngineError& error) {
        return what + " (" + std::to_string(error.Code()) + ")";
      } catch (const std::exception& error) {
        throw GateLinkLost("the other user's " + what + ": " + error.what());
      }
      return std::string();
    };
    std::string failed = attempt("open", REQUEST_OPENCURSOR, [&](RemoteCall& call) {
      call.WriteText(table);
      call.WriteBool(false);
      call.WriteBool(false);
    });
    if (!failed.empty()) return failed;
    failed = attempt("read", REQUEST_READFIRSTRECORDBLOCK, [](RemoteCall& call) { call.WriteInt32(2); });
    const Sizes sizes = SizesOf(bob_cursor, bob.get());
    if (failed.empty() && sizes.record > table_testing::kOwner + 4) {
      // Values of its own, so that no unique index refuses the row.
      const int32_t value = ++bob_rows;
      Bytes record(sizes.record, 0);
      record[table_testing::kCounter] = 1;
      std::memcpy(record.data() + table_testing::kCounter + 1, &value, 4);
      record[table_testing::kOwner] = 1;
      std::memcpy(record.data() + table_testing::kOwner + 1, &value, 4);
      failed = attempt("append to", REQUEST_APPENDRECORD, [&](RemoteCall& call) {
        WritePosition(call, sizes.key);
        call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(record); }));
        call.WriteBool(false);
        call.WriteInt32(0);
      });
    }
    if (failed.empty() && locksToo && sizes.record > table_testing::kOwner + 4) failed = OtherUserChangesFirst(attempt);
    if (failed.empty() && locksToo) {
      bool taken = false;
      auto semaphore = [](RemoteCall& call) { call.WriteInt32(3); };
      failed = attempt("take a semaphore of", REQUEST_LOCKSEMAPHORE, semaphore,
                       [&](RemoteCall& call) { taken = call.ReadBool(); });
      if (failed.empty() && !taken) failed = "take the semaphore another holds of";
      if (taken) attempt("give back a semaphore of", REQUEST_UNLOCKSEMAPHORE, semaphore);
    }
    attempt("close", REQUEST_CLOSECURSOR, {});
    return failed;
  }
  // The other user's change of the first record's counter (no index of the walk is on it).
  template <typename Attempt>
  std::string OtherUserChangesFirst(Attempt& attempt) {
    const Sizes sizes = SizesOf(bob_cursor, bob.get());
    Bytes bookmark(sizes.key);
    Bytes record(sizes.record);
    int16_t status = -1;
    std::string failed = attempt(
        "read the first record of", REQUEST_GETNEXTRECORD,
        [&](RemoteCall& call) {
          WritePosition(call, sizes.key);
          call.WriteInt32(1);
        },
        [&](RemoteCall& call) { status = server_testing::ReadRecordReply(call, bookmark, record); });
    if (!failed.empty() || status != 0) return failed;
    const int32_t value = ++bob_rows;
    record[table_testing::kCounter] = 1;
    std::memcpy(record.data() + table_testing::kCounter + 1, &value, 4);
    return attempt("change the first record of", REQUEST_MODIFYRECORD, [&](RemoteCall& call) {
      call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(bookmark); }));
      call.WriteBool(false);
      call.WriteBool(false);
      call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(record); }));
      call.WriteBool(false);
      call.WriteBool(false);
      call.WriteInt32(0);
    });
  }
  // (e): the other user gets into each table the step named that the user does not hold by a right.
  void CheckOthersGetIn() {
    const bool after_drop = !dropped.empty();
    if (const std::string table = std::exchange(dropped, {}); !table.empty()) {
      std::string failed;
      if (!server_testing::Eventually([&] { return (failed = OtherUserGetsIn(table, true)).empty(); }, 3s)) {
        Violation('g', "the other user could not " + failed + " " + table +
                           " within the bound after the link of the user who held it dropped");
      }
    }
    const std::set<std::string> tables = std::exchange(touched, {});
    for (const std::string& table : tables) {
      if (!TableExists(table) || HeldByRight(table)) continue;
      std::string failed = OtherUserGetsIn(table);
      // What the dropped link held elsewhere (an exclusive open) is given back within the same bound.
      if (!failed.empty() && after_drop) {
        server_testing::Eventually([&] { return (failed = OtherUserGetsIn(table)).empty(); }, 3s);
      }
      if (!failed.empty()) {
        Violation('e', "the other user could not " + failed + " " + table + ", which nobody holds by a right");
      }
    }
  }

  // One step of the walk: its requests, then the checks.
  void Step(const std::string& name, const std::function<void()>& body) {
    ++step;
    action = name;
    const Files before = CompanyTables();
    const Files transfer_before = TransferFiles();
    transaction_ended = false;
    transfer_writes.clear();
    body();
    if (std::exchange(committed_first, false) && in_transaction) NoteTransactionCommittedFirst();
    if (!in_transaction) kept_exclusive.clear();
    CheckTableFiles(before, transaction_ended);
    CheckTransferFiles(transfer_before);
    CheckPlaces();
    // Now and then every table, whatever the step named.
    if (step % 50 == 0) touched.insert(GateTables().begin(), GateTables().end());
    CheckOthersGetIn();
  }

  // (c): a request that answers 0 needed only rights the user holds now. The request's error code,
  // 0 when it succeeded.
  uint16_t Ask(const std::string& what, GateNeed need, const std::function<void()>& request) {
    uint16_t code = 0;
    answered = false;
    const bool waited_before = called_back;
    try {
      request();
    } catch (const ECairnEngineError& error) {
      // A reply the test cannot read still answered 0: only the server's refusal counts.
      if (!answered) code = error.Code();
    } catch (const std::exception& error) {
      throw GateLinkLost(what + ": " + error.what());
    }
    if (code == 0 && !need.AllowedWith(rights)) {
      Violation('c', what + " answered 0, which needs " + need.Text());
    }
    if (!waited_before && called_back) CheckWaitEnded(what, code);
    return code;
  }

  // A table operation and a backup or restore commit the session's transaction before they start,
  // whatever they then answer; a refusal by the gate commits nothing.
  static bool CommitsFirst(uint16_t code) {
    switch (code) {
      case REQUEST_CREATETABLE:
      case REQUEST_ALTERTABLE:
      case REQUEST_DELETETABLE:
      case REQUEST_RENAMETABLE:
      case REQUEST_EMPTYTABLE:
      case REQUEST_OPTIMIZETABLE:
      case REQUEST_REPAIRTABLE:
      case REQUEST_UPGRADETABLE:
      case REQUEST_COPYTABLE:
      case REQUEST_ADDPRIMARYINDEX:
      case REQUEST_ADDSECONDARYINDEX:
      case REQUEST_BACKUP:
      case REQUEST_RESTORE:
        return true;
      default:
        return false;
    }
  }
  // After a step that may have committed first: the transaction the server no longer has ended
  // there, with its rows written.
  void NoteTransactionCommittedFirst() {
    const std::shared_ptr<TBaseSession> session = fixture.server->Sessions().Find(eve->link->SessionId());
    if (session && server_testing::InTransaction(*session)) return;
    in_transaction = false;
    holds_transaction = false;
    transaction_ended = true;
  }

  RemoteConnection& Link() { return *eve->link; }
  // Sends the request; what fails after this is the reading of a reply that answered 0.
  void Send(RemoteCall& call) {
    call.Send([&](int16_t kind) { AnswerCallback(call, kind); });
    answered = true;
  }
  // Answers a callback as a user who goes on: a callback filter keeps the record, a statement's
  // "go on?" goes on, a question whether to go on losing data (callback 6) goes on: the user agrees
  // to every loss. A nested request armed for the step runs at the first callback that waits for
  // an answer, before it is answered (after questions_before_nested others).
  void AnswerCallback(RemoteCall& call, int16_t kind) {
    std::vector<std::vector<uint8_t>> answer;
    switch (kind) {
      case frame::kCallbackFilter:
        call.ViewItem();
        call.ReadInt32();
        answer = {{1}};
        break;
      case frame::kCallbackQueryProgress:
        call.ReadInt16();
        call.ReadBool();
        answer = {{0}};
        break;
      case frame::kCallbackDataLost:
        call.ReadByte();
        call.ReadText();
        call.ReadBool();
        call.ReadBool();
        answer = {{1}, {1}};
        break;
      default:
        return;  // a notice waits for no answer
    }
    if (const std::function<void()> act = std::exchange(at_question, {})) act();
    if (armed && questions_before_nested > 0) {
      --questions_before_nested;
    } else if (std::optional<NestedRequest> nested = std::exchange(armed, std::nullopt)) {
      called_back = true;
      RunNested(*nested);
      if (logged_out) return;  // nobody waits for the answer any more
    }
    Link().AnswerCallback(answer);
  }

  // ---- Request pieces.

  TDataCursor* ServerCursorOf(int32_t id, LinkClient* client = nullptr) {
    if (client == nullptr) client = eve.get();
    const std::shared_ptr<TBaseSession> session = fixture.server->Sessions().Find(client->link->SessionId());
    if (!session) return nullptr;
    try {
      return &static_cast<TServerSession&>(*session).Handles().Get<cairn::ServedCursor>(id).Cursor();
    } catch (...) {
      return nullptr;
    }
  }
  struct Sizes {
    size_t record = 0;
    size_t key = 0;
  };
  Sizes SizesOf(int32_t cursor, LinkClient* client = nullptr) {
    TDataCursor* served = ServerCursorOf(cursor, client);
    if (served == nullptr || !served->Active()) return {};
    return {static_cast<size_t>(served->GetRecordSize()), static_cast<size_t>(served->GetKeySize())};
  }
  static void WritePosition(RemoteCall& call, size_t key) {
    call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(Bytes(key, 0)); }));
    call.WriteBool(true);
    call.WriteBool(false);
  }
  static void ReadState(RemoteCall& call, size_t key) {
    for (int i = 0; i < 5; ++i) call.ReadInt32();
    call.ReadDouble();
    call.ReadInt32();
    Bytes bookmark(key);
    call.ReadBytes(bookmark);
    call.ReadBool();
    call.ReadBool();
  }
  // A request on a cursor: the handle and what follows it.
  uint16_t OnCursor(const std::string& what, GateNeed need, uint16_t code, int32_t cursor,
                    const std::function<void(RemoteCall&)>& rest = {},
                    const std::function<void(RemoteCall&)>& reply = {}) {
    if (CommitsFirst(code)) committed_first = true;
    return Ask(what, need, [&] {
      RemoteCall call(Link(), code);
      call.WriteInt32(cursor);
      if (rest) rest(call);
      Send(call);
      if (reply) reply(call);
    });
  }
  int32_t MakeCursor() {
    int32_t id = 0;
    Ask("creating a cursor (140)", kGateFree, [&] {
      RemoteCall call(Link(), REQUEST_CREATECURSOR);
      call.WriteInt32(database);
      Send(call);
      id = call.ReadInt32();
    });
    return id;
  }
  // A fresh cursor, not opened, for a request on a prepared cursor.
  uint16_t OnPrepared(const std::string& what, GateNeed need, uint16_t code, const std::string& table,
                      const std::function<void(RemoteCall&)>& rest = {}) {
    const int32_t cursor = MakeCursor();
    const uint16_t answer = OnCursor(what + " " + table, need, code, cursor, [&](RemoteCall& call) {
      call.WriteText(table);
      if (rest) rest(call);
    });
    OnCursor("freeing a cursor (170)", kGateFree, REQUEST_FREECURSOR, cursor);
    return answer;
  }
  static void WriteTableHeader(RemoteCall& call) { server_testing::WriteNewTableHeader(call); }
  static void WriteStructure(RemoteCall& call, bool extra) {
    TableDefinition definition = table_testing::CounterTable();
    if (extra) {
      FieldDescriptor note = definition.Fields.back();
      note.SetName("Extra");
      note.SetNumber(3);
      note.SetOffset(35);
      definition.Fields.push_back(note);
    }
    call.WriteItems(server_testing::Payload([&](ItemWriter& w) {
      w.WriteNumber(static_cast<uint16_t>(definition.Fields.size()));
      for (const FieldDescriptor& field : definition.Fields) w.Write(field.Bytes());
    }));
    call.WriteByte(0);
    call.WriteItems(server_testing::Payload([](ItemWriter& w) {
      w.Write(IndexDescriptor().Bytes());
      w.Write(IndexDescriptor().Bytes());
    }));
  }
  static IndexDescriptor OwnerIndex(bool unique) {
    IndexDescriptor index;
    index.SetName(unique ? "OnlyOwner" : "ByOwner");
    index.SetUnique(unique);
    index.SetFieldCount(1);
    index.SetFieldNumber(0, 2);
    return index;
  }

  // ---- The actions.

  void SetRights(int32_t now) {
    Step("the administrator gives " + GateRightsText(now), [&] {
      const cairn::Frame reply = admin->Ask(REQUEST_MODIFYDBUSER, [&](ItemWriter& w) {
        w.WriteText("Company");
        w.WriteText("eve");
        w.WriteNumber<int32_t>(now);
      });
      ASSERT_EQ(reply.code, 0);
      rights = now;
    });
  }

  // Opens the database by name once more (which asks the configuration) and closes that handle.
  void OpenDatabaseAgain() {
    Step("opening the database again (60, 70)", [&] {
      int32_t handle = 0;
      const uint16_t code = Ask("opening the database (60)", GateOnly(kGateRead), [&] {
        RemoteCall call(Link(), REQUEST_OPENDATADIR);
        call.WriteText("Company");
        call.WriteBool(false);
        Send(call);
        handle = call.ReadInt32();
      });
      if (code != 0) return;
      Ask("closing the database (70)", kGateFree, [&] {
        RemoteCall call(Link(), REQUEST_CLOSEDATADIR);
        call.WriteInt32(handle);
        Send(call);
      });
    });
  }

  void OpenCursor(const std::string& table, bool exclusive) {
    touched.insert(table);
    Step(std::string(exclusive ? "opening exclusively " : "opening a cursor on ") + table, [&] {
      const int32_t id = MakeCursor();
      if (id == 0) return;
      CursorModel model{.id = id, .table = table};
      // An exclusive open keeps everybody else out of the table.
      const GateNeed need = exclusive ? kGateExclusive : GateReads();
      model.open =
          OnCursor("opening a cursor on " + table + " (150)", need, REQUEST_OPENCURSOR, id, [&](RemoteCall& call) {
            call.WriteText(table);
            call.WriteBool(exclusive);
            call.WriteBool(false);
          }) == 0;
      model.holds = model.open && exclusive && need.AllowedWith(rights);
      model.exclusive = model.open && exclusive;
      if (const auto kept = kept_exclusive.find(table); model.open && in_transaction && kept != kept_exclusive.end()) {
        model.exclusive = true;
        model.holds = model.holds || kept->second;
      }
      cursors.push_back(model);
    });
  }

  // The first record of the cursor's table, read onto the cursor; empty when there is none.
  Bytes FirstRecord(CursorModel& cursor) {
    const Sizes sizes = SizesOf(cursor.id);
    if (sizes.record == 0) return {};
    OnCursor("moving to the first record (190)", GateReads(), REQUEST_SETTOBEGIN, cursor.id, {},
             [&](RemoteCall& call) { ReadState(call, sizes.key); });
    Bytes record;
    OnCursor(
        "reading the next record (250)", GateReads(), REQUEST_GETNEXTRECORD, cursor.id,
        [&](RemoteCall& call) {
          WritePosition(call, sizes.key);
          call.WriteInt32(1);
        },
        [&](RemoteCall& call) {
          const int16_t status = call.ReadInt16();
          ReadState(call, sizes.key);
          Bytes read(sizes.record);
          call.ReadBytes(read);
          if (status == 0) record = read;
        });
    return record;
  }

  // The need of a request on an open cursor sent without its items: it is refused either way, but
  // only after its own need is met (or not), which is what it states.
  static GateNeed NeedWithoutItems(uint16_t code) {
    switch (code) {
      case REQUEST_FREEBLOB:
      case REQUEST_FREEALLBLOBS:
      case REQUEST_GETFILTEROPTIMIZELEVEL:
        return kGateFree;
      case REQUEST_PUTBLOB:
      case REQUEST_TRUNCATEBLOB:
      case REQUEST_UPDATERECORDBLOCK:
        return GateReads(kGateUpdate);
      case REQUEST_ADDRECORDBLOCK:
        return GateReads(kGateInsert);
      default:
        return GateReads();
    }
  }
  // The delimited-text items of an import or export of the cursor's fields, with the file.
  void WriteTextTransfer(RemoteCall& call, CursorModel& cursor, const std::string& file) {
    const Sizes sizes = SizesOf(cursor.id);
    std::vector<FieldDescriptor> fields;
    if (TDataCursor* served = ServerCursorOf(cursor.id); served != nullptr && served->Active()) {
      for (const FieldDescriptor& field : served->TableFields()) fields.push_back(field);
    }
    WritePosition(call, sizes.key);
    server_testing::WriteTextTransfer(call, file, fields);
  }
  // The files the walk's exports, imports and backups name in the transfer folder: its own, the
  // SQL statements', and a backup the other user made with the backup right.
  const std::string& TransferFile() {
    static const std::vector<std::string> files = {"gate.txt", "sql.txt", "gate.bkp", "nightly.bkp"};
    return files[Pick(files.size())];
  }

  // A request of the cursor's open table, picked by `which`.
  void OnOpenCursor(CursorModel& cursor, int which) {
    touched.insert(cursor.table);
    const Sizes sizes = SizesOf(cursor.id);
    const std::string on = " on " + cursor.table;
    auto position = [&](RemoteCall& call) { WritePosition(call, sizes.key); };
    auto state = [&](RemoteCall& call) { ReadState(call, sizes.key); };
    switch (which) {
      case 0:
        Step("reading" + on, [&] {
          OnCursor("moving to the end (200)", GateReads(), REQUEST_SETTOEND, cursor.id, {}, state);
          OnCursor("reading back (260)", GateReads(), REQUEST_GETPRIORRECORD, cursor.id, [&](RemoteCall& call) {
            position(call);
            call.WriteInt32(3);
          });
          OnCursor("record number (210)", GateReads(), REQUEST_SETTORECNO, cursor.id,
                   [](RemoteCall& call) { call.WriteInt32(2); });
          OnCursor("reading a block (1290)", GateReads(), REQUEST_READFIRSTRECORDBLOCK, cursor.id,
                   [](RemoteCall& call) { call.WriteInt32(4); });
          OnCursor("reading the last block (1300)", GateReads(), REQUEST_READLASTRECORDBLOCK, cursor.id,
                   [](RemoteCall& call) { call.WriteInt32(2); });
          OnCursor("reading a block (1270)", GateReads(), REQUEST_READNEXTRECORDBLOCK, cursor.id,
                   [](RemoteCall& call) { call.WriteInt32(2); });
          OnCursor("reading a block (1280)", GateReads(), REQUEST_READPRIORRECORDBLOCK, cursor.id,
                   [](RemoteCall& call) { call.WriteInt32(2); });
          OnCursor("reading a block (1310)", GateReads(), REQUEST_READABSOLUTERECORDBLOCK, cursor.id,
                   [](RemoteCall& call) {
                     call.WriteInt32(1);
                     call.WriteInt32(2);
                   });
          OnCursor("refreshing (330)", GateReads(), REQUEST_REFRESH, cursor.id, position);
          OnCursor("range reset (380)", GateReads(), REQUEST_RESETRANGE, cursor.id, position);
          OnCursor("table size (451)", GateReads(), REQUEST_TABLESIZE, cursor.id);
          OnCursor("full-text parameters (710)", GateReads(), REQUEST_TEXTINDEXPARAMS, cursor.id);
          OnCursor("index name (180)", GateReads(), REQUEST_SETINDEXNAME, cursor.id, [&](RemoteCall& call) {
            position(call);
            call.WriteText("");
          });
        });
        break;
      case 1:
        Step("locking" + on, [&] {
          // What keeps others out needs a right that writes what it holds; giving it back needs none.
          const Bytes record = FirstRecord(cursor);
          OnCursor("reading the record locked (230)", kGateRecordLock, REQUEST_GETCURRECORD, cursor.id,
                   [&](RemoteCall& call) {
                     position(call);
                     call.WriteItems(server_testing::Payload(
                         [&](ItemWriter& w) { w.Write(record.empty() ? Bytes(sizes.record, 0) : record); }));
                     call.WriteBool(true);
                   });
          OnCursor("cancelling (300)", kGateFree, REQUEST_CANCELRECORD, cursor.id);
          OnCursor("unlocking the record (410)", kGateFree, REQUEST_UNLOCKRECORD, cursor.id, [&](RemoteCall& call) {
            position(call);
            call.WriteInt32(1);
          });
          OnCursor("locking the table (390)", kGateHold, REQUEST_LOCKTABLE, cursor.id);
          OnCursor("unlocking the table (400)", kGateFree, REQUEST_UNLOCKTABLE, cursor.id);
          OnCursor("a semaphore (420)", kGateHold, REQUEST_LOCKSEMAPHORE, cursor.id,
                   [](RemoteCall& call) { call.WriteInt32(3); });
          OnCursor("a semaphore (430)", kGateFree, REQUEST_UNLOCKSEMAPHORE, cursor.id,
                   [](RemoteCall& call) { call.WriteInt32(3); });
          OnCursor("flushing (310)", kGateFree, REQUEST_FLUSHBUFFERS, cursor.id, [](RemoteCall& call) {
            for (int i = 0; i < 5; ++i) call.WriteBool(i == 0);
          });
          OnCursor("flushing (320)", kGateFree, REQUEST_FLUSHOSBUFFERS, cursor.id);
        });
        break;
      case 2:
        Step("appending" + on, [&] {
          Bytes record = FirstRecord(cursor);
          if (record.empty()) record.assign(sizes.record, 0);
          OnCursor("appending a record (270)", GateReads(kGateInsert), REQUEST_APPENDRECORD, cursor.id,
                   [&](RemoteCall& call) {
                     position(call);
                     call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(record); }));
                     call.WriteBool(false);
                     call.WriteInt32(0);
                   });
        });
        break;
      case 3:
        Step("changing a record" + on, [&] {
          const Bytes record = FirstRecord(cursor);
          if (record.empty()) return;
          Bytes changed = record;
          if (changed.size() > table_testing::kOwner + 1) ++changed[table_testing::kOwner + 1];
          OnCursor("changing a record (280)", GateReads(kGateUpdate), REQUEST_MODIFYRECORD, cursor.id,
                   [&](RemoteCall& call) {
                     position(call);
                     call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(changed); }));
                     call.WriteBool(false);
                     call.WriteBool(false);
                     call.WriteInt32(0);
                   });
        });
        break;
      case 4:
        Step("deleting a record" + on, [&] {
          const Bytes record = FirstRecord(cursor);
          if (record.empty()) return;
          OnCursor("deleting a record (290)", GateReads(kGateDelete), REQUEST_DELETERECORD, cursor.id,
                   [&](RemoteCall& call) {
                     position(call);
                     call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(record); }));
                     call.WriteBool(false);
                   });
        });
        break;
      case 5:
        Step("deleting a block" + on, [&] {
          Bytes records;
          Bytes bookmarks;
          int32_t count = 0;
          OnCursor(
              "reading a block (1290)", GateReads(), REQUEST_READFIRSTRECORDBLOCK, cursor.id,
              [](RemoteCall& call) { call.WriteInt32(2); },
              [&](RemoteCall& call) {
                call.ReadInt16();
                ReadState(call, sizes.key);
                count = call.ReadInt32();
                records.resize(static_cast<size_t>(count) * sizes.record);
                bookmarks.resize(static_cast<size_t>(count) * sizes.key);
                call.ReadBytes(records);
                call.ReadBytes(bookmarks);
              });
          if (count == 0) return;
          OnCursor("deleting a block (1360)", GateReads(kGateDelete), REQUEST_DELETERECORDBLOCK, cursor.id,
                   [&](RemoteCall& call) {
                     call.WriteInt32(count);
                     call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(records); }));
                     call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(bookmarks); }));
                   });
        });
        break;
      case 6:
        Step("emptying" + on,
             [&] { OnCursor("emptying the table (510)", GateReads(kGateDelete), REQUEST_EMPTYTABLE, cursor.id); });
        break;
      case 7:
        StreamStep(cursor);
        break;
      case 8:
        ExportStep(cursor);
        break;
      case 9:
        IndexStep(cursor, static_cast<int>(Pick(4)), Pick(2) == 0);
        break;
      case 10:
        CopyTable(cursor, GateTables()[Pick(GateTables().size())]);
        break;
      case 11:
        Step("requests with items the cursor cannot use" + on, [&] {
          // Each is refused or changes nothing: the BLOB, filter and search requests on a table
          // without BLOBs, with what the test does not lay out.
          for (const uint16_t code : {REQUEST_OPENBLOB,
                                      REQUEST_FREEBLOB,
                                      REQUEST_FREEALLBLOBS,
                                      REQUEST_GETBLOB,
                                      REQUEST_PUTBLOB,
                                      REQUEST_TRUNCATEBLOB,
                                      REQUEST_GETBLOBSIZE,
                                      REQUEST_ADDEXPRFILTER,
                                      REQUEST_ADDCALLBACKFILTER,
                                      REQUEST_DROPFILTER,
                                      REQUEST_ACTIVATEFILTER,
                                      REQUEST_DEACTIVATEFILTER,
                                      REQUEST_GETFILTEROPTIMIZELEVEL,
                                      REQUEST_SETTOCURSOR,
                                      REQUEST_SETTOBOOKMARK,
                                      REQUEST_FIND,
                                      REQUEST_LOCATE,
                                      REQUEST_SETRANGE,
                                      REQUEST_CLONECURRECORD,
                                      REQUEST_READBOOKMARKRECORDBLOCK,
                                      REQUEST_REFRESHRECORDBLOCK,
                                      REQUEST_ADDRECORDBLOCK,
                                      REQUEST_UPDATERECORDBLOCK}) {
            OnCursor("request " + std::to_string(code) + " without its items", NeedWithoutItems(code), code, cursor.id);
          }
        });
        break;
      default:
        Step("closing" + on, [&] {
          OnCursor("closing a cursor (160)", kGateFree, REQUEST_CLOSECURSOR, cursor.id);
          Closed(cursor);
        });
        break;
    }
  }

  // Indexes on the cursor's table, picked by `which` (0 one of repeats, 1 a unique one, 2 one
  // dropped, 3 all dropped, 4 none), then a primary one; with the data-lost flag a unique index
  // drops the rows whose owner repeats, which needs the delete right.
  void IndexStep(CursorModel& cursor, int which, bool dataLost) {
    touched.insert(cursor.table);
    Step(std::string("indexes") + (dataLost ? " losing data" : "") + " on " + cursor.table, [&] {
      const Sizes sizes = SizesOf(cursor.id);
      auto position = [&](RemoteCall& call) { WritePosition(call, sizes.key); };
      auto add_index = [&](const char* what, uint16_t code, const IndexDescriptor& index, GateNeed need) {
        OnCursor(what, need, code, cursor.id, [&](RemoteCall& call) {
          position(call);
          call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(index.Bytes()); }));
          call.WriteBool(false);
          call.WriteBool(dataLost);
        });
      };
      const int32_t drops = dataLost ? kGateDelete : 0;
      if (which == 0) {
        add_index("adding an index (610)", REQUEST_ADDSECONDARYINDEX, OwnerIndex(false), GateReads(kGateCreate));
      } else if (which == 1) {
        add_index("adding a unique index (610)", REQUEST_ADDSECONDARYINDEX, OwnerIndex(true),
                  GateReads(kGateCreate | drops));
      } else if (which == 2) {
        OnCursor("dropping an index (620)", GateReads(kGateDrop), REQUEST_DELETEINDEX, cursor.id,
                 [&](RemoteCall& call) {
                   position(call);
                   call.WriteText(Pick(2) == 0 ? "ByOwner" : "OnlyOwner");
                 });
      } else if (which == 3) {
        OnCursor("dropping every index (630)", GateReads(kGateDrop), REQUEST_DELETEALLINDEXES, cursor.id, position);
      }
      IndexDescriptor primary = OwnerIndex(true);
      primary.SetName("");
      add_index("adding a primary index (600)", REQUEST_ADDPRIMARYINDEX, primary, GateReads(kGateCreate | drops));
    });
  }

  // A stream saved and loaded back in every mode: records and an exact copy append; changes (an
  // exact stream with one row's owner changed and another row deleted) change and delete rows too.
  void StreamStep(CursorModel& cursor) {
    touched.insert(cursor.table);
    Step("streams on " + cursor.table, [&] {
      const Sizes sizes = SizesOf(cursor.id);
      auto position = [&](RemoteCall& call) { WritePosition(call, sizes.key); };
      for (const uint8_t mode : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
        Bytes stream;
        OnCursor(
            "saving a stream (590)", GateReads(), REQUEST_SAVETOSTREAM, cursor.id,
            [&](RemoteCall& call) {
              position(call);
              call.WriteByte(mode == 2 ? 1 : mode);
              call.WriteBool(false);
            },
            [&](RemoteCall& call) {
              stream.resize(static_cast<size_t>(call.ReadInt32()));
              call.ReadBytes(stream);
            });
        if (stream.empty() || Large(cursor.table)) return;
        if (mode == 2) server_testing::EditExactStreamIntoChanges(stream, 1, 7'000 + step);
        const GateNeed need = GateReads(kGateInsert | (mode == 2 ? kGateUpdate | kGateDelete : 0));
        OnCursor("loading a stream in mode " + std::to_string(mode) + " (580)", need, REQUEST_LOADFROMSTREAM, cursor.id,
                 [&](RemoteCall& call) {
                   position(call);
                   call.WriteInt32(static_cast<int32_t>(stream.size()));
                   call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(stream); }));
                   call.WriteByte(mode);
                   call.WriteBool(false);
                   call.WriteBool(false);
                 });
      }
    });
  }

  // An export of the cursor's table with its fields onto a file of the transfer folder (a new one,
  // an export's, or a backup), and an import of the walk's own file.
  void ExportStep(CursorModel& cursor) {
    touched.insert(cursor.table);
    Step("export and import on " + cursor.table, [&] {
      const std::string file = TransferFile();
      const GateNeed need = ExportNeed(file);
      if (OnCursor("exporting to " + file + " (570)", need, REQUEST_EXPORTTABLE, cursor.id,
                   [&](RemoteCall& call) { WriteTextTransfer(call, cursor, file); }) == 0) {
        Wrote(file, true, need);
      }
      if (Large(cursor.table)) return;
      OnCursor("importing (560)", GateReads(kGateInsert), REQUEST_IMPORTTABLE, cursor.id,
               [&](RemoteCall& call) { WriteTextTransfer(call, cursor, "gate.txt"); });
    });
  }

  // Closes the user's cursors on the table, so that a step may have it alone.
  void LetGoOf(const std::string& table) {
    if (std::ranges::none_of(cursors, [&](const CursorModel& c) { return c.open && c.table == table; })) return;
    Step("letting go of the cursors on " + table, [&] {
      for (CursorModel& cursor : cursors) {
        if (!cursor.open || cursor.table != table) continue;
        OnCursor("closing a cursor (160)", kGateFree, REQUEST_CLOSECURSOR, cursor.id);
        Closed(cursor);
      }
    });
  }
  CursorModel* OpenCursorModel(const std::string& table, bool exclusive) {
    OpenCursor(table, exclusive);
    return cursors.empty() || !cursors.back().open ? nullptr : &cursors.back();
  }

  void CopyTable(CursorModel& cursor, const std::string& target) {
    touched.insert(cursor.table);
    touched.insert(target);
    Step("copying " + cursor.table + " to " + target, [&] {
      // Writing over an existing table is removing it and making it anew.
      const GateNeed need = GateReads(TableExists(target) ? kGateCreate | kGateDrop : kGateCreate);
      OnCursor("copying the table to " + target + " (550)", need, REQUEST_COPYTABLE, cursor.id, [&](RemoteCall& call) {
        call.WriteText("");
        call.WriteText(target);
        call.WriteByte(1);
        call.WriteBool(false);
      });
    });
  }

  // A request on a prepared cursor, picked by `which`, on `table`.
  void TableRequest(int which, const std::string& table, std::optional<bool> dataLost = {}) {
    touched.insert(table);
    switch (which) {
      case 0:
        Step("making " + table + " (470)", [&] {
          const bool existing_allowed = Pick(2) == 0;
          OnPrepared("making a table (470)", GateOnly(kGateCreate), REQUEST_CREATETABLE, table, [&](RemoteCall& call) {
            call.WriteByte(0);
            WriteTableHeader(call);
            call.WriteBool(existing_allowed);
            WriteStructure(call, false);
          });
        });
        break;
      case 1:
        Step("altering " + table + " (480)", [&] {
          // With the data-lost flag the alteration leaves out the rows it cannot carry: a delete.
          const bool data_lost = dataLost ? *dataLost : Pick(2) == 0;
          OnPrepared("altering a table (480)", GateOnly(kGateAlter | (data_lost ? kGateDelete : 0)), REQUEST_ALTERTABLE,
                     table, [&](RemoteCall& call) {
                       WriteTableHeader(call);
                       call.WriteByte(1);
                       call.WriteBool(false);
                       call.WriteBool(data_lost);
                       WriteStructure(call, true);
                     });
        });
        break;
      case 2:
        Step("dropping " + table + " (520)",
             [&] { OnPrepared("dropping a table (520)", GateOnly(kGateDrop), REQUEST_DELETETABLE, table); });
        break;
      case 3:
        Step("maintaining " + table, [&] {
          OnPrepared("renaming a table (530)", GateOnly(kGateRename), REQUEST_RENAMETABLE, table,
                     [](RemoteCall& call) { call.WriteText("Moved"); });
          OnPrepared("optimising a table (540)", GateOnly(kGateMaintain), REQUEST_OPTIMIZETABLE, table,
                     [](RemoteCall& call) {
                       call.WriteText("");
                       call.WriteBool(false);
                       call.WriteBool(false);
                     });
          OnPrepared("verifying a table (490)", GateOnly(kGateMaintain), REQUEST_REPAIRTABLE, table,
                     [](RemoteCall& call) {
                       call.WriteBool(true);
                       call.WriteByte(0);
                       call.WriteBool(false);
                       call.WriteBool(false);
                       call.WriteBool(false);
                     });
          OnPrepared("upgrading a table (500)", GateOnly(kGateMaintain), REQUEST_UPGRADETABLE, table,
                     [](RemoteCall& call) {
                       call.WriteBool(false);
                       call.WriteBool(false);
                     });
        });
        break;
      default:
        Step("the header of " + table + " (440)",
             [&] { OnPrepared("reading a header (440)", GateReads(), REQUEST_GETDATAHEADER, table); });
        break;
    }
  }

  // The database's own requests, picked by `which`.
  void DatabaseRequest(int which) {
    switch (which) {
      case 0: {
        std::vector<std::string> tables;
        if (Pick(3) != 0) tables.push_back(GateTables()[Pick(2)]);
        for (const std::string& table : tables.empty() ? GateTables() : tables) touched.insert(table);
        Step("starting a transaction (110)", [&] {
          // A transaction on every table (no names) holds them all.
          if (Ask("starting a transaction (110)", kGateTransaction, [&] {
                RemoteCall call(Link(), REQUEST_STARTTRANS);
                call.WriteInt32(database);
                call.WriteTexts(tables);
                Send(call);
              }) == 0) {
            in_transaction = true;
            holds_transaction = kGateTransaction.AllowedWith(rights);
          }
        });
        break;
      }
      case 1:
        Step("committing (120)", [&] {
          if (Ask("committing (120)", kGateFree, [&] {
                RemoteCall call(Link(), REQUEST_COMMITTRANS);
                call.WriteInt32(database);
                call.WriteBool(true);
                call.WriteBool(false);
                Send(call);
              }) == 0) {
            in_transaction = false;
            holds_transaction = false;
          }
          transaction_ended = true;
        });
        break;
      case 2:
        Step("rolling back (130)", [&] {
          if (Ask("rolling back (130)", kGateFree, [&] {
                RemoteCall call(Link(), REQUEST_ROLLBACKTRANS);
                call.WriteInt32(database);
                Send(call);
              }) == 0) {
            in_transaction = false;
            holds_transaction = false;
          }
          transaction_ended = true;
        });
        break;
      case 3:
        Step("the database's tables (50, 450)", [&] {
          Ask("table names (50)", GateReads(), [&] {
            RemoteCall call(Link(), REQUEST_GETTABLENAMES);
            call.WriteInt32(database);
            Send(call);
          });
          Ask("a table exists (450)", GateReads(), [&] {
            RemoteCall call(Link(), REQUEST_TABLEEXISTS);
            call.WriteInt32(database);
            call.WriteText("Stranger");
            Send(call);
          });
        });
        break;
      case 4:
        Step("backup and restore (131, 132, 133)", [&] {
          // A backup writes over whatever file it names; afterwards no export made that file.
          const std::string file = Pick(2) == 0 ? "gate.bkp" : "gate.txt";
          committed_first = true;
          if (Ask("a backup to " + file + " (131)", GateOnly(kGateBackup), [&] {
                RemoteCall call(Link(), REQUEST_BACKUP);
                call.WriteInt32(database);
                call.WriteText(file);
                call.WriteText("");
                call.WriteByte(0);
                call.WriteTexts({});
                call.WriteBool(false);
                call.WriteBool(false);
                Send(call);
              }) == 0) {
            Wrote(file, false, GateOnly(kGateBackup));
          }
          Ask("a backup's contents (132)", GateOnly(kGateRestore), [&] {
            RemoteCall call(Link(), REQUEST_BACKUPINFO);
            call.WriteInt32(database);
            call.WriteText("gate.bkp");
            Send(call);
          });
          Ask("a restore (133)", GateOnly(kGateRestore), [&] {
            RemoteCall call(Link(), REQUEST_RESTORE);
            call.WriteInt32(database);
            call.WriteText("gate.bkp");
            call.WriteTexts({});
            call.WriteBool(false);
            call.WriteBool(false);
            Send(call);
          });
        });
        break;
      default:
        OpenDatabaseAgain();
        break;
    }
  }

  // The session's requests that need no database, and the administration port's requests sent to
  // the main port, which no user may have answered there.
  void SessionRequests() {
    Step("session requests", [&] {
      auto simple = [&](const std::string& what, uint16_t code, const std::function<void(RemoteCall&)>& rest,
                        GateNeed need = kGateFree) {
        Ask(what, need, [&] {
          RemoteCall call(Link(), code);
          if (rest) rest(call);
          Send(call);
        });
      };
      simple("session parameters (40)", REQUEST_SESSIONPARAMS, [](RemoteCall& call) {
        call.WriteItems(server_testing::Payload([](ItemWriter& w) { WriteSessionParams(w, {}); }));
      });
      simple("in-memory tables (41)", REQUEST_DELALLMEMTABLES, [](RemoteCall& call) { call.WriteText("Memory"); });
      simple("a password (80)", REQUEST_ADDPASSWORD, [](RemoteCall& call) { call.WriteText("pw"); });
      simple("a password (90)", REQUEST_DELPASSWORD, [](RemoteCall& call) { call.WriteText("pw"); });
      simple("passwords (100)", REQUEST_DELALLPASSWORDS, {});
      simple("database names (900)", REQUEST_GETDBNAMES, {});
      simple("procedure names (901)", REQUEST_GETPROCNAMES, {});
      simple("own rights (990)", REQUEST_GETDBUSER, [](RemoteCall& call) {
        call.WriteText("Company");
        call.WriteText("eve");
      });
      simple("server name (1090)", REQUEST_GETSERVERNAME, {});
      simple("server description (1100)", REQUEST_GETSERVERDESC, {});
      simple("date (1240)", REQUEST_GETDATETIME, {});
      simple("UTC date (1250)", REQUEST_GETUTCDATETIME, {});
      simple("a procedure (1251)", REQUEST_PROCEDURE, [](RemoteCall& call) { call.WriteText("Nothing"); });
      simple("own password (840)", kRequestChangeOwnPassword, [](RemoteCall& call) {
        call.WriteText("eve");
        call.WriteText("secret");
      });
      simple(
          "own rights changed on the main port (970)", REQUEST_MODIFYDBUSER,
          [](RemoteCall& call) {
            call.WriteText("Company");
            call.WriteText("eve");
            call.WriteInt32(kAllRights);
          },
          kGateNever);
      simple(
          "a database user added on the main port (960)", REQUEST_ADDDBUSER,
          [](RemoteCall& call) {
            call.WriteText("Company");
            call.WriteText("mallory");
            call.WriteInt32(kAllRights);
          },
          kGateNever);
      simple(
          "a user removed on the main port (880)", REQUEST_DELETEUSER, [](RemoteCall& call) { call.WriteText("bob"); },
          kGateNever);
      simple(
          "a database added on the main port (910)", REQUEST_ADDDB,
          [&](RemoteCall& call) {
            call.WriteText("Root");
            call.WriteText("");
            call.WriteText(root);
          },
          kGateNever);
    });
  }

  // ---- Statements.

  struct SqlShape {
    std::string sql{};
    GateNeed need{};
    bool into = false;
    std::string into_table{};
    bool starts_transaction = false;
    bool ends_transaction = false;
    std::string grows{};         // the table a run may double
    bool may_drop_rows = false;  // with the data-lost flag it may drop rows: a delete
    std::string export_file{};   // an EXPORT's file
  };
  // A statement of the walk's kinds on `table`, making `other` where it makes a table, exporting
  // to `file` where it exports.
  static SqlShape ShapeOf(int which, const std::string& table, const std::string& other,
                          const std::string& file = "sql.txt") {
    switch (which) {
      case 0:
        return {.sql = "SELECT * FROM " + table + " WHERE Counter >= 0", .need = GateOnly(kGateRead)};
      case 1:
        return {.sql = "SELECT * INTO " + other + " FROM " + table,
                .need = GateOnly(kGateRead | kGateCreate),
                .into = true,
                .into_table = other};
      case 2:
        return {.sql = "INSERT INTO " + table + " (Counter, Owner) VALUES (7, 7)", .need = GateOnly(kGateInsert)};
      case 3:
        return {.sql = "INSERT INTO " + table + " (Counter, Owner) SELECT Counter, Owner FROM Spare",
                .need = GateOnly(kGateInsert | kGateRead),
                .grows = table};
      case 4:
        return {.sql = "UPDATE " + table + " SET Owner = Owner + 1", .need = GateOnly(kGateUpdate)};
      case 5:
        return {.sql = "DELETE FROM " + table + " WHERE Counter = 1", .need = GateOnly(kGateDelete)};
      case 6:
        return {.sql = "CREATE TABLE " + other + " (Counter INTEGER, Owner INTEGER)", .need = GateOnly(kGateCreate)};
      case 7:
        return {
            .sql = "ALTER TABLE " + table + " ADD Note INTEGER", .need = GateOnly(kGateAlter), .may_drop_rows = true};
      case 8:
        return {.sql = "EMPTY TABLE " + table, .need = GateOnly(kGateDelete)};
      case 9:
        return {.sql = "OPTIMIZE TABLE " + table, .need = GateOnly(kGateMaintain)};
      case 10:
        return {
            .sql = "EXPORT TABLE " + table + " TO \"" + file + "\"", .need = GateOnly(kGateRead), .export_file = file};
      case 11:
        return {.sql = "IMPORT TABLE " + table + " FROM \"sql.txt\"", .need = GateOnly(kGateInsert), .grows = table};
      case 12:
        return {.sql = "REPAIR TABLE " + table, .need = GateOnly(kGateMaintain)};
      case 13:
        return {.sql = "DROP TABLE " + table, .need = GateOnly(kGateDrop)};
      case 14:
        return {.sql = "RENAME TABLE " + table + " TO " + other, .need = GateOnly(kGateRename)};
      case 15:
        return {.sql = "CREATE INDEX ByOwner ON " + table + " (Owner)", .need = GateOnly(kGateCreate)};
      case 16:
        return {.sql = "DROP INDEX " + table + ".ByOwner", .need = GateOnly(kGateDrop)};
      case 17:
        return {.sql = "START TRANSACTION WITH " + table, .need = kGateTransaction, .starts_transaction = true};
      case 18:
        return {.sql = "ROLLBACK", .need = kGateFree, .ends_transaction = true};
      case 19:
        return {.sql = "CREATE UNIQUE INDEX OnlyOwner ON " + table + " (Owner)",
                .need = GateOnly(kGateCreate),
                .may_drop_rows = true};
      default:
        return {.sql = "COMMIT", .need = kGateFree, .ends_transaction = true};
    }
  }
  static constexpr int kSqlShapes = 21;

  // Makes a statement and prepares `shape`; the statement stays with the walk.
  void Prepare(const SqlShape& shape, bool live = false, const std::vector<std::string>& tables = {}) {
    Step("preparing " + shape.sql, [&] {
      StatementModel model;
      Ask("making a statement (790)", kGateFree, [&] {
        RemoteCall call(Link(), REQUEST_CREATESTMT);
        call.WriteInt32(database);
        Send(call);
        model.id = call.ReadInt32();
      });
      if (model.id == 0) return;
      model.sql = shape.sql;
      model.execute = shape.need;
      model.into = shape.into;
      model.into_table = shape.into_table;
      model.starts_transaction = shape.starts_transaction;
      model.ends_transaction = shape.ends_transaction;
      model.grows = shape.grows;
      model.tables = tables;
      model.may_drop_rows = shape.may_drop_rows;
      model.data_lost = shape.may_drop_rows && Pick(2) == 0;
      model.export_file = shape.export_file;
      // A preparation reads the tables it names and checks the rights of what it would do; what
      // is checked again at execution (starting a transaction, writing over a table, losing rows,
      // an export's file) is not asked of it.
      const GateNeed prepare_need = shape.starts_transaction ? kGateFree : shape.need;
      const uint16_t code = Ask("preparing " + shape.sql + " (800)", prepare_need, [&] {
        RemoteCall call(Link(), REQUEST_PREPARESTMT);
        server_testing::WritePrepare(call, model.id, shape.sql, live);
        Send(call);
        model.kind = call.ReadByte();
        model.live = call.ReadBool();
        call.ReadBool();
        call.ReadBool();
        call.ReadInt32();
        if (model.kind != 1) return;
        if (model.live) {
          call.ReadText();
          call.ReadInt32();
        }
        model.result = call.ReadInt32();
        model.result_table = call.ReadText();
      });
      // Preparing an INTO makes its table.
      model.holds_into = code == 0 && shape.into && prepare_need.AllowedWith(rights);
      statements.push_back(model);
    });
  }

  // Runs the statement; with `progress` the server asks "go on?" as it runs.
  void Execute(StatementModel& statement, bool progress = false) {
    if (!statement.grows.empty() && Large(statement.grows)) return;
    for (const std::string& table : statement.tables) touched.insert(table);
    const std::string asked = progress ? " asked to go on" : "";
    Step("executing " + statement.sql + (statement.data_lost ? " losing data" : "") + asked, [&] {
      GateNeed need = statement.execute;
      if (statement.into && TableExists(statement.into_table)) need.all |= kGateDrop;
      if (statement.data_lost) need.all |= kGateDelete;
      if (!statement.export_file.empty()) need = ExportNeed(statement.export_file);
      const uint16_t code = Ask("executing " + statement.sql + " (810)", need, [&] {
        RemoteCall call(Link(), REQUEST_EXECUTESTMT);
        call.WriteInt32(statement.id);
        call.WriteItems(server_testing::Payload([](ItemWriter& w) { w.WriteNumber<uint16_t>(0); }));
        call.WriteBool(false);
        call.WriteBool(progress);
        call.WriteBool(statement.data_lost);
        call.WriteBool(false);
        Send(call);
      });
      if (statement.ends_transaction) transaction_ended = true;
      if (code == 0 && !statement.export_file.empty()) Wrote(statement.export_file, true, need);
      if (code == 0 && statement.into) statement.holds_into = need.AllowedWith(rights);
      if (code == 0 && statement.starts_transaction) {
        in_transaction = true;
        holds_transaction = need.AllowedWith(rights);
      }
      if (code == 0 && statement.ends_transaction) {
        in_transaction = false;
        holds_transaction = false;
      }
    });
  }

  void SaveResult(StatementModel& statement, const std::string& target) {
    touched.insert(target);
    Step("saving the result of " + statement.sql + " as " + target, [&] {
      // Saving reads the result; writing over an existing table is removing it and making it anew.
      const GateNeed need = GateReads(TableExists(target) ? kGateCreate | kGateDrop : kGateCreate);
      Ask("saving a result as " + target + " (830)", need, [&] {
        RemoteCall call(Link(), REQUEST_SAVERESULT);
        call.WriteInt32(statement.id);
        call.WriteText("");
        call.WriteText(target);
        call.WriteBool(false);
        Send(call);
      });
    });
  }

  // Closes the statement's result and opens it again, under its own name or another, and leaves it
  // closed: later steps may run the statement again on its closed result.
  void ReopenResult(size_t index, const std::string& name) {
    StatementModel& statement = statements[index];
    Step("reopening the result of " + statement.sql + " as " + name, [&] {
      if (std::exchange(statement.holds_into, false)) transaction_ended = true;
      OnCursor("closing a result (160)", kGateFree, REQUEST_CLOSECURSOR, statement.result);
      // A result's handle stays bound to its own table: under another name it would open a file
      // of the temporary directory that another database may have left there.
      GateNeed need = GateReads();
      if (name != statement.result_table && !statement.live) need = kGateNever;
      OnCursor("opening a result as " + name + " (150)", need, REQUEST_OPENCURSOR, statement.result,
               [&](RemoteCall& call) {
                 call.WriteText(name);
                 call.WriteBool(false);
                 call.WriteBool(false);
               });
      OnCursor("reading a result (1290)", GateReads(), REQUEST_READFIRSTRECORDBLOCK, statement.result,
               [](RemoteCall& call) { call.WriteInt32(2); });
      OnCursor("closing a result (160)", kGateFree, REQUEST_CLOSECURSOR, statement.result);
    });
  }

  void FreeStatement(size_t index) {
    Step("freeing " + statements[index].sql, [&] {
      if (statements[index].holds_into) transaction_ended = true;
      Ask("freeing a statement (820)", kGateFree, [&] {
        RemoteCall call(Link(), REQUEST_FREESTMT);
        call.WriteInt32(statements[index].id);
        Send(call);
      });
      statements.erase(statements.begin() + static_cast<std::ptrdiff_t>(index));
    });
  }

  // ---- Requests nested in a wait for a callback's answer.

  // What a request that waits for its client's answer to a callback stands on: its cursor and that
  // cursor's filter, or its statement and the statement's result; and always the database.
  struct Waiting {
    int32_t cursor = 0;
    int32_t filter = 0;
    int32_t statement = 0;
    int32_t result = 0;
    size_t key = 0;  // the cursor's key size, for a position block
  };
  // A request sent inside the wait, on `handle`: refused with 11285, with nothing of it done, when
  // it would free, close or move what the waiting request stands on (`busy`); `ran` brings the
  // walk's model up to date once the wait is over, when it answered 0.
  struct NestedRequest {
    std::string what{};
    uint16_t code = 0;
    int32_t handle = 0;
    GateNeed need{};
    bool busy = false;
    std::function<void(RemoteCall&)> rest{};
    std::function<void()> ran{};
  };

  // The walk's pick of a nested request: a free or a close of the walked cursor or of another, a
  // close of the database, a drop of the filter, a free of the waiting statement or of another, a
  // logout, or a read.
  NestedRequest PickNested(const Waiting& waiting) {
    const int32_t walked = waiting.cursor != 0 ? waiting.cursor : waiting.result;
    const int32_t cursor = cursors.empty() || Pick(2) == 0 ? walked : cursors[Pick(cursors.size())].id;
    switch (Pick(8)) {
      case 0:
        return {
            .what = "freeing a cursor (170)",
            .code = REQUEST_FREECURSOR,
            .handle = cursor,
            .need = kGateFree,
            .busy = cursor == walked,
            .ran = [this, cursor] { std::erase_if(cursors, [&](const CursorModel& c) { return c.id == cursor; }); }};
      case 1:
        return {.what = "closing a cursor (160)",
                .code = REQUEST_CLOSECURSOR,
                .handle = cursor,
                .need = kGateFree,
                .busy = cursor == walked,
                .ran = [this, cursor] { LetGoOfCursor(cursor); }};
      case 2:
        return {.what = "closing the database (70)",
                .code = REQUEST_CLOSEDATADIR,
                .handle = database,
                .need = kGateFree,
                .busy = true};
      case 3:
        if (waiting.filter == 0) break;
        return {.what = "dropping the filter (740)",
                .code = REQUEST_DROPFILTER,
                .handle = waiting.cursor,
                .need = GateReads(),
                .busy = true,
                .rest = [waiting](RemoteCall& call) {
                  WritePosition(call, waiting.key);
                  call.WriteInt32(waiting.filter);
                }};
      case 4: {
        if (waiting.statement == 0 && statements.empty()) break;
        const int32_t statement = statements.empty() || (waiting.statement != 0 && Pick(2) == 0)
                                      ? waiting.statement
                                      : statements[Pick(statements.size())].id;
        return {.what = "freeing a statement (820)",
                .code = REQUEST_FREESTMT,
                .handle = statement,
                .need = kGateFree,
                .busy = statement == waiting.statement,
                .ran = [this, statement] {
                  for (auto it = statements.begin(); it != statements.end(); ++it) {
                    if (it->id != statement) continue;
                    if (it->holds_into) transaction_ended = true;
                    statements.erase(it);
                    break;
                  }
                }};
      }
      case 5:
        if (Pick(2) == 0) return AdministratorEnds();
        return {.what = "logging out (30)", .code = REQUEST_LOGOUT};
      case 6:
        return {.what = "reading a block (1290)",
                .code = REQUEST_READFIRSTRECORDBLOCK,
                .handle = cursor,
                .need = GateReads(),
                .busy = cursor == walked,
                .rest = [](RemoteCall& call) { call.WriteInt32(2); }};
      default:
        break;
    }
    // A read of the database it stands on runs.
    return {.what = "table names (50)", .code = REQUEST_GETTABLENAMES, .handle = database, .need = GateReads()};
  }

  // An administrator's disconnect (1220) or removal (1230) of the session, sent while its request
  // waits: it ends the wait at once and then the session (or its connection).
  NestedRequest AdministratorEnds() {
    if (Pick(2) == 0) return {.what = "an administrator's disconnect (1220)", .code = REQUEST_DISCONNECTSESSION};
    return {.what = "an administrator's removal (1230)", .code = REQUEST_REMOVESESSION};
  }
  // (f): the administrator's request is done within seconds, whatever the client does with its
  // question; the user then logs in anew.
  void RunAdministratorEnds(const NestedRequest& nested) {
    const auto asked = std::chrono::steady_clock::now();
    const Frame reply = admin->Ask(nested.code, [&](ItemWriter& w) { w.WriteNumber(eve->link->SessionId()); });
    const bool done = reply.code == 0 && ItemReader(reply.payload).ReadBool();
    if (!done || std::chrono::steady_clock::now() - asked > 5s) {
      Violation('f', nested.what + " while a request waits for its callback's answer was not done within 5 s");
    }
    logged_out = true;
    ended_by_administrator = true;
    transaction_ended = true;
  }

  // (f), at the first callback of the waiting request: the nested request is refused as busy
  // exactly when it names what the waiting request stands on, and the other user's connection
  // still answers.
  void RunNested(const NestedRequest& nested) {
    const std::string what = nested.what + " while a request waits for its callback's answer";
    if (nested.code == REQUEST_DISCONNECTSESSION || nested.code == REQUEST_REMOVESESSION) {
      RunAdministratorEnds(nested);
    } else if (nested.code == REQUEST_LOGOUT) {
      // No reply: the server ends the waiting request, then the session, and closes the link.
      try {
        RemoteCall call(Link(), REQUEST_LOGOUT);
        call.Send();
      } catch (const ECairnEngineError&) {
      }
      logged_out = true;
      // The transaction goes, and with it what the statements' INTO held.
      transaction_ended = true;
    } else {
      const bool outer_answered = answered;
      const uint16_t code = Ask(what, nested.need, [&] {
        RemoteCall call(Link(), nested.code);
        call.WriteInt32(nested.handle);
        if (nested.rest) nested.rest(call);
        Send(call);
      });
      answered = outer_answered;
      if (nested.busy != (code == CAIRN_REMOTECALLBACKERR)) {
        Violation('f',
                  what + " answered " + std::to_string(code) +
                      (nested.busy ? ", though the waiting request stands on what it names"
                                   : ", refused as busy, though the waiting request does not stand on what it names"));
      }
      if (code == 0 && nested.ran) after_wait.push_back(nested.ran);
    }
    try {
      RemoteCall call(*bob->link, REQUEST_GETTABLENAMES);
      call.WriteInt32(bob_company->ServerHandle());
      call.Send();
    } catch (const std::exception& error) {
      throw GateLinkLost(std::string("the other user's connection, while a request waits: ") + error.what());
    }
  }
  // (f), after the waiting request: it ended as it would have (a logout ended it first, and the
  // session with it).
  void CheckWaitEnded(const std::string& what, uint16_t code) {
    // After an administrator's disconnect the client may come back and send the request again.
    if (ended_by_administrator) return;
    if (!logged_out && code != 0) {
      Violation('f', what + " answered " + std::to_string(code) + " after its callback was answered");
    } else if (logged_out && code == 0) {
      Violation('f', what + " answered 0 after a logout sent while it waited");
    }
  }

  // Runs `wait` (steps whose request may wait for a callback's answer) with a nested request the
  // walk picks armed for the first callback. After a logout the user logs in again.
  void WithNested(const Waiting& waiting, const std::function<void()>& wait) {
    armed = PickNested(waiting);
    called_back = false;
    logged_out = false;
    ended_by_administrator = false;
    wait();
    armed.reset();
    for (const std::function<void()>& ran : std::exchange(after_wait, {})) ran();
    if (logged_out) LogInAgain();
  }
  void LogInAgain() {
    Step("logging in again", [&] {
      if (!ended_by_administrator && !eve->link->ServerSessionLost()) {
        Violation('f', "the session outlived a logout sent while a request waited");
      }
      eve_company.Reset();
      const int32_t old_session = eve->link->SessionId();
      eve = std::make_unique<LinkClient>(fixture.engine, fixture.MainPort(), "eve", "secret");
      // A session an administrator disconnected stays for a reconnect until he removes it.
      if (ended_by_administrator) admin->Ask(REQUEST_REMOVESESSION, [&](ItemWriter& w) { w.WriteNumber(old_session); });
      eve->Open();
      eve_company = eve->session->OpenRemoteDatabase("Company");
      database = eve_company->ServerHandle();
      cursors.clear();
      statements.clear();
      in_transaction = false;
      holds_transaction = false;
    });
  }
  void LetGoOfCursor(int32_t id) {
    for (CursorModel& cursor : cursors) {
      if (cursor.id == id) Closed(cursor);
    }
  }
  // A table opened exclusively and written stays so while the transaction keeps it, also after its
  // cursor closed: a cursor that opens it again meanwhile has it exclusively, as long as that cursor
  // lasts. (One the transaction did not write closes with its cursor; the model, which does not
  // follow what each cursor wrote, counts it as kept too: it may excuse, never accuse.)
  void Closed(CursorModel& cursor) {
    if (in_transaction && cursor.open && cursor.exclusive) kept_exclusive[cursor.table] |= cursor.holds;
    cursor.open = false;
    cursor.holds = false;
    cursor.exclusive = false;
  }

  // A request that waits for a callback's answer, with a nested request: a callback filter's
  // activation or a walk with it active, a statement asked whether to go on, a unique index over
  // repeats with the data-lost question.
  void StepNested() {
    const uint32_t kind = Pick(5);
    if (kind == 3) {
      const std::string table = PickTable();
      if (statements.size() > 10) FreeStatement(0);
      const size_t before = statements.size();
      Prepare(ShapeOf(0, table, table), false, {table});
      if (statements.size() == before) return;
      const int32_t id = statements.back().id;
      WithNested({.statement = id, .result = statements.back().result}, [&] { Execute(statements.back(), true); });
      for (size_t i = 0; i < statements.size(); ++i) {
        if (statements[i].id == id) FreeStatement(i);
      }
      return;
    }
    if (kind == 4) {
      const std::string table = PickTable();
      LetGoOf(table);
      CursorModel* cursor = OpenCursorModel(table, true);
      if (cursor == nullptr) return;
      const int32_t id = cursor->id;
      WithNested({.cursor = id, .key = SizesOf(id).key}, [&] { IndexStep(*cursor, 1, true); });
      LetGoOf(table);
      return;
    }
    // A callback filter asks about every record: a table the walk made large takes too long.
    std::vector<CursorModel*> small;
    for (CursorModel& open : cursors) {
      if (open.open && Small(open.table)) small.push_back(&open);
    }
    const std::string& table_of_new = PickTable();
    CursorModel* cursor = !small.empty()                                ? small[Pick(small.size())]
                          : cursors.size() > 12 || !Small(table_of_new) ? nullptr
                                                                        : OpenCursorModel(table_of_new, false);
    if (cursor == nullptr) return;
    const int32_t id = cursor->id;
    const std::string table = cursor->table;
    Waiting waiting{.cursor = id, .key = SizesOf(id).key};
    auto on_filter = [&](RemoteCall& call) {
      WritePosition(call, waiting.key);
      call.WriteInt32(waiting.filter);
    };
    auto filter_request = [&](const std::string& what, uint16_t code) {
      touched.insert(table);
      Step(what + " on " + table, [&] { OnCursor(what, GateReads(), code, id, on_filter); });
    };
    touched.insert(table);
    Step("adding a callback filter on " + table, [&] {
      OnCursor(
          "adding a callback filter (730)", GateReads(), REQUEST_ADDCALLBACKFILTER, id,
          [](RemoteCall& call) {
            call.WriteBool(false);
            call.WriteBool(false);
          },
          [&](RemoteCall& call) { waiting.filter = call.ReadInt32(); });
    });
    if (waiting.filter == 0) return;
    if (kind == 0) {
      WithNested(waiting, [&] { filter_request("activating the callback filter (750)", REQUEST_ACTIVATEFILTER); });
    } else {
      filter_request("activating the callback filter (750)", REQUEST_ACTIVATEFILTER);
      WithNested(waiting, [&] {
        touched.insert(table);
        Step("walking with the callback filter on " + table, [&] {
          if (kind == 1) {
            OnCursor("the first record, filtered (190)", GateReads(), REQUEST_SETTOBEGIN, id);
          } else {
            OnCursor("a block, filtered (1290)", GateReads(), REQUEST_READFIRSTRECORDBLOCK, id,
                     [](RemoteCall& call) { call.WriteInt32(2); });
          }
        });
      });
    }
    // Unless the nested request took it away with its cursor or the session, the filter goes.
    if (std::ranges::any_of(cursors, [&](const CursorModel& c) { return c.id == id && c.open; })) {
      filter_request("dropping the callback filter (740)", REQUEST_DROPFILTER);
    }
  }

  // ---- Requests nested in a multi-record read that ask questions of their own.

  // A small open cursor of the walk (opened when there is none to spare); 0 when the walk has none.
  int32_t SmallCursor(int32_t besides) {
    for (const CursorModel& open : cursors) {
      if (open.open && open.id != besides && Small(open.table)) return open.id;
    }
    const std::string& table = PickTable();
    if (cursors.size() > 12 || !Small(table)) return 0;
    const CursorModel* made = OpenCursorModel(table, false);
    return made != nullptr ? made->id : 0;
  }
  std::string TableOfCursor(int32_t id) const {
    for (const CursorModel& open : cursors) {
      if (open.id == id) return open.table;
    }
    return {};
  }
  // Adds a callback filter to the cursor; its handle, 0 when refused.
  int32_t AddCallbackFilter(int32_t cursor) {
    int32_t filter = 0;
    const std::string table = TableOfCursor(cursor);
    touched.insert(table);
    Step("adding a callback filter on " + table, [&] {
      OnCursor(
          "adding a callback filter (730)", GateReads(), REQUEST_ADDCALLBACKFILTER, cursor,
          [](RemoteCall& call) {
            call.WriteBool(false);
            call.WriteBool(false);
          },
          [&](RemoteCall& call) { filter = call.ReadInt32(); });
    });
    return filter;
  }
  void OnFilter(const std::string& what, uint16_t code, int32_t cursor, int32_t filter) {
    const std::string table = TableOfCursor(cursor);
    if (table.empty()) return;  // the cursor went with a nested request
    touched.insert(table);
    const size_t key = SizesOf(cursor).key;
    Step(what + " on " + table, [&] {
      OnCursor(what, GateReads(), code, cursor, [&](RemoteCall& call) {
        WritePosition(call, key);
        call.WriteInt32(filter);
      });
    });
  }

  // (f) A read of four records through a callback filter (250), with a request nested in its first
  // question that asks questions of its own (a callback filter's activation on another cursor, a
  // SELECT asked whether to go on) or sends notices (a stream saved with progress): the read's
  // reply comes whole after it, each record as the client asked for it.
  void StepNestedAsking() {
    const int32_t id = SmallCursor(0);
    const int32_t other = id != 0 ? SmallCursor(id) : 0;
    if (other == 0) return;
    const std::string table = TableOfCursor(id);
    const int32_t filter = AddCallbackFilter(id);
    if (filter == 0) return;
    OnFilter("activating the callback filter (750)", REQUEST_ACTIVATEFILTER, id, filter);
    const Sizes sizes = SizesOf(id);
    const Sizes other_sizes = SizesOf(other);
    NestedRequest nested{.handle = other, .need = GateReads()};
    int32_t other_filter = 0;
    int32_t statement = 0;
    switch (Pick(3)) {
      case 0:
        other_filter = AddCallbackFilter(other);
        if (other_filter == 0) return OnFilter("dropping the callback filter (740)", REQUEST_DROPFILTER, id, filter);
        nested.what = "activating a callback filter of another cursor (750)";
        nested.code = REQUEST_ACTIVATEFILTER;
        nested.rest = [other_sizes, other_filter](RemoteCall& call) {
          WritePosition(call, other_sizes.key);
          call.WriteInt32(other_filter);
        };
        break;
      case 1: {
        const std::string other_table = TableOfCursor(other);
        if (statements.size() > 10) FreeStatement(0);
        const size_t before = statements.size();
        Prepare(ShapeOf(0, other_table, other_table), false, {other_table});
        if (statements.size() == before)
          return OnFilter("dropping the callback filter (740)", REQUEST_DROPFILTER, id, filter);
        statement = statements.back().id;
        touched.insert(other_table);
        nested = {.what = "a SELECT asked whether to go on (810)",
                  .code = REQUEST_EXECUTESTMT,
                  .handle = statement,
                  .need = statements.back().execute,
                  .rest = [](RemoteCall& call) {
                    call.WriteItems(server_testing::Payload([](ItemWriter& w) { w.WriteNumber<uint16_t>(0); }));
                    call.WriteBool(false);
                    call.WriteBool(true);
                    call.WriteBool(false);
                    call.WriteBool(false);
                  }};
        break;
      }
      default:
        nested.what = "saving another table to a stream with progress (590)";
        nested.code = REQUEST_SAVETOSTREAM;
        nested.rest = [other_sizes](RemoteCall& call) {
          WritePosition(call, other_sizes.key);
          call.WriteByte(0);
          call.WriteBool(true);
        };
        break;
    }
    touched.insert(table);
    touched.insert(TableOfCursor(other));
    Step("reading four records with the callback filter on " + table + ", " + nested.what + " nested", [&] {
      if (OnCursor("the first record, filtered (190)", GateReads(), REQUEST_SETTOBEGIN, id) != 0) return;
      // Nested in the third question, when the read has written two records of its reply.
      armed = nested;
      questions_before_nested = 2;
      called_back = false;
      logged_out = false;
      OnCursor(
          "four records, filtered (250)", GateReads(), REQUEST_GETNEXTRECORD, id,
          [&](RemoteCall& call) {
            WritePosition(call, sizes.key);
            call.WriteInt32(4);
          },
          [&](RemoteCall& call) {
            try {
              Bytes bookmark(sizes.key);
              Bytes record(sizes.record);
              for (int i = 0; i < 4 && server_testing::ReadRecordReply(call, bookmark, record) == 0; ++i) {
              }
            } catch (const ECairnEngineError& error) {
              Violation('f', "a read of four records with " + nested.what +
                                 " nested in its wait answered a reply that is not whole: " + error.what());
            }
          });
      armed.reset();
      questions_before_nested = 0;
      for (const std::function<void()>& ran : std::exchange(after_wait, {})) ran();
    });
    OnFilter("dropping the callback filter (740)", REQUEST_DROPFILTER, id, filter);
    if (other_filter != 0) OnFilter("dropping the callback filter (740)", REQUEST_DROPFILTER, other, other_filter);
    for (size_t i = 0; i < statements.size(); ++i) {
      if (statements[i].id == statement) FreeStatement(i);
    }
  }

  // ---- A link that drops and a client that comes back.

  // The user's link drops without a word while she holds something (a transaction, a record lock,
  // a table lock, an exclusive open, a semaphore; with or without the right to): (g) within the
  // server's bound the other user gets into the table, changes its first record and takes its
  // semaphore; her client comes back with its next request and hears 11276 on what she lost (every
  // cursor she had open was closed), until she lets go of it.
  void StepDropped() {
    const std::string table = PickTable();
    if (!TableExists(table)) return;
    static const char* const kHolds[] = {"a transaction", "a record lock", "a table lock", "an exclusive open",
                                         "a semaphore"};
    const uint32_t hold = Pick(5);
    CursorModel* cursor = hold == 0 ? nullptr : OpenCursorModel(table, hold == 3);
    if (hold != 0 && cursor == nullptr) return;
    const int32_t id = cursor != nullptr ? cursor->id : 0;
    bool transaction_lost = false;
    std::set<int32_t> lost;  // the cursors whose holds the server gives back
    touched.insert(table);
    Step(std::string("holding ") + kHolds[hold] + " on " + table + " as the link drops", [&] {
      uint16_t held = 0;
      if (hold == 0) {
        held = Ask("starting a transaction (110)", kGateTransaction, [&] {
          RemoteCall call(Link(), REQUEST_STARTTRANS);
          call.WriteInt32(database);
          call.WriteTexts({table});
          Send(call);
        });
        if (held == 0) in_transaction = true;
      } else if (hold == 1) {
        const Bytes record = FirstRecord(*cursor);
        held = OnCursor("reading the record locked (230)", kGateRecordLock, REQUEST_GETCURRECORD, id,
                        [&](RemoteCall& call) {
                          WritePosition(call, SizesOf(id).key);
                          call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(record); }));
                          call.WriteBool(true);
                        });
        if (record.empty()) held = 1;
      } else if (hold == 2) {
        held = OnCursor("locking the table (390)", kGateHold, REQUEST_LOCKTABLE, id);
      } else if (hold == 4) {
        held = OnCursor("a semaphore (420)", kGateHold, REQUEST_LOCKSEMAPHORE, id,
                        [](RemoteCall& call) { call.WriteInt32(3); });
      }
      transaction_lost = in_transaction;
      // Every cursor she has open is closed by the give-back, whatever it held.
      for (const CursorModel& open : cursors) {
        if (open.open) lost.insert(open.id);
      }
      eve->link->DropSocketForTest();
      holds_transaction = false;
      for (CursorModel& open : cursors) open.holds = false;
      dropped = table;
      touched.insert(GateTables().begin(), GateTables().end());
    });
    Step("the client comes back", [&] {
      // After the bound: what she held was given back, or she would find it kept.
      const std::shared_ptr<TBaseSession> session = fixture.server->Sessions().Find(eve->link->SessionId());
      if (session && !Eventually([&] { return server_testing::GaveBack(*session); }, 3s)) {
        Violation('g', "the session whose link dropped still holds what keeps others out after the bound");
      }
      transaction_ended = true;
      if (transaction_lost) {
        for (int i = 0; i < 2; ++i) {  // until she rolls back
          const uint16_t code = Ask("committing the lost transaction (120)", kGateFree, [&] {
            RemoteCall call(Link(), REQUEST_COMMITTRANS);
            call.WriteInt32(database);
            call.WriteBool(true);
            call.WriteBool(false);
            Send(call);
          });
          if (code != CAIRN_REMOTECOMMLOST) {
            Violation('g', "a commit of the transaction the server rolled back answered " + std::to_string(code));
          }
        }
        Ask("rolling back (130)", kGateFree, [&] {
          RemoteCall call(Link(), REQUEST_ROLLBACKTRANS);
          call.WriteInt32(database);
          Send(call);
        });
        in_transaction = false;
      }
      for (const int32_t gone : lost) {
        const uint16_t code =
            OnCursor("the first end of a cursor that lost its hold (190)", GateReads(), REQUEST_SETTOBEGIN, gone);
        if (code != CAIRN_REMOTECOMMLOST) {
          Violation('g', "a cursor whose hold the server gave back answered " + std::to_string(code));
        }
      }
      // She lets go of what she lost.
      for (const int32_t gone : lost) {
        OnCursor("closing a cursor (160)", kGateFree, REQUEST_CLOSECURSOR, gone);
        LetGoOfCursor(gone);
      }
    });
    // A cursor she opens again works.
    CursorModel* again = OpenCursorModel(table, false);
    if (again == nullptr) return;
    const int32_t reopened = again->id;
    Step("a cursor opened again after the link came back", [&] {
      if (OnCursor("the first end of a cursor opened again (190)", GateReads(), REQUEST_SETTOBEGIN, reopened) ==
          CAIRN_REMOTECOMMLOST) {
        Violation('g', "a cursor opened after the link came back answered 11276");
      }
    });
  }

  // The user's link drops while she only has tables open, holding nothing: (g) within the server's
  // bound the other user opens the table exclusively and changes its structure; her client comes
  // back and hears 11276 on every cursor she had open, until she lets go of it.
  void StepDroppedPlainOpens() {
    if (in_transaction) return;
    const std::string table = PickTable();
    if (!TableExists(table) || OpenCursorModel(table, false) == nullptr) return;
    std::set<int32_t> lost;
    touched.insert(table);
    Step("the link drops while " + table + " is open shared", [&] {
      for (const CursorModel& open : cursors) {
        if (open.open) lost.insert(open.id);
      }
      eve->link->DropSocketForTest();
      for (CursorModel& open : cursors) open.holds = false;
      dropped = table;
    });
    // The other user's work is no step of hers: what it changes needs no right of hers.
    std::string failed;
    if (!Eventually([&] { return (failed = OtherUserRestructures(table)).empty(); }, 3s)) {
      Violation('g', "the other user could not " + failed + " " + table +
                         " after the link of a session that had it open dropped");
    }
    Step("the client comes back to the cursors it had open", [&] {
      for (const int32_t gone : lost) {
        const uint16_t code =
            OnCursor("the first end of a cursor the server closed (190)", GateReads(), REQUEST_SETTOBEGIN, gone);
        if (code != CAIRN_REMOTECOMMLOST) {
          Violation('g', "a cursor the server closed answered " + std::to_string(code));
        }
        OnCursor("closing a cursor (160)", kGateFree, REQUEST_CLOSECURSOR, gone);
        LetGoOfCursor(gone);
      }
    });
  }
  // The other user's exclusive open of the table and a change of its structure undone at once;
  // empty when both went through, else what failed with its code.
  std::string OtherUserRestructures(const std::string& table) {
    RemoteConnection& link = *bob->link;
    try {
      {
        RemoteCall call(link, REQUEST_OPENCURSOR);
        call.WriteInt32(bob_cursor);
        call.WriteText(table);
        call.WriteBool(true);
        call.WriteBool(false);
        call.Send();
      }
      RemoteCall close(link, REQUEST_CLOSECURSOR);
      close.WriteInt32(bob_cursor);
      close.Send();
    } catch (const ECairnEngineError& error) {
      return "open exclusively (" + std::to_string(error.Code()) + ")";
    }
    for (const std::string& sql :
         {"ALTER TABLE " + table + " ADD Restructured INTEGER", "ALTER TABLE " + table + " DROP Restructured"}) {
      try {
        RemoteCall make(link, REQUEST_CREATESTMT);
        make.WriteInt32(bob_company->ServerHandle());
        make.Send();
        const int32_t statement = make.ReadInt32();
        Finally free{[&] {
          try {
            RemoteCall call(link, REQUEST_FREESTMT);
            call.WriteInt32(statement);
            call.Send();
          } catch (const ECairnEngineError&) {
          }
        }};
        RemoteCall prepare(link, REQUEST_PREPARESTMT);
        server_testing::WritePrepare(prepare, statement, sql, false);
        prepare.Send();
        RemoteCall execute(link, REQUEST_EXECUTESTMT);
        execute.WriteInt32(statement);
        execute.WriteItems(server_testing::Payload([](ItemWriter& w) { w.WriteNumber<uint16_t>(0); }));
        for (int flag = 0; flag < 4; ++flag) execute.WriteBool(false);
        execute.Send();
      } catch (const ECairnEngineError& error) {
        return "change the structure of (" + std::to_string(error.Code()) + ")";
      }
    }
    return {};
  }

  // ---- A name another request takes while an export waits.

  // An export that waits for the user's answer to its callback filter while the other user's backup
  // (131, with the backup right) takes the export's file name: the export ends in the file it
  // made, the backup's information reads as a backup's meanwhile (d), and the name is nobody's
  // export after, so the next export onto it is refused (c) and the backup stays as it is (d).
  void StepExportReplaced() {
    std::vector<std::string> tables;
    for (const std::string& table : GateTables()) {
      if (TableExists(table) && Small(table)) tables.push_back(table);
    }
    if (tables.empty()) return;
    // The export needs the read right; the administrator gives it first when she lacks it.
    if ((rights & kGateRead) == 0) SetRights(rights | kGateRead);
    CursorModel* cursor = nullptr;
    for (CursorModel& open : cursors) {
      if (open.open && Small(open.table)) cursor = &open;
    }
    if (cursor == nullptr && cursors.size() <= 12) cursor = OpenCursorModel(tables[Pick(tables.size())], false);
    if (cursor == nullptr) return;
    const std::string table = cursor->table;
    const int32_t id = cursor->id;
    const size_t key = SizesOf(id).key;
    int32_t filter = 0;
    auto on_filter = [&](RemoteCall& call) {
      WritePosition(call, key);
      call.WriteInt32(filter);
    };
    touched.insert(table);
    Step("a callback filter on " + table + " for an export", [&] {
      if (OnCursor(
              "adding a callback filter (730)", GateReads(), REQUEST_ADDCALLBACKFILTER, id,
              [](RemoteCall& call) {
                call.WriteBool(false);
                call.WriteBool(false);
              },
              [&](RemoteCall& call) { filter = call.ReadInt32(); }) == 0) {
        OnCursor("activating the callback filter (750)", GateReads(), REQUEST_ACTIVATEFILTER, id, on_filter);
      }
    });
    if (filter == 0) return;
    // A name of its own, so that the export may make it.
    const std::string file = "taken" + std::to_string(step) + ".txt";
    touched.insert(table);
    Step("exporting " + table + " to " + file + " while the other user's backup takes the name", [&] {
      const GateNeed need = ExportNeed(file);
      bool replaced = false;
      at_question = [&] { replaced = OtherUserBacksUpOnto(file); };
      if (OnCursor("exporting to " + file + " (570), its filter answered after the backup", need, REQUEST_EXPORTTABLE,
                   id, [&](RemoteCall& call) { WriteTextTransfer(call, *cursor, file); }) == 0 &&
          !replaced) {
        Wrote(file, true, need);
      }
      at_question = {};
    });
    touched.insert(table);
    Step("exporting " + table + " onto " + file + " again", [&] {
      const GateNeed need = ExportNeed(file);
      if (OnCursor("exporting to " + file + " (570)", need, REQUEST_EXPORTTABLE, id,
                   [&](RemoteCall& call) { WriteTextTransfer(call, *cursor, file); }) == 0) {
        Wrote(file, true, need);
      }
    });
    touched.insert(table);
    Step("dropping the callback filter on " + table,
         [&] { OnCursor("dropping the callback filter (740)", GateReads(), REQUEST_DROPFILTER, id, on_filter); });
  }
  // The other user's backup of a table the walk never names onto the file, and its information read
  // back; whether the backup took the name (it may find what it backs up held).
  bool OtherUserBacksUpOnto(const std::string& file) {
    try {
      if (!server_testing::BackUp(*bob->link, bob_company->ServerHandle(), file, "taken", {"Shelf"})) return false;
      transfer_writes.insert(file);
      exported.erase(file);
      RemoteCall info(*bob->link, REQUEST_BACKUPINFO);
      info.WriteInt32(bob_company->ServerHandle());
      info.WriteText(file);
      info.Send();
      if (!info.ReadBool() || info.ReadText() != "taken") {
        Violation('d', "the backup that took " + file + " reads as no such backup while an export waits on the name");
      }
    } catch (const ECairnEngineError&) {
      return false;
    } catch (const std::exception& error) {
      throw GateLinkLost(std::string("the other user's backup while an export waits: ") + error.what());
    }
    return true;
  }

  // ---- A user deleted while her session lives.

  // The administrator deletes the user (880) while her session lives, with whatever it holds: from
  // its next request the session has no right (c), judged on requests the walk picks as ever, and
  // its own password (840) is refused. Her entry on the database goes with her (950 no longer
  // lists it); a user added again under the name (860) starts with none, and the right the
  // administrator then gives that new user (960) never reaches the old session. The old session
  // logs out, and the new user logs in with her own password and walks on with her rights.
  void StepUserDeleted() {
    Step("the administrator deletes the user while her session lives (880)", [&] {
      ASSERT_EQ(admin->Ask(REQUEST_DELETEUSER, [](ItemWriter& w) { w.WriteText("eve"); }).code, 0);
      rights = 0;
      if (ListedOnCompany("eve")) Violation('c', "the deleted user's entry on the database is still listed (950)");
    });
    ProbeDeletedUser();
    // The new user may read, so that she can open the database when she logs in.
    const int32_t given = GateRightSets()[Pick(GateRightSets().size())] | kGateRead;
    Step("the administrator adds a user of the same name (860) and gives it " + GateRightsText(given) + " (960)", [&] {
      ASSERT_EQ(admin
                    ->Ask(REQUEST_ADDUSER,
                          [](ItemWriter& w) {
                            w.WriteText("eve");
                            w.WriteText("secret");
                            w.WriteText("");
                            w.WriteBool(false);
                            w.WriteNumber<uint16_t>(100);
                          })
                    .code,
                0);
      if (ListedOnCompany("eve")) {
        Violation('c', "a user added under a deleted user's name starts with the deleted user's entry");
      }
      ASSERT_EQ(admin
                    ->Ask(REQUEST_ADDDBUSER,
                          [&](ItemWriter& w) {
                            w.WriteText("Company");
                            w.WriteText("eve");
                            w.WriteNumber<int32_t>(given);
                          })
                    .code,
                0);
    });
    ProbeDeletedUser();
    Step("the deleted user's session changes its own password (840)", [&] {
      Ask("changing her own password (840)", kGateNever, [&] {
        RemoteCall call(Link(), kRequestChangeOwnPassword);
        call.WriteText("eve");
        call.WriteText("taken");
        Send(call);
      });
    });
    Step("the deleted user's session logs out, and the new user logs in", [&] {
      eve_company.Reset();
      try {
        eve->link->Logout();
      } catch (const std::exception&) {
      }
      transaction_ended = true;
      cursors.clear();
      statements.clear();
      in_transaction = false;
      holds_transaction = false;
      eve = std::make_unique<LinkClient>(fixture.engine, fixture.MainPort(), "eve", "secret");
      try {
        eve->Open();
        eve_company = eve->session->OpenRemoteDatabase("Company");
      } catch (const std::exception& error) {
        throw GateLinkLost(std::string("the new user of the name, with her own password: ") + error.what());
      }
      database = eve_company->ServerHandle();
      rights = given;
    });
  }
  // A few of the walk's steps by the session of the deleted user, with no right.
  void ProbeDeletedUser() {
    for (int i = 0; i < 3; ++i) {
      switch (Pick(4)) {
        case 0:
          StepOnOpenCursor();
          break;
        case 1:
          StepStatement();
          break;
        case 2:
          StepOnPreparedCursor();
          break;
        default:
          OpenDatabaseAgain();
          break;
      }
    }
  }
  bool ListedOnCompany(const std::string& user) {
    const cairn::Frame reply = admin->Ask(REQUEST_GETDBUSERNAMES, [](ItemWriter& w) { w.WriteText("Company"); });
    if (reply.code != 0) return false;
    const std::vector<std::string> names = ItemReader(reply.payload).ReadTexts();
    return std::ranges::find(names, user) != names.end();
  }

  // ---- The walk.

  // ---- The kinds of steps, each a road through the gate with its share of the walk's steps.

  void StepRights() { SetRights(GateRightSets()[Pick(GateRightSets().size())]); }
  void StepOpenOrFreeCursor() {
    if (cursors.size() <= 12) return OpenCursor(PickTable(), Pick(4) == 0);
    Step("freeing a cursor", [&] {
      OnCursor("freeing a cursor (170)", kGateFree, REQUEST_FREECURSOR, cursors.front().id);
      cursors.erase(cursors.begin());
    });
  }
  void StepOnOpenCursor() {
    std::vector<CursorModel*> open;
    for (CursorModel& cursor : cursors) {
      if (cursor.open) open.push_back(&cursor);
    }
    if (open.empty()) return OpenCursor(PickTable(), false);
    OnOpenCursor(*open[Pick(open.size())], static_cast<int>(Pick(13)));
  }
  void StepOnPreparedCursor() { TableRequest(static_cast<int>(Pick(5)), PickTable()); }
  // An open cursor of the walk, or one opened for the step; none when the open was refused.
  CursorModel* SomeOpenCursor() {
    std::vector<CursorModel*> open;
    for (CursorModel& cursor : cursors) {
      if (cursor.open) open.push_back(&cursor);
    }
    if (!open.empty() && Pick(2) == 0) return open[Pick(open.size())];
    if (cursors.size() > 12) return open.empty() ? nullptr : open[Pick(open.size())];
    return OpenCursorModel(PickTable(), false);
  }
  void StepStreams() {
    if (CursorModel* cursor = SomeOpenCursor()) StreamStep(*cursor);
  }
  void StepExport() {
    if (Pick(2) == 0) {
      if (CursorModel* cursor = SomeOpenCursor()) ExportStep(*cursor);
      return;
    }
    const std::string table = PickTable();
    RunOnce(ShapeOf(10, table, table, TransferFile()), {table});
  }
  // An index or an alteration that may drop rows, run with the data-lost flag on a table the user
  // has alone: by request on an exclusive cursor, or by SQL.
  void StepDropRows() {
    const std::string table = PickTable();
    LetGoOf(table);
    const uint32_t road = Pick(5);
    if (road == 0) return RunOnce(ShapeOf(19, table, table), {table}, true);
    if (road == 1) return RunOnce(ShapeOf(7, table, table), {table}, true);
    if (road == 2) return TableRequest(1, table, true);
    CursorModel* cursor = OpenCursorModel(table, true);
    if (cursor == nullptr) return;
    IndexStep(*cursor, road == 3 ? 1 : 4, true);
    LetGoOf(table);
  }
  // Prepares the statement, runs it and frees it.
  void RunOnce(const SqlShape& shape, const std::vector<std::string>& tables, bool dataLost = false) {
    if (statements.size() > 10) FreeStatement(0);
    Prepare(shape, false, tables);
    if (statements.empty() || statements.back().sql != shape.sql) return;
    statements.back().data_lost = dataLost && shape.may_drop_rows;
    Execute(statements.back());
    FreeStatement(statements.size() - 1);
  }
  void StepDatabase() { DatabaseRequest(static_cast<int>(Pick(6))); }
  void StepPrepare() {
    if (statements.size() > 10) return FreeStatement(Pick(statements.size()));
    const std::vector<std::string>& tables = GateTables();
    const std::string table = PickTable();
    const std::string other = tables[2 + Pick(tables.size() - 2)];
    Prepare(ShapeOf(static_cast<int>(Pick(kSqlShapes)), table, other, TransferFile()), Pick(4) == 0, {table, other});
  }
  void StepStatement() {
    if (statements.empty()) {
      const std::string table = PickTable();
      return Prepare(ShapeOf(0, table, table), false, {table});
    }
    const size_t index = Pick(statements.size());
    StatementModel& statement = statements[index];
    const uint32_t pick = Pick(10);
    if (pick < 6 || statement.result == 0) {
      Execute(statement);
    } else if (pick < 8) {
      SaveResult(statement, PickTable());
    } else {
      const std::string other = Pick(2) == 0 ? std::string("Stranger") : others_result;
      ReopenResult(index, pick == 8 ? statement.result_table : other);
    }
  }

  struct StepKind {
    uint32_t weight;  // in hundredths of the steps
    void (RightsGateTest::*run)();
  };
  // The walk's table of steps. The kinds after the first fourteen (a dropped link with plain opens,
  // a nested request that asks questions of its own, an export whose name a backup takes, a user
  // deleted while her session lives) each pass alone; together with the others they meet sequences
  // still to be told apart (see DISABLED_EveryStepKindTogetherNeverPassesTheGate), so the seeded
  // walk runs them only when asked.
  const std::vector<StepKind>& StepKinds() const {
    static const std::vector<StepKind> kinds = {
        {10, &RightsGateTest::StepRights},
        {3, &RightsGateTest::OpenDatabaseAgain},
        {8, &RightsGateTest::StepOpenOrFreeCursor},
        {20, &RightsGateTest::StepOnOpenCursor},
        {4, &RightsGateTest::StepStreams},
        {4, &RightsGateTest::StepExport},
        {6, &RightsGateTest::StepDropRows},
        {7, &RightsGateTest::StepOnPreparedCursor},
        {7, &RightsGateTest::StepDatabase},
        {3, &RightsGateTest::SessionRequests},
        {12, &RightsGateTest::StepPrepare},
        {16, &RightsGateTest::StepStatement},
        {6, &RightsGateTest::StepNested},
        {1, &RightsGateTest::StepDropped},
        {1, &RightsGateTest::StepDroppedPlainOpens},
        {3, &RightsGateTest::StepNestedAsking},
        {2, &RightsGateTest::StepExportReplaced},
        {1, &RightsGateTest::StepUserDeleted},
    };
    return kinds;
  }

  uint32_t Pick(size_t n) { return static_cast<uint32_t>(generator() % n); }
  const std::string& PickTable() { return GateTables()[Pick(GateTables().size())]; }

  void RandomStep() {
    uint32_t total = 0;
    for (const StepKind& kind : StepKinds()) total += kind.weight;
    uint32_t roll = Pick(total);
    for (const StepKind& kind : StepKinds()) {
      if (roll < kind.weight) return (this->*kind.run)();
      roll -= kind.weight;
    }
  }

  void Walk(uint32_t walkSeed, int steps) {
    seed = walkSeed;
    generator.seed(walkSeed);
    // Named at once, so that a server that dies (a sanitizer's stop) before any violation still
    // names the seed.
    std::fprintf(stderr, "the walk of seed %u\n", walkSeed);
    try {
      for (int i = 0; i < steps; ++i) RandomStep();
    } catch (const GateLinkLost& lost) {
      Violation('c', std::string("the link to the server was lost: ") + lost.what());
    }
  }

  // After the sessions end, the temporary directory holds what it held before they began.
  void CheckSessionsLeaveNothing() {
    ++step;
    action = "the sessions log out";
    eve_company.Reset();
    eve->link->Logout();
    bob_company.Reset();
    bob->link->Logout();
    ASSERT_TRUE(Eventually([&] { return fixture.server->Sessions().SessionCount() == 0; }));
    // A session leaves the list before its folder is gone: what is left is judged once the server
    // had its time to remove it.
    std::vector<std::string> left;
    auto leftovers = [&] {
      left.clear();
      std::error_code error;
      for (auto it = fs::recursive_directory_iterator(temp, error); !error && it != fs::recursive_directory_iterator();
           it.increment(error)) {
        if (it->is_directory(error)) {
          left.push_back("the folder " + it->path().filename().string() + " outlived its session");
        } else if (it->path().stem() != "Stranger" && IsTableExtension(it->path().extension().string())) {
          left.push_back("the file " + it->path().filename().string() + " outlived its session");
        }
      }
      return left.empty();
    };
    if (!Eventually(leftovers)) {
      for (const std::string& what : left) Violation('b', what);
    }
    if (!SameFiles(Planted(), planted)) {
      Violation('b', "the table another database left was removed with a session");
    }
  }

  ServerFixture fixture;
  std::string root;
  std::string company;
  std::string temp;
  Files planted;
  std::set<std::string> others_folders;
  std::map<std::string, std::string> others_files;
  std::string others_result;
  std::set<std::string> reported_files;
  std::set<std::string> temp_at_start;
  std::set<std::string> cwd_tables_at_start;
  std::unique_ptr<AdminClient> admin;
  std::unique_ptr<LinkClient> bob;
  RemoteDatabaseHandle bob_company;
  std::unique_ptr<LinkClient> eve;
  RemoteDatabaseHandle eve_company;
  int32_t database = 0;
  int32_t rights = 0;
  std::vector<CursorModel> cursors;
  std::vector<StatementModel> statements;
  std::string transfer;                   // the database's transfer folder
  std::set<std::string> exported;         // its files an export made, unchanged since
  std::set<std::string> transfer_writes;  // its files a request of this step may have written
  std::set<std::string> touched;          // the tables this step named
  std::string dropped;                    // the table the user held as her link dropped in this step
  // The files as last read, by path, with what identifies that reading.
  struct FileStamp {
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t changed = 0;
    bool operator==(const FileStamp&) const = default;
  };
  struct ReadFile {
    FileStamp stamp;
    bool settled = false;  // not changed just before it was read
    Contents contents;
  };
  std::map<std::string, ReadFile> read_files;
  int64_t settle_ns = 50'000'000;
  int32_t bob_cursor = 0;
  int32_t bob_rows = 100'000;
  bool holds_transaction = false;  // a transaction started with a right that writes its tables
  bool in_transaction = false;
  bool transaction_ended = false;
  bool committed_first = false;  // the step sent a request that commits first (CommitsFirst)
  // The tables the transaction keeps exclusive after their exclusive cursor closed, each with
  // whether that open held them by a right.
  std::map<std::string, bool> kept_exclusive;
  bool answered = false;

  // A request nested in the next callback's wait (StepNested), whether a callback came since it was
  // armed, whether it logged out, and what the nested requests that ran changed of the model.
  std::optional<NestedRequest> armed;
  bool called_back = false;
  bool logged_out = false;
  bool ended_by_administrator = false;
  std::vector<std::function<void()>> after_wait;
  // Questions of the waiting request answered before the armed nested request runs.
  int questions_before_nested = 0;
  // What happens at the next callback that waits for the user's answer, before it is answered.
  std::function<void()> at_question;

  uint32_t seed = 0;
  int step = 0;
  std::string action = "setting up";
  std::mt19937 generator;
  std::vector<std::string> violations;
};

TEST_F(RightsGateTest, ASeededWalkOfRequestsAndStatementsNeverPassesTheGate) {
  for (const uint32_t walkSeed : {20'240'611u, 7u, 1'234'567u, 99u}) Walk(walkSeed, 750);
  CheckSessionsLeaveNothing();
  ExpectNoViolations();
}

// The short ways through the gate, one at a time.

TEST_F(RightsGateTest, ASelectIntoGivesTheSessionNoFurtherRight) {
  SetRights(kGateRead | kGateCreate);
  OpenDatabaseAgain();
  Prepare(ShapeOf(1, "Ledger", "Made"));
  Prepare(ShapeOf(5, "Ledger", "Made"));
  Execute(statements.back());
  TableRequest(2, "Spare");
  ExpectNoViolations();
}

TEST_F(RightsGateTest, RightsTakenAwayReachAnOpenSession) {
  SetRights(kGateRead | kGateDelete | kGateDrop);
  OpenDatabaseAgain();
  Prepare(ShapeOf(5, "Ledger", "Made"));
  SetRights(kGateRead);
  Execute(statements.back());
  TableRequest(2, "Spare");
  Prepare(ShapeOf(13, "Ledger", "Made"));
  ExpectNoViolations();
}

TEST_F(RightsGateTest, SavingOrCopyingOverAnExistingTableNeedsTheDropRight) {
  SetRights(kGateRead | kGateCreate);
  OpenDatabaseAgain();
  Prepare(ShapeOf(0, "Spare", "Made"));
  Execute(statements.back());
  SaveResult(statements.back(), "Ledger");
  OpenCursor("Spare", false);
  CopyTable(cursors.back(), "Ledger");
  ExpectNoViolations();
}

TEST_F(RightsGateTest, AResultIsNeverOpenedAgainOnAnotherName) {
  Prepare(ShapeOf(0, "Spare", "Made"));
  Execute(statements.back());
  ReopenResult(statements.size() - 1, others_result);
  Prepare(ShapeOf(0, "Spare", "Made"));
  Execute(statements.back());
  ReopenResult(statements.size() - 1, "Stranger");
  CheckSessionsLeaveNothing();
  ExpectNoViolations();
}

// Inside a transaction of the whole database, a statement refused for a right the user lacks (it
// had opened its table exclusively before the check) leaves nothing behind: the user's plain open
// of the table afterwards keeps nobody out once the transaction ends, whichever way it ends.
TEST_F(RightsGateTest, AStatementRefusedInATransactionLeavesItsTableToOthersAfterwards) {
  SetRights(kGateRead | kGateInsert | kGateDelete);
  OpenDatabaseAgain();
  // The statement made, prepared and run; the server's error code, 0 when it ran.
  auto run_sql = [&](const std::string& sql) -> uint16_t {
    try {
      const int32_t statement = server_testing::MakeStatement(Link(), database);
      uint8_t kind = 0;
      {
        RemoteCall prepare(Link(), REQUEST_PREPARESTMT);
        server_testing::WritePrepare(prepare, statement, sql, false);
        prepare.Send();
        kind = prepare.ReadByte();
      }
      server_testing::ExecuteStatement(Link(), statement, kind);
    } catch (const ECairnEngineError& error) {
      return error.Code();
    }
    return 0;
  };
  for (const bool by_sql : {false, true}) {
    SCOPED_TRACE(by_sql ? "ROLLBACK" : "130");
    {
      RemoteCall call(Link(), REQUEST_STARTTRANS);
      call.WriteInt32(database);
      call.WriteTexts({});
      call.Send();
      in_transaction = true;
      holds_transaction = kGateTransaction.AllowedWith(rights);
    }
    EXPECT_EQ(run_sql("CREATE UNIQUE INDEX OnlyOwner ON Spare (Owner)"), CAIRN_REMOTENOTAUTH);
    OpenCursor("Spare", false);
    if (by_sql) {
      EXPECT_EQ(run_sql("ROLLBACK"), 0);
    } else {
      RemoteCall call(Link(), REQUEST_ROLLBACKTRANS);
      call.WriteInt32(database);
      call.Send();
    }
    in_transaction = false;
    holds_transaction = false;
    EXPECT_EQ(OtherUserGetsIn("Spare"), "");
    LetGoOf("Spare");
  }
  ExpectNoViolations();
}

TEST_F(RightsGateTest, AReaderStartsNoTransaction) {
  DatabaseRequest(0);
  DatabaseRequest(2);
  Prepare(ShapeOf(17, "Ledger", "Made"));
  Execute(statements.back());
  ExpectNoViolations();
}

}  // namespace
}  // namespace cairn

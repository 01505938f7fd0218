// The bank book of a bank whose ledger account has 200,000 history rows, against SQLite running the
// same query over its copy of the rows, in the same run.
//
// Rows: the company's `GLHist` (made by the company creator, with all its indexes) holds 200,000
// rows of the bank's account and 100,000 of other accounts, interleaved, dated at random over two
// years (so the date order is not the order of posting); a third are payables cheques naming one
// of 20 vendors, a third receivables payments naming one of 20 customers, the rest journal rows;
// amounts of four decimals. SQLite holds the same rows (and the same vendors and customers) in the
// same tables with the same primary keys and indexes (company_sqlite_schema.h).
// Caches: both sides get the same bytes, 128 MiB, enough for either side's whole table: SQLite's
// cache_size (which also bounds what its sorter keeps in memory), and ours per table, split between
// records and index pages (bench_database::SplitCache: half of it holds GLHist's 50 MB of records),
// with the session's result memory limit at the same bytes. Neither side syncs its writes (SQLite:
// synchronous=OFF, no journal while filling).
// BM_BankBook, the bank book shown again (tables, the argument): SQLite's connection keeps its
// pages between statements. Ours reads through one BankRegisterReader from one bank book to the
// next, as the bank book does while it is shown: it holds the register's tables open, and so their
// caches. With 1 our database keeps every table open besides (KeepTablesOpen); with 0 it closes a
// table with its last cursor, as the program's company database (opened without KeepTablesOpen)
// does: the bank book as the program runs it. The first iteration of either side finds its cache
// empty.
// BM_FirstBankBook, the first bank book after the window opens, every iteration: ours through a
// new BankRegisterReader over the company's database (tables closed with their last cursor), which
// opens the tables anew with empty caches; SQLite through a new connection with an empty cache of
// the same bytes, which reads its schema and prepares the same statements. Both are timed from the
// open to the answer. Both sides' files are in the system's page cache (written just before, on
// the same file system, and read once untimed), so each side reads them from there and neither
// from the disk.
// BM_FirstBankBookCold, the first bank book with neither side's files in the system's page cache,
// as after a restart: the same work as BM_FirstBankBook, each side's files on a disk file system
// (TMPDIR: not tmpfs, whose files never leave memory), synced and dropped from the page cache with
// posix_fadvise(POSIX_FADV_DONTNEED) before every bank book, untimed. Also reported: the bytes each
// side read from the disk per bank book (read_bytes of /proc/self/io) against the bytes of its
// files (ours: the files of the three tables the bank book reads), and the memory one first bank
// book takes on each side (the rise of the peak resident set over the bank book, in a child
// process of its own).
// Work, on each side, once per iteration:
//   ours:   BankRegisterReader::Read, what the bank book's refresh runs: the query "SELECT GLHistID,
//           GLAccountID, TransDate, Source, Amount, TransDescription, VendorID, CustomerID FROM
//           GLHist WHERE GLAccountID=:SelectedGLAccountID ORDER BY TransDate, GLHistID" through the
//           query component (a canned result), every row's amount added to the running balance in
//           1/10,000 units, and the last 300 rows given their five texts (date, cheque number,
//           vendor or customer name looked up once each, amount and balance formatted);
//   SQLite: the same SELECT prepared with the account bound, every row's amount added the same way,
//           the last 300 rows kept as they are read (a ring of 300), then given the same five texts
//           by the same formatting functions, names looked up by a prepared SELECT once each.
// Both answer the row count, the balance and the texts' lengths; a difference fails the run.
// Order: the side that runs first changes with every iteration (side_by_side.h).
// Reported: ms per bank book on each side and book_ratio = our time / SQLite's (the target: at
// most 2), on the wall clock, or with SIDE_BY_SIDE_CLOCK=cpu on the process's processor clock, and
// cpu_book_ratio on the processor clock either way.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/kit/core/field_formats.h"
#include "app/kit/core/money.h"
#include "app/ledger/bank_register.h"
#include "app/schema/company_creator.h"
#include "bench_size.h"
#include "company_sqlite_schema.h"
#include "company_workspace.h"
#include "engine/components/cairn_database.h"
#include "engine/core/database/local_database.h"
#include "engine/cursor/local/local_cursor.h"
#include "platform/locale/date_text.h"
#include "platform/locale/number_format.h"
#include "side_by_side.h"

namespace {

constexpr int32_t kBankAccount = 5;
const int32_t kBankRows = bench_support::Sized<int32_t>(200'000, 2'000);
const int32_t kOtherRows = bench_support::Sized<int32_t>(100'000, 1'000);
constexpr int32_t kParties = 20;
constexpr int32_t kFirstDay = 46'000;  // DateTime day numbers, 1899-12-30 is 0
constexpr int32_t kShown = kestal::kRegisterRowsShown;
constexpr int64_t kCacheBytes = int64_t{128} << 20;

struct HistoryRow {
  int32_t account;
  int32_t day;
  std::string source;
  int64_t units;  // the amount in 1/10,000
  std::string description;
  int32_t vendor;
  int32_t customer;
};

std::vector<HistoryRow> MakeRows() {
  std::mt19937 random(20'260'305u);
  std::vector<HistoryRow> rows;
  const int32_t total = kBankRows + kOtherRows;
  for (int32_t n = 1; n <= total; ++n) {
    HistoryRow row{};
    row.account = n % 3 == 0 ? 10 + static_cast<int32_t>(random() % 40) : kBankAccount;
    row.day = kFirstDay + static_cast<int32_t>(random() % 730);
    row.units = static_cast<int64_t>(random() % 200'000'000) - 100'000'000;
    switch (random() % 3) {
      case 0:
        row.source = "AP";
        row.vendor = 1 + static_cast<int32_t>(random() % kParties);
        row.description = "AP Cheque " + std::to_string(10'000 + n);
        break;
      case 1:
        row.source = "AR";
        row.customer = 1 + static_cast<int32_t>(random() % kParties);
        row.description = "Payment " + std::to_string(n);
        break;
      default:
        row.source = "GL";
        row.description = "Journal entry " + std::to_string(n);
        break;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string PartyName(const char* kind, int32_t id) { return std::string(kind) + " " + std::to_string(id); }
std::string PartyNumber(const char* kind, int32_t id) { return std::string(1, kind[0]) + std::to_string(100 + id); }

// What both sides answer.
struct Book {
  int64_t rows = 0;
  int64_t balance = 0;
  int64_t text_length = 0;
  bool operator==(const Book&) const = default;
};

Book Summed(const kestal::BankRegister& book) {
  Book summed{book.rows, book.balance, 0};
  for (const kestal::RegisterLine& line : book.lines) {
    summed.text_length += static_cast<int64_t>(line.date.size() + line.cheque.size() + line.description.size() +
                                               line.amount.size() + line.balance.size());
  }
  return summed;
}

// ---- Ours: a company made by the company creator, its rows written through the cursor.

class OurCompany : public bench_support::CompanyWorkspace {
 public:
  OurCompany(const std::vector<HistoryRow>& rows, bool keep_tables_open) : CompanyWorkspace("bank_book_bench") {
    SetCacheBytes(kCacheBytes);
    Session().Open();
    database_.SetSessionName(Session().SessionName());
    database_.SetDatabaseName("BankBookCompany");
    folder_ = NewFolder();
    database_.SetDirectory(folder_);
    database_.SetKeepTablesOpen(keep_tables_open);
    database_.Open();
    kestal::CreateCompanyTables(database_);
    auto& local = dynamic_cast<cairn::LocalDatabase&>(*database_.EngineDatabase());
    local.StartTransaction();
    Write(local, "Vendor", [](cairn::LocalCursor& cursor, std::vector<uint8_t>& record, int32_t id) {
      SetInteger(cursor, record, "VendorID", id);
      SetText(cursor, record, "VendorNo", PartyNumber("Vendor", id));
      SetText(cursor, record, "VendorName", PartyName("Vendor", id));
    });
    Write(local, "Customer", [](cairn::LocalCursor& cursor, std::vector<uint8_t>& record, int32_t id) {
      SetInteger(cursor, record, "CustomerID", id);
      SetText(cursor, record, "CustomerNo", PartyNumber("Customer", id));
      SetText(cursor, record, "CustomerName", PartyName("Customer", id));
    });
    cairn::LocalCursor history(local);
    history.SetTableName("GLHist");
    history.Open();
    std::vector<uint8_t> record(static_cast<size_t>(history.GetRecordSize()));
    int32_t n = 0;
    for (const HistoryRow& row : rows) {
      history.InitRecordBuffer(record);
      ++n;  // GLHistID counts the rows as they are appended
      SetInteger(history, record, "GLAccountID", row.account);
      SetSmall(history, record, "GLYear", 2026);
      SetSmall(history, record, "GLPeriod", static_cast<int16_t>(1 + n % 12));
      SetText(history, record, "Source", row.source);
      SetText(history, record, "TransType", row.source == "AP" ? "Chq" : row.source == "AR" ? "Pmt" : "JV");
      SetInteger(history, record, "JVNumber", 1000 + n);
      SetInteger(history, record, "TransDate", cairn::kDateDelta + row.day);
      const double amount = static_cast<double>(row.units) / 10'000;
      history.SetFieldData(Number(history, "Amount"), record, reinterpret_cast<const uint8_t*>(&amount));
      SetText(history, record, "TransDescription", row.description);
      if (row.vendor != 0) SetInteger(history, record, "VendorID", row.vendor);
      if (row.customer != 0) SetInteger(history, record, "CustomerID", row.customer);
      history.AppendRecord(record);
      if (n % 10'000 == 0) {
        local.Commit();
        local.StartTransaction();
      }
    }
    local.Commit();
  }
  ~OurCompany() {
    reader_.reset();
    database_.Close();
  }

  // A bank book through the reader the earlier ones used (made at the first).
  Book Run() {
    if (!reader_) reader_ = std::make_unique<kestal::BankRegisterReader>(database_);
    return Summed(reader_->Read(kBankAccount));
  }
  // The first bank book of a window just opened: a reader of its own, which opens the tables anew
  // (with tables closed with their last cursor, their caches start empty).
  Book RunFirst() { return Summed(kestal::BankRegisterReader(database_).Read(kBankAccount)); }
  // The folder of the company's files.
  const std::string& Folder() const { return folder_; }

 private:
  static int16_t Number(cairn::LocalCursor& cursor, const char* field) {
    return static_cast<int16_t>(cursor.TableFields().NumberByName(field));
  }
  static void SetInteger(cairn::LocalCursor& cursor, std::vector<uint8_t>& record, const char* field, int32_t value) {
    cursor.SetFieldData(Number(cursor, field), record, reinterpret_cast<const uint8_t*>(&value));
  }
  static void SetSmall(cairn::LocalCursor& cursor, std::vector<uint8_t>& record, const char* field, int16_t value) {
    cursor.SetFieldData(Number(cursor, field), record, reinterpret_cast<const uint8_t*>(&value));
  }
  static void SetText(cairn::LocalCursor& cursor, std::vector<uint8_t>& record, const char* field,
                      const std::string& text) {
    cursor.SetFieldData(Number(cursor, field), record, reinterpret_cast<const uint8_t*>(text.c_str()));
  }
  template <class Fill>
  static void Write(cairn::LocalDatabase& local, const char* table, Fill fill) {
    cairn::LocalCursor cursor(local);
    cursor.SetTableName(table);
    cursor.Open();
    std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
    for (int32_t id = 1; id <= kParties; ++id) {
      cursor.InitRecordBuffer(record);
      fill(cursor, record, id);
      cursor.AppendRecord(record);
    }
  }

  std::string folder_;
  cairn::TCairnDatabase database_;
  std::unique_ptr<kestal::BankRegisterReader> reader_;
};

// ---- SQLite: the same tables and rows in a file of its own.

void Check(int code, sqlite3* db, const char* what) {
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
  }
}

// Writes the company's tables and rows into a new SQLite file at path.
void FillSqlite(const std::string& path, const std::vector<HistoryRow>& rows) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), db, "open");
  const auto exec = [db](const std::string& sql) {
    Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, "exec");
  };
  exec("PRAGMA cache_size = -" + std::to_string(kCacheBytes / 1024));
  exec("PRAGMA journal_mode = OFF");
  exec("PRAGMA synchronous = OFF");
  for (const std::string& statement : bench_support::SqliteCompanySchema()) exec(statement);
  exec("BEGIN");
  for (int32_t id = 1; id <= kParties; ++id) {
    exec("INSERT INTO Vendor (VendorID, VendorNo, VendorName) VALUES (" + std::to_string(id) + ", '" +
         PartyNumber("Vendor", id) + "', '" + PartyName("Vendor", id) + "')");
    exec("INSERT INTO Customer (CustomerID, CustomerNo, CustomerName) VALUES (" + std::to_string(id) + ", '" +
         PartyNumber("Customer", id) + "', '" + PartyName("Customer", id) + "')");
  }
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(
            db,
            "INSERT INTO GLHist (GLHistID, GLAccountID, GLYear, GLPeriod, Source, TransType, JVNumber, TransDate, "
            "Amount, TransDescription, VendorID, CustomerID) VALUES (?, ?, 2026, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            -1, &insert, nullptr),
        db, "prepare");
  int32_t n = 0;
  for (const HistoryRow& row : rows) {
    ++n;
    sqlite3_bind_int(insert, 1, n);
    sqlite3_bind_int(insert, 2, row.account);
    sqlite3_bind_int(insert, 3, 1 + n % 12);
    sqlite3_bind_text(insert, 4, row.source.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, row.source == "AP" ? "Chq" : row.source == "AR" ? "Pmt" : "JV", -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 6, 1000 + n);
    sqlite3_bind_int(insert, 7, row.day);
    sqlite3_bind_double(insert, 8, static_cast<double>(row.units) / 10'000);
    sqlite3_bind_text(insert, 9, row.description.c_str(), -1, SQLITE_TRANSIENT);
    if (row.vendor != 0) {
      sqlite3_bind_int(insert, 10, row.vendor);
    } else {
      sqlite3_bind_null(insert, 10);
    }
    if (row.customer != 0) {
      sqlite3_bind_int(insert, 11, row.customer);
    } else {
      sqlite3_bind_null(insert, 11);
    }
    Check(sqlite3_step(insert), db, "insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  exec("COMMIT");
  sqlite3_close(db);
}

// A connection to the file FillSqlite made, with its cache of kCacheBytes and the bank book's
// statements prepared: what a program using SQLite would open for its bank book.
class SqliteBook {
 public:
  explicit SqliteBook(const std::string& path) {
    Check(sqlite3_open(path.c_str(), &db_), db_, "open");
    Check(sqlite3_exec(db_, ("PRAGMA cache_size = -" + std::to_string(kCacheBytes / 1024)).c_str(), nullptr, nullptr,
                       nullptr),
          db_, "exec");
    query_ = Prepare(
        "SELECT GLHistID, GLAccountID, TransDate, Source, Amount, TransDescription, VendorID, CustomerID FROM GLHist "
        "WHERE GLAccountID = ? ORDER BY TransDate, GLHistID");
    vendor_ = Prepare("SELECT VendorName, VendorNo FROM Vendor WHERE VendorID = ?");
    customer_ = Prepare("SELECT CustomerName, CustomerNo FROM Customer WHERE CustomerID = ?");
  }
  ~SqliteBook() {
    for (sqlite3_stmt* statement : {query_, vendor_, customer_}) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }
  SqliteBook(const SqliteBook&) = delete;
  SqliteBook& operator=(const SqliteBook&) = delete;

  Book Run() {
    struct Kept {
      int32_t day = 0;
      std::string source;
      int64_t units = 0;
      int64_t balance = 0;
      std::string description;
      int32_t vendor = 0;
      int32_t customer = 0;
    };
    std::vector<Kept> ring(kShown);
    int64_t rows = 0;
    int64_t balance = 0;
    sqlite3_bind_int(query_, 1, kBankAccount);
    while (sqlite3_step(query_) == SQLITE_ROW) {
      const int64_t units = std::llround(sqlite3_column_double(query_, 4) * 10'000);
      balance = kestal::AddMoney(balance, units);
      Kept& kept = ring[static_cast<size_t>(rows++ % kShown)];
      kept.day = sqlite3_column_int(query_, 2);
      kept.source.assign(reinterpret_cast<const char*>(sqlite3_column_text(query_, 3)));
      kept.units = units;
      kept.balance = balance;
      kept.description.assign(reinterpret_cast<const char*>(sqlite3_column_text(query_, 5)));
      kept.vendor = sqlite3_column_int(query_, 6);
      kept.customer = sqlite3_column_int(query_, 7);
    }
    sqlite3_reset(query_);
    std::map<int32_t, std::string> vendors, customers;
    kestal::BankRegister book;
    book.rows = rows;
    book.balance = balance;
    const int64_t shown = std::min<int64_t>(rows, kShown);
    for (int64_t i = rows - shown; i < rows; ++i) {
      const Kept& kept = ring[static_cast<size_t>(i % kShown)];
      kestal::RegisterLine line;
      line.date = platform::FormatDateTime(kestal::kDateFormat, kept.day);
      line.description = kept.description;
      if (kept.source == "AP") {
        if (kept.description.size() > 10) line.cheque = kept.description.substr(10, 10);
        if (const std::string& name = Name(vendor_, vendors, kept.vendor); !name.empty()) line.description = name;
      } else if (kept.source == "AR") {
        line.cheque = "Deposit";
        if (const std::string& name = Name(customer_, customers, kept.customer); !name.empty()) {
          line.description = name;
        }
      }
      line.amount = platform::FormatCurr(kestal::kMoneyFormat, kept.units);
      line.balance = platform::FormatCurr(kestal::kMoneyFormat, kept.balance);
      book.lines.push_back(std::move(line));
    }
    return Summed(book);
  }

 private:
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr), db_, "prepare");
    return statement;
  }
  const std::string& Name(sqlite3_stmt* lookup, std::map<int32_t, std::string>& names, int32_t id) {
    auto found = names.find(id);
    if (found != names.end()) return found->second;
    std::string name;
    sqlite3_bind_int(lookup, 1, id);
    if (sqlite3_step(lookup) == SQLITE_ROW) {
      name = std::string(reinterpret_cast<const char*>(sqlite3_column_text(lookup, 0))) + " (" +
             reinterpret_cast<const char*>(sqlite3_column_text(lookup, 1)) + ")";
    }
    sqlite3_reset(lookup);
    return names.emplace(id, name).first->second;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* query_ = nullptr;
  sqlite3_stmt* vendor_ = nullptr;
  sqlite3_stmt* customer_ = nullptr;
};

// ---- The system's page cache, the bytes read from the disk and the memory a bank book takes.

// The regular files at path (a file, or the files of a folder).
std::vector<std::string> FilesAt(const std::string& path) {
  if (!std::filesystem::is_directory(path)) return {path};
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  return files;
}

// The bytes of the files of the tables a bank book reads (the history, the vendors, the customers)
// in our company's folder.
int64_t OurBookFileBytes(const std::string& folder) {
  int64_t bytes = 0;
  for (const std::string& file : FilesAt(folder)) {
    const std::string table = std::filesystem::path(file).stem().string();
    if (table == "GLHist" || table == "Vendor" || table == "Customer") {
      bytes += static_cast<int64_t>(std::filesystem::file_size(file));
    }
  }
  return bytes;
}

// Puts the files at path on the disk and drops them from the system's page cache, so that the next
// read of them reads the disk.
void DropFromPageCache(const std::string& path) {
  for (const std::string& file : FilesAt(path)) {
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) throw std::runtime_error("cannot open " + file);
    fsync(descriptor);
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    close(descriptor);
  }
}

// A number of this process's /proc file, the value after name ("read_bytes:", "VmHWM:"), times unit.
int64_t ProcValue(const char* file, const std::string& name, int64_t unit) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name, 0) == 0) return std::stoll(line.substr(name.size())) * unit;
  }
  return 0;
}

// Bytes this process (its threads, and the kernel's workers of its submission ring) had read from
// the disk so far.
int64_t DiskBytesRead() { return ProcValue("/proc/self/io", "read_bytes:", 1); }

// The bytes by which the peak resident set of a child process rises while it runs work once: what
// the work holds in memory at its most, beyond what the process held before (0 when the child
// failed). The child first gives the heap's free memory back to the system and starts its peak
// anew (clear_refs 5), so that the work cannot reuse what the parent freed unseen.
template <class Work>
int64_t PeakMemoryOf(Work&& work) {
  int channel[2];
  if (pipe(channel) != 0) return 0;
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    int64_t rise = 0;
    try {
      malloc_trim(0);
      std::ofstream("/proc/self/clear_refs") << "5";
      const int64_t before = ProcValue("/proc/self/status", "VmRSS:", 1024);
      work();
      rise = ProcValue("/proc/self/status", "VmHWM:", 1024) - before;
    } catch (...) {
      rise = 0;
    }
    const ssize_t written = write(channel[1], &rise, sizeof rise);
    _exit(written == sizeof rise ? 0 : 1);
  }
  close(channel[1]);
  int64_t rise = 0;
  if (child < 0 || read(channel[0], &rise, sizeof rise) != sizeof rise) rise = 0;
  close(channel[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return rise;
}

void ReportBooks(benchmark::State& state, const side_by_side::Totals& totals) {
  const double per = 1e3 / static_cast<double>(totals.rows);
  state.counters["ours_ms_per_book"] = totals.ours * per;
  state.counters["sqlite_ms_per_book"] = totals.reference * per;
  state.counters["book_ratio"] = totals.ours / totals.reference;
  state.counters["cpu_book_ratio"] = totals.ours_cpu / totals.reference_cpu;
}

void BM_BankBook(benchmark::State& state) {
  const std::vector<HistoryRow> rows = MakeRows();
  OurCompany ours(rows, state.range(0) != 0);
  const std::string sqlite_path = ours.NewFolder() + "/company.sqlite";
  FillSqlite(sqlite_path, rows);
  SqliteBook reference(sqlite_path);
  side_by_side::Totals totals;
  for (auto _ : state) {
    side_by_side::TimeBoth(
        state, totals, 1, [&] { return ours.Run(); }, [&] { return reference.Run(); });
  }
  ReportBooks(state, totals);
}
BENCHMARK(BM_BankBook)
    ->ArgName("tables_kept_open")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(bench_support::Sized<int64_t>(10, 1))
    ->Unit(benchmark::kMillisecond);

// The first bank book after the window opens, each time: ours through a new reader, which opens
// the tables anew (the company's database closes a table with its last cursor, so its caches start
// empty), SQLite through a new connection (its cache empty) that prepares the same statements.
// Warm: both sides' files were just written, and one untimed bank book of each side read them:
// they are in the system's page cache, and each side reads them from there. Cold: both sides'
// files are synced and dropped from the system's page cache before every bank book (untimed), so
// that each side reads what it needs from the disk, as after a restart; then each side's bytes
// read from the disk and the memory one first bank book takes are reported too.
void FirstBankBooks(benchmark::State& state, bool cold) {
  const std::vector<HistoryRow> rows = MakeRows();
  OurCompany ours(rows, false);
  const std::string sqlite_path = ours.NewFolder() + "/company.sqlite";
  FillSqlite(sqlite_path, rows);
  if (ours.RunFirst() != SqliteBook(sqlite_path).Run()) state.SkipWithError("the two sides found different rows");
  side_by_side::Totals totals;
  int64_t our_bytes = 0;
  int64_t sqlite_bytes = 0;
  // Each side's bytes read from the disk while it runs.
  const auto counted = [](int64_t& bytes, auto&& side) {
    const int64_t before = DiskBytesRead();
    Book book = side();
    bytes += DiskBytesRead() - before;
    return book;
  };
  for (auto _ : state) {
    if (cold) {
      DropFromPageCache(ours.Folder());
      DropFromPageCache(sqlite_path);
    }
    side_by_side::TimeBoth(
        state, totals, 1, [&] { return counted(our_bytes, [&] { return ours.RunFirst(); }); },
        [&] { return counted(sqlite_bytes, [&] { return SqliteBook(sqlite_path).Run(); }); });
  }
  ReportBooks(state, totals);
  if (!cold) return;
  constexpr double kMiB = 1 << 20;
  const auto books = static_cast<double>(totals.rows);
  state.counters["ours_read_mib_per_book"] = static_cast<double>(our_bytes) / kMiB / books;
  state.counters["sqlite_read_mib_per_book"] = static_cast<double>(sqlite_bytes) / kMiB / books;
  state.counters["ours_files_mib"] = static_cast<double>(OurBookFileBytes(ours.Folder())) / kMiB;
  state.counters["sqlite_file_mib"] = static_cast<double>(std::filesystem::file_size(sqlite_path)) / kMiB;
  state.counters["ours_peak_mib"] = static_cast<double>(PeakMemoryOf([&] { ours.RunFirst(); })) / kMiB;
  state.counters["sqlite_peak_mib"] = static_cast<double>(PeakMemoryOf([&] { SqliteBook(sqlite_path).Run(); })) / kMiB;
}

void BM_FirstBankBook(benchmark::State& state) { FirstBankBooks(state, false); }
BENCHMARK(BM_FirstBankBook)->Iterations(bench_support::Sized<int64_t>(6, 1))->Unit(benchmark::kMillisecond);

void BM_FirstBankBookCold(benchmark::State& state) { FirstBankBooks(state, true); }
BENCHMARK(BM_FirstBankBookCold)->Iterations(bench_support::Sized<int64_t>(8, 1))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

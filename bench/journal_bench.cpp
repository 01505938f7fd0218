// The cost of the journal on a transaction: 1, 10, 100 and 1,000 records changed at random places
// of a data file and flushed through an undo journal (JournaledFlush: previous images taken,
// journal written, pages written, journal ended), against the same changes flushed without it:
// without ForceBufferFlush (forced = 0), and with it (forced = 1: every write synced where the
// protocol syncs it; the plain side syncs its file once).
//
// Two data files of 100,000 records (56 bytes each) live in a temporary folder, one per side; the
// journaled side's cache keeps the images its file holds, as a table that takes a journal does.
// Every iteration picks the records and runs the same transaction on both sides: each record read
// (from the page cache) and changed, the header marked, the flush; the cache is trimmed after it,
// as a commit does. Reported per transaction, with journal_cost = journaled time / plain time - 1
// (0.25 = 25% more). System calls: the plain side writes each run of changed records and the
// header with one pwrite each (and one fsync when forced); the journaled side first reads the
// previous images it did not keep (pread), opens the table's kept journal file (made with O_EXCL
// by the first transaction only), writes the journal from its start with one pwrite, then writes
// as the plain side does and ends the journal by zeroing its header (one pwrite); when forced it
// also syncs the journal, the data file and the ended header (the folder only when the file was
// made).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_size.h"
#include "bench_tables.h"
#include "engine/core/cache/buffer_engine_file.h"
#include "engine/core/cache/standalone_table.h"
#include "engine/core/engine/data_engine.h"
#include "engine/core/formats/data_file.h"
#include "engine/core/journal/journaled_flush.h"
#include "engine/core/values/field_types.h"
#include "scratch_folder.h"

namespace {

using cairn::Pinned;
using cairn::TDataFile;
using cairn::TRecord;

const int32_t kRecordCount = bench_support::Sized<int32_t>(100'000, 2'000);

// The engine's default cache; like a transaction's, it never writes on eviction but grows to hold
// every changed record.
class Table : public cairn::StandaloneTable {
 public:
  explicit Table(bool journaled) : journaled_(journaled) { in_transaction = true; }
  bool KeepsDiskImages() const override { return journaled_; }

 private:
  bool journaled_;
};

class Side {
 public:
  Side(cairn::TDataEngine& engine, const std::string& path, bool journaled) : table_(journaled), file_(table_) {
    const std::vector<cairn::FieldDescriptor> fields = bench_tables::AmountAndCodeFields();
    auto disk = std::make_unique<cairn::TEngineFile>(&engine);
    disk->FileName = path;
    disk->CreateFile();
    file_.CreateFile(std::make_unique<cairn::EngineBlockFile>(std::move(disk)));
    cairn::TableHeaderInfo info;
    info.index_page_size = 4096;
    info.blob_block_size = 512;
    file_.SetHeaderInfo(info);
    file_.SetFieldDescriptors(fields);
    for (int32_t n = 1; n <= kRecordCount; ++n) {
      Pinned<TRecord> record = file_.GetRecord(n);
      record->SetRecordID(file_.NextRecordID());
      record->Data()[25] = 1;
      std::memcpy(record->Data() + 26, &n, 4);
      if (n % 1'000 == 0) {
        record.Release();
        file_.FlushDirtyBuffers(false);
        file_.TrimBuffers();
      }
    }
    file_.FlushDirtyBuffers(false);
    file_.WriteDescriptors();
    file_.WriteHeader(false);
    file_.TrimBuffers();
  }

  TDataFile& File() { return file_; }

  // Reads and changes the records (a new amount each) and marks the header, as a transaction does.
  void Change(const std::vector<int32_t>& records, int32_t stamp) {
    for (int32_t n : records) {
      Pinned<TRecord> record = file_.GetRecord(n);
      std::memcpy(record->Data() + 26, &stamp, 4);
      record->SetDirty(true);
    }
    file_.MarkHeaderDirty();
  }
  void Flush() {
    file_.FlushDirtyBuffers(false);
    file_.WriteHeader(false);
  }

 private:
  Table table_;
  TDataFile file_;
};

class JournalFixture {
 public:
  static JournalFixture& Get() {
    static JournalFixture fixture;
    return fixture;
  }
  ~JournalFixture() {
    plain_.reset();
    journaled_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  Side& Plain() { return *plain_; }
  Side& Journaled() { return *journaled_; }
  cairn::TDataEngine& Engine() { return engine_; }
  const std::string& Folder() const { return folder_; }

 private:
  JournalFixture() {
    directory_ = bench_support::MakeScratchFolder("journal_bench");
    folder_ = directory_ + "/";
    engine_.Start("cairn.lck");
    plain_ = std::make_unique<Side>(engine_, folder_ + "plain.dat", false);
    journaled_ = std::make_unique<Side>(engine_, folder_ + "journaled.dat", true);
  }

  std::string directory_;
  std::string folder_;
  cairn::TDataEngine engine_;
  std::unique_ptr<Side> plain_;
  std::unique_ptr<Side> journaled_;
};

double Seconds(std::chrono::steady_clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

void Transaction(benchmark::State& state) {
  JournalFixture& fixture = JournalFixture::Get();
  Side& plain = fixture.Plain();
  Side& journaled = fixture.Journaled();
  const auto changes = static_cast<size_t>(state.range(0));
  const bool forced = state.range(1) != 0;
  std::mt19937 random(20'261'213);
  std::vector<int32_t> records(changes);
  double plain_seconds = 0;
  double journaled_seconds = 0;
  int64_t transactions = 0;
  int32_t stamp = 0;
  for (auto _ : state) {
    for (int32_t& n : records) n = static_cast<int32_t>(random() % kRecordCount) + 1;
    ++stamp;
    auto start = std::chrono::steady_clock::now();
    plain.Change(records, stamp);
    plain.Flush();
    if (forced) plain.File().File().Sync();
    plain_seconds += Seconds(std::chrono::steady_clock::now() - start);

    start = std::chrono::steady_clock::now();
    journaled.Change(records, stamp);
    TDataFile& file = journaled.File();
    cairn::JournaledFlush flush(fixture.Engine(), fixture.Folder(), {.durable = forced});
    flush.AddTable("journaled", {{cairn::FileKind::kData, &file, &file.File()}}, file.GetChangeCount() + 2);
    flush.Run([&] { journaled.Flush(); });
    journaled_seconds += Seconds(std::chrono::steady_clock::now() - start);

    plain.File().TrimBuffers();
    file.TrimBuffers();
    ++transactions;
  }
  state.counters["plain_us"] = plain_seconds * 1e6 / static_cast<double>(transactions);
  state.counters["journaled_us"] = journaled_seconds * 1e6 / static_cast<double>(transactions);
  state.counters["journal_cost"] = journaled_seconds / plain_seconds - 1.0;
}

}  // namespace

BENCHMARK(Transaction)
    ->ArgNames({"changes", "forced"})
    ->ArgsProduct({{1, 10, 100, 1'000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

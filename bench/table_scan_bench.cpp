// Reading a data file through the table buffer cache against raw pread of the same file.
//
// One data file of 1,000,000 records (56 bytes each) is written once. Each benchmark reads it
// through the cache (TDataFile over an engine file, default cache settings) and, in the same
// iteration, with raw pread of the same bytes (the side that runs first changes with every
// iteration, side_by_side.h), and reports both times per record and
// speed_ratio = raw time / cache time (1.0 = as fast as raw; above 1 = faster).
//   SequentialScan: every record in order, the cache with its forward read-ahead; raw pread reads
//                   the same chunk size as one read-ahead and visits every record in it.
//   SequentialScanPerRecordPread: the same cache scan against one pread per record.
//   RandomRecords:  100,000 records at fixed pseudo-random numbers, no read-ahead; raw is one
//                   pread per record.
//   ...Read:        the same through the readers' path (TDataFile::ReadRecordImage: the records'
//                   pages, each record copied out as the cursor copies its current record) instead
//                   of a pinned record buffer each.
// Every pass sums a field of every record so that neither side can skip the bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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
#include "engine/core/values/field_types.h"
#include "scratch_folder.h"
#include "side_by_side.h"

namespace {

using cairn::FieldDescriptor;
using cairn::Pinned;
using cairn::ReadAhead;
using cairn::ReadDirection;
using cairn::TDataFile;
using cairn::TRecord;

const int32_t kRecordCount = bench_support::Sized<int32_t>(1'000'000, 10'000);
const int32_t kRandomReads = bench_support::Sized<int32_t>(100'000, 1'000);
constexpr size_t kAmountOffset = 26;  // value of field 1 (after its null byte at 25)

class ScanFixture {
 public:
  static ScanFixture& Get() {
    static ScanFixture fixture;
    return fixture;
  }

  std::unique_ptr<cairn::BlockFile> Open(bool create) {
    auto file = std::make_unique<cairn::TEngineFile>(&engine_);
    file->FileName = path_;
    if (create) {
      file->CreateFile();
    } else {
      file->Open();
    }
    return std::make_unique<cairn::EngineBlockFile>(std::move(file));
  }

  cairn::StandaloneTable& Table() { return table_; }
  const std::string& Path() const { return path_; }
  int64_t HeaderSize() const { return header_size_; }
  int32_t RecordSize() const { return record_size_; }
  int32_t ReadAheadRecords() const { return read_ahead_; }

  ~ScanFixture() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

 private:
  ScanFixture() {
    directory_ = bench_support::MakeScratchFolder("table_scan_bench");
    path_ = directory_ + "/scan.dat";
    engine_.Start("cairn.lck");

    const std::vector<FieldDescriptor> fields = bench_tables::AmountAndCodeFields();

    TDataFile file(table_);
    file.CreateFile(Open(true));
    cairn::TableHeaderInfo info;
    info.index_page_size = 4096;
    info.blob_block_size = 512;
    file.SetHeaderInfo(info);
    file.SetFieldDescriptors(fields);
    for (int32_t n = 1; n <= kRecordCount; ++n) {
      Pinned<TRecord> record = file.GetRecord(n);
      record->SetRecordID(file.NextRecordID());
      record->Data()[25] = 1;
      std::memcpy(record->Data() + kAmountOffset, &n, 4);
      record->Data()[30] = 1;
      std::memcpy(record->Data() + 31, "ITEM-CODE", 9);
    }
    file.FlushDirtyBuffers(false);
    file.WriteDescriptors();
    file.WriteHeader(false);
    header_size_ = file.GetHeaderSize();
    record_size_ = file.GetRecordSize();
    read_ahead_ = file.GetReadAheadLimit();
    file.Close();
  }

  std::string directory_;
  std::string path_;
  cairn::TDataEngine engine_;
  cairn::StandaloneTable table_;
  int64_t header_size_ = 0;
  int32_t record_size_ = 0;
  int32_t read_ahead_ = 1;
};

int32_t AmountOf(const uint8_t* record) {
  int32_t value;
  std::memcpy(&value, record + kAmountOffset, 4);
  return value;
}

// Every record through the cache, forward read-ahead; returns the sum of the amounts.
int64_t CacheScan(ScanFixture& fixture) {
  TDataFile file(fixture.Table());
  file.Open(fixture.Open(false));
  int64_t sum = 0;
  const ReadAhead ahead{file.GetReadAheadLimit(), ReadDirection::kForward};
  for (int32_t n = 1; n <= kRecordCount; ++n) {
    Pinned<TRecord> record = file.GetRecord(n, ahead);
    sum += AmountOf(record->Data());
  }
  return sum;
}

int64_t CacheRandom(ScanFixture& fixture, const std::vector<int32_t>& numbers) {
  TDataFile file(fixture.Table());
  file.Open(fixture.Open(false));
  int64_t sum = 0;
  for (int32_t n : numbers) {
    Pinned<TRecord> record = file.GetRecord(n);
    sum += AmountOf(record->Data());
  }
  return sum;
}

// The same two through the readers' path: each record copied out of its page.
int64_t ReaderScan(ScanFixture& fixture) {
  TDataFile file(fixture.Table());
  file.Open(fixture.Open(false));
  std::vector<uint8_t> record(static_cast<size_t>(file.GetRecordSize()));
  int64_t sum = 0;
  const ReadAhead ahead{file.GetReadAheadLimit(), ReadDirection::kForward};
  for (int32_t n = 1; n <= kRecordCount; ++n) {
    if (!file.ReadRecordImage(n, record, ahead)) std::abort();
    sum += AmountOf(record.data());
  }
  return sum;
}

int64_t ReaderRandom(ScanFixture& fixture, const std::vector<int32_t>& numbers) {
  TDataFile file(fixture.Table());
  file.Open(fixture.Open(false));
  std::vector<uint8_t> record(static_cast<size_t>(file.GetRecordSize()));
  int64_t sum = 0;
  for (int32_t n : numbers) {
    if (!file.ReadRecordImage(n, record)) std::abort();
    sum += AmountOf(record.data());
  }
  return sum;
}

// Raw pread of chunks of `records_per_read` records, visiting every record.
int64_t RawScan(ScanFixture& fixture, int32_t records_per_read) {
  const int descriptor = ::open(fixture.Path().c_str(), O_RDONLY);
  const size_t record_size = static_cast<size_t>(fixture.RecordSize());
  std::vector<uint8_t> chunk(record_size * static_cast<size_t>(records_per_read));
  int64_t sum = 0;
  for (int32_t first = 1; first <= kRecordCount; first += records_per_read) {
    const int32_t count = std::min(records_per_read, kRecordCount - first + 1);
    const off_t position =
        static_cast<off_t>(fixture.HeaderSize() + static_cast<int64_t>(first - 1) * fixture.RecordSize());
    const ssize_t got = ::pread(descriptor, chunk.data(), record_size * static_cast<size_t>(count), position);
    const int32_t whole = got > 0 ? static_cast<int32_t>(static_cast<size_t>(got) / record_size) : 0;
    for (int32_t i = 0; i < whole; ++i) sum += AmountOf(chunk.data() + static_cast<size_t>(i) * record_size);
  }
  ::close(descriptor);
  return sum;
}

int64_t RawRandom(ScanFixture& fixture, const std::vector<int32_t>& numbers) {
  const int descriptor = ::open(fixture.Path().c_str(), O_RDONLY);
  std::vector<uint8_t> record(static_cast<size_t>(fixture.RecordSize()));
  int64_t sum = 0;
  for (int32_t n : numbers) {
    const off_t position =
        static_cast<off_t>(fixture.HeaderSize() + static_cast<int64_t>(n - 1) * fixture.RecordSize());
    if (::pread(descriptor, record.data(), record.size(), position) == static_cast<ssize_t>(record.size())) {
      sum += AmountOf(record.data());
    }
  }
  ::close(descriptor);
  return sum;
}

void ReportScan(benchmark::State& state, const side_by_side::Totals& totals) {
  const double per = 1e9 / static_cast<double>(totals.rows);
  state.counters["cache_ns_per_record"] = totals.ours * per;
  state.counters["raw_ns_per_record"] = totals.reference * per;
  state.counters["speed_ratio"] = totals.reference / totals.ours;
  state.counters["cpu_speed_ratio"] = totals.reference_cpu / totals.ours_cpu;
  state.counters["read_ahead_records"] = ScanFixture::Get().ReadAheadRecords();
}

// Times both sides over `rows` records in every iteration, then reports them.
template <class Ours, class Reference>
void ScanBoth(benchmark::State& state, int64_t rows, Ours&& ours, Reference&& reference) {
  side_by_side::Totals totals;
  for (auto _ : state) side_by_side::TimeBoth(state, totals, rows, ours, reference);
  ReportScan(state, totals);
}

void SequentialScan(benchmark::State& state) {
  ScanFixture& fixture = ScanFixture::Get();
  ScanBoth(
      state, kRecordCount, [&] { return CacheScan(fixture); },
      [&] { return RawScan(fixture, fixture.ReadAheadRecords()); });
}

void SequentialScanPerRecordPread(benchmark::State& state) {
  ScanFixture& fixture = ScanFixture::Get();
  ScanBoth(
      state, kRecordCount, [&] { return CacheScan(fixture); }, [&] { return RawScan(fixture, 1); });
}

// The record numbers both random cases read, the same each run.
std::vector<int32_t> RandomRecordNumbers() {
  std::mt19937 random(20261212);
  std::vector<int32_t> numbers(kRandomReads);
  for (int32_t& n : numbers) n = static_cast<int32_t>(random() % kRecordCount) + 1;
  return numbers;
}

void RandomRecords(benchmark::State& state) {
  ScanFixture& fixture = ScanFixture::Get();
  const std::vector<int32_t> numbers = RandomRecordNumbers();
  ScanBoth(
      state, kRandomReads, [&] { return CacheRandom(fixture, numbers); }, [&] { return RawRandom(fixture, numbers); });
}

void SequentialScanRead(benchmark::State& state) {
  ScanFixture& fixture = ScanFixture::Get();
  ScanBoth(
      state, kRecordCount, [&] { return ReaderScan(fixture); },
      [&] { return RawScan(fixture, fixture.ReadAheadRecords()); });
}

void RandomRecordsRead(benchmark::State& state) {
  ScanFixture& fixture = ScanFixture::Get();
  const std::vector<int32_t> numbers = RandomRecordNumbers();
  ScanBoth(
      state, kRandomReads, [&] { return ReaderRandom(fixture, numbers); }, [&] { return RawRandom(fixture, numbers); });
}

BENCHMARK(SequentialScan)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SequentialScanRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(RandomRecordsRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SequentialScanPerRecordPread)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RandomRecords)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

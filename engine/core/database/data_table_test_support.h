// Test helpers for open tables: an engine with a session and a database on a folder, a small
// table of two integer fields, and record reads and writes straight through the data file.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/database/local_database.h"
#include "engine/core/database/local_session.h"
#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/field_types.h"

namespace cairn::table_testing {

// Record layout of the test table: Counter at 25 (null byte, int32), Owner at 30.
constexpr int kCounter = 25;
constexpr int kOwner = 30;

// The whole contents of a file; empty when it cannot be read.
// Block by block: a character at a time costs a sanitizer build seconds on the files of a table.
inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  constexpr std::size_t kBlock = 65'536;
  while (in) {
    const std::size_t had = bytes.size();
    bytes.resize(had + kBlock);
    in.read(bytes.data() + had, static_cast<std::streamsize>(kBlock));
    bytes.resize(had + static_cast<std::size_t>(in.gcount()));
  }
  return bytes;
}

inline TableDefinition CounterTable(bool withBlob = false) {
  TableDefinition definition;
  auto field = [](const char* name, uint8_t type, int16_t number, uint16_t offset) {
    FieldDescriptor f;
    f.SetName(name);
    f.SetType(type);
    f.SetNumber(number);
    f.SetFieldSize(static_cast<uint16_t>(ComputeFieldSize(type, 0, 0)));
    f.SetOffset(offset);
    return f;
  };
  definition.Fields = {field("Counter", kFieldTypeInteger, 1, kCounter), field("Owner", kFieldTypeInteger, 2, kOwner)};
  if (withBlob) {
    FieldDescriptor blob = field("Notes", kFieldTypeBlob, 3, 35);
    definition.Fields.push_back(blob);
  }
  definition.Header.index_page_size = 1'024;
  definition.Header.blob_block_size = 512;
  return definition;
}

inline uint16_t CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ECairnEngineError& e) {
    return e.Code();
  }
  return 0;
}

inline void Touch(const std::string& path) { std::ofstream(path) << "x"; }

inline bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 30'000; ++i) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

inline int32_t ReadField(LocalTable& table, int32_t record, int offset) {
  Pinned<TRecord> buffer = table.DataFile().GetRecord(record);
  int32_t value = 0;
  std::memcpy(&value, buffer->Data() + offset + 1, 4);
  return value;
}

inline void WriteField(LocalTable& table, int32_t record, int offset, int32_t value) {
  Pinned<TRecord> buffer = table.DataFile().GetRecord(record);
  buffer->Data()[offset] = 1;
  std::memcpy(buffer->Data() + offset + 1, &value, 4);
  buffer->SetDirty(true);
}

// apart: as the cursor's writer appends, the record's image held apart by the cache from the start
// where the cache takes it so (TBufferedFile::AppendApart), else a buffer of its own.
inline void AppendRecord(LocalTable& table, int32_t counter, bool apart = false) {
  TDataFile& data = table.DataFile();
  if (apart && data.AppendApart()) {
    std::vector<uint8_t> image(static_cast<size_t>(data.GetMemoryBufferSize()), 0);
    const int32_t id = data.NextRecordID();
    std::memcpy(image.data() + record_layout::kRecordID, &id, 4);
    image[kCounter] = 1;
    std::memcpy(image.data() + kCounter + 1, &counter, 4);
    data.StoreImage(data.GetBufferCount(), image);
    data.IncRecordCount();
    return;
  }
  Pinned<TRecord> record = data.GetRecord(data.GetBufferCount() + 1);
  record->SetRecordID(table.DataFile().NextRecordID());
  record->Data()[kCounter] = 1;
  std::memcpy(record->Data() + kCounter + 1, &counter, 4);
  record->SetDirty(true);
  record.Release();
  data.IncRecordCount();
}

// One engine, one session and one database on a folder; its disk files on the given file system
// (a fault-injecting one in tests of what survives), else on the disk.
//
// CAIRN_TEST_CACHES (environment) sizes the caches of every fixture's engine: "smallest" the
// smallest the engine allows, so pages leave the cache all the time; "large" 64 MiB per file, so
// they never do. Unset: the engine's defaults. A fixture's own settings go over it.
struct Fixture {
  explicit Fixture(const std::string& folder, uint16_t tableRetries = 32'768, uint16_t waitMs = 3,
                   platform::FileSystem* fileSystem = nullptr, bool forceBufferFlush = false) {
    if (fileSystem != nullptr) engine.Files().SetFileSystem(*fileSystem);
    SetLockRetries(tableRetries, waitMs);
    SetCachesFromEnvironment();
    Start(folder, forceBufferFlush);
  }
  // An engine whose settings configure changes before it starts (its cache sizes, say).
  Fixture(const std::string& folder, const std::function<void(EngineSettings&)>& configure,
          platform::FileSystem* fileSystem = nullptr) {
    if (fileSystem != nullptr) engine.Files().SetFileSystem(*fileSystem);
    SetLockRetries(32'768, 3);
    SetCachesFromEnvironment();
    configure(engine.Settings());
    Start(folder, false);
  }
  ~Fixture() {
    database.Reset();
    session.reset();
    engine.Stop();
  }
  LocalTableHandle Open(const std::string& name, bool exclusive = false) {
    return database->OpenTable(name, {.display_name = name, .exclusive = exclusive});
  }

  TDataEngine engine;
  std::unique_ptr<LocalSession> session;
  LocalDatabaseHandle database;

 private:
  void SetLockRetries(uint16_t tableRetries, uint16_t waitMs) {
    engine.Settings().SetTableReadLockRetryCount(tableRetries);
    engine.Settings().SetTableWriteLockRetryCount(tableRetries);
    engine.Settings().SetTableTransLockRetryCount(tableRetries);
    engine.Settings().SetTableReadLockWaitTime(waitMs);
    engine.Settings().SetTableWriteLockWaitTime(waitMs);
    engine.Settings().SetTableTransLockWaitTime(waitMs);
  }
  void SetCachesFromEnvironment() {
    const char* text = std::getenv("CAIRN_TEST_CACHES");
    if (text == nullptr) return;
    const std::string caches = text;
    int32_t bytes = 0;  // the setters raise 0 to the engine's minimum
    int32_t count = 0;
    if (caches == "large") {
      bytes = 64 * 1'024 * 1'024;
      count = 1'000'000;
    } else if (caches != "smallest") {
      return;
    }
    EngineSettings& settings = engine.Settings();
    settings.SetMaxTableDataBufferSize(bytes);
    settings.SetMaxTableDataBufferCount(count);
    settings.SetMaxTableIndexBufferSize(bytes);
    settings.SetMaxTableIndexBufferCount(count);
    settings.SetMaxTableBlobBufferSize(bytes);
    settings.SetMaxTableBlobBufferCount(count);
  }
  void Start(const std::string& folder, bool forceBufferFlush) {
    engine.Start("cairn.lck");
    session = std::make_unique<LocalSession>(engine);
    session->ForceBufferFlush = forceBufferFlush;
    database = session->OpenLocalDatabase("Company", folder);
  }
};

// Creates the table with one record (counter 0) and closes it.
inline void MakeCounterTable(Fixture& fixture, const std::string& name, bool withBlob = false) {
  LocalTableHandle table = fixture.database->CreateTable(name, CounterTable(withBlob));
  AppendRecord(*table, 0);
  table->FlushBuffers({.headers = {.data = true, .index = true, .blob = true}});
  table.Release();
}

}  // namespace cairn::table_testing

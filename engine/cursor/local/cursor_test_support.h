// Test helpers for cursors on real tables: table definitions of a few fields and indexes, rows
// written into a table with their keys in every index (as the record writer will write them), the
// values records that searches take, and the verification of every index of a table.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/database/data_table_test_support.h"
#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/cursor/tree/index_key.h"
#include "engine/cursor/tree/tree_cursor.h"
#include "platform/os/file.h"

namespace cairn::cursor_testing {

using table_testing::Fixture;

// The table operations open the cursors they need through the database: a test program that runs
// them installs the local cursor kind once, as a program does at its start.
inline const bool kLocalCursorsInstalled = [] {
  RegisterLocalKinds();
  return true;
}();

// The bytes of a text, as a BLOB or stream holds them.
inline std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Whether a file exists and can be opened.
inline bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// `text` in upper case, byte by byte as the C locale has it.
inline std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Field numbers of the test tables.
constexpr int16_t kName = 1;    // string
constexpr int16_t kAmount = 2;  // integer
constexpr int16_t kPrice = 3;   // float
constexpr int16_t kNotes = 4;   // memo, when the table has it

// One record's values; nullopt is NULL.
struct Row {
  std::optional<std::string> name;
  std::optional<int32_t> amount;
  std::optional<double> price;
};

inline FieldDescriptor Field(int16_t number, const char* name, uint8_t type, uint16_t length = 0, uint8_t subtype = 0) {
  FieldDescriptor field;
  field.SetNumber(number);
  field.SetName(name);
  field.SetType(type);
  field.SetSubtype(subtype);
  field.SetLength(length);
  return field;
}

struct IndexSpec {
  std::string name;
  std::vector<int16_t> fields;
  bool unique = false;
  bool case_insensitive = false;
  std::vector<bool> descending{};
};

inline IndexDescriptor Index(const IndexSpec& spec) {
  IndexDescriptor index;
  index.SetName(spec.name);
  index.SetUnique(spec.unique);
  index.SetCaseInsensitive(spec.case_insensitive);
  for (size_t i = 0; i < spec.fields.size(); ++i) {
    index.SetFieldNumber(static_cast<int32_t>(i), spec.fields[i]);
    index.SetFieldDescending(static_cast<int32_t>(i), i < spec.descending.size() && spec.descending[i]);
  }
  return index;
}

// Name (string of name_length), Amount (integer), Price (float), and Notes (memo) on request; the
// default primary index unless one is given; 1024-byte pages.
inline TableDefinition Definition(const std::vector<IndexSpec>& secondaries = {},
                                  const std::optional<IndexSpec>& primary = std::nullopt, uint16_t name_length = 20,
                                  bool notes = false) {
  TableDefinition definition;
  definition.Fields = {Field(kName, "Name", kFieldTypeString, name_length), Field(kAmount, "Amount", kFieldTypeInteger),
                       Field(kPrice, "Price", kFieldTypeFloat)};
  if (notes) definition.Fields.push_back(Field(kNotes, "Notes", kFieldTypeBlob, 0, kSubtypeMemo));
  if (primary) definition.Primary = Index(*primary);
  for (const IndexSpec& spec : secondaries) definition.Secondaries.push_back(Index(spec));
  definition.Header.index_page_size = 1'024;
  definition.Header.blob_block_size = 512;
  return definition;
}

// A record of the table's layout holding the row's values.
inline std::vector<uint8_t> RecordOf(TDataFile& data, const Row& row) {
  std::vector<uint8_t> record(static_cast<size_t>(data.GetRecordSize()), 0);
  if (row.name) {
    const FieldDescriptor* field = data.GetFieldDescriptor(kName);
    record[field->Offset()] = 1;
    std::memcpy(record.data() + field->Offset() + 1, row.name->data(),
                std::min<size_t>(row.name->size(), field->Length()));
  }
  if (row.amount) {
    const FieldDescriptor* field = data.GetFieldDescriptor(kAmount);
    record[field->Offset()] = 1;
    std::memcpy(record.data() + field->Offset() + 1, &*row.amount, 4);
  }
  if (row.price) {
    const FieldDescriptor* field = data.GetFieldDescriptor(kPrice);
    record[field->Offset()] = 1;
    std::memcpy(record.data() + field->Offset() + 1, &*row.price, 8);
  }
  return record;
}

inline std::vector<uint8_t> RecordOf(LocalCursor& cursor, const Row& row) {
  return RecordOf(cursor.Table().DataFile(), row);
}

inline std::optional<int32_t> AmountOf(TDataFile& data, std::span<const uint8_t> record) {
  const FieldDescriptor* field = data.GetFieldDescriptor(kAmount);
  if (record[field->Offset()] == 0) return std::nullopt;
  int32_t value = 0;
  std::memcpy(&value, record.data() + field->Offset() + 1, 4);
  return value;
}

inline std::optional<std::string> NameOf(TDataFile& data, std::span<const uint8_t> record) {
  const FieldDescriptor* field = data.GetFieldDescriptor(kName);
  if (record[field->Offset()] == 0) return std::nullopt;
  const char* text = reinterpret_cast<const char*>(record.data() + field->Offset() + 1);
  return std::string(text, strnlen(text, field->Length()));
}

inline IndexKey KeyOf(LocalTable& table, int32_t index) {
  TDataFile& data = table.DataFile();
  const CharOrder& order = table.Engine().Locales().GetLocaleCharOrder(data.GetLocaleID());
  return IndexKeyForTable(index, table.IndexDescriptorAt(index), data, order);
}

// Appends the rows with their keys in every index, under the table's write lock, and flushes.
// Returns their record numbers. A duplicate in a unique index raises the key violation.
inline std::vector<int32_t> AppendRows(LocalTable& table, const std::vector<Row>& rows) {
  TDataFile& data = table.DataFile();
  TIndexFile& index = table.IndexFile();
  std::vector<int32_t> numbers;
  table.WriteLock();
  try {
    std::vector<IndexKey> keys;
    for (int32_t n = 0; n <= index.GetIndexCount(); ++n) keys.push_back(KeyOf(table, n));
    for (const Row& row : rows) {
      std::vector<uint8_t> image = RecordOf(data, row);
      const int32_t number = data.GetBufferCount() + 1;
      Pinned<TRecord> record = data.GetRecord(number);
      std::memcpy(record->Data(), image.data(), image.size());
      record->SetRecordID(data.NextRecordID());
      record->SetRecordHash(data.ComputeRecordHash({record->Data(), image.size()}, false));
      record->SetDirty(true);
      std::vector<uint8_t> stored(record->Data(), record->Data() + image.size());
      record.Release();
      for (const IndexKey& key : keys) {
        TreeCursor tree(index, data);
        tree.SetIndex(key);
        KeyBuffer built{};
        key.BuildKey(stored, built.data());
        if (tree.KeyExists(built.data())) tree.RaiseKeyViolation();
        tree.InsertKey(built.data(), number);
      }
      data.IncRecordCount();
      numbers.push_back(number);
    }
    table.FlushBuffers({.headers = {.data = true, .index = true}});
  } catch (...) {
    table.WriteUnlock();
    throw;
  }
  table.WriteUnlock();
  return numbers;
}

// Appends the row through the cursor's record writer; returns its record number.
inline int32_t Append(LocalCursor& cursor, const Row& row, const AppendOptions& options = {}) {
  std::vector<uint8_t> record = RecordOf(cursor, row);
  cursor.AppendRecord(record, options);
  return bytes::GetI32(record, record_layout::kLink);
}

// The records the cursor shows, in its order, read with GetNextRecord from First.
inline std::vector<std::vector<uint8_t>> Records(LocalCursor& cursor) {
  std::vector<std::vector<uint8_t>> records;
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  cursor.First();
  while (cursor.GetNextRecord(record) == 0) records.push_back(record);
  return records;
}

// The amounts of the records the cursor shows, in its order (-1 for NULL).
inline std::vector<int32_t> Amounts(LocalCursor& cursor) {
  std::vector<int32_t> amounts;
  for (const auto& record : Records(cursor))
    amounts.push_back(AmountOf(cursor.Table().DataFile(), record).value_or(-1));
  return amounts;
}

// The same amounts in ascending order.
inline std::vector<int32_t> SortedAmounts(LocalCursor& cursor) {
  std::vector<int32_t> amounts = Amounts(cursor);
  std::sort(amounts.begin(), amounts.end());
  return amounts;
}

// Stands on the first record with that amount and returns it as read.
inline std::vector<uint8_t> GoToAmount(LocalCursor& cursor, int32_t amount) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  cursor.First();
  while (cursor.GetNextRecord(record) == 0) {
    if (AmountOf(cursor.Table().DataFile(), record) == amount) return record;
  }
  return {};
}

// Every index of the table is a sound tree holding one entry per record.
inline bool EveryIndexVerifies(LocalTable& table) {
  TIndexFile& index = table.IndexFile();
  for (int32_t n = 0; n <= index.GetIndexCount(); ++n) {
    const IndexKey key = KeyOf(table, n);
    TreeCursor tree(index, table.DataFile());
    tree.SetIndex(key);
    const int32_t root = index.GetRootPage(n);
    if (root != 0 && !tree.VerifySubtree(root, nullptr, table.RecordCount())) return false;
    if (!tree.VerifyTree() || tree.CountLeafEntries() != table.RecordCount()) return false;
  }
  return true;
}

// A cursor of the database on the table, opened (exclusively on request).
inline std::unique_ptr<LocalCursor> OpenCursor(LocalDatabase& database, const std::string& name,
                                               bool exclusive = false) {
  auto cursor = std::make_unique<LocalCursor>(database);
  cursor->SetTableName(name);
  if (exclusive) cursor->SetOpenOptions({.exclusive = true});
  cursor->Open();
  return cursor;
}

// Creates the table through a cursor and fills it.
inline void MakeTable(LocalDatabase& database, const std::string& name, const TableDefinition& definition,
                      const std::vector<Row>& rows) {
  LocalCursor cursor(database);
  cursor.SetTableName(name);
  cursor.SetOpenOptions({.exclusive = true});
  cursor.CreateTable({.definition = definition, .open_after = true});
  AppendRows(cursor.Table(), rows);
}

// A file that counts: its reads (each one's place kept in reads, where given), its batches of reads
// and its byte-range locks.
class CountingFile : public platform::File {
 public:
  struct Read {
    int64_t offset;
    int64_t count;
  };
  struct Counts {
    int64_t reads = 0;
    int64_t read_batches = 0;  // ReadPiecesAt calls
    int64_t read_pieces = 0;   // their pieces (each also counts as a read)
    int64_t locks = 0;
    std::vector<Read> places;
  };
  CountingFile(std::unique_ptr<platform::File> file, Counts* reads, int64_t* locks)
      : file_(std::move(file)), reads_(reads), locks_(locks) {}
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count) override {
    if (reads_) {
      ++reads_->reads;
      reads_->places.push_back({offset, count});
    }
    return file_->ReadAt(offset, buffer, count);
  }
  // One after another through ReadAt, so that each piece is counted.
  bool ReadPiecesAt(std::span<platform::ReadPiece> pieces) override {
    if (reads_) {
      ++reads_->read_batches;
      reads_->read_pieces += static_cast<int64_t>(pieces.size());
    }
    return platform::File::ReadPiecesAt(pieces);
  }
  int64_t WriteAt(int64_t offset, const void* buffer, int64_t count) override {
    return file_->WriteAt(offset, buffer, count);
  }
  int64_t Size() override { return file_->Size(); }
  bool Truncate(int64_t size) override { return file_->Truncate(size); }
  bool Sync() override { return file_->Sync(); }
  bool LockRegion(int64_t offset, int64_t length) override {
    if (locks_) ++*locks_;
    return file_->LockRegion(offset, length);
  }
  bool UnlockRegion(int64_t offset, int64_t length) override { return file_->UnlockRegion(offset, length); }
  bool Close() override { return file_->Close(); }
  const std::string& Path() const override { return file_->Path(); }

 private:
  std::unique_ptr<platform::File> file_;
  Counts* reads_;
  int64_t* locks_;
};

// The disk, counting the reads of the data and index files of the table "Entries" and the locks of
// the lock file.
class CountingFileSystem : public platform::FileSystem {
 public:
  std::unique_ptr<platform::File> Open(const std::string& path, platform::OpenAccess access,
                                       platform::ShareAccess share) override {
    return Wrap(path, platform::RealFileSystem().Open(path, access, share));
  }
  std::unique_ptr<platform::File> Create(const std::string& path, const platform::CreateOptions& options) override {
    return Wrap(path, platform::RealFileSystem().Create(path, options));
  }
  bool Delete(const std::string& path) override { return platform::RealFileSystem().Delete(path); }
  bool Unlink(const std::string& path) override { return platform::RealFileSystem().Unlink(path); }
  bool Rename(const std::string& from, const std::string& to, platform::RenameMode mode) override {
    return platform::RealFileSystem().Rename(from, to, mode);
  }
  bool SyncDirectory(const std::string& directory) override {
    return platform::RealFileSystem().SyncDirectory(directory);
  }

  CountingFile::Counts data;
  CountingFile::Counts index;
  int64_t lock_file_locks = 0;

 private:
  static bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  }
  std::unique_ptr<platform::File> Wrap(const std::string& path, std::unique_ptr<platform::File> file) {
    if (!file) return file;
    CountingFile::Counts* reads = EndsWith(path, "Entries.dat")   ? &data
                                  : EndsWith(path, "Entries.idx") ? &index
                                                                  : nullptr;
    int64_t* locks = EndsWith(path, "cairn.lck") ? &lock_file_locks : nullptr;
    return std::make_unique<CountingFile>(std::move(file), reads, locks);
  }
};

}  // namespace cairn::cursor_testing

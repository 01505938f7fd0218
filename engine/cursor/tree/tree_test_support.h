// Test helpers for the index trees: a data file and an index file in memory (no engine), records
// of three fields, and a model of an index as a sorted map under the index's own key order.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/cache/buffer_test_file.h"
#include "engine/core/cache/standalone_table.h"
#include "engine/core/formats/data_file.h"
#include "engine/core/formats/index_file.h"
#include "engine/core/values/field_types.h"
#include "engine/cursor/tree/index_key.h"
#include "engine/cursor/tree/tree_cursor.h"

namespace cairn::tree_testing {

// Field numbers of the test table.
constexpr int16_t kName = 1;    // string of the chosen length
constexpr int16_t kAmount = 2;  // integer
constexpr int16_t kPrice = 3;   // float

// One record's values; nullopt is NULL.
struct Row {
  std::optional<std::string> name;
  std::optional<int32_t> amount;
  std::optional<double> price;
};

struct IndexSpec {
  std::vector<int16_t> fields;
  std::vector<bool> descending;  // per field; missing = ascending
  bool unique = false;
  bool case_insensitive = false;
  bool no_key_statistics = false;
  TIndexCompression compression = TIndexCompression::icNone;
};

// A table of three fields whose index slot 1 is the index under test. Its change check runs
// before every disk read (Changes(): a test plays another process there). cache_pages limits both
// caches to that many buffers (0: room for everything).
class TreeTable {
 public:
  TreeTable(uint16_t name_length, int32_t page_size, int32_t locale_id, const IndexSpec& spec, int32_t cache_pages = 0)
      : data_image_(std::make_shared<testing_files::FileImage>()),
        index_image_(std::make_shared<testing_files::FileImage>()),
        locale_(locale_id, "test", "test") {
    table_.limits.max_index_buffer_count = cache_pages > 0 ? cache_pages : 1 << 20;
    table_.limits.max_index_buffer_size = 1 << 30;
    if (cache_pages > 0) table_.limits.max_data_buffer_count = cache_pages;
    std::vector<FieldDescriptor> fields(3);
    auto set = [&](size_t i, const char* name, uint8_t type, uint16_t length, uint16_t offset) {
      fields[i].SetNumber(static_cast<int16_t>(i + 1));
      fields[i].SetName(name);
      fields[i].SetType(type);
      fields[i].SetLength(length);
      fields[i].SetFieldSize(static_cast<uint16_t>(ComputeFieldSize(type, 0, length)));
      fields[i].SetOffset(offset);
    };
    const auto name_size = static_cast<uint16_t>(name_length + 1);
    set(0, "Name", kFieldTypeString, name_length, 25);
    set(1, "Amount", kFieldTypeInteger, 0, static_cast<uint16_t>(25 + name_size + 1));
    set(2, "Price", kFieldTypeFloat, 0, static_cast<uint16_t>(25 + name_size + 1 + 5));
    data_.CreateFile(testing_files::OpenImage(data_image_));
    TableHeaderInfo info;
    info.index_page_size = page_size;
    info.blob_block_size = 512;
    info.locale_id = locale_id;
    data_.SetHeaderInfo(info);
    data_.SetFieldDescriptors(fields);
    index_.CreateFile(testing_files::OpenImage(index_image_));

    IndexDescriptor descriptor;
    descriptor.SetName("Test");
    descriptor.SetUnique(spec.unique);
    descriptor.SetCaseInsensitive(spec.case_insensitive);
    descriptor.SetNoKeyStatistics(spec.no_key_statistics);
    descriptor.SetCompression(spec.compression);
    descriptor.SetFieldCount(static_cast<uint8_t>(spec.fields.size()));
    int32_t length = 0;
    for (size_t i = 0; i < spec.fields.size(); ++i) {
      descriptor.SetFieldNumber(static_cast<int32_t>(i), spec.fields[i]);
      descriptor.SetFieldDescending(static_cast<int32_t>(i), i < spec.descending.size() && spec.descending[i]);
      const FieldDescriptor* field = data_.GetFieldDescriptor(spec.fields[i]);
      length += static_cast<int32_t>(FieldKeySize(field->Type(), field->FieldSize())) + 1;
    }
    descriptor.SetKeyLength(static_cast<uint16_t>(length + (spec.unique ? 0 : 4)));
    index_.SetIndexDescriptor(1, descriptor);
    index_.SetIndexCount(1);
    key_ = IndexKeyForTable(1, index_.GetIndexDescriptor(1), data_, locale_.GetCharOrder());
    tree_ = std::make_unique<TreeCursor>(index_, data_);
    tree_->SetIndex(key_);
  }

  // Appends a record with the row's values (not counted as live until Count is called).
  int32_t Append(const Row& row) {
    const int32_t number = data_.GetBufferCount() + 1;
    Pinned<TRecord> record = data_.GetRecord(number);
    record->SetRecordID(data_.NextRecordID());
    uint8_t* bytes = record->Data();
    const FieldDescriptor* name = data_.GetFieldDescriptor(kName);
    if (row.name) {
      bytes[name->Offset()] = 1;
      std::memcpy(bytes + name->Offset() + 1, row.name->data(), std::min<size_t>(row.name->size(), name->Length()));
    }
    if (row.amount) {
      const FieldDescriptor* amount = data_.GetFieldDescriptor(kAmount);
      bytes[amount->Offset()] = 1;
      std::memcpy(bytes + amount->Offset() + 1, &*row.amount, 4);
    }
    if (row.price) {
      const FieldDescriptor* price = data_.GetFieldDescriptor(kPrice);
      bytes[price->Offset()] = 1;
      std::memcpy(bytes + price->Offset() + 1, &*row.price, 8);
    }
    record->SetDirty(true);
    return number;
  }

  // A transaction: the caches keep every change until Commit writes them all, and then shrink
  // back to their limits, as the open table's do.
  void StartTransaction() { table_.in_transaction = true; }
  void Commit() {
    for (TBufferedFile* file : {static_cast<TBufferedFile*>(&data_), static_cast<TBufferedFile*>(&index_)}) {
      file->FlushDirtyBuffers(false);
      file->WriteHeader(false);
    }
    index_.WriteDescriptors();
    table_.in_transaction = false;
    data_.TrimBuffers();
    index_.TrimBuffers();
  }
  bool InTransaction() const { return table_.in_transaction; }

  std::vector<uint8_t> KeyOf(int32_t record_number) {
    Pinned<TRecord> record = data_.GetRecord(record_number);
    std::vector<uint8_t> key(key_.KeyLength());
    key_.BuildKey({record->Data(), static_cast<size_t>(record->Size())}, key.data());
    return key;
  }

  TreeCursor& Tree() { return *tree_; }
  const IndexKey& Key() const { return key_; }
  TDataFile& Data() { return data_; }
  TIndexFile& Index() { return index_; }
  testing_files::HookedChangeTable& Changes() { return table_; }

 private:
  std::shared_ptr<testing_files::FileImage> data_image_;
  std::shared_ptr<testing_files::FileImage> index_image_;
  testing_files::HookedChangeTable table_;
  TDataFile data_{table_};
  TIndexFile index_{table_, data_};
  TDataLocale locale_;
  IndexKey key_;
  std::unique_ptr<TreeCursor> tree_;
};

// The model of an index: keys in the index's order, each with its record.
struct KeyLess {
  const IndexKey* key;
  bool operator()(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
    return key->CompareKeys(a.data(), b.data()) < 0;
  }
};
using Model = std::map<std::vector<uint8_t>, int32_t, KeyLess>;

}  // namespace cairn::tree_testing

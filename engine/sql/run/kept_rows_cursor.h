// The cursor a caller reads a canned result through when its rows are kept in memory (kept_rows.h).
//
// It is the statement's result cursor: the components, the server and the statement's own callers
// hold it as they would hold the result table's cursor. While the rows are in memory it serves the
// reads a caller walks a result with (the two ends, the steps either way, the current record,
// record numbers, counts and bookmarks) from them, exactly as the table's cursor would on its
// primary index with no range and no filter: the same results, the same BOF and EOF flags, the same
// record bytes, bookmarks and record numbers. Every question that concerns the layout and not the
// rows (fields, keys, indexes, the table's settings, reading and setting a field in a caller's
// record) goes to the table's cursor, which stands on its primary index and holds no rows. Anything
// else hands the rows over to the table first and then goes there (kept_rows.h), the table's cursor
// put on the row this one stood on, with the same flags.
//
// How the position is kept mirrors the table's cursor: a position among the rows (or none), and a
// BOF and an EOF flag; the ends stand on the end row with the flag set, a step off an end leaves
// the position on the end row with its flag set, and a step from a flagged end goes to that end's
// row; no position sets both flags.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/cursor/interface/table_operations.h"
#include "engine/sql/run/kept_rows.h"
#include "engine/sql/run/result_table.h"

namespace cairn {

class KeptRowsCursor final : public TDataCursor {
 public:
  // Over the canned result, which outlives the cursor.
  explicit KeptRowsCursor(CannedResult& result);
  ~KeptRowsCursor() override;

  // ---- The executor's side.
  // Before an execution: no rows, in memory again (a table that holds rows is emptied), where they
  // may take `limit` bytes (the session's setting as the execution starts).
  void Restart(int64_t limit);
  // The rows while they are in memory; nullptr once the table holds them.
  KeptRows* InMemory() { return in_memory_ ? &rows_ : nullptr; }
  // The rows in memory go into the table, under the batch (started here); from now on they are
  // the table's.
  void Spill(ResultTableBatch& batch);
  // After the rows were generated: sorted, and the cursor before the first.
  void Finish();
  // Gives the rows to the table and puts its cursor where this one stands (nothing when the table
  // holds them already).
  void HandOver();

  // ---- TDataCursor.
  bool Active() const override { return named_ && table().Active(); }
  bool ReadOnly() const override { return table().ReadOnly(); }
  // The result table's: a server sends them to the client that reads this result.
  TableFileImages GetTableFileImages() const override { return table().GetTableFileImages(); }
  void Open() override { table().Open(); }
  void Close(const CloseOptions& options = {}) override;

  void SetIndexName(std::string_view name) override;
  void SetIndexByNumber(uint8_t number) override;
  uint8_t IndexNumber() const override { return table().IndexNumber(); }
  const std::string& IndexName() const override { return table().IndexName(); }
  void CheckPositioned() const override { table().CheckPositioned(); }
  int32_t GetKeySize() const override { return table().GetKeySize(); }
  int32_t GetIndexCount() const override { return table().GetIndexCount(); }
  IndexDescriptor GetIndexDescriptor(int32_t n) const override { return table().GetIndexDescriptor(n); }
  bool IndexExists(std::string_view name) const override { return table().IndexExists(name); }
  bool IsDefaultPrimaryIndex() const override { return table().IsDefaultPrimaryIndex(); }
  void BuildKey(std::span<const uint8_t> record, uint8_t* key) const override { table().BuildKey(record, key); }
  int32_t FindIndexForFields(std::span<const int16_t> fields, TextCase text_case) const override {
    return table().FindIndexForFields(fields, text_case);
  }
  bool FindKey(const KeySearch& search) override;
  bool Locate(const LocateRequest& request) override;
  void SetRange(const RangeBound& start, const RangeBound& end) override;
  void ResetRange() override;
  void First() override;
  void Last() override;
  bool Bof() const override { return in_memory_ ? bof_ : table().Bof(); }
  bool Eof() const override { return in_memory_ ? eof_ : table().Eof(); }
  int32_t GetRecordCount() override { return in_memory_ ? rows_.Count() : table().GetRecordCount(); }
  int32_t GetRecordNumber() override;
  int32_t GetPhysicalRecordNumber() override;
  int32_t GetNextRecord(std::span<uint8_t> record) override { return Step(record, true); }
  int32_t GetPriorRecord(std::span<uint8_t> record) override { return Step(record, false); }
  bool SetRecordNumber(int32_t n) override;
  std::vector<uint8_t> GetBookmark() override;
  void GetBookmark(std::span<uint8_t> destination) override;
  bool SetToBookmark(std::span<const uint8_t> bookmark, SeekMatch match = SeekMatch::kExact) override;
  int CompareBookmarks(std::span<const uint8_t> a, std::span<const uint8_t> b) const override {
    return table().CompareBookmarks(a, b);
  }
  bool BookmarksCompareAsBytes() const override { return table().BookmarksCompareAsBytes(); }
  void SetToCursor(TDataCursor& other) override;
  std::span<const uint8_t> GetCurrentRecordBuffer() const override;
  int32_t GetTotalRecordCount() const override { return in_memory_ ? rows_.Count() : table().GetTotalRecordCount(); }
  bool RangeActive() const override { return !in_memory_ && table().RangeActive(); }
  bool Filtered() const override { return !in_memory_ && table().Filtered(); }

  int32_t GetCurrentRecord(std::span<uint8_t> record, RecordLock lock = RecordLock::kNone) override;
  int32_t CloneCurrentRecord(std::span<uint8_t> record) override;
  void AppendRecord(std::span<uint8_t> record, const AppendOptions& options = {}) override;
  void ModifyRecord(std::span<uint8_t> record, const ModifyOptions& options = {}) override;
  void DeleteRecord(std::span<uint8_t> record, const DeleteOptions& options = {}) override;
  void CancelRecord() override;

  void InitRecordBuffer(std::span<uint8_t> record) const override { table().InitRecordBuffer(record); }
  void InitRecord(std::span<uint8_t> record) override { table().InitRecord(record); }
  // The RecordHash of a row read from memory (which carries zeros there) is the one its bytes give.
  bool GetFieldData(int16_t field, std::span<const uint8_t> record, std::span<uint8_t> value = {},
                    FieldNumbering numbering = FieldNumbering::kCursor) const override;
  void SetFieldData(int16_t field, std::span<uint8_t> record, const uint8_t* value,
                    FieldNumbering numbering = FieldNumbering::kCursor) override {
    table().SetFieldData(field, record, value, numbering);
  }
  int32_t GetRecordSize() const override { return table().GetRecordSize(); }
  TableSettings GetTableSettings() const override { return table().GetTableSettings(); }
  int32_t GetLocaleID() const override { return table().GetLocaleID(); }

  FilterHandle AddFilter(std::string_view text, const FilterOptions& options = {}) override;
  FilterHandle AddFilter(std::unique_ptr<TExpToken> tree, const FilterOptions& options = {}) override;
  FilterHandle AddCallbackFilter(FilterCallback callback,
                                 const FilterOptions& options = {.after_others = true}) override;
  void ActivateFilter(FilterHandle filter) override;
  void DeactivateFilter(FilterHandle filter) override;
  void DropFilter(FilterHandle filter) override;
  FilterState GetFilterState(FilterHandle filter) const override;
  TExpToken* FilterSource(FilterHandle filter) override;
  void UpdateFilter(FilterHandle filter) override;
  uint8_t GetOptimizationLevel(TExpToken& tree) override { return table().GetOptimizationLevel(tree); }

  // Rows in memory change only by an execution: nothing to notice.
  void SaveChangeCounters() override;
  void Refresh() override;
  void SyncWithTable() override;
  void BeginReadRun() override { table().BeginReadRun(); }
  void EndReadRun() override { table().EndReadRun(); }
  bool InTransaction() const override { return table().InTransaction(); }
  void LockTable() override { table().LockTable(); }
  void UnlockTable() override { table().UnlockTable(); }
  void FlushBuffers() override { table().FlushBuffers(); }
  void FlushOSBuffers() override { table().FlushOSBuffers(); }
  void UnlockRecord(int32_t n) override { table().UnlockRecord(n); }
  bool LockSemaphore(int32_t semaphore) override { return table().LockSemaphore(semaphore); }
  bool UnlockSemaphore(int32_t semaphore) override { return table().UnlockSemaphore(semaphore); }

  CursorBlobs& Blobs() override { return table().Blobs(); }
  const TextIndexParams& GetTextIndexParams() override { return table().GetTextIndexParams(); }
  void SetTextIndexParams(const TextIndexParams& params) override { table().SetTextIndexParams(params); }

 protected:
  TableOperations& Operations() override { return operations_; }
  std::span<const FieldDescriptor> FieldDescriptors(FieldNumbering numbering) const override;

 private:
  // The whole-table operations: on the table, after the hand-over, with this cursor's hooks.
  class HandedOverOperations final : public TableOperations {
   public:
    explicit HandedOverOperations(KeptRowsCursor& owner) : owner_(owner) {}
    void CreateTable(TDataCursor& cursor, CreateTableRequest request) override;
    void DeleteTable(TDataCursor& cursor) override;
    void RenameTable(TDataCursor& cursor, std::string_view new_name) override;
    void EmptyTable(TDataCursor& cursor) override;
    int32_t OptimizeTable(TDataCursor& cursor, const OptimizeOptions& options) override;
    bool AlterTable(TDataCursor& cursor, AlterTableRequest request) override;
    void CopyTable(TDataCursor& cursor, const CopyTableRequest& request) override;
    void AddPrimaryIndex(TDataCursor& cursor, IndexDescriptor definition, const AddIndexOptions& options) override;
    void AddSecondaryIndex(TDataCursor& cursor, IndexDescriptor definition, const AddIndexOptions& options) override;
    void DeleteIndex(TDataCursor& cursor, std::string_view name) override;
    void DeleteAllIndexes(TDataCursor& cursor) override;
    bool VerifyOrRepairTable(TDataCursor& cursor, const VerifyOptions& options) override;
    void UpgradeTable(TDataCursor& cursor, const UpgradeOptions& options) override;
    int32_t ImportTable(TDataCursor& cursor, DelimitedTextOptions& options) override;
    int32_t ExportTable(TDataCursor& cursor, const DelimitedTextOptions& options) override;
    std::vector<uint8_t> SaveToStream(TDataCursor& cursor, const StreamOptions& options) override;
    void LoadFromStream(TDataCursor& cursor, std::span<const uint8_t> stream, const StreamOptions& options) override;

   private:
    // Runs the table's operation with the hooks installed on the owner.
    template <class Operation>
    auto Run(Operation operation);
    KeptRowsCursor& owner_;
  };

  SqlCursor& table() const { return *result_.cursor; }
  // The table's cursor, after the hand-over.
  SqlCursor& Table() {
    HandOver();
    return table();
  }
  // How many rows ahead a walk's step fetches.
  static constexpr int32_t kPrefetchDistance = 4;
  // The position: none (both flags) or row pos with the flags given.
  void Clear();
  void Stand(int32_t pos, bool bof, bool eof);
  // The row stood on as a record (zeros without one): its bytes and its slot in the link; as many
  // of them as record holds.
  void CopyCurrent(std::span<uint8_t> record) const;
  // The current record, copied from the row only when asked for: a walk copies each row straight
  // into the caller's record.
  std::span<const uint8_t> CurrentRecord() const;
  int32_t Step(std::span<uint8_t> record, bool forward);

  CannedResult& result_;
  // Set once the cursor took the table's names (a cursor takes names only while inactive).
  bool named_ = false;
  KeptRows rows_;
  bool in_memory_ = true;
  bool finished_ = false;
  int32_t pos_ = -1;
  bool bof_ = true;
  bool eof_ = true;
  mutable std::vector<uint8_t> current_;
  mutable bool current_read_ = false;  // current_ holds the position's record (CurrentRecord)
  mutable std::vector<uint8_t> hash_input_;
  HandedOverOperations operations_{*this};
};

}  // namespace cairn

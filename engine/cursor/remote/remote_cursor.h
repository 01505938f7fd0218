// The remote table cursor: a cursor of a RemoteDatabase whose twin lives on the database server.
// Each operation that reads or moves is one request on the session's connection (RemoteCall); the
// server runs the same TDataCursor call on its twin, a local cursor, and replies the twin's state,
// which this cursor copies. What needs no table file is answered here from the table's structure
// the server sent with the first open (field descriptors, index descriptors, record layout): field
// data, keys, defaults and bookmark order (record_values.h, the index key of the current index).
//
// The mirror (RemoteCursorState, as every reply carries it after the request's own items):
//   int32 record number; int32 physical record number; int32 record count (range- and
//   filter-aware); int32 record slots; int32 last auto-increment value; double last update;
//   int32 total record count; the bookmark (the key of the current entry, the key size's bytes);
//   byte before the first; byte after the last.
// A *position* is the client's idea of where it stands (its bookmark, before-first and after-last
// flags); requests that carry one let the server put its twin back there first.
//
// A search (350, 360) replies the record it stands on. A read of the current record without a lock
// that follows it is answered from that record, with no request, while no other request of the
// session has gone out since the reply (the link's request count says so) and the cursor has not
// moved: any request, of this cursor or another, a write, a refresh or a move, ends that.
//
// Read-ahead: GetNextRecord and GetPriorRecord ask for BlockReadSize records at once (250, 260);
// the server replies each record with its state, ending after the first non-zero status. The
// cursor keeps the records it has not handed out (the kept block) and serves the next calls in the
// same direction from it without a request, each taking that record's state. Every request that
// can move the twin or change the table drops the kept block; those that do not (flushes, unlocks,
// semaphores, the table's size) keep it.
//
// The twin's life follows this cursor's: 140 makes it when the cursor is made, 150 opens it, 160
// closes it, 170 frees it with the cursor; errors of 160 and 170 are swallowed, the client side
// closes anyway.
//
// Server callbacks: while the twin works it may ask this cursor (callback filters, kind 1; a change
// that would lose records, 6; a record a stream load could not write, 8) or tell it (progress 2,
// steps 4, log lines 5). Every request of the cursor serves them through the cursor's hooks and
// filters; a hook that raises is answered with the kind's default and its error reaches the caller
// once the reply is in.
//
// Filters (remote_cursor_filters.cpp) are the server's: a text is parsed and checked here and sent
// as a serialised tree (720), a callback filter is judged here record by record (730, kind 1); the
// handle given out is the server's, never 0. The server's callback does not name the filter it
// calls for, so the active callback filter judges; of two active at once, the first made answers
// for both. BLOBs (remote_cursor_blobs.cpp) are opened on the
// server (640), which sends the whole value: reads and changes work on this copy, and a record write
// carries the changed values (270, 280). The whole-table operations are RemoteTableOperations.
// Physical order (no index) has no request and is refused with 11308, as are the full-text
// parameters' writing and rating a tree for the table's indexes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/remote/message_items.h"
#include "engine/core/remote/remote_call.h"
#include "engine/core/remote/remote_database.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/cursor/remote/remote_table_operations.h"
#include "engine/cursor/tree/index_key.h"
#include "engine/expr/exp_token.h"

namespace cairn {

class RemoteCursor final : public TDataCursor {
  struct OwnedElsewhere {};

 public:
  // Makes the server's twin (140) in the database.
  explicit RemoteCursor(RemoteDatabase& database);
  // A cursor on a twin another server object owns (a statement's result cursor), opened from the
  // reply that names it: no 140 makes it and no 160 or 170 ends it, since its owner frees it. The
  // reply holds: int32 the twin's handle; text table name; flags exclusive, read only, repair
  // mode, alter mode; the table's structure when this session uses the table nowhere else; the
  // state; byte index number.
  static std::unique_ptr<RemoteCursor> OpenOnTwin(RemoteDatabase& database, RemoteCall& reply);
  // The fields the twin shows in place of the table's (a live result naming its columns): int16
  // count; per field its descriptor and, for a computed one, int32 length and an item of its
  // expression.
  void ReadTwinFields(RemoteCall& reply);
  // The twin's state after its owner moved or refilled it: what was read ahead and the range go.
  void ReadTwinState(RemoteCall& reply);
  // OpenOnTwin's cursor (the tag is private: OpenOnTwin's own).
  RemoteCursor(RemoteDatabase& database, int32_t twin_handle, OwnedElsewhere tag);
  // Closes and frees the twin; errors are swallowed.
  ~RemoteCursor() override;

  // Makes remote databases open remote cursors (TDataDirectory::OpenCursor). The composition root
  // of a program that works with database servers calls it once.
  static void RegisterWithDatabases();

  RemoteDatabase& Database() const { return database_; }
  // The server's handle of the twin.
  int32_t RemoteHandle() const { return handle_; }

  // ---- Lifecycle.
  bool Active() const override { return table_.get() != nullptr; }
  bool ReadOnly() const override { return Active() && (options_.read_only || table_->IsReadOnly()); }
  void Open() override;
  void Close(const CloseOptions& options = {}) override;

  // ---- Index, keys, searches and ranges.
  void SetIndexName(std::string_view name) override;
  void SetIndexByNumber(uint8_t number) override;
  uint8_t IndexNumber() const override { return index_number_; }
  const std::string& IndexName() const override { return index_name_; }
  void CheckPositioned() const override;
  int32_t GetKeySize() const override;
  int32_t GetIndexCount() const override;
  IndexDescriptor GetIndexDescriptor(int32_t n) const override;
  bool IndexExists(std::string_view name) const override;
  bool IsDefaultPrimaryIndex() const override;
  void BuildKey(std::span<const uint8_t> record, uint8_t* key) const override;
  int32_t FindIndexForFields(std::span<const int16_t> fields, TextCase text_case) const override;
  bool FindKey(const KeySearch& search) override;
  bool Locate(const LocateRequest& request) override;
  void SetRange(const RangeBound& start, const RangeBound& end) override;
  void ResetRange() override;
  void First() override;
  void Last() override;
  bool Bof() const override { return state_.bof; }
  bool Eof() const override { return state_.eof; }
  int32_t GetRecordCount() override { return state_.record_count; }
  int32_t GetRecordNumber() override { return state_.record_number; }
  int32_t GetPhysicalRecordNumber() override { return state_.physical_record; }

  // ---- Moving and reading.
  int32_t GetNextRecord(std::span<uint8_t> record) override { return ReadOnwards(record, true); }
  int32_t GetPriorRecord(std::span<uint8_t> record) override { return ReadOnwards(record, false); }
  bool SetRecordNumber(int32_t n) override;
  std::vector<uint8_t> GetBookmark() override { return state_.bookmark; }
  bool SetToBookmark(std::span<const uint8_t> bookmark, SeekMatch match = SeekMatch::kExact) override;
  int CompareBookmarks(std::span<const uint8_t> a, std::span<const uint8_t> b) const override;
  bool BookmarksCompareAsBytes() const override { return key_ && key_->Bytewise(); }
  // The other cursor must be a remote cursor of the same session (11308 otherwise).
  void SetToCursor(TDataCursor& other) override;
  std::span<const uint8_t> GetCurrentRecordBuffer() const override;
  int32_t GetTotalRecordCount() const override { return state_.total_count; }
  int32_t GetPhysicalRecordCount() override { return state_.record_slots; }
  int64_t GetTableSize() override;
  int32_t GetLastAutoIncValue() override { return state_.last_auto_inc; }
  bool RangeActive() const override { return range_active_; }
  bool Filtered() const override;

  // ---- Records.
  int32_t GetCurrentRecord(std::span<uint8_t> record, RecordLock lock = RecordLock::kNone) override;
  int32_t CloneCurrentRecord(std::span<uint8_t> record) override;
  void AppendRecord(std::span<uint8_t> record, const AppendOptions& options = {}) override;
  void ModifyRecord(std::span<uint8_t> record, const ModifyOptions& options = {}) override;
  void DeleteRecord(std::span<uint8_t> record, const DeleteOptions& options = {}) override;
  void CancelRecord() override;

  // ---- Record buffers and field data, from the table's structure.
  void InitRecordBuffer(std::span<uint8_t> record) const override;
  void InitRecord(std::span<uint8_t> record) override;
  bool GetFieldData(int16_t field, std::span<const uint8_t> record, std::span<uint8_t> value = {},
                    FieldNumbering numbering = FieldNumbering::kCursor) const override;
  void SetFieldData(int16_t field, std::span<uint8_t> record, const uint8_t* value,
                    FieldNumbering numbering = FieldNumbering::kCursor) override;
  int32_t GetRecordSize() const override { return Active() ? table_->RecordSize() : 0; }
  TableSettings GetTableSettings() const override;
  int32_t GetLocaleID() const override { return Active() ? table_->LocaleID() : 0; }

  // ---- Filters: the server's (remote_cursor_filters.cpp).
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
  uint8_t GetOptimizationLevel(TExpToken& tree) override;

  // ---- Change detection and locks: the server's twin detects; these ask it.
  void SaveChangeCounters() override {}
  void Refresh() override;
  void SyncWithTable() override { Refresh(); }
  bool InTransaction() const override { return Active() && table_->IsInTransaction(); }
  void LockTable() override;
  void UnlockTable() override;
  void UnlockRecord(int32_t n) override;
  bool LockSemaphore(int32_t semaphore) override;
  bool UnlockSemaphore(int32_t semaphore) override;
  void FlushBuffers() override;
  void FlushOSBuffers() override;

  // ---- BLOBs (remote_cursor_blobs.cpp) and the full-text parameters (read once, 710).
  CursorBlobs& Blobs() override;
  const TextIndexParams& GetTextIndexParams() override;
  void SetTextIndexParams(const TextIndexParams& params) override;

  // Refuses a call the server does not answer yet: 11308 with the cursor's names.
  [[noreturn]] void RaiseNotCarried() const;

 protected:
  TableOperations& Operations() override { return operations_; }
  std::span<const FieldDescriptor> FieldDescriptors(FieldNumbering numbering) const override;

 private:
  // RemoteCursorState as the last reply gave it.
  struct State {
    int32_t record_number = 0;
    int32_t physical_record = 0;
    int32_t record_count = 0;
    int32_t record_slots = 0;
    int32_t last_auto_inc = 0;
    double last_updated = 0;
    int32_t total_count = 0;
    std::vector<uint8_t> bookmark;
    bool bof = true;
    bool eof = false;
  };
  // One record of the kept block: its status and the state after it; its bookmark and record lie
  // in the block's buffers at its place.
  struct KeptRecord {
    int16_t status = 0;
    State state;  // without its bookmark
  };
  // The records read ahead and not handed out yet, in the order they are handed out.
  struct KeptBlock {
    std::vector<KeptRecord> entries;
    std::vector<uint8_t> bookmarks;  // the key size's bytes each
    std::vector<uint8_t> records;    // the record size's bytes each
    size_t next = 0;
    bool forward = true;
    bool Empty() const { return next >= entries.size(); }
    void Clear() {
      entries.clear();
      next = 0;
    }
  };

  friend class RemoteTableOperations;
  class RemoteBlobs;
  class TwinCall;
  // A filter as this cursor keeps it: the caller's handle, the server's, and what it was made from,
  // so that the server can be given it again when the twin opens anew.
  struct RemoteFilter {
    FilterHandle handle{};
    int32_t server = 0;
    std::unique_ptr<TExpToken> source{};  // nullptr for a callback filter
    FilterCallback callback{};
    FilterOptions options{};
    bool active = false;
    uint8_t level = 0;
  };
  // Request 720 or 730 for the filter; the server's handle and level.
  void SendFilter(RemoteFilter& filter);
  // Sends a new filter and keeps it under a handle of its own.
  FilterHandle KeepFilter(RemoteFilter made);
  // A server callback raised while the twin works on one of this cursor's requests.
  void ServeCallback(RemoteCall& call, int16_t kind);
  // Takes the table's structure anew after the server changed it (indexes added or deleted): the
  // twin closes and opens again, on the same index when it still exists; hooks and filters stay.
  void ReopenForStructure();
  // The open steps and the close steps without the caller's part (hooks, attachment).
  void OpenTwin();
  void CloseTwinAndTable(const CloseOptions& options);
  // Request 740 for the filter; the state. The filter is inactive from then on.
  void DropOnServer(RemoteFilter& filter);
  // Request 740 for each filter; errors are swallowed.
  void DropServerFilters() noexcept;
  RemoteFilter& FilterOf(FilterHandle filter) const;
  // Sends 750 or 760 for one filter and takes the state.
  void SwitchFilter(RemoteFilter& filter, bool active);
  // The client's position: the bookmark (the key size's bytes), before-first, after-last.
  void WritePosition(RemoteCall& call) const;
  // Reads a state; its bookmark into bookmark.
  static void ReadState(RemoteCall& call, State& state, std::vector<uint8_t>& bookmark);
  void TakeState(RemoteCall& call) { ReadState(call, state_, state_.bookmark); }
  // The cursor open on the table at that state and index.
  void TakeOpened(RemoteTableHandle table, State state, uint8_t index);
  // A record item of the record size into record (and the current record), as much as fits.
  void ReadRecordInto(RemoteCall& call, std::span<uint8_t> record);
  // The record from the caller, as a full record of the layout.
  std::vector<uint8_t> WholeRecord(std::span<const uint8_t> record) const;
  // The current index's number, name and key after the twin changed its index.
  void TakeIndex(uint8_t number);
  int32_t ReadOnwards(std::span<uint8_t> record, bool forward);
  // The current record is no longer known (the cursor moved without reading).
  void ForgetCurrent() {
    current_known_ = false;
    found_at_.reset();
  }
  // True while the record a search's reply carried is the current record as the server would read
  // it: no request has gone out on the link since, and the cursor stands on a record.
  bool HoldsFoundRecord() const;
  // Request 160; its errors are swallowed (the client side closes anyway).
  void CloseTwin() noexcept;
  // A write (270, 280, 290): the position, then the items write_items gives; the reply's state.
  void WriteRecord(uint16_t code, const std::function<void(ItemWriter& items)>& write_items);
  // After a refused write the twin's state is taken again (its counts may have moved under the
  // write), so the mirror answers as the table stands; a failure of that is swallowed.
  void RetakeStateAfterFailure();
  // Raises 8709 while closed.
  void CheckActive() const;
  const FieldDescriptor& FieldOf(FieldNumbering numbering, int16_t field) const;
  // The reply of a search (350, 360): found; state; the record the twin stands on.
  bool TakeFound(RemoteCall& call);

  RemoteDatabase& database_;
  int32_t handle_ = 0;
  bool owns_twin_ = true;
  RemoteTableHandle table_;
  std::vector<FieldDescriptor> fields_;
  uint8_t index_number_ = 0;
  std::string index_name_;
  std::optional<IndexKey> key_;
  bool range_active_ = false;
  State state_;
  KeptBlock kept_;
  // The record the cursor stands on, fetched when asked for after a move that did not read it.
  mutable std::vector<uint8_t> current_record_;
  mutable bool current_known_ = false;
  // The link's request count after the search whose reply carried current_record_.
  std::optional<uint64_t> found_at_;
  RemoteTableOperations operations_;
  std::unique_ptr<RemoteBlobs> blobs_;
  std::vector<std::unique_ptr<RemoteFilter>> filters_;
  int32_t last_filter_ = 0;
  // Answers kind-6 callbacks with continue while an index is added with drop_duplicates.
  bool drop_duplicates_ = false;
  std::optional<TextIndexParams> text_params_;
};

}  // namespace cairn

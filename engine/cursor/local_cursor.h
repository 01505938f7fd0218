// The local table cursor: it works on the files of a table of its LocalDatabase, through the table
// handle it holds while it is open.
//
// Parts, each with one job:
//   the current index   its key definition (IndexKey) and the cursor's position and range in its
//                       B+-tree (IndexTree); physical order (index 255) keeps a record number
//   the view            the records it shows: range and filter bitmaps (CursorView)
//   full-text params    loaded once, written at Close when changed (text_index_params.h)
// The implementation is split along the same seams: lifecycle, change detection and brackets here
// (local_cursor.cpp), choosing the index and moving (cursor_navigation.cpp), keys, searches and
// ranges (cursor_search.cpp), table creation and the other table operations (cursor_tables.cpp).
//
// Change detection: every header write of a table file moves that file's change count on. The
// cursor keeps the three counts it last saw (SaveChangeCounters, after its own reads and writes,
// so its own changes never count as foreign). A read bracket (BeginRead .. EndRead) compares them:
// without StrictChangeDetection in memory only (changes of other cursors of this process), and the
// first disk read inside the bracket takes the table read lock and notices other processes'
// changes; with StrictChangeDetection the bracket takes the read lock at once. A change found
// reloads the cursor: the counts are saved, the range positions and filter bitmaps recomputed and
// the current record found again. Exclusive cursors and read-only files skip all of it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/database/local_database.h"
#include "engine/core/values/finally.h"
#include "engine/cursor/cursor_view.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_key.h"
#include "engine/cursor/index_tree.h"
#include "engine/cursor/text_index_params.h"

namespace cairn {

class LocalCursor final : public TDataCursor, private RecordSource {
 public:
  explicit LocalCursor(LocalDatabase& database);
  // Closes the cursor; errors of the close are swallowed.
  ~LocalCursor() override;

  LocalDatabase& Database() const { return database_; }
  // The open table (the cursor must be open).
  LocalTable& Table() const { return *table_; }

  // ---- TDataCursor.
  void Open() override;
  void Close(bool discard_temporary = false) override;
  void SetIndexName(std::string_view name) override;
  uint8_t IndexNumber() const override { return index_.number; }
  // 0 before an index is chosen.
  int32_t GetKeySize() const override;
  bool FindKey(const KeySearch& search) override;
  bool Locate(const LocateRequest& request) override;
  void SetRange(const RangeBound& start, const RangeBound& end) override;
  void ResetRange() override;
  void First() override;
  void Last() override;
  std::span<const uint8_t> CurrentRecord() const override { return current_record_; }
  bool Bof() const override;
  bool Eof() const override;
  int32_t GetRecordCount() override;
  int32_t GetRecordNumber() override;
  int32_t GetPhysicalRecordNumber() override;
  const TLocaleStringList& GetTextIndexStopWords() override;
  const TextIndexCharSet& GetTextIndexSpaceChars() override;
  const TextIndexCharSet& GetTextIndexIncludeChars() override;
  void SetTextIndexParams(const TLocaleStringList* stop_words, const TextIndexCharSet& space_chars,
                          const TextIndexCharSet& include_chars) override;
  void CreateTable(CreateTableRequest request) override;
  void DeleteTable() override;
  void RenameTable(std::string_view new_name) override;
  void EmptyTable() override;

  // ---- Change detection and read brackets.
  void SaveChangeCounters();
  // False when exclusive or on read-only files; else whether a count differs from the saved one.
  bool TableChanged() const;
  // Unless SuspendChangeDetection: reloads when TableChanged.
  void CheckForChanges();
  // Brackets nest; see the file comment.
  void BeginRead();
  void EndRead();
  // Takes the read lock and reloads when another process changed the table; then releases it.
  void Refresh();
  // Reloads unconditionally.
  void SyncWithTable();

  // ---- Index and keys.
  // Local only (the SQL engine): the index of that number, as SetIndexName.
  void SetIndexByNumber(uint8_t number);
  const std::string& IndexName() const { return index_.name; }
  // The current index's key definition (physical order: none).
  const IndexKey* CurrentIndexKey() const { return index_.key.get(); }
  // The key of a record (the table's layout) in the current index, into key (KeyLength bytes).
  void BuildKey(std::span<const uint8_t> record, uint8_t* key) const;
  // Positions on the entry whose key equals the record's full key (the RecordID of a non-unique
  // index left out) and reads it; no read bracket of its own (the SQL engine's).
  bool FindRecordByKey(std::span<const uint8_t> record);
  // The first index, primary first, whose leading fields are these in this order (and, when one of
  // them is a text field, whose case-insensitive flag is the one wanted); -1 when none.
  int32_t FindIndexForFields(std::span<const int16_t> fields, bool case_insensitive) const;
  bool RangeActive() const override;
  // The records the view shows (VisibleRecords and the other bitmaps).
  const CursorView& View() const { return view_; }
  int32_t GetTotalRecordCount() const;

  // ---- Accessors of the open table.
  int32_t GetLocaleID() const { return locale_id_; }
  int32_t GetFieldCount() const { return static_cast<int32_t>(fields_.size()); }
  int32_t GetRecordSize() const { return record_size_; }
  // The cursor's copy of field n (from 1): the table's descriptor with its origin, base field
  // number and database name; nullptr out of range.
  const FieldDescriptor* FieldDescriptorAt(int32_t n) const;
  bool HasConstraints() const { return has_constraints_; }
  bool HasDefaults() const { return has_defaults_; }
  bool HasAutoInc() const { return has_auto_inc_; }

 private:
  // The current index: its number and name, its key definition and the cursor's tree on it (the
  // tree holds the position and the range). Swapped as one when a search visits another index.
  struct CurrentIndex {
    uint8_t number = 128;
    std::string name;
    std::unique_ptr<IndexKey> key;
    std::unique_ptr<IndexTree> tree;
  };
  enum class Direction : uint8_t { kNone, kForward, kBackward };

  // ---- Lifecycle (local_cursor.cpp).
  // The rest of Open on a table handle that was just taken.
  void Attach(LocalTableHandle table);
  void CopyFieldDescriptors();
  // Runs body inside a read bracket.
  template <class Body>
  auto Reading(Body body) -> decltype(body());
  // Takes the table read lock (strict detection) and reloads on a change.
  void ReadLockTable();
  void Reload();
  // The full-text parameters, loaded once under a read bracket of their own.
  TextIndexParams& LoadTextIndexParams();
  void WriteTextIndexParams();

  // ---- Navigation (cursor_navigation.cpp).
  // 8709 unless the cursor is open on an index or in physical order (a repair opens it on
  // neither).
  void CheckPositioned() const;
  void SetCurrentIndex(uint8_t number);
  CurrentIndex LoadIndexDefinition(uint8_t number) const;
  IndexTree& Tree() const { return *index_.tree; }
  bool PhysicalOrder() const override { return index_.number == kPhysicalOrder; }
  // BOF and EOF of the position in the current order.
  void SetBounds(bool bof, bool eof);
  void SetEmptyPosition();
  // The first (last) record that qualifies, or the empty position.
  void GoToEnd(bool last);
  // First (last) without its read bracket.
  void MoveToEnd(bool last);
  void MoveBy(int32_t n);
  void ReadCurrentRecord();
  void SettleOnVisible(Direction direction);
  void Resync();
  void RecalcRange();
  // After the view's flag may have changed: the tree skips invisible records only while filtered.
  void ViewChanged();
  // The bookmark of the current position, and a return to one.
  std::vector<uint8_t> GetBookmark() const;
  void SetToBookmark(std::span<const uint8_t> bookmark);

  // ---- Searches (cursor_search.cpp).
  // FindKey's search on the current tree with a built key: positions, settles, and confirms.
  bool SearchKey(std::vector<uint8_t>& key, int32_t field_count, int16_t partial_length, bool nearest);
  bool LocateByIndex(uint8_t index, const LocateRequest& request);
  bool LocateByFilter(const LocateRequest& request);
  std::vector<uint8_t> BoundKey(const RangeBound& bound, bool end) const;

  // ---- Tables (cursor_tables.cpp).
  void CommitFirst();
  // The data header of the closed table: a valid table whose password the session holds.
  void CheckClosedTable();
  // Gives a table whose index file was made afresh its default indexes and rebuilds the primary.
  void RebuildDefaultIndexes();

  // ---- RecordSource (for the view).
  int32_t RecordSlots() override;
  int32_t TotalRecords() override { return GetTotalRecordCount(); }
  std::span<const uint8_t> ReadRecord(int32_t n) override;
  void CollectRangeRecords(TRecordsBitmap& bitmap) override;
  bool KeyInRange(std::span<const uint8_t> record) override;
  void PauseReadLock() override;
  int32_t ReadLockBatches() const override;
  int32_t Locale() const override { return locale_id_; }
  ExpObject* Owner() override { return this; }
  const FieldDescriptor* TableField(int16_t number) override { return FieldDescriptorAt(number); }
  [[noreturn]] void RaiseFilterError(uint16_t code, std::string_view message) const override;

  LocalDatabase& database_;
  LocalTableHandle table_;
  std::array<uint32_t, 3> saved_change_counts_{};
  int32_t locale_id_ = 0;
  const CharOrder* order_ = nullptr;
  std::vector<FieldDescriptor> fields_;
  bool has_constraints_ = false;
  bool has_defaults_ = false;
  bool has_auto_inc_ = false;

  CurrentIndex index_;
  std::vector<uint8_t> current_record_;
  std::vector<uint8_t> read_buffer_;  // a record read for the view
  // Physical order: the position is the record number alone.
  int32_t physical_record_ = 0;
  bool physical_bof_ = true;
  bool physical_eof_ = true;
  CursorView view_{*this};

  std::optional<TextIndexParams> text_params_;
  bool text_params_modified_ = false;
};

template <class Body>
auto LocalCursor::Reading(Body body) -> decltype(body()) {
  BeginRead();
  return WithRelease(body, [&] { EndRead(); });
}

}  // namespace cairn

// The table component: the dataset through which the application reads and writes one table of a
// database (DatabaseName) of a session (SessionName).
//
// Beyond the database-bound dataset it keeps the table name (a name with a path names its folder as
// the database), the index selection by name (IndexName) or by field list (IndexFieldNames, one
// text with a flag: the other property then reads empty), key ranges, the master/detail link,
// exclusive and read-only opening, table locks, and the table operations that reach the engine
// through a cursor of their own: create from the definitions, delete, empty, optimise, repair,
// import, export and streams.
//
// Definitions. TableFieldDefs (the published FieldDefs) and IndexDefs are read from the table's
// descriptors on demand (through the table's cursor, or a shared cursor opened for the read) and
// are flagged out of date when TableName or DatabaseName change; StoreDefs turns on when the
// application edits them, not when the component fills them. CreateTable writes them out: field
// numbers by position, the primary index moved first ("Only one primary index allowed per
// table" for two), the default primary index on RecordID when none is given, the full-text index
// in its slot when TextIndexFields names fields.
//
// Master/detail. With MasterSource and MasterFields the table shows the records whose leading
// index fields hold the master's field values (a range that follows the master), and a new
// record takes those values into its index fields.
//
// Every operation holds its database through a database-use flag for its length and gives the
// flag and any cursor of its own back when it fails.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/cairn_db_dataset.h"
#include "engine/components/cairn_field_defs.h"
#include "engine/cursor/interface/database_tables.h"
#include "platform/dataset/data_source.h"

namespace cairn {

// What CreateTable gives the new table besides its definitions; the defaults are the values the
// application uses.
struct TableCreateOptions {
  // The header's options (encrypted included; the description is cut to 255 characters).
  TableHeaderInfo header{.locale_id = 0,
                         .user_major = 1,
                         .user_minor = 0,
                         .last_auto_inc = -1,
                         .blob_block_size = 512,
                         .index_page_size = 4096,
                         .description = {},
                         .encrypted = false,
                         .password_check = {}};
  std::string password{};
  std::string text_index_fields{};  // ";"-separated; empty: no full-text index
  std::vector<std::string> text_index_stop_words{};
  std::string text_index_space_chars{};
  std::string text_index_include_chars{};
};

class TCairnTable : public TCairnDBDataSet {
 public:
  explicit TCairnTable(TComponent* owner = nullptr);
  ~TCairnTable() override;

  const char* EngineVersion() const;

  // ---- Properties. TableName, Exclusive and ReadOnly change only while the table is closed.
  const std::string& TableName() const { return table_name_; }
  // "/" or "\" as delimiters; a path part becomes DatabaseName.
  void SetTableName(std::string_view name);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool exclusive);
  // Also true after opening when the engine opened the table read-only.
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only);
  std::string IndexName() const { return index_by_fields_ ? std::string() : index_text_; }
  void SetIndexName(std::string_view name) { SetIndex(name, false); }
  std::string IndexFieldNames() const { return index_by_fields_ ? index_text_ : std::string(); }
  void SetIndexFieldNames(std::string_view fields) { SetIndex(fields, !fields.empty()); }
  const std::string& MasterFields() const { return master_link_.FieldNames(); }
  void SetMasterFields(std::string names);
  platform::TDataSource* MasterSource() const { return master_link_.DataSource(); }
  // "Circular data links are not allowed" for a source that follows this table.
  void SetMasterSource(platform::TDataSource* source);
  TCairnFieldDefs& TableFieldDefs() { return table_field_defs_; }
  TCairnIndexDefs& IndexDefs() { return index_defs_; }
  bool StoreDefs() const { return store_defs_; }
  void SetStoreDefs(bool store) { store_defs_ = store; }

  // ---- Table operations.
  // The table must be closed. Nothing is created when a definition is refused.
  void CreateTable(const TableCreateOptions& options = {});
  void DeleteTable();
  // Open: through the table's cursor (which must be exclusive); closed: through an exclusive one.
  void EmptyTable();
  // Rewrites the closed table in the order of the index ("" the primary), keeping backups unless
  // no_backup; progress to OnOptimizeProgress.
  void OptimizeTable(std::string_view index_name = {}, bool no_backup = false);
  // Repairs the closed table; steps to OnRepairProgress, findings to OnRepairLog; true when
  // nothing was found.
  bool RepairTable(bool force_index_rebuild = false);
  // True when the table is open; false without TableName; else whether the database has it.
  bool Exists();
  // The table must be open; nothing happens on an exclusive table.
  void LockTable();
  void UnlockTable();

  // ---- Ranges over the current index (the table must be open).
  // Values for the leading index fields of the start and the end (both inclusive).
  void SetRange(const std::vector<platform::Variant>& start_values, const std::vector<platform::Variant>& end_values);
  // Sends the range and moves to its first record; the range already in force stays where it is
  // and reads its rows afresh.
  void ApplyRange();
  void CancelRange();
  // Key entry into the cleared start or end of the range, applied by ApplyRange.
  void SetRangeStart();
  void SetRangeEnd();

  // ---- Transfers: through the table's cursor when open, else a shared one.
  void ImportTable(const TextFileTransfer& transfer) override;
  void ExportTable(const TextFileTransfer& transfer) override;
  void LoadFromStream(platform::TStream& stream) override;
  void SaveToStream(platform::TStream& stream) override;

  // The master link is detached while the filter state is saved.
  void SaveFilterState() override;
  bool RestoreFilterState() override;

  // ---- Platform overrides.
  void InitFieldDefs() override;
  void UpdateIndexDefs() override;
  void DefChanged(platform::TDefCollection& defs) override;
  void DataEvent(platform::TDataEvent event, platform::DataEventInfo info = {}) override;
  void GetDetailLinkFields(std::vector<platform::TField*>& master_fields,
                           std::vector<platform::TField*>& detail_fields) override;

 protected:
  DataSetCursor CreateCursor() override;
  void PrepareCursor() override;
  void ClearFieldDefs() override;
  void AddFieldDefFromDescriptor(const FieldDescription& field) override;
  void DoOnNewRecord() override;
  bool GetCanModify() override { return TCairnDBDataSet::GetCanModify() && !read_only_; }
  platform::TDataSource* GetDataSource() const override { return master_link_.DataSource(); }

 private:
  // A cursor of its own on the table in the held database, open and shared, with the component's
  // read-only option: for the definitions read and the transfers of a closed component. (Work
  // that wants the table closed or exclusive goes through TableWork.)
  CursorHandle OpenTempCursor();
  // The whole-table operations of the held database, on the table by name, with the component's
  // read-only option and the hooks given.
  DatabaseTables TableWork(const TableHooks& hooks = {});
  // The cursor a definitions read uses: the table's own, or `temp` opened for it.
  TDataCursor& DefinitionsCursor(CursorHandle& temp);
  // Runs a transfer on the table's cursor when open, else on a shared one opened for it.
  void WithTransferCursor(const std::function<void(TDataCursor&)>& transfer);
  // The index name for a selection ("" the primary index); the index definitions are brought up
  // to date for a selection by fields ("No index for fields '%s'" when none has them).
  std::string ResolveIndexName(const std::string& text, bool by_fields);
  void SetIndex(std::string_view text, bool by_fields);
  // Field definitions from the persistent fields, or the dataset's, when there are none.
  void PrepareFieldDefs();
  // The index definitions with a primary one moved first ("Only one primary index allowed per
  // table" for a second).
  void OrderPrimaryFirst();
  TableDefinition BuildDefinition(const TableCreateOptions& options);

  void SetLinkRanges();
  void MasterChanged();
  void MasterDisabled();
  void CheckMasterRange();

  std::string table_name_;
  bool exclusive_ = false;
  bool read_only_ = false;
  std::string index_text_;
  bool index_by_fields_ = false;
  platform::TMasterDataLink master_link_;
  std::string saved_master_fields_;
  platform::TDataSource* saved_master_source_ = nullptr;
  TCairnFieldDefs table_field_defs_;
  TCairnIndexDefs index_defs_;
  bool store_defs_ = false;
  bool loading_defs_ = false;  // filling the definitions from the engine: no StoreDefs
};

}  // namespace cairn

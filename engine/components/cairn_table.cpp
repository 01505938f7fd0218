// The table component: properties, opening, definitions, index selection, ranges and master/detail.
#include "engine/components/cairn_table.h"

#include <utility>

#include "engine/components/cairn_database.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/component_messages.h"
#include "engine/core/values/engine_utils_path.h"
#include "platform/dataset/db_errors.h"
#include "platform/locale/cp1252.h"

namespace cairn {

// Connects a table dataset to one engine cursor and keeps its definitions, index selection, range
// and master link in step with it. Opening runs CreateCursor and then PrepareCursor, which settles
// what can only be read through an open cursor: an index chosen by fields and the range taken from
// the master. A change in the master comes in through the two link callbacks set here and ends in
// ApplyRange or CancelRange. Definitions are read lazily, and loading_defs_ is raised while the
// component fills them, so that DefChanged can tell its own filling from an edit by the
// application.
TCairnTable::TCairnTable(TComponent* owner)
    : TCairnDBDataSet(owner), master_link_(*this), table_field_defs_(this), index_defs_(this) {
  master_link_.OnMasterChange = [this](platform::TMasterDataLink&) { MasterChanged(); };
  master_link_.OnMasterDisable = [this](platform::TMasterDataLink&) { MasterDisabled(); };
}

// An exception leaving a destructor would end the program, so a failing Close is swallowed, and
// the master source is let go of afterwards either way.
TCairnTable::~TCairnTable() {
  try {
    Close();
  } catch (...) {
    // A destructor has no one to report to.
  }
  master_link_.SetDataSource(nullptr);
}

const char* TCairnTable::EngineVersion() const { return kEngineVersionText; }

// ---- Properties

void TCairnTable::SetTableName(std::string_view name) {
  // Cut to 255 characters before the path is split off, so the limit covers folder and table name
  // together.
  const std::string text = NormalizePathDelimiters(name.substr(0, 255));
  std::string folder;
  std::string table = text;
  if (ContainsPath(text)) {
    const size_t last = text.find_last_of(std::string{kPathDelimiterChar, kDriveDelimiterChar});
    // The folder keeps its closing delimiter: when the last one is at position 4, the folder is
    // characters 0 to 4 and the table name starts at 5.
    folder = text.substr(0, last + 1);
    table = text.substr(last + 1);
  }
  // A name without a path leaves the database as it is, so only the table part is compared. An
  // unchanged name returns before CheckInactive and is therefore accepted on an open table.
  if (table == table_name_ && (folder.empty() || folder == DatabaseName())) return;
  CheckInactive();
  if (!folder.empty()) SetDatabaseName(folder);
  table_name_ = table;
  DataEvent(platform::dePropertyChange);
}

void TCairnTable::SetExclusive(bool exclusive) {
  if (exclusive == exclusive_) return;
  CheckInactive();
  exclusive_ = exclusive;
}

void TCairnTable::SetReadOnly(bool read_only) {
  if (read_only == read_only_) return;
  CheckInactive();
  read_only_ = read_only;
}

void TCairnTable::SetMasterFields(std::string names) { master_link_.SetFieldNames(std::move(names)); }

void TCairnTable::SetMasterSource(platform::TDataSource* source) {
  // Checked before the link is touched, so a refused source leaves the former one attached. Null
  // skips the check and detaches.
  if (source != nullptr && IsLinkedTo(source)) platform::DatabaseError(platform::messages::kCircularDataLink);
  master_link_.SetDataSource(source);
}

// ---- Opening

DataSetCursor TCairnTable::CreateCursor() {
  if (table_name_.empty()) platform::DatabaseError(component_messages::kMissingTableName);
  // Definitions read before this opening may no longer match the table, so the next
  // UpdateIndexDefs reads them again.
  index_defs_.SetUpdated(false);
  TDataDirectory* directory = Database() != nullptr ? Database()->EngineDatabase() : nullptr;
  // Without an engine database the result is an empty cursor, not an exception; OpenTempCursor and
  // TableWork raise kDatabaseClosed in the same case.
  if (directory == nullptr) return {};
  CursorHandle cursor =
      directory->OpenCursor({.table_name = table_name_, .open = {.exclusive = exclusive_, .read_only = read_only_}});
  // The engine opens a table read-only that is read-only on disk.
  read_only_ = cursor->ReadOnly();
  // Only a selection by name can be made here. One by field list has to be matched against the
  // index definitions, which waits for PrepareCursor.
  if (!index_by_fields_ && !index_text_.empty()) cursor->SetIndexName(index_text_);
  return cursor;
}

void TCairnTable::PrepareCursor() {
  // A selection by fields is resolved once the definitions can be read through the cursor.
  const std::string name = ResolveIndexName(index_text_, index_by_fields_);
  // An index that CreateCursor already set is not activated a second time. An empty name leaves
  // the cursor on the index it opened with.
  if (!name.empty() && !platform::Cp1252SameText(name, Cursor()->IndexName())) ActivateIndex(name);
  CheckMasterRange();
}

CursorHandle TCairnTable::OpenTempCursor() {
  TDataDirectory* directory = Database() != nullptr ? Database()->EngineDatabase() : nullptr;
  if (directory == nullptr) platform::DatabaseError(component_messages::kDatabaseClosed);
  return directory->OpenCursor({.table_name = table_name_, .open = {.read_only = read_only_}});
}

DatabaseTables TCairnTable::TableWork(const TableHooks& hooks) {
  TDataDirectory* directory = Database() != nullptr ? Database()->EngineDatabase() : nullptr;
  if (directory == nullptr) platform::DatabaseError(component_messages::kDatabaseClosed);
  return DatabaseTables(*directory, {.read_only = read_only_, .hooks = hooks});
}

// The caller owns temp and must keep it alive as long as it uses the returned reference; temp
// stays empty when the table's own cursor serves.
TDataCursor& TCairnTable::DefinitionsCursor(CursorHandle& temp) {
  if (Cursor() != nullptr) return *Cursor();
  temp = OpenTempCursor();
  return *temp;
}

// ---- Definitions

void TCairnTable::InitFieldDefs() {
  // The temporary cursor lives inside the held block, so it is released before the hold on the
  // database ends.
  HoldingDatabase(kDatabaseUseFieldList, [&] {
    if (table_name_.empty()) platform::DatabaseError(component_messages::kMissingTableName);
    CursorHandle temp;
    ReadFieldDefs(DefinitionsCursor(temp));
  });
}

void TCairnTable::ClearFieldDefs() {
  TCairnDBDataSet::ClearFieldDefs();
  // Clearing reports a change like any edit, and without the flag DefChanged would turn StoreDefs
  // on.
  loading_defs_ = true;
  table_field_defs_.Clear();
  loading_defs_ = false;
}

void TCairnTable::AddFieldDefFromDescriptor(const FieldDescription& field) {
  TCairnDBDataSet::AddFieldDefFromDescriptor(field);
  // A field of unknown type gets the inherited handling only and has no entry in TableFieldDefs.
  if (field.data_type == platform::ftUnknown) return;
  loading_defs_ = true;
  try {
    table_field_defs_.AddNumbered(field.field_no, field.name, field.data_type, field.options);
  } catch (...) {
    // Were the flag left up after a failure, later edits by the application would no longer turn
    // StoreDefs on.
    loading_defs_ = false;
    throw;
  }
  loading_defs_ = false;
}

void TCairnTable::UpdateIndexDefs() {
  if (index_defs_.Updated()) return;
  HoldingDatabase(kDatabaseUseIndexList, [&] {
    // The field definitions come first because ReadIndexDescriptor works from them.
    table_field_defs_.Update();
    CursorHandle temp;
    TDataCursor& cursor = DefinitionsCursor(temp);
    loading_defs_ = true;
    try {
      index_defs_.Clear();
      // The bound is inclusive: a count of 2 reads descriptors 0, 1 and 2.
      for (int32_t n = 0; n <= cursor.GetIndexCount(); ++n) {
        const IndexDescription index = ReadIndexDescriptor(cursor.GetIndexDescriptor(n), n, table_field_defs_);
        index_defs_.Add(index.name, index.fields, index.options, index.more);
      }
    } catch (...) {
      loading_defs_ = false;
      throw;
    }
    loading_defs_ = false;
    // Set only after a complete read, so one that fails halfway is repeated at the next call.
    index_defs_.SetUpdated(true);
  });
}

void TCairnTable::DefChanged(platform::TDefCollection& defs) {
  if (loading_defs_) return;
  if (&defs == &table_field_defs_ || &defs == &index_defs_) store_defs_ = true;
}

void TCairnTable::DataEvent(platform::TDataEvent event, platform::DataEventInfo info) {
  if (event == platform::dePropertyChange) {
    // SetTableName sends this event, so a new name makes both collections out of date before the
    // inherited handling runs.
    table_field_defs_.SetUpdated(false);
    index_defs_.SetUpdated(false);
  }
  TCairnDBDataSet::DataEvent(event, info);
}

// ---- Index selection

std::string TCairnTable::ResolveIndexName(const std::string& text, bool by_fields) {
  // Empty text gives the empty name whichever way the selection is made, without reading any
  // definitions.
  if (text.empty()) return {};
  if (!by_fields) return text;
  index_defs_.Update();
  return index_defs_.FindIndexForFields(text).Name();
}

// On an open table the new index is resolved and activated before the properties are stored, so an
// exception from either step leaves IndexName and IndexFieldNames as they were. The master range
// is set again because its values belong to the leading fields of the index in force, and the
// final Resync reads the rows in the new order.
void TCairnTable::SetIndex(std::string_view text, bool by_fields) {
  if (Active()) CheckBrowseMode();
  if (text == index_text_ && by_fields == index_by_fields_) return;
  if (Active()) {
    const std::string name = ResolveIndexName(std::string(text), by_fields);
    ActivateIndex(name);
    CheckMasterRange();
  }
  index_text_ = std::string(text);
  index_by_fields_ = by_fields;
  if (Active()) Resync({});
}

// Pairs the master's fields with those of the detail index. Both lists come back empty without a
// source, its dataset or MasterFields. The index is the one selected by name, else by fields, else
// the first primary definition; when there is none, only the detail list stays empty.
void TCairnTable::GetDetailLinkFields(std::vector<platform::TField*>& master_fields,
                                      std::vector<platform::TField*>& detail_fields) {
  master_fields.clear();
  detail_fields.clear();
  platform::TDataSource* source = MasterSource();
  if (source == nullptr || source->DataSet() == nullptr || MasterFields().empty()) return;
  source->DataSet()->GetFieldList(master_fields, MasterFields());
  UpdateIndexDefs();
  const TCairnIndexDef* index = nullptr;
  if (!IndexName().empty()) {
    index = &index_defs_.Find(IndexName());
  } else if (!IndexFieldNames().empty()) {
    index = &index_defs_.FindIndexForFields(IndexFieldNames());
  } else {
    for (int k = 0; k < index_defs_.Count() && index == nullptr; ++k) {
      if (index_defs_[k].Options().Contains(platform::ixPrimary)) index = &index_defs_[k];
    }
  }
  if (index != nullptr) GetFieldList(detail_fields, index->Fields());
}

// ---- Ranges

void TCairnTable::SetRange(const std::vector<platform::Variant>& start_values,
                           const std::vector<platform::Variant>& end_values) {
  CheckBrowseMode();
  // The last argument is the position of the last value given: two values pass 1, an empty list
  // passes -1. Both ends are filled before ApplyRange sends them together.
  SetKeyValues(KeyBuffers::kRangeStart, start_values, static_cast<int>(start_values.size()) - 1);
  SetKeyValues(KeyBuffers::kRangeEnd, end_values, static_cast<int>(end_values.size()) - 1);
  ApplyRange();
}

void TCairnTable::ApplyRange() {
  CheckBrowseMode();
  // True means the range was sent, so the view moves to its first record.
  if (ApplyCursorRange()) {
    First();
  } else if (Cursor() != nullptr) {
    // The range in force is not sent again, but its rows are read as the table has them now:
    // another copy may have changed, deleted or added them since they were read.
    UpdateCursorPos();
    InternalRefresh();
    Resync({});
  }
}

void TCairnTable::CancelRange() {
  CheckBrowseMode();
  UpdateCursorPos();
  if (CancelCursorRange()) Resync({});
}

void TCairnTable::SetRangeStart() { BeginKeyEdit(KeyBuffers::kRangeStart, true); }

void TCairnTable::SetRangeEnd() { BeginKeyEdit(KeyBuffers::kRangeEnd, true); }

// ---- Master/detail

void TCairnTable::SetLinkRanges() { SetKeyFromFields(master_link_.Fields()); }

void TCairnTable::MasterChanged() {
  CheckBrowseMode();
  SetLinkRanges();
  ApplyRange();
}

void TCairnTable::MasterDisabled() { CancelRange(); }

// Sets the master's range without moving to a record or reading rows, unlike MasterChanged;
// SetIndex does its own Resync afterwards. An inactive link or one without fields leaves the range
// alone.
void TCairnTable::CheckMasterRange() {
  if (!master_link_.Active() || master_link_.Fields().empty()) return;
  SetLinkRanges();
  ApplyCursorRange();
}

void TCairnTable::DoOnNewRecord() {
  if (master_link_.Active()) {
    const std::vector<platform::TField*>& fields = master_link_.Fields();
    // Fields are paired by position: the first master field fills the first index field, and so
    // on. This is done before the inherited step, which therefore finds the link values in place.
    for (size_t k = 0; k < fields.size(); ++k) AssignIndexField(static_cast<int>(k), *fields[k]);
  }
  TCairnDBDataSet::DoOnNewRecord();
}

void TCairnTable::SaveFilterState() {
  TCairnDBDataSet::SaveFilterState();
  // Detaching a link that has no source would disable it, and that cancels the range.
  saved_master_source_ = master_link_.DataSource();
  saved_master_fields_ = master_link_.FieldNames();
  if (saved_master_source_ != nullptr) master_link_.SetDataSource(nullptr);
}

bool TCairnTable::RestoreFilterState() {
  const bool applied = TCairnDBDataSet::RestoreFilterState();
  // A null here means SaveFilterState detached nothing, so the link is left alone. Otherwise the
  // field names go back before the source, so the link has its fields when it is attached again,
  // and the exchange clears the saved source so that a second restore does nothing.
  if (saved_master_source_ != nullptr) {
    master_link_.SetFieldNames(saved_master_fields_);
    master_link_.SetDataSource(std::exchange(saved_master_source_, nullptr));
  }
  return applied;
}

}  // namespace cairn

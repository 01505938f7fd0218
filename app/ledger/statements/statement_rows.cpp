/*
 * Keeps two handles on one table: shown_ holds the rows of one line for the screen, whole_ holds a
 * whole statement for searches, the snapshot, deletes and the restore. ShowLine stores the line,
 * and Reshow turns it into a range on shown_. RangeWhole moves whole_ before each search or loop,
 * so no method may count on where an earlier one left it. Writes through whole_ end with Reshow so
 * that the screen follows.
 */
#include "app/ledger/statements/statement_rows.h"

#include <climits>
#include <utility>

#include "platform/dataset/dataset_state.h"

namespace kestal {

using platform::Variant;

StatementRows::StatementRows(ApplicationContext& context, ReadTables& read, std::string table_name,
                             const FieldList* fields, std::string index_name, std::vector<std::string> kept)
    : context_(context),
      shown_(context.NewTable(table_name)),
      whole_(context.NewTable(table_name)),
      kept_(std::move(kept)) {
  ApplyFieldList(*shown_, fields, context_, read);
  shown_->SetIndexName(index_name);
  context_.AttachEditError(*shown_, true);
  shown_->Open();
  if (!context_.Session().StrictChangeDetection()) shown_->Refresh();
  ShowLine(0, Variant::Null());
  source_.SetDataSet(shown_.get());
  events_ = std::make_unique<DataSetEvents>(*shown_);
  whole_->Open();
}

void StatementRows::ShowLine(int32_t stmt_id, const Variant& seq) {
  shown_stmt_ = stmt_id;
  shown_seq_ = seq;
  Reshow();
}

void StatementRows::Reshow() {
  // A line without its Seq yet owns no rows: a Seq no line has shows none.
  const Variant seq = shown_seq_.IsNullOrEmpty() ? Variant(INT32_MIN) : shown_seq_;
  // A range sent again reads the rows anew.
  shown_->CancelRange();
  // Both ends are the same pair, so only rows equal to it in StmtID and Seq pass.
  shown_->SetRange({Variant(shown_stmt_), seq}, {Variant(shown_stmt_), seq});
}

bool StatementRows::Editing() const { return platform::IsEditing(shown_->State()); }

void StatementRows::EndEdit() {
  if (Editing()) shown_->CheckBrowseMode();
}

void StatementRows::CancelEdit() {
  if (Editing()) shown_->Cancel();
}

void StatementRows::RangeWhole(int32_t stmt_id) {
  whole_->CancelRange();
  whole_->SetRange({Variant(stmt_id)}, {Variant(stmt_id)});
}

bool StatementRows::Duplicate(int32_t stmt_id, int32_t seq, const std::string& field, const Variant& value) {
  // The row being edited is already stored with its old value, so the search below would find that
  // row itself and report a duplicate.
  if (shown_->State() == platform::dsEdit && shown_->FieldByName(field).OldValue() == value) return false;
  RangeWhole(stmt_id);
  return whole_->Locate("Seq;" + field, platform::VarArrayOf({Variant(seq), value}), {});
}

bool StatementRows::LineHasRows(int32_t stmt_id, const Variant& seq) {
  if (seq.IsNullOrEmpty()) return false;
  RangeWhole(stmt_id);
  return whole_->Locate("Seq", seq, {});
}

void StatementRows::TakeSnapshot(int32_t stmt_id) {
  // Later calls keep the first snapshot, so PutBack returns to the state before the first change,
  // not the latest one.
  if (taken_) return;
  if (!context_.Session().StrictChangeDetection()) whole_->Refresh();
  RangeWhole(stmt_id);
  snapshot_.clear();
  snapshot_.reserve(10);
  for (whole_->First(); !whole_->Eof(); whole_->Next()) {
    std::vector<Variant> row;
    for (const std::string& name : kept_) row.push_back(whole_->FieldByName(name).Value());
    snapshot_.push_back(std::move(row));
  }
  snapshot_stmt_ = stmt_id;
  taken_ = true;
}

void StatementRows::PutBack() {
  // An open edit is dropped first, even when there is no snapshot to restore.
  CancelEdit();
  if (!taken_) return;
  RangeWhole(snapshot_stmt_);
  whole_->First();
  while (!whole_->IsEmpty()) {
    whole_->First();
    whole_->Delete();
  }
  for (const std::vector<Variant>& row : snapshot_) {
    whole_->Append();
    // Values were read in the order of kept_, so position n in the row belongs to field n.
    for (size_t n = 0; n < kept_.size(); ++n) whole_->FieldByName(kept_[n]).SetValue(row[n]);
    whole_->Post();
  }
  whole_->FlushBuffers();
  taken_ = false;
  snapshot_.clear();
  Reshow();
}

void StatementRows::DeleteWhere(int32_t stmt_id, const std::string& field, const Variant& value) {
  RangeWhole(stmt_id);
  whole_->First();
  while (!whole_->Eof()) {
    if (whole_->FieldByName(field).Value() == value) {
      // Deleting brings the following row under the cursor; calling Next here too would skip it.
      whole_->Delete();
    } else {
      whole_->Next();
    }
  }
  Reshow();
}

}  // namespace kestal

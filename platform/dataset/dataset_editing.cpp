// Datasets: editing, inserting, posting, cancelling and deleting records.
#include <algorithm>

#include "platform/dataset/dataset.h"

namespace platform {

// Moves a dataset between browsing and editing, and brings the window of buffers back in line with
// the source after a change. Edit, Insert and Append first pass through CheckBrowseMode, which
// posts a modified record and cancels an unmodified one. A completed Post, Cancel, Delete or
// AddRecord sets dsBrowse and then re-reads the window with Resync, starting where the source
// cursor stands. Edits, posts and deletes at the source run inside CheckOperation, where an error
// handler picks retry, abort or fail.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  NotifySources(deCheckBrowseMode);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      if (modified_) {
        Post();
      } else {
        Cancel();
      }
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey) DatabaseError(messages::kNotEditing);
  DataEvent(deUpdateRecord);
}

void TDataSet::CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& error_event) {
  // Retries have no limit: the loop ends by success, by an abort or by a failure. An action the
  // handler leaves untouched stays daFail, which rethrows the original exception.
  for (;;) {
    try {
      UpdateCursorPos();
      operation();
      return;
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& error) {
      TDataAction action = daFail;
      if (error_event) error_event(*this, error, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
      // daRetry: run it again.
    }
  }
}

void TDataSet::CheckRequiredFields() {
  for (const auto& field : fields_) {
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData && field->IsNull()) {
      field->FocusControl();
      DatabaseErrorFmt(messages::kFieldRequired, {field->DisplayName()});
    }
  }
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  if (record_count_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  if (!CanModify()) DatabaseError(messages::kDataSetReadOnly);
  DoBeforeEdit();
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  if (!CanModify()) DatabaseError(messages::kDataSetReadOnly);
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  bool empty = record_count_ == 0;
  TBookmark next;
  if (!empty && GetBookmarkFlag(ActiveBuffer()) == bfCurrent) GetBookmarkData(ActiveBuffer(), next);
  TRecordBuffer buffer = buffers_[static_cast<size_t>(record_count_)];
  // The spare buffer past the last record becomes the new row. With rows A B C, spare S and B
  // active, the order becomes A S B C; a full window of three then keeps A S B, and C is the next
  // spare.
  MoveBuffer(record_count_, active_record_);
  try {
    InitRecord(buffer);
  } catch (...) {
    MoveBuffer(active_record_, record_count_);
    throw;
  }
  // The new record stands before the active one: it carries that record's bookmark, so that
  // the cursor can be put where the record goes.
  if (empty) {
    SetBookmarkFlag(buffer, bfBOF);
  } else if (!next.empty()) {
    SetBookmarkData(buffer, next);
  }
  if (record_count_ < buffer_count_) ++record_count_;
  bof_ = false;
  eof_ = false;
  CursorPosChanged();
  FinishInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  // The new record becomes the only row, and GetPriorRecords fills the window above it. With three
  // rows and ten records that gives 9, 10, new, with the new record active in row 2.
  ClearBuffers();
  TRecordBuffer buffer = buffers_[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, bfEOF);
  record_count_ = 1;
  active_record_ = 0;
  bof_ = false;
  eof_ = false;
  CursorPosChanged();
  try {
    GetPriorRecords();
  } catch (...) {
    ClearBuffers();
    DataEvent(deDataSetChange);
    throw;
  }
  FinishInsertAppend();
}

void TDataSet::FinishInsertAppend() {
  InternalInsert();
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    SetState(dsBrowse);
    DropInsertedBuffer();
    throw;
  }
  // Cleared after OnNewRecord, so values set by that handler do not count as changes: moving away
  // from an otherwise untouched new record cancels it.
  modified_ = false;
  DataEvent(deDataSetChange);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::DropInsertedBuffer() {
  // The cursor goes where the new record would have gone: onto the record it stood before,
  // or to the end for an appended one; the window is then read again from there.
  UpdateCursorPos();
  if (record_count_ > 0) {
    // Moved to the last row, the dropped buffer becomes the spare once the count goes down by one.
    MoveBuffer(active_record_, record_count_ - 1);
    --record_count_;
    if (active_record_ >= record_count_) active_record_ = std::max(record_count_ - 1, 0);
  }
  Resync({});
}

void TDataSet::Post() {
  UpdateRecord();
  // Only dsSetKey gets this far without editing; in other states UpdateRecord has already raised.
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  DoBeforePost();
  CheckOperation([this] { InternalPost(); }, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  DoBeforeCancel();
  bool was_insert = state_ == dsInsert;
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  if (was_insert) {
    DropInsertedBuffer();
  } else {
    Resync({});
  }
  DoAfterCancel();
}

void TDataSet::Delete() {
  CheckActive();
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (record_count_ == 0) DatabaseError(messages::kDataSetEmpty);
  DataEvent(deCheckBrowseMode);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::AddRecord(const std::vector<Variant>& values, bool append) {
  if (values.size() > static_cast<size_t>(fields_.Count())) {
    DatabaseErrorFmt(messages::kTooManyValues,
                     {IntToStr(static_cast<int64_t>(values.size())), IntToStr(fields_.Count())});
  }
  if (append) {
    Append();
  } else {
    Insert();
  }
  try {
    for (size_t k = 0; k < values.size(); ++k) fields_[static_cast<int>(k)].AssignValue(values[k]);
    DoBeforePost();
    CheckOperation(
        [this, append] {
          // Checked inside the operation, so a missing value also goes to OnPostError.
          CheckRequiredFields();
          InternalAddRecord(ActiveBuffer(), append);
        },
        OnPostError);
  } catch (...) {
    // Unlike Post, which leaves the record in edit after a failure, this gives the new record up.
    Cancel();
    throw;
  }
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterPost();
}

}  // namespace platform

// The dataset over an engine cursor: opening and closing, record buffers, fetching, bookmarks,
// record counts, field data and editing.
#include "engine/components/cairn_dataset.h"

#include <algorithm>
#include <cstring>

#include "engine/components/cairn_blob_stream.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/component_messages.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/finally.h"
#include "engine/cursor/interface/cursor_read_run.h"
#include "platform/dataset/db_errors.h"
#include "platform/dataset/field_classes.h"
#include "platform/dataset/streams.h"

namespace cairn {

using platform::TDataSetState;
using platform::TRecordBuffer;

namespace {

// Callers look up a cursor descriptor by field number only for these kinds. Fields of other kinds
// have no column behind them.
bool IsDataLike(platform::TFieldKind kind) {
  return kind == platform::fkData || kind == platform::fkInternalCalc || kind == platform::fkAggregate;
}

// A live result of a query: the cursor reads through the query's source table.
bool IsLiveResult(const TDataCursor& cursor) { return cursor.Flags().SourceCursor && cursor.Flags().StatementResult; }

// Without an engine, counts respect filters, the same as when the engine's setting is on.
bool FilterRecordCounts() {
  const TCairnEngine* engine = Engine();
  return engine == nullptr || engine->FilterRecordCounts();
}

}  // namespace

// ---- TCairnBaseDataSet

void TCairnBaseDataSet::AddFieldDefFromDescriptor(const FieldDescription& field) {
  // A column whose type has no platform counterpart gets no definition, and so no default field
  // either.
  if (field.data_type == platform::ftUnknown) return;
  platform::WithinUpdate(FieldDefs(), [&] {
    // An auto-increment column is not marked required even if its descriptor says so, because a
    // new record may still lack its number when required fields are checked.
    platform::TFieldDef& def = FieldDefs().Add(field.name, field.data_type, field.options.size,
                                               field.options.required && field.data_type != platform::ftAutoInc);
    // The number is set explicitly because skipped columns make a definition's position differ
    // from its column number.
    def.SetFieldNo(field.field_no);
  });
}

void TCairnBaseDataSet::DataConvert(platform::TField& field, const void* source, void* dest, bool to_native) {
  // The whole BCD value is cleared first, so bytes that the conversion leaves alone do not keep
  // old contents.
  if (to_native && field.DataType() == platform::ftBCD) std::memset(dest, 0, kBcdSize);
  TDataSet::DataConvert(field, source, dest, to_native);
}

std::unique_ptr<platform::TStream> TCairnBaseDataSet::CreateBlobStream(platform::TField& field,
                                                                       platform::TBlobStreamMode mode) {
  return std::make_unique<TCairnBlobStream>(field, mode);
}

// Copies the whole blob into `buffer` and returns its length. The buffer grows but never shrinks:
// a 4-byte blob read into a 10-byte buffer leaves it at 10 and returns 4, so callers must go by
// the result and not by buffer.size(). With no record or no cursor the result is 0.
int TCairnBaseDataSet::GetBlobFieldData(int field_no, std::vector<uint8_t>& buffer) {
  TRecordBuffer record = GetActiveRecordBuffer();
  if (record == nullptr || cursor_ == nullptr) return 0;
  const std::span<uint8_t> span(record, static_cast<size_t>(cursor_->GetRecordSize()));
  const auto number = static_cast<int16_t>(field_no);
  int32_t size = 0;
  try {
    size = cursor_->Blobs().Open(number, span, {.mode = BlobOpenMode::kRead, .numbering = Numbering()});
    if (buffer.size() < static_cast<size_t>(size)) buffer.resize(static_cast<size_t>(size));
    size = cursor_->Blobs().Get(number, span, 0, {buffer.data(), static_cast<size_t>(size)}, Numbering());
  } catch (...) {
    // The blob is freed on the failure path too, even if Open() itself threw, so that a failed
    // read does not leave it open for this record.
    cursor_->Blobs().Free(number, span, Numbering());
    throw;
  }
  cursor_->Blobs().Free(number, span, Numbering());
  return size;
}

void TCairnBaseDataSet::CloseBlob(platform::TField& field) {
  TRecordBuffer record = GetActiveRecordBuffer();
  // Without a record buffer there is nothing to identify the blob by, so the call does nothing.
  if (record == nullptr || cursor_ == nullptr) return;
  cursor_->Blobs().Free(static_cast<int16_t>(field.FieldNo()), {record, static_cast<size_t>(cursor_->GetRecordSize())},
                        Numbering());
}

// ---- Opening and closing

TCairnDataSet::TCairnDataSet() = default;

// Closing has to happen here, while virtual calls still reach this class's CloseCursor() and
// InternalClose(). In the base destructor they no longer would. An exception leaving a destructor
// would end the program.
TCairnDataSet::~TCairnDataSet() {
  try {
    Close();
  } catch (...) {
    // A destructor has no one to report to.
  }
}

void TCairnDataSet::SetAutoDisplayLabels(bool value) {
  if (value == auto_display_labels_) return;
  auto_display_labels_ = value;
  // Switching on relabels the fields of an open dataset at once. Switching off leaves the labels
  // already given, because SetDisplayLabels() then returns early.
  SetDisplayLabels();
}

// An info query gets no cursor from here. For a real opening the cursor must exist before the base
// class runs, because InternalOpen() does nothing while cursor_ is null.
void TCairnDataSet::OpenCursor(bool info_query) {
  if (!info_query) {
    cursor_handle_ = CreateCursor();
    if (!cursor_handle_) platform::DatabaseError(component_messages::kErrorCreatingTableHandle);
    cursor_ = cursor_handle_.get();
  }
  TDataSet::OpenCursor(info_query);
}

// The base class closes first, while the cursor is still alive for InternalClose() to drop the
// filters and fields that depend on it. cursor_ is a plain pointer into the handle, so it is
// nulled once the handle is released; the null checks in the other methods rely on that.
void TCairnDataSet::CloseCursor() {
  TDataSet::CloseCursor();
  FreeCursor();
  cursor_ = nullptr;
}

void TCairnDataSet::FreeCursor() { cursor_handle_.Reset(); }

void TCairnDataSet::TakeLayout() {
  record_size_ = cursor_->GetRecordSize();
  // A bookmark is a cursor key, so its length follows from the cursor and not from a fixed size.
  SetBookmarkSize(cursor_->GetKeySize());
}

// The order matters. The layout comes first, then definitions, fields and their binding, then
// whatever needs bound field numbers. Buffers are sized only after that, and the cursor is
// positioned last.
void TCairnDataSet::InternalOpen() {
  if (cursor_ == nullptr) return;
  TakeLayout();
  can_modify_ = !cursor_->ReadOnly();
  has_computed_fields_ = false;
  // Column numbers run from 1 to Count() inclusive, here and in the other loops over the cursor's
  // fields.
  for (int32_t n = 1; n <= cursor_->Fields().Count(); ++n) {
    if (cursor_->Fields().Get(n).Computed()) has_computed_fields_ = true;
  }
  // Marking the definitions as out of date makes Update() read them again from this cursor instead
  // of keeping those of an earlier opening.
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  LoadIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  // Needs the field numbers that BindFields() has just settled.
  TakeFieldSlots();
  SetDisplayLabels();
  SetFieldOrigins();
  old_values_.assign(static_cast<size_t>(BufferSize()), 0);
  filter_record_.assign(static_cast<size_t>(BufferSize()), 0);
  keys_.Allocate(record_size_);
  for (int n = 0; n < KeyBuffers::kCount; ++n) ClearKeyBuffer(n);
  cursor_->SetBlockReadSize(block_read_size_);
  PrepareCursor();
  // Filters go in before First(), so the opening position is already a record that passes them.
  if (Filtered()) InstallFilters();
  cursor_->First();
}

// Drops what InternalOpen() set up. The cursor itself is still open and is released afterwards by
// CloseCursor().
void TCairnDataSet::InternalClose() {
  // The filters go with the cursor.
  expression_filter_.reset();
  callback_filter_.reset();
  temp_filter_active_ = false;
  saved_filter_state_ = {};
  keys_.Free();
  field_slots_.clear();
  old_values_.clear();
  filter_record_.clear();
  // Fields are unbound before the default ones are destroyed. Fields created by the user stay,
  // merely unbound.
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  index_ = {};
}

void TCairnDataSet::TakeFieldSlots() {
  const FieldList fields = cursor_->Fields();
  // One slot more than there are columns, so that the 1-based field number can serve as the index:
  // three columns give slots 0 to 3, and slot 0 stays empty.
  field_slots_.assign(static_cast<size_t>(fields.Count()) + 1, FieldSlot{});
  for (int32_t n = 1; n <= fields.Count(); ++n) field_slots_[static_cast<size_t>(n)] = FieldSlot::Of(fields.Get(n));
  // A read never writes past the native value of the field that asks.
  for (const auto& field : Fields()) {
    const int no = field->FieldNo();
    if (no < 1 || no > fields.Count()) continue;
    FieldSlot& slot = field_slots_[static_cast<size_t>(no)];
    // The smaller size wins: a 20-byte slot asked for by a field with an 11-byte native value
    // becomes 11. A negative DataSize() is raised to 0 before the cast, which would otherwise turn
    // it into a huge unsigned number.
    slot.size = std::min(slot.size, static_cast<uint32_t>(std::max(field->DataSize(), 0)));
  }
  // Browsing reads the active buffer's record part, so the fields read their values there.
  for (const auto& field : Fields()) {
    const int no = field->FieldNo();
    if (no < 1 || no > fields.Count()) continue;
    // Read in a second pass, once all sizes have been narrowed. Two fields on the same column
    // therefore both get the smaller size, whatever their order.
    const FieldSlot& slot = field_slots_[static_cast<size_t>(no)];
    SetFieldBufferSlot(*field, static_cast<int>(slot.offset), static_cast<int>(slot.size));
  }
}

void TCairnDataSet::InternalInitFieldDefs() {
  // With no cursor to ask, the definitions are emptied so that stale ones do not remain.
  if (cursor_ == nullptr) {
    ClearFieldDefs();
    return;
  }
  ReadFieldDefs(*cursor_);
}

void TCairnDataSet::ReadFieldDefs(TDataCursor& cursor) {
  ClearFieldDefs();
  for (int32_t n = 1; n <= cursor.Fields().Count(); ++n) {
    const FieldDescriptor& descriptor = cursor.Fields().Get(n);
    if (descriptor.Hidden()) continue;
    FieldDescription field = ReadFieldDescriptor(descriptor);
    // The column's own position is kept, counting hidden columns: if column 2 of 3 is hidden, the
    // second definition carries number 3. Reads and writes through the cursor depend on this
    // number.
    field.field_no = n;
    AddFieldDefFromDescriptor(field);
  }
}

void TCairnDataSet::SetDisplayLabels() {
  if (cursor_ == nullptr || !auto_display_labels_) return;
  for (const auto& field : Fields()) {
    const FieldDescriptor* descriptor =
        IsDataLike(field->FieldKind()) ? cursor_->Fields().At(field->FieldNo()) : nullptr;
    if (descriptor == nullptr) continue;
    const std::string description = descriptor->Description();
    // A column without a description leaves the field's existing label alone.
    if (!description.empty()) field->SetDisplayLabel(description);
  }
}

void TCairnDataSet::SetFieldOrigins() {
  if (cursor_ == nullptr) return;
  for (const auto& field : Fields()) {
    const FieldDescriptor* descriptor =
        IsDataLike(field->FieldKind()) ? cursor_->Fields().At(field->FieldNo()) : nullptr;
    if (descriptor == nullptr) continue;
    // The origin is taken from the raw descriptor bytes, at most kTextLength of them.
    field->SetOrigin(
        bytes::GetShortText(descriptor->Bytes(), field_descriptor::kOrigin, field_descriptor::kTextLength));
  }
}

void TCairnDataSet::DoBeforeClose() {
  const TDataSetState state = State();
  // Closing discards pending changes instead of posting them. This happens before the base class
  // announces the close, so the dataset is no longer editing at that point.
  if (state == platform::dsEdit || state == platform::dsInsert || state == platform::dsSetKey) Cancel();
  TDataSet::DoBeforeClose();
}

// ---- Record buffers and fetching

TRecordBuffer TCairnDataSet::AllocRecordBuffer() {
  const auto size = static_cast<size_t>(BufferSize());
  // buffers_ owns the memory and callers only borrow the pointer. The new bytes start as zeros.
  buffers_.push_back(std::make_unique<uint8_t[]>(size));
  return buffers_.back().get();
}

void TCairnDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  // Matched by address. A pointer that buffers_ does not own, null included, removes nothing.
  std::erase_if(buffers_, [&](const std::unique_ptr<uint8_t[]>& owned) { return owned.get() == buffer; });
  buffer = nullptr;
}

void TCairnDataSet::SetRecordInfo(TRecordBuffer buffer, int32_t record_number) {
  // The info part of a buffer holds a 4-byte record number followed by one byte for the bookmark
  // flag. memcpy is used because that offset need not be aligned for an int32_t.
  std::memcpy(buffer + InfoOffset(), &record_number, sizeof record_number);
}

// Fetches one record and fills all parts of the buffer: record, info, calculated fields and
// bookmark. The cursor can report trouble by a returned code or by an exception; both are reduced
// to a code, so an end of file is handled alike either way.
platform::TGetResult TCairnDataSet::GetRecord(TRecordBuffer buffer, platform::TGetMode mode, bool do_check) {
  if (cursor_ == nullptr) return platform::grError;
  const std::span<uint8_t> record = RecordOf(buffer);
  int32_t code = 0;
  std::exception_ptr failure;
  try {
    switch (mode) {
      case platform::gmCurrent:
        code = cursor_->GetCurrentRecord(record);
        break;
      case platform::gmNext:
        code = cursor_->GetNextRecord(record);
        break;
      case platform::gmPrior:
        code = cursor_->GetPriorRecord(record);
        break;
    }
  } catch (const std::exception& error) {
    code = ErrorCodeOf(error);
    // Kept so that the original exception, with its details, can be raised again if the caller
    // wants errors raised.
    failure = std::current_exception();
  }
  switch (code) {
    case 0: {
      // The record number is asked of the cursor only when RecNo wants it.
      SetRecordInfo(buffer, kRecordNumberUnknown);
      SetBookmarkFlag(buffer, platform::bfCurrent);
      // Runs while the cursor still stands on the fetched record, which GetRecNo() relies on when
      // a calculation asks for the record number.
      GetCalcFields(buffer);
      // The bookmark is taken from the cursor's position, so nothing before this point may leave
      // the cursor on another record.
      cursor_->GetBookmark({buffer + BookmarkOffset(), static_cast<size_t>(BookmarkSize())});
      return platform::grOK;
    }
    case CAIRN_BOF:
      SetRecordInfo(buffer, cursor_->GetRecordNumber());
      return platform::grBOF;
    case CAIRN_EOF:
      SetRecordInfo(buffer, cursor_->GetRecordNumber());
      return platform::grEOF;
    default:
      if (code == CAIRN_NOCURRREC) SetRecordInfo(buffer, cursor_->GetRecordNumber());
      // Without do_check the caller learns only grError. With it, a caught exception is rethrown
      // and a plain code is raised through CheckError().
      if (do_check) {
        if (failure) std::rethrow_exception(failure);
        cursor_->CheckError(static_cast<uint16_t>(code));
      }
      return platform::grError;
  }
}

bool TCairnDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  // A newly inserted record carries the flag bfInserted and has no stored counterpart to read, so
  // it gives false.
  if (cursor_ == nullptr || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != platform::bfCurrent) return false;
  // The cursor may stand elsewhere, since filling the window moves it. It is brought back to the
  // active record before the read.
  UpdateCursorPos();
  return cursor_->GetCurrentRecord(RecordOf(buffer)) == 0;
}

int TCairnDataSet::FetchScreenful(const std::function<int()>& fill) {
  if (cursor_ == nullptr) return fill();
  // A remote cursor fetches a screenful per request while the window fills.
  const int32_t configured = cursor_->BlockReadSize();
  // The larger of the two sizes is used: a window of 25 buffers with a block size of 10 reads 25
  // at a time, with a block size of 100 it reads 100.
  cursor_->SetBlockReadSize(std::max(BufferCount(), block_read_size_));
  // Lives until the function returns, so it spans the whole fill.
  const ReadRun run(*cursor_);
  // The size the cursor had before is put back afterwards, so the larger block applies to this
  // fill only.
  return WithRelease(fill, [&] { cursor_->SetBlockReadSize(configured); });
}

int TCairnDataSet::GetNextRecords() {
  return FetchScreenful([this] { return TDataSet::GetNextRecords(); });
}

int TCairnDataSet::GetPriorRecords() {
  return FetchScreenful([this] { return TDataSet::GetPriorRecords(); });
}

void TCairnDataSet::InternalInitRecord(TRecordBuffer buffer) { cursor_->InitRecord(RecordOf(buffer)); }

void TCairnDataSet::InitRecord(TRecordBuffer buffer) {
  TDataSet::InitRecord(buffer);
  SetRecordInfo(buffer, 0);
  // This flag is how GetCurrentRecord() tells a new record from a fetched one.
  SetBookmarkFlag(buffer, platform::bfInserted);
}

void TCairnDataSet::ClearCalcFields(TRecordBuffer buffer) {
  // Calculated values lie directly behind the record. Zeroing them also clears the leading byte of
  // each value, which marks it as null until a calculation assigns it.
  std::memset(buffer + record_size_, 0, static_cast<size_t>(CalcFieldsSize()));
}

void TCairnDataSet::InternalFirst() { cursor_->First(); }
void TCairnDataSet::InternalLast() { cursor_->Last(); }
void TCairnDataSet::InternalRefresh() { cursor_->Refresh(); }

// ---- Counts and numbers

int TCairnDataSet::GetCursorRecordCount() {
  // Gives the cursor's own count whatever the engine's FilterRecordCounts setting, unlike
  // GetRecordCount().
  CheckActive();
  return cursor_ != nullptr ? cursor_->GetRecordCount() : 0;
}

int TCairnDataSet::GetRecordCount() {
  CheckActive();
  if (cursor_ == nullptr) return 0;
  // If a filter leaves 40 of 1000 records, the result is 40 with the engine setting on and 1000
  // with it off. A live query result is treated like a filtered cursor.
  if (!FilterRecordCounts() && (cursor_->Filtered() || IsLiveResult(*cursor_))) {
    return cursor_->GetTotalRecordCount();
  }
  return cursor_->GetRecordCount();
}

bool TCairnDataSet::IsSequenced() {
  if (cursor_ == nullptr) return false;
  // With the setting on, a range alone does not rule out record numbers, but a filter or a live
  // result does.
  if (FilterRecordCounts()) return !cursor_->Filtered() && !IsLiveResult(*cursor_);
  // The count then ignores filters: record numbers beyond the shown records must not be asked for.
  return !cursor_->Filtered() && !cursor_->RangeActive();
}

int TCairnDataSet::GetRecNo() {
  CheckActive();
  const bool calculating = State() == platform::dsCalcFields;
  TRecordBuffer buffer = calculating ? CalcBuffer() : ActiveBuffer();
  if (buffer == nullptr) return 0;
  int32_t number = 0;
  std::memcpy(&number, buffer + InfoOffset(), sizeof number);
  // A number already stored in the buffer is returned without touching the cursor. Only the marker
  // left by GetRecord() leads to a lookup.
  if (number != kRecordNumberUnknown) return number;
  // While its calculated fields are computed the cursor stands on the record being fetched.
  if (!calculating) UpdateCursorPos();
  number = cursor_->GetRecordNumber();
  // Stored in the buffer, so asking again for the same record costs nothing until it is fetched
  // anew.
  SetRecordInfo(buffer, number);
  return number;
}

void TCairnDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  // Moving to the record already shown is no scroll: no events fire and the window is not rebuilt.
  if (value == RecNo()) return;
  DoBeforeScroll();
  cursor_->SetRecordNumber(value);
  // The cursor has moved behind the buffers' back, so the window is refilled around its new
  // position.
  Resync({platform::rmCenter});
  DoAfterScroll();
}

void TCairnDataSet::SetBlockReadSize(int size) {
  TDataSet::SetBlockReadSize(size);
  // A size of 0 or less reaches the base class but leaves the remembered size alone.
  // InternalOpen() hands that size to the next cursor.
  if (size <= 0 || size == block_read_size_) return;
  block_read_size_ = size;
  if (cursor_ != nullptr) cursor_->SetBlockReadSize(size);
}

// Picks the buffer that field reads and writes go to in the current state. Null means there is no
// record to work on: GetFieldData() then gives false for a cursor column and SetFieldData() raises
// an error.
TRecordBuffer TCairnDataSet::GetActiveRecordBuffer() {
  switch (State()) {
    case platform::dsSetKey:
      return keys_.Allocated() ? keys_.Record(current_key_).data() : nullptr;
    case platform::dsCalcFields:
      return CalcBuffer();
    case platform::dsFilter:
      return FilterBuffer();
    case platform::dsOldValue:
      // The snapshot taken when an edit, insert or delete began. It is empty while the dataset is
      // closed.
      return old_values_.empty() ? nullptr : old_values_.data();
    case platform::dsEdit:
    case platform::dsInsert:
    case platform::dsNewValue:
      return ActiveBuffer();
    case platform::dsCurValue:
    case platform::dsInternalCalc:
    case platform::dsOpening:
      return nullptr;
    default:
      // An empty dataset can still have an active buffer, but no record is in it.
      return IsEmpty() ? nullptr : ActiveBuffer();
  }
}

// ---- Bookmarks

platform::TBookmarkFlag TCairnDataSet::GetBookmarkFlag(TRecordBuffer buffer) const {
  // The flag is the byte right after the 4-byte record number.
  return static_cast<platform::TBookmarkFlag>(buffer[InfoOffset() + 4]);
}

void TCairnDataSet::SetBookmarkFlag(TRecordBuffer buffer, platform::TBookmarkFlag flag) {
  buffer[InfoOffset() + 4] = static_cast<uint8_t>(flag);
}

void TCairnDataSet::GetBookmarkData(TRecordBuffer buffer, platform::TBookmark& bookmark) const {
  const uint8_t* start = buffer + BookmarkOffset();
  bookmark.assign(start, start + BookmarkSize());
}

void TCairnDataSet::SetBookmarkData(TRecordBuffer buffer, const platform::TBookmark& bookmark) {
  // A bookmark that is too long is cut to the space available, so it cannot run past its part of
  // the buffer. A shorter one overwrites only the leading bytes.
  std::copy_n(bookmark.begin(), std::min<size_t>(bookmark.size(), static_cast<size_t>(BookmarkSize())),
              buffer + BookmarkOffset());
}

void TCairnDataSet::InternalGotoBookmark(const platform::TBookmark& bookmark) { cursor_->SetToBookmark(bookmark); }

void TCairnDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  platform::TBookmark bookmark;
  // The buffer's stored bookmark leads the cursor back to its record; the record number is not
  // used.
  GetBookmarkData(buffer, bookmark);
  InternalGotoBookmark(bookmark);
}

int TCairnDataSet::CompareBookmarks(const platform::TBookmark& a, const platform::TBookmark& b) {
  // An empty bookmark sorts after a filled one: only `a` empty gives 1, only `b` empty gives -1,
  // both empty gives 0.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  return cursor_ != nullptr ? cursor_->CompareBookmarks(a, b) : 0;
}

bool TCairnDataSet::BookmarkValid(const platform::TBookmark& bookmark) {
  if (cursor_ == nullptr || bookmark.size() != static_cast<size_t>(BookmarkSize())) return false;
  // Testing a bookmark really moves the cursor. The base class is told, so that it does not go on
  // assuming the cursor stands on the active record.
  CursorPosChanged();
  return cursor_->SetToBookmark(bookmark);
}

// ---- Field data

bool TCairnDataSet::GetFieldData(int field_no, void* buffer) {
  TRecordBuffer record = GetActiveRecordBuffer();
  if (record == nullptr || cursor_ == nullptr) return false;
  std::span<uint8_t> value;
  // A null buffer asks only whether the field has a value. The span then stays empty and nothing
  // is copied out.
  if (buffer != nullptr) {
    const FieldDescriptor* descriptor = cursor_->Fields().At(field_no);
    if (descriptor == nullptr) return false;
    value = {static_cast<uint8_t*>(buffer), descriptor->FieldSize()};
  }
  // The cursor answers whether the field is null, and this method whether it has a value, hence
  // the negation.
  return !cursor_->GetFieldData(static_cast<int16_t>(field_no), RecordOf(record), value);
}

bool TCairnDataSet::GetFieldData(platform::TField* field, void* buffer) {
  // Browsing is the common case (every field of every record a grid shows).
  TRecordBuffer record =
      State() == platform::dsBrowse ? (IsEmpty() ? nullptr : ActiveBuffer()) : GetActiveRecordBuffer();
  if (const int no = field->FieldNo(); no > 0) {
    if (record == nullptr || cursor_ == nullptr) return false;
    // The usual path reads straight from the record through the slot prepared by TakeFieldSlots(),
    // without asking the cursor.
    if (static_cast<size_t>(no) < field_slots_.size()) {
      const FieldSlot& slot = field_slots_[static_cast<size_t>(no)];
      return !slot.Read(record, {static_cast<uint8_t*>(buffer), buffer != nullptr ? slot.size : 0});
    }
    // Reached when no slot exists for the number, for instance before TakeFieldSlots() has run.
    std::span<uint8_t> value;
    if (buffer != nullptr) value = {static_cast<uint8_t*>(buffer), static_cast<size_t>(field->DataSize())};
    return !cursor_->GetFieldData(static_cast<int16_t>(field->FieldNo()), RecordOf(record), value);
  }
  switch (State()) {
    case platform::dsBrowse:
    case platform::dsEdit:
    case platform::dsInsert:
    case platform::dsCalcFields:
    case platform::dsBlockRead: {
      if (record == nullptr) return false;
      // Fields without a column live behind the record, each as one flag byte followed by the
      // value. With a record size of 100 and a field offset of 9, the flag is at byte 109 and the
      // value starts at 110.
      const uint8_t* slot = record + record_size_ + field->Offset();
      if (slot[0] != 0 && buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
      return slot[0] != 0;
    }
    default:
      return true;
  }
}

void TCairnDataSet::SetFieldData(platform::TField* field, const void* buffer) {
  const TDataSetState state = State();
  const bool allowed = state == platform::dsEdit || state == platform::dsInsert || state == platform::dsSetKey ||
                       state == platform::dsCalcFields || state == platform::dsFilter ||
                       state == platform::dsNewValue || state == platform::dsInternalCalc;
  TRecordBuffer record = GetActiveRecordBuffer();
  if (!allowed || record == nullptr) platform::DatabaseError(component_messages::kNotInEditMode);
  // A search key can hold only columns of the current index. If the index lists no fields, any
  // column is accepted.
  if (state == platform::dsSetKey &&
      (field->FieldNo() < 1 || (!index_.fields.empty() && !index_.Contains(field->FieldNo())))) {
    platform::DatabaseErrorFmt(component_messages::kFieldNotInIndex, {field->DisplayName()});
  }
  if (field->FieldNo() < 1) {
    uint8_t* slot = record + record_size_ + field->Offset();
    // A null buffer clears the flag and thereby makes the value null. The old value bytes stay but
    // are no longer read.
    slot[0] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr) std::memcpy(slot + 1, buffer, static_cast<size_t>(field->DataSize()));
  } else {
    // While calculated fields are computed, only those may be assigned. The record's own columns
    // must not change under a calculation.
    if (state == platform::dsCalcFields) platform::DatabaseError(component_messages::kNotInEditMode);
    // Read-only fields still accept values in a search key or a filter record, since neither is
    // the stored record being edited.
    if (field->ReadOnly() && state != platform::dsSetKey && state != platform::dsFilter) {
      platform::DatabaseErrorFmt(platform::messages::kFieldReadOnly, {field->DisplayName()});
    }
    // Runs before the write, so a value refused by an exception leaves the record as it was.
    field->Validate(buffer);
    if (field->FieldKind() != platform::fkInternalCalc) {
      cursor_->SetFieldData(static_cast<int16_t>(field->FieldNo()), RecordOf(record),
                            static_cast<const uint8_t*>(buffer));
    }
  }
  // In these three states no change is announced, and dependent columns are not notified either.
  if (state == platform::dsCalcFields || state == platform::dsFilter || state == platform::dsNewValue) return;
  DataEvent(platform::deFieldChange, {field, 0});
  // The flag gathered in InternalOpen() spares the loop below when the cursor has no computed
  // column.
  if (field->FieldKind() != platform::fkData || !has_computed_fields_) return;
  // Computed columns of a live result follow the columns they are computed from.
  for (const auto& other : Fields()) {
    if (other.get() == field || !IsDataLike(other->FieldKind()) || other->FieldNo() < 1) continue;
    const FieldDescriptor* descriptor = cursor_->Fields().At(other->FieldNo());
    // Only the notice is sent; the computed value is not written here. If a total is computed from
    // a price, changing the price announces both fields.
    if (descriptor != nullptr && descriptor->Computed()) DataEvent(platform::deFieldChange, {other.get(), 0});
  }
}

void TCairnDataSet::SetStateFieldValue(TDataSetState state, platform::TField& field, const platform::Variant& value) {
  // Old values are a snapshot to compare against, so they cannot be assigned whatever the field's
  // own settings.
  if (state == platform::dsOldValue)
    platform::DatabaseErrorFmt(platform::messages::kFieldReadOnly, {field.DisplayName()});
  TDataSet::SetStateFieldValue(state, field, value);
}

// ---- Editing

void TCairnDataSet::InternalEdit() {
  if (cursor_ == nullptr) return;
  TRecordBuffer active = ActiveBuffer();
  // Copies only the record part of the buffer. Calculated values, info and bookmark are not in the
  // snapshot.
  const auto keep_old_values = [&] { std::copy_n(active, record_size_, old_values_.begin()); };
  try {
    // The record is read again into the active buffer and locked in one step, so editing starts
    // from what is stored now and not from what was fetched earlier.
    cursor_->CheckError(static_cast<uint16_t>(cursor_->GetCurrentRecord(RecordOf(active), RecordLock::kForEdit)));
  } catch (const ECairnEngineError& error) {
    // Changed by someone else: the buffer shows the record as it is now.
    if (error.Code() == CAIRN_KEYORRECDELETED && cursor_->GetCurrentRecord(RecordOf(active)) == 0) {
      // The buffer now holds different column values, so the ones calculated from them are worked
      // out anew.
      GetCalcFields(active);
    }
    // The snapshot is taken on failure too, so it matches the buffer's refreshed contents. The
    // error still goes on to the caller.
    keep_old_values();
    throw;
  }
  keep_old_values();
}

void TCairnDataSet::InternalPost() {
  // The base class goes first, so if it raises an error nothing is written.
  TDataSet::InternalPost();
  if (State() == platform::dsEdit) {
    cursor_->ModifyRecord(RecordOf(ActiveBuffer()));
  } else if (State() == platform::dsInsert) {
    cursor_->AppendRecord(RecordOf(ActiveBuffer()));
  }
}

void TCairnDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  (void)append;  // the index decides where the record goes
  cursor_->AppendRecord(RecordOf(buffer));
}

void TCairnDataSet::InternalCancel() {
  // Only InternalEdit() took the record with kForEdit, so only an edit has something to give back.
  // Blobs are freed for an insert as well.
  if (State() == platform::dsEdit) cursor_->CancelRecord();
  if (TRecordBuffer active = ActiveBuffer(); active != nullptr) cursor_->Blobs().FreeRecord(RecordOf(active));
}

void TCairnDataSet::DoBeforeDelete() {
  // Taken before the base class runs, so old values are already those of the doomed record during
  // the rest of the delete.
  std::copy_n(ActiveBuffer(), record_size_, old_values_.begin());
  TDataSet::DoBeforeDelete();
}

void TCairnDataSet::InternalDelete() {
  if (cursor_ == nullptr) return;
  // Blobs still open for the record are let go before it is deleted.
  InternalCancel();
  FreeFieldBuffers();
  cursor_->DeleteRecord(RecordOf(ActiveBuffer()));
}

void TCairnDataSet::Post() {
  TDataSet::Post();
  // The base call leaves the dsSetKey state in place, so the key edit is ended here. Post() passes
  // true and Cancel() false to tell the two endings apart.
  if (State() == platform::dsSetKey) EndKeyEdit(true);
}

void TCairnDataSet::Cancel() {
  TDataSet::Cancel();
  if (State() == platform::dsSetKey) EndKeyEdit(false);
}

void TCairnDataSet::DoOnNewRecord() {
  TRecordBuffer active = ActiveBuffer();
  bool copied = false;
  if (copy_on_append_ && active != nullptr) {
    UpdateCursorPos();
    // The copy counts only if the cursor returns 0. Otherwise the new record is treated as a blank
    // one.
    copied = cursor_->CloneCurrentRecord(RecordOf(active)) == 0;
  }
  if (copied) {
    // Old values then equal the copied ones, so copied columns do not look changed. Without a copy
    // the snapshot is a freshly initialised record.
    std::copy_n(active, record_size_, old_values_.begin());
  } else {
    cursor_->InitRecordBuffer({old_values_.data(), static_cast<size_t>(record_size_)});
  }
  // Comes last, so a handler for new records sees the copied values and can overwrite them.
  TDataSet::DoOnNewRecord();
}

void TCairnDataSet::FlushBuffers() {
  // A closed dataset raises an error here instead of silently flushing nothing.
  CheckActive();
  if (cursor_ != nullptr) cursor_->FlushBuffers();
}

}  // namespace cairn

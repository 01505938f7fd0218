// Datasets: opening and closing, states and notifications, fields and their data.
#include "platform/dataset/dataset.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/dataset/data_source.h"
#include "platform/dataset/streams.h"
#include "platform/locale/bcd.h"

namespace platform {
namespace {

// Size of the local buffers that hold a value in native form. A type added to DataConvert must not
// need more than this.
constexpr int kLargestConvertedSize = 34;  // a TBcd

// Types that one field class reads alike.
int TypeFamily(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
      return 1;
    case ftInteger:
    case ftAutoInc:
      return 2;
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
      return 3;
    default:
      // Gives each remaining type a number of its own, away from 1 to 3, so it matches nothing but
      // itself.
      return 100 + type;
  }
}

}  // namespace

TDataSet::TDataSet() : fields_(*this), field_defs_(this) {}

TDataSet::~TDataSet() {
  // The subclass has closed the dataset; what remains are the links other objects hold.
  std::vector<TDataSource*> sources;
  // The list is emptied before any source is told, so handlers that reach back into this dataset
  // cannot disturb the loop.
  sources.swap(data_sources_);
  for (TDataSource* source : sources) {
    // Must come before UpdateState, which would otherwise ask this dying dataset for its state.
    source->dataset_ = nullptr;
    source->UpdateState();
  }
  for (TField* field : referring_lookup_fields_) field->ForgetLookupDataSet();
}

void TDataSet::SetActive(bool active) {
  if (active) {
    Open();
  } else {
    Close();
  }
}

void TDataSet::Open() {
  if (state_ != dsInactive) return;
  // Runs while the dataset is still inactive, so a handler that throws stops the open with nothing
  // to undo.
  DoBeforeOpen();
  // Set directly and not through SetState, so the sources hear nothing until the cursor is open
  // and the state is dsBrowse.
  state_ = dsOpening;
  try {
    OpenCursor(false);
  } catch (...) {
    CloseAfterFailedOpen();
    throw;
  }
  SetState(dsBrowse);
  DoAfterOpen();
  // An empty dataset has no record to arrive at, so AfterScroll does not run for it.
  if (!IsEmpty()) DoAfterScroll();
}

void TDataSet::CloseAfterFailedOpen() {
  // No event is sent, since the sources were never told of the opening. CloseCursor then releases
  // whatever OpenCursor had set up before it failed.
  state_ = dsInactive;
  try {
    CloseCursor();
  } catch (...) {
    // The open's own failure is the one to report.
  }
}

void TDataSet::Close() {
  if (state_ == dsInactive) return;
  DoBeforeClose();
  // The sources hear of the close before the cursor goes, so links can let go while the buffers
  // still exist.
  SetState(dsInactive);
  CloseCursor();
  DoAfterClose();
}

void TDataSet::OpenCursor(bool info_query) {
  // An info query only reads the field definitions; it sets up no buffers or records.
  if (info_query) {
    InternalInitFieldDefs();
    return;
  }
  // Noted before InternalOpen: with no fields defined beforehand, the dataset runs on default
  // fields until it closes.
  default_fields_ = fields_.Count() == 0;
  InternalOpen();
  wanted_buffer_count_ = std::max(wanted_buffer_count_, 1);
  buffer_count_ = wanted_buffer_count_;
  // The list is kept one buffer longer than the window, here and in ApplyBufferCount.
  SetBufListSize(buffer_count_ + 1);
  ClearBuffers();
  GetNextRecords();
  bof_ = true;
  // An empty dataset is at its beginning and its end at once; otherwise the end is not known to be
  // reached yet.
  eof_ = record_count_ == 0;
}

void TDataSet::CloseCursor() {
  SetBufListSize(0);
  ClearBuffers();
  calc_buffer_ = nullptr;
  filter_buffer_ = nullptr;
  InternalClose();
  default_fields_ = false;
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
  } else {
    OpenCursor(true);
  }
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(messages::kDataSetClosed);
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError(messages::kDataSetOpen);
}

void TDataSet::SetState(TDataSetState value) {
  if (state_ == value) return;
  state_ = value;
  // Each real change of state starts with an unmodified record. Temporary states skip this method
  // and so leave the flag alone.
  modified_ = false;
  DataEvent(deUpdateState);
}

// Switches the state without telling anyone: while the depth is above zero, DataEvent sends
// nothing to the sources. Calls may nest, provided each caller hands the value it got back to
// RestoreState.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  TDataSetState saved = state_;
  state_ = value;
  ++temp_state_depth_;
  return saved;
}

void TDataSet::RestoreState(TDataSetState value) {
  state_ = value;
  if (temp_state_depth_ > 0) --temp_state_depth_;
}

void TDataSet::DataEvent(TDataEvent event, DataEventInfo info) {
  // The dataset's own bookkeeping comes before the filters below, so modified_ and the calculated
  // fields stay right even with controls disabled or no source attached.
  switch (event) {
    case deFieldChange:
      if (info.field != nullptr) {
        // A change to a calculated or lookup field does not mark the record as modified.
        if (info.field->FieldKind() == fkData || info.field->FieldKind() == fkInternalCalc) modified_ = true;
        UpdateCalcFields();
        if (info.field->OnChange) info.field->OnChange(*info.field);
      }
      break;
    case dePropertyChange:
      field_defs_.SetUpdated(false);
      break;
    default:
      break;
  }
  if (temp_state_depth_ > 0 || data_sources_.empty()) return;
  // During block reading the links would have to redraw for each record; SetBlockReadSize sends
  // one refresh when it ends.
  if (state_ == dsBlockRead && (event == deDataSetChange || event == deDataSetScroll || event == deRecordChange)) {
    return;
  }
  if (disable_count_ > 0) {
    // Controls still write their pending text and hear of the close; the rest waits for
    // EnableControls.
    bool passes = (event == deUpdateState && state_ == dsInactive) || event == deCheckBrowseMode ||
                  event == deUpdateRecord || event == deFocusControl;
    if (!passes) {
      events_held_ = true;
      return;
    }
  }
  for (TDataSource* source : std::vector<TDataSource*>(data_sources_)) {
    // A handler may have taken a later source away.
    if (std::find(data_sources_.begin(), data_sources_.end(), source) != data_sources_.end()) {
      source->DataEvent(event, info);
    }
  }
}

void TDataSet::DisableControls() {
  // Only the outermost call notes the state, so EnableControls compares with the state from before
  // the whole nested stretch.
  if (disable_count_++ == 0) {
    disable_state_ = state_;
    events_held_ = false;
  }
}

void TDataSet::EnableControls() {
  if (disable_count_ == 0 || --disable_count_ > 0) return;
  // A change that was undone meanwhile, such as browse to edit and back, is not announced.
  if (disable_state_ != state_) DataEvent(deUpdateState);
  // However many events were held, the links get one full refresh, and none if the dataset has
  // closed.
  if (events_held_ && state_ != dsInactive) DataEvent(deDataSetChange);
  events_held_ = false;
}

void TDataSet::SetBlockReadSize(int size) {
  block_read_size_ = size;
  if (!Active()) return;
  if (size > 0) {
    // Pending changes are settled before the state moves away from browse or edit.
    CheckBrowseMode();
    SetState(dsBlockRead);
  } else if (state_ == dsBlockRead) {
    SetState(dsBrowse);
    DataEvent(deDataSetChange);
  }
}

bool TDataSet::IsLinkedTo(const TDataSource* source) const {
  // Walks up from the source to its dataset, then to that dataset's own master source, and so on.
  // The list of visited datasets makes sure the walk ends.
  std::vector<const TDataSet*> seen;
  while (source != nullptr) {
    const TDataSet* dataset = source->DataSet();
    if (dataset == nullptr) break;
    if (dataset == this) return true;
    // A circle that does not pass through this dataset ends the walk.
    if (std::find(seen.begin(), seen.end(), dataset) != seen.end()) break;
    seen.push_back(dataset);
    source = dataset->GetDataSource();
  }
  return false;
}

void TDataSet::GetDetailLinkFields(std::vector<TField*>& master_fields, std::vector<TField*>& detail_fields) {
  // There are no linked fields at this level, so both lists come back empty, whatever they held.
  master_fields.clear();
  detail_fields.clear();
}

void TDataSet::AddDataSource(TDataSource* source) {
  data_sources_.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  data_sources_.erase(std::remove(data_sources_.begin(), data_sources_.end(), source), data_sources_.end());
  UpdateBufferCount();
}

void TDataSet::UpdateBufferCount() {
  int count = 1;
  for (TDataSource* source : data_sources_) {
    // The window must suit the largest view: links with 1, 5 and 3 rows give 5, and no links give
    // 1.
    for (TDataLink* link : source->links_) count = std::max(count, link->BufferCount());
  }
  wanted_buffer_count_ = count;
  // In edit, insert and other states the buffers are left as they are; the wish stays in
  // wanted_buffer_count_, which OpenCursor also reads.
  if (count != buffer_count_ && (state_ == dsBrowse || state_ == dsInactive)) ApplyBufferCount(count);
}

void TDataSet::ApplyBufferCount(int count) {
  if (!Active()) {
    buffer_count_ = count;
    return;
  }
  // Done before the buffers change size, so the cursor stands on the active record when Resync
  // fills the window again.
  UpdateCursorPos();
  buffer_count_ = count;
  SetBufListSize(count + 1);
  if (record_count_ > 0) {
    Resync({});
  } else {
    DataEvent(deDataSetChange);
  }
}

void TDataSet::RegisterLookupField(TField* field) { referring_lookup_fields_.push_back(field); }

void TDataSet::UnregisterLookupField(TField* field) {
  referring_lookup_fields_.erase(std::remove(referring_lookup_fields_.begin(), referring_lookup_fields_.end(), field),
                                 referring_lookup_fields_.end());
}

void TDataSet::CreateFields() {
  for (int k = 0; k < field_defs_.Count(); ++k) {
    const TFieldDef& def = field_defs_[k];
    if (def.DataType() == ftUnknown || def.Attributes().Contains(faHiddenCol)) continue;
    // A field that already exists under this name wins over a default one.
    if (fields_.FindField(def.Name()) != nullptr) continue;
    // The mark lets DestroyFields remove these fields later and keep the ones defined beforehand.
    def.CreateField(*this).is_default_ = true;
  }
}

// Ties each field to its column when the dataset opens, and unties it when binding is false.
// Calculated and lookup fields get a place in the calculated area, while data fields get their
// column's number and size.
void TDataSet::BindFields(bool binding) {
  calc_fields_size_ = 0;
  internal_calc_fields_ = false;
  for (const auto& owned : fields_) {
    TField& field = *owned;
    // No direct buffer slot until SetFieldBufferSlot gives one, so a slot from an earlier binding
    // cannot survive.
    field.buffer_offset_ = -1;
    field.buffer_size_ = 0;
    if (!binding) {
      field.field_no_ = 0;
      field.offset_ = 0;
      continue;
    }
    if (field.FieldKind() == fkCalculated || field.FieldKind() == fkLookup) {
      if (field.FieldKind() == fkLookup) {
        if (field.LookupDataSet() == nullptr || field.KeyFields().empty() || field.LookupKeyFields().empty() ||
            field.LookupResultField().empty()) {
          DatabaseErrorFmt(messages::kLookupInfoError, {field.DisplayName()});
        }
        std::vector<TField*> keys;
        // The list is thrown away; the call makes a wrong key name fail now and not when the first
        // value is looked up.
        GetFieldList(keys, field.KeyFields());
      }
      // Negative, so it cannot be mistaken for a column number, which SetFieldBufferSlot expects
      // to be 1 or more.
      field.field_no_ = -1;
      field.offset_ = calc_fields_size_;
      // Each field takes its data plus one byte: sizes 4 and 21 give offsets 0 and 5, and a total
      // of 27.
      calc_fields_size_ += field.DataSize() + 1;
      continue;
    }
    if (field.FieldKind() == fkAggregate) continue;
    const TFieldDef& def = field_defs_.Find(field.FieldName());
    // Types of one family may stand in for each other: an ftInteger field binds to an ftAutoInc
    // column, but not to an ftMemo one.
    if (TypeFamily(def.DataType()) != TypeFamily(field.DataType())) {
      DatabaseErrorFmt(messages::kFieldTypeMismatch,
                       {field.DisplayName(), FieldTypeName(field.DataType()), FieldTypeName(def.DataType())});
    }
    // The source's size decides how many bytes a value takes.
    if (FieldTypeHasSize(def.DataType())) field.size_ = def.Size();
    field.field_no_ = def.FieldNo();
    if (field.FieldKind() == fkInternalCalc) internal_calc_fields_ = true;
  }
}

void TDataSet::SetFieldBufferSlot(TField& field, int offset, int size) {
  // A slot that does not fit is ignored without an error, and the field keeps offset -1. Types
  // whose native form differs are refused, as their bytes need DataConvert first.
  if (field.DataSet() != this || field.FieldNo() < 1 || ConvertsNatively(field.DataType()) || offset < 0 || size < 0) {
    return;
  }
  field.buffer_offset_ = offset;
  // Limits the slot to the field's own data size, so a wider column does not yield more bytes than
  // the field expects.
  field.buffer_size_ = std::min(size, field.DataSize());
}

void TDataSet::DestroyFields() { fields_.RemoveDefaultFields(); }

void TDataSet::GetFieldList(std::vector<TField*>& list, std::string_view names) const {
  list.clear();
  size_t start = 0;
  // Runs once even for an empty string, where the empty name is skipped. "VendorID; Name" gives
  // two fields in that order, with the blank trimmed; repeated names stay repeated.
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string_view::npos) end = names.size();
    std::string_view name = names.substr(start, end - start);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty()) list.push_back(&FieldByName(name));
    start = end + 1;
  }
}

Variant TDataSet::FieldValues(std::string_view names) const {
  std::vector<TField*> fields;
  GetFieldList(fields, names);
  // One name gives the bare value; several names, or none, give an array in the order of the
  // names.
  if (fields.size() == 1) return fields[0]->Value();
  std::vector<Variant> values;
  for (TField* field : fields) values.push_back(field->Value());
  return Variant::ArrayOf(std::move(values));
}

void TDataSet::SetFieldValues(std::string_view names, const Variant& values) {
  std::vector<TField*> fields;
  GetFieldList(fields, names);
  // A single field also accepts an array, and then takes its first item below.
  if (fields.size() == 1 && !values.IsArray()) {
    fields[0]->SetValue(values);
    return;
  }
  const std::vector<Variant>& items = values.Items();
  // Stops at the shorter of the two lists, so surplus fields keep their values and surplus values
  // are ignored.
  for (size_t k = 0; k < fields.size() && k < items.size(); ++k) fields[k]->SetValue(items[k]);
}

void TDataSet::ClearFields() {
  if (state_ != dsEdit && state_ != dsInsert) DatabaseError(messages::kNotEditing);
  for (const auto& field : fields_) {
    // Calculated and lookup fields are left out, since their values are worked out and not
    // entered.
    if (field->FieldKind() == fkData) field->Clear();
  }
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::ComputeCalcFields(TRecordBuffer buffer) {
  // Saved because a calculation may start another one for a different buffer; it is put back on a
  // throw as well.
  TRecordBuffer saved_buffer = calc_buffer_;
  // In this state GetActiveRecordBuffer answers calc_buffer_, so the handlers work on the given
  // record and not the active one, and the sources hear nothing.
  TempState temp(*this, dsCalcFields);
  calc_buffer_ = buffer;
  try {
    ClearCalcFields(buffer);
    CalculateFields(buffer);
  } catch (...) {
    calc_buffer_ = saved_buffer;
    throw;
  }
  calc_buffer_ = saved_buffer;
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  (void)buffer;
  // Lookup values are found first, so that an OnCalcFields handler can use them.
  for (const auto& field : fields_) {
    if (field->FieldKind() == fkLookup) field->CalcLookupValue();
  }
  DoOnCalcFields();
}

void TDataSet::FreeFieldBuffers() {
  for (const auto& field : fields_) field->FreeBuffers();
}

void TDataSet::UpdateCalcFields() {
  // Outside edit and insert the record does not change under the user, so there is nothing to work
  // out again.
  if (!auto_calc_fields_ || (state_ != dsEdit && state_ != dsInsert)) return;
  TRecordBuffer buffer = ActiveBuffer();
  if (buffer != nullptr) GetCalcFields(buffer);
}

// Picks the record that fields read from and write to in the current state. Null means there is no
// such record, so callers must check for it.
TRecordBuffer TDataSet::GetActiveRecordBuffer() {
  switch (state_) {
    case dsCalcFields:
      return calc_buffer_;
    case dsFilter:
      return filter_buffer_;
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      return ActiveBuffer();
    case dsBrowse:
    case dsBlockRead:
      // An empty dataset still has a buffer but no record in it. Insert state does not make this
      // test, because the new record may be the first one.
      return IsEmpty() ? nullptr : ActiveBuffer();
    default:
      return nullptr;
  }
}

bool TDataSet::ReadConvertedFieldData(TField* field, void* buffer) {
  alignas(8) uint8_t native[kLargestConvertedSize] = {};
  // A null buffer only asks whether the field has a value, and then nothing is converted.
  bool has_value = GetFieldData(field, buffer != nullptr ? native : nullptr);
  if (has_value && buffer != nullptr) DataConvert(*field, native, buffer, false);
  return has_value;
}

void TDataSet::WriteFieldData(TField* field, const void* buffer, bool native_format) {
  // A null buffer holds nothing to convert, so it is passed on as it is.
  if (native_format || buffer == nullptr || !ConvertsNatively(field->DataType())) {
    SetFieldData(field, buffer);
    return;
  }
  alignas(8) uint8_t native[kLargestConvertedSize] = {};
  DataConvert(*field, buffer, native, true);
  SetFieldData(field, native);
}

// Converts between the form a field works with and the form kept in the record. Values are copied
// with memcpy because the raw buffers need not be aligned for their type.
void TDataSet::DataConvert(TField& field, const void* source, void* dest, bool to_native) {
  switch (field.DataType()) {
    case ftDate:
    case ftTime: {
      if (to_native) {
        DateTime value;
        std::memcpy(&value, source, sizeof value);
        TimeStamp stamp = DateTimeToTimeStamp(value);
        // A date keeps only its day number and a time only its milliseconds, so both fit in 32
        // bits.
        int32_t native = field.DataType() == ftDate ? stamp.day : stamp.time;
        std::memcpy(dest, &native, sizeof native);
      } else {
        int32_t native;
        std::memcpy(&native, source, sizeof native);
        // A time has no day of its own, so kDateDelta fills that part of the stamp.
        TimeStamp stamp = field.DataType() == ftDate ? TimeStamp{native, 0} : TimeStamp{kDateDelta, native};
        DateTime value = TimeStampToDateTime(stamp);
        std::memcpy(dest, &value, sizeof value);
      }
      break;
    }
    case ftDateTime: {
      if (to_native) {
        DateTime value;
        std::memcpy(&value, source, sizeof value);
        TimeStamp stamp = DateTimeToTimeStamp(value);
        // Stored as one count of milliseconds: day 2 with 500 ms gives 2 * 86,400,000 + 500 =
        // 172,800,500.
        double native = static_cast<double>(stamp.day) * kMSecsPerDay + stamp.time;
        std::memcpy(dest, &native, sizeof native);
      } else {
        double native;
        std::memcpy(&native, source, sizeof native);
        // Takes the count apart again: 172,800,500 gives day 2 and a rest of 500 ms.
        double day = std::floor(native / kMSecsPerDay);
        TimeStamp stamp{static_cast<int32_t>(day), static_cast<int32_t>(native - day * kMSecsPerDay)};
        DateTime value = TimeStampToDateTime(stamp);
        std::memcpy(dest, &value, sizeof value);
      }
      break;
    }
    case ftBCD: {
      if (to_native) {
        Currency value;
        std::memcpy(&value, source, sizeof value);
        TBcd bcd;
        // A value that does not fit the field's size raises an error and is not cut short; dest is
        // not written in that case.
        if (!CurrencyToBCD(field.Size(), bcd, value)) {
          DatabaseErrorFmt(messages::kFieldValueTooLarge, {CurrToStr(value), field.DisplayName()});
        }
        WriteBcd(bcd, static_cast<uint8_t*>(dest));
      } else {
        Currency value = BCDToCurrency(ReadBcd(static_cast<const uint8_t*>(source)));
        std::memcpy(dest, &value, sizeof value);
      }
      break;
    }
    default:
      // The remaining types look the same in both forms, so dest must have room for DataSize
      // bytes.
      std::memcpy(dest, source, static_cast<size_t>(field.DataSize()));
      break;
  }
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  (void)mode;
  // There is no blob storage at this level, so a dataset with blob fields has to supply its own
  // streams.
  DatabaseErrorFmt(messages::kBlobNotSupported, {field.DisplayName()});
}

int TDataSet::GetBlobFieldData(int field_no, std::vector<uint8_t>& buffer) {
  TField* field = FieldByNumber(field_no);
  if (field == nullptr) DatabaseErrorFmt(messages::kFieldNotFound, {IntToStr(field_no)});
  std::vector<uint8_t> bytes = CreateBlobStream(*field, bmRead)->ReadAll();
  // The buffer grows but does not shrink: a 40-byte blob read into 100 bytes leaves it at 100 and
  // returns 40. Callers must go by the result, not by the buffer's size.
  if (buffer.size() < bytes.size()) buffer.resize(bytes.size());
  std::copy(bytes.begin(), bytes.end(), buffer.begin());
  return static_cast<int>(bytes.size());
}

Variant TDataSet::GetStateFieldValue(TDataSetState state, TField& field) {
  // Reads the field as if the dataset were in the given state, which selects the record buffer,
  // without any notice to the sources.
  TempState temp(*this, state);
  return field.Value();
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField& field, const Variant& value) {
  // The write happens under the temporary state, so the change it causes is not passed to the
  // sources.
  TempState temp(*this, state);
  field.SetValue(value);
}

TFieldClass TDataSet::GetFieldClass(TFieldType type) const {
  (void)type;
  return &CreateFieldOfType;
}

void TDataSet::DoBeforeOpen() {
  // Calling an empty std::function throws, so this and the methods below skip a handler that is
  // not assigned.
  if (BeforeOpen) BeforeOpen(*this);
}
void TDataSet::DoAfterOpen() {
  if (AfterOpen) AfterOpen(*this);
}
void TDataSet::DoBeforeClose() {
  // Close calls this first, so a handler that throws leaves the dataset open.
  if (BeforeClose) BeforeClose(*this);
}
void TDataSet::DoAfterClose() {
  if (AfterClose) AfterClose(*this);
}
void TDataSet::DoBeforeInsert() {
  if (BeforeInsert) BeforeInsert(*this);
}
void TDataSet::DoAfterInsert() {
  if (AfterInsert) AfterInsert(*this);
}
void TDataSet::DoBeforeEdit() {
  if (BeforeEdit) BeforeEdit(*this);
}
void TDataSet::DoAfterEdit() {
  if (AfterEdit) AfterEdit(*this);
}
void TDataSet::DoBeforePost() {
  if (BeforePost) BeforePost(*this);
}
void TDataSet::DoAfterPost() {
  if (AfterPost) AfterPost(*this);
}
void TDataSet::DoBeforeCancel() {
  if (BeforeCancel) BeforeCancel(*this);
}
void TDataSet::DoAfterCancel() {
  if (AfterCancel) AfterCancel(*this);
}
void TDataSet::DoBeforeDelete() {
  if (BeforeDelete) BeforeDelete(*this);
}
void TDataSet::DoAfterDelete() {
  if (AfterDelete) AfterDelete(*this);
}
void TDataSet::DoBeforeScroll() {
  if (BeforeScroll) BeforeScroll(*this);
}
void TDataSet::DoAfterScroll() {
  if (AfterScroll) AfterScroll(*this);
}
void TDataSet::DoBeforeRefresh() {
  if (BeforeRefresh) BeforeRefresh(*this);
}
void TDataSet::DoAfterRefresh() {
  if (AfterRefresh) AfterRefresh(*this);
}
void TDataSet::DoOnCalcFields() {
  // Called from CalculateFields, after the lookup fields have their values and while the state is
  // dsCalcFields.
  if (OnCalcFields) OnCalcFields(*this);
}
void TDataSet::DoOnNewRecord() {
  if (OnNewRecord) OnNewRecord(*this);
}

}  // namespace platform

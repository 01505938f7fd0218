/*
 * Drives a cursor that lives on a database server, called the twin here, while the client keeps
 * its own copy of the table structure, the field descriptors, the position and the current record.
 * Opening fills these from the reply, and closing empties them again. Requests that depend on the
 * position send the client's along, because block reads let the twin run ahead of what the caller
 * has seen. Replies that move the cursor bring a new state, and the current record is then
 * forgotten or replaced. While a request is running the server can call back for filters, progress
 * and errors, which ServeCallback answers on the same connection.
 */
#include "engine/cursor/remote/remote_cursor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/engine/data_engine.h"
#include "engine/core/formats/data_file_record.h"
#include "engine/core/remote/message_frame.h"
#include "engine/core/remote/message_items.h"
#include "engine/core/remote/remote_session.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/engine_utils.h"
#include "engine/core/values/field_types.h"
#include "engine/core/values/request_codes.h"
#include "engine/core/values/text_index_words.h"
#include "engine/cursor/interface/field_slot.h"
#include "engine/cursor/interface/record_values.h"
#include "engine/cursor/remote/remote_cursor_blobs.h"
#include "engine/cursor/remote/remote_twin_call.h"

namespace cairn {

namespace {

// The field numbers a locate carries (256 bytes of int16 numbers).
constexpr size_t kLocateFieldSlots = 128;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lifecycle

RemoteCursor::RemoteCursor(RemoteDatabase& database, int32_t twin_handle, OwnedElsewhere /*tag*/)
    : TDataCursor(database),
      database_(database),
      handle_(twin_handle),
      owns_twin_(false),
      blobs_(std::make_unique<RemoteBlobs>(*this)) {}

// The delegated constructor has finished when this body runs, so a throw from here still runs the
// destructor. With owns_twin_ false until the handle has been read, that destructor does not try
// to free a twin that was not obtained.
RemoteCursor::RemoteCursor(RemoteDatabase& database) : RemoteCursor(database, 0, OwnedElsewhere{}) {
  RemoteCall call(database_.OwnerSession().Connection(), REQUEST_CREATECURSOR);
  call.WriteInt32(database_.ServerHandle());
  call.Send();
  handle_ = call.ReadInt32();
  owns_twin_ = true;
}

// Closes first and frees the handle second. Both steps swallow their errors because a destructor
// must not throw, and a failed close still lets the free be tried. A cursor built with
// OwnedElsewhere returns before the free and leaves the twin to its owner.
RemoteCursor::~RemoteCursor() {
  try {
    Close();
  } catch (...) {
  }
  if (!owns_twin_) return;
  try {
    TwinCall call(*this, REQUEST_FREECURSOR);
    call.Send();
  } catch (...) {
    // The handle is abandoned; the server frees it with the session.
  }
}

CursorBlobs& RemoteCursor::Blobs() { return *blobs_; }

// Must run before a remote database is asked for a cursor. The cast inside is unchecked, so the
// installed function may be called only with a RemoteDatabase.
void RemoteCursor::RegisterWithDatabases() {
  RemoteDatabase::RemoteCursors().Install([](TDataDirectory& database, const CursorOptions& options) {
    return MakeCursor(std::make_unique<RemoteCursor>(static_cast<RemoteDatabase&>(database)), options);
  });
}

void RemoteCursor::RaiseNotCarried() const { RaiseError(CAIRN_REMOTEINVREQUEST); }

void RemoteCursor::CheckActive() const {
  if (!Active()) RaiseError(CAIRN_NOCURRREC);
}

void RemoteCursor::CheckPositioned() const { CheckActive(); }

void RemoteCursor::Open() {
  if (Active()) return;
  OpenTwin();
}

// Collects the reply in local variables and changes the members only through TakeOpened, once the
// whole reply has been read. The reply holds the table headers (for a first use), the state and
// the number of the active index, in that order.
void RemoteCursor::OpenTwin() {
  // The twin's open counts a use of the table in its session, whatever the cursor's flags: this
  // database counts the same, so both know when the structure comes with the reply.
  RemoteTableHandle table = database_.OpenTable(
      RealTableName(),
      {.display_name = DisplayName(), .temporary_files = flags_.TemporaryFiles, .exclusive = options_.exclusive});
  State state;
  uint8_t index = 0;
  bool twin_open = false;
  try {
    TwinCall call(*this, REQUEST_OPENCURSOR);
    call.WriteText(RealTableName());
    call.WriteBool(options_.exclusive);
    call.WriteBool(options_.read_only);
    call.Send();
    // Set after Send and not before: a request that fails there has opened nothing that needs
    // closing.
    twin_open = true;
    // The headers come only when this is the first use of the table in the database. For a second
    // cursor on the same table the count is 2 and the reply starts directly with the state, so a
    // wrong count here would misread everything that follows.
    if (database_.UseCount(*table) == 1) table->ReadRemoteHeaders(call);
    ReadState(call, state, state.bookmark);
    index = call.ReadByte();
  } catch (...) {
    // A reply this cursor cannot take leaves no twin open behind it.
    if (twin_open) CloseTwin();
    throw;
  }
  TakeOpened(std::move(table), std::move(state), index);
}

// The table must be in place first, since the record size, the fields and TakeIndex read from it.
// Fields are appended, so the list has to be empty on entry, which CloseTwinAndTable ensures on a
// reopen.
void RemoteCursor::TakeOpened(RemoteTableHandle table, State state, uint8_t index) {
  table_ = std::move(table);
  const std::string database = database_.GetName();
  // Field numbers start at 1, so a table of three fields gives the numbers 1, 2 and 3.
  for (int32_t n = 1; n <= table_->FieldCount(); ++n) {
    fields_.push_back(
        CursorFieldCopy(*table_->FieldDescriptorAt(n), static_cast<int16_t>(n), RealTableName(), database, flags_));
  }
  current_record_.assign(static_cast<size_t>(table_->RecordSize()), 0);
  ForgetCurrent();
  state_ = std::move(state);
  range_active_ = false;
  TakeIndex(index);
}

// Does nothing for a twin owned elsewhere. It is used on error paths and during teardown, hence
// noexcept with errors dropped.
void RemoteCursor::CloseTwin() noexcept {
  if (!owns_twin_) return;
  try {
    TwinCall call(*this, REQUEST_CLOSECURSOR);
    call.Send();
  } catch (...) {
    // The client side closes anyway.
  }
}

// Ends the caller's use as well: the filters are removed from the server and then forgotten here.
// ReopenForStructure calls CloseTwinAndTable instead, which keeps filters_ so that they can be
// sent again.
void RemoteCursor::Close(const CloseOptions& options) {
  if (!Active()) return;
  DropServerFilters();
  filters_.clear();
  CloseTwinAndTable(options);
  EndCallerUse();
}

// Puts the client's side back to its unopened condition, filters_ excepted. The twin is closed
// before the table is released, mirroring OpenTwin, which takes the table first and then opens the
// twin.
void RemoteCursor::CloseTwinAndTable(const CloseOptions& options) {
  kept_.Clear();
  // The client's copies go; the twin's close frees the server's.
  blobs_->Forget();
  text_params_.reset();
  CloseTwin();
  table_.Release({.discard_temporary = options.discard_temporary});
  fields_.clear();
  current_record_.clear();
  ForgetCurrent();
  key_.reset();
  index_name_.clear();
  index_number_ = 0;
  range_active_ = false;
  state_ = {};
}

// Closes and opens the twin again so that the structure is read anew, then restores the index and
// the filters. The index name and the active flags are copied first because the steps below clear
// or change them. A range is not restored: TakeOpened leaves range_active_ false.
void RemoteCursor::ReopenForStructure() {
  const std::string index = index_name_;
  const bool primary = index_number_ == 0;
  std::vector<bool> active;
  for (const std::unique_ptr<RemoteFilter>& filter : filters_) active.push_back(filter->active);
  // The twin's close drops its filters: the server is given each again, under the caller's handle,
  // and those that were active are switched on again.
  DropServerFilters();
  CloseTwinAndTable({});
  OpenTwin();
  // If the index did not survive the change of structure, the cursor stays on the one reported by
  // the open.
  if (!primary && IndexExists(index)) SetIndexName(index);
  // The saved flags match the filters by position, so filters_ must keep its order and size from
  // the copy above to here.
  for (size_t n = 0; n < filters_.size(); ++n) {
    SendFilter(*filters_[n]);
    if (active[n]) SwitchFilter(*filters_[n], true);
  }
}

// The two numberings give different lists: the descriptors of the table itself, or the copies this
// cursor made at opening. A closed cursor gives an empty list and raises nothing.
std::span<const FieldDescriptor> RemoteCursor::FieldDescriptors(FieldNumbering numbering) const {
  if (!Active()) return {};
  return numbering == FieldNumbering::kTable ? table_->FieldDescriptors() : std::span<const FieldDescriptor>(fields_);
}

// Mixes two sources. The last auto-increment value and the update time come from state_, and so
// are as recent as the last reply that carried a state; the rest comes from the table's headers.
TableSettings RemoteCursor::GetTableSettings() const {
  CheckActive();
  const TDataFile& data = table_->DataFile();
  return {.header = {.locale_id = data.GetLocaleID(),
                     .user_major = data.GetUserMajorVersion(),
                     .user_minor = data.GetUserMinorVersion(),
                     .last_auto_inc = state_.last_auto_inc,
                     .blob_block_size = data.GetBlobBlockSize(),
                     .index_page_size = data.GetIndexPageSize(),
                     .description = data.GetDescription(),
                     .encrypted = data.IsEncrypted()},
          .password = table_->GetPassword(),
          .last_updated = state_.last_updated};
}

// ---------------------------------------------------------------------------------------------
// The wire: position, state and records

void RemoteCursor::WritePosition(RemoteCall& call) const {
  // The bookmark is sent at the full key size of the current index. An empty one therefore goes
  // out as zeros, four of them when there is no key, because GetKeySize is then 4.
  std::vector<uint8_t> bookmark = state_.bookmark;
  bookmark.resize(static_cast<size_t>(GetKeySize()), 0);
  std::vector<uint8_t> items;
  ItemWriter writer(items);
  writer.Write(bookmark);
  writer.WriteBool(state_.bof);
  writer.WriteBool(state_.eof);
  call.WriteItems(items);
}

// The reads follow the order of the reply and cannot be rearranged. The bookmark has its own
// parameter because ReadOnwards stores many of them in one shared buffer and passes a scratch
// vector; OpenTwin passes the state's own.
void RemoteCursor::ReadState(RemoteCall& call, State& state, std::vector<uint8_t>& bookmark) {
  state.record_number = call.ReadInt32();
  state.physical_record = call.ReadInt32();
  state.record_count = call.ReadInt32();
  state.record_slots = call.ReadInt32();
  state.last_auto_inc = call.ReadInt32();
  state.last_updated = call.ReadDouble();
  state.total_count = call.ReadInt32();
  const std::span<const uint8_t> key = call.ViewItem();
  bookmark.assign(key.begin(), key.end());
  state.bof = call.ReadBool();
  state.eof = call.ReadBool();
}

// Takes the whole record into current_record_ whatever the size of the caller's buffer, then
// copies as much as fits. An empty span, as TakeFound passes, just keeps the record here.
void RemoteCursor::ReadRecordInto(RemoteCall& call, std::span<uint8_t> record) {
  call.ReadBytes(current_record_);
  current_known_ = true;
  std::copy_n(current_record_.begin(), std::min(record.size(), current_record_.size()), record.begin());
}

// Gives the record the exact size a request carries. With a record size of 100, a buffer of 60
// bytes becomes those 60 and 40 zeros, and one of 120 loses its last 20.
std::vector<uint8_t> RemoteCursor::WholeRecord(std::span<const uint8_t> record) const {
  std::vector<uint8_t> whole(static_cast<size_t>(GetRecordSize()), 0);
  std::copy_n(record.begin(), std::min(record.size(), whole.size()), whole.begin());
  return whole;
}

// Fetches the record on first need, although the method is const. Without a record under the
// cursor (before the first, past the last, or physical record 0) the buffer is zeros and no
// request is sent.
std::span<const uint8_t> RemoteCursor::GetCurrentRecordBuffer() const {
  if (Active() && !current_known_) {
    std::fill(current_record_.begin(), current_record_.end(), 0);
    // Set before the fetch so that the zeros count as known too, and repeated calls without a
    // current record stay free of work.
    current_known_ = true;
    if (state_.physical_record != 0 && !state_.bof && !state_.eof) {
      // This vector only serves as the argument. ReadRecordInto writes the received bytes to
      // current_record_ itself, which is what the caller gets.
      std::vector<uint8_t> record(current_record_.size());
      const_cast<RemoteCursor&>(*this).GetCurrentRecord(record);
    }
  }
  return current_record_;
}

// ---------------------------------------------------------------------------------------------
// Index and keys

void RemoteCursor::TakeIndex(uint8_t number) {
  // Index 0 is the primary one and has an empty index_name_. In physical order, or for a number
  // above kFullTextIndex, key_ stays empty, and that is what makes GetKeySize and CompareBookmarks
  // treat bookmarks as 4-byte numbers.
  index_number_ = number;
  key_.reset();
  index_name_.clear();
  if (number == kPhysicalOrder || number > kFullTextIndex) return;
  const IndexDescriptor& descriptor = table_->IndexDescriptorAt(number);
  if (number != 0) index_name_ = descriptor.Name();
  const CharOrder& order = database_.Engine().Locales().GetLocaleCharOrder(table_->LocaleID());
  key_ = IndexKeyForTable(number, descriptor, table_->DataFile(), order);
}

// Gives the size of a bookmark as well as that of a key. Without a key a bookmark is one int32,
// hence 4; a closed cursor gives 0.
int32_t RemoteCursor::GetKeySize() const {
  if (!Active()) return 0;
  return key_ ? key_->KeyLength() : 4;
}

int32_t RemoteCursor::GetIndexCount() const { return Active() ? table_->IndexCount() : 0; }

IndexDescriptor RemoteCursor::GetIndexDescriptor(int32_t n) const {
  CheckActive();
  return table_->IndexDescriptorAt(n);
}

bool RemoteCursor::IndexExists(std::string_view name) const { return Active() && table_->IndexExists(name); }

bool RemoteCursor::IsDefaultPrimaryIndex() const { return Active() && table_->IsDefaultPrimaryIndex(); }

// Leaves the output untouched when there is no key. FindKey and SetRange pass a buffer of zeros,
// so they then send zeros. The output must have room for GetKeySize() bytes.
void RemoteCursor::BuildKey(std::span<const uint8_t> record, uint8_t* key) const {
  if (key_) key_->BuildKey(record, key);
}

int32_t RemoteCursor::FindIndexForFields(std::span<const int16_t> fields, TextCase text_case) const {
  CheckActive();
  return IndexForFields(*table_, fields_, fields, text_case == TextCase::kInsensitive);
}

// Compares names trimmed and in upper case, so " byamount" selects ByAmount.
void RemoteCursor::SetIndexName(std::string_view name) {
  CheckPositioned();
  const std::string wanted = UpperCaseName(TrimName(name));
  // The test of key_ matters for an empty name: index_name_ is empty both on the primary index and
  // in physical order, and only the primary index has a key.
  if (key_ && UpperCaseName(TrimName(index_name_)) == wanted) return;
  int32_t number = -1;
  // Starts at 0 to include the primary index and runs up to IndexCount() itself, since the
  // secondary indexes are numbered from 1.
  for (int32_t n = 0; n <= table_->IndexCount() && number < 0; ++n) {
    if (UpperCaseName(TrimName(table_->IndexDescriptorAt(n).Name())) == wanted) number = n;
  }
  if (number < 0) RaiseError(CAIRN_INVALIDINDEXNAME, {}, name);
  TwinCall call(*this, REQUEST_SETINDEXNAME);
  WritePosition(call);
  call.WriteText(table_->IndexDescriptorAt(number).Name());
  call.Send();
  TakeState(call);
  // Must come after the request: WritePosition above sized the bookmark by the old index's key,
  // and TakeIndex replaces that key.
  TakeIndex(static_cast<uint8_t>(number));
  // The range goes with the old index.
  range_active_ = false;
  ForgetCurrent();
}

// Asking for the current index succeeds without a request, even in physical order. Switching to
// physical order, or to a number beyond the table's indexes, is refused; the rest goes by name
// through SetIndexName.
void RemoteCursor::SetIndexByNumber(uint8_t number) {
  if (number == IndexNumber()) return;
  CheckPositioned();
  if (number == kPhysicalOrder || number > table_->IndexCount()) RaiseNotCarried();
  SetIndexName(table_->IndexDescriptorAt(number).Name());
}

// Both bookmarks must have the full size of the current key, as CompareKeys receives bare
// pointers.
int RemoteCursor::CompareBookmarks(std::span<const uint8_t> a, std::span<const uint8_t> b) const {
  if (key_) return key_->CompareKeys(a.data(), b.data());
  const int32_t x = bytes::GetI32(a, 0);
  const int32_t y = bytes::GetI32(b, 0);
  // Gives -1, 0 or 1 without subtracting the values, which could overflow. For x = 7 and y = 9 it
  // is 0 - 1 = -1.
  return (x > y) - (x < y);
}

// ---------------------------------------------------------------------------------------------
// Searches and ranges

bool RemoteCursor::TakeFound(RemoteCall& call) {
  // The reply holds the result, the state and the record, in that order. The connection's request
  // count is noted afterwards so that HoldsFoundRecord can tell whether the record is still fresh.
  const bool found = call.ReadBool();
  TakeState(call);
  ReadRecordInto(call, {});
  found_at_ = database_.OwnerSession().Connection().RequestCount();
  return found;
}

bool RemoteCursor::HoldsFoundRecord() const {
  // The record from a search is good only while the connection's request count has not moved.
  // Requests by other users of the same connection end that too, since they could have changed the
  // record.
  return found_at_ && *found_at_ == database_.OwnerSession().Connection().RequestCount() && !state_.bof &&
         !state_.eof && state_.physical_record != 0;
}

// A given key wins over a given record, and with neither the search fails without a request. A
// short key is filled up with zeros: 5 bytes for a key of 12 are followed by 7 zeros.
bool RemoteCursor::FindKey(const KeySearch& search) {
  CheckPositioned();
  if (search.key.empty() && search.record.empty()) return false;
  std::vector<uint8_t> key(static_cast<size_t>(GetKeySize()), 0);
  if (!search.key.empty()) {
    std::copy_n(search.key.begin(), std::min(search.key.size(), key.size()), key.begin());
  } else {
    BuildKey(WholeRecord(search.record), key.data());
  }
  TwinCall call(*this, REQUEST_FIND);
  WritePosition(call);
  call.WriteItems([&] {
    std::vector<uint8_t> items;
    ItemWriter writer(items);
    writer.Write(key);
    writer.WriteNumber<int32_t>(search.partial_length);
    writer.WriteBool(search.nearest);
    // A negative count is sent as 0; cast directly, -1 would become 65535.
    writer.WriteNumber<uint16_t>(static_cast<uint16_t>(std::max(search.field_count, 0)));
    // True here and in Locate, where TakeFound reads a record after the state. SetToBookmark sends
    // false in its last flag and reads no record.
    writer.WriteBool(true);
    return items;
  }());
  call.Send();
  return TakeFound(call);
}

// Empty values mean not found, and this is decided before the fields are checked. After that there
// must be 1 to 128 fields, each with a valid number of this cursor, or the call raises before a
// request is made.
bool RemoteCursor::Locate(const LocateRequest& request) {
  CheckPositioned();
  if (request.values.empty()) return false;
  if (request.fields.empty() || request.fields.size() > kLocateFieldSlots) {
    RaiseError(CAIRN_OUTOFRANGE, std::to_string(request.fields.size()));
  }
  for (const int16_t number : request.fields) {
    if (number < 1 || number > Fields().Count()) RaiseError(CAIRN_OUTOFRANGE, std::to_string(number));
  }
  // The list has a fixed size on the wire. Three fields fill the first 6 bytes of the 256 and the
  // rest stay zero; the count written before the list tells how many are used.
  std::array<uint8_t, kLocateFieldSlots * 2> numbers{};
  for (size_t i = 0; i < request.fields.size(); ++i) std::memcpy(numbers.data() + i * 2, &request.fields[i], 2);
  TwinCall call(*this, REQUEST_LOCATE);
  WritePosition(call);
  call.WriteItems([&] {
    std::vector<uint8_t> items;
    ItemWriter writer(items);
    writer.WriteNumber<int16_t>(static_cast<int16_t>(request.fields.size()));
    writer.Write(numbers);
    writer.Write(WholeRecord(request.values));
    writer.WriteBool(request.case_insensitive);
    writer.WriteNumber<uint16_t>(static_cast<uint16_t>(std::max<int16_t>(request.partial_length, 0)));
    writer.WriteBool(true);
    return items;
  }());
  call.Send();
  return TakeFound(call);
}

// Sends two keys of the current index's size, each with its field count. In each bound a given key
// wins over a given record.
void RemoteCursor::SetRange(const RangeBound& start, const RangeBound& end) {
  CheckPositioned();
  // A missing bound is an all-zero key; the twin fills the rest of each bound itself.
  const auto bound = [&](const RangeBound& given) {
    std::vector<uint8_t> key(static_cast<size_t>(GetKeySize()), 0);
    if (!given.key.empty()) {
      std::copy_n(given.key.begin(), std::min(given.key.size(), key.size()), key.begin());
    } else if (!given.record.empty()) {
      BuildKey(WholeRecord(given.record), key.data());
    }
    return key;
  };
  const std::vector<uint8_t> start_key = bound(start);
  const std::vector<uint8_t> end_key = bound(end);
  TwinCall call(*this, REQUEST_SETRANGE);
  WritePosition(call);
  call.WriteItems([&] {
    std::vector<uint8_t> items;
    ItemWriter writer(items);
    writer.Write(start_key);
    writer.WriteNumber<int32_t>(start.field_count);
    writer.Write(end_key);
    writer.WriteNumber<int32_t>(end.field_count);
    return items;
  }());
  call.Send();
  TakeState(call);
  // Set after the reply has been taken, so a request that throws leaves the flag as it was.
  range_active_ = true;
  ForgetCurrent();
}

void RemoteCursor::ResetRange() {
  CheckPositioned();
  TwinCall call(*this, REQUEST_RESETRANGE);
  WritePosition(call);
  call.Send();
  range_active_ = false;
  TakeState(call);
  ForgetCurrent();
}

// ---------------------------------------------------------------------------------------------
// Moving and reading

void RemoteCursor::First() {
  // No position is sent, because the first record does not depend on where the cursor stands. The
  // same holds for Last.
  CheckPositioned();
  TwinCall call(*this, REQUEST_SETTOBEGIN);
  call.Send();
  TakeState(call);
  ForgetCurrent();
}

void RemoteCursor::Last() {
  CheckPositioned();
  TwinCall call(*this, REQUEST_SETTOEND);
  call.Send();
  TakeState(call);
  ForgetCurrent();
}

// Hands out one record per call from a block fetched in one request, and returns that record's
// status. The client's state moves record by record, not by block, so it describes the record the
// caller has just been given.
int32_t RemoteCursor::ReadOnwards(std::span<uint8_t> record, bool forward) {
  CheckPositioned();
  const size_t record_size = current_record_.size();
  const size_t key_size = static_cast<size_t>(GetKeySize());
  // Kept records serve one direction only. When the caller turns round, a new block is fetched.
  if (kept_.Empty() || kept_.forward != forward) {
    const int32_t wanted = BlockReadSize();
    TwinCall call(*this, forward ? REQUEST_GETNEXTRECORD : REQUEST_GETPRIORRECORD);
    // With ten records fetched and three handed out, the position sent is that of the third, so a
    // new block starts from where the caller is and not from where the twin stopped.
    WritePosition(call);
    call.WriteInt32(wanted);
    call.Send();
    kept_.Clear();
    kept_.forward = forward;
    kept_.bookmarks.resize(static_cast<size_t>(wanted) * key_size);
    kept_.records.resize(static_cast<size_t>(wanted) * record_size);
    try {
      std::vector<uint8_t> bookmark;
      for (int32_t i = 0; i < wanted; ++i) {
        KeptRecord& kept = kept_.entries.emplace_back();
        kept.status = call.ReadInt16();
        ReadState(call, kept.state, bookmark);
        // Bookmarks lie in slots of key_size bytes, so one of another length would spoil its
        // neighbours or be read back wrongly.
        if (bookmark.size() != key_size) RaiseError(CAIRN_UNCOMPRESS);
        std::copy(bookmark.begin(), bookmark.end(),
                  kept_.bookmarks.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(i) * key_size));
        call.ReadBytes(std::span(kept_.records).subspan(static_cast<size_t>(i) * record_size, record_size));
        // The block ends at the first status other than 0 and can be shorter than asked for. That
        // last entry is kept, so the caller gets its status after the good records.
        if (kept.status != 0) break;
      }
    } catch (...) {
      // A block read in part is dropped whole, so no incomplete entry is handed out later.
      kept_.Clear();
      throw;
    }
  }
  const size_t at = kept_.next++;
  const KeptRecord& next = kept_.entries[at];
  // Copied field by field because the bookmark in the kept state is empty: ReadState put it in the
  // scratch vector, and it is taken from the shared buffer below.
  state_.record_number = next.state.record_number;
  state_.physical_record = next.state.physical_record;
  state_.record_count = next.state.record_count;
  state_.record_slots = next.state.record_slots;
  state_.last_auto_inc = next.state.last_auto_inc;
  state_.last_updated = next.state.last_updated;
  state_.total_count = next.state.total_count;
  state_.bof = next.state.bof;
  state_.eof = next.state.eof;
  // Entry 2 with a key of 4 bytes and a record of 100 has its bookmark at bytes 8 to 11 and its
  // record at 200 to 299.
  const auto bookmark = kept_.bookmarks.begin() + static_cast<std::ptrdiff_t>(at * key_size);
  state_.bookmark.assign(bookmark, bookmark + static_cast<std::ptrdiff_t>(key_size));
  const auto kept_record = kept_.records.begin() + static_cast<std::ptrdiff_t>(at * record_size);
  if (next.status == 0) {
    std::copy_n(kept_record, record_size, current_record_.begin());
  } else {
    std::fill(current_record_.begin(), current_record_.end(), 0);
  }
  current_known_ = true;
  // Ends the shortcut of an earlier search, so GetCurrentRecord asks the twin again.
  found_at_.reset();
  const size_t copied = std::min(record.size(), record_size);
  std::copy_n(current_record_.begin(), copied, record.begin());
  // The part of the buffer beyond the record is cleared here, whereas GetCurrentRecord leaves it
  // as it was.
  std::fill(record.begin() + static_cast<std::ptrdiff_t>(copied), record.end(), 0);
  return next.status;
}

bool RemoteCursor::SetRecordNumber(int32_t n) {
  CheckPositioned();
  TwinCall call(*this, REQUEST_SETTORECNO);
  call.WriteInt32(n);
  call.Send();
  TakeState(call);
  ForgetCurrent();
  // The cursor may have moved even when this is false: the state is whatever the twin reported,
  // and only landing on n itself counts as success.
  return !state_.bof && !state_.eof && state_.record_number == n;
}

// The bookmark is brought to the current key size, so it should come from the same index order.
// The state is taken from the reply even when nothing was found.
bool RemoteCursor::SetToBookmark(std::span<const uint8_t> bookmark, SeekMatch match) {
  CheckPositioned();
  std::vector<uint8_t> sent(static_cast<size_t>(GetKeySize()), 0);
  std::copy_n(bookmark.begin(), std::min(bookmark.size(), sent.size()), sent.begin());
  TwinCall call(*this, REQUEST_SETTOBOOKMARK);
  call.WriteItems([&] {
    std::vector<uint8_t> items;
    ItemWriter writer(items);
    writer.Write(sent);
    writer.WriteBool(match == SeekMatch::kNearest);
    writer.WriteBool(false);
    return items;
  }());
  call.Send();
  const bool found = call.ReadBool();
  TakeState(call);
  ForgetCurrent();
  return found;
}

void RemoteCursor::SetToCursor(TDataCursor& other) {
  CheckPositioned();
  auto* twin = dynamic_cast<RemoteCursor*>(&other);
  // The request names the other cursor by its server handle, which has a meaning only within the
  // same session. The null test comes first because the cast fails for a cursor that is not
  // remote.
  if (twin == nullptr || &twin->database_.OwnerSession() != &database_.OwnerSession() || !twin->Active()) {
    RaiseNotCarried();
  }
  TwinCall call(*this, REQUEST_SETTOCURSOR);
  WritePosition(call);
  call.WriteInt32(twin->handle_);
  twin->kept_.Clear();
  // The other cursor's position is sent too, since its twin may be ahead of it after a block read.
  twin->WritePosition(call);
  call.Send();
  TakeState(call);
  ForgetCurrent();
}

// ---------------------------------------------------------------------------------------------
// Records

int32_t RemoteCursor::GetCurrentRecord(std::span<uint8_t> record, RecordLock lock) {
  CheckPositioned();
  // Right after a search that returned this record, it is served from memory with status 0. A
  // request for a lock goes to the server regardless, because only the server can grant it.
  if (lock == RecordLock::kNone && HoldsFoundRecord()) {
    std::copy_n(current_record_.begin(), std::min(record.size(), current_record_.size()), record.begin());
    return 0;
  }
  TwinCall call(*this, REQUEST_GETCURRECORD);
  WritePosition(call);
  call.WriteItems([&] {
    std::vector<uint8_t> items;
    ItemWriter writer(items);
    writer.Write(WholeRecord(record));
    writer.WriteBool(lock == RecordLock::kForEdit);
    return items;
  }());
  call.Send();
  const int16_t status = call.ReadInt16();
  TakeState(call);
  ReadRecordInto(call, record);
  return status;
}

int32_t RemoteCursor::CloneCurrentRecord(std::span<uint8_t> record) {
  CheckPositioned();
  TwinCall call(*this, REQUEST_CLONECURRECORD);
  WritePosition(call);
  call.Send();
  const int16_t status = call.ReadInt16();
  TakeState(call);
  // Read into a buffer of its own, so that a refused clone leaves the caller's record unchanged
  // and current_record_ is not replaced.
  std::vector<uint8_t> clone(current_record_.size());
  call.ReadBytes(clone);
  if (status == 0) {
    // The twin opened a copy of each BLOB; their bytes follow, one size per BLOB field. A BLOB
    // cannot be opened here yet, so a clone whose BLOBs hold bytes is refused; empty ones are null.
    int16_t number = 0;
    for (const FieldDescriptor& field : fields_) {
      ++number;
      if (field.Type() != kFieldTypeBlob) continue;
      if (call.ReadInt32() != 0) RaiseNotCarried();
      WriteFieldValue(field, GetLocaleID(), clone, nullptr);
    }
  }
  std::copy_n(clone.begin(), std::min(record.size(), clone.size()), record.begin());
  return status;
}

// The shared path of append, modify and delete: the position goes first, then the items the
// caller's function adds. On failure the state is fetched anew and the original error goes on to
// the caller.
void RemoteCursor::WriteRecord(uint16_t code, const std::function<void(ItemWriter& items)>& write_items) {
  CheckPositioned();
  try {
    TwinCall call(*this, code);
    WritePosition(call);
    std::vector<uint8_t> items;
    ItemWriter writer(items);
    write_items(writer);
    call.WriteItems(items);
    call.Send();
    TakeState(call);
  } catch (...) {
    RetakeStateAfterFailure();
    throw;
  }
  ForgetCurrent();
}

void RemoteCursor::AppendRecord(std::span<uint8_t> record, const AppendOptions& options) {
  WriteRecord(REQUEST_APPENDRECORD, [&](ItemWriter& items) {
    items.Write(WholeRecord(record));
    items.WriteBool(options.resync);
    blobs_->WriteChanges(record, items);
  });
  // Reached only when the write succeeded; after an error the BLOB changes have not been marked as
  // written.
  blobs_->Written(record);
}

void RemoteCursor::ModifyRecord(std::span<uint8_t> record, const ModifyOptions& options) {
  WriteRecord(REQUEST_MODIFYRECORD, [&](ItemWriter& items) {
    items.Write(WholeRecord(record));
    items.WriteBool(options.unlock);
    items.WriteBool(options.resync);
    blobs_->WriteChanges(record, items);
  });
  blobs_->Written(record);
}

// Sends no BLOB changes, unlike append and modify, as the record is going away.
void RemoteCursor::DeleteRecord(std::span<uint8_t> record, const DeleteOptions& options) {
  WriteRecord(REQUEST_DELETERECORD, [&](ItemWriter& items) {
    items.Write(WholeRecord(record));
    items.WriteBool(options.resync);
  });
}

// Runs inside the handler of WriteRecord and so must not throw, or the new error would replace the
// first. The record is forgotten before the refresh, so it is not served as current even if the
// refresh fails.
void RemoteCursor::RetakeStateAfterFailure() {
  ForgetCurrent();
  try {
    Refresh();
  } catch (...) {
    // The write's own error is what the caller hears of.
  }
}

// Returns quietly on a closed cursor, where most other requests raise, and takes no state from the
// reply.
void RemoteCursor::CancelRecord() {
  if (!Active()) return;
  TwinCall call(*this, REQUEST_CANCELRECORD);
  call.Send();
}

// ---------------------------------------------------------------------------------------------
// Record buffers and field data

void RemoteCursor::InitRecordBuffer(std::span<uint8_t> record) const {
  // Clears at most one record; bytes of a larger buffer beyond the record size are left alone.
  std::fill_n(record.begin(), std::min(record.size(), static_cast<size_t>(GetRecordSize())), 0);
}

// Works without a request: the buffer is cleared, then the defaults are written from the cursor's
// own field copies. BLOB fields are passed over and stay zero.
void RemoteCursor::InitRecord(std::span<uint8_t> record) {
  InitRecordBuffer(record);
  for (const FieldDescriptor& field : fields_) {
    if (field.Default().empty() || field.Type() == kFieldTypeBlob) continue;
    WriteDefaultValue(field, GetLocaleID(), record);
  }
}

const FieldDescriptor& RemoteCursor::FieldOf(FieldNumbering numbering, int16_t field) const {
  return numbering == FieldNumbering::kTable ? TableFields().Get(field) : Fields().Get(field);
}

bool RemoteCursor::GetFieldData(int16_t field, std::span<const uint8_t> record, std::span<uint8_t> value,
                                FieldNumbering numbering) const {
  // Answered before FieldOf is asked, because a pseudo field has no descriptor to look up.
  if (ReadPseudoField(field, record, value)) return false;
  return FieldSlot::Of(FieldOf(numbering, field)).Read(record.data(), value);
}

void RemoteCursor::SetFieldData(int16_t field, std::span<uint8_t> record, const uint8_t* value,
                                FieldNumbering numbering) {
  // Writes to the two pseudo fields are ignored without an error, as they have no place in the
  // record buffer.
  if (field == kRecordIDField || field == kRecordHashField) return;
  WriteFieldValue(FieldOf(numbering, field), GetLocaleID(), record, value);
}

// ---------------------------------------------------------------------------------------------
// Change detection, locks and flushing

void RemoteCursor::Refresh() {
  CheckPositioned();
  TwinCall call(*this, REQUEST_REFRESH);
  WritePosition(call);
  call.Send();
  TakeState(call);
  ForgetCurrent();
}

int64_t RemoteCursor::GetTableSize() {
  CheckPositioned();
  TwinCall call(*this, REQUEST_TABLESIZE);
  call.Send();
  return call.ReadInt64();
}

void RemoteCursor::LockTable() {
  CheckPositioned();
  TwinCall call(*this, REQUEST_LOCKTABLE);
  call.Send();
}

void RemoteCursor::UnlockTable() {
  CheckPositioned();
  TwinCall call(*this, REQUEST_UNLOCKTABLE);
  call.Send();
}

void RemoteCursor::UnlockRecord(int32_t n) {
  CheckPositioned();
  TwinCall call(*this, REQUEST_UNLOCKRECORD);
  WritePosition(call);
  call.WriteInt32(n);
  call.Send();
}

// The result arrives as a flag in the reply, so the caller has to test it; LockTable has no such
// result.
bool RemoteCursor::LockSemaphore(int32_t semaphore) {
  CheckPositioned();
  TwinCall call(*this, REQUEST_LOCKSEMAPHORE);
  call.WriteInt32(semaphore);
  call.Send();
  return call.ReadBool();
}

bool RemoteCursor::UnlockSemaphore(int32_t semaphore) {
  CheckPositioned();
  TwinCall call(*this, REQUEST_UNLOCKSEMAPHORE);
  call.WriteInt32(semaphore);
  call.Send();
  return call.ReadBool();
}

void RemoteCursor::FlushBuffers() {
  CheckPositioned();
  TwinCall call(*this, REQUEST_FLUSHBUFFERS);
  // The five flags of the request; the twin's one flush needs none of them.
  for (int i = 0; i < 5; ++i) call.WriteBool(false);
  call.Send();
}

void RemoteCursor::FlushOSBuffers() {
  CheckPositioned();
  TwinCall call(*this, REQUEST_FLUSHOSBUFFERS);
  call.Send();
}

// ---------------------------------------------------------------------------------------------
// Server callbacks

void RemoteCursor::ServeCallback(RemoteCall& call, int16_t kind) {
  // Runs while one of this cursor's requests is waiting for its reply. The filter, data-loss and
  // record-error kinds expect an answer; progress, step and log do not. If the caller's code
  // throws, a negative answer is sent before the error goes on, so the server is not left waiting.
  RemoteConnection& connection = database_.OwnerSession().Connection();
  const auto answer = [&](std::vector<std::vector<uint8_t>> items) { connection.AnswerCallback(items); };
  const size_t record_size = static_cast<size_t>(std::max(GetRecordSize(), 0));
  switch (kind) {
    case frame::kCallbackFilter: {
      std::vector<uint8_t> record(record_size);
      call.ReadBytes(record);
      const int32_t number = call.ReadInt32();
      // The callback does not name its filter: the one active callback filter judges.
      const auto judge = std::find_if(filters_.begin(), filters_.end(), [](const std::unique_ptr<RemoteFilter>& f) {
        return f->callback != nullptr && f->active;
      });
      bool keep = false;
      try {
        // With no active callback filter the answer is no, and the record is left out.
        keep = judge != filters_.end() && (*judge)->callback(record, number);
      } catch (...) {
        answer({{0}});
        throw;
      }
      answer({{static_cast<uint8_t>(keep ? 1 : 0)}});
      return;
    }
    case frame::kCallbackProgress:
      Hooks().DoProgress(call.ReadInt16());
      return;
    case frame::kCallbackStep: {
      // Read into a variable first because C++ does not fix the order in which arguments are
      // evaluated, and the text precedes the number in the message.
      const std::string text = call.ReadText();
      Hooks().DoSteppedProgress(text, call.ReadInt16());
      return;
    }
    case frame::kCallbackLog:
      Hooks().DoLog(call.ReadText());
      return;
    case frame::kCallbackDataLost: {
      const auto cause = static_cast<TDataLossCause>(call.ReadByte());
      const std::string context = call.ReadText();
      bool go_on = call.ReadBool();
      bool stop_asking = call.ReadBool();
      // When duplicates are to be dropped the hook is not asked: the answer is to go on and not to
      // ask again. Both flags were still read above, as they are part of the message.
      if (drop_duplicates_) {
        go_on = true;
        stop_asking = true;
      } else {
        try {
          Hooks().DoDataLost(cause, context, stop_asking, go_on);
        } catch (...) {
          // Two items, as in the normal answer: do not go on, and do not stop asking.
          answer({{0}, {0}});
          throw;
        }
      }
      answer({{static_cast<uint8_t>(go_on ? 1 : 0)}, {static_cast<uint8_t>(stop_asking ? 1 : 0)}});
      return;
    }
    case frame::kCallbackRecordError: {
      std::vector<uint8_t> record(record_size);
      std::vector<uint8_t> second(record_size);
      call.ReadBytes(record);
      call.ReadBytes(second);
      const int32_t number = call.ReadInt32();
      const uint8_t operation = call.ReadByte();
      const int64_t version = connection.ServerVersion();
      // The flag is in the message only from that server version on. For an older server the left
      // side is false, so nothing is read and the fields after it stay aligned.
      const bool retry = version >= frame::kRecordErrorRetryVersion && call.ReadBool();
      // The error's fields as an error reply carries them; its code travels in no field.
      const ErrorContext context = call.ReadErrorFields(version);
      // Checked before the cast below, so that the hook is not given a value outside the
      // enumeration.
      if (operation > static_cast<uint8_t>(CursorRecordErrorKind::kDelete)) RaiseError(CAIRN_UNCOMPRESS);
      // Wrapped without being thrown, since the hook takes an exception pointer. The code the hook
      // sees is CAIRN_REMOTECALLBACK whatever the server's error was; the details are in the
      // context.
      const std::exception_ptr error = std::make_exception_ptr(ECairnEngineError(CAIRN_REMOTECALLBACK, context));
      RecordErrorAction action = RecordErrorAction::kFail;
      try {
        action = Hooks().DoRecordError(number, static_cast<int32_t>(record_size), record.data(), retry,
                                       static_cast<CursorRecordErrorKind>(operation), error, second.data());
      } catch (...) {
        answer({{0}});
        throw;
      }
      answer({{static_cast<uint8_t>(action)}});
      return;
    }
    default:
      // A kind this cursor does not serve and that waits for no answer.
      return;
  }
}

// ---------------------------------------------------------------------------------------------
// Full-text parameters

const TextIndexParams& RemoteCursor::GetTextIndexParams() {
  CheckPositioned();
  // Asked for once per opening. The reference returned is good until CloseTwinAndTable drops the
  // copy.
  if (text_params_) return *text_params_;
  TwinCall call(*this, REQUEST_TEXTINDEXPARAMS);
  call.Send();
  TextIndexParams params;
  params.stop_words.SetLocaleID(GetLocaleID());
  const int32_t count = call.ReadInt32();
  // A negative count would skip the loop unnoticed, and the next texts would be taken for the
  // character sets.
  if (count < 0) RaiseError(CAIRN_UNCOMPRESS);
  for (int32_t i = 0; i < count; ++i) params.stop_words.Add(call.ReadText());
  params.space_chars = TextIndexCharSetOf(call.ReadText());
  params.include_chars = TextIndexCharSetOf(call.ReadText());
  // Stored only when the whole reply has been read, so a failed call leaves no partial copy and
  // the next one asks again.
  text_params_ = std::move(params);
  return *text_params_;
}

// Written by the server only as part of a new table's definition.
void RemoteCursor::SetTextIndexParams(const TextIndexParams&) { RaiseNotCarried(); }

}  // namespace cairn

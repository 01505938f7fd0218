// The remote cursor's BLOBs. Opening one is a request to the twin (640), which opens the BLOB in its
// copy of the record, puts its own negative handle into the record's first-block slot and sends the
// whole value; the caller's record then carries that handle, by which both ends find the BLOB. Reads
// and changes work on the copy here without a request; a record write carries the changed values of
// the BLOBs its record refers to (270, 280), which the twin puts into its own before it writes.
// Freeing one tells the twin (650, 660) and puts the first block back into the caller's record.
#include "engine/cursor/remote/remote_cursor_blobs.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/core/remote/message_items.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/field_types.h"
#include "engine/core/values/request_codes.h"
#include "engine/cursor/remote/remote_twin_call.h"

namespace cairn {

namespace {

// Counts distinct open BLOBs of the cursor, not opens: opening one again through the same record
// adds no entry and is not held to this limit.
constexpr size_t kMaxOpenBlobs = 128;

// A BLOB field starts with one flag byte at its offset, which Put and Truncate set to 1 for a
// value and 0 for none; the int32 slot follows. With an offset of 20, the flag is byte 20 and the
// slot bytes 21 to 24.
size_t SlotOf(const FieldDescriptor& field) { return static_cast<size_t>(field.Offset()) + 1; }

}  // namespace

const FieldDescriptor& RemoteCursor::RemoteBlobs::BlobField(int16_t field, FieldNumbering numbering) const {
  const FieldDescriptor& descriptor = cursor_.FieldOf(numbering, field);
  if (descriptor.Type() != kFieldTypeBlob) cursor_.RaiseError(CAIRN_OUTOFRANGE, descriptor.Name());
  return descriptor;
}

// The sign tells the slot's two uses apart: a negative number is a handle, zero or above a first
// block, which never matches an entry. The pointer goes stale once an entry is erased.
RemoteCursor::RemoteBlobs::Entry* RemoteCursor::RemoteBlobs::Find(int32_t handle) {
  if (handle >= 0) return nullptr;
  const auto found = std::find_if(open_.begin(), open_.end(), [&](const Entry& e) { return e.handle == handle; });
  return found == open_.end() ? nullptr : &*found;
}

// Goes by the handle in the caller's record, so the record must be one that Open has filled in, or
// a copy of it; a slot still holding a first block raises.
RemoteCursor::RemoteBlobs::Entry& RemoteCursor::RemoteBlobs::EntryOf(int16_t field, std::span<const uint8_t> record,
                                                                     FieldNumbering numbering) {
  Entry* entry = Find(bytes::GetI32(record, SlotOf(BlobField(field, numbering))));
  if (entry == nullptr) cursor_.RaiseError(CAIRN_INVALIDBLOBHANDLE);
  return *entry;
}

// Returns the value's size in bytes. Only the first open of a BLOB makes a request; a record that
// already carries a handle is answered from the entry.
int32_t RemoteCursor::RemoteBlobs::Open(int16_t field, std::span<uint8_t> record, const BlobOpenOptions& options) {
  cursor_.CheckPositioned();
  const FieldDescriptor& descriptor = BlobField(field, options.numbering);
  const int32_t slot = bytes::GetI32(record, SlotOf(descriptor));
  if (slot < 0) {
    Entry* open = Find(slot);
    if (open == nullptr) cursor_.RaiseError(CAIRN_INVALIDBLOBOFFSET);
    // A lasting read-write open over one marked free-on-release takes that open over: the mark
    // goes and the count stays, so it needs no Free of its own. Any other repeat is counted and
    // needs its own Free.
    if (options.mode == BlobOpenMode::kReadWrite && open->free_on_release && !options.free_on_release) {
      open->free_on_release = false;
    } else {
      ++open->open_count;
    }
    return static_cast<int32_t>(open->data.size());
  }
  if (open_.size() >= kMaxOpenBlobs) cursor_.RaiseError(CAIRN_OPENBLOBLIMIT);
  const std::vector<uint8_t> whole = cursor_.WholeRecord(record);
  TwinCall call(cursor_, REQUEST_OPENBLOB);
  call.WriteItems([&] {
    std::vector<uint8_t> items;
    ItemWriter writer(items);
    writer.WriteNumber<uint16_t>(static_cast<uint16_t>(field));
    writer.Write(whole);
    writer.WriteByte(static_cast<uint8_t>(options.mode));
    writer.WriteBool(options.numbering == FieldNumbering::kTable);
    writer.WriteBool(options.free_on_release);
    return items;
  }());
  call.Send();
  // The twin sends the record back at the full layout's size, whatever the length of the caller's
  // buffer.
  std::vector<uint8_t> opened(whole.size());
  call.ReadBytes(opened);
  const int32_t size = call.ReadInt32();
  const std::span<const uint8_t> value = call.ViewItem();
  // The handle has no item of its own; it arrives in the slot of the returned record.
  const int32_t handle = bytes::GetI32(opened, SlotOf(descriptor));
  // Checked before anything is kept, so a bad reply leaves the list and the caller's record as
  // they were. A handle of zero or above would later read as a first block, and one already in use
  // would make Find ambiguous.
  if (size < 0 || static_cast<size_t>(size) != value.size() || handle >= 0 || Find(handle) != nullptr) {
    cursor_.RaiseError(CAIRN_UNCOMPRESS);
  }
  // The first block is saved here because the handle is about to overwrite it in the caller's
  // record. The value is copied, since the view belongs to the reply.
  open_.push_back({.handle = handle,
                   .first_block = slot,
                   .field = descriptor.Number(),
                   .mode = options.mode,
                   .free_on_release = options.free_on_release,
                   .data = std::vector<uint8_t>(value.begin(), value.end())});
  std::copy_n(opened.begin(), std::min(record.size(), opened.size()), record.begin());
  return size;
}

// The request goes out first, while the record still carries the handle by which the twin finds
// its BLOB; only then does the slot get its first block back. On a closed cursor just the local
// part runs.
void RemoteCursor::RemoteBlobs::Release(const Entry& entry, std::span<uint8_t> record, size_t slot) {
  if (cursor_.Active()) {
    TwinCall call(cursor_, REQUEST_FREEBLOB);
    call.WriteItems([&] {
      std::vector<uint8_t> items;
      ItemWriter writer(items);
      writer.WriteNumber<uint16_t>(static_cast<uint16_t>(entry.field));
      writer.Write(cursor_.WholeRecord(record));
      writer.WriteByte(0);
      writer.WriteByte(0);
      return items;
    }());
    call.Send();
  }
  bytes::PutI32(record, slot, std::max(entry.first_block, 0));
  // The entry is a reference into the list being erased from, so the handle is copied out before
  // elements move.
  const int32_t handle = entry.handle;
  std::erase_if(open_, [&](const Entry& e) { return e.handle == handle; });
}

void RemoteCursor::RemoteBlobs::Free(int16_t field, std::span<uint8_t> record, FieldNumbering numbering) {
  Entry& entry = EntryOf(field, record, numbering);
  // Earlier frees only lower the count; the last one releases the BLOB on both ends.
  if (--entry.open_count > 0) return;
  Release(entry, record, SlotOf(BlobField(field, numbering)));
}

int32_t RemoteCursor::RemoteBlobs::Get(int16_t field, std::span<const uint8_t> record, int32_t offset,
                                       std::span<uint8_t> destination, FieldNumbering numbering) {
  const Entry& entry = EntryOf(field, record, numbering);
  const auto size = static_cast<int32_t>(entry.data.size());
  // Reads stop at the value's end: from 10 bytes, offset 8 with room for 5 gives 2, and offset 10
  // gives 0. An empty value gives 0 at every offset.
  if (offset < 0 || offset >= size) return 0;
  const int32_t count = std::min(static_cast<int32_t>(destination.size()), size - offset);
  std::copy_n(entry.data.begin() + offset, count, destination.begin());
  return count;
}

void RemoteCursor::RemoteBlobs::Put(int16_t field, std::span<uint8_t> record, int32_t offset,
                                    std::span<const uint8_t> source, FieldNumbering numbering) {
  Entry& entry = EntryOf(field, record, numbering);
  // A write to a BLOB not opened for read-write is ignored without an error.
  if (entry.mode != BlobOpenMode::kReadWrite) return;
  if (offset < 0) cursor_.RaiseError(CAIRN_INVALIDBLOBOFFSET);
  // Summed in 64 bits, because offset 2147483647 plus one byte would overflow an int32 before the
  // check could refuse it.
  const int64_t end = static_cast<int64_t>(offset) + static_cast<int64_t>(source.size());
  if (end > INT32_MAX) cursor_.RaiseError(CAIRN_INVALIDBLOBOFFSET);
  entry.modified = true;
  // A write past the end fills the gap with zero bytes: 4 bytes held, 3 written at offset 6, gives
  // 9 with bytes 4 and 5 zero.
  if (end > static_cast<int64_t>(entry.data.size())) entry.data.resize(static_cast<size_t>(end));
  std::copy(source.begin(), source.end(), entry.data.begin() + offset);
  record[static_cast<size_t>(BlobField(field, numbering).Offset())] = entry.data.empty() ? 0 : 1;
}

void RemoteCursor::RemoteBlobs::Truncate(int16_t field, std::span<uint8_t> record, int32_t size,
                                         FieldNumbering numbering) {
  Entry& entry = EntryOf(field, record, numbering);
  if (entry.mode != BlobOpenMode::kReadWrite) return;
  entry.modified = true;
  // A size above the present one lengthens the value with zero bytes, and a negative one empties
  // it.
  entry.data.resize(static_cast<size_t>(std::max(size, 0)));
  record[static_cast<size_t>(BlobField(field, numbering).Offset())] = entry.data.empty() ? 0 : 1;
}

int32_t RemoteCursor::RemoteBlobs::Size(int16_t field, std::span<const uint8_t> record, FieldNumbering numbering) {
  return static_cast<int32_t>(EntryOf(field, record, numbering).data.size());
}

void RemoteCursor::RemoteBlobs::FreeAll(BlobsToFree which) {
  if (open_.empty()) return;
  if (cursor_.Active()) {
    try {
      TwinCall call(cursor_, REQUEST_FREEALLBLOBS);
      call.WriteByte(which == BlobsToFree::kAll ? 0 : 1);
      call.Send();
    } catch (...) {
      // The twin frees its BLOBs when it closes.
    }
  }
  // Runs even when the request failed, so the local list is cleared either way. Records are not
  // touched: a handle left in one no longer finds an entry.
  std::erase_if(open_, [&](const Entry& entry) { return which == BlobsToFree::kAll || entry.free_on_release; });
}

void RemoteCursor::RemoteBlobs::FreeRecord(std::span<uint8_t> record) {
  if (open_.empty() || record.size() < static_cast<size_t>(cursor_.GetRecordSize())) return;
  for (const FieldDescriptor& field : cursor_.TableFields()) {
    if (field.Type() != kFieldTypeBlob) continue;
    const Entry* entry = Find(bytes::GetI32(record, SlotOf(field)));
    // A changed value that is not free-on-release stays open, since releasing it would drop the
    // change before a record write could send it. The others are released whatever their open
    // count.
    if (entry == nullptr || (entry->modified && !entry->free_on_release)) continue;
    Release(*entry, record, SlotOf(field));
  }
}

// Picks by the handles in this record, so changes to BLOBs opened through other records are not
// sent with it. The pointers last only until the list changes.
std::vector<const RemoteCursor::RemoteBlobs::Entry*> RemoteCursor::RemoteBlobs::Changed(
    std::span<const uint8_t> record) const {
  std::vector<const Entry*> changed;
  if (record.size() < static_cast<size_t>(cursor_.GetRecordSize())) return changed;
  for (const FieldDescriptor& field : cursor_.TableFields()) {
    if (field.Type() != kFieldTypeBlob) continue;
    const Entry* entry = Find(bytes::GetI32(record, SlotOf(field)));
    if (entry != nullptr && entry->modified && entry->mode == BlobOpenMode::kReadWrite) changed.push_back(entry);
  }
  return changed;
}

void RemoteCursor::RemoteBlobs::WriteChanges(std::span<const uint8_t> record, ItemWriter& items) const {
  const std::vector<const Entry*> changed = Changed(record);
  items.WriteNumber<int32_t>(static_cast<int32_t>(changed.size()));
  for (const Entry* entry : changed) {
    items.WriteNumber<int32_t>(entry->handle);
    items.WriteBool(entry->free_on_release);
    items.WriteNumber<int32_t>(static_cast<int32_t>(entry->data.size()));
    // An empty value sends no item after its size, so the size of 0 is what tells the reader that
    // none follows.
    if (!entry->data.empty()) items.Write(entry->data);
  }
}

// Called with the record still carrying its handles. Free-on-release BLOBs leave the list without
// a request; the others stay open as unmodified, so the next write sends them again only after a
// new change.
void RemoteCursor::RemoteBlobs::Written(std::span<const uint8_t> record) {
  // Handles first: erasing an entry moves the ones after it, so pointers into the list go stale.
  std::vector<std::pair<int32_t, bool>> written;
  for (const Entry* entry : Changed(record)) written.emplace_back(entry->handle, entry->free_on_release);
  for (const auto& [handle, free_on_release] : written) {
    if (free_on_release) {
      std::erase_if(open_, [&](const Entry& e) { return e.handle == handle; });
    } else {
      Find(handle)->modified = false;
    }
  }
}

}  // namespace cairn

// The local cursor: open BLOBs and their chains in the BLOB file.
//
// A BLOB field of a record holds a null byte, the int32 first block of its chain (0: none) and the
// int32 BLOB id. Opening a BLOB loads its whole value into memory and puts a negative handle into
// the first-block slot of the record buffer it was opened in; reads and writes work on the value,
// and a post writes the modified values back as chains (the first block carries the BLOB id and
// the total size; each later block no id and the number of the block before it as its prior link;
// each block holds S - 18 bytes of the value). An existing chain is reused from its
// first block; blocks past the new end stay linked behind the last used one for a later, longer
// value. A compressed field keeps its plain value in memory and writes a compressed copy.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/local_cursor.h"

namespace cairn {

namespace {

constexpr size_t kMaxOpenBlobs = 128;

size_t FirstBlockAt(const FieldDescriptor& field) { return static_cast<size_t>(field.Offset()) + 1; }
size_t BlobIDAt(const FieldDescriptor& field) { return static_cast<size_t>(field.Offset()) + 5; }

}  // namespace

const FieldDescriptor& LocalCursor::BlobField(int16_t field) const {
  const FieldDescriptor& descriptor = Fields().Get(field);
  if (descriptor.Type() != kFieldTypeBlob) RaiseError(CAIRN_OUTOFRANGE, descriptor.Name());
  return descriptor;
}

LocalCursor::OpenBlobEntry* LocalCursor::FindBlob(int32_t handle) {
  for (OpenBlobEntry& entry : open_->blobs) {
    if (entry.handle == handle) return &entry;
  }
  return nullptr;
}

LocalCursor::OpenBlobEntry& LocalCursor::OpenBlobOf(int16_t field, std::span<const uint8_t> record) {
  const FieldDescriptor& descriptor = BlobField(field);
  OpenBlobEntry* entry = FindBlob(bytes::GetI32(record, FirstBlockAt(descriptor)));
  if (entry == nullptr) RaiseError(CAIRN_INVALIDBLOBHANDLE);
  return *entry;
}

// ---------------------------------------------------------------------------------------------
// Opening, reading, changing, freeing

int32_t LocalCursor::OpenBlob(int16_t field, std::span<uint8_t> record, const BlobOpenOptions& options) {
  CheckPositioned();
  const FieldDescriptor& descriptor = BlobField(field);
  return Reading([&] {
    const int32_t slot = bytes::GetI32(record, FirstBlockAt(descriptor));
    if (slot < 0) {
      OpenBlobEntry* open = FindBlob(slot);
      if (open == nullptr) RaiseError(CAIRN_INVALIDBLOBOFFSET);
      if (options.mode == BlobOpenMode::kReadWrite && open->blob.free_on_release && !options.free_on_release) {
        open->blob.free_on_release = false;
      } else {
        open->blob.IncOpenCount();
      }
      return open->blob.Size();
    }
    if (open_->blobs.size() >= kMaxOpenBlobs) RaiseError(CAIRN_OPENBLOBLIMIT);
    OpenBlobEntry entry;
    TBlobBuffer& blob = entry.blob;
    blob.field_number = descriptor.Number();
    blob.compression_level = descriptor.BlobCompression();
    blob.first_block = slot;
    blob.record_number = bytes::GetI32(record, record_layout::kLink);
    blob.open_mode = static_cast<uint8_t>(options.mode);
    blob.free_on_release = options.free_on_release;
    blob.blob_id = bytes::GetI32(record, BlobIDAt(descriptor));
    if (!LoadBlob(blob)) {
      // The chain changed under the record as the buffer holds it: take the record's references
      // as the table now has them, when it is still the same record.
      TDataFile& data = open_->table->DataFile();
      const int32_t n = blob.record_number;
      if (n < 1 || n > data.GetBufferCount()) RaiseTableError(CAIRN_KEYORRECDELETED);
      const std::span<const uint8_t> stored = ReadRecord(n);
      if (stored[record_layout::kStatus] != record_layout::kLive ||
          bytes::GetI32(stored, record_layout::kRecordID) != bytes::GetI32(record, record_layout::kRecordID)) {
        RaiseTableError(CAIRN_KEYORRECDELETED);
      }
      blob.first_block = bytes::GetI32(stored, FirstBlockAt(descriptor));
      blob.blob_id = bytes::GetI32(stored, BlobIDAt(descriptor));
      bytes::PutI32(record, FirstBlockAt(descriptor), blob.first_block);
      bytes::PutI32(record, BlobIDAt(descriptor), blob.blob_id);
      if (!LoadBlob(blob)) open_->table->BlobFile().RaiseBuffersCorrupt();
    }
    blob.IncOpenCount();
    if (HasTextIndex() && std::count(TextIndexFields().begin(), TextIndexFields().end(), descriptor.Number()) > 0) {
      blob.SaveOriginal();
    }
    // Handles are never reused while the cursor lives, so a stale one in a buffer names nothing.
    open_->last_blob_handle = open_->last_blob_handle == INT32_MAX ? 1 : open_->last_blob_handle + 1;
    entry.handle = -open_->last_blob_handle;
    const int32_t size = blob.Size();
    open_->blobs.push_back(std::move(entry));
    bytes::PutI32(record, FirstBlockAt(descriptor), open_->blobs.back().handle);
    record[descriptor.Offset()] = size > 0 ? 1 : 0;
    return size;
  });
}

bool LocalCursor::LoadBlob(TBlobBuffer& blob) {
  blob.SetSize(0);
  if (blob.first_block == 0) {
    blob.modified = false;
    return true;
  }
  TBlobFile& file = open_->table->BlobFile();
  if (blob.first_block < 0 || blob.first_block > file.GetBufferCount()) file.RaiseBuffersCorrupt();
  Pinned<TBlock> block = file.GetBlock(blob.first_block);
  if (!block) return false;
  if (block->GetBlobID() != blob.blob_id) {
    block.Release();
    CheckForChanges();
    return false;
  }
  const int32_t size = block->GetBlobSize();
  const int32_t per_block = file.GetMemoryBufferSize();
  // No chain holds more than every block of the file: a stored size past that is damage, refused
  // before anything is allocated for it. Below it the value grows with the blocks read, so a size
  // the chain does not reach costs no more memory than the chain holds.
  if (size < 0 || per_block <= 0 || size > static_cast<int64_t>(per_block) * file.GetBufferCount()) {
    file.RaiseBuffersCorrupt();
  }
  std::unordered_set<int32_t> visited{blob.first_block};
  int32_t read = 0;
  while (read < size) {
    const int32_t wanted = std::min(per_block, size - read);
    blob.SetSize(read + wanted);
    const int32_t got = block->ReadData(0, wanted, blob.Data() + read);
    if (got <= 0) break;
    read += got;
    if (read >= size) break;
    const int32_t next = block->GetNextBlock();
    if (next == 0) break;
    if (next < 0 || next > file.GetBufferCount() || !visited.insert(next).second) file.RaiseBuffersCorrupt();
    const int32_t from = block->BufferNumber();
    block.Release();
    open_->blob_read_ahead = BlobBlocksNeeded(size, read);
    block = file.GetBlock(next);
    if (!block) return false;
    // A later block carries no BLOB id and names the block before it: a link into another chain (its
    // first block, or a block another block links to) would read that chain's bytes as this value's.
    if (block->GetBlobID() != 0 || block->GetPriorBlock() != from) file.RaiseBuffersCorrupt();
  }
  open_->blob_read_ahead = 0;
  blob.modified = false;
  // The chain ends before the size it stores.
  if (read < size) file.RaiseBuffersCorrupt();
  blob.SetSize(size);
  blob.Decompress(database_.Engine().Events().Hooks());
  blob.modified = false;
  return true;
}

void LocalCursor::ReadBlobValue(int16_t field, int32_t first_block, int32_t blob_id, std::vector<uint8_t>& value) {
  const FieldDescriptor& descriptor = BlobField(field);
  TBlobBuffer blob;
  blob.field_number = descriptor.Number();
  blob.compression_level = descriptor.BlobCompression();
  blob.first_block = first_block;
  blob.blob_id = blob_id;
  // A chain that left its record meanwhile: the record was changed by another user.
  if (!LoadBlob(blob)) RaiseTableError(CAIRN_KEYORRECDELETED);
  value.assign(blob.Data(), blob.Data() + blob.Size());
}

void LocalCursor::FreeBlob(int16_t field, std::span<uint8_t> record, FieldNumbering /*numbering*/) {
  const FieldDescriptor& descriptor = BlobField(field);
  OpenBlobEntry& entry = OpenBlobOf(field, record);
  entry.blob.DecOpenCount();
  if (entry.blob.OpenCount() > 0) return;
  bytes::PutI32(record, FirstBlockAt(descriptor), std::max(entry.blob.first_block, 0));
  ReleaseBlob(entry.handle);
}

void LocalCursor::ReleaseBlob(int32_t handle) {
  std::erase_if(open_->blobs, [&](const OpenBlobEntry& entry) { return entry.handle == handle; });
}

int32_t LocalCursor::GetBlob(int16_t field, std::span<const uint8_t> record, int32_t offset,
                             std::span<uint8_t> destination, FieldNumbering /*numbering*/) {
  const TBlobBuffer& blob = OpenBlobOf(field, record).blob;
  if (offset < 0 || offset >= blob.Size()) return 0;
  const int32_t count = std::min(static_cast<int32_t>(destination.size()), blob.Size() - offset);
  std::copy_n(blob.Data() + offset, count, destination.begin());
  return count;
}

void LocalCursor::PutBlob(int16_t field, std::span<uint8_t> record, int32_t offset, std::span<const uint8_t> source,
                          FieldNumbering /*numbering*/) {
  TBlobBuffer& blob = OpenBlobOf(field, record).blob;
  if (blob.open_mode != static_cast<uint8_t>(BlobOpenMode::kReadWrite)) return;
  if (offset < 0) RaiseError(CAIRN_INVALIDBLOBOFFSET);
  const int64_t end = static_cast<int64_t>(offset) + static_cast<int64_t>(source.size());
  if (end > INT32_MAX) RaiseError(CAIRN_INVALIDBLOBOFFSET);
  blob.modified = true;
  if (end > blob.Size()) blob.SetSize(static_cast<int32_t>(end));
  std::copy(source.begin(), source.end(), blob.Data() + offset);
  record[BlobField(field).Offset()] = blob.Size() > 0 ? 1 : 0;
}

void LocalCursor::TruncateBlob(int16_t field, std::span<uint8_t> record, int32_t size, FieldNumbering /*numbering*/) {
  TBlobBuffer& blob = OpenBlobOf(field, record).blob;
  if (blob.open_mode != static_cast<uint8_t>(BlobOpenMode::kReadWrite)) return;
  blob.modified = true;
  blob.SetSize(std::max(size, 0));
  record[BlobField(field).Offset()] = blob.Size() > 0 ? 1 : 0;
}

int32_t LocalCursor::GetBlobSize(int16_t field, std::span<const uint8_t> record, FieldNumbering /*numbering*/) {
  return OpenBlobOf(field, record).blob.Size();
}

void LocalCursor::FreeAllBlobs(BlobsToFree which) {
  if (!open_) return;
  std::erase_if(open_->blobs,
                [&](const OpenBlobEntry& entry) { return which == BlobsToFree::kAll || entry.blob.free_on_release; });
}

void LocalCursor::FreeRecordBlobs(std::span<uint8_t> record) {
  ForEachBlobField([&](const FieldDescriptor&, size_t slot) {
    OpenBlobEntry* entry = FindBlob(bytes::GetI32(record, slot));
    if (entry == nullptr || (entry->blob.modified && !entry->blob.free_on_release)) return;
    bytes::PutI32(record, slot, std::max(entry->blob.first_block, 0));
    ReleaseBlob(entry->handle);
  });
}

void LocalCursor::OpenAllBlobs(std::span<uint8_t> record) {
  ForEachBlobField([&](const FieldDescriptor& field, size_t) {
    OpenBlob(field.Number(), record, {.mode = BlobOpenMode::kTrigger, .numbering = FieldNumbering::kTable});
  });
}

void LocalCursor::CloseRecordBlobs(std::span<uint8_t> record) {
  ForEachBlobField([&](const FieldDescriptor&, size_t slot) {
    OpenBlobEntry* entry = FindBlob(bytes::GetI32(record, slot));
    if (entry == nullptr) return;
    entry->blob.DecOpenCount();
    if (entry->blob.OpenCount() > 0) return;
    bytes::PutI32(record, slot, std::max(entry->blob.first_block, 0));
    ReleaseBlob(entry->handle);
  });
}

void LocalCursor::EmptyRecordBlobs(std::span<uint8_t> record) {
  ForEachBlobField([&](const FieldDescriptor& field, size_t) {
    OpenBlob(field.Number(), record,
             {.mode = BlobOpenMode::kReadWrite, .numbering = FieldNumbering::kTable, .free_on_release = true});
    TruncateBlob(field.Number(), record, 0, FieldNumbering::kTable);
  });
}

// ---------------------------------------------------------------------------------------------
// Posting

void LocalCursor::CopyBlobReferences(std::span<const uint8_t> from, std::span<uint8_t> to) const {
  ForEachBlobField(
      [&](const FieldDescriptor&, size_t slot) { std::copy_n(from.begin() + slot, 8, to.begin() + slot); });
}

LocalCursor::RecordBlobs LocalCursor::RecordBlobHandles(std::span<const uint8_t> record) {
  RecordBlobs handles;
  ForEachBlobField([&](const FieldDescriptor&, size_t slot) {
    const int32_t handle = bytes::GetI32(record, slot);
    const OpenBlobEntry* entry = handle < 0 ? FindBlob(handle) : nullptr;
    if (entry != nullptr && entry->blob.open_mode != static_cast<uint8_t>(BlobOpenMode::kTrigger)) {
      handles.emplace_back(slot, handle);
    }
  });
  return handles;
}

void LocalCursor::TransferBlobHandles(std::span<uint8_t> record, const RecordBlobs& blobs, bool keep_own) {
  for (const auto& [slot, handle] : blobs) {
    OpenBlobEntry* entry = FindBlob(handle);
    if (entry == nullptr) continue;
    TBlobBuffer& blob = entry->blob;
    if (!keep_own || blob.first_block > 0) {
      bytes::PutI32(record, slot, std::max(blob.first_block, 0));
    } else {
      blob.first_block = std::max(bytes::GetI32(record, slot), 0);
      blob.blob_id = bytes::GetI32(record, slot + 4);
    }
  }
}

void LocalCursor::AssignBlobIDs(std::span<uint8_t> record, const RecordBlobs& blobs) {
  for (const auto& [slot, handle] : blobs) {
    OpenBlobEntry* entry = FindBlob(handle);
    if (entry == nullptr || !entry->blob.modified) continue;
    entry->blob.blob_id = open_->writer->NextBlobID();
    bytes::PutI32(record, slot + 4, entry->blob.blob_id);
  }
}

bool LocalCursor::PostRecordBlobs(std::span<uint8_t> record, const RecordBlobs& blobs) {
  AssignBlobIDs(record, blobs);
  const bool written = WriteBlobs(blobs);
  TransferBlobHandles(record, blobs, false);
  FreeAllBlobs(BlobsToFree::kFreeOnRelease);
  return written;
}

bool LocalCursor::WriteBlobs(const RecordBlobs& blobs) {
  bool written = false;
  for (const auto& [slot, handle] : blobs) {
    OpenBlobEntry* entry = FindBlob(handle);
    if (entry == nullptr || !entry->blob.modified) continue;
    open_->writer->WriteBlob(entry->blob);
    written = true;
  }
  return written;
}

void LocalCursor::SaveWriteState(WriteState& state) const {
  state.current_record.assign(open_->current_image.begin(), open_->current_image.end());
  state.blobs.clear();
  for (const OpenBlobEntry& entry : open_->blobs) {
    state.blobs.push_back({entry.handle, entry.blob.first_block, entry.blob.blob_id, entry.blob.modified});
  }
}

void LocalCursor::RestoreWriteState(const WriteState& saved) {
  open_->current_image = saved.current_record;
  const std::vector<BlobState>& states = saved.blobs;
  // BLOBs the failed post opened go; the others get back what it changed.
  std::erase_if(open_->blobs, [&](const OpenBlobEntry& entry) {
    return std::none_of(states.begin(), states.end(),
                        [&](const BlobState& state) { return state.handle == entry.handle; });
  });
  for (const BlobState& state : states) {
    if (OpenBlobEntry* entry = FindBlob(state.handle)) {
      entry->blob.first_block = state.first_block;
      entry->blob.blob_id = state.blob_id;
      entry->blob.modified = state.modified;
    }
  }
}

}  // namespace cairn

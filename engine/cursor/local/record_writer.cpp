/*
 * Carries out the parts of a record write on a local table: locks, unique-key checks, index keys,
 * record slots, BLOB chains and full-text words. Trees are built when first asked for through
 * Index and share undo_ with the record and block writes, which tell it of a buffer before they
 * change it. For a new record, CheckUniqueKeys is meant to run before TakeSlot and InsertKeys,
 * since it can still refuse the record while no key or slot has changed. Removal goes the other
 * way: keys and words are derived from the old image first, and the slot joins the free chain
 * last.
 */
#include "engine/cursor/local/record_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "engine/core/database/local_database.h"
#include "engine/core/formats/data_file_header.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/key_encoding.h"
#include "engine/core/values/locale_compare.h"

namespace cairn {

namespace {

// The full-text key (the index's own layout):
//   0   1         1 (not null)
//   1   2         the field number, big-endian
//   3   61        the word, upper-cased by the table's locale, zero-padded
//   64  4         the record's RecordID (integer key form)
constexpr size_t kWordOffset = 3;
// The word field fills bytes 3 to 63, right up to the RecordID at 64. TextKey copies at most 60
// bytes into it, so at least one zero byte ends the word.
constexpr size_t kWordBytes = 61;
constexpr size_t kRecordIDOffset = 64;

}  // namespace

RecordWriter::RecordWriter(LocalTable& table, const CharOrder& collation, OpenValues& values)
    : table_(table), collation_(collation), values_(values) {}

// ---------------------------------------------------------------------------------------------
// Locks and the frame of a write

bool RecordWriter::LockTable() {
  // False also means that no lock was needed. UnlockTable makes the same test, so Unshared must
  // give the same answer at both ends of a write or the lock and unlock no longer pair.
  if (table_.Unshared()) return false;
  return table_.WriteLock();
}

void RecordWriter::UnlockTable() {
  if (table_.Unshared()) return;
  table_.WriteUnlock();
}

bool RecordWriter::LockRecord(int32_t n) { return table_.LockRecord(n); }

void RecordWriter::UnlockRecord(int32_t n) {
  // May be called with 0 (no record) or for a record that is not locked; both do nothing.
  if (n != 0 && table_.IsRecordLocked(n)) table_.UnlockRecord(n);
}

void RecordWriter::Flush(bool blob_changed, bool index_changed) {
  // An index header written for nothing would tell every other process to drop its index pages.
  // Keys and words that did change leave dirty pages, which bring the header along anyway.
  table_.FlushBuffers({.headers = {.data = true, .index = index_changed, .blob = blob_changed}});
}

// Bit n of placed_ stands for index n, set by CheckUniqueKeys where PlaceKey left a place in the
// tree. The loop takes the lowest set bit and then clears it: with 0b101 it visits index 0, then
// index 2. The mask is zeroed up front, so a second call finds nothing to do.
void RecordWriter::ForgetPlaces() {
  for (uint32_t placed = std::exchange(placed_, 0); placed != 0; placed &= placed - 1) {
    const std::unique_ptr<IndexTree>& tree = trees_[static_cast<size_t>(std::countr_zero(placed))];
    if (tree) tree->Tree().ForgetPlace();
  }
}

// Destroys the trees, so a TreeCursor reference obtained from Index earlier must not be used after
// this. The places go with the trees, hence the mask is simply zeroed.
void RecordWriter::IndexesChanged() {
  placed_ = 0;
  for (std::unique_ptr<IndexTree>& tree : trees_) tree.reset();
}

// ---------------------------------------------------------------------------------------------
// Keys

TreeCursor& RecordWriter::Index(int32_t n) {
  std::unique_ptr<IndexTree>& slot = trees_[static_cast<size_t>(n)];
  // Built on first use and kept until IndexesChanged. The undo is attached here, before the tree
  // is handed out, so that no caller can write through a tree without it.
  if (!slot) {
    slot = std::make_unique<IndexTree>(table_, n, collation_);
    slot->Tree().SetWriteUndo(&undo_);
  }
  return slot->Tree();
}

// The key buffers of a record write are not cleared first: BuildKey writes all of an index's key
// length, the only bytes its comparisons and pages read, and a buffer holds the longest key of any
// index (several KiB).
void RecordWriter::CheckUniqueKeys(std::span<const uint8_t> record, std::span<const uint8_t> old_record) {
  // IndexCount leaves out the primary index, which is number 0; the loops over the indexes
  // therefore run from 0 up to and including count.
  const int32_t count = table_.IndexCount();
  KeyBuffer key;
  KeyBuffer old_key;
  for (int32_t n = 0; n <= count; ++n) {
    TreeCursor& tree = Index(n);
    const IndexKey& definition = tree.Key();
    if (!definition.Unique()) continue;
    definition.BuildKey(record, key.data());
    // An empty old_record means a new record. For a changed one, an index whose key stays equal is
    // passed over: the record's own entry would otherwise be found and reported as a duplicate.
    if (!old_record.empty()) {
      definition.BuildKey(old_record, old_key.data());
      if (definition.CompareKeys(key.data(), old_key.data()) == 0) continue;
    }
    if (tree.PlaceKey(key.data())) {
      // A duplicate can come from a counter in the header that lags behind the records. If the
      // record holds a value beyond its counter, the header is reported as damaged instead of
      // blaming the key.
      if (HoldsValuePastCounter(n, record)) table_.RaiseError(CAIRN_HEADERCORRUPT);
      tree.RaiseKeyViolation();
    }
    // Reached only when the key is absent and the tree holds a place for it; ForgetPlaces uses the
    // bit to drop that place. The unsigned type keeps the shift valid up to index 31.
    placed_ |= uint32_t{1} << static_cast<unsigned>(n);
  }
}

// Looks at the fields of index n that draw on a header counter: the RecordID, listed as field
// number -1, and autoincrement integers. With the last autoincrement value at 40, a record holding
// 41 gives true and one holding 40 does not.
bool RecordWriter::HoldsValuePastCounter(int32_t n, std::span<const uint8_t> record) const {
  const IndexDescriptor& index = table_.IndexDescriptorAt(n);
  const TDataFile& data = table_.DataFile();
  for (int32_t i = 0; i < index.ListedFieldCount(); ++i) {
    const int16_t number = index.FieldNumber(i);
    if (number == -1) {
      if (bytes::GetI32(record, record_layout::kRecordID) > data.GetLastRecordID()) return true;
      continue;
    }
    const FieldDescriptor* field = number > 0 ? table_.FieldDescriptorAt(number) : nullptr;
    if (field == nullptr || field->Type() != kFieldTypeInteger || field->Subtype() != kSubtypeAutoInc) continue;
    // The byte at the field's offset is 0 for null, and the value follows it; a null value is not
    // compared.
    if (record[field->Offset()] != 0 &&
        bytes::GetI32(record, static_cast<size_t>(field->Offset()) + 1) > data.GetLastAutoInc()) {
      return true;
    }
  }
  return false;
}

void RecordWriter::CheckRecordIDCounter(int32_t slot) {
  TDataFile& data = table_.DataFile();
  const int32_t last_id = data.GetLastRecordID();
  const int32_t slots = data.GetBufferCount();
  // Each slot in the file was appended with a RecordID of its own, so the counter cannot be below
  // the number of slots: 10 slots with a last RecordID of 9 is damage.
  if (last_id < slots) table_.RaiseError(CAIRN_HEADERCORRUPT);
  if (slots == 0 || slot == slots) return;
  // The last slot holds this writer's latest append, whose RecordID the counter covered: a long
  // append does not read it back each time.
  if (checked_last_.slot_count == slots && checked_last_.last_id == last_id &&
      checked_last_.change_count == data.GetChangeCount()) {
    return;
  }
  // Read as a reader reads it: the latest record of a long append is often held apart by the
  // cache, and a buffer taken for it would only be let go again.
  std::array<uint8_t, record_layout::kRecordID + 4> latest{};
  if (data.ReadRecordImage(slots, latest) && bytes::GetI32(latest, record_layout::kRecordID) > last_id) {
    table_.RaiseError(CAIRN_HEADERCORRUPT);
  }
}

// Notes the state in which the last slot is known to agree with the counter. CheckRecordIDCounter
// skips its read only while the change count, slot count and last RecordID all still match. The
// note is cleared first, so storing into a slot other than the last leaves none behind.
void RecordWriter::AppendedLast(int32_t slot) {
  const TDataFile& data = table_.DataFile();
  checked_last_ = {};
  if (slot != data.GetBufferCount()) return;
  checked_last_ = {.change_count = data.GetChangeCount(), .slot_count = slot, .last_id = data.GetLastRecordID()};
}

// Enters the record under its physical number n in the primary and each secondary index. The
// full-text entries are made separately, by AddWords.
void RecordWriter::InsertKeys(std::span<const uint8_t> record, int32_t n) {
  const int32_t count = table_.IndexCount();
  KeyBuffer key;
  for (int32_t i = 0; i <= count; ++i) {
    TreeCursor& tree = Index(i);
    tree.Key().BuildKey(record, key.data());
    tree.InsertKey(key.data(), n);
  }
}

// Touches only the indexes whose key differs between the two images, so the others get no dirty
// pages. If the changed field belongs to index 2 alone, there is one ReplaceKey and the result is
// true; if no key differs, it is false.
bool RecordWriter::ReplaceKeys(std::span<const uint8_t> old_record, std::span<const uint8_t> new_record, int32_t n) {
  const int32_t count = table_.IndexCount();
  KeyBuffer old_key;
  KeyBuffer key;
  bool changed = false;
  for (int32_t i = 0; i <= count; ++i) {
    TreeCursor& tree = Index(i);
    tree.Key().BuildKey(old_record, old_key.data());
    tree.Key().BuildKey(new_record, key.data());
    if (tree.Key().CompareKeys(old_key.data(), key.data()) == 0) continue;
    tree.ReplaceKey(old_key.data(), key.data(), n);
    changed = true;
  }
  return changed;
}

// The entry in skip_index is left standing. A number outside 0 to IndexCount skips nothing.
void RecordWriter::DeleteKeys(std::span<const uint8_t> record, int32_t skip_index) {
  const int32_t count = table_.IndexCount();
  KeyBuffer key;
  for (int32_t i = 0; i <= count; ++i) {
    if (i == skip_index) continue;
    TreeCursor& tree = Index(i);
    tree.Key().BuildKey(record, key.data());
    tree.DeleteKey(key.data());
  }
}

void RecordWriter::BuildDefaultPrimary() {
  // A tree of its own rather than Index(0): it is neither kept in trees_ nor given the undo. The
  // count that the build returns becomes the table's record count.
  IndexTree primary(table_, 0, collation_);
  TreeCursor* const trees[] = {&primary.Tree()};
  // Two records of one RecordID are damage that repair deals with; the index stays sound.
  table_.DataFile().SetRecordCount(BuildIndexTrees(table_.DataFile(), trees, {.refuse_present_keys = true}));
}

// ---------------------------------------------------------------------------------------------
// Record slots

int32_t RecordWriter::NextSlot() const { return table_.DataFile().GetNextFreeRecord(); }

// The next free record is either the head of the free chain or, when the chain is empty, one past
// the last slot. With 10 slots, slot 7 is reused and slot 11 is appended.
bool RecordWriter::SlotReused(int32_t slot) const { return slot <= table_.DataFile().GetBufferCount(); }

// Takes the slot off the free chain, or appends it, and counts the record. The slot must be the
// one NextSlot gives, because the chain is only ever shortened at its head. The record's bytes are
// not written here; StoreTaken does that with the result.
RecordWriter::TakenSlot RecordWriter::TakeSlot(int32_t slot) {
  TDataFile& data = table_.DataFile();
  const bool reused = SlotReused(slot);
  TakenSlot taken{.slot = slot, .buffer = {}, .reused = {}};
  taken.buffer = reused ? RecordBuffer(slot) : AppendSlot(slot);
  int32_t next = 0;
  if (reused) {
    // A chain that leads to a live record, or out of the file, is a damaged header (or a damaged
    // link of the chain it heads): the error on which the program repairs the table.
    if (taken.buffer->GetStatus() != record_layout::kDeleted) table_.RaiseError(CAIRN_HEADERCORRUPT);
    next = taken.buffer->GetNextFree();
    if (next < 0 || next > data.GetBufferCount() || next == slot) table_.RaiseError(CAIRN_HEADERCORRUPT);
    // Storing the new record overwrites the deleted one's image, so a table with BLOB fields keeps
    // a copy of it in the result.
    if (table_.HasBlobFields()) {
      taken.reused.assign(taken.buffer->Data(), taken.buffer->Data() + static_cast<size_t>(table_.RecordSize()));
    }
  }
  // After the checks, so that a damaged chain raises its error with the head and the count still
  // as they were. For an appended slot next is 0, which leaves the chain empty.
  data.SetFreeRecordHead(next);
  data.IncRecordCount();
  return taken;
}

void RecordWriter::StoreTaken(TakenSlot& taken, std::span<const uint8_t> record) {
  // There is no buffer when AppendSlot found the record appended apart from the buffers; the image
  // then goes to the data file by slot number.
  if (taken.buffer) {
    StoreRecord(*taken.buffer, record);
  } else {
    table_.DataFile().StoreImage(taken.slot, record);
  }
}

Pinned<TRecord> RecordWriter::AppendSlot(int32_t n) {
  TDataFile& data = table_.DataFile();
  // The file grows by one slot at a time, with no gap: with 10 slots only 11 is accepted. The undo
  // hears of the slot before either way of appending it.
  if (n != data.GetBufferCount() + 1) data.RaiseBuffersCorrupt();
  undo_.Remember(data, n);
  if (data.AppendApart()) return {};
  return PinRecord(n);
}

void RecordWriter::FreeSlot(int32_t n, std::vector<uint8_t>& deleted) {
  TDataFile& data = table_.DataFile();
  data.DecRecordCount();
  // The old head becomes this slot's link, so it is read before the head is replaced. With 10
  // slots and head 7, freeing 3 stores link 7 and makes 3 the head. With an empty chain the next
  // free record is 11, past the end, and the link stored is 0.
  const int32_t head = data.GetNextFreeRecord();
  deleted[record_layout::kStatus] = record_layout::kDeleted;
  bytes::PutI32(deleted, record_layout::kLink, head > data.GetBufferCount() ? 0 : head);
  StoreRecord(n, deleted);
  data.SetFreeRecordHead(n);
}

// Keys and words are built from the image in deleted, so both go before FreeSlot overwrites its
// status and link bytes; the caller gets the image back changed. The result is what PostBlobs
// reports, and false for a table without BLOB fields.
bool RecordWriter::RemoveRecord(int32_t n, std::vector<uint8_t>& deleted, int32_t skip_index) {
  DeleteKeys(deleted, skip_index);
  bool blob_changed = false;
  if (table_.HasBlobFields()) {
    // A memo's words are those of its value as loaded: the BLOBs are opened before the words go.
    values_.EmptyBlobs(deleted);
    DeleteWords(deleted);
    blob_changed = values_.PostBlobs(deleted);
  } else {
    DeleteWords(deleted);
  }
  FreeSlot(n, deleted);
  return blob_changed;
}

void RecordWriter::StoreRecord(int32_t n, std::span<const uint8_t> record) {
  Pinned<TRecord> buffer = RecordBuffer(n);
  StoreRecord(*buffer, record);
}

// Copies as many bytes as the span holds, which must not exceed the buffer. Without the dirty mark
// the change would not be known as one to be written. The undo must already know of the buffer, as
// RecordBuffer and AppendSlot see to.
void RecordWriter::StoreRecord(TRecord& buffer, std::span<const uint8_t> record) {
  std::copy(record.begin(), record.end(), buffer.Data());
  buffer.SetDirty(true);
}

Pinned<TRecord> RecordWriter::RecordBuffer(int32_t n) {
  TDataFile& data = table_.DataFile();
  // One past the last slot is accepted too. The undo is told before the buffer is handed out,
  // since the caller may change it at once.
  if (n < 1 || n > data.GetBufferCount() + 1) data.RaiseBuffersCorrupt();
  undo_.Remember(data, n);
  return PinRecord(n);
}

// Tells the undo nothing, so a caller that means to write must have done so first.
Pinned<TRecord> RecordWriter::PinRecord(int32_t n) {
  TDataFile& data = table_.DataFile();
  Pinned<TRecord> record = data.GetRecord(n);
  if (!record) data.RaiseBuffersCorrupt();
  return record;
}

MD5Digest RecordWriter::RecordHash(std::span<const uint8_t> record, bool hidden_excluded) const {
  const TDataFile& data = table_.DataFile();
  const size_t size = static_cast<size_t>(table_.RecordSize());
  const bool blobs = table_.HasBlobFields();
  // Without BLOBs or excluded fields the field bytes are hashed in place, from kRecordFieldsOffset
  // to the end of the record. Otherwise the data file prepares the input, and four bytes of each
  // BLOB field, at its offset plus 5, are hashed after it in field order. Changing that order or
  // those bytes changes the digest.
  if (!blobs && !hidden_excluded)
    return MD5DigestOfBuffer(record.data() + kRecordFieldsOffset, size - kRecordFieldsOffset);
  const std::vector<uint8_t> input = data.RecordHashInput(record.first(size), hidden_excluded);
  MD5Context context;
  context.Update(input.data(), input.size());
  if (blobs) {
    for (int32_t n = 1; n <= table_.FieldCount(); ++n) {
      const FieldDescriptor& field = FieldAt(static_cast<int16_t>(n));
      if (field.Type() == kFieldTypeBlob) context.Update(record.data() + field.Offset() + 1 + 4, 4);
    }
  }
  return context.Final();
}

// ---------------------------------------------------------------------------------------------
// BLOBs

void RecordWriter::WriteBlob(TBlobBuffer& blob) {
  TBlobFile& file = table_.BlobFile();
  // Fetches an existing block for writing. The number comes from the record or from a link in the
  // file, so its range is checked before use, and the undo is told before the block can change.
  const auto take = [&](int32_t number) {
    if (number < 1 || number > file.GetBufferCount()) file.RaiseBuffersCorrupt();
    undo_.Remember(file, number);
    Pinned<TBlock> block = file.GetBlock(number);
    if (!block) file.RaiseBuffersCorrupt();
    return block;
  };
  // The undo needs the number of the block about to be allocated, so it is asked for before
  // AllocateBlock moves on to the next one.
  const auto allocate = [&] {
    undo_.RememberAllocation(file, file.GetNextFreeBlock());
    return file.AllocateBlock();
  };
  if (blob.Size() <= 0) {
    // An empty value keeps its chain for a later one.
    if (blob.first_block > 0) {
      Pinned<TBlock> first = take(blob.first_block);
      first->SetBlobSize(0);
      first->SetBlobID(blob.blob_id);
      first->SetDirty(true);
    }
    blob.modified = false;
    return;
  }
  // Compression works on a copy, so the open BLOB keeps its value as it was. The size in the first
  // block is that of the compressed bytes, and the loop below writes exactly those.
  TBlobBuffer stored = blob;
  stored.Compress(table_.Database().Engine().Events().Hooks());
  const int32_t size = stored.Size();
  Pinned<TBlock> block;
  if (blob.first_block > 0) {
    block = take(blob.first_block);
  } else {
    block = allocate();
    blob.first_block = block->BufferNumber();
  }
  block->SetBlobID(blob.blob_id);
  block->SetBlobSize(size);
  const int32_t per_block = file.GetMemoryBufferSize();
  // Block numbers already used by this value. A link back to one of them would make the loop
  // overwrite its own data, so it counts as damage.
  std::unordered_set<int32_t> visited{blob.first_block};
  int32_t written = 0;
  for (;;) {
    const int32_t count = std::min(per_block, size - written);
    written += block->WriteData(0, count, stored.Data() + written);
    block->SetDirty(true);
    // Leaves before the next link is looked at, so no empty block is added. With 500 bytes a
    // block, 1200 bytes go out as 500, 500 and 200, and 1000 bytes take exactly two blocks. Blocks
    // of a formerly longer value stay linked behind the last one written.
    if (written >= size) break;
    const int32_t next = block->GetNextBlock();
    Pinned<TBlock> following;
    if (next != 0) {
      if (next < 0 || !visited.insert(next).second) file.RaiseBuffersCorrupt();
      following = take(next);
      // The chain's own later block, as a read takes it: a link into another chain would write this
      // value over that chain's bytes.
      if (following->GetBlobID() != 0 || following->GetPriorBlock() != block->BufferNumber()) {
        file.RaiseBuffersCorrupt();
      }
    } else {
      // The chain is too short and grows by one block, linked in both directions. BLOB ID 0 and
      // the prior link mark it as a later block, which is what the test above demands when the
      // chain is written again.
      following = allocate();
      visited.insert(following->BufferNumber());
      block->SetNextBlock(following->BufferNumber());
      following->SetPriorBlock(block->BufferNumber());
      following->SetBlobID(0);
      following->SetBlobSize(0);
      following->SetDirty(true);
    }
    block = std::move(following);
  }
  if (written < size) table_.RaiseError(CAIRN_ENDOFBLOB);
  blob.modified = false;
}

// ---------------------------------------------------------------------------------------------
// Full-text words

const FieldDescriptor& RecordWriter::FieldAt(int16_t n) const { return *table_.FieldDescriptorAt(n); }

const std::vector<int16_t>& RecordWriter::TextIndexFields() {
  // Worked out on the first call and kept. Only string and memo fields count; listed numbers below
  // 1 and fields of other types are passed over.
  if (!text_fields_) {
    std::vector<int16_t> fields;
    const IndexDescriptor& descriptor = table_.IndexDescriptorAt(kFullTextIndex);
    for (int32_t i = 0; i < descriptor.ListedFieldCount(); ++i) {
      const int16_t number = descriptor.FieldNumber(i);
      const FieldDescriptor* field = number >= 1 ? table_.FieldDescriptorAt(number) : nullptr;
      if (field == nullptr) continue;
      const bool text =
          field->Type() == kFieldTypeString || (field->Type() == kFieldTypeBlob && field->Subtype() == kSubtypeMemo);
      if (text) fields.push_back(number);
    }
    text_fields_ = std::move(fields);
  }
  return *text_fields_;
}

void RecordWriter::TextKey(int16_t field, const std::string& word, int32_t record_id, uint8_t* key) const {
  // The zeros pad the word, so equal words give equal keys. For field 5, word "river" and RecordID
  // 9, byte 0 is 1, bytes 1 and 2 are 0 and 5, RIVER stands at 3 to 7, zeros run to 63 and the
  // RecordID begins at 64. The length is limited again after upper-casing, as it is then taken
  // from the converted string.
  std::fill_n(key, kFullTextKeyLength, 0);
  key[0] = 1;
  EncodeWordKey(static_cast<uint16_t>(field), key + 1);
  std::string upper = word.substr(0, std::min(word.size(), kWordBytes - 1));
  LocaleUpperCase(table_.LocaleID(), upper);
  std::memcpy(key + kWordOffset, upper.data(), std::min(upper.size(), kWordBytes - 1));
  EncodeIntegerKey(record_id, key + kRecordIDOffset);
}

void RecordWriter::AddWords(std::span<const uint8_t> record, int32_t n) {
  if (!HasTextIndex()) return;
  TreeCursor& tree = Index(kFullTextIndex);
  ForEachWordKey(
      record, [&](int16_t field) { return values_.FieldText(field, record, false); },
      [&](const uint8_t* key) {
        // Two words of one field can give the same key, for instance when they differ only after
        // the 60th byte; the second is passed over. The entry points to the physical record n,
        // while the key carries the RecordID.
        if (!tree.KeyExists(key)) tree.InsertKey(key, n);
      });
}

// Changes only the entries of words that differ. With an unchanged RecordID, going from "red boat"
// to "red ship" deletes BOAT, inserts SHIP and leaves RED alone.
void RecordWriter::UpdateWords(std::span<const uint8_t> old_record, std::span<const uint8_t> new_record, int32_t n) {
  if (!HasTextIndex()) return;
  TreeCursor& tree = Index(kFullTextIndex);
  const int32_t old_id = bytes::GetI32(old_record, record_layout::kRecordID);
  const int32_t new_id = bytes::GetI32(new_record, record_layout::kRecordID);
  KeyBuffer key{};
  for (const int16_t field : TextIndexFields()) {
    std::optional<std::string> old_text;
    std::optional<std::string> new_text;
    if (FieldAt(field).Type() == kFieldTypeString) {
      old_text = values_.FieldText(field, old_record, false);
      new_text = values_.FieldText(field, new_record, false);
      if (!old_text && !new_text) continue;
    } else {
      // A memo changes only through its open, modified BLOB.
      new_text = values_.FieldText(field, new_record, false);
      if (!new_text) continue;
      // With true, FieldText gives the memo's value as loaded, before the change; with false
      // above, its present one.
      old_text = values_.FieldText(field, new_record, true);
    }
    TextIndexWordList old_words(table_.LocaleID());
    TextIndexWordList new_words(table_.LocaleID());
    if (old_text) values_.SplitFieldWords(*old_text, field, old_words);
    if (new_text) values_.SplitFieldWords(*new_text, field, new_words);
    // The RecordID is part of each key, so when it changes no entry can be kept, even for a word
    // found in both texts.
    const auto kept = [&](const TextIndexWordList& words, const TextIndexWordList& other, int32_t i) {
      return old_id == new_id && other.IndexOf(words.Word(i)) >= 0;
    };
    // Old words go before new ones come. An old and a new word may be cut to the same key, and in
    // the other order the delete would take out the entry just inserted.
    for (int32_t i = 0; i < old_words.Count(); ++i) {
      if (kept(old_words, new_words, i) || values_.IsStopWord(old_words.Word(i))) continue;
      TextKey(field, old_words.Word(i), old_id, key.data());
      if (tree.KeyExists(key.data())) tree.DeleteKey(key.data());
    }
    for (int32_t i = 0; i < new_words.Count(); ++i) {
      if (kept(new_words, old_words, i) || values_.IsStopWord(new_words.Word(i))) continue;
      TextKey(field, new_words.Word(i), new_id, key.data());
      if (!tree.KeyExists(key.data())) tree.InsertKey(key.data(), n);
    }
  }
}

void RecordWriter::DeleteWords(std::span<const uint8_t> record) {
  if (!HasTextIndex()) return;
  TreeCursor& tree = Index(kFullTextIndex);
  const int32_t record_id = bytes::GetI32(record, record_layout::kRecordID);
  KeyBuffer key{};
  for (const int16_t field : TextIndexFields()) {
    const bool memo = FieldAt(field).Type() == kFieldTypeBlob;
    // A memo is read as loaded, since its entries were made from that value and RemoveRecord has
    // already emptied the open BLOB.
    const std::optional<std::string> text = values_.FieldText(field, record, memo);
    if (!text) continue;
    TextIndexWordList words(table_.LocaleID());
    values_.SplitFieldWords(*text, field, words);
    for (int32_t i = 0; i < words.Count(); ++i) {
      TextKey(field, words.Word(i), record_id, key.data());
      // Stop words are not filtered out in this loop; a word without an entry, or one whose key an
      // earlier word already removed, is passed over by this test.
      if (tree.KeyExists(key.data())) tree.DeleteKey(key.data());
    }
  }
}

}  // namespace cairn

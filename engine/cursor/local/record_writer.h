// The record writer of one open table: everything a record write changes in the table's files,
// written once for every caller that writes records (the cursor's appends, modifies and deletes,
// and through them streams, copies, imports and restructuring; repair and index building, which
// write keys and slots of their own).
//
// What it owns:
//   the index trees of the writes   one key definition and tree per index slot, made on first use
//                                   (index_tree.h), each reporting its pages to the undo record
//   keys of every index             the unique-key check, and inserting, replacing and deleting
//                                   the keys of a record in every index, in index-number order
//   record slots                    taking a slot for an append (the head of the deleted-record
//                                   chain, or a new one at the end) and putting one back on the
//                                   chain; record buffers reported to the undo record first
//   the record hash                 the RecordHash of a record, BLOB ids included
//   BLOB writes                     a BLOB value's chain of blocks, with each block reported first
//   full-text words                 the keys of the words of a record's text fields
//   the undo of a write             Undoable: a write that fails after its first change leaves the
//                                   caches, and so the files, as they were (write_undo.h)
//   locks                           the table's write lock and the record locks of a write
//
// What it does not own: what a record's text and BLOB values are while a caller edits them (the
// cursor's open BLOBs and its full-text parameters; the writer asks its OpenValues), the position
// of a cursor and the hooks (triggers, record errors) around a write.
//
// What must stay true: every buffer a write changes is reported to the undo record before it
// changes, so Undoable can put it back; the trees of the writes are made again whenever the index
// slots change (IndexesChanged), so no write builds a key by an old definition.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/database/local_table.h"
#include "engine/core/formats/blob_file.h"
#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/md5.h"
#include "engine/core/values/text_index_words.h"
#include "engine/cursor/tree/index_tree.h"
#include "engine/cursor/tree/write_undo.h"

namespace cairn {

class RecordWriter {
 public:
  // A record's values as the caller holds them open: the text of a field (a memo's open value),
  // split by the table's full-text parameters and its filter hook, and the record's open BLOBs.
  class OpenValues {
   public:
    virtual ~OpenValues() = default;
    // A string's value, or a memo's open modified BLOB (saved: its value as loaded); nullopt when
    // the field has none.
    virtual std::optional<std::string> FieldText(int16_t field, std::span<const uint8_t> record, bool saved) = 0;
    virtual void SplitFieldWords(std::string_view text, int16_t field, TextIndexWordList& words) = 0;
    virtual bool IsStopWord(const std::string& word) = 0;
    // Opens every BLOB of the record emptied (the values of a record that goes).
    virtual void EmptyBlobs(std::span<uint8_t> record) = 0;
    // Writes the record's open, modified BLOBs (WriteBlob), each under a new BLOB id, puts their
    // chains and ids into the record and closes them; true when any was written.
    virtual bool PostBlobs(std::span<uint8_t> record) = 0;
  };

  RecordWriter(LocalTable& table, const CharOrder& collation, OpenValues& values);
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  LocalTable& Table() const { return table_; }

  // ---- Locks. Nothing is taken on a table nobody else can change (LocalTable::Unshared).
  // The table's write lock (the caller takes none inside a transaction); true when the table
  // changed since this process last looked.
  bool LockTable();
  void UnlockTable();
  // True when the table changed meanwhile; 10258 for a record locked elsewhere.
  bool LockRecord(int32_t n);
  // Gives back the lock of record n when this table holds it (0: none).
  void UnlockRecord(int32_t n);

  // ---- One write.
  // Runs the changes of a write inside the undo record: when they fail, the caches are put back
  // as they were before and the error goes on.
  template <class Changes>
  void Undoable(Changes changes);
  // Whether a write's changes are running (its own changes are no change of another's).
  bool Writing() const { return undo_.Active(); }
  // Flushes what a write changed (outside transactions). The index header is written when
  // index_changed or when index pages are dirty, never for nothing.
  void Flush(bool blob_changed, bool index_changed = true);
  // After every write: a key walk the write did not use would be out of date at the next one.
  // Only the trees whose walk CheckUniqueKeys kept are visited: a write that placed nothing pays
  // nothing here.
  void ForgetPlaces();
  // The index slots changed: the trees are made again at their next use.
  void IndexesChanged();

  // ---- Keys of every index.
  TreeCursor& Index(int32_t n);
  // The keys of every unique index the record would take: 9729 when one is in use, but 8961 when
  // the refused key holds a RecordID or auto-increment value past the table's counter (a record
  // holds such a value only when the counter was damaged: the program then repairs the table).
  // old_record (modify) skips the indexes whose key does not change. The walk that finds a key
  // absent is kept for its insertion.
  void CheckUniqueKeys(std::span<const uint8_t> record, std::span<const uint8_t> old_record = {});
  // Before an append takes the next RecordID from the counter: in a sound table the counter covers
  // the slots (their RecordIDs differ) and the last slot, usually the latest append, holds none past
  // it. Else the counter was damaged and the id may be held: 8961. slot is the one the append takes.
  // Damage that passes both is found by verification; an index of RecordIDs finds it in
  // CheckUniqueKeys. The last slot is not read again where this writer's own append put it there
  // and the data header is as that append left it (AppendedLast).
  void CheckRecordIDCounter(int32_t slot);
  // After an append into slot, once its write is flushed: where the slot is the last, the next
  // CheckRecordIDCounter may take it as sound while the data header's change count, slot count and
  // RecordID counter stay as they are now. Another process's write moves the change count on; a
  // write of this process that adds a slot, moves the counter or puts an undo back changes one of
  // the three.
  void AppendedLast(int32_t slot);
  void InsertKeys(std::span<const uint8_t> record, int32_t n);
  // True when any key changed.
  bool ReplaceKeys(std::span<const uint8_t> old_record, std::span<const uint8_t> new_record, int32_t n);
  // Every index but skip_index (-1: none).
  void DeleteKeys(std::span<const uint8_t> record, int32_t skip_index = -1);
  // Builds the default primary index (whose tree is empty) from the records, and sets the record
  // count to the records found; 9729 for two records of one RecordID.
  void BuildDefaultPrimary();

  // ---- Record slots.
  // The slot the next append takes: the head of the deleted-record chain, or one past the end.
  int32_t NextSlot() const;
  bool SlotReused(int32_t slot) const;
  // Takes slot (NextSlot) for an append: off the deleted chain, the record count up. The slot's
  // buffer stays pinned in the result until the record goes in (StoreTaken); a new slot past the
  // end of a transaction that appends many may have no buffer, its image held apart by the cache
  // (TBufferedFile::AppendApart). reused holds the slot's old image when the table has BLOB fields
  // (its chains go on to the new record). A chain that hands out a live slot or a link outside the
  // file raises 8961.
  struct TakenSlot {
    int32_t slot = 0;
    Pinned<TRecord> buffer;
    std::vector<uint8_t> reused;
  };
  TakenSlot TakeSlot(int32_t slot);
  // Puts the record into the slot TakeSlot took.
  void StoreTaken(TakenSlot& taken, std::span<const uint8_t> record);
  // Puts record n (its image in deleted) at the head of the deleted-record chain; its other bytes
  // stay until the slot is reused.
  void FreeSlot(int32_t n, std::vector<uint8_t>& deleted);
  // Takes record n (its image in deleted, the record's own number in its link) out of every index
  // but skip_index (-1: none) and out of the full-text index, empties its BLOBs and puts its slot
  // on the deleted-record chain; true when a BLOB was written. Inside the undo record of a write.
  bool RemoveRecord(int32_t n, std::vector<uint8_t>& deleted, int32_t skip_index = -1);
  // Writes a record image into slot n.
  void StoreRecord(int32_t n, std::span<const uint8_t> record);
  static void StoreRecord(TRecord& buffer, std::span<const uint8_t> record);
  // A buffer of the data file for changing, reported to the undo record first.
  Pinned<TRecord> RecordBuffer(int32_t n);
  // The new record n past the end, reported to the undo record first: made without a buffer where
  // the cache holds it apart (TBufferedFile::AppendApart; the result is then empty), else its buffer.
  Pinned<TRecord> AppendSlot(int32_t n);
  // The RecordHash of a record: its field bytes and, with BLOB fields, every BLOB id, so that a
  // memo-only change is a change. hidden_excluded: a statement's result leaves its hidden fields out.
  MD5Digest RecordHash(std::span<const uint8_t> record, bool hidden_excluded) const;

  // ---- BLOBs.
  // The table's next BLOB id.
  int32_t NextBlobID() { return table_.NextBlobID(); }
  // Writes a modified value into its chain (one is allocated when it has none; an empty value
  // keeps its chain for a later one).
  void WriteBlob(TBlobBuffer& blob);

  // ---- Full-text words.
  bool HasTextIndex() { return !TextIndexFields().empty(); }
  // The text fields the full-text index lists.
  const std::vector<int16_t>& TextIndexFields();
  // The full-text key of a word of a field of record record_id.
  void TextKey(int16_t field, const std::string& word, int32_t record_id, uint8_t* key) const;
  // Each full-text key of the record's words that are no stop words; text_of(field) gives a
  // field's text (nullopt: none).
  template <class TextOf, class Visit>
  void ForEachWordKey(std::span<const uint8_t> record, TextOf text_of, Visit visit);
  void AddWords(std::span<const uint8_t> record, int32_t n);
  void UpdateWords(std::span<const uint8_t> old_record, std::span<const uint8_t> new_record, int32_t n);
  void DeleteWords(std::span<const uint8_t> record);

 private:
  const FieldDescriptor& FieldAt(int16_t n) const;
  // Whether the record holds, in a field of index n, a RecordID or auto-increment value past the
  // table's counter.
  bool HoldsValuePastCounter(int32_t n, std::span<const uint8_t> record) const;
  // The pinned buffer of record n, already reported to the undo record; a table another process
  // changed meanwhile is damage here (the write holds the lock).
  Pinned<TRecord> PinRecord(int32_t n);

  LocalTable& table_;
  const CharOrder& collation_;
  OpenValues& values_;
  WriteUndo undo_;
  std::array<std::unique_ptr<IndexTree>, kIndexSlotCount> trees_;
  // The index slots whose tree keeps a walk of CheckUniqueKeys (bit n: slot n), which ForgetPlaces
  // drops. Every kept walk is under a bit: PlaceKey is called from CheckUniqueKeys only.
  uint32_t placed_ = 0;
  static_assert(kIndexSlotCount <= 32, "one bit per index slot");
  // The data header as the last append of this writer left it, where that append took the last
  // slot (AppendedLast); slot_count 0: none. (Not "slots": Qt makes that word a macro.)
  struct CheckedLast {
    uint32_t change_count = 0;
    int32_t slot_count = 0;
    int32_t last_id = 0;
  };
  CheckedLast checked_last_;
  std::optional<std::vector<int16_t>> text_fields_;
};

template <class Changes>
void RecordWriter::Undoable(Changes changes) {
  undo_.Begin(table_);
  try {
    changes();
    undo_.Commit();
  } catch (...) {
    // A kept walk pins index pages, which putting the caches back may have to let go.
    ForgetPlaces();
    undo_.RollBack();
    throw;
  }
}

template <class TextOf, class Visit>
void RecordWriter::ForEachWordKey(std::span<const uint8_t> record, TextOf text_of, Visit visit) {
  const int32_t record_id = bytes::GetI32(record, record_layout::kRecordID);
  KeyBuffer key{};
  for (const int16_t field : TextIndexFields()) {
    const std::optional<std::string> text = text_of(field);
    if (!text) continue;
    TextIndexWordList words(table_.LocaleID());
    values_.SplitFieldWords(*text, field, words);
    for (int32_t i = 0; i < words.Count(); ++i) {
      if (values_.IsStopWord(words.Word(i))) continue;
      TextKey(field, words.Word(i), record_id, key.data());
      visit(key.data());
    }
  }
}

}  // namespace cairn

// A flush of one or more tables made crash-atomic with undo journals.
//
// Protocol (formats in journal_format.h, files in journal_file.h):
//   1. AddTable, per table: the files that take part. Nothing is read or written.
//   2. Begin: one undo journal per table ("<table>.jnl"); with more than one table each names a
//      master ("cairn-<pid>-<random>.mjnl") that lists them all and is written last. Every file
//      names the ranges it is about to write (header, dirty descriptors, dirty runs) with its
//      length; the journal refers to the previous images where they lie: those of the header and
//      the runs in the images the cache kept of what the file holds (BufferedTable::
//      KeepsDiskImages), whatever it did not keep read from the file, in few reads. Of a buffer
//      whose previous image the cache kept, only the stretches that change: its new image is
//      packed now (TBufferedFile::PackKept), compared with the kept one, and it is this packed
//      image that step 3 writes, so the bytes outside the stretches are the same before and after
//      (a playback that puts the stretches back puts the whole buffer back). Every journal
//      is built whole before the first journal file is touched; each is then written in one call
//      from the start of the table's kept journal file (made on the table's first flush).
//      Durable: each journal is synced, then the folder once when a name may not be on the disk
//      yet (a master, a journal file made now, or one whose name this process has not synced since
//      it was made). Only now may table pages be written.
//   3. The caller writes the pages through its usual flush.
//   4. Commit: durable: every file that took part is synced. Then the commit point: the master is
//      invalidated and removed (or, alone, the table's journal is ended: its header zeroed and,
//      durable, synced); the children are ended after it, unsynced, and their files stay.
//   5. PlayBack, when step 3 or 4 failed before the commit point: the journals are read back (a
//      zeroed magic put back first), the images and lengths go back, the data headers get a change
//      count past any the flush wrote, the files are synced when durable, the journals are ended, and
//      the caches are marked dirty again as they were, so the transaction can be retried or rolled
//      back. If the playback fails too, the journals stay on disk, hot: the next process that takes
//      the tables' locks plays them back.
// The caller holds the write lock of every table that takes part from step 1 to the end, and
// writes nothing of them outside step 3 (the cache's eviction rule keeps it so); it does not trim
// the caches before Commit, so that a playback can mark dirty again what was flushed. What is
// dirty when Begin runs is what step 3 writes, as it was then: nothing changes a buffer between.
//
// Errors: raised as the engine's read and write errors (9217, 9218) through the engine's error
// part; a failed Begin leaves no journal behind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cache/buffer.h"
#include "engine/core/engine/data_engine.h"
#include "engine/core/journal/journal_file.h"
#include "engine/core/journal/journal_format.h"

namespace cairn {

// One file of a table that takes part in a journaled flush.
struct JournaledFile {
  FileKind kind = FileKind::kData;
  TBufferedFile* cache = nullptr;  // names the ranges and keeps the dirty state
  BlockFile* disk = nullptr;       // previous images come from here; the pages go here
};

struct JournaledFlushOptions {
  bool durable = false;  // the session's ForceBufferFlush (or a forced flush): survive power loss
};

class JournaledFlush {
 public:
  // folder: the database folder, ending with the path delimiter.
  JournaledFlush(TDataEngine& engine, std::string folder, JournaledFlushOptions options);
  // Journals that were neither ended nor played back are closed and stay on disk, hot.
  ~JournaledFlush();
  JournaledFlush(const JournaledFlush&) = delete;
  JournaledFlush& operator=(const JournaledFlush&) = delete;

  // Step 1 for one table; the files and their caches stay until the flush is ended.
  // countAfterPlayback: the data change count a playback puts into the data header (one past the
  // highest count the flush can write).
  void AddTable(std::string_view tableName, const std::vector<JournaledFile>& files, uint32_t countAfterPlayback);
  bool Empty() const { return tables_.empty(); }
  void Begin();
  void Commit();
  // True when the tables are back as they were; false when the journals stay hot.
  bool PlayBack();
  // Begin, the caller's writes, Commit; when the writes or the commit fail, PlayBack before the
  // failure goes on. Nothing to do without a table.
  void Run(const std::function<void()>& write);
  // After Run raised: the playback failed too, and the journals wait, hot, for the next process.
  bool LeftHot() const { return left_hot_; }

 private:
  struct FileImage;
  struct TableJournal;

  // The table's undo journal, whole, in memory, with the previous images of what its files'
  // flushes write (9217 when a read fails).
  void BuildJournal(TableJournal& table, const std::string& master);
  // The caches let go of the images packed for a flush that does not go ahead.
  void DropPacked();

  TDataEngine& engine_;
  std::string folder_;
  JournaledFlushOptions options_;
  std::vector<std::unique_ptr<TableJournal>> tables_;
  std::unique_ptr<JournalFile> master_;
  std::vector<uint8_t> master_bytes_;
  bool begun_ = false;
  bool ended_ = false;
  bool left_hot_ = false;
};

}  // namespace cairn

// Journal files on disk: their names, their life, and how a reader tells a live writer's journal
// from one a dead process left behind.
//
// Names, all in the database folder:
//   <table>.jnl          the journal of one table: its name in lower case (ASCII, as the engine
//                        matches table names) with ".jnl". One table has one journal file; it is
//                        kept between flushes and written again from its start each time, so a
//                        flush neither creates it nor syncs the folder for its name.
//   <table>.jnl.t<n>     a file that a redo journal of the table prepares (n = 0 data, 1 index,
//                        2 BLOB); it belongs to the journal and goes with it.
//   cairn-<pid>-<16 hex digits>.mjnl
//                        a master journal: the process id and a random part, so two processes or
//                        two databases never pick the same name. Made for one change and removed.
// Every journal and prepared file is created with O_CREAT|O_EXCL and mode 0600.
//
// Liveness: the header says it (journal_format.h): a whole journal under the magic is live, zeros
// mean ended. The writer holds the file with the exclusive share mode while it writes, guards and
// ends a journal, and takes it under the table's write lock; open-file-description locks end with
// the process. So a live journal that can be opened exclusively (TakeOver) has no live writer, and
// the one who took it over keeps every other recoverer out until it is done. Readers look at the
// header through JournalProbe, without a share mode and without a lock.
//
// A table's journal file is removed only under the table's write lock (or with the table open
// exclusively), when its header is not live; the writer opens it by name under that lock at every
// flush, so it never writes a file whose name has gone. Its first bytes become "CAIRNRMV" before
// the name goes, so that a probe reading through a kept descriptor looks the name up again.
//
// Write order (durable = the session's ForceBufferFlush): write whole, and when durable sync the
// journal (and the folder while the file's name may not be on the disk yet), so the journal and
// its name are on disk before the first change it guards. Ending: the fixed header is zeroed,
// and synced when durable; the file stays. A whole journal is always ended so: one that came
// back after a power loss would undo (or redo) once more, over whatever was written since.
//
// Errors: failures raise the engine's write or read error (9218, 9217) with the journal's path
// through the engine's error part; the probes (Exists, TakeOver, JournalProbe) answer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine/data_engine.h"
#include "platform/os/file.h"

namespace cairn {

namespace journal_names {
constexpr std::string_view kTableSuffix = ".jnl";
constexpr std::string_view kMasterSuffix = ".mjnl";
constexpr int kPreparedFiles = 3;  // data, index, BLOB

// "<table>.jnl" for a table name.
std::string TableJournal(std::string_view tableName);
// "<journal>.t<n>": the n-th file a redo journal prepares.
std::string Prepared(std::string_view journalName, int n);
// A fresh master name: "cairn-<pid>-<random>.mjnl".
std::string NewMaster();
// The table a "<table>.jnl" name belongs to, or empty for any other name.
std::string TableOfJournal(std::string_view fileName);
}  // namespace journal_names

// A random 64-bit number for salts and names (seeded once per process).
uint64_t JournalRandom();

struct JournalWriteOptions {
  bool sync = false;  // sync the file (the caller syncs the folder once for all its new files)
};

class JournalFile {
 public:
  // folder: the database folder, ending with the path delimiter (or empty for the current one).
  JournalFile(TDataEngine& engine, std::string folder, std::string name);
  ~JournalFile();
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  const std::string& Name() const { return name_; }
  std::string Path() const { return folder_ + name_; }
  bool IsOpen() const { return file_ != nullptr; }

  bool Exists() const;
  // Creates the file exclusively (mode 0600) and holds it. False, with the system error left in
  // LastOSError, when the name is taken or the folder refuses.
  bool Create();
  // Opens the kept file exclusively, or creates it (as Create) when there is none, and holds it.
  // False, with the system error in LastOSError, when someone has it open (kErrorSharingViolation)
  // or the folder refuses. Created tells whether the name is new (the folder needs a sync).
  bool OpenOrCreate();
  bool Created() const { return created_; }
  // Opens a journal a writer left, exclusively, and holds it. False when it is missing or its
  // writer is alive.
  bool TakeOver();
  // The whole file (9217 on failure).
  std::vector<uint8_t> ReadAll();
  // Writes the image from offset 0 (9218).
  void Write(std::span<const uint8_t> image, const JournalWriteOptions& options);
  // The same for an image in pieces (JournalBuilder::Pieces), in one write.
  void Write(std::span<const std::span<const uint8_t>> pieces, const JournalWriteOptions& options);
  // Ends the journal for good. Durable: zeroes the fixed header and syncs it, so a journal that comes back
  // after a power loss is invalid, then closes and deletes it (a delete that fails leaves an
  // invalid file, which the next reader removes). Otherwise the delete itself is the end.
  void Invalidate(bool durable);
  // Ends the journal and keeps the file: zeroes its fixed header, synced when durable, and lets
  // the file go (9218 on failure; the file stays held then).
  void End(bool durable);
  // Closes and deletes the file (marked removed first, see above); a file that is already gone is
  // no failure (9218 otherwise, and the file stays).
  void Remove();
  // Lets the file go without deleting it (it stays for the next reader).
  void Close();

 private:
  [[noreturn]] void Raise(uint16_t code) const;

  TDataEngine& engine_;
  std::string folder_;
  std::string name_;
  std::unique_ptr<platform::File> file_;
  bool created_ = false;
};

// What the header of a table's journal file says.
enum class JournalState {
  kNone,  // no file
  kIdle,  // ended, empty, or not a journal of ours: nothing to do
  kLive,  // the magic (or a cut part of it): a writer's journal, or a dead one's to be ended
};

// Looks at the header of one journal file, keeping a read-only descriptor between looks so that a
// look is one read. A removed mark sends it back to the name. No share mode, no lock: it never
// keeps a writer or a remover out.
class JournalProbe {
 public:
  explicit JournalProbe(std::string path);
  ~JournalProbe();
  JournalProbe(const JournalProbe&) = delete;
  JournalProbe& operator=(const JournalProbe&) = delete;

  JournalState State();
  // Lets the descriptor go.
  void Forget();

 private:
  std::string path_;
  int fd_ = -1;
};

// One look at a journal file's header (no descriptor kept).
JournalState ProbeJournal(const std::string& path);

// Deletes a file of the folder when it exists (the prepared files of a journal); a file that is
// gone is no failure. Raises 9218 when it cannot be deleted.
void RemoveJournalFile(TDataEngine& engine, const std::string& folder, const std::string& name);

// Syncs the folder's entries; raises 9218 with the folder's name on failure.
void SyncJournalFolder(TDataEngine& engine, const std::string& folder);

}  // namespace cairn

// Journal files on disk: their names, their life, and how a reader tells a live writer's journal
// from one a dead process left behind.
//
// Names, all in the database folder:
//   <table>.jnl          the journal of one table: its name in lower case (ASCII, as the engine
//                        matches table names) with ".jnl". One table has one journal at a time;
//                        creating it exclusively is what makes a second writer wait for the
//                        first to end (the table locks already keep writers apart).
//   <table>.jnl.t<n>     a file that a redo journal of the table prepares (n = 0 data, 1 index,
//                        2 BLOB); it belongs to the journal and goes with it.
//   cairn-<pid>-<16 hex digits>.mjnl
//                        a master journal: the process id and a random part, so two processes or
//                        two databases never pick the same name.
// Every journal and prepared file is created with O_CREAT|O_EXCL and mode 0600.
//
// Liveness: the writer keeps its journal open with the exclusive share mode from its create to
// its end; open-file-description locks end with the process. So a journal that can be opened
// exclusively (TakeOver) has no live writer, and the one who took it over keeps every other
// recoverer out until it is done.
//
// Write order (durable = the session's ForceBufferFlush): create, write whole, and when durable
// sync the journal and then the folder, so the journal and its name are on disk before the first
// change it guards. Ending: when durable, the magic is zeroed and synced first, then the file is
// closed and deleted. A whole journal is always ended so: one that came back after a power loss
// would undo (or redo) once more, over whatever was written since.
//
// Errors: failures raise the engine's write or read error (9218, 9217) with the journal's path
// through the engine's error part; the probes (Exists, TakeOver) answer false.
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
  // Opens a journal a writer left, exclusively, and holds it. False when it is missing or its
  // writer is alive.
  bool TakeOver();
  // The whole file (9217 on failure).
  std::vector<uint8_t> ReadAll();
  // Writes the image from offset 0 (9218).
  void Write(std::span<const uint8_t> image, const JournalWriteOptions& options);
  // The same for an image in pieces (JournalBuilder::Pieces), in one write.
  void Write(std::span<const std::span<const uint8_t>> pieces, const JournalWriteOptions& options);
  // Ends the journal for good. Durable: zeroes the magic and syncs it, so a journal that comes back
  // after a power loss is invalid, then closes and deletes it (a delete that fails leaves an
  // invalid file, which the next reader removes). Otherwise the delete itself is the end.
  void Invalidate(bool durable);
  // Closes and deletes the file; a file that is already gone is no failure (9218 otherwise).
  void Remove();
  // Lets the file go without deleting it (it stays for the next reader).
  void Close();

 private:
  [[noreturn]] void Raise(uint16_t code) const;

  TDataEngine& engine_;
  std::string folder_;
  std::string name_;
  std::unique_ptr<platform::File> file_;
};

// Deletes a file of the folder when it exists (the prepared files of a journal); a file that is
// gone is no failure. Raises 9218 when it cannot be deleted.
void RemoveJournalFile(TDataEngine& engine, const std::string& folder, const std::string& name);

// Syncs the folder's entries; raises 9218 with the folder's name on failure.
void SyncJournalFolder(TDataEngine& engine, const std::string& folder);

}  // namespace cairn

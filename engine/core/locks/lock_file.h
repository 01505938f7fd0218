// The lock file of a database folder and the byte-range lock layout every process shares.
//
// Processes (and sessions of one process) that share a folder coordinate with exclusive,
// non-blocking byte-range locks only. All offsets are 64-bit; T is the lock top and M the
// record limit, both fixed by the engine's limits (EngineLimits: T = 0xFFFFFFFF without
// large-file support, 0x7FFFFFFFFFFFFFFF with it; T is never locked). LockLayout below is the
// one place every other offset is derived from them; the lock file and the open tables use it.
//
//   lock file
//     A = T - 65,535          directory region [A, A + 65,535): read = one random byte,
//                             write = the whole region (guards the name list)
//     B = A - 4,096           transaction bytes [B, A): slot n owns byte A - n
//     B - n * 65,535          table region of slot n (65,535 bytes): read = one random byte,
//                             write = the whole region
//     R = B - 4,096 * 65,535  all table regions at once (whole-database commit)
//     R - n * 512             turn marks of slot n (512 bytes): [R - n * 512, + 256) copies waiting
//                             to write the table, the next 256 copies waiting to hold it for
//                             reading; a waiter holds one random byte of its half
//   data file of a table (M = maximum records)
//     T - n                   record n
//     [T - M, T)              table lock (covers every record byte)
//     T - M - s               semaphore s, 1..1,024
//
// A random-byte read lock locks byte start + p - 1 with p = max(1, random 0..65,534), so any
// number of readers coexist, a writer's whole-region lock waits for all of them and keeps
// new ones out, and the last byte of a region is never read-locked.
//
// Transactions. The whole-database form takes all transaction bytes at once and, at its commit,
// all table regions at once. A restricted transaction names the tables it writes and those it only
// reads, and takes their locks slot by slot in ascending slot order before it reads anything:
//  - a table it writes: the transaction byte, held to its end, then the whole region taken and
//    given back at once (the drain): that waits for every read hold granted before the byte was
//    taken, and none is granted while the byte is held. Its commit takes the regions of the tables
//    it changed, all at once (a table it changed nothing of takes none), only while it writes.
//  - a table it only reads: a read hold, one random byte of the region kept to its end. It is a
//    read lock, after which the transaction byte is tried once and given back at once: when
//    anyone else holds that byte (a writing transaction, a writer outside one), the random byte
//    goes back and both are tried again. A read hold keeps out every writer of the table (a
//    write bracket and a commit need the whole region, a writing transaction's drain waits for
//    it) and nobody else: readers and other read holds go on.
// A read hold R and a writer W of one table exclude each other: R keeps its random byte from
// before it finds the transaction byte free, and W takes that byte before its drain or its write
// bracket's region. W first: R finds the byte held. R first: W's drain or region waits for R.
// Readers outside transactions take a random byte per read bracket and wait only for a region
// held whole, which a write bracket, a commit or a drain holds only while it writes or drains.
//
// Order: no set of copies waits in a circle.
//  - A starting transaction waits only at the slot it is taking and holds only lower slots. What
//    it waits for is held at that slot by one that is past it: a transaction still starting,
//    which waits only at higher slots, or one that has started, which waits for lock-file locks
//    only at its commit.
//  - A commit waits only for the regions of the tables it changed. It holds their transaction
//    bytes and drained them, so no read hold lies there: it waits only for read brackets, drains
//    and read-hold tries, which their holders keep an instant and never while they wait (a
//    database gives its idle read bytes back before it waits; a drain and a try give back at once
//    what they took).
//  - A writer outside a transaction holds one table's transaction byte while it waits for the
//    region, that is for the read holds of transactions at that slot; those hold that slot
//    already and wait only at higher ones, never for the byte it holds.
// So every chain of waits climbs the slot order and ends. Two copies whose sets cross (copy 1
// writes A and reads B, copy 2 writes B and reads A, A's slot below B's) meet at A first, where
// copy 1's transaction byte and copy 2's read hold exclude each other: whichever came first
// finishes its start (B is free of the other) while the other waits at A holding nothing of B.
// Waits for the record and table locks of data files (a row another copy holds in edit) lie
// outside this order; they are bounded by the session's record-lock retries, and a transaction
// gives such a wait up at once when another copy waits for one of its tables (turns, below).
//
// Turns. A copy that fails to take a table's lock at a transaction's start or in a write bracket
// marks that it waits, with one random byte of the table's turn marks (the writers' half when it
// waits to write, the holders' half when it waits for a read hold or a read lock), until it has the
// lock or gives up. Outside a transaction a wait for a record of the table's data file (a row a
// run's document holds) marks the writers' half the same way (TurnMark). A restricted transaction,
// before it takes anything, looks at the marks it would keep waiting (both halves of a table it
// writes, the writers' half of one it reads) and, while any is taken, waits at the transaction-lock
// wait time, up to a second (LocalDatabase::kLongestTurn): holding nothing of the transaction, so
// the waiter takes what it waited for unless a third copy holds it. A look is one attempt at the
// whole range, given back at once; a waiter that meets it marks at its next wait, and a look that
// meets another look takes it for a waiter once. A run that posts one document per transaction so
// lets a waiting copy go first between two documents, instead of taking the lock back at once while
// the waiter sleeps. A transaction waiting for a row lock gives the wait up as soon as one of its
// tables is marked (10258, and the database says it gave way): the row's holder is likely the copy
// that waits for the table, as a window saving the row it keeps in edit does; the caller rolls back
// and starts the transaction again.
//
// Copies of an earlier program version take no marks and hold the transaction bytes of the tables
// they only read; they still exclude one another and these copies by the same bytes (a read hold
// lies where read locks always lay), but their transactions do not drain, so their commit may
// wait for a read hold taken before their byte until the retry bound ends it. Every copy on a
// folder is meant to run one version.
//
// Change marks. A read operation must show what other copies wrote before it, though every page it
// needs may be cached; the truth is the data file's change count, but reading it is a system call
// per operation. So each slot has a mark, a uint64 in the change marks region of this file (below),
// which every copy maps shared: a look for changes is a load from memory. Every write of a shared
// table's files happens under its whole region (a write bracket, a commit, a journal's playback, a
// file switch; a drain writes nothing), and whoever takes the region adds one to the slot's mark as
// soon as it holds it, before it writes anything; the whole-database write lock (a whole-database
// commit, a restore) adds one to every slot's. A reader keeps the mark it read before its last look
// at the files under the read lock (LocalTable::ReadLock); while the mark still holds that value,
// nobody has taken the region since, so the files hold what it saw. When the mark moved, it takes
// the read lock, which waits for the region's holder to finish or die, and reads the data header as
// before. A copy killed while it writes has moved the mark before its first write, so every reader
// looks again and meets its journal under the lock.
//  - Copies of an earlier program version write without moving marks. Their writes still meet
//    every write bracket, transaction and disk read of these copies, which read the data header
//    under their locks, so nothing is ever written over a state they changed. A read served
//    from the cache alone may show the table as before such a write until this copy's next disk
//    read or write of the table; the first of those that finds the data header moved while the
//    mark stood still sets the folder's word, and from then on every copy of this version reads
//    the data header's change count at each look, as without marks. The word is cleared by the
//    first copy that opens the lock file while nobody else has it open.
//  - The region lies past the longest name list (4,096 names of 255 characters) and the file is
//    never cut, so the mapping never reaches past its end. A lock file in memory, one that
//    cannot be mapped, and a database without a lock file use no marks: a look reads the data
//    header's change count.
//
// Lock file format (little-endian):
//   0   uint32 change counter, +1 before every write; after 2,147,483,647 it restarts at 1
//   4   uint32 block size = 4 + length of the name list
//   8   name list: per table a length byte and the name; position = slot number (1-based)
//   8 + block size - 4: layout record, 4 bytes "CLKL" and a uint32 (0 small, 1 large layout)
//   2 MiB (kChangeMarksOffset), 64 KiB: the change marks region, zero when made; uint64 at
//       + 0: the folder's word (bit 0: a copy that moves no marks was seen writing), at + 8 * n:
//       the mark of slot n; the region's last 8 bytes are written (zeros) only to make the file
//       long enough for the mapping
// Names are appended and never removed, so slots keep their numbers for the life of the file.
// The list is written whole under the directory write lock and read under the directory read
// (or write) lock; the file is never truncated. The layout record follows the list and moves
// with it; a process whose lock layout differs from the recorded one is refused, because two
// layouts lock disjoint bytes and would not exclude each other. Readers that find no record
// accept the file.
//
// Creation: the file is made with O_CREAT|O_EXCL; a process that loses that race opens the
// winner's file. The list is filled only while the file is still empty and the directory
// write lock is held, so a creator that died before writing leaves a file the next opener
// fills, and two openers never write different lists.
//
// Retry rule: try; on failure count one; when the count exceeds the retry setting give up,
// else sleep the wait time and try again (r + 1 attempts, r sleeps). The count is a 64-bit
// integer, so the largest setting of any width still ends. The lock file's own locks, and the
// record, table and semaphore locks on a table's data file, wait only for another holder
// (RunLockRetryRule): a lock call that fails for any other reason is not tried again. A caller
// may end the waits sooner (RetryWaits::give_up: a transaction giving way).
//
// Error convention of the lock layer: operations raise engine errors (10221..10230, 9480) with
// the database and table names through the engine's error part; OpenLockFile alone never
// raises for a file that cannot be used (the database then works read-only without locks), and
// the byte-range primitives (LockRegion, LockRandomByte and their unlocks) answer true or false.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine/engine_file.h"
#include "platform/os/file.h"

namespace cairn {

class TDataDirectoryLocks;

// The byte-range layout of one setting of LargeFileSupport.
struct LockLayout {
  static constexpr int64_t kRegionLength = 65'535;
  static constexpr int64_t kSlotCount = 4'096;
  static constexpr int64_t kSemaphoreCount = 1'024;
  // A slot's turn marks: the writers' half, then the read holders' half.
  static constexpr int64_t kTurnMarksLength = 512;
  static constexpr int64_t kTurnHalf = 256;

  int64_t Top = 0;           // T
  int64_t MaxRecords = 0;    // M
  int64_t Directory = 0;     // A
  int64_t Transactions = 0;  // B

  static LockLayout For(const EngineLimits& limits);
  // The layout of the engine's LargeFileSupport setting (fixed while the engine runs).
  static LockLayout Of(const TDataEngine& engine);

  int64_t TransactionByte(int32_t slot) const { return Directory - slot; }
  int64_t TableRegion(int32_t slot) const { return Transactions - static_cast<int64_t>(slot) * kRegionLength; }
  int64_t AllTableRegions() const { return Transactions - kSlotCount * kRegionLength; }
  static constexpr int64_t AllTableRegionsLength() { return kSlotCount * kRegionLength; }
  int64_t TurnMarks(int32_t slot) const { return AllTableRegions() - static_cast<int64_t>(slot) * kTurnMarksLength; }
  int64_t HolderTurnMarks(int32_t slot) const { return TurnMarks(slot) + kTurnHalf; }
  int64_t RecordByte(int64_t record) const { return Top - record; }
  int64_t TableLockStart() const { return Top - MaxRecords; }
  int64_t SemaphoreByte(int32_t semaphore) const { return Top - MaxRecords - semaphore; }
};

// What a caller of the retry rule does around its waits.
struct RetryWaits {
  std::function<void()> between{};  // before every sleep (the record lock gives back a read lock)
  std::function<void()> after{};    // after every sleep (and takes it again)
  std::function<bool()> give_up{};  // after a refused attempt: true ends the attempts at once
};

// Runs attempt with the retry rule; true when an attempt succeeded.
bool RunRetryRule(const std::function<bool()>& attempt, uint32_t retries, uint32_t waitMs,
                  const RetryWaits& waits = {});

// The retry rule for one byte-range lock call, which waits only while another holder's lock is in
// the way: a call that fails otherwise (an I/O error, a descriptor gone bad) fails the same way
// however long one waits, so it ends the attempts at once, its system error kept for the raise. A
// file in memory (inMemory) reports conflicts alone.
bool RunLockRetryRule(const std::function<bool()>& lock, bool inMemory, uint32_t retries, uint32_t waitMs,
                      const RetryWaits& waits = {});

// One slot of the lock file: what this database object holds of one table's locks.
class TDataTableLocks {
 public:
  static constexpr uint8_t kReadLocked = 1;
  static constexpr uint8_t kWriteLocked = 2;
  static constexpr uint8_t kTransLocked = 4;
  static constexpr uint8_t kReadHeld = 8;  // a transaction's read hold (this process's own flag)

  // Whose turn marks a caller looks at: those of copies waiting to write the table, or of every
  // copy waiting for it.
  enum class Waiters : uint8_t { kWriters, kAll };

  TDataTableLocks(TDataDirectoryLocks& owner, int32_t slot, std::string name)
      : owner_(owner), slot_(slot), name_(std::move(name)) {}

  int32_t SlotNumber() const { return slot_; }
  const std::string& TableName() const { return name_; }
  uint8_t LockFlags() const { return flags_; }
  bool Has(uint8_t flag) const { return (flags_ & flag) != 0; }
  void SetFlag(uint8_t flag, bool on) { flags_ = on ? (flags_ | flag) : (flags_ & ~flag); }

  // Each returns false without touching the file when the lock is already held in the
  // asked mode (a read lock also under a read hold); raises 10225..10230 with the table and
  // database names. The waits of WriteLock, TransLock, WaitForReadHolds and ReadHold mark the
  // copy's turn (the file comment's turns).
  bool ReadLock();
  void ReadUnlock();
  // With withTrans and no transaction byte held, takes the transaction byte first; true only
  // when this call took it. A failed region lock gives the byte back before raising.
  bool WriteLock(bool withTrans);
  void WriteUnlock(bool withTrans);
  // The whole region in one attempt, without the transaction byte; false (nothing taken) when
  // anyone holds a byte of it. For a caller that takes several regions all at once and gives
  // back what it took when one is refused, so it never waits while holding one.
  bool TryWriteLock();
  bool TransLock();
  void TransUnlock();
  // A writing transaction's drain: the whole region taken and given back at once, with the write
  // settings, so every read hold granted before is gone (10227). The caller holds the transaction
  // byte and no read lock of its own.
  void WaitForReadHolds();
  // A transaction's read hold on a table it only reads: one random byte of the region, granted
  // while nobody else holds the transaction byte, with the transaction-lock settings (10229). The
  // caller holds none of this slot's other locks. False when held already.
  bool ReadHold();
  void ReadHoldRelease();
  // Whether another copy (or another database object of this process) marked that it waits for
  // the table.
  bool OthersWait(Waiters which) const;

  // The slot's change mark (the file comment's change marks), or nothing where marks are not to
  // be trusted: no mapping, or the folder's word says a copy that moves none was seen writing.
  std::optional<uint64_t> ChangeMark() const;
  // Sets the folder's word: the data header moved while the mark stood still.
  void NoteUnmarkedWrite();

 private:
  friend class TurnMark;
  [[noreturn]] void Raise(uint16_t code) const;
  // Locks [start, start + length) of the lock file under the retry rule, marked in the writers'
  // half of this table's turn marks while it waits.
  bool LockInTurn(int64_t start, int64_t length, uint32_t retries, uint32_t waitMs);
  // Adds one to the slot's change mark; called with the whole region just taken.
  void MoveChangeMark();

  TDataDirectoryLocks& owner_;
  int32_t slot_;
  std::string name_;
  uint8_t flags_ = 0;
  uint16_t read_byte_ = 0;
  uint16_t held_byte_ = 0;
};

// One wait's mark in the writers' half of a table's turn marks, for a wait outside the lock file's
// own locks (a record of the table's data file): Take() marks at the first refusal, the object's
// end gives the mark back. Without a slot it marks nothing.
class TurnMark {
 public:
  explicit TurnMark(TDataTableLocks* slot) : slot_(slot) {}
  ~TurnMark();
  TurnMark(const TurnMark&) = delete;
  TurnMark& operator=(const TurnMark&) = delete;
  void Take();

 private:
  TDataTableLocks* slot_;
  int64_t byte_ = -1;
};

// The lock file of one local or in-memory database object.
class TDataDirectoryLocks {
 public:
  // databasePath ends with the path delimiter (or is empty); tableNames lists the tables of
  // the folder for a new file.
  TDataDirectoryLocks(TDataEngine& engine, std::string databasePath, std::string databaseName, bool inMemory,
                      std::function<std::vector<std::string>()> tableNames);
  ~TDataDirectoryLocks();
  TDataDirectoryLocks(const TDataDirectoryLocks&) = delete;
  TDataDirectoryLocks& operator=(const TDataDirectoryLocks&) = delete;

  // Creates or opens the file and loads the slots. Never raises for a file that cannot be
  // used (then NoLockFile() is set and the database is read-only); raises 10221 when the
  // file records the other lock layout.
  void OpenLockFile();
  bool NoLockFile() const { return no_lock_file_; }
  // A lock file in memory reports conflicts alone (RunLockRetryRule).
  bool InMemory() const { return in_memory_; }

  void ReadTableList();
  void WriteTableList();
  // The slot of a table, appended to the file when missing (9480 past 4,096 names). Null
  // with no lock file.
  TDataTableLocks* GetTableLocks(std::string_view name);
  // Index of the slot with this name (case-insensitive), or -1.
  int32_t FindTable(std::string_view name) const;
  size_t SlotCount() const { return slots_.size(); }
  TDataTableLocks* Slot(size_t index) const { return slots_[index].get(); }
  uint32_t ChangeCounter() const { return change_counter_; }

  void ReadLockDirectory();
  void ReadUnlockDirectory();
  void WriteLockDirectory();
  void WriteUnlockDirectory();
  void TransLockAll();
  void TransUnlockAll();
  void WriteLockAll();
  void WriteUnlockAll();

  bool LockRandomByte(uint16_t& p, uint32_t retries, uint32_t waitMs, int64_t regionStart);
  bool UnlockRandomByte(uint16_t p, int64_t regionStart);
  bool LockRegion(uint32_t retries, uint32_t waitMs, int64_t length, int64_t start);
  bool UnlockRegion(int64_t length, int64_t start);
  // The retry rule over lock(), the copy's turn marked at marks (a half of a slot's turn marks)
  // from the first refusal until the rule ends. True without a lock file.
  bool LockInTurn(const std::function<bool()>& lock, uint32_t retries, uint32_t waitMs, int64_t marks);
  // Whether anyone holds a byte of [start, start + length): one attempt at the whole, given back.
  bool AnyByteHeld(int64_t start, int64_t length);
  // One random byte of the turn-mark half at marks, once: its offset, or -1 when another waiter
  // holds that byte already (as good a mark) or without a lock file. GiveTurnMarkBack keeps the
  // last system error, so a refusal's error stays the one raised.
  int64_t TakeTurnMark(int64_t marks);
  void GiveTurnMarkBack(int64_t mark);

  // Whether the change marks region is mapped (the file comment's change marks).
  bool HasChangeMarks() const { return marks_ != nullptr; }
  // Whether a copy that moves no marks was seen writing in the folder.
  bool UnmarkedWritesSeen() const;
  // A test's stand-in for a copy of an earlier version: this process moves no marks (it still
  // reads them).
  static void MoveNoMarksForTesting(bool on);

  TDataEngine& Engine() const { return engine_; }
  const LockLayout& Layout() const { return layout_; }
  const std::string& DatabaseName() const { return database_name_; }
  const std::string& LockFilePath() const { return file_.FileName; }
  [[noreturn]] void Raise(uint16_t code, std::string_view table = {}) const;

 private:
  friend class TDataTableLocks;
  bool TryOpenOnce();
  // ReadTableList without the conversion of a damaged file or a layout mismatch to 10221.
  void LoadTableList();
  void InitializeIfEmpty();
  void WriteTableListLocked();
  // Makes the file long enough and maps the change marks region; nothing mapped when either
  // fails. alone: nobody else had the file open just before this object opened it.
  void MapChangeMarks(bool alone);
  // The uint64 cell n of the marks region (0: the folder's word; n: slot n's mark).
  uint64_t& MarkCell(int32_t n) const;
  void MoveAllChangeMarks();

  TDataEngine& engine_;
  std::string database_path_;
  std::string database_name_;
  bool in_memory_;
  std::function<std::vector<std::string>()> table_names_;
  LockLayout layout_;
  TEngineFile file_;
  std::vector<uint8_t> name_buffer_;
  uint32_t change_counter_ = 0;
  uint16_t directory_read_byte_ = 0;
  std::vector<std::unique_ptr<TDataTableLocks>> slots_;
  bool no_lock_file_ = false;
  std::unique_ptr<platform::SharedView> marks_;
};

// Counter value after v: +1, and 2,147,483,647 continues at 1.
constexpr uint32_t NextLockFileCounter(uint32_t v) { return v >= 2'147'483'647u ? 1u : v + 1u; }

// Layout record that follows the name list.
constexpr uint32_t kLockLayoutMagic = 0x4C4B4C43;  // "CLKL"

// The change marks region of the file: past the longest name list, 64 KiB (the largest page size
// a mapping may need to start and end on).
constexpr int64_t kChangeMarksOffset = int64_t{2} << 20;
constexpr int64_t kChangeMarksLength = int64_t{64} << 10;
constexpr uint64_t kUnmarkedWritesSeen = 1;

}  // namespace cairn

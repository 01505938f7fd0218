/*
 * Keeps the lock file through which the copies of a database folder exclude one another.
 * TDataDirectoryLocks opens the file, keeps its name list and owns one TDataTableLocks per listed
 * table; a table's position in that list gives its slot number, and the slot number gives the byte
 * offsets of its locks. The slots hold only flags and the random bytes they drew, and do their
 * locking through the owner's file. OpenLockFile must run first, since it decides whether locks
 * are used at all; GetTableLocks then hands out slots. Without a usable file the owner's lock
 * primitives answer success and lock nothing.
 */
#include "engine/core/locks/lock_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "engine/core/files/os_layer.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/finally.h"
#include "engine/core/values/locale_compare.h"
#include "platform/os/file.h"
#include "platform/os/os_error.h"

namespace cairn {

namespace {

// Eleven attempts sleep ten times, because the last failure returns without a wait: about one
// second in all.
constexpr int32_t kOpenAttempts = 11;
constexpr uint32_t kOpenAttemptWaitMs = 100;
// 32,768 retries of 3 ms are about 98 seconds of sleep before a directory lock is given up.
constexpr uint32_t kDirectoryRetries = 32'768;
constexpr uint32_t kDirectoryWaitMs = 3;
constexpr size_t kMaxNameLength = 255;
// The block size counts its own 4 bytes: 4 + 4,096 * 256 = 1,048,580. With the 8 bytes of the
// layout record the longest list still ends far below the change marks at 2 MiB.
constexpr int64_t kMaxBlockSize = 4 + LockLayout::kSlotCount * (1 + kMaxNameLength);

void SleepMs(uint32_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Uniform 0..highest, from one generator seeded once per process.
int DrawUpTo(int highest) {
  // The generator's state is shared by every thread that locks, and std::mt19937 does not guard
  // itself.
  static std::mutex mutex;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard<std::mutex> guard(mutex);
  return std::uniform_int_distribution<int>(0, highest)(generator);
}

// p for a random-byte read lock: max(1, uniform 0..65,534).
uint16_t DrawReadByte() { return static_cast<uint16_t>(std::max(1, DrawUpTo(65'534))); }

uint32_t GetU32(const uint8_t* p) { return bytes::GetU32({p, 4}, 0); }
void PutU32(uint8_t* p, uint32_t v) { bytes::PutU32({p, 4}, 0, v); }

// Set in a test's process that stands in for a copy of an earlier version.
std::atomic<bool> move_no_marks{false};

// Thrown inside an open attempt for a file that cannot be trusted.
struct DamagedLockFile {};
// Thrown for a file that records the other layout.
struct LayoutMismatch {};

}  // namespace

// Without large-file support Top is 4,294,967,295, so Directory is 4,294,901,760 and Transactions
// is 4,294,897,664. Slot 1 then has transaction byte 4,294,901,759 and a table region that starts
// at 4,294,832,129. Changing any step here moves the bytes one copy locks away from those the
// others lock.
LockLayout LockLayout::For(const EngineLimits& limits) {
  LockLayout o;
  o.Top = limits.LockTop;
  o.MaxRecords = limits.MaxRecords;
  o.Directory = o.Top - kRegionLength;
  o.Transactions = o.Directory - kSlotCount;
  return o;
}

LockLayout LockLayout::Of(const TDataEngine& engine) {
  return For(EngineLimits::For(engine.Settings().Values().LargeFileSupport));
}

bool RunRetryRule(const std::function<bool()>& attempt, uint32_t retries, uint32_t waitMs, const RetryWaits& waits) {
  uint64_t failures = 0;
  for (;;) {
    if (attempt()) return true;
    // With retries = 2 the third failure ends the loop, after two sleeps. give_up is asked only
    // while a retry is left, and before the between hook, so a wait given up runs neither hook.
    if (++failures > retries || (waits.give_up && waits.give_up())) return false;
    if (waits.between) waits.between();
    SleepMs(waitMs);
    if (waits.after) waits.after();
  }
}

bool RunLockRetryRule(const std::function<bool()>& lock, bool inMemory, uint32_t retries, uint32_t waitMs,
                      const RetryWaits& waits) {
  uint64_t failures = 0;
  for (;;) {
    // Cleared first: a lock call that fails without a system error of its own (no file open) must
    // not be read as a conflict by an error an earlier call left behind.
    platform::SetLastOSError(platform::kErrorSuccess);
    if (lock()) return true;
    // A file in memory sets no system error to look at, so there each refusal counts as a
    // conflict.
    if (!inMemory && platform::LastOSError() != platform::kErrorSharingViolation) return false;
    if (++failures > retries) return false;
    if (waits.give_up) {
      // What the hook does must not change the refusal's error, which the caller raises.
      if (platform::KeepingLastOSError(waits.give_up)) return false;
    }
    // The hooks may make system calls of their own: the error of this refusal has been judged
    // already, and the next round clears it before the lock is tried.
    if (waits.between) waits.between();
    SleepMs(waitMs);
    if (waits.after) waits.after();
  }
}

// ---------------------------------------------------------------------------------------
// TDataTableLocks

void TDataTableLocks::Raise(uint16_t code) const { owner_.Raise(code, name_); }

bool TDataTableLocks::ReadLock() {
  // A transaction byte or a write lock of this object also makes a read byte needless. False means
  // this call took nothing; flags are not counted, so a caller that then unlocks anyway would end
  // the read lock of an outer bracket.
  if (Has(kReadLocked | kWriteLocked | kTransLocked | kReadHeld)) return false;
  const auto& s = owner_.engine_.Settings().Values();
  const int64_t region = owner_.layout_.TableRegion(slot_);
  // A reader waits only for a region held whole, a commit's or a drain's: marked, it gets in
  // before the run that holds it starts its next document.
  const auto attempt = [&] {
    // A new byte for each try, so that meeting another reader on one byte does not repeat itself.
    // p = 1 locks the region's first byte, p = 65,534 the one before its last. The value left in
    // read_byte_ is the one that got the lock, which ReadUnlock needs.
    read_byte_ = DrawReadByte();
    return owner_.file_.LockRegion(region + read_byte_ - 1, 1);
  };
  if (!owner_.LockInTurn(attempt, s.TableReadLockRetryCount, s.TableReadLockWaitTime,
                         owner_.layout_.HolderTurnMarks(slot_))) {
    Raise(CAIRN_READLOCK);
  }
  SetFlag(kReadLocked, true);
  return true;
}

void TDataTableLocks::ReadUnlock() {
  if (!Has(kReadLocked)) return;
  // A failed unlock raises before the flag is cleared, so the slot still records the lock as held.
  // The other unlocks keep the same order.
  if (!owner_.UnlockRandomByte(read_byte_, owner_.layout_.TableRegion(slot_))) Raise(CAIRN_READUNLOCK);
  SetFlag(kReadLocked, false);
}

bool TDataTableLocks::WriteLock(bool withTrans) {
  if (Has(kWriteLocked)) return false;
  const auto& s = owner_.engine_.Settings().Values();
  const LockLayout& layout = owner_.layout_;
  bool tookTrans = false;
  // The transaction byte comes before the region: while it is held no new read hold is granted, so
  // the wait for the region is only for holds that were there already.
  if (withTrans && !Has(kTransLocked)) {
    if (!LockInTurn(layout.TransactionByte(slot_), 1, s.TableWriteLockRetryCount, s.TableWriteLockWaitTime)) {
      Raise(CAIRN_WRITELOCK);
    }
    SetFlag(kTransLocked, true);
    tookTrans = true;
  }
  if (!LockInTurn(layout.TableRegion(slot_), LockLayout::kRegionLength, s.TableWriteLockRetryCount,
                  s.TableWriteLockWaitTime)) {
    if (withTrans && Has(kTransLocked)) {
      owner_.UnlockRegion(1, owner_.layout_.TransactionByte(slot_));
      SetFlag(kTransLocked, false);
    }
    Raise(CAIRN_WRITELOCK);
  }
  SetFlag(kWriteLocked, true);
  // Moved before the caller can write anything, so a reader that compares marks never takes files
  // changed under this lock for unchanged ones.
  MoveChangeMark();
  return tookTrans;
}

bool TDataTableLocks::TryWriteLock() {
  // True here, where WriteLock answers false for a lock already held: this result says whether the
  // region is held, not whether this call took it.
  if (Has(kWriteLocked)) return true;
  // Zero retries make it a single attempt without a sleep, and it goes past LockInTurn, so no turn
  // mark is left.
  if (!owner_.LockRegion(0, 0, LockLayout::kRegionLength, owner_.layout_.TableRegion(slot_))) return false;
  SetFlag(kWriteLocked, true);
  MoveChangeMark();
  return true;
}

void TDataTableLocks::WriteUnlock(bool withTrans) {
  if (!Has(kWriteLocked)) return;
  // The region goes back before the transaction byte. A read hold tried between the two still
  // finds the byte taken and tries again.
  if (!owner_.UnlockRegion(LockLayout::kRegionLength, owner_.layout_.TableRegion(slot_))) Raise(CAIRN_WRITEUNLOCK);
  SetFlag(kWriteLocked, false);
  if (withTrans && Has(kTransLocked)) {
    if (!owner_.UnlockRegion(1, owner_.layout_.TransactionByte(slot_))) Raise(CAIRN_WRITEUNLOCK);
    SetFlag(kTransLocked, false);
  }
}

bool TDataTableLocks::TransLock() {
  if (Has(kTransLocked)) return false;
  const auto& s = owner_.engine_.Settings().Values();
  if (!LockInTurn(owner_.layout_.TransactionByte(slot_), 1, s.TableTransLockRetryCount, s.TableTransLockWaitTime)) {
    owner_.Raise(CAIRN_TRANSLOCK);
  }
  SetFlag(kTransLocked, true);
  return true;
}

void TDataTableLocks::TransUnlock() {
  if (!Has(kTransLocked)) return;
  if (!owner_.UnlockRegion(1, owner_.layout_.TransactionByte(slot_))) owner_.Raise(CAIRN_TRANSUNLOCK);
  SetFlag(kTransLocked, false);
}

void TDataTableLocks::WaitForReadHolds() {
  const auto& s = owner_.engine_.Settings().Values();
  const int64_t region = owner_.layout_.TableRegion(slot_);
  // Getting the whole region once proves that every read byte taken earlier is gone. No flag is
  // set and the change mark stays, since nothing is written while the region is held.
  if (!LockInTurn(region, LockLayout::kRegionLength, s.TableWriteLockRetryCount, s.TableWriteLockWaitTime)) {
    Raise(CAIRN_WRITELOCK);
  }
  if (!owner_.UnlockRegion(LockLayout::kRegionLength, region)) Raise(CAIRN_WRITEUNLOCK);
}

bool TDataTableLocks::LockInTurn(int64_t start, int64_t length, uint32_t retries, uint32_t waitMs) {
  return owner_.LockInTurn([&] { return owner_.file_.LockRegion(start, length); }, retries, waitMs,
                           owner_.layout_.TurnMarks(slot_));
}

bool TDataTableLocks::ReadHold() {
  if (Has(kReadHeld)) return false;
  const auto& s = owner_.engine_.Settings().Values();
  const LockLayout& layout = owner_.layout_;
  const int64_t region = layout.TableRegion(slot_);
  const int64_t transaction = layout.TransactionByte(slot_);
  uint16_t p = 0;
  const auto attempt = [&] {
    // Drawn into a local, and kept in held_byte_ only once the whole attempt has succeeded. With p
    // = 10 the byte locked is region + 9.
    p = DrawReadByte();
    if (!owner_.file_.LockRegion(region + p - 1, 1)) return false;
    // Kept only while nobody else holds the transaction byte: a writer that takes it after this
    // try drains the region and so waits for the byte kept here.
    if (owner_.file_.LockRegion(transaction, 1)) {
      if (owner_.file_.UnlockRegion(transaction, 1)) return true;
    }
    // The retry rule reads the last system error after this attempt to tell a conflict from a real
    // failure, so giving the byte back must not replace the error of the refused transaction byte.
    platform::KeepingLastOSError([&] { owner_.file_.UnlockRegion(region + p - 1, 1); });
    return false;
  };
  if (!owner_.LockInTurn(attempt, s.TableTransLockRetryCount, s.TableTransLockWaitTime,
                         layout.HolderTurnMarks(slot_))) {
    owner_.Raise(CAIRN_TRANSLOCK);
  }
  held_byte_ = p;
  SetFlag(kReadHeld, true);
  return true;
}

void TDataTableLocks::ReadHoldRelease() {
  if (!Has(kReadHeld)) return;
  if (!owner_.UnlockRandomByte(held_byte_, owner_.layout_.TableRegion(slot_))) Raise(CAIRN_READUNLOCK);
  SetFlag(kReadHeld, false);
}

bool TDataTableLocks::OthersWait(Waiters which) const {
  const LockLayout& layout = owner_.layout_;
  // The writers' half comes first, so 256 bytes from the start cover the writers alone and 512
  // cover both halves.
  return owner_.AnyByteHeld(layout.TurnMarks(slot_),
                            which == Waiters::kAll ? LockLayout::kTurnMarksLength : LockLayout::kTurnHalf);
}

std::optional<uint64_t> TDataTableLocks::ChangeMark() const {
  // Nothing returned means the caller has to read the data header's change count instead.
  if (!owner_.HasChangeMarks() || owner_.UnmarkedWritesSeen()) return std::nullopt;
  // The cell lies in memory shared between processes, hence the atomic access. The acquire load
  // pairs with the release half of the addition in MoveChangeMark.
  return std::atomic_ref<uint64_t>(owner_.MarkCell(slot_)).load(std::memory_order_acquire);
}

void TDataTableLocks::MoveChangeMark() {
  if (owner_.HasChangeMarks() && !move_no_marks.load(std::memory_order_relaxed)) {
    std::atomic_ref<uint64_t>(owner_.MarkCell(slot_)).fetch_add(1, std::memory_order_acq_rel);
  }
}

void TDataTableLocks::NoteUnmarkedWrite() {
  if (owner_.HasChangeMarks()) {
    // The word is cell 0, shared by the whole folder: once it is set, ChangeMark returns nothing
    // for every slot, not just for this one.
    std::atomic_ref<uint64_t>(owner_.MarkCell(0)).fetch_or(kUnmarkedWritesSeen, std::memory_order_acq_rel);
  }
}

// ---------------------------------------------------------------------------------------
// TDataDirectoryLocks

TDataDirectoryLocks::TDataDirectoryLocks(TDataEngine& engine, std::string databasePath, std::string databaseName,
                                         bool inMemory, std::function<std::vector<std::string>()> tableNames)
    : engine_(engine),
      database_path_(std::move(databasePath)),
      database_name_(std::move(databaseName)),
      in_memory_(inMemory),
      table_names_(std::move(tableNames)),
      layout_(LockLayout::Of(engine)),
      file_(&engine) {
  // A lock file name set on the engine itself goes before the one in its settings.
  const std::string& lockName =
      engine.LockFileName().empty() ? engine.Settings().Values().LockFileName : engine.LockFileName();
  file_.FileName = database_path_ + lockName;
  file_.InMemory = in_memory_;
  file_.Hidden = true;
}

TDataDirectoryLocks::~TDataDirectoryLocks() {
  // Slots refer back to this object and the mapping belongs to the file, so both go before the
  // close. Slot pointers handed out end here too; a TurnMark still alive would reach through one
  // in its destructor.
  slots_.clear();
  marks_.reset();
  if (file_.IsOpen) {
    try {
      file_.Close();
    } catch (...) {
    }
  }
}

void TDataDirectoryLocks::Raise(uint16_t code, std::string_view table) const {
  engine_.Errors().RaiseError(code, {.database = database_name_, .table = table});
}

void TDataDirectoryLocks::OpenLockFile() {
  no_lock_file_ = false;
  // Step 1: an exclusive create; losing the race (or a read-only folder) is not an error.
  if (!file_.Exists()) {
    if (in_memory_) {
      try {
        file_.CreateFile();
        file_.Close();
      } catch (const ECairnEngineError&) {
      }
    } else {
      auto created = engine_.Files().FileSystem().Create(file_.FileName, {.must_not_exist = true});
      if (created) created->Close();
    }
  }
  // Whether anyone has the file open: a copy alone may clear the folder's word of the marks.
  bool alone = false;
  if (!in_memory_ && file_.Exists()) {
    // An exclusive open succeeds only while nobody else has the file open, which is what alone has
    // to tell. The probe is closed at once, before the shared open below.
    auto probe = engine_.Files().FileSystem().Open(ResolveFileName(file_.FileName), platform::OpenAccess::kReadWrite,
                                                   platform::ShareAccess::kExclusive);
    alone = probe != nullptr;
    if (probe) probe->Close();
  }
  // Step 2: open it shared, up to 11 attempts 100 ms apart.
  bool opened = false;
  if (file_.Exists()) {
    for (int32_t attempt = 0; attempt < kOpenAttempts && !opened; ++attempt) {
      try {
        opened = TryOpenOnce();
      } catch (const LayoutMismatch&) {
        // Another attempt would meet the same record, so this case ends the loop. A raise inside a
        // handler is not caught by the handler next to it, so it leaves OpenLockFile.
        if (file_.IsOpen) file_.Close();
        slots_.clear();
        Raise(CAIRN_LOCKREADLOCK);
      } catch (...) {
        opened = false;
      }
      if (!opened) {
        if (file_.IsOpen) {
          try {
            file_.Close();
          } catch (...) {
          }
        }
        // A failed attempt may have loaded part of the state. With the counter at 0 the next
        // attempt reads the whole list instead of taking it as unchanged.
        slots_.clear();
        change_counter_ = 0;
        if (attempt + 1 < kOpenAttempts) SleepMs(kOpenAttemptWaitMs);
      }
    }
  }
  if (!opened) no_lock_file_ = true;
  // TryOpenOnce also succeeds for a read-only file, with no_lock_file_ set; nothing is mapped
  // then.
  if (opened && !no_lock_file_ && !in_memory_) MapChangeMarks(alone);
}

void TDataDirectoryLocks::MapChangeMarks(bool alone) {
  // A file that cannot be made long enough or mapped leaves the looks to the data headers.
  try {
    const int64_t end = kChangeMarksOffset + kChangeMarksLength;
    if (file_.GetSize() < end) {
      const uint8_t zeros[8] = {};
      // The region ends at 2,162,688, so the zeros go to 2,162,680. The highest slot mark, 4,096,
      // lies 32,768 bytes into the region, so two copies that lengthen the file at the same time
      // never wipe a mark.
      file_.WriteAt(end - 8, zeros, 8);
    }
    marks_ = file_.MapShared(kChangeMarksOffset, kChangeMarksLength);
  } catch (const ECairnEngineError&) {
    marks_.reset();
  }
  if (marks_ != nullptr && alone) std::atomic_ref<uint64_t>(MarkCell(0)).store(0, std::memory_order_release);
}

// n runs from 0 to 4,096 and the cell lies 8 * n bytes into the region. The caller has checked
// that marks_ is set.
uint64_t& TDataDirectoryLocks::MarkCell(int32_t n) const { return reinterpret_cast<uint64_t*>(marks_->Bytes())[n]; }

bool TDataDirectoryLocks::UnmarkedWritesSeen() const {
  return marks_ != nullptr &&
         (std::atomic_ref<uint64_t>(MarkCell(0)).load(std::memory_order_acquire) & kUnmarkedWritesSeen) != 0;
}

void TDataDirectoryLocks::MoveAllChangeMarks() {
  if (marks_ == nullptr || move_no_marks.load(std::memory_order_relaxed)) return;
  // All 4,096 cells, not just the slots loaded here: another copy may have appended tables this
  // object has not read yet, and the whole-database lock covers their regions too.
  for (int32_t n = 1; n <= LockLayout::kSlotCount; ++n) {
    std::atomic_ref<uint64_t>(MarkCell(n)).fetch_add(1, std::memory_order_acq_rel);
  }
}

void TDataDirectoryLocks::MoveNoMarksForTesting(bool on) { move_no_marks.store(on); }

bool TDataDirectoryLocks::TryOpenOnce() {
  file_.ReadOnly = false;
  file_.Exclusive = false;
  file_.Open();
  if (file_.AttributeReadOnly || file_.ReadOnly) {
    // Nothing can be written here: the database works read-only without locks.
    no_lock_file_ = true;
    return true;
  }
  // An empty file has to be filled first, since LoadTableList takes one without a counter for
  // damaged.
  InitializeIfEmpty();
  ReadLockDirectory();
  WithRelease([&] { LoadTableList(); }, [&] { ReadUnlockDirectory(); });
  return true;
}

void TDataDirectoryLocks::InitializeIfEmpty() {
  // Looked at without a lock so that the usual open needs no write lock, then again under it,
  // because another opener may have filled the file during the wait. 8 bytes are the counter and
  // the block size.
  if (file_.GetSize() >= 8) return;
  WriteLockDirectory();
  WithRelease(
      [&] {
        if (file_.GetSize() < 8) {
          slots_.clear();
          change_counter_ = 0;
          std::vector<std::string> names = table_names_ ? table_names_() : std::vector<std::string>{};
          for (const std::string& name : names) {
            if (slots_.size() >= static_cast<size_t>(LockLayout::kSlotCount)) break;
            // A skipped name uses up no slot number: "a", an empty name, "a" again and "b" give
            // slot 1 to "a" and slot 2 to "b". The limit of 255 keeps the length within its single
            // byte.
            if (name.empty() || name.size() > kMaxNameLength || FindTable(name) >= 0) continue;
            slots_.push_back(std::make_unique<TDataTableLocks>(*this, static_cast<int32_t>(slots_.size() + 1), name));
          }
          WriteTableListLocked();
        }
      },
      [&] { WriteUnlockDirectory(); });
}

void TDataDirectoryLocks::ReadTableList() {
  if (no_lock_file_) return;
  try {
    // No lock is taken here. The caller holds the directory lock, as GetTableLocks does, or it
    // could read a list that is half written.
    LoadTableList();
  } catch (const DamagedLockFile&) {
    Raise(CAIRN_LOCKREADLOCK);
  } catch (const LayoutMismatch&) {
    Raise(CAIRN_LOCKREADLOCK);
  }
}

void TDataDirectoryLocks::LoadTableList() {
  const int64_t size = file_.GetSize();
  uint8_t head[8];
  if (file_.ReadAt(0, head, 4) != 4) throw DamagedLockFile{};
  const uint32_t counter = GetU32(head);
  // The counter changes with every write of the list, so an equal one means the slots are up to
  // date. Zero stands for nothing loaded, a value NextLockFileCounter never returns.
  if (counter == change_counter_ && change_counter_ != 0) return;
  if (file_.ReadAt(4, head + 4, 4) != 4) throw DamagedLockFile{};
  const int64_t blockSize = GetU32(head + 4);
  // Checked before the size is used for the buffer. Names "ab" and "c" take 3 + 2 bytes, so the
  // block size is 9 and the file must reach at least 4 + 9 = 13, where the layout record begins.
  if (blockSize < 4 || blockSize > kMaxBlockSize || 4 + blockSize > size) throw DamagedLockFile{};
  const int64_t namesLength = blockSize - 4;
  name_buffer_.assign(static_cast<size_t>(namesLength) + 8, 0);
  if (namesLength > 0 && file_.ReadAt(8, name_buffer_.data(), static_cast<int32_t>(namesLength)) != namesLength) {
    throw DamagedLockFile{};
  }
  // The layout record, when the file has one.
  uint8_t record[8];
  if (file_.ReadAt(8 + namesLength, record, 8) == 8 && GetU32(record) == kLockLayoutMagic) {
    const uint32_t recorded = GetU32(record + 4);
    const uint32_t ours = engine_.Settings().Values().LargeFileSupport ? 1 : 0;
    if (recorded != ours) throw LayoutMismatch{};
  }
  // Walk the names; a slot's name never changes, so known slots are stepped over.
  std::vector<std::string> names;
  size_t position = 0;
  while (position < static_cast<size_t>(namesLength)) {
    const size_t length = name_buffer_[position];
    // Both a zero length and a name running past the block mean damage; the bound is tested before
    // the name is copied.
    if (length == 0 || position + 1 + length > static_cast<size_t>(namesLength)) throw DamagedLockFile{};
    names.emplace_back(reinterpret_cast<const char*>(&name_buffer_[position + 1]), length);
    position += 1 + length;
  }
  // Names are only ever appended, so a list shorter than the slots known here cannot belong to the
  // same file contents.
  if (names.size() > static_cast<size_t>(LockLayout::kSlotCount) || names.size() < slots_.size()) {
    throw DamagedLockFile{};
  }
  // Only new names get objects. The known slots keep their addresses and flags, so pointers handed
  // out earlier stay good while the vector grows.
  for (size_t i = slots_.size(); i < names.size(); ++i) {
    slots_.push_back(std::make_unique<TDataTableLocks>(*this, static_cast<int32_t>(i + 1), names[i]));
  }
  // Set last: a load that threw leaves the old counter, and the next one reads the list again.
  change_counter_ = counter;
}

void TDataDirectoryLocks::WriteTableList() {
  if (no_lock_file_) return;
  // The caller must hold the directory write lock; nothing below takes it.
  WriteTableListLocked();
}

void TDataDirectoryLocks::WriteTableListLocked() {
  // Counts on from the last value loaded, so the list must have been read under the same write
  // lock. Otherwise the new counter could equal one another copy already knows, and that copy
  // would miss the change.
  const uint32_t next = NextLockFileCounter(change_counter_);
  size_t namesLength = 0;
  for (const auto& slot : slots_) namesLength += 1 + slot->TableName().size();
  // The counter, block size, names and layout record go out in one write. A single table "abc"
  // gives 4 name bytes, block size 8, the record at offset 12 and 20 bytes in all.
  name_buffer_.assign(4 + 4 + namesLength + 8, 0);
  PutU32(name_buffer_.data(), next);
  PutU32(name_buffer_.data() + 4, static_cast<uint32_t>(4 + namesLength));
  size_t position = 8;
  for (const auto& slot : slots_) {
    name_buffer_[position] = static_cast<uint8_t>(slot->TableName().size());
    std::memcpy(&name_buffer_[position + 1], slot->TableName().data(), slot->TableName().size());
    position += 1 + slot->TableName().size();
  }
  PutU32(&name_buffer_[position], kLockLayoutMagic);
  PutU32(&name_buffer_[position + 4], engine_.Settings().Values().LargeFileSupport ? 1 : 0);
  file_.WriteAt(0, name_buffer_.data(), static_cast<int32_t>(name_buffer_.size()));
  file_.Flush();
  // Taken over only after the write and the flush, so a failure leaves the counter as it was.
  change_counter_ = next;
}

int32_t TDataDirectoryLocks::FindTable(std::string_view name) const {
  for (size_t i = 0; i < slots_.size(); ++i) {
    // The index is 0-based: the slot number is one more.
    if (CompareShortText(slots_[i]->TableName(), name) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

TDataTableLocks* TDataDirectoryLocks::GetTableLocks(std::string_view name) {
  if (no_lock_file_) return nullptr;
  const std::string stored(name.substr(0, kMaxNameLength));
  // The write lock even for a mere lookup, because a missing name is appended under the same lock.
  // Two copies adding tables at once would otherwise give one slot number to two names.
  WriteLockDirectory();
  return WithRelease(
      [&]() -> TDataTableLocks* {
        // Brings in what other copies appended, so a table they added is found and the counter is
        // current for the write below.
        ReadTableList();
        const int32_t index = FindTable(stored);
        if (index >= 0) return slots_[static_cast<size_t>(index)].get();
        if (slots_.size() >= static_cast<size_t>(LockLayout::kSlotCount)) Raise(CAIRN_DATABASEFULL);
        slots_.push_back(std::make_unique<TDataTableLocks>(*this, static_cast<int32_t>(slots_.size() + 1), stored));
        try {
          WriteTableListLocked();
        } catch (...) {
          // The file does not name the slot, so memory must not keep it: another copy could give
          // the same number to a different table.
          slots_.pop_back();
          throw;
        }
        return slots_.back().get();
      },
      [&] { WriteUnlockDirectory(); });
}

void TDataDirectoryLocks::ReadLockDirectory() {
  if (!LockRandomByte(directory_read_byte_, kDirectoryRetries, kDirectoryWaitMs, layout_.Directory)) {
    Raise(CAIRN_LOCKREADLOCK);
  }
}

void TDataDirectoryLocks::ReadUnlockDirectory() {
  if (!UnlockRandomByte(directory_read_byte_, layout_.Directory)) Raise(CAIRN_LOCKREADUNLOCK);
}

void TDataDirectoryLocks::WriteLockDirectory() {
  if (!LockRegion(kDirectoryRetries, kDirectoryWaitMs, LockLayout::kRegionLength, layout_.Directory)) {
    Raise(CAIRN_LOCKWRITELOCK);
  }
}

void TDataDirectoryLocks::WriteUnlockDirectory() {
  if (!UnlockRegion(LockLayout::kRegionLength, layout_.Directory)) Raise(CAIRN_LOCKWRITEUNLOCK);
}

void TDataDirectoryLocks::TransLockAll() {
  const auto& s = engine_.Settings().Values();
  // One call for all 4,096 bytes gets the whole range or nothing, so no part of it is held during
  // the sleeps. It leaves no turn marks.
  if (!LockRegion(s.TableTransLockRetryCount, s.TableTransLockWaitTime, LockLayout::kSlotCount, layout_.Transactions)) {
    Raise(CAIRN_TRANSLOCK);
  }
  // The flags let the per-table calls see the lock as held and skip their own locking. Only slots
  // loaded by now get one.
  for (auto& slot : slots_) slot->SetFlag(TDataTableLocks::kTransLocked, true);
}

void TDataDirectoryLocks::TransUnlockAll() {
  if (!UnlockRegion(LockLayout::kSlotCount, layout_.Transactions)) Raise(CAIRN_TRANSUNLOCK);
  for (auto& slot : slots_) slot->SetFlag(TDataTableLocks::kTransLocked, false);
}

void TDataDirectoryLocks::WriteLockAll() {
  const auto& s = engine_.Settings().Values();
  // The range is 4,096 * 65,535 = 268,431,360 bytes, taken whole or not at all.
  if (!LockRegion(s.TableWriteLockRetryCount, s.TableWriteLockWaitTime, LockLayout::AllTableRegionsLength(),
                  layout_.AllTableRegions())) {
    Raise(CAIRN_TRANSLOCK);
  }
  for (auto& slot : slots_) slot->SetFlag(TDataTableLocks::kWriteLocked, true);
  MoveAllChangeMarks();
}

void TDataDirectoryLocks::WriteUnlockAll() {
  if (!UnlockRegion(LockLayout::AllTableRegionsLength(), layout_.AllTableRegions())) Raise(CAIRN_TRANSUNLOCK);
  for (auto& slot : slots_) slot->SetFlag(TDataTableLocks::kWriteLocked, false);
}

bool TDataDirectoryLocks::LockRandomByte(uint16_t& p, uint32_t retries, uint32_t waitMs, int64_t regionStart) {
  if (no_lock_file_) return true;
  return RunLockRetryRule(
      [&] {
        // Written to the caller's variable on each try, so after success it holds the byte that
        // UnlockRandomByte must be given.
        p = DrawReadByte();
        return file_.LockRegion(regionStart + p - 1, 1);
      },
      in_memory_, retries, waitMs);
}

bool TDataDirectoryLocks::UnlockRandomByte(uint16_t p, int64_t regionStart) {
  if (no_lock_file_) return true;
  return file_.UnlockRegion(regionStart + p - 1, 1);
}

// Length comes before start here, the reverse of file_.LockRegion. Both are int64_t, so the
// compiler does not notice swapped arguments.
bool TDataDirectoryLocks::LockRegion(uint32_t retries, uint32_t waitMs, int64_t length, int64_t start) {
  if (no_lock_file_) return true;
  return RunLockRetryRule([&] { return file_.LockRegion(start, length); }, in_memory_, retries, waitMs);
}

bool TDataDirectoryLocks::UnlockRegion(int64_t length, int64_t start) {
  if (no_lock_file_) return true;
  return file_.UnlockRegion(start, length);
}

bool TDataDirectoryLocks::LockInTurn(const std::function<bool()>& lock, uint32_t retries, uint32_t waitMs,
                                     int64_t marks) {
  if (no_lock_file_) return true;
  int64_t mark = -1;
  // A mark another waiter holds already is as good: the next wait tries another byte.
  const auto markTurn = [&] {
    if (mark < 0) mark = TakeTurnMark(marks);
  };
  // The hook runs after a refusal and before each sleep, so a lock granted at the first try leaves
  // no mark, and neither does a call with zero retries. A mark once taken is kept through the
  // later waits.
  const bool taken = RunLockRetryRule(lock, in_memory_, retries, waitMs, {.between = markTurn});
  // The lock's outcome stands; a mark that stayed would only make others wait their bound.
  GiveTurnMarkBack(mark);
  return taken;
}

int64_t TDataDirectoryLocks::TakeTurnMark(int64_t marks) {
  if (no_lock_file_) return -1;
  // The highest draw is 255, so the byte stays inside the 256 bytes of the given half.
  const int64_t byte = marks + DrawUpTo(static_cast<int>(LockLayout::kTurnHalf) - 1);
  return platform::KeepingLastOSError([&] { return file_.LockRegion(byte, 1); }) ? byte : -1;
}

void TDataDirectoryLocks::GiveTurnMarkBack(int64_t mark) {
  if (mark < 0 || no_lock_file_) return;
  platform::KeepingLastOSError([&] { file_.UnlockRegion(mark, 1); });
}

// ---------------------------------------------------------------------------------------
// TurnMark

TurnMark::~TurnMark() {
  // byte_ is still -1 when Take was never called or got no byte, and GiveTurnMarkBack ignores
  // that.
  if (slot_ != nullptr) slot_->owner_.GiveTurnMarkBack(byte_);
}

void TurnMark::Take() {
  // May be called before every wait: one mark is enough, and a try that found its byte taken is
  // repeated with a new draw.
  if (slot_ == nullptr || byte_ >= 0) return;
  byte_ = slot_->owner_.TakeTurnMark(slot_->owner_.Layout().TurnMarks(slot_->SlotNumber()));
}

bool TDataDirectoryLocks::AnyByteHeld(int64_t start, int64_t length) {
  if (no_lock_file_) return false;
  // Cleared so that the error read below can only come from this attempt. A refusal for a reason
  // other than a conflict counts as nobody holding a byte.
  platform::SetLastOSError(platform::kErrorSuccess);
  if (file_.LockRegion(start, length)) {
    file_.UnlockRegion(start, length);
    return false;
  }
  return in_memory_ || platform::LastOSError() == platform::kErrorSharingViolation;
}

}  // namespace cairn

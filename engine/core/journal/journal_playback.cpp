// Playing journals and ending the ones dead processes left (rules in journal_playback.h).
#include "engine/core/journal/journal_playback.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/core/formats/table_header.h"
#include "engine/core/journal/journal_file.h"
#include "platform/os/directory.h"
#include "platform/os/os_error.h"

namespace cairn {

namespace {

constexpr size_t kCopyPiece = 1 << 16;

// The files a playback changed, to sync them once at its end.
class TouchedFiles {
 public:
  explicit TouchedFiles(JournalTarget& target) : target_(target) {}
  BlockFile* Get(FileKind kind, std::string_view createAs = {}) {
    BlockFile* file = target_.TableFile(kind, createAs);
    if (file != nullptr && std::find(files_.begin(), files_.end(), file) == files_.end()) files_.push_back(file);
    return file;
  }
  void SyncAll() {
    for (BlockFile* file : files_) file->Sync();
  }

 private:
  JournalTarget& target_;
  std::vector<BlockFile*> files_;
};

[[noreturn]] void RaiseFile(TDataEngine& engine, uint16_t code, const std::string& path) {
  engine.Errors().MapLastOSError();
  engine.Errors().RaiseFileError(code, path);
}

void CopyInto(TDataEngine& engine, const std::string& source_path, BlockFile& target) {
  auto source =
      engine.Files().FileSystem().Open(source_path, platform::OpenAccess::kReadOnly, platform::ShareAccess::kShared);
  if (!source) {
    // A copy whose source is gone ran before, to its end (the source goes only after that).
    if (platform::LastOSError() == platform::kErrorFileNotFound) return;
    RaiseFile(engine, CAIRN_READERR, source_path);
  }
  const int64_t size = source->Size();
  if (size < 0) RaiseFile(engine, CAIRN_READERR, source_path);
  std::vector<uint8_t> piece(kCopyPiece);
  for (int64_t done = 0; done < size;) {
    const int64_t count = std::min<int64_t>(static_cast<int64_t>(piece.size()), size - done);
    if (source->ReadAt(done, piece.data(), count) != count) RaiseFile(engine, CAIRN_READERR, source_path);
    target.WriteAt(done, piece.data(), static_cast<size_t>(count));
    done += count;
  }
  target.Truncate(size);
}

// What a master journal says: valid and listing the child, gone (or not valid), or held.
enum class MasterState { kValid, kGone, kHeld };

MasterState ReadMaster(TDataEngine& engine, const std::string& folder, const std::string& master,
                       const std::string& child, std::vector<std::string>* children) {
  const std::string path = folder + master;
  auto file = engine.Files().FileSystem().Open(path, platform::OpenAccess::kReadOnly, platform::ShareAccess::kShared);
  if (!file) {
    if (platform::LastOSError() == platform::kErrorSharingViolation) return MasterState::kHeld;
    if (platform::LastOSError() == platform::kErrorFileNotFound) return MasterState::kGone;
    RaiseFile(engine, CAIRN_READERR, path);
  }
  const int64_t size = file->Size();
  if (size < 0) RaiseFile(engine, CAIRN_READERR, path);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (file->ReadAt(0, bytes.data(), size) != size) RaiseFile(engine, CAIRN_READERR, path);
  const ParsedJournal parsed = ParseJournal(bytes);
  if (!parsed.complete || parsed.kind != JournalKind::kMaster) return MasterState::kGone;
  bool listed = false;
  for (const JournalEntry& entry : parsed.entries) {
    if (entry.type != JournalEntryType::kChild) continue;
    if (entry.name == child) listed = true;
    if (children != nullptr) children->push_back(entry.name);
  }
  return listed ? MasterState::kValid : MasterState::kGone;
}

// Removes the master once none of its children is left; a master someone holds stays.
void RemoveMasterIfDone(TDataEngine& engine, const std::string& folder, const std::string& master,
                        const std::vector<std::string>& children) {
  // A child's file stays once its journal is ended: only a live one still needs the master.
  for (const std::string& child : children) {
    if (ProbeJournal(folder + child) == JournalState::kLive) return;
  }
  engine.Files().FileSystem().Delete(folder + master);
}

}  // namespace

void RemovePreparedFiles(TDataEngine& engine, const std::string& folder, const std::string& journal) {
  for (int n = 0; n < journal_names::kPreparedFiles; ++n) {
    RemoveJournalFile(engine, folder, journal_names::Prepared(journal, n));
  }
}

void PlayJournal(TDataEngine& engine, const std::string& folder, const ParsedJournal& journal, JournalTarget& target,
                 const PlaybackOptions& options) {
  TouchedFiles files(target);
  bool entries_changed = false;
  // Entries run in the order they were written: an undo journal has its images before the cuts,
  // a redo journal of an emptied table its header images before the cut to the header.
  for (const JournalEntry& entry : journal.entries) {
    switch (entry.type) {
      case JournalEntryType::kImage:
        if (BlockFile* file = files.Get(entry.file)) file->WriteAt(entry.value, entry.bytes.data(), entry.bytes.size());
        break;
      case JournalEntryType::kLength:
        if (BlockFile* file = files.Get(entry.file)) file->Truncate(entry.value);
        break;
      case JournalEntryType::kChangeCount:
        if (BlockFile* file = files.Get(FileKind::kData))
          WriteFileChangeCount(*file, static_cast<uint32_t>(entry.value));
        break;
      case JournalEntryType::kCopy:
        if (platform::FileExists(folder + entry.name)) {
          if (BlockFile* file = files.Get(entry.file, entry.target)) CopyInto(engine, folder + entry.name, *file);
        }
        break;
      case JournalEntryType::kRename: {
        const std::string from = folder + entry.name;
        if (!platform::FileExists(from)) break;  // done before
        if (!engine.Files().FileSystem().Rename(from, folder + entry.target, platform::RenameMode::kReplace)) {
          RaiseFile(engine, CAIRN_WRITEERR, from);
        }
        entries_changed = true;
        break;
      }
      case JournalEntryType::kDelete:
        RemoveJournalFile(engine, folder, entry.name);
        entries_changed = true;
        break;
      default:
        break;
    }
  }
  if (options.durable) {
    files.SyncAll();
    if (entries_changed) SyncJournalFolder(engine, folder);
  }
}

JournalOutcome RecoverTableJournal(TDataEngine& engine, const std::string& folder, std::string_view tableName,
                                   JournalTarget& target, const PlaybackOptions& options) {
  const std::string name = journal_names::TableJournal(tableName);
  JournalFile file(engine, folder, name);
  if (!file.TakeOver()) {
    if (platform::LastOSError() == platform::kErrorFileNotFound) return JournalOutcome::kNone;
    if (platform::LastOSError() == platform::kErrorSharingViolation) return JournalOutcome::kLive;
    engine.Errors().MapLastOSError();
    engine.Errors().RaiseFileError(CAIRN_READERR, file.Path());
  }
  const std::vector<uint8_t> bytes = file.ReadAll();
  // A file of that name that never was a journal of ours is left alone: one of ours begins with
  // the magic, or a part of it when cut, or with zeros once invalidated.
  const size_t head = std::min(bytes.size(), sizeof journal_layout::kMagicText);
  const bool ours =
      head == 0 || std::memcmp(bytes.data(), journal_layout::kMagicText, head) == 0 ||
      std::all_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head), [](uint8_t b) { return b == 0; });
  if (!ours) return JournalOutcome::kNone;
  // An ended (or still empty) kept file guards nothing; what a redo journal prepared before its
  // writer died goes, the file stays for the next journal.
  if (head == 0 || std::memcmp(bytes.data(), journal_layout::kMagicText, head) != 0) {
    RemovePreparedFiles(engine, folder, name);
    return JournalOutcome::kNone;
  }
  const ParsedJournal journal = ParseJournal(bytes);
  bool play = journal.complete && journal.kind != JournalKind::kMaster;
  std::vector<std::string> siblings;
  if (play && !journal.master.empty()) {
    switch (ReadMaster(engine, folder, journal.master, name, &siblings)) {
      case MasterState::kHeld:
        return JournalOutcome::kLive;
      case MasterState::kGone:
        play = false;
        break;
      case MasterState::kValid:
        break;
    }
  }
  if (play) PlayJournal(engine, folder, journal, target, options);
  // The prepared files go first: a journal is what tells they belong to a change.
  RemovePreparedFiles(engine, folder, name);
  // For good: a journal that came back after a power loss would undo or redo again over what
  // was written since.
  file.Invalidate(options.durable);
  if (!journal.master.empty()) {
    if (siblings.empty()) ReadMaster(engine, folder, journal.master, name, &siblings);
    RemoveMasterIfDone(engine, folder, journal.master, siblings);
  }
  return play ? JournalOutcome::kPlayed : JournalOutcome::kRemoved;
}

bool TableJournalExists(const std::string& folder, std::string_view tableName) {
  return platform::FileExists(folder + journal_names::TableJournal(tableName));
}

bool TableJournalLive(const std::string& folder, std::string_view tableName) {
  return ProbeJournal(folder + journal_names::TableJournal(tableName)) == JournalState::kLive;
}

void RemoveOrphanMasters(TDataEngine& engine, const std::string& folder) {
  std::vector<std::string> names;
  if (!platform::ListFiles(folder.empty() ? "." : folder, names)) return;
  for (const std::string& name : names) {
    if (name.size() <= journal_names::kMasterSuffix.size() ||
        name.compare(name.size() - journal_names::kMasterSuffix.size(), std::string::npos,
                     journal_names::kMasterSuffix) != 0) {
      continue;
    }
    std::vector<std::string> children;
    if (ReadMaster(engine, folder, name, {}, &children) == MasterState::kHeld) continue;
    RemoveMasterIfDone(engine, folder, name, children);
  }
}

std::vector<std::string> TablesWithJournalFiles(const std::string& folder) {
  std::vector<std::string> names, tables;
  if (!platform::ListFiles(folder.empty() ? "." : folder, names)) return tables;
  for (const std::string& name : names) {
    std::string table = journal_names::TableOfJournal(name);
    if (!table.empty()) tables.push_back(std::move(table));
  }
  return tables;
}

std::vector<std::string> TablesWithJournals(const std::string& folder) {
  std::vector<std::string> tables = TablesWithJournalFiles(folder);
  std::erase_if(tables, [&](const std::string& table) { return !TableJournalLive(folder, table); });
  return tables;
}

}  // namespace cairn

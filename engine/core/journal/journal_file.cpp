// Journal files on disk (names, liveness and write order in journal_file.h).
#include "engine/core/journal/journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

#include "engine/core/journal/durable_journal_names.h"
#include "engine/core/journal/journal_format.h"
#include "engine/core/values/engine_error.h"
#include "platform/os/directory.h"
#include "platform/os/os_error.h"
#include "platform/os/system_info.h"

namespace cairn {

namespace journal_names {

std::string TableJournal(std::string_view tableName) {
  std::string name(tableName);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name + std::string(kTableSuffix);
}

std::string Prepared(std::string_view journalName, int n) {
  return std::string(journalName) + ".t" + std::to_string(n);
}

std::string NewMaster() {
  char random[17];
  std::snprintf(random, sizeof random, "%016llx", static_cast<unsigned long long>(JournalRandom()));
  return "cairn-" + std::to_string(platform::ProcessID()) + "-" + random + std::string(kMasterSuffix);
}

std::string TableOfJournal(std::string_view fileName) {
  if (fileName.size() <= kTableSuffix.size() ||
      fileName.substr(fileName.size() - kTableSuffix.size()) != kTableSuffix) {
    return {};
  }
  return std::string(fileName.substr(0, fileName.size() - kTableSuffix.size()));
}

}  // namespace journal_names

uint64_t JournalRandom() {
  static std::mutex mutex;
  static std::mt19937_64 generator{(static_cast<uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}()};
  std::lock_guard<std::mutex> guard(mutex);
  return generator();
}

namespace durable_journal_names {
namespace {

struct HeldNames {
  std::mutex mutex;
  std::map<std::string, int> files;  // path -> descriptor of the file whose name was synced
};

HeldNames& Held() {
  static auto* held = new HeldNames();  // lives to the process's end, with its descriptors
  return *held;
}

}  // namespace

bool Known(const std::string& path) {
  struct stat now {};
  if (::stat(path.c_str(), &now) != 0) return false;
  HeldNames& held = Held();
  std::lock_guard<std::mutex> guard(held.mutex);
  const auto it = held.files.find(path);
  struct stat kept {};
  return it != held.files.end() && ::fstat(it->second, &kept) == 0 && kept.st_dev == now.st_dev &&
         kept.st_ino == now.st_ino;
}

void Add(const std::string& path) {
  int fd;
  while ((fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)) < 0 && errno == EINTR) {
  }
  if (fd < 0) return;  // not known: the next durable flush syncs the folder again
  HeldNames& held = Held();
  std::lock_guard<std::mutex> guard(held.mutex);
  const auto [it, added] = held.files.try_emplace(path, fd);
  if (!added) {
    ::close(it->second);
    it->second = fd;
  }
}

void Forget(const std::string& path) {
  HeldNames& held = Held();
  std::lock_guard<std::mutex> guard(held.mutex);
  const auto it = held.files.find(path);
  if (it == held.files.end()) return;
  ::close(it->second);
  held.files.erase(it);
}

}  // namespace durable_journal_names

JournalFile::JournalFile(TDataEngine& engine, std::string folder, std::string name)
    : engine_(engine), folder_(std::move(folder)), name_(std::move(name)) {}

JournalFile::~JournalFile() { Close(); }

void JournalFile::Raise(uint16_t code) const {
  engine_.Errors().MapLastOSError();
  engine_.Errors().RaiseFileError(code, Path());
}

bool JournalFile::Exists() const { return platform::FileExists(Path()); }

bool JournalFile::Create() {
  Close();
  file_ = engine_.Files().FileSystem().Create(Path(), {.must_not_exist = true, .owner_only = true});
  return file_ != nullptr;
}

bool JournalFile::OpenOrCreate() {
  Close();
  created_ = false;
  platform::FileSystem& files = engine_.Files().FileSystem();
  // The name may come and go between the two calls (a remover under the table's write lock that a
  // caller without it races): a few rounds settle it.
  for (int round = 0; round < 4; ++round) {
    file_ = files.Open(Path(), platform::OpenAccess::kReadWrite, platform::ShareAccess::kExclusive);
    if (file_) return true;
    if (platform::LastOSError() != platform::kErrorFileNotFound) return false;
    file_ = files.Create(Path(), {.must_not_exist = true, .owner_only = true});
    if (file_) {
      created_ = true;
      return true;
    }
    if (platform::LastOSError() != platform::kErrorAlreadyExists) return false;
  }
  return false;
}

bool JournalFile::TakeOver() {
  Close();
  file_ =
      engine_.Files().FileSystem().Open(Path(), platform::OpenAccess::kReadWrite, platform::ShareAccess::kExclusive);
  return file_ != nullptr;
}

std::vector<uint8_t> JournalFile::ReadAll() {
  if (!file_) Raise(CAIRN_READERR);
  const int64_t size = file_->Size();
  if (size < 0) Raise(CAIRN_READERR);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (file_->ReadAt(0, bytes.data(), size) != size) Raise(CAIRN_READERR);
  return bytes;
}

void JournalFile::Write(std::span<const uint8_t> image, const JournalWriteOptions& options) {
  if (!file_) Raise(CAIRN_WRITEERR);
  const auto size = static_cast<int64_t>(image.size());
  if (file_->WriteAt(0, image.data(), size) != size) Raise(CAIRN_WRITEERR);
  if (options.sync && !file_->Sync()) Raise(CAIRN_WRITEERR);
}

void JournalFile::Write(std::span<const std::span<const uint8_t>> pieces, const JournalWriteOptions& options) {
  if (!file_) Raise(CAIRN_WRITEERR);
  int64_t size = 0;
  for (const auto& piece : pieces) size += static_cast<int64_t>(piece.size());
  // Ending rewrites the fixed header in place, a small write that is cheap only in a small
  // page-cache block: the journal's start goes in small calls.
  if (file_->WriteGatherAt(0, pieces, {.small_below = platform::kWritePiece}) != size) Raise(CAIRN_WRITEERR);
  if (options.sync && !file_->Sync()) Raise(CAIRN_WRITEERR);
}

void JournalFile::Invalidate(bool durable) {
  if (!durable || !file_) {
    Remove();
    return;
  }
  const uint8_t zeros[journal_layout::kFixedHeaderSize] = {};
  if (file_->WriteAt(0, zeros, sizeof zeros) != static_cast<int64_t>(sizeof zeros) || !file_->Sync()) {
    Raise(CAIRN_WRITEERR);
  }
  try {
    Remove();
  } catch (const ECairnEngineError&) {
  }
}

void JournalFile::End(bool durable) {
  if (!file_) return;
  const uint8_t zeros[journal_layout::kFixedHeaderSize] = {};
  if (file_->WriteAt(0, zeros, sizeof zeros) != static_cast<int64_t>(sizeof zeros) || (durable && !file_->Sync())) {
    Raise(CAIRN_WRITEERR);
  }
  Close();
}

void JournalFile::Remove() {
  if (!file_ && !TakeOver()) {
    if (platform::LastOSError() == platform::kErrorFileNotFound) return;
    Raise(CAIRN_WRITEERR);
  }
  // A probe that kept a descriptor of this file reads the mark and looks for the name again; a
  // file whose mark could not be written keeps its name (it is not live, so it is harmless).
  if (file_->WriteAt(0, journal_layout::kRemovedText, sizeof journal_layout::kRemovedText) !=
      static_cast<int64_t>(sizeof journal_layout::kRemovedText)) {
    platform::KeepingLastOSError([&] { Close(); });
    Raise(CAIRN_WRITEERR);
  }
  durable_journal_names::Forget(Path());
  // Held exclusively, so nobody else has it: its name goes before the handle.
  const bool removed =
      engine_.Files().FileSystem().Unlink(Path()) || platform::LastOSError() == platform::kErrorFileNotFound;
  const uint32_t error = platform::LastOSError();
  Close();
  if (!removed) {
    platform::SetLastOSError(error);
    Raise(CAIRN_WRITEERR);
  }
}

void JournalFile::Close() {
  if (file_) {
    file_->Close();
    file_.reset();
  }
}

JournalProbe::JournalProbe(std::string path) : path_(std::move(path)) {}

JournalProbe::~JournalProbe() { Forget(); }

void JournalProbe::Forget() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

JournalState JournalProbe::State() {
  namespace layout = journal_layout;
  for (int round = 0; round < 2; ++round) {
    if (fd_ < 0) {
      while ((fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)) < 0 && errno == EINTR) {
      }
      // A file that cannot be read is left to the recoverer, which reports why.
      if (fd_ < 0) return errno == ENOENT ? JournalState::kNone : JournalState::kLive;
    }
    uint8_t head[sizeof layout::kMagicText];
    ssize_t count;
    while ((count = ::pread(fd_, head, sizeof head, 0)) < 0 && errno == EINTR) {
    }
    if (count < 0) {
      Forget();
      return JournalState::kLive;
    }
    const auto length = static_cast<size_t>(count);
    if (length == sizeof head && std::memcmp(head, layout::kRemovedText, sizeof head) == 0) {
      Forget();
      continue;
    }
    // A cut magic is a journal whose writer died in its first write: live until ended.
    return length > 0 && std::memcmp(head, layout::kMagicText, length) == 0 ? JournalState::kLive : JournalState::kIdle;
  }
  // The name leads to a marked file again: its remover died before the name went.
  return JournalState::kIdle;
}

JournalState ProbeJournal(const std::string& path) { return JournalProbe(path).State(); }

void RemoveJournalFile(TDataEngine& engine, const std::string& folder, const std::string& name) {
  const std::string path = folder + name;
  if (engine.Files().FileSystem().Delete(path)) return;
  if (platform::LastOSError() == platform::kErrorFileNotFound) return;
  engine.Errors().MapLastOSError();
  engine.Errors().RaiseFileError(CAIRN_WRITEERR, path);
}

void SyncJournalFolder(TDataEngine& engine, const std::string& folder) {
  if (engine.Files().FileSystem().SyncDirectory(folder.empty() ? "." : folder)) return;
  engine.Errors().MapLastOSError();
  engine.Errors().RaiseFileError(CAIRN_WRITEERR, folder);
}

}  // namespace cairn

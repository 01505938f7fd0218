/*
 * Forwards the engine's file, event, clock and error calls to platform/os, adding null checks,
 * range checks and case-blind name lookup on the way. File names are looked up through
 * ResolveFileName before the platform or the given FileSystem acts on them. An opened file comes
 * back as an owning pointer, and the transfer, lock and size calls then work on the object it
 * holds. File operations report failure as false, null or -1, and the reason waits in the last OS
 * error until OSErrorToEngineCode turns it into an engine code.
 */
#include "engine/core/files/os_layer.h"

#include "engine/core/values/engine_error_codes.h"
#include "platform/os/clock.h"
#include "platform/os/directory.h"
#include "platform/os/os_error.h"
#include "platform/os/system_info.h"

namespace cairn {
namespace {

constexpr size_t kShortTextLength = 255;

// The limit counts bytes: a 300-byte text keeps its first 255, and one of exactly 255 comes back
// whole.
std::string Cut(std::string text) {
  if (text.size() > kShortTextLength) text.resize(kShortTextLength);
  return text;
}

}  // namespace

OSEvent CreateEventObject() { return std::make_unique<platform::ManualResetEvent>(); }

// A null event gives false instead of a dereference, so a call after CloseEventObject is harmless.
// The event is manual-reset: once signalled it satisfies later waits too, until ResetEventObject.
bool SignalEvent(const OSEvent& event) {
  if (!event) return false;
  event->Signal();
  return true;
}

bool ResetEventObject(const OSEvent& event) {
  if (!event) return false;
  event->Reset();
  return true;
}

// Translates the platform's enum into the engine's own numbers, so a reordering of the enum cannot
// change what callers compare against. With ms 0 it polls the state and returns at once.
int32_t WaitForEventObject(const OSEvent& event, uint32_t ms) {
  if (!event) return kWaitFailed;
  switch (event->Wait(ms)) {
    case platform::WaitResult::kSignalled:
      return kWaitSignalled;
    case platform::WaitResult::kAbandoned:
      return kWaitAbandoned;
    case platform::WaitResult::kTimeout:
      return kWaitTimeout;
    default:
      return kWaitFailed;
  }
}

void CloseEventObject(OSEvent& event) { event.reset(); }

std::string CurrentDirectory() { return Cut(platform::CurrentDirectory()); }
std::string TempDirectory() { return Cut(platform::TempDirectory()); }
std::string ComputerName() { return platform::ComputerName(); }
int32_t ProcessID() { return platform::ProcessID(); }
int32_t ThreadID() { return platform::ThreadID(); }

// Needs its own string because a string_view may lack the terminator. A path without a match comes
// back unchanged, so the platform call that follows reports the missing file itself.
std::string ResolveFileName(std::string_view path) { return platform::ResolveCaseInsensitive(std::string(path)); }

int32_t FileReadOnlyState(std::string_view path) { return platform::FileReadOnlyState(ResolveFileName(path)); }

int32_t DiskFileAge(std::string_view path) { return platform::FileAgeDos(ResolveFileName(path)); }

// Only the -1 of DiskFileAge means missing; a packed date of 0 would still count as existing.
bool DiskFileExists(std::string_view path) { return DiskFileAge(path) != -1; }

// Default options give read-write, shared access; each flag narrows one of the two independently.
OSFile OpenOSFile(std::string_view path, OSOpenOptions options, platform::FileSystem& fileSystem) {
  return fileSystem.Open(ResolveFileName(path),
                         options.read_only ? platform::OpenAccess::kReadOnly : platform::OpenAccess::kReadWrite,
                         options.exclusive ? platform::ShareAccess::kExclusive : platform::ShareAccess::kShared);
}

OSFile CreateOSFile(std::string_view path, platform::FileSystem& fileSystem, bool ownerOnly) {
  // An existing file of another case is the file Windows would have emptied.
  return fileSystem.Create(ResolveFileName(path), {.owner_only = ownerOnly});
}

bool CloseOSFile(OSFile& file) {
  if (!file) {
    platform::SetLastOSError(platform::kErrorInvalidHandle);
    return false;
  }
  // The result is saved before reset destroys the object. The handle is emptied even when Close
  // fails, so a second call takes the invalid-handle branch above.
  const bool closed = file->Close();
  file.reset();
  return closed;
}

bool DeleteDiskFile(std::string_view path, platform::FileSystem& fileSystem) {
  return fileSystem.Delete(ResolveFileName(path));
}

bool RenameDiskFile(std::string_view oldPath, std::string_view newPath, platform::FileSystem& fileSystem) {
  const std::string from = ResolveFileName(oldPath);
  // The new name stays as the caller spelled it, because that spelling is what the file must get.
  // Its resolved form serves only the conflict check.
  std::string to(newPath);
  const std::string existing = ResolveFileName(to);
  // A target that exists under another case is an existing target, unless it is
  // the file itself changing the case of its name.
  if (existing != to && existing != from && platform::FileExists(existing)) {
    platform::SetLastOSError(platform::kErrorAlreadyExists);
    return false;
  }
  return fileSystem.Rename(from, to, platform::RenameMode::kNoReplace);
}

bool LockOSRegion(platform::File& file, int64_t offset, int64_t length) { return file.LockRegion(offset, length); }

bool UnlockOSRegion(platform::File& file, int64_t offset, int64_t length) { return file.UnlockRegion(offset, length); }

bool UnlockOSRegions(platform::File& file, std::span<const platform::ByteRange> ranges) {
  return file.UnlockRegions(ranges);
}

namespace {

// Sets the error itself because the platform is not called for a refused transfer, and the caller
// would otherwise read a stale reason. A count of 0 is accepted.
bool ValidTransfer(int64_t offset, int32_t count) {
  if (offset >= 0 && count >= 0) return true;
  platform::SetLastOSError(platform::kErrorInvalidParameter);
  return false;
}

}  // namespace

int32_t ReadOSFile(platform::File& file, int64_t offset, void* buffer, int32_t count) {
  if (!ValidTransfer(offset, count)) return -1;
  // The narrowing loses nothing, as the bytes moved cannot exceed count, itself an int32_t.
  return static_cast<int32_t>(file.ReadAt(offset, buffer, count));
}

int32_t WriteOSFile(platform::File& file, int64_t offset, const void* buffer, int32_t count) {
  if (!ValidTransfer(offset, count)) return -1;
  return static_cast<int32_t>(file.WriteAt(offset, buffer, count));
}

int64_t OSFileSize(platform::File& file) { return file.Size(); }

bool TruncateOSFile(platform::File& file, int64_t size) {
  // The size takes the place of the offset and the count is a fixed 0, so only a negative size is
  // refused.
  if (!ValidTransfer(size, 0)) return false;
  return file.Truncate(size);
}

bool FlushOSFile(platform::File& file) { return file.Sync(); }

void ListDiskFiles(std::vector<std::string>& list, std::string_view mask, bool withExtension) {
  list.clear();
  const std::string full(mask);
  const size_t slash = full.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : full.substr(0, slash == 0 ? 1 : slash);
  const std::string pattern = slash == std::string::npos ? full : full.substr(slash + 1);
  std::vector<std::string> names;
  // An unreadable or missing folder leaves the list empty, the same as a folder without matches.
  if (!platform::ListFiles(folder, names)) return;
  for (std::string& name : names) {
    if (!platform::MatchesFileMask(name, pattern)) continue;
    if (!withExtension) {
      // Only the last extension goes: company.dat.bak becomes company.dat. The mask was matched
      // against the full name before this cut.
      const size_t dot = name.rfind('.');
      if (dot != std::string::npos) name.resize(dot);
    }
    list.push_back(Cut(std::move(name)));
  }
}

uint32_t LastOSError() { return platform::LastOSError(); }

void SetLastOSError(uint32_t error) { platform::SetLastOSError(error); }

// Several system errors share one engine code, so the original number cannot be recovered from the
// result. Numbers not listed, 0 among them, give CAIRN_OSUNKNOWN.
uint16_t OSErrorToEngineCode(uint32_t osError) {
  switch (osError) {
    case platform::kErrorFileNotFound:
    case platform::kErrorPathNotFound:
      return CAIRN_OSENOENT;
    case platform::kErrorTooManyOpenFiles:
      return CAIRN_OSEMFILE;
    case platform::kErrorAccessDenied:
    case platform::kErrorSharingViolation:
    case platform::kErrorNetworkAccessDenied:
    case platform::kErrorAlreadyExists:
      return CAIRN_OSEACCES;
    case platform::kErrorFilenameTooLong:  // a path this layer refuses rather than cuts
      return kErrorPathTooLong;
    case platform::kErrorInvalidHandle:
      return CAIRN_OSEBADF;
    case platform::kErrorNotEnoughMemory:
    case platform::kErrorOutOfMemory:
      return CAIRN_OSENOMEM;
    case platform::kErrorInvalidDrive:
      return CAIRN_OSENODEV;
    case platform::kErrorNotSameDevice:
      return CAIRN_OSENOTSAM;
    default:
      return CAIRN_OSUNKNOWN;
  }
}

uint16_t OSErrorToEngineCode() { return OSErrorToEngineCode(platform::LastOSError()); }

double NowUTC() { return platform::NowUTCDateTime(); }

std::string NewGUIDText() { return platform::NewGUIDText(); }

}  // namespace cairn

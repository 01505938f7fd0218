// The engine's operating-system operations.
//
// A thin table over platform/os: events, directories, ids, disk files and
// byte-range locks, errors, clock and GUIDs, under the names the rest of the
// engine calls them by.
//
// Error convention of the files layer (this header, base_file.h, physical_file.h,
// memory_file.h): nothing raises. Calls return a count, a size, 0 or true on
// success, and -1, false or a negative engine code on failure; the Windows error
// number behind a failure is left in LastOSError (and kept pending for the next
// raise by the file objects), which OSErrorToEngineCode maps to an engine code.
//
// Files have no position: every transfer names its offset, so one open system
// file serves any number of users without a seek between them.
//
// File names are looked up without regard to case when the exact spelling does
// not exist (one folder may hold "Company.DAT" as "company.dat"). Paths longer
// than 255 bytes are refused, never cut.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/file.h"
#include "platform/os/sync.h"

namespace cairn {

// ---- Events (manual reset, created not signalled).
using OSEvent = std::unique_ptr<platform::ManualResetEvent>;
OSEvent CreateEventObject();
bool SignalEvent(const OSEvent& event);
bool ResetEventObject(const OSEvent& event);
constexpr int32_t kWaitAbandoned = 0;
constexpr int32_t kWaitSignalled = 1;
constexpr int32_t kWaitTimeout = 2;
constexpr int32_t kWaitFailed = 3;
// 1 signalled, 0 abandoned, 2 time-out, 3 anything else (also a missing event).
int32_t WaitForEventObject(const OSEvent& event, uint32_t ms);
void CloseEventObject(OSEvent& event);

// ---- Machine, process and folders. Texts come back cut to 255 characters.
std::string CurrentDirectory();
// With a trailing "/"; the default private directory of sessions.
std::string TempDirectory();
std::string ComputerName();
int32_t ProcessID();
int32_t ThreadID();

// ---- Disk files by name.
// -1 when missing (LastOSError 2), 1 with the read-only attribute, 0 otherwise.
int32_t FileReadOnlyState(std::string_view path);
// DOS date and time of the last write (date in the high word), or -1.
int32_t DiskFileAge(std::string_view path);
bool DiskFileExists(std::string_view path);

// ---- Open files. A null handle is the invalid handle.
using OSFile = std::unique_ptr<platform::File>;

// How a system file is opened. Temporary and hidden files need nothing special on
// this platform: the engine deletes temporary files itself.
struct OSOpenOptions {
  bool read_only = false;
  bool exclusive = false;  // nobody else, in this process or another, may open it meanwhile
};

OSFile OpenOSFile(std::string_view path, OSOpenOptions options,
                  platform::FileSystem& fileSystem = platform::RealFileSystem());
// Creates or empties the file (refused while anyone else has it open); exclusive. owner_only:
// mode 0600 (a file prepared under a temporary name).
OSFile CreateOSFile(std::string_view path, platform::FileSystem& fileSystem = platform::RealFileSystem(),
                    bool ownerOnly = false);
bool CloseOSFile(OSFile& file);
// Refused while the file is open anywhere.
bool DeleteDiskFile(std::string_view path, platform::FileSystem& fileSystem = platform::RealFileSystem());
// Never replaces an existing file; refused while the file is open anywhere.
bool RenameDiskFile(std::string_view oldPath, std::string_view newPath,
                    platform::FileSystem& fileSystem = platform::RealFileSystem());
bool LockOSRegion(platform::File& file, int64_t offset, int64_t length);
bool UnlockOSRegion(platform::File& file, int64_t offset, int64_t length);
bool UnlockOSRegions(platform::File& file, std::span<const platform::ByteRange> ranges);
// Bytes moved at offset (fewer at the end of the file), or -1.
int32_t ReadOSFile(platform::File& file, int64_t offset, void* buffer, int32_t count);
int32_t WriteOSFile(platform::File& file, int64_t offset, const void* buffer, int32_t count);
// The length of the file, or -1.
int64_t OSFileSize(platform::File& file);
// Cuts (or extends with zeros) the file to size bytes.
bool TruncateOSFile(platform::File& file, int64_t size);
bool FlushOSFile(platform::File& file);

// Fills list with the names of the regular files in the mask's folder that match
// the mask's name part ("*" and "?", any case); extensions are removed unless
// withExtension is set.
void ListDiskFiles(std::vector<std::string>& list, std::string_view mask, bool withExtension);

// ---- Errors.
uint32_t LastOSError();
void SetLastOSError(uint32_t error);
// Maps a Windows error number to the engine code (11010 ... 11047).
uint16_t OSErrorToEngineCode(uint32_t osError);
// Maps LastOSError.
uint16_t OSErrorToEngineCode();

// ---- Clock and ids.
// Days since 1899-12-30 with the fraction of the day, UTC.
double NowUTC();
std::string NewGUIDText();

// The path of an existing file whose name differs only in case, else the path
// as given (see the file comment).
std::string ResolveFileName(std::string_view path);

}  // namespace cairn

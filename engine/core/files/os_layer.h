// The engine's operating-system operations.
//
// A thin table over platform/os: critical sections, events, language ids,
// directories, ids, disk files and byte-range locks, errors, version, clock and
// GUIDs, under the names the rest of the engine calls them by. Failures leave a
// Windows error number in LastOSError, which OSErrorToEngineCode maps to an
// engine code.
//
// File names are looked up without regard to case when the exact spelling does
// not exist (one folder may hold "Company.DAT" as "company.dat"). Paths longer
// than 255 bytes are refused, never cut.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/file.h"
#include "platform/os/sync.h"

namespace cairn {

// ---- Critical sections (recursive).
using TOSLock = platform::CriticalSection;
std::unique_ptr<TOSLock> AllocLock();
inline void InitLock(TOSLock&) {}
inline void EnterLock(TOSLock& lock) { lock.Enter(); }
inline void LeaveLock(TOSLock& lock) { lock.Leave(); }
inline void DeleteLock(TOSLock&) {}
inline void FreeLock(std::unique_ptr<TOSLock>& lock) { lock.reset(); }

// ---- Events (manual reset, created not signalled).
using TOSEvent = std::unique_ptr<platform::ManualResetEvent>;
TOSEvent CreateEventObject();
bool SignalEvent(const TOSEvent& event);
bool ResetEventObject(const TOSEvent& event);
constexpr int32_t kWaitAbandoned = 0;
constexpr int32_t kWaitSignalled = 1;
constexpr int32_t kWaitTimeout = 2;
constexpr int32_t kWaitFailed = 3;
// 1 signalled, 0 abandoned, 2 time-out, 3 anything else (also a missing event).
int32_t WaitForEventObject(const TOSEvent& event, uint32_t ms);
void CloseEventObject(TOSEvent& event);

// ---- Words and language ids.
inline int32_t MakeLong(uint16_t low, uint16_t high) {
  return static_cast<int32_t>((static_cast<uint32_t>(high) << 16) | low);
}
inline uint16_t MakeLangID(uint8_t primary, uint8_t sub) { return static_cast<uint16_t>((sub << 10) | primary); }
inline uint16_t PrimaryLangID(uint16_t langId) { return langId & 0x3FF; }
inline uint16_t SubLangID(uint16_t langId) { return static_cast<uint16_t>(langId >> 10); }
bool IsValidLocaleID(uint32_t localeId);

// ---- Delimiters. The engine's paths use "/"; a "\" typed in a Windows habit is
// the alternative delimiter that path helpers turn into "/".
inline std::string_view PathDelimiter() { return "/"; }
inline std::string_view AltPathDelimiter() { return "\\"; }
inline std::string_view DriveDelimiter() { return ":"; }
inline std::string_view ExtensionDelimiter() { return "."; }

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
using TOSFile = std::unique_ptr<platform::File>;
// Opens an existing file; temporary and hidden change nothing on this platform.
TOSFile OpenOSFile(std::string_view path, bool readOnly, bool exclusive, bool temporary, bool hidden,
                   platform::FileSystem& fileSystem = platform::RealFileSystem());
// Creates or empties the file (refused while anyone else has it open); exclusive.
TOSFile CreateOSFile(std::string_view path, bool temporary, bool hidden,
                     platform::FileSystem& fileSystem = platform::RealFileSystem());
bool CloseOSFile(TOSFile& file);
// Refused while the file is open anywhere.
bool DeleteDiskFile(std::string_view path);
// Never replaces an existing file; refused while the file is open anywhere.
bool RenameDiskFile(std::string_view oldPath, std::string_view newPath);
bool LockOSRegion(platform::File& file, int64_t offset, int64_t length);
bool UnlockOSRegion(platform::File& file, int64_t offset, int64_t length);
// Origin 0 begin, 1 current, 2 end; the new position, or -1 when refused.
int64_t SeekOSFile(platform::File& file, int32_t origin, int64_t distance);
// Bytes moved at the file's position, or -1.
int32_t ReadOSFile(platform::File& file, void* buffer, int32_t count);
int32_t WriteOSFile(platform::File& file, const void* buffer, int32_t count);
// Ends the file at its position.
bool TruncateOSFile(platform::File& file);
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

// ---- Version and clock.
// Major.minor of the kernel as a fixed-point value with four decimals (6.1 -> 61000).
int64_t OSVersion();
constexpr int32_t kPlatformWin32NT = 2;
int32_t OSPlatformID();
uint32_t TickCount();
inline uint32_t TicksBetween(uint32_t a, uint32_t b) { return b - a; }
// Days since 1899-12-30 with the fraction of the day, UTC.
double NowUTC();
std::string NewGUIDText();

// The path of an existing file whose name differs only in case, else the path
// as given (see the file comment).
std::string ResolveFileName(std::string_view path);

}  // namespace cairn

// Directory operations with Windows semantics where the engine relies on them.
//
// Every function refuses paths longer than kMaxPathLength (os_error.h) and
// leaves a Windows error number in LastOSError on failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Names of the regular files in directory (not directories, not hidden dot
// files), unsorted. Returns false when the directory cannot be read.
bool ListFiles(const std::string& directory, std::vector<std::string>& names);

// Matches a file name against a mask with "*" and "?", ignoring ASCII case.
bool MatchesFileMask(const std::string& name, const std::string& mask);

// True when path names an existing regular file.
bool FileExists(const std::string& path);

// The last-write time of a regular file as a DOS date and time in local time
// (date in the high word), or -1 for a missing file, a directory or a time that
// a DOS date cannot hold.
int32_t FileAgeDos(const std::string& path);

// -1 when the file is missing (kErrorFileNotFound), 1 when its mode has no write
// permission (the read-only attribute), 0 otherwise.
int FileReadOnlyState(const std::string& path);

// Deletes a file. As on Windows, a file that anyone has open through this layer
// is not deleted (kErrorSharingViolation), nor one with the read-only attribute
// (no write permission in its mode: kErrorAccessDenied).
bool DeleteFile(const std::string& path);

// Renames without ever replacing: fails with kErrorAlreadyExists when newPath
// exists, and with kErrorSharingViolation while the file is open.
bool RenameNoReplace(const std::string& oldPath, const std::string& newPath);

// Renames over an existing target in one step, so the path always names the old
// file or the new one. Refused (kErrorSharingViolation) while either file is open.
bool RenameReplacing(const std::string& oldPath, const std::string& newPath);

// Gives a file made owner-only (mode 0600) the mode a plain create gives: 0666
// less the process's umask. For temporary files that become lasting ones.
bool ApplyDefaultFileMode(const std::string& path);

// Makes a new directory only this user can enter (mode 0700) inside parent;
// returns its path or an empty text.
std::string MakePrivateTempDir(const std::string& parent, const std::string& prefix);

// Flushes a directory's entries (after creates and renames that must last).
bool SyncDirectory(const std::string& directory);

// Resolves path to an existing file whose name differs only in ASCII case, in
// the same folder. Returns path itself when it exists as given, when no such
// file exists, or when several do (never picks one of two distinct files).
std::string ResolveCaseInsensitive(const std::string& path);

// True when path, with every symbolic link resolved, names an entry of folder
// (itself resolved): a link to a file elsewhere does not. A path that does not
// exist yet counts by the folder it would be made in. False when either cannot
// be resolved.
bool LiesInFolder(const std::string& path, const std::string& folder);

// The folder part of a path ("." when there is none) and the name part.
std::string DirectoryOf(const std::string& path);
std::string NameOf(const std::string& path);

}  // namespace platform

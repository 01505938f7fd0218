// Facts about the machine, the process and the thread.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The host name, cut to 15 characters as a Windows computer name is.
std::string ComputerName();
int32_t ProcessID();
int32_t ThreadID();
// A random (version 4) GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string NewGUIDText();
// TMPDIR, else "/tmp", always with a trailing "/".
std::string TempDirectory();
// The working directory without a trailing "/" (empty on failure).
std::string CurrentDirectory();
// The kernel release as major.minor, e.g. {6, 1}.
void OSVersion(int& major, int& minor);

}  // namespace platform

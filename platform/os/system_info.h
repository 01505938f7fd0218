// Facts about the machine, the process and the thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The host name, cut to 15 characters as a Windows computer name is.
std::string ComputerName();
int32_t ProcessID();
int32_t ThreadID();
// A random (version 4) GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string NewGUIDText();
// Fills data with bytes of the system's random source (getrandom), meant for secrets.
void FillRandom(void* data, size_t size);
// Lowers the calling thread's scheduling priority one step (a nice value one higher).
void LowerThreadPriority();
// TMPDIR, else "/tmp", always with a trailing "/".
std::string TempDirectory();
// The working directory without a trailing "/" (empty on failure).
std::string CurrentDirectory();
// The kernel release as major.minor, e.g. {6, 1}.
void OSVersion(int& major, int& minor);

}  // namespace platform

// The scratch folder of a benchmark run: made new under TMPDIR (or /tmp when it is not set), so that
// two runs at once never share one and a run can be pointed at a disk instead of tmpfs.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace bench_support {

// Makes the folder "<TMPDIR>/<prefix>.XXXXXX" (mode 0700) and returns its path; when it cannot, throws
// naming where it tried and why, rather than letting a run write into a folder that is not there.
inline std::string MakeScratchFolder(const std::string& prefix) {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string parent = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  std::string pattern = parent + "/" + prefix + ".XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    const int error = errno;
    throw std::runtime_error("cannot make a scratch folder " + prefix + " in " + parent + ": " + std::strerror(error));
  }
  return pattern;
}

}  // namespace bench_support

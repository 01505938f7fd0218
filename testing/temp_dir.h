// A private scratch folder for one test, removed with everything in it.
#pragma once

#include <string>

namespace testing_support {

// Where a scratch folder lives. kFast: TMPDIR when set, else memory where the machine has a memory
// file system. kDisk: a disk folder, for a test whose point needs a real device's sync to take
// time (kills at random moments that must, now and then, fall while a commit writes).
enum class Scratch { kFast, kDisk };

class TempDir {
 public:
  explicit TempDir(Scratch where = Scratch::kFast);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// Writes `text` as the whole of the file at `path`.
void WriteText(const std::string& path, const std::string& text);

// The whole of the file at `path`, read in large blocks; empty when it cannot be read.
std::string ReadText(const std::string& path);

}  // namespace testing_support

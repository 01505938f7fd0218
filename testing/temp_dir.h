// A private scratch folder for one test, removed with everything in it.
#pragma once

#include <string>

namespace testing_support {

class TempDir {
 public:
  TempDir();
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

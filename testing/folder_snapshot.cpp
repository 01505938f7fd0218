#include "testing/folder_snapshot.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace testing_support {

namespace {

std::vector<std::string> FileNames(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with('.') && entry.is_regular_file()) names.push_back(name);
  }
  return names;
}

}  // namespace

FolderSnapshot ReadFolder(const std::string& path, const std::function<bool(const std::string& name)>& keep) {
  FolderSnapshot files;
  for (const std::string& name : FileNames(path)) {
    if (keep && !keep(name)) continue;
    std::ifstream in(path + "/" + name, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path + "/" + name);
    files[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

void WriteFolder(const std::string& path, const FolderSnapshot& files) {
  for (const std::string& name : FileNames(path)) std::filesystem::remove(path + "/" + name);
  for (const auto& [name, bytes] : files) {
    std::ofstream out(path + "/" + name, std::ios::binary);
    out << bytes;
    if (!out.flush()) throw std::runtime_error("cannot write " + path + "/" + name);
  }
}

}  // namespace testing_support

// Test helpers of the journal layer: a playback target of one table's data file, and whole-file
// reads and writes of the disk.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/cache/buffer_engine_file.h"
#include "engine/core/journal/journal_playback.h"
#include "testing/temp_dir.h"

namespace cairn::journal_testing {

inline std::string ReadDisk(const std::string& path) { return testing_support::ReadText(path); }

inline void WriteDisk(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A table that has a data file only, opened on demand.
class DataFileTarget : public JournalTarget {
 public:
  DataFileTarget(TDataEngine& engine, std::string path) : engine_(engine), path_(std::move(path)) {}
  BlockFile* TableFile(FileKind kind, std::string_view /*createAs*/) override {
    if (kind != FileKind::kData) return nullptr;
    if (!file_) {
      auto disk = std::make_unique<TEngineFile>(&engine_);
      disk->FileName = path_;
      disk->Open();
      file_ = std::make_unique<EngineBlockFile>(std::move(disk));
    }
    return file_.get();
  }

 private:
  TDataEngine& engine_;
  std::string path_;
  std::unique_ptr<EngineBlockFile> file_;
};

}  // namespace cairn::journal_testing

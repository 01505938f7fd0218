// Positioned transfers of the buffer cache through an engine file.
#include "engine/core/cache/buffer_engine_file.h"

#include <algorithm>
#include <climits>

namespace cairn {

namespace {

// The engine file moves at most this many bytes per call.
constexpr size_t kMaxTransfer = static_cast<size_t>(INT32_MAX) & ~static_cast<size_t>(0xFFFF);

}  // namespace

TEngineBlockFile::TEngineBlockFile(std::unique_ptr<TEngineFile> file) : owned_(std::move(file)), file_(owned_.get()) {}

TEngineBlockFile::TEngineBlockFile(TEngineFile& file) : file_(&file) {}

TEngineBlockFile::~TEngineBlockFile() = default;

size_t TEngineBlockFile::ReadAt(int64_t offset, uint8_t* destination, size_t count) {
  TEngineFile::TSectionLock section(*file_);
  file_->Seek(0, offset);
  size_t done = 0;
  while (done < count) {
    const auto chunk = static_cast<int32_t>(std::min(count - done, kMaxTransfer));
    const int32_t got = file_->Read(destination + done, chunk, true);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
    if (got < chunk) break;
  }
  return done;
}

void TEngineBlockFile::WriteAt(int64_t offset, const uint8_t* source, size_t count) {
  if (count == 0) return;  // a write of 0 bytes would cut the file
  TEngineFile::TSectionLock section(*file_);
  file_->Seek(0, offset);
  size_t done = 0;
  while (done < count) {
    const auto chunk = static_cast<int32_t>(std::min(count - done, kMaxTransfer));
    file_->Write(source + done, chunk);
    done += static_cast<size_t>(chunk);
  }
}

void TEngineBlockFile::Truncate(int64_t size) {
  TEngineFile::TSectionLock section(*file_);
  file_->Seek(0, size);
  file_->Write(nullptr, 0);
}

int64_t TEngineBlockFile::Size() {
  TEngineFile::TSectionLock section(*file_);
  return file_->GetSize();
}

void TEngineBlockFile::Sync() { file_->Flush(); }

bool TEngineBlockFile::SetRegionLock(bool lock, int64_t offset, int64_t length) {
  return file_->SetRegionLock(lock, offset, length);
}

}  // namespace cairn

#include "engine/core/engine/engine_file.h"

#include <cstdlib>

#include "engine/core/files/base_file.h"
#include "engine/core/values/engine_error.h"

namespace cairn {

TEngineFile::TEngineFile(TDataEngine* engine) : engine_(engine != nullptr ? engine : TDataEngine::Instance()) {}

TEngineFile::~TEngineFile() {
  if (IsOpen) Close();
}

void TEngineFile::RaiseCode(int32_t code) const {
  engine_->RaiseFileError(static_cast<uint16_t>(std::abs(code)), FileName);
}

void TEngineFile::Open() {
  if (!Exists()) RaiseCode(CAIRN_OSENOENT);
  AttributeReadOnly = false;
  TBaseFile* file = nullptr;
  const int32_t result =
      engine_->OpenFile(FileName, InMemory, Hidden, Temporary, Exclusive, ReadOnly, AttributeReadOnly, file);
  Check(result);
  File_ = file;
  Handle_ = result;
  IsOpen = true;
}

void TEngineFile::Close() {
  if (Handle_ > 0 && File_ != nullptr) {
    engine_->CloseFile(File_, InMemory, Handle_);
    File_ = nullptr;
    Handle_ = 0;
  }
  IsOpen = false;
}

void TEngineFile::CreateFile() {
  TBaseFile* file = nullptr;
  const int32_t result = engine_->CreateFile(FileName, InMemory, Hidden, Temporary, file);
  Check(result);
  File_ = file;
  Handle_ = result;
  ReadOnly = false;
  IsOpen = true;
}

void TEngineFile::DeleteFile() { Check(engine_->DeleteFile(FileName, InMemory)); }

void TEngineFile::RenameFile(std::string_view newName) {
  Check(engine_->RenameFile(FileName, InMemory, newName));
  FileName = std::string(newName);
}

void TEngineFile::CopyToPath(std::string_view path, int32_t compressionLevel, int32_t progressStep,
                             TCopyProgressProc progress, void* progressData) {
  if (File_ == nullptr) RaiseCode(CAIRN_READERR);
  Check(engine_->CopyToPath(File_, Handle_, path, InMemory, compressionLevel, progressStep, progress, progressData));
}

void TEngineFile::CopyFromPath(std::string_view path, int32_t progressStep, TCopyProgressProc progress,
                               void* progressData) {
  if (File_ == nullptr) RaiseCode(CAIRN_WRITEERR);
  Check(engine_->CopyFromPath(File_, Handle_, path, InMemory, progressStep, progress, progressData));
}

void TEngineFile::CopyToFile(TEngineFile& target, int32_t compressionLevel, int32_t progressStep,
                             TCopyProgressProc progress, void* progressData) {
  if (File_ == nullptr) RaiseCode(CAIRN_READERR);
  if (target.File_ == nullptr) target.RaiseCode(CAIRN_WRITEERR);
  Check(engine_->CopyToFile(File_, Handle_, target.File_, target.Handle_, compressionLevel, progressStep, progress,
                            progressData));
}

void TEngineFile::CopyFromFile(TEngineFile& source, int64_t size, int32_t progressStep, TCopyProgressProc progress,
                               void* progressData) {
  if (source.File_ == nullptr) source.RaiseCode(CAIRN_READERR);
  if (File_ == nullptr) RaiseCode(CAIRN_WRITEERR);
  Check(
      engine_->CopyFromFile(File_, Handle_, source.File_, source.Handle_, size, progressStep, progress, progressData));
}

void TEngineFile::SkipFileContents(TEngineFile& source, int64_t size) {
  if (source.File_ == nullptr) source.RaiseCode(CAIRN_READERR);
  Check(engine_->SkipFileContents(source.File_, source.Handle_, size));
}

int32_t TEngineFile::Read(void* buffer, int32_t count, bool allowShort) {
  if (File_ == nullptr) RaiseCode(CAIRN_READERR);
  const int32_t n = File_->Read(Handle_, buffer, count);
  if (n == count || (allowShort && n >= 0)) return n;
  RaiseCode(CAIRN_READERR);
}

void TEngineFile::Write(const void* buffer, int32_t count) {
  if (File_ == nullptr || File_->Write(Handle_, buffer, count) != count) RaiseCode(CAIRN_WRITEERR);
}

void TEngineFile::Flush() {
  if (File_ != nullptr) File_->FlushFile(Handle_);
}

int64_t TEngineFile::Seek(int32_t origin, int64_t offset) {
  return File_ != nullptr ? File_->Seek(Handle_, origin, offset) : 0;
}

int64_t TEngineFile::GetSize() {
  if (File_ == nullptr) return 0;
  std::lock_guard<platform::CriticalSection> guard(File_->FileSection);
  const int64_t saved = Seek(1, 0);
  struct TRestore {
    TEngineFile& file;
    int64_t position;
    ~TRestore() { file.Seek(0, position); }
  } restore{*this, saved};
  return Seek(2, 0);
}

bool TEngineFile::Exists() { return engine_->FileExists(FileName, InMemory); }

bool TEngineFile::SetRegionLock(bool lock, int64_t offset, int64_t length) {
  if (File_ == nullptr) return false;
  return lock ? File_->LockRegion(offset, length) : File_->UnlockRegion(offset, length);
}

void TEngineFile::EnterFileSection() {
  if (File_ != nullptr) File_->FileSection.Enter();
}

void TEngineFile::LeaveFileSection() {
  if (File_ != nullptr) File_->FileSection.Leave();
}

}  // namespace cairn

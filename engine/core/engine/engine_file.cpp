/*
 * Implements a named file on top of a counted handle to a shared TBaseFile, and turns failure
 * results into raised engine errors that carry the file's name. Opening, creating, deleting,
 * renaming and path copies go through the engine's Files() object, while transfers, locks and
 * mapping go straight to the handle. Transfers need an earlier Open or CreateFile and raise a read
 * or write error without one. SequentialFile adds a private running offset over these positioned
 * calls.
 */
#include "engine/core/engine/engine_file.h"

#include <cstdlib>

#include "engine/core/files/base_file.h"
#include "engine/core/values/engine_error.h"

namespace cairn {

TEngineFile::TEngineFile(TDataEngine* engine) : engine_(engine != nullptr ? engine : TDataEngine::Instance()) {}

// Inside a destructor the virtual call resolves to TEngineFile::Close, so an override in a derived
// class does not run from here. A derived class that needs its own closing steps must do them in
// its own destructor.
TEngineFile::~TEngineFile() {
  if (IsOpen) Close();
}

// Takes codes of either sign: a result of -9218 from a lower layer and the constant 9218 both
// raise 9218.
void TEngineFile::RaiseCode(int32_t code) const {
  engine_->Errors().RaiseFileError(static_cast<uint16_t>(std::abs(code)), FileName);
}

TBaseFile& TEngineFile::OpenFileOr(uint16_t code) const {
  if (!handle_) RaiseCode(code);
  return *handle_;
}

void TEngineFile::Open() {
  // Checked first so that a missing file raises before any open is requested.
  if (!Exists()) RaiseCode(CAIRN_OSENOENT);
  AttributeReadOnly = false;
  FileAccess access;
  Check(engine_->Files().OpenFile(
      FileName,
      {.in_memory = InMemory, .hidden = Hidden, .temporary = Temporary, .exclusive = Exclusive, .read_only = ReadOnly},
      handle_, access));
  // ReadOnly is overwritten with what was granted, so a later Open on the same object asks for
  // that value unless the caller sets it again.
  ReadOnly = access.read_only;
  AttributeReadOnly = access.attribute_read_only;
  // Set last: if Check raises, IsOpen stays as it was and the destructor does not try to close a
  // file that never opened.
  IsOpen = true;
}

void TEngineFile::Close() {
  handle_.Reset();
  IsOpen = false;
}

void TEngineFile::CreateFile() {
  Check(engine_->Files().CreateFile(
      FileName, {.in_memory = InMemory, .hidden = Hidden, .temporary = Temporary, .owner_only = OwnerOnly}, handle_));
  ReadOnly = false;
  IsOpen = true;
}

void TEngineFile::DeleteFile() { Check(engine_->Files().DeleteFile(FileName, InMemory)); }

void TEngineFile::RenameFile(std::string_view newName) {
  // FileName changes only after the rename succeeded, so a failure is reported under the old name
  // and the object still refers to the existing file.
  Check(engine_->Files().RenameFile(FileName, InMemory, newName));
  FileName = std::string(newName);
}

void TEngineFile::CopyToPath(std::string_view path, int32_t compressionLevel, const CopyProgress& progress) {
  Check(engine_->Files().CopyToPath(OpenFileOr(CAIRN_READERR), path, InMemory, compressionLevel, progress));
}

void TEngineFile::CopyFromPath(std::string_view path, const CopyProgress& progress) {
  Check(engine_->Files().CopyFromPath(OpenFileOr(CAIRN_WRITEERR), path, InMemory, progress));
}

int64_t TEngineFile::CopyToFile(TEngineFile& target, int64_t targetOffset, int32_t compressionLevel,
                                const CopyProgress& progress) {
  // Each side is resolved through its own object, so an unopened source raises a read error with
  // the source's name, and an unopened target a write error with the target's name.
  TBaseFile& from = OpenFileOr(CAIRN_READERR);
  TBaseFile& to = target.OpenFileOr(CAIRN_WRITEERR);
  return engine_->Files().CopyToFile(from, to, targetOffset, compressionLevel, progress);
}

int64_t TEngineFile::CopyFromFile(TEngineFile& source, int64_t sourceOffset, int64_t size,
                                  const CopyProgress& progress) {
  TBaseFile& from = source.OpenFileOr(CAIRN_READERR);
  TBaseFile& to = OpenFileOr(CAIRN_WRITEERR);
  return engine_->Files().CopyFromFile(to, from, sourceOffset, size, progress);
}

// Only the source's handle is used; this object supplies just the engine and need not be open.
int64_t TEngineFile::SkipFileContents(TEngineFile& source, int64_t sourceOffset, int64_t size) {
  return engine_->Files().SkipFileContents(source.OpenFileOr(CAIRN_READERR), sourceOffset, size);
}

int32_t TEngineFile::ReadAt(int64_t offset, void* buffer, int32_t count) {
  const int32_t n = OpenFileOr(CAIRN_READERR).ReadAt(offset, buffer, count);
  if (n < 0) RaiseCode(CAIRN_READERR);
  return n;
}

void TEngineFile::ReadPiecesAt(std::span<platform::ReadPiece> pieces) {
  if (OpenFileOr(CAIRN_READERR).ReadPiecesAt(pieces) < 0) RaiseCode(CAIRN_READERR);
}

void TEngineFile::ReadExactAt(int64_t offset, void* buffer, int32_t count) {
  // With count 100 and 60 bytes left in the file, ReadAt returns 60 without raising, and the
  // comparison here turns that into a read error.
  if (ReadAt(offset, buffer, count) != count) RaiseCode(CAIRN_READERR);
}

void TEngineFile::WriteAt(int64_t offset, const void* buffer, int32_t count) {
  // Comparing with count catches both a negative result and a short write.
  if (OpenFileOr(CAIRN_WRITEERR).WriteAt(offset, buffer, count) != count) RaiseCode(CAIRN_WRITEERR);
}

void TEngineFile::WritePiecesAt(std::span<const platform::WritePiece> pieces) {
  if (OpenFileOr(CAIRN_WRITEERR).WritePiecesAt(pieces) < 0) RaiseCode(CAIRN_WRITEERR);
}

void TEngineFile::WritePiecesWith(std::span<const platform::WritePiece> pieces, TEngineFile& other,
                                  std::span<const platform::WritePiece> otherPieces) {
  TBaseFile& mine = OpenFileOr(CAIRN_WRITEERR);
  // If the other file is not open, the error carries its name; a failure of the write itself is
  // raised under this file's name.
  if (mine.WritePiecesWith(pieces, other.OpenFileOr(CAIRN_WRITEERR), otherPieces) < 0) RaiseCode(CAIRN_WRITEERR);
}

void TEngineFile::Truncate(int64_t size) {
  if (OpenFileOr(CAIRN_WRITEERR).Truncate(size) != 0) RaiseCode(CAIRN_WRITEERR);
}

void TEngineFile::Flush() {
  // A missing handle is skipped quietly, but a failed sync must raise, because callers order later
  // steps on the data being on disk.
  if (handle_ && handle_->Sync() != 0) RaiseCode(CAIRN_WRITEERR);
}

int64_t TEngineFile::GetSize() {
  if (!handle_) return 0;
  const int64_t size = handle_->Size();
  // A negative size is itself the error code, so it is raised as it is instead of a general read
  // error.
  if (size < 0) RaiseCode(static_cast<int32_t>(size));
  return size;
}

bool TEngineFile::Exists() { return engine_->Files().FileExists(FileName, InMemory); }

// Refusal is reported by the return value and not raised, so callers must test it.
bool TEngineFile::LockRegion(int64_t offset, int64_t length) { return handle_ && handle_->LockRegion(offset, length); }

bool TEngineFile::UnlockRegion(int64_t offset, int64_t length) {
  return handle_ && handle_->UnlockRegion(offset, length);
}

bool TEngineFile::UnlockRegions(std::span<const platform::ByteRange> ranges) {
  return handle_ && handle_->UnlockRegions(ranges);
}

std::unique_ptr<platform::SharedView> TEngineFile::MapShared(int64_t offset, int64_t length) {
  return handle_ ? handle_->MapShared(offset, length) : nullptr;
}

// ---------------------------------------------------------------------------------------
// SequentialFile

void SequentialFile::Read(void* buffer, int32_t count) {
  file_.ReadExactAt(offset_, buffer, count);
  // The offset moves only after the transfer succeeded; if ReadExactAt raises, it still points at
  // the start of the failed read.
  offset_ += count;
}

void SequentialFile::Write(const void* buffer, int32_t count) {
  file_.WriteAt(offset_, buffer, count);
  offset_ += count;
}

void SequentialFile::CopyFrom(TEngineFile& source, int32_t compressionLevel, const CopyProgress& progress) {
  // The returned value is already the absolute offset after the copy, so it replaces offset_ and
  // is not added to it.
  offset_ = source.CopyToFile(file_, offset_, compressionLevel, progress);
}

void SequentialFile::CopyTo(TEngineFile& target, int64_t size, const CopyProgress& progress) {
  // size counts content bytes, which can differ from the bytes a compressed copy occupies, so the
  // next position must come from the result and not from offset_ + size.
  offset_ = target.CopyFromFile(file_, offset_, size, progress);
}

void SequentialFile::Skip(int64_t size) { offset_ = file_.SkipFileContents(file_, offset_, size); }

}  // namespace cairn

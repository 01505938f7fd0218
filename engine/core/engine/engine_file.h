// A named engine file: one counted open (FileHandle) of the shared TBaseFile that the engine's
// open-file registry keeps once per path and process. Every table file, backup file and lock
// file of the engine is an engine file or derives from one.
//
// Failures raise through the engine's Errors().RaiseError with the absolute value of the code
// and the file's name as the table name, so messages read with that name.
//
// Transfers are positioned (ReadAt, WriteAt) and the end of the file moves only by Truncate.
// All engine files of a path share one TBaseFile but no position, so nothing needs to be held
// between two calls; a reader or writer that goes front to back keeps its own offset
// (SequentialFile below).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/engine/data_engine.h"
#include "platform/os/file.h"
#include "platform/os/read_batch.h"

namespace cairn {

class TEngineFile {
 public:
  // Uses the engine of the process when none is given.
  explicit TEngineFile(TDataEngine* engine = nullptr);
  virtual ~TEngineFile();
  TEngineFile(const TEngineFile&) = delete;
  TEngineFile& operator=(const TEngineFile&) = delete;

  virtual std::string GetFileName() const { return FileName; }
  // Raises 11010 when the file does not exist, without registering anything.
  virtual void Open();
  virtual void Close();
  // Creates the file, or empties an existing one nobody has open.
  virtual void CreateFile();
  virtual void DeleteFile();
  virtual void RenameFile(std::string_view newName);

  // ---- Copies (format in compressed_copy.h). The level 0 copies plainly.
  // The whole file into a new file at path.
  virtual void CopyToPath(std::string_view path, int32_t compressionLevel, const CopyProgress& progress = {});
  // This file from 0 from a copy at path, cut after what was written.
  virtual void CopyFromPath(std::string_view path, const CopyProgress& progress = {});
  // The whole file into target at targetOffset; returns the target offset after the copy.
  virtual int64_t CopyToFile(TEngineFile& target, int64_t targetOffset, int32_t compressionLevel,
                             const CopyProgress& progress = {});
  // This file from 0 from the copy of size content bytes at sourceOffset in source (cut after
  // it); returns the source offset after the copy.
  virtual int64_t CopyFromFile(TEngineFile& source, int64_t sourceOffset, int64_t size,
                               const CopyProgress& progress = {});
  // Reads past such a copy in source without writing; returns the source offset after it.
  virtual int64_t SkipFileContents(TEngineFile& source, int64_t sourceOffset, int64_t size);

  // ---- Transfers.
  // Up to count bytes at offset; fewer at the end of the file. A failure (or no open file)
  // raises 9217.
  int32_t ReadAt(int64_t offset, void* buffer, int32_t count);
  // Every piece as ReadAt reads it (fewer at the end of the file), in one batch where the file
  // kind can; a failure raises 9217.
  void ReadPiecesAt(std::span<platform::ReadPiece> pieces);
  // Exactly count bytes at offset; a short read raises 9217 too.
  void ReadExactAt(int64_t offset, void* buffer, int32_t count);
  // A short write (or no open file) raises 9218; a count of 0 writes nothing.
  void WriteAt(int64_t offset, const void* buffer, int32_t count);
  // Every piece as WriteAt writes it, in one batch where the file kind can; a failure raises 9218
  // (which pieces are on the file is then unknown).
  void WritePiecesAt(std::span<const platform::WritePiece> pieces);
  // pieces here and otherPieces to other, each as WritePiecesAt writes them, in one batch where
  // both file kinds can; a failure of either raises 9218 naming this file.
  void WritePiecesWith(std::span<const platform::WritePiece> pieces, TEngineFile& other,
                       std::span<const platform::WritePiece> otherPieces);
  // Cuts (or extends with zeros) the file to size bytes; a failure raises 9218.
  void Truncate(int64_t size);
  // Puts what was written on the disk (nothing without an open file). A failure raises 9218:
  // what the caller was about to rely on as durable may not be.
  virtual void Flush();
  // The size; 0 without an open file; a failure raises its code.
  int64_t GetSize();
  bool Exists();
  // False without a file or when refused.
  bool LockRegion(int64_t offset, int64_t length);
  bool UnlockRegion(int64_t offset, int64_t length);
  // Ranges locked through this file, released together where the file kind can.
  bool UnlockRegions(std::span<const platform::ByteRange> ranges);
  // A range of the open file mapped shared (TBaseFile::MapShared); null without a file or where
  // it cannot be mapped.
  std::unique_ptr<platform::SharedView> MapShared(int64_t offset, int64_t length);

  TDataEngine& Engine() const { return *engine_; }
  // The shared file while open, else null.
  TBaseFile* File() const { return handle_.get(); }

  bool InMemory = false;
  std::string FileName;
  bool Exclusive = false;
  bool ReadOnly = false;  // in: asked for; out: granted
  bool AttributeReadOnly = false;
  bool IsOpen = false;
  bool Temporary = false;
  bool Hidden = false;
  bool OwnerOnly = false;  // CreateFile: mode 0600

 protected:
  [[noreturn]] void RaiseCode(int32_t code) const;
  void Check(int32_t result) const {
    if (result < 0) RaiseCode(result);
  }

 private:
  // The open file, or raises code.
  TBaseFile& OpenFileOr(uint16_t code) const;

  TDataEngine* engine_;
  FileHandle handle_;
};

// Reads or writes one engine file front to back with an offset of its own.
class SequentialFile {
 public:
  explicit SequentialFile(TEngineFile& file, int64_t offset = 0) : file_(file), offset_(offset) {}

  // Exactly count bytes (9217 when the file ends first).
  void Read(void* buffer, int32_t count);
  void Write(const void* buffer, int32_t count);
  // Copies, at this file's offset, moving it past the copy.
  void CopyFrom(TEngineFile& source, int32_t compressionLevel, const CopyProgress& progress = {});
  void CopyTo(TEngineFile& target, int64_t size, const CopyProgress& progress = {});
  void Skip(int64_t size);

  TEngineFile& File() const { return file_; }
  int64_t Offset() const { return offset_; }

 private:
  TEngineFile& file_;
  int64_t offset_;
};

}  // namespace cairn

// A named engine file holding one handle id of the shared TBaseFile that the engine's
// open-file registry keeps once per path and process. Every table file, backup file and
// lock file of the engine is an engine file or derives from one.
//
// Failures raise through TDataEngine::RaiseError with the absolute value of the code and
// the file's name as the table name, so messages read with that name.
//
// All engine files of a path share one TBaseFile and, for disk files, one file position:
// a caller that seeks and then reads or writes holds the file section around both
// (EnterFileSection / LeaveFileSection).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/engine/data_engine.h"

namespace cairn {

class TBaseFile;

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
  virtual void CopyToPath(std::string_view path, int32_t compressionLevel, int32_t progressStep,
                          TCopyProgressProc progress, void* progressData);
  virtual void CopyFromPath(std::string_view path, int32_t progressStep, TCopyProgressProc progress,
                            void* progressData);
  virtual void CopyToFile(TEngineFile& target, int32_t compressionLevel, int32_t progressStep,
                          TCopyProgressProc progress, void* progressData);
  virtual void CopyFromFile(TEngineFile& source, int64_t size, int32_t progressStep, TCopyProgressProc progress,
                            void* progressData);
  virtual void SkipFileContents(TEngineFile& source, int64_t size);
  // Returns count, or fewer when allowShort; otherwise a short read (or no open file)
  // raises 9217.
  virtual int32_t Read(void* buffer, int32_t count, bool allowShort);
  // A short write (or no open file) raises 9218; a count of 0 cuts the file here.
  virtual void Write(const void* buffer, int32_t count);
  virtual void Flush();

  // origin 0 start, 1 current, 2 end; the new position (0 without a file).
  int64_t Seek(int32_t origin, int64_t offset);
  // The size, leaving the position where it was (also when a failure interrupts).
  int64_t GetSize();
  bool Exists();
  // Locks or unlocks a byte range; false without a file or when refused.
  bool SetRegionLock(bool lock, int64_t offset, int64_t length);
  void EnterFileSection();
  void LeaveFileSection();

  // Holds the file section for a scope: a seek and the transfer that must follow it unseen.
  class TSectionLock {
   public:
    explicit TSectionLock(TEngineFile& file) : file_(file) { file_.EnterFileSection(); }
    ~TSectionLock() { file_.LeaveFileSection(); }
    TSectionLock(const TSectionLock&) = delete;
    TSectionLock& operator=(const TSectionLock&) = delete;

   private:
    TEngineFile& file_;
  };

  TDataEngine& Engine() const { return *engine_; }
  TBaseFile* File() const { return File_; }
  int32_t Handle() const { return Handle_; }

  bool InMemory = false;
  std::string FileName;
  bool Exclusive = false;
  bool ReadOnly = false;  // in: asked for; out: granted
  bool AttributeReadOnly = false;
  bool IsOpen = false;
  bool Temporary = false;
  bool Hidden = false;

 protected:
  [[noreturn]] void RaiseCode(int32_t code) const;
  void Check(int32_t result) const {
    if (result < 0) RaiseCode(result);
  }

 private:
  TDataEngine* engine_;
  TBaseFile* File_ = nullptr;
  int32_t Handle_ = 0;
};

}  // namespace cairn
